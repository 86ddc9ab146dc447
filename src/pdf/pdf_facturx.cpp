/*
 * Embeds an invoice's XML and describes it in the PDF's XMP packet. attach_facturx() has the given
 * fields checked, then settles the level, either the invoice's own or one found by searching the
 * XML for its guideline. That level decides both the file's relationship and the ConformanceLevel
 * property. The attachment goes in before the packet is written, so an XML that cannot be read
 * stops the work with the packet unchanged.
 */
#include "pdf/pdf_facturx.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "common/file_io.h"
#include "pdf/pdf_attachments.h"
#include "pdf/xmp_editor.h"

namespace pravel {

namespace {

constexpr const char* kFxNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
constexpr const char* kFileName = "factur-x.xml";
constexpr const char* kLevels[] = {"MINIMUM",  "BASIC WL", "BASIC",
                                   "EN 16931", "EXTENDED", "XRECHNUNG"};
constexpr const char* kDocumentTypes[] = {"INVOICE", "ORDER", "ORDER_RESPONSE", "ORDER_CHANGE"};

// The guideline identifiers' last parts and the profile each names, most specific first.
constexpr std::pair<std::string_view, const char*> kGuidelines[] = {
    {"xrechnung", "XRECHNUNG"}, {"extended", "EXTENDED"}, {"basicwl", "BASIC WL"},
    {"minimum", "MINIMUM"},     {":basic", "BASIC"},      {"en16931", "EN 16931"},
};

// Taking the array by reference lets N be deduced, so lists of different lengths share this
// function. The entries are compared as text, not as addresses, and exactly: "BASICWL" is not
// "BASIC WL".
template <std::size_t N>
bool one_of(const std::string& value, const char* const (&known)[N]) {
    return std::find(std::begin(known), std::end(known), value) != std::end(known);
}

// Searches the text without parsing the XML. The first "ID>" after the parameter's name, whatever
// its prefix, starts the identifier and the next '<' ends it:
// <ram:ID>urn:factur-x.eu:1p0:minimum</ram:ID> gives "urn:factur-x.eu:1p0:minimum", hence MINIMUM.
std::string guideline_level(const std::string& xml) {
    const auto start = xml.find("GuidelineSpecifiedDocumentContextParameter");
    if (start == std::string::npos) return {};
    const auto id = xml.find("ID>", start);
    // A missing "ID>" is passed on as npos, so the one test below covers both a missing start and
    // a missing end.
    const auto end = id == std::string::npos ? id : xml.find('<', id);
    if (end == std::string::npos) return {};
    std::string guideline = xml.substr(id + 3, end - id - 3);
    std::transform(guideline.begin(), guideline.end(), guideline.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The table's order decides. An identifier that ends in ":extended" may also contain
    // "en16931", which would win if it were tried earlier, and ":basicwl" also contains ":basic".
    for (const auto& [part, level] : kGuidelines) {
        if (guideline.find(part) != std::string::npos) return level;
    }
    return {};
}

// Both texts go into the XML unescaped, so they must not contain '<' or '&'.
std::string schema_description(const char* name, const char* description) {
    return std::string("<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>") + name +
           "</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>"
           "<pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>" +
           description + "</pdfaProperty:description></rdf:li>";
}

// PDF/A wants properties outside its predefined schemas declared in the packet itself. The names
// and the prefix here must match those attach_facturx() sets, so a new fx property needs a
// description here too. The rdf:li declares the namespaces it uses and does not lean on the packet
// around it.
std::string extension_schema() {
    return std::string(
               "<rdf:li rdf:parseType=\"Resource\" "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
               "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
               "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
               "<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>"
               "<pdfaSchema:namespaceURI>") +
           kFxNamespace +
           "</pdfaSchema:namespaceURI><pdfaSchema:prefix>fx</pdfaSchema:prefix>"
           "<pdfaSchema:property><rdf:Seq>" +
           schema_description("DocumentFileName", "The name of the embedded XML document") +
           schema_description("DocumentType",
                              "The type of the hybrid document in capital letters, "
                              "e.g. INVOICE or ORDER") +
           schema_description("Version",
                              "The actual version of the standard applying to the "
                              "embedded XML document") +
           schema_description("ConformanceLevel",
                              "The conformance level of the embedded XML "
                              "document") +
           "</rdf:Seq></pdfaSchema:property></rdf:li>";
}

}  // namespace

std::string facturx_level(const FacturX& invoice) {
    if (!invoice.conformance_level.empty()) return invoice.conformance_level;
    // An XML that cannot be read ends as EN 16931 here without an error; attach_files() is where
    // it throws.
    const std::optional<std::string> xml = read_whole_file(invoice.xml);
    const std::string named = xml ? guideline_level(*xml) : std::string();
    return named.empty() ? "EN 16931" : named;
}

std::string facturx_problem(const FacturX& invoice) {
    // An empty level passes, because facturx_level() then picks one of the known levels itself.
    if (!invoice.conformance_level.empty() && !one_of(invoice.conformance_level, kLevels)) {
        return "the Factur-X conformance level '" + invoice.conformance_level +
               "' is none of MINIMUM, BASIC WL, BASIC, EN 16931, EXTENDED, XRECHNUNG";
    }
    if (!one_of(invoice.document_type, kDocumentTypes)) {
        return "the Factur-X document type '" + invoice.document_type +
               "' is none of INVOICE, ORDER, ORDER_RESPONSE, ORDER_CHANGE";
    }
    // Digits and dots only: "1.0" passes, while "1p0" and an empty version do not.
    const bool version = !invoice.version.empty() &&
                         invoice.version.find_first_not_of("0123456789.") == std::string::npos;
    if (!version) return "the Factur-X version '" + invoice.version + "' is no version number";
    return {};
}

void attach_facturx(EditedPdf& pdf, const FacturX& invoice) {
    if (const std::string problem = facturx_problem(invoice); !problem.empty()) {
        throw std::runtime_error(problem);
    }
    const std::string level = facturx_level(invoice);
    Attachment xml;
    xml.file = invoice.xml;
    // A fixed name, whatever the source file is called, and the one DocumentFileName repeats
    // below. Attaching a second invoice therefore replaces the first.
    xml.name = kFileName;
    // Stated outright, so the type does not depend on the XML's first bytes or its file extension.
    xml.mime_type = "text/xml";
    xml.relationship = level == "MINIMUM" || level == "BASIC WL" ? "Data" : "Alternative";
    xml.description = "Factur-X invoice";
    attach_files(pdf, {xml});

    // The edits are gathered in the editor, starting from the packet the PDF has now, and reach
    // the PDF with set_xmp() at the end.
    XmpEditor xmp(pdf.xmp());
    xmp.set({kFxNamespace, "fx", "DocumentType"}, XmpForm::simple, {invoice.document_type});
    xmp.set({kFxNamespace, "fx", "DocumentFileName"}, XmpForm::simple, {kFileName});
    xmp.set({kFxNamespace, "fx", "Version"}, XmpForm::simple, {invoice.version});
    xmp.set({kFxNamespace, "fx", "ConformanceLevel"}, XmpForm::simple, {level});
    xmp.put_extension_schema(kFxNamespace, extension_schema());
    pdf.set_xmp(xmp.text());
}

}  // namespace pravel
