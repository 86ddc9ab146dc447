/*
 * Loads a PDF into memory, lets qpdf parse it there and gathers what the rules read: warnings,
 * pages and XMP packet. The constructor does this in one go and turns a failure to open into
 * std::runtime_error, while an undecodable metadata stream just leaves the packet null. The
 * content walk waits until content_use() is first called.
 */
#include "verify/checked_pdf.h"

#include <fstream>
#include <qpdf/QPDFExc.hh>
#include <sstream>
#include <stdexcept>

#include "verify/content_walk.h"

namespace pravel {

namespace {

std::string read_whole(const std::filesystem::path& path) {
    // Binary mode, so that no line-ending translation shifts the offsets a cross-reference table
    // holds.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot be read");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::unique_ptr<XmpPacket> parsed_xmp(QPDFObjectHandle catalog) {
    if (!catalog.isDictionary()) return nullptr;
    QPDFObjectHandle metadata = catalog.getKey("/Metadata");
    if (!metadata.isStream()) return nullptr;
    try {
        const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_all);
        return std::make_unique<XmpPacket>(
            std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

CheckedPdf::CheckedPdf(const std::filesystem::path& path)
    : m_bytes(read_whole(path)), m_pdf(std::make_unique<QPDF>()) {
    m_pdf->setSuppressWarnings(true);
    try {
        // qpdf reads from this buffer without owning it, so m_bytes must stay unchanged as long as
        // m_pdf is used.
        m_pdf->processMemoryFile(path.c_str(), m_bytes.data(), m_bytes.size());
        // Collected before getAllPages(), so warnings that come up while the page tree is read are
        // not among them.
        for (const QPDFExc& warning : m_pdf->getWarnings()) m_warnings.push_back(warning.what());
        m_pages = m_pdf->getAllPages();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("is no readable PDF: ") + error.what());
    }
    m_xmp = parsed_xmp(m_pdf->getRoot());
}

// Defined here, where ContentUse is complete.
CheckedPdf::~CheckedPdf() = default;
CheckedPdf::CheckedPdf(CheckedPdf&&) noexcept = default;
CheckedPdf& CheckedPdf::operator=(CheckedPdf&&) noexcept = default;

const ContentUse& CheckedPdf::content_use() const {
    if (!m_content_use) m_content_use = std::make_unique<const ContentUse>(walk_contents(*this));
    return *m_content_use;
}

std::string CheckedPdf::where(QPDFObjectHandle object) {
    if (!object.isIndirect()) return "a direct object";
    return "object " + std::to_string(object.getObjectID()) + " " +
           std::to_string(object.getGeneration());
}

std::string CheckedPdf::page_where(std::size_t index) {
    return "page " + std::to_string(index + 1);
}

}  // namespace pravel
