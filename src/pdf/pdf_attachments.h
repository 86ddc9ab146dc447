#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/edited_pdf.h"

namespace pravel {

// A file to embed in a PDF, as PDF/A-3 wants it associated with the document.
struct Attachment {
    std::filesystem::path file;
    std::string name;                         // as the PDF names it; empty: the file's own name
    std::string relationship = "Supplement";  // AFRelationship: Source, Data, Alternative, ...
    std::string mime_type;                    // empty: told from the content, then the name
    std::string description;                  // the Filespec dictionary's Desc; may be empty
};

// An embedded file as read back from a PDF.
struct EmbeddedFile {
    std::string name;  // the Filespec dictionary's UF (else F), as UTF-8
    std::string mime_type;
    std::string relationship;  // empty when the Filespec dictionary has none
    std::string bytes;
};

// The relationships PDF/A-3 knows (AFRelationship), spelt as the PDF writes them.
[[nodiscard]] bool is_relationship(const std::string& relationship);

// The MIME type of `file`: from its first bytes where they tell (PDF, PNG, JPEG, GIF, TIFF,
// XML, a ZIP-based office document by its name), else from its extension, else
// "application/octet-stream". Reads at most a few kilobytes.
[[nodiscard]] std::string mime_type_of(const std::filesystem::path& file);

// Whether the PDF at `file` claims a PDF/A level in its own XMP packet: under PDF/A-2 only such
// files may be embedded. A file that is no readable PDF claims nothing.
[[nodiscard]] bool claims_pdfa(const std::filesystem::path& file);

// Embeds each of `attachments` in `pdf`: an embedded file stream (Type EmbeddedFile, Subtype the
// MIME type, Params with Size, ModDate and CheckSum), a Filespec dictionary with F, UF, Desc and
// AFRelationship, listed in the EmbeddedFiles name tree and the catalog's AF array. A name the
// file has already is replaced. Throws std::runtime_error naming the file when it cannot be read
// or its relationship is unknown.
void attach_files(EditedPdf& pdf, const std::vector<Attachment>& attachments);

// Every file embedded in the PDF at `pdf` (the EmbeddedFiles name tree), its bytes unchanged,
// sorted by name. Throws std::runtime_error when the PDF cannot be read.
[[nodiscard]] std::vector<EmbeddedFile> embedded_files(const std::filesystem::path& pdf);

}  // namespace pravel
