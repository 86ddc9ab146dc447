#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "document/document_report.h"
#include "document/font_check.h"
#include "document/macro_protocol.h"
#include "support/test_support.h"

// Pravel's side of the macro protocol (document/macro_protocol.h) against the macro's own code
// (assets/loConvert.py): what one side writes, the other reads.

namespace pravel {
namespace {

using test::ScratchDir;

// The macro's side of the protocol (tests/office/macro_side.py, with the macro's own code) run
// on `args`; its answer as JSON.
Json macro_side(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(PRAVEL_SOURCE_DIR) + "/tests/office/macro_side.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::RunResult r = test::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::optional<Json> answer = json_parsed(r.out);
    EXPECT_TRUE(answer.has_value()) << r.out;
    return answer.value_or(Json::object());
}

// The bytes of `text` as macro_side shows a string: in hexadecimal.
std::string hex(const std::string& text) {
    std::string out;
    for (const char c : text) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

Json hex_list(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const std::string& text : texts) list.push_back(hex(text));
    return list;
}

// The macro reads every member the payload writer writes into the job it converts, and asks for
// none the writer leaves out: a member added on one side only fails here.
TEST(MacroProtocol, TheMacroReadsEveryMemberOfThePayload) {
    MacroJob job;
    job.input_doc = "in/report.docx";
    job.output_pdf = "/tmp/sandbox/payload.1.pdf";
    job.trace_enabled = true;
    job.password_file = "/tmp/carrier/passwords.json";
    job.pdf_variant = false;
    job.optimize_for_print = true;
    job.use_bookmarks = true;
    job.page_range = "2-4";
    job.use_pagedef_for_ODS = false;
    job.pdf_level = "PDFA2UA";
    job.custom_params = {"csv_import=59,34,76,1", "WHOLESPREADSHEETLAYOUT"};
    job.document_properties = {
        {"title", "Titel"}, {"author", "Ann"}, {"subject", "Figures"}, {"keywords", "a, b"}};
    // The rows' members: a property, a page setup, the index refresh, the page ranges and the
    // tiled watermark, which the macro reads into the job's members.
    MacroJob with_rows = job;
    with_rows.values = {{SettingId::notes, true},
                        {SettingId::max_dpi, 150L},
                        {SettingId::watermark, std::string("Draft")},
                        {SettingId::watermark_tiled, true},
                        {SettingId::paper, std::string("8.5x11in")},
                        {SettingId::landscape, true},
                        {SettingId::fit_width, 2L},
                        {SettingId::no_index_refresh, false},
                        {SettingId::pages, std::string("1-3,5")}};
    const Json no_rows = {
        {"pageSetup", Json::object()}, {"updateIndexes", true}, {"filterData", Json::object()}};
    const std::set<std::string> row_members = {
        "export_filter.filter_data", "export_filter.page_setup", "export_filter.update_indexes",
        "export_filter.watermark_tiled"};
    std::set<std::string> defaults_absent = row_members;
    defaults_absent.insert(
        {"export_filter.pdf_level", "password_file", "export_filter.document_properties"});
    const struct {
        const char* what;
        MacroJob job;
        std::set<std::string> absent;  // optional members, not written for their default
        Json rows;                     // the job's members the rows' values give
    } cases[] = {
        {"every member set", job, row_members, no_rows},
        {"the defaults", macro_job(ConversionOptions(), "/tmp/s/payload.2.json", "a.odt"),
         defaults_absent, no_rows},
        {"the rows' members",
         with_rows,
         {},
         {{"pageRangeStr", hex("1-3,5")},
          {"pageSetup", {{"paper", "8.5x11in"}, {"fit_width", 2}, {"orientation", "landscape"}}},
          {"updateIndexes", false},
          {"filterData",
           {{"ExportNotes", true},
            {"MaxImageResolution", 150},
            {"TiledWatermark", "Draft"},
            {"ReduceImageResolution", true}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        test::write_file(dir / "p.json", payload_text(c.job));
        const Json read = macro_side({"payload", (dir / "p.json").string()});
        // The closing dummy, which the macro has no use for, is the one member it may skip.
        EXPECT_EQ(read["unread"], Json::array({"export_filter.unused_dummy"}));
        EXPECT_EQ(read["absent"].get<std::set<std::string>>(), c.absent);
        std::vector<std::string> params = c.job.custom_params;
        params.push_back("unused_dummy");
        Json expected;
        expected["sourcePath"] = hex(c.job.input_doc);
        expected["targetPath"] = hex(c.job.output_pdf);
        expected["pdfa"] = c.job.pdf_variant;
        expected["pageRangeStr"] = hex(c.job.page_range);
        expected["optimizeForPrint"] = c.job.optimize_for_print;
        expected["bookmarks"] = c.job.use_bookmarks;
        expected["useDefPageForODS"] = c.job.use_pagedef_for_ODS;
        expected["paramCustom"] = hex_list(params);
        expected["tracing"] = c.job.trace_enabled;
        expected["pdfLevel"] = hex(c.job.pdf_level);
        expected["passwordFile"] = hex(c.job.password_file);
        // In the macro's own order of the properties.
        Json properties = Json::object();
        for (const char* key : {"title", "author", "subject", "keywords"}) {
            const auto given = c.job.document_properties.find(key);
            if (given != c.job.document_properties.end()) properties[key] = given->second;
        }
        expected["documentProperties"] = properties;
        expected.update(c.rows);
        EXPECT_EQ(read["job"], expected);
    }
}

// A name reaches the macro as the bytes it is, whatever they are: the payload stays JSON even
// where a name is no UTF-8.
TEST(MacroProtocol, NamesReachTheMacroAsTheirBytes) {
    const struct {
        std::string name;
        std::string literal;  // as the payload writes it
    } cases[] = {
        {"Grüße €.docx", "\"Grüße €.docx\""},
        {"a\"b\\c\td\x7f e\nf.odt", "\"a\\\"b\\\\c\\u0009d\x7f e\\u000af.odt\""},
        {"latin1 \xe9t\xe9.doc", "\"latin1 \\udce9t\\udce9.doc\""},
        {"cut \xc3", "\"cut \\udcc3\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_string(c.name), c.literal);
        ScratchDir dir;
        ConversionOptions options;
        options.custom_params = {c.name};
        ASSERT_TRUE(write_payload(options, dir / "p.json", c.name));
        const Json read = macro_side({"payload", (dir / "p.json").string()});
        EXPECT_EQ(read["job"]["sourcePath"], hex(c.name));
        EXPECT_EQ(read["job"]["paramCustom"][0], hex(c.name));
    }
}

// What the macro leaves beside a job is read back as it was written: each of its result words
// (and no other) and its list of fonts, in the files Pravel looks in.
TEST(MacroProtocol, TheMacrosFilesAreReadAsWritten) {
    const Json names = macro_side({"names"});
    std::vector<std::string> words(std::begin(kResultWords), std::end(kResultWords));
    EXPECT_EQ(names["words"], Json(words));
    const std::filesystem::path payload = "/tmp/s/payload.1.json";
    EXPECT_EQ(macro_file(payload, MacroFile::result).string(),
              "/tmp/s/payload.1" + names["result"].get<std::string>());
    EXPECT_EQ(macro_file(payload, MacroFile::fonts).string(),
              "/tmp/s/payload.1" + names["fonts"].get<std::string>());
    EXPECT_EQ(macro_file(payload, MacroFile::log).string(),
              "/tmp/s/payload.1" + names["log"].get<std::string>());

    ScratchDir dir;
    std::vector<std::string> args = {"results", dir.path().string()};
    args.insert(args.end(), words.begin(), words.end());
    (void)macro_side(args);
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i]);
        OfficeRunReport report;
        report.input = "a.odt";
        report.macro_result = take_macro_result(dir / (std::to_string(i) + ".pdf"));
        EXPECT_EQ(report.macro_result, words[i]);
        // A word Pravel did not know would read as a PDF gone missing after an export.
        if (words[i] != kResultExported) {
            EXPECT_NE(failure_cause(report), "incomplete");
        }
    }
    EXPECT_EQ(test::entries_starting_with(dir.path(), ""), std::vector<std::string>{});

    const std::filesystem::path pdf = dir / "payload.2.pdf";
    (void)macro_side(
        {"fonts", pdf.string(), "Pravel Nowhere A", "DejaVu Sans", "Pravel Nowhere B"});
    const std::vector<ReplacedFont> replaced = replaced_fonts_of(pdf);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].named, "Pravel Nowhere A");
    EXPECT_EQ(replaced[1].named, "Pravel Nowhere B");
}

}  // namespace
}  // namespace pravel
