#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pravel {

// What a finished PDF declares and holds, as the run's report records it; read with libqpdf,
// whatever wrote the file.
struct PdfFacts {
    int pages = 0;
    std::optional<int> pdfa_part;   // the XMP packet's pdfaid:part, when it has one
    std::string pdfa_conformance;   // its pdfaid:conformance ("A", "B", "U"); may be empty
    std::optional<int> pdfua_part;  // its pdfuaid:part
    bool structure_tree = false;    // the catalog has a /StructTreeRoot
    // The fonts the pages use (also inside their forms and annotations), each name once, sorted,
    // without the subset prefix ("ABCDEF+"): those whose glyphs the file carries, and the others.
    std::vector<std::string> embedded_fonts;
    std::vector<std::string> unembedded_fonts;
};

// The facts of the PDF at `pdf`; nothing when libqpdf cannot read it. Prints nothing: the
// library's warnings about a damaged file are kept quiet.
[[nodiscard]] std::optional<PdfFacts> read_pdf_facts(const std::filesystem::path& pdf);

// The value of an XMP property (e.g. "pdfaid:part") in `packet`, written as an element
// (<pdfaid:part>1</pdfaid:part>) or as an attribute (pdfaid:part="1"); empty when absent.
[[nodiscard]] std::string xmp_property(const std::string& packet, const std::string& name);

}  // namespace pravel
