// The export settings given explicitly give the same PDF facts on every front: the command
// line, POST /convert and the Gotenberg route, each with the real office; chromiumly sends the
// route what it can.

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/export_facts.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kClientDir = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "gotenberg_client";
const fs::path kChoices = kFixtures / "export-choices.fodt";
const fs::path kSlides = kFixtures / "hidden-slide-notes.fodp";
const fs::path kFields = kFixtures / "duplicate-fields.fodt";
const fs::path kImages = kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx";

// That API's defaults where they differ from the command line's, given explicitly on the
// other fronts: a plain PDF, images for print, the empty pages kept, the title shown,
// transitions on, the viewer's own layout, zoom and first page.
const std::vector<std::string> kRouteDefaults = {
    "-f",
    "PDF",
    "-o",
    "Print",
    "-b",
    "OOo",
    "--keep-empty-pages",
    "--viewer",
    "displayPDFDocumentTitle=true",
    "--viewer",
    "useTransitionEffects=true",
    "--viewer",
    "pageLayout=0",
    "--viewer",
    "firstPageOnLeft=false",
    "--viewer",
    "magnification=0",
    "--viewer",
    "initialPage=0",
};

// The POST /convert fields of command-line options as the client would send them: "-x v"
// pairs and "--name v" as name=v, "--flag" as flag=true.
std::vector<std::string> convert_fields(const std::vector<std::string>& options) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        // An option has a value when another element follows that does not start with "--". A flag
        // must therefore be last or be followed by a long option: a short one such as "-s" after
        // it would be read as its value.
        const bool has_value = i + 1 < options.size() && options[i + 1].rfind("--", 0) != 0;
        // Strips two dashes or one, then turns inner dashes into underscores: "--keep-empty-pages"
        // becomes keep_empty_pages. The value is left as it is, so "1-2,5,8-" keeps its dashes.
        std::string name = option.substr(option.rfind("--", 0) == 0 ? 2 : 1);
        for (char& c : name) c = c == '-' ? '_' : c;
        const std::map<std::string, std::string> letters = {
            {"f", "level"}, {"o", "images"}, {"b", "bookmarks"}};
        // The short options have field names of their own, so "-f", "PDF" becomes level=PDF.
        if (letters.count(name) > 0) name = letters.at(name);
        // Reading the value advances i past it, and the loop's own increment then lands on the
        // next option. "--jpeg-quality", "30" gives jpeg_quality=30, and a flag such as "--notes"
        // leaves i alone and gives notes=true.
        fields.insert(fields.end(),
                      {"--form", name + "=" + (has_value ? options[++i] : std::string("true"))});
    }
    return fields;
}

// Gives each test its own scratch directory and a running server with two jobs. served and
// command_line both end in ExportFacts, so results from different fronts can be compared directly
// with ==.
class ExportSettingsFronts : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server = std::make_unique<RunningServer>(
            m_scratch, std::vector<std::string>{"--jobs", "2"}, PRAVEL_SERVER_BINARY);
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which
        // uses m_server. The pointer is set before this check, so it is not null there.
        ASSERT_TRUE(m_server->ready()) << m_server->process().error_text();
    }

    // Stops the server with SIGTERM and expects exit status 0, so a server that fails while
    // shutting down fails the test even when its PDFs matched.
    void TearDown() override {
        kill(m_server->pid(), SIGTERM);
        const RunResult ended = m_server->process().finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
    }

    // Posts one document with the given curl arguments, stores the answer under name in the
    // scratch directory and reads the facts from that file. fields must already hold "--form"
    // pairs, and name must differ between calls or an earlier PDF is overwritten.
    ExportFacts served(const std::string& route, const fs::path& document,
                       const std::vector<std::string>& fields, const std::string& name) {
        std::vector<std::string> request = {"--request", "POST", "--form",
                                            "files=@" + document.string()};
        request.insert(request.end(), fields.begin(), fields.end());
        const HttpAnswer answer = curl(m_scratch, m_server->url(route), request);
        // A function that returns a value cannot use ASSERT_EQ, so after a refusal the helper goes
        // on and tries to read the error body as a PDF. Look at this failure first, not at the
        // facts compared later.
        EXPECT_EQ(answer.code, 200) << answer.body;
        write_file(m_scratch / name, answer.body);
        return read_export_facts(m_scratch / name);
    }

    // Runs the command line with folder as its output directory and reads the PDF found there
    // under the document's name: "three-pages.fodt" is read back as "three-pages.pdf". A separate
    // folder for each call keeps cases that share a document apart.
    ExportFacts command_line(const fs::path& document, const std::vector<std::string>& options,
                             const std::string& folder) {
        std::vector<std::string> args = {document.string(), "-p", (m_scratch / folder).string()};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = pravel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_export_facts(m_scratch / folder /
                                 fs::path(document.filename()).replace_extension(".pdf"));
    }

    // Declared before m_server so that it is destroyed after it: the server was started with this
    // directory.
    const ScratchDir m_scratch;
    std::unique_ptr<RunningServer> m_server;
};

TEST_F(ExportSettingsFronts, EachSettingGivesTheSamePdfFactsOnEveryFront) {
    // The two lists of a row must ask for the same thing in each front's own units. In the
    // watermark row, colour 0000FF is 255 as a decimal number, and an angle of 30 on the command
    // line is 300 on the route.
    const struct {
        const char* what;
        fs::path document;
        std::vector<std::string> options;       // the command line's, and POST /convert's
        std::vector<std::string> route_fields;  // the Gotenberg route's
    } cases[] = {
        {"bookmarks",
         kChoices,
         {"--no-bookmarks", "--bookmarks-as-destinations"},
         {"exportBookmarks=false", "exportBookmarksToPdfDestination=true"}},
        {"notes and placeholders",
         kChoices,
         {"--notes", "--placeholders", "--relative-links"},
         {"exportNotes=true", "exportPlaceholders=true", "exportLinksRelativeFsys=true"}},
        {"empty pages and link targets",
         kChoices,
         {"--office-link-targets"},
         {"skipEmptyPages=false", "convertOooTargetToPdfTarget=true"}},
        {"page ranges", kImages, {"--pages", "1-2,5,8-"}, {"nativePageRanges=1-2,5,8-"}},
        {"slides",
         kSlides,
         {"--hidden-slides", "--notes-pages"},
         {"exportHiddenSlides=true", "exportNotesPages=true"}},
        {"only notes pages",
         kSlides,
         {"--notes-pages", "--only-notes-pages"},
         {"exportNotesPages=true", "exportOnlyNotesPages=true"}},
        {"form fields", kFields, {"--duplicate-field-names"}, {"allowDuplicateFieldNames=true"}},
        {"no form fields", kFields, {"--no-form-fields"}, {"exportFormFields=false"}},
        {"images",
         kImages,
         {"--jpeg-quality", "30", "--max-dpi", "75"},
         {"quality=30", "reduceImageResolution=true", "maxImageResolution=75"}},
        {"lossless images", kImages, {"--lossless-images"}, {"losslessImageCompression=true"}},
        {"viewer",
         kChoices,
         {"--viewer", "initialView=2", "--viewer", "pageLayout=3", "--viewer", "zoom=150",
          "--viewer", "magnification=4", "--viewer", "centerWindow=true", "--viewer",
          "hideViewerMenubar=true"},
         {"initialView=2", "pageLayout=3", "zoom=150", "magnification=4", "centerWindow=true",
          "hideViewerMenubar=true"}},
        {"watermark",
         kChoices,
         {"--watermark", "Draft marker", "--watermark-color", "0000FF", "--watermark-angle", "30",
          "--watermark-height", "30"},
         {"nativeWatermarkText=Draft marker", "nativeWatermarkColor=255",
          "nativeWatermarkRotateAngle=300", "nativeWatermarkFontHeight=30"}},
        {"landscape",
         kFixtures / "three-pages.fodt",
         {"--landscape", "--no-index-refresh"},
         {"landscape=true", "updateIndexes=false"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        // The case's options come after the defaults, and the viewer case repeats pageLayout and
        // magnification, so it relies on the later value winning: pageLayout=0 and then
        // pageLayout=3 must act as 3.
        std::vector<std::string> options = kRouteDefaults;
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ExportFacts cli = command_line(c.document, options, "cli-" + tag);
        const ExportFacts convert =
            served("/convert", c.document, convert_fields(options), "convert-" + tag + ".pdf");
        // The route gets the case's fields without kRouteDefaults, so whatever a row leaves out is
        // settled by the route itself. A wrong entry in kRouteDefaults would therefore show up
        // here as a difference.
        std::vector<std::string> fields;
        for (const std::string& field : c.route_fields)
            fields.insert(fields.end(), {"--form", field});
        const ExportFacts route =
            served("/forms/libreoffice/convert", c.document, fields, "route-" + tag + ".pdf");
        // The command line's facts are the reference for both comparisons. EXPECT_EQ lets the
        // remaining cases run after a mismatch.
        EXPECT_EQ(convert, cli) << "POST /convert\n"
                                << shown(convert) << "command line\n"
                                << shown(cli);
        EXPECT_EQ(route, cli) << "the Gotenberg route\n"
                              << shown(route) << "command line\n"
                              << shown(cli);
    }
}

// What chromiumly sends of the settings reaches the office as the command line's options do.
TEST_F(ExportSettingsFronts, ChromiumlySendsTheSettingsItKnows) {
    // The options hold just what differs from kRouteDefaults: skipEmptyPages false needs none
    // because --keep-empty-pages is already there. The watermark colour 16711680 is 255 * 65536,
    // which is FF0000, and the range from 2 to 3 becomes -s 2 -e 3.
    const struct {
        const char* what;
        fs::path document;
        std::string chromiumly;  // the options as JSON, merged into LibreOffice.convert's
        std::vector<std::string> options;
    } cases[] = {
        {"properties",
         kChoices,
         R"({"properties": {"exportBookmarks": false, "exportNotes": true,
             "exportPlaceholders": true, "landscape": true, "skipEmptyPages": false}})",
         {"--no-bookmarks", "--notes", "--placeholders", "--landscape"}},
        {"slides",
         kSlides,
         R"({"properties": {"exportHiddenSlides": true, "exportNotesPages": true}})",
         {"--hidden-slides", "--notes-pages"}},
        {"one page range",
         kImages,
         R"({"properties": {"nativePageRanges": {"from": 2, "to": 3}}})",
         {"-s", "2", "-e", "3"}},
        {"fields", kFields, R"({"properties": {"exportFormFields": false}})", {"--no-form-fields"}},
        {"images",
         kImages,
         R"({"quality": 30, "reduceImageResolution": true, "maxImageResolution": 75,
             "losslessImageCompression": false})",
         {"--jpeg-quality", "30", "--max-dpi", "75"}},
        {"viewer",
         kChoices,
         R"({"initialView": 1, "pageLayout": 2, "hideViewerToolbar": true,
             "openInFullScreenMode": true})",
         {"--viewer", "initialView=1", "--viewer", "pageLayout=2", "--viewer",
          "hideViewerToolbar=true", "--viewer", "openInFullScreenMode=true"}},
        {"watermark",
         kChoices,
         R"({"nativeWatermarkText": "Draft marker", "nativeWatermarkColor": 16711680})",
         {"--watermark", "Draft marker", "--watermark-color", "FF0000"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        const fs::path out = m_scratch / ("chromiumly-" + tag);
        // A directory for each case, since several share kChoices and would otherwise leave PDFs
        // of the same name in one place.
        fs::create_directories(out);
        const RunResult sent = run({"node", (kClientDir / "convert.js").string(), m_server->url(""),
                                    out.string(), "--options", c.chromiumly, c.document.string()});
        // Without a successful send there is no PDF to read, so this ends the whole test, later
        // cases included.
        ASSERT_EQ(sent.status, 0) << sent.err;
        // chromiumly's request ends at the Gotenberg route, so the command line needs the same
        // explicit defaults to be comparable.
        std::vector<std::string> options = kRouteDefaults;
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ExportFacts cli = command_line(c.document, options, "cli-" + tag);
        const ExportFacts got =
            read_export_facts(out / fs::path(c.document.filename()).replace_extension(".pdf"));
        EXPECT_EQ(got, cli) << "chromiumly\n" << shown(got) << "command line\n" << shown(cli);
    }
}

}  // namespace
}  // namespace pravel::test
