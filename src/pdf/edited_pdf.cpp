#include "pdf/edited_pdf.h"

#include <exception>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <system_error>

#include "common/random_name.h"
#include "pdf/xmp_editor.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

LevelClaim claim_of_packet(const std::string& packet) {
    LevelClaim claim;
    if (packet.empty()) return claim;
    const XmpEditor xmp(packet);
    if (const auto part = xmp.value({kPdfaIdNamespace, "pdfaid", "part"})) {
        try {
            claim.pdfa_part = std::stoi(*part);
        } catch (const std::exception&) {
        }
    }
    claim.pdfa_conformance = xmp.value({kPdfaIdNamespace, "pdfaid", "conformance"}).value_or("");
    claim.pdfua = xmp.value({kPdfuaIdNamespace, "pdfuaid", "part"}).has_value();
    return claim;
}

std::string packet_of(QPDF& pdf) {
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream()) return {};
    try {
        const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_generalized);
        if (data->getSize() == 0) return {};
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

// An owner password that nobody knows, so that a user password with restricted permissions
// cannot be lifted by opening the file with an empty owner password.
std::string unknown_password() { return random_name_part() + random_name_part(); }

void set_encryption(QPDFWriter& writer, const Encryption& encryption) {
    const std::string owner =
        encryption.owner_password.empty() ? unknown_password() : encryption.owner_password;
    writer.setR6EncryptionParameters(
        encryption.user_password.c_str(), owner.c_str(), /*allow_accessibility=*/true,
        encryption.copy, encryption.assemble, encryption.annotate, encryption.fill,
        encryption.modify, encryption.print ? qpdf_r3p_full : qpdf_r3p_none,
        /*encrypt_metadata_aes=*/true);
}

}  // namespace

EditedPdf::EditedPdf(const fs::path& source, const std::string& password)
    : m_pdf(std::make_unique<QPDF>()) {
    m_pdf->setSuppressWarnings(true);
    try {
        m_pdf->processFile(source.c_str(), password.empty() ? nullptr : password.c_str());
    } catch (const std::exception&) {
        throw std::runtime_error(source.filename().string() + " is no PDF that can be read");
    }
    m_claim = claim_of_packet(packet_of(*m_pdf));
}

std::string EditedPdf::xmp() const { return packet_of(*m_pdf); }

void EditedPdf::set_xmp(const std::string& packet) {
    QPDFObjectHandle catalog = m_pdf->getRoot();
    QPDFObjectHandle metadata = catalog.getKey("/Metadata");
    if (!metadata.isStream()) {
        metadata = m_pdf->makeIndirectObject(QPDFObjectHandle::newStream(m_pdf.get()));
        catalog.replaceKey("/Metadata", metadata);
    }
    metadata.replaceStreamData(packet, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    metadata.replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    m_claim = claim_of_packet(packet);
}

void EditedPdf::write(const fs::path& target, const std::optional<Encryption>& encryption) {
    try {
        QPDFWriter writer(*m_pdf, target.c_str());
        // The streams as they are (the metadata packet uncompressed), no object streams and so
        // a plain cross-reference table: PDF/A-1 forbids both, and the other levels lose nothing.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_preserve);
        // PDF/A wants an end-of-line before every endstream that is not part of the data, which
        // qpdf writes only where the data does not end in one.
        writer.setNewlineBeforeEndstream(true);
        if (m_claim.pdfa_part == 1) writer.forcePDFVersion("1.4");
        if (encryption) {
            set_encryption(writer, *encryption);
        } else {
            writer.setDeterministicID(true);
        }
        writer.write();
    } catch (...) {
        std::error_code ignored;
        fs::remove(target, ignored);
        throw;
    }
}

LevelClaim level_claim_of(const fs::path& pdf) {
    try {
        QPDF file;
        file.setSuppressWarnings(true);
        file.processFile(pdf.c_str());
        return claim_of_packet(packet_of(file));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace pravel
