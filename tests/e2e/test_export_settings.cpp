// Each export setting on the command line with the real office, shown on the PDF it writes, and
// the combinations refused before any office starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/export_facts.h"
#include "e2e/pdf_check.h"
#include "verify/checked_pdf.h"
#include "verify/info_agreement.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kChoices = kFixtures / "export-choices.fodt";
const fs::path kSlides = kFixtures / "hidden-slide-notes.fodp";
const fs::path kFields = kFixtures / "duplicate-fields.fodt";
const fs::path kImages = kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The PDF the command line writes for `document` with `options`, in its own folder.
fs::path converted(const ScratchDir& scratch, const fs::path& document,
                   const std::vector<std::string>& options, const std::string& folder) {
    std::vector<std::string> args = {document.string(), "-p", (scratch / folder).string()};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = pravel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return scratch / folder / fs::path(document.filename()).replace_extension(".pdf");
}

struct SettingCase {
    const char* what;
    fs::path document;
    std::vector<std::string> options;
    std::function<void(const ExportFacts& with, const ExportFacts& without)> shows;
};

// Each setting changes what the office writes as the office's own property says; `without` is
// the same document converted with the same level and no setting.
TEST(ExportSettings, EachSettingShowsOnThePdf) {
    const std::vector<SettingCase> cases = {
        {"--no-bookmarks",
         kChoices,
         {"--no-bookmarks"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_EQ(with.outline_items, 0);
             EXPECT_EQ(without.outline_items, 2);
         }},
        {"--bookmarks-as-destinations",
         kChoices,
         {"--bookmarks-as-destinations"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_TRUE(with.named_destinations);
             EXPECT_FALSE(without.named_destinations);
         }},
        {"--notes",
         kChoices,
         {"--notes"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_TRUE(has(with.annotations, "/Text"));
             EXPECT_TRUE(has(with.annotations, "/Popup"));
             EXPECT_FALSE(has(without.annotations, "/Text"));
         }},
        {"--placeholders",
         kChoices,
         {"--placeholders"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_TRUE(contains(with.text, "<PLACEHOLDER MARKER>")) << with.text;
             EXPECT_FALSE(contains(without.text, "PLACEHOLDER"));
         }},
        {"--keep-empty-pages",
         kChoices,
         {"--keep-empty-pages"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_EQ(with.pages, 3);
             EXPECT_EQ(without.pages, 2);
         }},
        {"--relative-links",
         kChoices,
         {"--relative-links"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_TRUE(has(with.link_targets, "other/file.odt")) << shown(with);
             EXPECT_FALSE(has(without.link_targets, "other/file.odt"));
         }},
        {"--office-link-targets",
         kChoices,
         {"--office-link-targets"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_TRUE(std::any_of(with.link_targets.begin(), with.link_targets.end(),
                                     [](const std::string& t) { return t == "file:.../file.pdf"; }))
                 << shown(with);
         }},
        {"--pages",
         kFixtures / "three-pages.fodt",
         {"--pages", "1,3-"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_EQ(with.pages, 2);
             EXPECT_TRUE(contains(with.text, "Page marker 1"));
             EXPECT_FALSE(contains(with.text, "Page marker 2"));
             EXPECT_TRUE(contains(with.text, "Page marker 3"));
         }},
        {"--hidden-slides",
         kSlides,
         {"--hidden-slides"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_EQ(with.pages, 3);
             EXPECT_TRUE(contains(with.text, "Hidden slide marker"));
             EXPECT_EQ(without.pages, 2);
         }},
        {"--notes-pages",
         kSlides,
         {"--notes-pages"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_EQ(with.pages, 4);
             EXPECT_TRUE(contains(with.text, "Speaker notes marker"));
         }},
        {"--only-notes-pages",
         kSlides,
         {"--notes-pages", "--only-notes-pages"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_EQ(with.pages, 2);
             EXPECT_TRUE(contains(with.text, "Speaker notes marker"));
         }},
        {"--viewer useTransitionEffects",
         kSlides,
         {"--viewer", "useTransitionEffects=true"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_EQ(with.transitions, 2);
             EXPECT_EQ(without.transitions, 0);
         }},
        {"--no-form-fields",
         kFields,
         {"--no-form-fields"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_TRUE(with.fields.empty());
             EXPECT_EQ(without.fields, (std::vector<std::string>{"first", "first_2", "second"}));
         }},
        {"--duplicate-field-names",
         kFields,
         {"--duplicate-field-names"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_EQ(with.fields, (std::vector<std::string>{"first", "first", "second"}));
         }},
        {"--lossless-images",
         kImages,
         {"--lossless-images"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_FALSE(has(with.image_encodings, "jpeg"));
             EXPECT_TRUE(has(without.image_encodings, "jpeg"));
         }},
        // The office resamples the images above the resolution that are large enough to lose
        // pixels by it; the small ones keep theirs.
        {"--max-dpi",
         kImages,
         {"-o", "Print", "--max-dpi", "75"},
         [](const ExportFacts& with, const ExportFacts& without) {
             const auto above = [](const ExportFacts& facts) {
                 return std::count_if(facts.image_resolutions.begin(),
                                      facts.image_resolutions.end(),
                                      [](int ppi) { return ppi > 76; });
             };
             EXPECT_LT(above(with), above(without));
             EXPECT_EQ(with.image_resolutions.size(), without.image_resolutions.size());
         }},
        {"--jpeg-quality",
         kImages,
         {"--jpeg-quality", "10"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_LT(with.jpeg_bytes, without.jpeg_bytes);
             EXPECT_GT(with.jpeg_bytes, 0);
         }},
        {"--viewer",
         kChoices,
         {"--viewer", "pageLayout=3", "--viewer", "initialView=2", "--viewer", "magnification=4",
          "--viewer", "zoom=150", "--viewer", "initialPage=2", "--viewer", "hideViewerToolbar=true",
          "--viewer", "openInFullScreenMode=1"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_EQ(with.page_layout, "/TwoColumnRight");
             // Full screen, with the initial view for when it is left.
             EXPECT_EQ(with.page_mode, "/FullScreen");
             EXPECT_TRUE(has(with.viewer_preferences, "/NonFullScreenPageMode=/UseThumbs"));
             EXPECT_TRUE(has(with.viewer_preferences, "/HideToolbar=true"));
             EXPECT_EQ(with.open_action, "2 /XYZ null null 1.5");
         }},
        {"--paper --landscape",
         kFixtures / "three-pages.fodt",
         {"--paper", "A5", "--landscape"},
         [](const ExportFacts& with, const ExportFacts& without) {
             EXPECT_EQ(with.first_page_size, "595x420");
             EXPECT_EQ(without.first_page_size, "595x842");
         }},
        {"--paper WxHin",
         kFixtures / "three-pages.fodg",
         {"--paper", "8.5x11in"},
         [](const ExportFacts& with, const ExportFacts&) {
             EXPECT_EQ(with.first_page_size, "612x792");
         }},
    };
    const ScratchDir scratch;
    int n = 0;
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        std::vector<std::string> options = {"-f", "PDF"};
        const fs::path without =
            converted(scratch, c.document, options, "without-" + std::to_string(n));
        options.insert(options.end(), c.options.begin(), c.options.end());
        const fs::path with = converted(scratch, c.document, options, "with-" + std::to_string(n));
        c.shows(read_export_facts(with), read_export_facts(without));
    }
}

// The office's own watermark is on every page, and every level still holds with it.
TEST(ExportSettings, TheWatermarkIsOnEveryPageAtEveryLevel) {
    const ScratchDir scratch;
    const struct {
        std::vector<std::string> options;
        std::optional<Level> level;
    } cases[] = {
        {{"-f", "PDF", "--watermark", "Draft marker", "--watermark-color", "FF0000",
          "--watermark-height", "40", "--watermark-angle", "45", "--watermark-font",
          "DejaVu Serif"},
         std::nullopt},
        {{"-f", "PDFA", "--watermark", "Draft marker"}, Level::pdfa1},
        {{"-f", "PDFA2", "--watermark", "Draft marker"}, Level::pdfa2b},
        {{"-f", "PDFA3", "--watermark", "Tiled marker", "--watermark-tiled"}, Level::pdfa3b},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        const fs::path pdf = converted(scratch, kFixtures / "three-pages.fodt", c.options,
                                       "w-" + std::to_string(++n));
        const std::vector<std::string> pages = page_texts(pdf);
        ASSERT_EQ(pages.size(), 3u);
        for (const std::string& page : pages) {
            // Drawn letter by letter along its angle, the text comes out in pieces.
            std::string letters = page;
            letters.erase(std::remove(letters.begin(), letters.end(), ' '), letters.end());
            EXPECT_TRUE(contains(letters, n == 4 ? "Tiled" : "Draftmarker")) << page;
        }
        if (c.level) {
            EXPECT_EQ(level_shortfalls(pdf, *c.level), "");
        }
    }
}

// The document's properties reach the PDF's information dictionary and its XMP metadata alike,
// at every level; the PDF/A files still pass their checks, the information and the metadata
// agreeing.
TEST(ExportSettings, TheDocumentsPropertiesAgreeInInfoAndXmpAtEveryLevel) {
    const ScratchDir scratch;
    const std::vector<std::string> properties = {"--title",    "Quarterly report", "--author",
                                                 "Ann Lee",    "--subject",        "Figures",
                                                 "--keywords", "sales, 2026"};
    const struct {
        const char* level;
        std::optional<Level> checked;
    } cases[] = {{"PDF", std::nullopt},
                 {"PDFA", Level::pdfa1},
                 {"PDFA2", Level::pdfa2b},
                 {"PDFUA", Level::pdfua1}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        std::vector<std::string> options = {"-f", c.level};
        options.insert(options.end(), properties.begin(), properties.end());
        const fs::path pdf =
            converted(scratch, kFixtures / "three-pages.fodt", options, "p-" + std::to_string(++n));
        EXPECT_EQ(pdf_info(pdf, "Title"), "Quarterly report");
        EXPECT_EQ(pdf_info(pdf, "Author"), "Ann Lee");
        EXPECT_EQ(pdf_info(pdf, "Subject"), "Figures");
        EXPECT_EQ(pdf_info(pdf, "Keywords"), "sales, 2026");
        if (!c.checked) continue;
        EXPECT_EQ(level_shortfalls(pdf, *c.checked), "");
        const CheckedPdf checked(pdf);
        ASSERT_NE(checked.xmp(), nullptr);
        // dc:title is a language alternative: the text inside its rdf:Alt.
        const std::optional<std::string> title =
            checked.xmp()->property("http://purl.org/dc/elements/1.1/", "title");
        ASSERT_TRUE(title.has_value());
        EXPECT_TRUE(contains(*title, "Quarterly report")) << *title;
        EXPECT_TRUE(
            info_xmp_disagreements(checked.trailer().getKey("/Info"), *checked.xmp()).empty());
    }
}

// A sheet of 353 columns on A4: its own setup spills the columns over 66 pages; one page wide
// in landscape takes a few, with the first and the last column's text.
TEST(ExportSettings, AWideSheetFitsItsWidthAndSaysWhereTheFloorStopsIt) {
    const ScratchDir scratch;
    const fs::path sheet = kCorpus / "xlsx-wide-353cols.xlsx";
    const RunResult r = pravel({sheet.string(), "-p", (scratch / "fit").string(), "--fit-width",
                                "1", "--landscape", "--paper", "A4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path pdf = scratch / "fit" / "xlsx-wide-353cols.pdf";
    const ExportFacts facts = read_export_facts(pdf);
    EXPECT_LE(facts.pages, 6);
    EXPECT_EQ(facts.first_page_size, "842x595");
    EXPECT_TRUE(contains(facts.text, "Iteration"));  // column A
    EXPECT_TRUE(contains(facts.text, "$53,441"));    // column MO, the last
    // Too wide for one page even at 10 %: the line says how wide it came out.
    EXPECT_TRUE(contains(r.err,
                         "sheet 'Sheet0' is 3 pages wide at the smallest scale (10 %), "
                         "not 1"))
        << r.err;
    const fs::path own = converted(scratch, sheet, {}, "own");
    EXPECT_EQ(read_export_facts(own).pages, 66);
}

// What cannot be written as asked is refused before any office starts, with one line naming
// both sides; a page setup that the document's kind does not take fails that document.
TEST(ExportSettings, RefusedCombinationsNameBothSides) {
    const ScratchDir scratch;
    const std::string doc = (kFixtures / "three-pages.fodt").string();
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{doc, "--notes"},
         "--notes cannot be used with -f PDFA (PDF/A-1): the office writes the comments' popup "
         "annotations without the print flag PDF/A-1 requires"},
        {{doc, "-f", "PDFA2", "--notes"}, "--notes cannot be used with -f PDFA2 (PDF/A-2b)"},
        {{doc, "-f", "PDFUA", "--notes"}, "the structure tree, which PDF/UA requires"},
        {{doc, "-f", "PDF", "--notes-in-margin"},
         "--notes-in-margin cannot be used: LibreOffice 7.4, the office installed, has no "
         "notes-in-margin export"},
        {{doc, "-f", "PDFUA", "--watermark", "Draft"},
         "--watermark cannot be used with -f PDFUA (PDF/UA-1): the office draws the watermark "
         "outside tagged content and artifacts"},
        {{doc, "-f", "PDFA2UA", "--watermark", "Draft", "--watermark-tiled"},
         "--watermark cannot be used with -f PDFA2UA"},
        {{doc, "-f", "PDFUA", "--viewer", "displayPDFDocumentTitle=false"},
         "--viewer displayPDFDocumentTitle false cannot be used with -f PDFUA (PDF/UA-1)"},
        {{doc, "--pages", "1-2", "-s", "2"}, "--pages cannot be used with -s or -e"},
        {{doc, "--landscape", "--portrait"}, "--landscape cannot be used with --portrait"},
        {{doc, "--fit-width", "1", "--fit-pages", "2"},
         "--fit-width cannot be used with --fit-pages"},
        {{doc, "--skip-empty-pages", "--keep-empty-pages"},
         "--skip-empty-pages cannot be used with --keep-empty-pages"},
        {{doc, "--paper", "A4", "-y", "Large"}, "--paper cannot be used with -y Large"},
        {{doc, "--watermark-tiled"}, "--watermark-tiled needs --watermark"},
        {{doc, "--paper", "B5"}, "option --paper: argument value 'B5' is unexpected"},
        {{doc, "--pages", "1,,2"}, "option --pages: argument value '1,,2' is unexpected"},
        {{doc, "--viewer", "pageLayout=4"}, "(pageLayout takes a number from 0 to 3)"},
        {{doc, "--jpeg-quality", "0"}, "(use a number from 1 to 100)"},
        {{doc, "--max-dpi", "100"}, "(use 75|150|300|600|1200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-p", (scratch / "out").string()});
        const RunResult r = pravel(args);
        EXPECT_EQ(r.status, 10);
        EXPECT_TRUE(contains(r.err, c.line)) << r.err;
        EXPECT_FALSE(contains(r.err, "loConvert.py")) << "an office was started";
    }
    EXPECT_FALSE(fs::exists(scratch / "out"));
    // The kind of document is known once it is loaded: a presentation keeps its slides' size.
    const RunResult slides =
        pravel({kSlides.string(), "-p", (scratch / "slides").string(), "--landscape"});
    EXPECT_EQ(slides.status, 10);
    EXPECT_TRUE(contains(slides.err, "the page setup asked for does not apply to")) << slides.err;
    const RunResult text = pravel({doc, "-p", (scratch / "text").string(), "--fit-pages", "1"});
    EXPECT_EQ(text.status, 10);
    EXPECT_TRUE(contains(text.err, "fitting to pages applies to spreadsheets only")) << text.err;
}

// --no-index-refresh leaves a table of contents as the document stored it.
TEST(ExportSettings, WithoutTheIndexRefreshTheStoredContentsStay) {
    const ScratchDir scratch;
    const fs::path stale = kFixtures / "stale-toc.fodt";
    const std::string refreshed = read_export_facts(converted(scratch, stale, {}, "a")).text;
    const std::string kept =
        read_export_facts(converted(scratch, stale, {"--no-index-refresh"}, "b")).text;
    EXPECT_FALSE(contains(refreshed, "Obsolete Entry From Last Year")) << refreshed;
    EXPECT_TRUE(contains(kept, "Obsolete Entry From Last Year")) << kept;
}

}  // namespace
}  // namespace pravel::test
