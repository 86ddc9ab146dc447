/*
 * Writes PDFs made by hand and checks what read_pdf_facts gathers from them: the page count, the
 * PDF/A and PDF/UA declarations, whether there is a structure tree, and the fonts, split into
 * embedded and unembedded. pdf_of and stream build the files, with object numbers that follow from
 * the order of the list, so inserting an object means renumbering the references. xmp_property,
 * which looks up one property in a packet, is also tested on its own with bare fragments.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document/pdf_facts.h"
#include "support/test_support.h"

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

// A PDF made of `objects` (object k+1 is objects[k]) with a correct cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        // The offset must be read before the object is added, since the table has to point at the
        // start of its "N 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // The entry itself takes 20 bytes and a terminating null, so the buffer has room to spare.
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The length is that of the data alone; the newline before endstream is not counted. Empty data
// still gives a valid stream with /Length 0, as the two forms use it.
std::string stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Fonts reached every way the pages reach them: inherited page resources, a form, a composite
// font's descendant, an annotation's appearance; a font used twice is named once, without its
// subset prefix.
TEST(PdfFactsTest, DeclarationPagesAndFontsOfAHandMadeFile) {
    // The two declarations use different spellings on purpose of coverage: pdfaid as attributes,
    // pdfuaid as an element. They also stand in separate descriptions, so both must be searched.
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description pdfaid:part=\"2\" "
        "pdfaid:conformance=\"B\"/><rdf:Description><pdfuaid:part>1</pdfuaid:part>"
        "</rdf:Description></x:xmpmeta>";
    // Page 3 has no resources and takes F1 from the page tree; page 4 has its own and names the
    // same font 5 again. Its form 6 leads to Helvetica (7) and to the composite font 12, and its
    // annotation 15 leads through the appearance 16 to Courier (17). Font 12 has no descriptor
    // itself: it counts as embedded through its descendant 13, whose descriptor 14 names the font
    // file 11. Fonts 7 and 17 have no descriptor and count as unembedded.
    const std::string pdf = pdf_of({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R /StructTreeRoot 9 0 R >>",
        /* 2 */
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 5 0 R >> >> >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        /* 4 */
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /X1 6 0 R >> >> /Annots [15 0 R] >>",
        /* 5 */
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FontDescriptor 10 0 R "
        ">>",
        /* 6 */
        stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F2 7 0 R /F3 "
               "12 0 R >> >>",
               ""),
        /* 7 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        /* 8 */ stream("/Type /Metadata /Subtype /XML", xmp),
        /* 9 */ "<< /Type /StructTreeRoot >>",
        /* 10 */ "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /FontFile2 11 0 R >>",
        /* 11 */ stream("", "glyphs"),
        /* 12 */
        "<< /Type /Font /Subtype /Type0 /BaseFont /QWERTY+DroidSansFallback /DescendantFonts [13 0 "
        "R] >>",
        /* 13 */
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /QWERTY+DroidSansFallback /FontDescriptor "
        "14 0 R >>",
        /* 14 */
        "<< /Type /FontDescriptor /FontName /QWERTY+DroidSansFallback /FontFile2 11 0 R >>",
        /* 15 */ "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /AP << /N 16 0 R >> >>",
        /* 16 */
        stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F4 17 0 R >> >>",
            ""),
        /* 17 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    });
    const ScratchDir scratch;
    write_file(scratch / "made.pdf", pdf);
    const std::optional<PdfFacts> facts = read_pdf_facts(scratch / "made.pdf");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->pages, 2);
    EXPECT_EQ(facts->pdfa_part, 2);
    EXPECT_EQ(facts->pdfa_conformance, "B");
    EXPECT_EQ(facts->pdfua_part, 1);
    EXPECT_TRUE(facts->structure_tree);
    // The names come in alphabetical order, not in the order the fonts are met: LiberationSans is
    // on the first page but stands second. The six letters and the plus sign are gone from both.
    EXPECT_EQ(facts->embedded_fonts,
              (std::vector<std::string>{"DroidSansFallback", "LiberationSans"}));
    EXPECT_EQ(facts->unembedded_fonts, (std::vector<std::string>{"Courier", "Helvetica"}));
}

TEST(PdfFactsTest, PlainFileAndNoPdfAtAll) {
    const ScratchDir scratch;
    write_file(
        scratch / "plain.pdf",
        pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}));
    // With no metadata the parts are empty optionals rather than 0, and a page without any
    // resources is no error; it simply adds no fonts.
    const std::optional<PdfFacts> facts = read_pdf_facts(scratch / "plain.pdf");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->pages, 1);
    EXPECT_FALSE(facts->pdfa_part);
    EXPECT_FALSE(facts->pdfua_part);
    EXPECT_FALSE(facts->structure_tree);
    EXPECT_TRUE(facts->embedded_fonts.empty());

    write_file(scratch / "text.pdf", "no PDF at all");
    // Bytes that are no PDF and a path that does not exist give the same empty result, so a caller
    // cannot tell them apart by it.
    EXPECT_FALSE(read_pdf_facts(scratch / "text.pdf"));
    EXPECT_FALSE(read_pdf_facts(scratch / "missing.pdf"));
}

TEST(PdfFactsTest, XmpPropertyInEitherSpelling) {
    // A property that is absent gives an empty string, as does an empty packet. The whole name has
    // to match: conformance shares the prefix with part but must not be taken for it. Attribute
    // values may stand in either kind of quote.
    const struct {
        const char* packet;
        const char* value;
    } cases[] = {
        {"<pdfaid:part>1</pdfaid:part>", "1"},
        {"<rdf:Description pdfaid:part=\"3\"/>", "3"},
        {"<rdf:Description pdfaid:part='2'/>", "2"},
        {"<pdfaid:conformance>A</pdfaid:conformance>", ""},  // another property
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmp_property(c.packet, "pdfaid:part"), c.value) << c.packet;
}

}  // namespace
}  // namespace pravel
