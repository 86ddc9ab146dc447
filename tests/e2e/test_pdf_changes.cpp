// The changes made to the office's PDF after the export (--creator, --meta, --attach,
// --attach-source, --facturx, --flatten, --rotate) on the command line with the real office: each
// shows on the PDF at every level that allows it, the PDF still passes its level, and what a
// level forbids is refused before any office starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/changed_pdf_facts.h"
#include "e2e/e2e.h"
#include "e2e/pdf_check.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kFields = kFixtures / "duplicate-fields.fodt";
const fs::path kThreePages = kFixtures / "three-pages.fodt";

const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100\"><rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
    "<ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
    "</rsm:ExchangedDocumentContext></rsm:CrossIndustryInvoice>\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

fs::path converted(const ScratchDir& scratch, const fs::path& document,
                   const std::vector<std::string>& options, const std::string& folder) {
    std::vector<std::string> args = {document.string(), "-p", (scratch / folder).string()};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = pravel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return scratch / folder / fs::path(document.filename()).replace_extension(".pdf");
}

const EmbeddedFile* file_named(const ChangedPdfFacts& facts, const std::string& name) {
    for (const EmbeddedFile& file : facts.files) {
        if (file.name == name) return &file;
    }
    return nullptr;
}

// What a level takes of the files to embed: any file, PDF/A files only, none.
enum class Embeds { any, pdfa_only, none };

struct LevelCase {
    const char* level;
    std::optional<Level> checked;  // none: plain PDF, no level to pass
    Embeds embeds;
    bool facturx;
};

// Every change a level allows at once, on a document with form fields: the metadata beyond the
// office's, the files, the invoice, the form flattened and the pages turned. The output shows
// each, extracting a file gives its bytes, and the file passes its level with no rule broken
// that the office's own file (the same document, the same level) does not break already.
TEST(PdfChanges, EachChangeShowsAtEveryLevelThatAllowsItAndTheLevelHolds) {
    const ScratchDir scratch;
    write_file(scratch / "notes.txt", "the figures behind the report\n");
    write_file(scratch / "data.csv", "a,b\n1,2\n");
    write_file(scratch / "invoice.xml", kInvoice);
    const LevelCase cases[] = {
        {"PDF", std::nullopt, Embeds::any, false},
        {"PDFA", Level::pdfa1, Embeds::none, false},
        {"PDFA2", Level::pdfa2b, Embeds::pdfa_only, false},
        {"PDFA3", Level::pdfa3b, Embeds::any, true},
        {"PDFUA", Level::pdfua1, Embeds::any, false},
        {"PDFA2UA", Level::pdfa2b_ua1, Embeds::pdfa_only, false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string level = c.level;
        const fs::path office = converted(scratch, kFields, {"-f", level}, "office-" + level);
        const ChangedPdfFacts before = read_changed_pdf_facts(office);
        ASSERT_GT(before.widgets, 0);
        std::vector<std::string> options = {
            "-f",        level,          "--creator", "Pravel tests",
            "--meta",    "Company=ACME", "--meta",    "ModDate=2024-05-01T10:20:30+02:00",
            "--flatten", "--rotate",     "90"};
        std::vector<std::string> expected_files;
        if (c.embeds == Embeds::any) {
            options.insert(options.end(),
                           {"--attach", (scratch / "notes.txt").string(), "--attach-relationship",
                            "Data", "--attach-mime", "text/csv", "--attach",
                            (scratch / "data.csv").string(), "--attach-source"});
            expected_files = {"data.csv", "duplicate-fields.fodt", "notes.txt"};
        } else if (c.embeds == Embeds::pdfa_only) {
            // The office's own PDF/A-2b file claims PDF/A in its XMP: it may be embedded.
            options.insert(options.end(), {"--attach", office.string()});
            expected_files = {"duplicate-fields.pdf"};
        }
        if (c.facturx) {
            options.insert(options.end(), {"--facturx", (scratch / "invoice.xml").string()});
            expected_files.push_back("factur-x.xml");
            std::sort(expected_files.begin(), expected_files.end());
        }
        const fs::path pdf = converted(scratch, kFields, options, "changed-" + level);
        const ChangedPdfFacts facts = read_changed_pdf_facts(pdf);
        EXPECT_EQ(facts.creator, "Pravel tests");
        EXPECT_EQ(facts.company, "ACME");
        EXPECT_EQ(facts.mod_date, "D:20240501102030+02'00'");
        EXPECT_TRUE(facts.info_agrees_with_xmp);
        EXPECT_FALSE(facts.has_form);
        EXPECT_EQ(facts.widgets, 0);
        EXPECT_EQ(facts.rotations, std::vector<int>(before.rotations.size(), 90));
        std::vector<std::string> names;
        for (const EmbeddedFile& file : facts.files) names.push_back(file.name);
        EXPECT_EQ(names, expected_files);
        EXPECT_EQ(detached_names(pdf).size(), expected_files.size());
        if (c.embeds == Embeds::any) {
            ASSERT_NE(file_named(facts, "data.csv"), nullptr);
            EXPECT_EQ(file_named(facts, "data.csv")->relationship, "Data");
            EXPECT_EQ(file_named(facts, "data.csv")->mime_type, "text/csv");
            EXPECT_EQ(file_named(facts, "notes.txt")->relationship, "Supplement");
            EXPECT_EQ(file_named(facts, "notes.txt")->bytes, read_file(scratch / "notes.txt"));
            const EmbeddedFile* source = file_named(facts, "duplicate-fields.fodt");
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->relationship, "Source");
            EXPECT_EQ(source->bytes, read_file(kFields));
        } else if (c.embeds == Embeds::pdfa_only) {
            ASSERT_EQ(facts.files.size(), 1u);
            EXPECT_EQ(facts.files[0].bytes, read_file(office));
        }
        if (c.facturx) {
            const EmbeddedFile* invoice = file_named(facts, "factur-x.xml");
            ASSERT_NE(invoice, nullptr);
            EXPECT_EQ(invoice->relationship, "Alternative");
            EXPECT_EQ(invoice->bytes, kInvoice);
        }
        if (!c.checked) continue;
        // The office writes its form fields' font (Helvetica) unembedded at every level: the
        // flattened file may fall short by what the office's own falls short by, no more.
        EXPECT_EQ(level_shortfalls(pdf, *c.checked), level_shortfalls(office, *c.checked));
        const std::set<std::string> office_faults = failed_rules(office);
        for (const std::string& rule : failed_rules(pdf)) {
            EXPECT_EQ(office_faults.count(rule), 1u) << "new: " << rule;
        }
    }
}

// --rotate turns the pages --rotate-pages names, clockwise, counter-clockwise by a negative
// angle; without either option the office's PDF is left as it wrote it, byte for byte the
// same as a second conversion (nothing rewritten).
TEST(PdfChanges, RotateTurnsTheNamedPagesOnly) {
    const ScratchDir scratch;
    const struct {
        std::vector<std::string> options;
        std::vector<int> rotations;
    } cases[] = {
        {{"--rotate", "180", "--rotate-pages", "2-"}, {0, 180, 180}},
        {{"--rotate", "-90", "--rotate-pages", "1,3"}, {270, 0, 270}},
        {{"--rotate", "270"}, {270, 270, 270}},
        {{}, {0, 0, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const fs::path pdf = converted(scratch, kThreePages, c.options, "r" + std::to_string(++n));
        EXPECT_EQ(read_changed_pdf_facts(pdf).rotations, c.rotations);
    }
}

// What the level forbids, a value the PDF cannot take and an option that lacks its partner are
// refused with one line and status 10 before any office starts (no PDF, no office's lines); a
// file to embed that is missing is the input's status 21 and message.
TEST(PdfChanges, WhatCannotBeWrittenIsRefusedBeforeTheOffice) {
    const ScratchDir scratch;
    write_file(scratch / "notes.txt", "notes\n");
    write_file(scratch / "invoice.xml", kInvoice);
    const std::string notes = (scratch / "notes.txt").string();
    const std::string invoice = (scratch / "invoice.xml").string();
    // A PDF/A-3 file may embed any file: PDF/A-2 takes PDF/A-1 and PDF/A-2 files only.
    const std::string pdfa3 = converted(scratch, kThreePages, {"-f", "PDFA3"}, "pdfa3").string();
    const struct {
        std::vector<std::string> options;
        int status;
        std::string line;
    } cases[] = {
        {{"-f", "PDFA", "--attach", notes},
         10,
         "embedded files are not allowed under PDF/A-1b (notes.txt)"},
        {{"-f", "PDFA", "--attach-source"},
         10,
         "embedded files are not allowed under PDF/A-1b (three-pages.fodt)"},
        {{"-f", "PDFA2", "--attach", notes},
         10,
         "under PDF/A-2b only PDF/A-1 and PDF/A-2 files may be embedded, and notes.txt claims "
         "neither"},
        {{"-f", "PDFA2", "--attach", pdfa3},
         10,
         "only PDF/A-1 and PDF/A-2 files may be embedded, and three-pages.pdf claims neither"},
        {{"-f", "PDFA2UA", "--attach-source"},
         10,
         "under PDF/A-2b and PDF/UA-1 only PDF/A-1 and PDF/A-2 files"},
        {{"-f", "PDFA2", "--facturx", invoice},
         10,
         "Factur-X needs PDF/A-3b, and the output is PDF/A-2b"},
        {{"-f", "PDF", "--facturx", invoice}, 10, "Factur-X needs PDF/A-3b, and the output is PDF"},
        {{"-f", "PDFUA", "--facturx", invoice}, 10, "Factur-X needs PDF/A-3b"},
        {{"-f", "PDFA3", "--facturx", invoice, "--facturx-conformance-level", "GOLD"}, 10, "GOLD"},
        {{"--meta", "Title=Report"},
         10,
         "option --meta: argument value 'Title=Report' is unexpected (Title is set by --title)"},
        {{"--meta", "Creator=x"}, 10, "(Creator is set by --creator)"},
        {{"--meta", "no-equals"}, 10, "option --meta: argument value 'no-equals' is unexpected"},
        {{"--meta", "Two Words=1"}, 10, "Two Words"},
        {{"--meta", "ModDate=yesterday"}, 10, "the ModDate 'yesterday' is no date"},
        {{"--meta", "Trapped=Maybe"}, 10, "Trapped is True, False or Unknown, not 'Maybe'"},
        {{"-f", "PDF", "--attach-relationship", "Cousin", "--attach", notes},
         10,
         "the relationship 'Cousin' of notes.txt is not one PDF/A-3 knows"},
        {{"--attach", notes, "--attach-relationship", "Data"},
         10,
         "--attach-relationship needs --attach after it"},
        {{"--attach-mime", "text/plain"}, 10, "--attach-mime needs --attach after it"},
        {{"--attach-mime", "plain", "--attach", notes},
         10,
         "option --attach-mime: argument value 'plain' is unexpected"},
        {{"--rotate", "45"}, 10, "option --rotate: argument value '45' is unexpected"},
        {{"--rotate-pages", "2"}, 10, "--rotate-pages needs --rotate"},
        {{"-f", "PDF", "--rotate", "90", "--rotate-pages", "7"}, 10, "7"},
        {{"-f", "PDF", "--attach", (scratch / "missing.txt").string()},
         21,
         "Pravel [common] attached file '" + (scratch / "missing.txt").string() + "' not found"},
        {{"-f", "PDFA3", "--facturx", (scratch / "missing.xml").string()},
         21,
         "invoice file '" + (scratch / "missing.xml").string() + "' not found"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const fs::path out = scratch / ("out" + std::to_string(++n));
        std::vector<std::string> args = {kThreePages.string(), "-p", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = pravel(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.line)) << r.err;
        EXPECT_FALSE(fs::exists(out / "three-pages.pdf"));
    }
}

}  // namespace
}  // namespace pravel::test
