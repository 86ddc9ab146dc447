#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(temporary_pdf_path(payload), dir / "payload.3fa9c1.pdf");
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
    EXPECT_EQ(lines[16], "        \"unused_dummy\"");
    EXPECT_EQ(lines[17], "    ]");
}

TEST(PayloadTest, NewerLevelsAddTheirNameBeforeTheClosingMember) {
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

TEST(PayloadTest, EscapedPathsParseBackUnchanged) {
    // The office's Python reads the payload; check with a JSON parser that it gets the bytes back.
    ScratchDir dir;
    DocumentSettings options;
    options.custom_params = {"a\tb"};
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
    const fs::path payload = dir / "missing" / "payload.1.json";
    DocumentSettings options;
    CerrCapture cerr;
    EXPECT_FALSE(write_payload(options, payload, "in.odt"));
    EXPECT_EQ(cerr.text(),
              "Pravel [common] failed to open \"" + payload.string() + "\" for writing\n");
}

TEST(PayloadTest, TraceLinesAndTraceFlag) {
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
