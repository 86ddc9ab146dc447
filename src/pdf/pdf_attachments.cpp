/*
 * Embeds files in an open PDF and reads embedded files back. Writing takes one attachment at a
 * time: its relationship is checked and its bytes are read, a stream and a Filespec dictionary are
 * built around them, and that dictionary is entered in both the name tree and the catalog's AF
 * array. A MIME type that is not given is told from the file's content, then its extension, by one
 * table of kinds. Reading opens the PDF itself and walks the name tree, so a file listed in AF
 * alone is not found.
 */
#include "pdf/pdf_attachments.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_io.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Compared with case, and written after a slash as a PDF name, so an entry must be spelt exactly
// as the PDF is to hold it.
constexpr const char* kRelationships[] = {
    "Source",           "Data",     "Alternative", "Supplement",
    "EncryptedPayload", "FormData", "Schema",      "Unspecified"};

// Taking each char as unsigned matters: std::tolower is undefined for most negative values, which
// a byte of a UTF-8 file name can have.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Each kind of file once: its MIME type, the extensions that name it, and the first bytes
// that tell it where its content does (a ZIP-based office document is told by its name only).
struct FileKind {
    const char* type;
    // Lower case and with the dot, because they are compared with a lowered fs::path::extension().
    std::vector<std::string_view> extensions;
    std::vector<std::string_view> magic;
};

const std::vector<FileKind>& file_kinds() {
    using namespace std::string_view_literals;
    // The first match in table order wins. The sv suffix keeps the full length of a magic string:
    // the TIFF mark "II*\0" ends in a zero byte, at which a plain C string would stop, leaving
    // three bytes to compare.
    static const std::vector<FileKind> kinds = {
        {"application/pdf", {".pdf"}, {"%PDF-"sv}},
        {"text/xml", {".xml"}, {"<?xml"sv, "\xef\xbb\xbf<?xml"sv}},
        {"text/plain", {".txt"}, {}},
        {"text/csv", {".csv"}, {}},
        {"application/json", {".json"}, {}},
        {"text/html", {".html", ".htm"}, {}},
        {"image/png", {".png"}, {"\x89PNG\r\n\x1a\n"sv}},
        {"image/jpeg", {".jpg", ".jpeg"}, {"\xff\xd8\xff"sv}},
        {"image/gif", {".gif"}, {"GIF87a"sv, "GIF89a"sv}},
        {"image/tiff", {".tif", ".tiff"}, {"II*\0"sv, "MM\0*"sv}},
        {"application/zip", {".zip"}, {}},
        {"application/vnd.oasis.opendocument.text", {".odt"}, {}},
        {"application/vnd.oasis.opendocument.spreadsheet", {".ods"}, {}},
        {"application/vnd.oasis.opendocument.presentation", {".odp"}, {}},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", {".docx"}, {}},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {".xlsx"}, {}},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
         {".pptx"},
         {}},
        {"application/msword", {".doc"}, {}},
        {"application/vnd.ms-excel", {".xls"}, {}},
        {"application/vnd.ms-powerpoint", {".ppt"}, {}},
        {"application/rtf", {".rtf"}, {}},
    };
    return kinds;
}

std::string type_by_extension(const fs::path& file) {
    const std::string extension = lower(file.extension().string());
    for (const FileKind& kind : file_kinds()) {
        for (const std::string_view known : kind.extensions) {
            if (extension == known) return kind.type;
        }
    }
    return {};
}

std::string type_by_content(const std::string& head) {
    for (const FileKind& kind : file_kinds()) {
        for (const std::string_view magic : kind.magic) {
            // A head shorter than the magic compares unequal, so an empty file matches no kind.
            if (head.compare(0, magic.size(), magic) == 0) return kind.type;
        }
    }
    return {};
}

std::string head_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to what was really read: a 100-byte file leaves 100 bytes. A file that
    // cannot be opened leaves none, which sends mime_type_of() on to the extension.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

std::string pdf_date_of(const fs::path& file) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(file, error);
    // Stands when the file's own time cannot be read, so the date written is then the present
    // moment.
    std::time_t seconds = std::time(nullptr);
    if (!error) {
        // The file clock's epoch differs from the system clock's; the difference is taken now.
        seconds = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                written - fs::file_time_type::clock::now() + std::chrono::system_clock::now()));
    }
    // Broken down in UTC to agree with the Z of the pattern: a file written at 10:20:30 in a
    // +02:00 zone gets a date ending in 082030Z.
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
    return text;
}

// The catalog's AF array, made when missing, with `entry` in it once.
void add_to_af(QPDF& pdf, QPDFObjectHandle entry, const std::string& name) {
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle af = catalog.getKey("/AF");
    if (!af.isArray()) {
        af = QPDFObjectHandle::newArray();
        catalog.replaceKey("/AF", af);
    }
    // Runs backwards because erasing an item moves the later ones down by one, and a forward loop
    // would skip the next. Items with another name, or with no UF string, are kept.
    for (int i = af.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = af.getArrayItem(i);
        if (item.isDictionary() && item.getKey("/UF").isString() &&
            item.getKey("/UF").getUTF8Value() == name) {
            af.eraseItem(i);
        }
    }
    af.appendItem(entry);
}

void attach_one(EditedPdf& pdf, QPDFEmbeddedFileDocumentHelper& files, const Attachment& wanted) {
    const std::string name = wanted.name.empty() ? wanted.file.filename().string() : wanted.name;
    // This check and the reading below come before the PDF is touched, so a refused attachment
    // leaves nothing of its own behind. Those attached earlier in the same call stay.
    if (!is_relationship(wanted.relationship)) {
        throw std::runtime_error("the relationship '" + wanted.relationship + "' of " + name +
                                 " is none a PDF knows");
    }
    const std::optional<std::string> bytes = read_whole_file(wanted.file);
    if (!bytes) throw std::runtime_error("the file " + wanted.file.string() + " cannot be read");
    QPDFEFStreamObjectHelper stream = QPDFEFStreamObjectHelper::createEFStream(pdf.pdf(), *bytes);
    stream.setSubtype(wanted.mime_type.empty() ? mime_type_of(wanted.file) : wanted.mime_type);
    stream.setModDate(pdf_date_of(wanted.file));
    stream.getObjectHandle().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    QPDFFileSpecObjectHelper entry =
        QPDFFileSpecObjectHelper::createFileSpec(pdf.pdf(), name, stream);
    if (!wanted.description.empty()) entry.setDescription(wanted.description);
    QPDFObjectHandle dictionary = entry.getObjectHandle();
    dictionary.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/" + wanted.relationship));
    // Made indirect so that the name tree and the AF array refer to one dictionary instead of
    // holding a copy each.
    dictionary = pdf.pdf().makeIndirectObject(dictionary);
    // The name is the key in the tree and also what add_to_af() looks for, so attaching the same
    // name twice leaves the later file in both places.
    files.replaceEmbeddedFile(name, QPDFFileSpecObjectHelper(dictionary));
    add_to_af(pdf.pdf(), dictionary, name);
}

}  // namespace

bool is_relationship(const std::string& relationship) {
    return std::find(std::begin(kRelationships), std::end(kRelationships), relationship) !=
           std::end(kRelationships);
}

std::string mime_type_of(const fs::path& file) {
    // Content goes before the name: a PNG called scan.txt is image/png. A .docx has no magic in
    // the table and is told by its extension.
    const std::string by_content = type_by_content(head_of(file));
    if (!by_content.empty()) return by_content;
    const std::string by_extension = type_by_extension(file);
    return by_extension.empty() ? "application/octet-stream" : by_extension;
}

bool claims_pdfa(const fs::path& file) { return level_claim_of(file).pdfa_part.has_value(); }

void attach_files(EditedPdf& pdf, const std::vector<Attachment>& attachments) {
    QPDFEmbeddedFileDocumentHelper files(pdf.pdf());
    for (const Attachment& attachment : attachments) attach_one(pdf, files, attachment);
}

std::vector<EmbeddedFile> embedded_files(const fs::path& path) {
    EditedPdf pdf(path);
    QPDFEmbeddedFileDocumentHelper files(pdf.pdf());
    std::vector<EmbeddedFile> found;
    for (auto& [key, entry] : files.getEmbeddedFiles()) {
        EmbeddedFile file;
        file.name = entry->getFilename();
        QPDFObjectHandle relationship = entry->getObjectHandle().getKey("/AFRelationship");
        // Drops the slash, so that /Data reads back as "Data", the form is_relationship() takes.
        if (relationship.isName()) file.relationship = relationship.getName().substr(1);
        QPDFEFStreamObjectHelper stream = entry->getEmbeddedFileStream();
        file.mime_type = stream.getSubtype();
        // Filters that qpdf counts as generalized, such as Flate, are undone here, so the result
        // is the file's own bytes and not its compressed stream.
        const std::shared_ptr<Buffer> data =
            stream.getObjectHandle().getStreamData(qpdf_dl_generalized);
        // An empty file skips the copy and leaves `bytes` empty.
        if (data->getSize() > 0) {
            file.bytes.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        found.push_back(std::move(file));
    }
    // The map comes ordered by the name tree's keys, which need not equal the file names in the
    // Filespec dictionaries.
    std::sort(found.begin(), found.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.name < b.name; });
    return found;
}

}  // namespace pravel
