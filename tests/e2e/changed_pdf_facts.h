#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pdf/pdf_attachments.h"
#include "support/failed_rules.h"

namespace pravel::test {

// What the changes after the export leave in a PDF, read with qpdf's library: the document
// information, the form, the pages' turn and the embedded files.
struct ChangedPdfFacts {
    std::string creator;                // Info /Creator
    std::string company;                // Info /Company, a key of the user's own
    std::string mod_date;               // Info /ModDate as written
    bool info_agrees_with_xmp = false;  // the validator's agreement check, true without XMP
    bool has_xmp = false;
    bool has_form = false;                // the catalog's /AcroForm
    int widgets = 0;                      // widget annotations on every page
    std::vector<int> rotations;           // each page's /Rotate, from page 1
    std::vector<EmbeddedFile> files;      // sorted by name
    std::vector<std::string> catalog_af;  // the names of the catalog's AF array's file specs
};

[[nodiscard]] ChangedPdfFacts read_changed_pdf_facts(const std::filesystem::path& pdf);

// The names pdfdetach lists, in its order.
[[nodiscard]] std::vector<std::string> detached_names(const std::filesystem::path& pdf);

}  // namespace pravel::test
