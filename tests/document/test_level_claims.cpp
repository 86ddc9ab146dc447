/*
 * Builds small PDFs in memory, writes them to a scratch folder and checks two calls on them:
 * structure_tree_of, which tells whether the catalog names a structure tree, and
 * mend_pdfa1_conformance, which turns a PDF/A-1 claim of conformance A into B when there is no
 * such tree. The helpers nest: packet wraps a claim in XMP, metadata_stream makes a stream of it,
 * document puts that behind a catalog, and pdf_of adds the byte offsets. Since the mend changes
 * the file itself, each test also reads it back and compares its bytes with what was written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/level_claims.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::Privileges;
using test::read_file;
using test::ScratchDir;
using test::Trace;

const std::string kPartOneA =
    "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>";

// The pdfaid prefix is declared on the outer rdf:Description, so a claim may be given as elements
// or as attributes of a nested description.
std::string packet(const std::string& identification) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" "
           "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">" +
           identification + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A PDF with a correct cross-reference table: its objects, numbered from 1, then a trailer
// whose root is object 1.
std::string pdf_of(const std::vector<std::string>& objects) {
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset is that of its "N 0 obj" line; the
        // first object is at 9, right after the header.
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = text.size();
    text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space,
        // the letter, a space and the newline. The 21st byte holds the terminating null; a smaller
        // buffer would cut the newline and shift the entries after it.
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        text += entry;
    }
    text += "trailer\n<</Size " + std::to_string(objects.size() + 1) +
            "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text;
}

// /Length counts the content alone, not the newline put before endstream. The extra keys go into
// the dictionary as they are, so they must start with a slash.
std::string metadata_stream(const std::string& content, const std::string& extra_keys = "") {
    return "<</Type/Metadata/Subtype/XML" + extra_keys + "/Length " +
           std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream";
}

// Catalog (1), page tree (2), metadata (3), and `more`.
std::string document(const std::string& catalog_keys, const std::string& metadata,
                     const std::vector<std::string>& more = {}) {
    // The order fixes the numbers that the references use: the catalog names 2 and 3, so the first
    // object of `more` is 4, which is what a /StructTreeRoot 4 0 R in the catalog keys relies on.
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R" + catalog_keys + ">>",
        "<</Type/Pages/Kids[]/Count 0>>", metadata};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_of(objects);
}

TEST(LevelClaimsTest, FindsTheCatalogsTreeAndRewritesOnlyAnUnstructuredConformanceAClaim) {
    const std::string tagged = "/MarkInfo<</Marked true>>";
    const std::string tree = "/StructTreeRoot 4 0 R";
    const std::string tree_object = "<</Type/StructTreeRoot/K[]>>";
    // A rewrite needs everything at once: a readable catalog without a structure tree, and
    // metadata named by that catalog, without a /Filter, holding a single claim of part 1 with
    // conformance A. The later rows each break one of these. /MarkInfo alone does not count as a
    // tree, and the claim in object 3 is ignored when the catalog has no /Metadata. Where no
    // catalog can be reached the answer is unknown rather than missing, and the file is left
    // alone.
    const struct {
        const char* name;
        std::string pdf;
        StructureTree tree;
        bool rewritten;
    } cases[] = {
        {"element form", document(tagged, metadata_stream(packet(kPartOneA))),
         StructureTree::missing, true},
        {"attribute form",
         document(tagged, metadata_stream(packet("<rdf:Description pdfaid:part=\"1\" "
                                                 "pdfaid:conformance=\"A\"/>"))),
         StructureTree::missing, true},
        {"a structure tree elsewhere is not the catalog's",
         document(tagged, metadata_stream(packet(kPartOneA)),
                  {tree_object, "<</Type/Other" + tree + ">>"}),
         StructureTree::missing, true},
        {"with a structure tree",
         document(tagged + tree, metadata_stream(packet(kPartOneA)), {tree_object}),
         StructureTree::present, false},
        {"conformance B already",
         document("", metadata_stream(packet("<pdfaid:part>1</pdfaid:part>"
                                             "<pdfaid:conformance>B</pdfaid:conformance>"))),
         StructureTree::missing, false},
        {"part 2",
         document("", metadata_stream(packet("<pdfaid:part>2</pdfaid:part>"
                                             "<pdfaid:conformance>A"
                                             "</pdfaid:conformance>"))),
         StructureTree::missing, false},
        {"filtered metadata", document("", metadata_stream(packet(kPartOneA), "/Filter/None")),
         StructureTree::missing, false},
        {"two claims", document("", metadata_stream(packet(kPartOneA + kPartOneA))),
         StructureTree::missing, false},
        {"no metadata",
         pdf_of({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                 metadata_stream(packet(kPartOneA))}),
         StructureTree::missing, false},
        {"root is not a catalog",
         pdf_of(
             {"<</Type/Pages/Kids[]/Count 0/Metadata 2 0 R>>", metadata_stream(packet(kPartOneA))}),
         StructureTree::unknown, false},
        {"no trailer",
         "%PDF-1.4\n1 0 obj\n" + metadata_stream(packet(kPartOneA)) + "\nendobj\n%%EOF\n",
         StructureTree::unknown, false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const fs::path pdf = dir / "t.pdf";
        test::write_file(pdf, c.pdf);
        EXPECT_EQ(structure_tree_of(pdf), c.tree) << c.name;
        const ConformanceMend mend = mend_pdfa1_conformance(pdf);
        const std::string after = read_file(pdf);
        if (!c.rewritten) {
            EXPECT_EQ(mend, ConformanceMend::unchanged) << c.name;
            EXPECT_EQ(after, c.pdf) << c.name;
            continue;
        }
        EXPECT_EQ(mend, ConformanceMend::rewritten) << c.name;
        // The length must stay the same or the offsets in the cross-reference table would be
        // wrong. It has to hold before the loop, which uses one index for both strings.
        ASSERT_EQ(after.size(), c.pdf.size()) << c.name;
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != c.pdf[i]) changed.push_back(i);
        }
        ASSERT_EQ(changed.size(), 1u) << c.name;
        EXPECT_EQ(c.pdf[changed[0]], 'A') << c.name;
        EXPECT_EQ(after[changed[0]], 'B') << c.name;
        // The word starts 12 bytes before the letter in the element form and 13 in the attribute
        // form, so going back 20 bytes reaches it in both.
        EXPECT_NE(after.find("conformance", changed[0] - 20), std::string::npos) << c.name;
        // The rewritten file still reads as a whole: every offset still points where it did.
        const test::RunResult check = test::run({"qpdf", "--check", pdf.string()});
        EXPECT_EQ(check.status, 0) << c.name << "\n" << check.out << check.err;
    }
}

TEST(LevelClaimsTest, TheNewestRevisionOfTheCatalogCounts) {
    // An update appends a catalog with a structure tree; the claim then stands.
    ScratchDir dir;
    const fs::path pdf = dir / "updated.pdf";
    const std::string original = document("", metadata_stream(packet(kPartOneA)));
    // The appended part brings objects and a trailer but no table of its own, and the older table
    // still leads to the first catalog. The second object 1 has to win because it stands later in
    // the file.
    const std::string update = original +
                               "1 0 obj\n<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R"
                               "/StructTreeRoot 4 0 R>>\nendobj\n"
                               "4 0 obj\n<</Type/StructTreeRoot/K[]>>\nendobj\n"
                               "trailer\n<</Size 5/Root 1 0 R>>\n%%EOF\n";
    test::write_file(pdf, update);
    EXPECT_EQ(structure_tree_of(pdf), StructureTree::present);
    EXPECT_EQ(mend_pdfa1_conformance(pdf), ConformanceMend::unchanged);
    EXPECT_EQ(read_file(pdf), update);
}

TEST(LevelClaimsTest, AnUnwritableFileIsReportedAsFailed) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    ScratchDir dir;
    const fs::path pdf = dir / "read-only.pdf";
    const std::string content = document("", metadata_stream(packet(kPartOneA)));
    test::write_file(pdf, content);
    // This replaces the whole mode: no one has a write bit, and others may read. The child can
    // thus read the claim and fail only when it comes to write.
    fs::permissions(pdf, fs::perms::owner_read | fs::perms::others_read);
    // Root may write whatever the mode says, so the call runs in a child that has given up its
    // privileges. The result comes back as text, the enum value as a number.
    const auto child = test::run_in_child(Trace::off, Privileges::unprivileged, [&] {
        return std::to_string(static_cast<int>(mend_pdfa1_conformance(pdf)));
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, std::to_string(static_cast<int>(ConformanceMend::failed)));
    EXPECT_EQ(read_file(pdf), content);
}

}  // namespace
}  // namespace pravel
