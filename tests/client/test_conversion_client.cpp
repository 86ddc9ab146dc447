/*
 * Checks the client's side of a conversion: the form fields made from the options, the reading of
 * JSON answers, and the answer given when a conversion fails. The field tests compare exact lists,
 * then feed the fields to the server's own form code in the same process, so both ends must agree
 * on names and values. The last test calls the client against a local address where no server is
 * expected to answer, so no conversion takes place.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/conversion_options.h"
#include "client/conversion_client.h"
#include "client/json_fields.h"
#include "server/command_line_options.h"
#include "server/convert_form.h"
#include "settings/setting_values.h"
#include "support/test_support.h"

namespace pravel {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The name must be one that `find_output_format` knows, because its result is dereferenced
// unchecked. The variant and the level are set together, as both come from the same format.
ConversionOptions with_level(const char* name) {
    ConversionOptions options;
    const OutputFormat* format = find_output_format(name);
    options.pdf_variant = format->pdf_variant;
    options.pdf_level = format->level;
    return options;
}

TEST(ConvertFormFields, EachOptionAsTheServersField) {
    // Level, images and bookmarks are sent even when nothing was chosen; the other fields appear
    // only once an option asks for them.
    EXPECT_EQ(convert_form_fields(ConversionOptions()),
              (Fields{{"level", "PDFA"}, {"images", "Screen"}, {"bookmarks", "No"}}));
    for (const char* level : {"PDF", "PDFA", "PDFA2", "PDFA3", "PDFUA", "PDFA2UA"}) {
        // The level is expected as the first field, so `front()` is enough here.
        EXPECT_EQ(convert_form_fields(with_level(level)).front(),
                  (std::pair<std::string, std::string>{"level", level}));
    }

    ConversionOptions options = with_level("PDFA2");
    // Only the first page is set, so the range stays open at its end: the fields carry first 2 and
    // last 999999.
    options.page_range_given = true;
    options.start_page = 2;
    options.optimize_for_print = true;
    options.use_bookmarks = true;
    options.use_pagedef_for_ODS = false;
    // The name before the equals sign is matched in either case, and a repeated one is kept, so
    // two csv_import fields go out in the order given. The spreadsheet word between them becomes
    // whole_sheet, which follows both.
    options.custom_params = {"csv_import=59,34,76,1", "WHOLESPREADSHEETLAYOUT",
                             "CSV_IMPORT=9,34,76,2"};
    EXPECT_EQ(convert_form_fields(options), (Fields{{"level", "PDFA2"},
                                                    {"first", "2"},
                                                    {"last", "999999"},
                                                    {"images", "Print"},
                                                    {"bookmarks", "OOo"},
                                                    {"large", "true"},
                                                    {"csv_import", "59,34,76,1"},
                                                    {"csv_import", "9,34,76,2"},
                                                    {"whole_sheet", "true"}}));
}

// The settings' rows travel as the server's form takes them: what the form makes of the fields
// the client sends is what the command line gave.
TEST(ConvertFormFields, TheRowsReachTheServerAsGiven) {
    const ConversionOptions cli = test::from_command_line({"-f",
                                                           "PDF",
                                                           "--paper",
                                                           "8.5x11in",
                                                           "--landscape",
                                                           "--keep-empty-pages",
                                                           "--no-bookmarks",
                                                           "--notes",
                                                           "--viewer",
                                                           "pageLayout=2",
                                                           "--viewer",
                                                           "hideViewerToolbar=true",
                                                           "--watermark",
                                                           "Draft",
                                                           "--watermark-color",
                                                           "00FF7f",
                                                           "--watermark-angle",
                                                           "-45",
                                                           "--pages",
                                                           "1-3,5",
                                                           "--jpeg-quality",
                                                           "40",
                                                           "--fit-width",
                                                           "2"});
    // Thirteen settings follow -f PDF, with --viewer counted twice. The count is checked first
    // because two empty lists would also compare equal at the end.
    ASSERT_EQ(cli.values.size(), 13u);
    // One form gathers all the fields, as a request would fill it, and is finished only after the
    // last one.
    DocumentSettings form;
    for (const auto& [name, value] : convert_form_fields(cli)) {
        // An empty reason means the field was taken; otherwise the failure names the field and its
        // value.
        EXPECT_EQ(apply_convert_field(form, name, value).reason, "") << name << "=" << value;
    }
    EXPECT_EQ(finish_convert_fields(form).reason, "");
    EXPECT_EQ(form.values, cli.values);
}

TEST(JsonStringFields, TheServersErrorAnswers) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(json_string_fields(
                  "{\"document\": \"a.docx\", \"error\": \"'a.docx' is password-protected\"}\n"),
              (Map{{"document", "a.docx"}, {"error", "'a.docx' is password-protected"}}));
    EXPECT_EQ(json_string_fields("{\"error\":\"q\\\"b\\\\s\\/n\\nu\\u00dc\\ud83d\\ude00\"}"),
              (Map{{"error", "q\"b\\s/n\nu\xc3\x9c\xf0\x9f\x98\x80"}}));
    // The number is left out because only string values are kept, but reading goes on past it to
    // "v", whose "1" is a string.
    EXPECT_EQ(json_string_fields("{\"status\": \"ready\", \"offices_ready\": 2, \"v\": \"1\"}"),
              (Map{{"status", "ready"}, {"v", "1"}}));
    // What came before a fault is kept; no object gives nothing.
    EXPECT_EQ(json_string_fields("{\"a\": \"1\", \"b\": \"unterminated"), (Map{{"a", "1"}}));
    EXPECT_EQ(json_string_fields("<html>502 Bad Gateway</html>"), Map{});
    EXPECT_EQ(json_string_fields(""), Map{});
}

// Each failure an answer tells is one tagged line with the status and cause its reporter counts
// with: the document's own with the command line's reason, the server's naming the server.
TEST(ConversionClient, AnswersCarryTheirFailure) {
    const test::ScratchDir scratch;
    const std::string url = "http://127.0.0.1:" + std::to_string(test::free_port());
    const ConversionClient client(*parse_server_url(url), "");
    // Never created, so reading it must fail.
    const std::string missing = (scratch / "missing.docx").string();
    const ServerAnswer unread = client.convert(DocumentSettings{}, missing, scratch / "out.pdf");
    // No server is expected at the address either, yet the document gets the blame: an unreadable
    // file is told as its own failure, with status 10, not as the server's.
    EXPECT_EQ(unread.kind, ServerAnswer::Kind::document_failed);
    EXPECT_EQ(unread.status, 10);
    EXPECT_EQ(unread.cause, "not-converted");
    EXPECT_EQ(unread.lines,
              "Pravel [convert] '" + missing + "' cannot be read to be sent to the server\n");
    EXPECT_EQ(unread.reason + "\n", unread.lines);

    // With a readable document, the failure moves on to the server and the status to 30.
    test::write_file(scratch / "doc.txt", "text");
    const ServerAnswer down =
        client.convert(DocumentSettings{}, (scratch / "doc.txt").string(), scratch / "out.pdf");
    EXPECT_EQ(down.kind, ServerAnswer::Kind::server_failed);
    EXPECT_EQ(down.status, 30);
    EXPECT_EQ(down.cause, "server");
    // A search from position 0 that yields 0 means "starts with". Only the start is compared; the
    // rest of the text is left open.
    EXPECT_EQ(down.reason.rfind("Pravel [client] the server " + url, 0), 0u) << down.reason;
    EXPECT_EQ(down.reason + "\n", down.lines);
}

}  // namespace
}  // namespace pravel
