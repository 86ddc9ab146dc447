#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pravel::test {

// What a PDF says about itself, read with qpdf (objects), pdfinfo -meta (XMP) and pdffonts.
struct PdfFacts {
    std::string header_version;  // "1.4" from "%PDF-1.4"
    bool readable = false;       // qpdf --check found neither errors nor warnings
    std::string check_report;    // qpdf --check's output when it did not pass
    bool encrypted = true;
    bool has_document_id = false;  // two non-empty strings in the trailer's /ID
    // XMP identification; empty when missing.
    std::string pdfa_part;
    std::string pdfa_conformance;
    std::string pdfua_part;
    std::string xmp_title;  // dc:title
    // Catalog.
    bool has_structure_tree = false;
    bool marked = false;                   // /MarkInfo /Marked true
    std::string language;                  // /Lang
    bool displays_document_title = false;  // /ViewerPreferences /DisplayDocTitle true
    // Subtypes (/S) of the output intents that carry an embedded ICC profile.
    std::vector<std::string> output_intents_with_icc;
    std::vector<std::string> unembedded_fonts;  // pdffonts names
};

[[nodiscard]] PdfFacts read_pdf_facts(const std::filesystem::path& pdf);

// The levels Pravel writes, as the checks below know them.
enum class Level {
    pdfa1,       // PDF/A-1, conformance A (which needs a structure tree) or B
    pdfa2b,      // PDF/A-2b
    pdfa3b,      // PDF/A-3b
    pdfua1,      // PDF/UA-1 on plain PDF
    pdfa2b_ua1,  // PDF/A-2b and PDF/UA-1
};

// How `facts` fall short of `level`, one line each; empty when the file meets every check:
// the header version the level allows, the XMP identification exactly as the level has it
// (and no other), for PDF/A an output intent GTS_PDFA1 with an embedded ICC profile, every
// font embedded, no encryption, a document ID, a file qpdf reads without complaint; for
// conformance A and PDF/UA a structure tree and the tagged mark; for PDF/UA a language, a title
// and the viewer showing it.
[[nodiscard]] std::vector<std::string> shortfalls(const PdfFacts& facts, Level level);

// shortfalls(read_pdf_facts(pdf), level), as one text for a failing test's message.
[[nodiscard]] std::string level_shortfalls(const std::filesystem::path& pdf, Level level);

}  // namespace pravel::test
