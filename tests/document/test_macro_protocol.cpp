/*
 * Checks the JSON payload that hands a conversion job to the office's macro: its exact text, its
 * escaping, and where each setting ends up. write_payload puts the text into a file and derives
 * the path of the temporary PDF from that file's name, payload_text gives the text of a job
 * directly, and add_setting_members places single values by the table row they belong to. Several
 * tests compare by line number, so a member added to the payload moves the expected indexes. Both
 * the export_filter object and the custom_params list end in a dummy entry, and new entries go
 * before it.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "document/macro_protocol.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::read_file;
using test::ScratchDir;

TEST(PayloadTest, DefaultOptionsGiveTheFixedText) {
    ScratchDir dir;
    const fs::path payload = dir / "payload.3fa9c1.json";
    DocumentSettings options;
    CerrCapture cerr;
    ASSERT_TRUE(write_payload(options, payload, "docs/report.docx"));
    EXPECT_EQ(cerr.text(), "");
    // Only the last extension is replaced, so the unique middle part of the name stays and the PDF
    // lies beside its payload.
    EXPECT_EQ(temporary_pdf_path(payload), dir / "payload.3fa9c1.pdf");
    // The whole text is compared, with its indentation and order. At the defaults there is no
    // pdf_level member, and custom_params holds nothing but the dummy.
    EXPECT_EQ(read_file(payload),
              "{\n"
              "    \"input_doc\": \"docs/report.docx\",\n"
              "    \"output_pdf\": \"" +
                  (dir / "payload.3fa9c1.pdf").string() +
                  "\",\n"
                  "    \"trace_enabled\": false,\n"
                  "    \"export_filter\": {\n"
                  "        \"pdf_variant\": true,\n"
                  "        \"optimize_for_print\": false,\n"
                  "        \"use_bookmarks\": false,\n"
                  "        \"page_range\": \"\",\n"
                  "        \"use_pagedef_for_ODS\": true,\n"
                  "        \"unused_dummy\": true\n"
                  "    },\n"
                  "    \"custom_params\": [\n"
                  "        \"unused_dummy\"\n"
                  "    ]\n"
                  "}\n");
}

TEST(PayloadTest, SettingsAndCustomParametersInOrder) {
    ScratchDir dir;
    DocumentSettings options;
    options.pdf_variant = false;
    options.optimize_for_print = true;
    options.use_bookmarks = true;
    options.page_range = "3-5";
    options.use_pagedef_for_ODS = false;
    options.custom_params = {"csv_import=59,34,76,1", "WHOLESPREADSHEETLAYOUT", "x"};
    ASSERT_TRUE(write_payload(options, dir / "p.json", "in.ods"));
    const std::vector<std::string> lines = test::lines_of(read_file(dir / "p.json"));
    // The default payload has 16 lines and each custom parameter adds one, so three make 19.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[2], "    \"output_pdf\": \"" + (dir / "p.pdf").string() + "\",");
    EXPECT_EQ(lines[5], "        \"pdf_variant\": false,");
    EXPECT_EQ(lines[6], "        \"optimize_for_print\": true,");
    EXPECT_EQ(lines[7], "        \"use_bookmarks\": true,");
    EXPECT_EQ(lines[8], "        \"page_range\": \"3-5\",");
    EXPECT_EQ(lines[9], "        \"use_pagedef_for_ODS\": false,");
    EXPECT_EQ(lines[13], "        \"csv_import=59,34,76,1\",");
    EXPECT_EQ(lines[14], "        \"WHOLESPREADSHEETLAYOUT\",");
    EXPECT_EQ(lines[15], "        \"x\",");
    // The dummy comes last and so carries no comma, which lets every real parameter end in one.
    EXPECT_EQ(lines[16], "        \"unused_dummy\"");
    EXPECT_EQ(lines[17], "    ]");
}

TEST(PayloadTest, NewerLevelsAddTheirNameBeforeTheClosingMember) {
    // A level adds exactly one line, at index 10, between use_pagedef_for_ODS and the dummy. With
    // PdfLevel::none the member is left out instead of being written empty, so pdf_variant alone
    // tells the two first rows apart.
    const struct {
        bool pdf_variant;
        PdfLevel level;
        std::string line;  // empty: no member
    } cases[] = {
        {true, PdfLevel::none, ""},
        {false, PdfLevel::none, ""},
        {true, PdfLevel::pdfa2b, "        \"pdf_level\": \"PDFA2\","},
        {true, PdfLevel::pdfa3b, "        \"pdf_level\": \"PDFA3\","},
        {false, PdfLevel::pdfua1, "        \"pdf_level\": \"PDFUA\","},
        {true, PdfLevel::pdfa2b_ua1, "        \"pdf_level\": \"PDFA2UA\","},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        DocumentSettings options;
        options.pdf_variant = c.pdf_variant;
        options.pdf_level = c.level;
        ASSERT_TRUE(write_payload(options, dir / "p.json", "in.odt"));
        std::vector<std::string> lines = test::lines_of(read_file(dir / "p.json"));
        EXPECT_EQ(lines[5], std::string("        \"pdf_variant\": ") +
                                (c.pdf_variant ? "true" : "false") + ",");
        if (c.line.empty()) {
            EXPECT_EQ(lines.size(), 16u);
            EXPECT_EQ(lines[10], "        \"unused_dummy\": true");
            continue;
        }
        ASSERT_EQ(lines.size(), 17u) << c.line;
        EXPECT_EQ(lines[9], "        \"use_pagedef_for_ODS\": true,");
        EXPECT_EQ(lines[10], c.line);
        EXPECT_EQ(lines[11], "        \"unused_dummy\": true");
        EXPECT_EQ(lines[12], "    },");
    }
}

TEST(PayloadTest, StringsAreEscaped) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"/tmp/a\\b.docx", "\"/tmp/a\\\\b.docx\""},
        {"say \"hi\".odt", "\"say \\\"hi\\\".odt\""},
        {"tab\there", "\"tab\\u0009here\""},
        {std::string("nl\n\x1f", 4), "\"nl\\u000a\\u001f\""},
        {"Grüße €", "\"Grüße €\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json);
}

// A row's value reaches the macro where its effect says: the office's own properties by name in
// filter_data, a step's values in that step's member; rows without a value add nothing.
TEST(PayloadTest, SettingValuesGoWhereTheirRowsEffectSays) {
    // Every row is made as a flag, yet the values below include strings and a number. What is
    // written follows the type of the value held, not the kind of the row.
    const auto made_row = [](SettingId id, EffectKind kind, std::string_view name,
                             std::string_view key) {
        SettingRow row;
        row.id = id;
        row.kind = ValueKind::flag;
        row.effect = {kind, name, key};
        return row;
    };
    // Rows of a table made here; the ids only tell the values apart.
    const std::vector<SettingRow> rows = {
        made_row(SettingId::export_bookmarks, EffectKind::filter_data, "ExportBookmarks", ""),
        made_row(SettingId::start_page, EffectKind::macro_step, "page_setup", "paper"),
        made_row(SettingId::end_page, EffectKind::macro_step, "page_setup", "orientation"),
        made_row(SettingId::images, EffectKind::filter_data, "Quality", ""),
        made_row(SettingId::level, EffectKind::macro_step, "update_indexes", ""),
        made_row(SettingId::large_sheets, EffectKind::payload_member, "", ""),
    };
    const std::map<SettingId, SettingValue> values = {
        {SettingId::export_bookmarks, false},
        {SettingId::start_page, std::string("A4")},
        {SettingId::end_page, std::string("landscape")},
        {SettingId::images, 75L},
        {SettingId::level, false},
        {SettingId::large_sheets, true},
    };
    Json filter = Json::object();
    add_setting_members(values, filter, rows);
    // Rows that share a name share one object: Quality joins ExportBookmarks although other rows
    // lie between them, and paper and orientation both go into page_setup. A step with an empty
    // key takes the bare value, as update_indexes does. The payload_member row leaves no trace
    // here although it has a value.
    EXPECT_EQ(filter.dump(),
              R"({"filter_data":{"ExportBookmarks":false,"Quality":75},)"
              R"("page_setup":{"paper":"A4","orientation":"landscape"},"update_indexes":false})");
    // Without values not even an empty filter_data is made.
    Json untouched = Json::object();
    add_setting_members({}, untouched, rows);
    EXPECT_EQ(untouched, Json::object());

    // In a whole payload the table's own rows write the office's values (a colour as its
    // number, not its RRGGBB) and the closing dummy stays last.
    MacroJob job;
    // The colour 0xFF0000 is 255 times 65536, which is the 16711680 expected below. The tiled flag
    // is looked for directly in export_filter, not in filter_data.
    job.values = {{SettingId::watermark_tiled, true},
                  {SettingId::watermark, std::string("DRAFT")},
                  {SettingId::watermark_color, 0xFF0000L}};
    const std::optional<Json> payload = json_parsed(payload_text(job));
    ASSERT_TRUE(payload.has_value());
    const Json& written = (*payload)["export_filter"];
    EXPECT_EQ(written["filter_data"],
              Json::parse(R"({"Watermark":"DRAFT","WatermarkColor":16711680})"));
    EXPECT_EQ(written["watermark_tiled"], true);
    // The last key can be asked for because this Json keeps members in the order they were added;
    // paper before orientation above shows the same.
    EXPECT_EQ(std::prev(written.end()).key(), "unused_dummy");
}

TEST(PayloadTest, EscapedPathsParseBackUnchanged) {
    // The office's Python reads the payload; check with a JSON parser that it gets the bytes back.
    ScratchDir dir;
    DocumentSettings options;
    options.custom_params = {"a\tb"};
    // Holds a quote, a backslash and a letter outside ASCII, and the custom parameter adds a tab,
    // so both kinds of escape and the unescaped UTF-8 are read back in one go.
    const std::string input = "/tmp/we\"ird\\name ü.docx";
    ASSERT_TRUE(write_payload(options, dir / "p.json", input));
    const test::RunResult r =
        test::run({"/usr/bin/python3", "-c",
                   "import json,sys; p=json.load(open(sys.argv[1], encoding='utf-8'));"
                   "sys.stdout.write(p['input_doc'] + '|' + p['custom_params'][0])",
                   (dir / "p.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, input + "|a\tb");
}

TEST(PayloadTest, UnopenableFileIsReported) {
    ScratchDir dir;
    // The folder does not exist and write_payload does not make it, so opening fails. The message
    // appears even though tracing is off.
    const fs::path payload = dir / "missing" / "payload.1.json";
    DocumentSettings options;
    CerrCapture cerr;
    EXPECT_FALSE(write_payload(options, payload, "in.odt"));
    EXPECT_EQ(cerr.text(),
              "Pravel [common] failed to open \"" + payload.string() + "\" for writing\n");
}

TEST(PayloadTest, TraceLinesAndTraceFlag) {
    // Tracing is turned on in a child process, so it does not reach the tests here that expect
    // nothing on the error stream. No option is set for it: trace_enabled in the payload follows
    // the state of the process.
    EXPECT_TRUE(test::passes_with_trace_in_child([] {
        ScratchDir dir;
        const fs::path payload = dir / "payload.ab.json";
        DocumentSettings options;
        CerrCapture cerr;
        ASSERT_TRUE(write_payload(options, payload, "in.odt"));
        EXPECT_EQ(cerr.text(), "Pravel [common] opened \"" + payload.string() +
                                   "\" for writing\n"
                                   "Pravel [common] using temporary outputPdf = " +
                                   (dir / "payload.ab.pdf").string() + "\n");
        EXPECT_EQ(test::lines_of(read_file(payload))[3], "    \"trace_enabled\": true,");
    }));
}

}  // namespace
}  // namespace pravel
