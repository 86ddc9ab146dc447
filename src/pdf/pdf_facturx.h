#pragma once

#include <filesystem>
#include <string>

#include "pdf/edited_pdf.h"

namespace pravel {

// An electronic invoice (Factur-X, ZUGFeRD 2) to embed in a PDF/A-3b.
struct FacturX {
    std::filesystem::path xml;  // the invoice's XML (Cross Industry Invoice)
    std::string document_type = "INVOICE";
    std::string version = "1.0";
    // MINIMUM, BASIC WL, BASIC, EN 16931, EXTENDED or XRECHNUNG; empty: the profile the XML's
    // guideline names (its GuidelineSpecifiedDocumentContextParameter), else EN 16931.
    std::string conformance_level;
};

// The conformance level `invoice` is embedded with: its own, or the one its XML names.
[[nodiscard]] std::string facturx_level(const FacturX& invoice);

// Why `invoice` cannot be embedded (a level, type or version the standard does not know), one
// line naming the field; empty when it can.
[[nodiscard]] std::string facturx_problem(const FacturX& invoice);

// Embeds `invoice` in `pdf` as "factur-x.xml" (text/xml) with the relationship its profile
// requires (Data for MINIMUM and BASIC WL, Alternative for the others), and writes into the XMP
// packet the fx properties (DocumentType, DocumentFileName, Version, ConformanceLevel) with the
// pdfaExtension schema that declares them. Whether the file may take it (PDF/A-3b only) is
// refusal_for_level()'s to say. Throws std::runtime_error naming the problem when the XML cannot
// be read or facturx_problem() finds one.
void attach_facturx(EditedPdf& pdf, const FacturX& invoice);

}  // namespace pravel
