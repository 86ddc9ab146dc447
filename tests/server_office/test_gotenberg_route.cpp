/*
 * Checks a running server's Gotenberg-style routes against the command line: the same document is
 * converted both ways, and page count, text, bookmarks and PDF/A part are compared instead of
 * bytes. The fixture starts a server process for each test in a scratch folder, and stops it
 * afterwards, expecting a clean exit and an empty temporary folder. Requests go out through curl
 * or through Node client scripts, and a served PDF is written to the scratch folder so that the
 * PDF tools can read it. Error cases compare the status and the exact body, plain text on the
 * current route and JSON on the version 6 one.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/pdf_check.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

constexpr const char* kRoute = "/forms/libreoffice/convert";
// Holds the Node scripts the client tests run, and the node_modules folder with the libraries
// those scripts need.
const fs::path kClientDir = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "gotenberg_client";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Value for curl's --form: the part is named "files", and the @ makes curl upload the file's
// content instead of sending the path as text.
std::string part(const fs::path& file) { return "files=@" + file.string(); }

// The bookmarks of a PDF in their order: each title with the page it leads to, from qpdf's
// JSON view of the outline tree.
std::vector<std::pair<std::string, std::string>> bookmarks_of(const fs::path& pdf) {
    // The JSON is scanned line by line, not parsed, so this relies on qpdf printing one key per
    // line.
    const RunResult json = run({"qpdf", "--json=2", "--json-key=outlines", pdf.string()});
    std::vector<std::pair<std::string, std::string>> found;
    // Destination page read last; it is kept until a title line arrives, so a bookmark's
    // destination line has to come before its title line.
    std::string page;
    for (const std::string& line : lines_of(json.out)) {
        const std::size_t colon = line.find(':');
        // Lines that only open or close a bracket carry no key and are skipped.
        if (colon == std::string::npos) continue;
        // Cutting at the first colon keeps colons inside a title: from "title": "A: b", the value
        // is "A: b", still in its quotes once the comma and spaces are trimmed.
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == ',' || value.back() == ' ')) value.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (contains(line, "\"destpageposfrom1\"")) page = value;
        if (contains(line, "\"title\"")) found.emplace_back(value, page);
    }
    return found;
}

// What the command line writes for `document` with `options` (in `out`).
fs::path command_line_pdf(const ScratchDir& scratch, const fs::path& document,
                          const std::string& out, std::vector<std::string> options) {
    // The -p option names the output folder, so calls that use different `out` values cannot
    // overwrite each other's PDF.
    std::vector<std::string> args = {document.string(), "-p", (scratch / out).string()};
    args.insert(args.end(), options.begin(), options.end());
    RunOptions in_scratch;
    in_scratch.cwd = scratch.path();
    const RunResult cli = pravel(args, in_scratch);
    // EXPECT and not ASSERT, because googletest's ASSERT macros need a function returning void;
    // after a failure the path is still returned and the caller goes on.
    EXPECT_EQ(cli.status, 0) << cli.err;
    // The path is computed, not looked up: rtf-japanese.rtf with `out` "cli-1" gives
    // cli-1/rtf-japanese.pdf below the scratch folder.
    return scratch / out / fs::path(document.filename()).replace_extension(".pdf");
}

// The real pravel-server with the real office, answering the route as Gotenberg 8 documents it.
class GotenbergRouteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server = std::make_unique<RunningServer>(
            m_scratch, std::vector<std::string>{"--jobs", "2"}, PRAVEL_SERVER_BINARY);
        // A fatal failure here skips the test body, but TearDown still runs, so the server pointer
        // has to be set before this check.
        ASSERT_TRUE(m_server->ready()) << m_server->process().error_text();
    }

    void TearDown() override {
        kill(m_server->pid(), SIGTERM);
        // The exit is collected before the temporary folder is inspected, so files the server
        // removes while shutting down do not count as leftovers.
        const RunResult ended = m_server->process().finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_TRUE(fs::is_empty(m_server->tmp()));
    }

    // The arguments reach curl in the order given, which fixes the order of the uploaded parts; a
    // --form argument already makes the request a POST.
    HttpAnswer post(const std::vector<std::string>& arguments) {
        return curl(m_scratch, m_server->url(kRoute), arguments);
    }

    // Declared before the server so that it is destroyed after it: the server was started with
    // this folder.
    const ScratchDir m_scratch;
    std::unique_ptr<RunningServer> m_server;
};

// Requests shaped as that API's documentation shows them; each PDF is the command line's for
// the options the fields map onto (the route's defaults: a plain PDF with bookmarks, images
// for print).
TEST_F(GotenbergRouteTest, DocumentedRequestsGiveTheCommandLinesPdf) {
    // One request and its reference: `fields` are extra curl arguments, `options` the command line
    // flags meant to give the same PDF, and `level` is empty when there is no conformance to
    // check.
    struct Case {
        std::string document;
        std::vector<std::string> fields;
        std::vector<std::string> options;
        std::optional<Level> level;
    };
    // The docx appears three times so that each field's effect shows on one document:
    // nativePageRanges=5-7 pairs with -s 5 -e 7, and exportBookmarks=false replaces -b OOo by
    // --no-bookmarks. In the spreadsheet case singlePageSheets=true pairs with the whole-sheet
    // layout and reduceImageResolution=true with -o Screen in place of Print.
    const std::vector<Case> cases = {
        {"rtf-japanese.rtf", {}, {"-f", "PDF", "-b", "OOo", "-o", "Print"}, std::nullopt},
        // That API keeps the empty pages the office inserts (skipEmptyPages false).
        {"docx-toc-images-tables-hdrftr-tracked.docx",
         {},
         {"-f", "PDF", "-b", "OOo", "-o", "Print", "--keep-empty-pages"},
         std::nullopt},
        {"docx-toc-images-tables-hdrftr-tracked.docx",
         {"--form", "pdfa=PDF/A-2b", "--form", "nativePageRanges=5-7"},
         {"-f", "PDFA2", "-s", "5", "-e", "7", "-b", "OOo", "-o", "Print", "--keep-empty-pages"},
         Level::pdfa2b},
        {"docx-toc-images-tables-hdrftr-tracked.docx",
         {"--form", "pdfua=true", "--form", "exportBookmarks=false"},
         {"-f", "PDFUA", "-o", "Print", "--no-bookmarks", "--keep-empty-pages"},
         Level::pdfua1},
        {"xlsx-7sheets-portrait-landscape-hdrftr.xlsx",
         {"--form", "pdfa=PDF/A-3b", "--form", "singlePageSheets=true", "--form", "quality=80",
          "--form", "reduceImageResolution=true", "--form", "landscape=false"},
         {"-f", "PDFA3", "-C", "WHOLESPREADSHEETLAYOUT", "-b", "OOo", "-o", "Screen",
          "--keep-empty-pages"},
         Level::pdfa3b},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // The counter is raised here, so the rest of the loop sees it starting at 1; it keeps
        // trace names, served files and output folders apart.
        const std::string trace = "case-" + std::to_string(++n);
        std::vector<std::string> request = {"--request", "POST",
                                            "--form",    part(kCorpus / c.document),
                                            "-H",        "Gotenberg-Trace: " + trace};
        request.insert(request.end(), c.fields.begin(), c.fields.end());
        // Only the third case, the docx with a page range, asks for a file name; the expected name
        // further down depends on the same number.
        if (n == 3) request.insert(request.end(), {"-H", "Gotenberg-Output-Filename: my.pdf"});
        const HttpAnswer served = post(request);
        // Fatal, because an error body would otherwise be saved and compared as if it were a PDF.
        ASSERT_EQ(served.code, 200) << served.body;
        EXPECT_EQ(served.header("Content-Type"), "application/pdf");
        EXPECT_EQ(served.header("Gotenberg-Trace"), trace);
        const fs::path served_pdf = m_scratch / ("served-" + std::to_string(n) + ".pdf");
        write_file(served_pdf, served.body);

        // A folder per case is needed because the same docx is converted three times and gives the
        // same file name each time.
        const fs::path cli_pdf = command_line_pdf(m_scratch, kCorpus / c.document,
                                                  "cli-" + std::to_string(n), c.options);
        // That API appends the extension to the name asked for.
        const std::string name = n == 3 ? "my.pdf.pdf" : cli_pdf.filename().string();
        // The name is expected twice, quoted and in the UTF-8 form; both spellings match because
        // the names here are plain ASCII without characters to escape. The first case expects
        // rtf-japanese.pdf in both places.
        EXPECT_EQ(served.header("Content-Disposition"),
                  "attachment; filename=\"" + name + "\"; filename*=UTF-8''" + name);
        EXPECT_EQ(pdf_info(served_pdf, "Pages"), pdf_info(cli_pdf, "Pages"));
        EXPECT_EQ(pdf_text(served_pdf), pdf_text(cli_pdf));
        EXPECT_EQ(pdfa_part(served_pdf), pdfa_part(cli_pdf));
        // Two empty lists would also be equal, which is why the check after the loop demands
        // bookmarks in the third case.
        EXPECT_EQ(bookmarks_of(served_pdf), bookmarks_of(cli_pdf));
        if (c.level) {
            // An empty string means that no shortfall was found; otherwise the failure message
            // shows what the level lacks.
            EXPECT_EQ(level_shortfalls(served_pdf, *c.level), "");
        }
    }
    // The bookmarks of the first docx case were there to compare.
    EXPECT_FALSE(
        bookmarks_of(m_scratch / "cli-3" / "docx-toc-images-tables-hdrftr-tracked.pdf").empty());
}

// merge: one PDF with every page and every bookmark in upload order, each bookmark leading to
// its own document's page, and the level met like any PDF's.
TEST_F(GotenbergRouteTest, MergeKeepsEveryPageAndBookmarkInUploadOrder) {
    const fs::path docx = kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx";
    const fs::path odt = kCorpus / "odt-ooo3-images-tracked.odt";
    const std::vector<std::string> options = {"-f", "PDFA", "-b", "OOo", "-o", "Print"};
    // Both references can share one folder because their stems differ.
    const fs::path docx_pdf = command_line_pdf(m_scratch, docx, "cli", options);
    const fs::path odt_pdf = command_line_pdf(m_scratch, odt, "cli", options);
    const int docx_pages = std::stoi(pdf_info(docx_pdf, "Pages"));
    const int odt_pages = std::stoi(pdf_info(odt_pdf, "Pages"));

    // Both orders are tried, since a server sorting by name would pass with the docx first and
    // fail with the odt first.
    for (const auto& [first, second] :
         {std::pair{docx_pdf, odt_pdf}, std::pair{odt_pdf, docx_pdf}}) {
        const bool docx_first = first == docx_pdf;
        const HttpAnswer served =
            post({"--form", part(docx_first ? docx : odt), "--form", part(docx_first ? odt : docx),
                  "--form", "merge=true", "--form", "pdfa=PDF/A-1b"});
        ASSERT_EQ(served.code, 200) << served.body;
        EXPECT_EQ(served.header("Content-Type"), "application/pdf");
        const fs::path merged = m_scratch / (docx_first ? "merged-1.pdf" : "merged-2.pdf");
        write_file(merged, served.body);

        EXPECT_EQ(pdf_info(merged, "Pages"), std::to_string(docx_pages + odt_pages));
        // The text of the two documents, the first one's first.
        EXPECT_EQ(pdf_text(merged), pdf_text(first) + pdf_text(second));
        std::vector<std::pair<std::string, std::string>> expected = bookmarks_of(first);
        // Pages of the second document move back by the length of the first: if the first had 10
        // pages, a bookmark to page 3 of the second would have to lead to page 13.
        const int offset = std::stoi(pdf_info(first, "Pages"));
        for (auto [title, page] : bookmarks_of(second)) {
            // The page is still text from the JSON; one that is not a number makes stoi throw,
            // which fails the test.
            expected.emplace_back(title, std::to_string(std::stoi(page) + offset));
        }
        EXPECT_EQ(bookmarks_of(merged), expected);
        // Pins the total of the two documents, the same in either order, so the comparison above
        // cannot pass on empty lists.
        EXPECT_EQ(expected.size(), 4u);
        EXPECT_EQ(level_shortfalls(merged, Level::pdfa1), "");
        EXPECT_EQ(read_pdf_facts(merged).pdfa_conformance, "B");
    }
}

// Errors come in that API's form: its status codes, a plain-text body naming what was refused.
TEST_F(GotenbergRouteTest, ErrorsAreThatApisPlainText) {
    const std::string rtf = part(kCorpus / "rtf-japanese.rtf");
    // `request` holds the complete curl arguments, unlike the conversion cases, so a case can also
    // leave out the document.
    struct Case {
        std::vector<std::string> request;
        int code;
        std::string body;
    };
    // Covers fields, files and headers the server does not implement, a malformed value, options a
    // PDF/A level forbids, a request without a document and a document that needs a password.
    const std::vector<Case> cases = {
        {{"--form", rtf, "--form", "stampSource=text"},
         400,
         "form field 'stampSource' is not implemented by this server (value 'text'); send it "
         "with its default or leave it out\n"},
        {{"--form", rtf, "--form", "nativePageRanges=1-2,,4"},
         400,
         "form field 'nativePageRanges': value '1-2,,4' is invalid (expected page ranges such "
         "as 1-3,5,7- in the office's syntax)\n"},
        {{"--form", rtf, "--form", "exportNotes=true", "--form", "pdfa=PDF/A-2b"},
         400,
         "form field 'exportNotes' cannot be used with PDF/A-2b: the office writes the comments' "
         "annotations without the appearance PDF/A-2 and PDF/A-3 require (comments as "
         "annotations need plain PDF)\n"},
        {{"--form", rtf, "--form", "stamp=@" + (kCorpus / "rtf-images.rtf").string()},
         400,
         "form file 'stamp' is not implemented by this server\n"},
        {{"--form", rtf, "--form", "embeds=@" + (kCorpus / "rtf-images.rtf").string(), "--form",
          "pdfa=PDF/A-1b"},
         400,
         "embedded files are not allowed under PDF/A-1b (rtf-images.rtf)\n"},
        {{"--form", rtf, "-H", "Gotenberg-Webhook-Url: http://127.0.0.1:9/hook"},
         400,
         "header 'Gotenberg-Webhook-Url' is not implemented by this server\n"},
        {{"--form", "pdfa=PDF/A-2b"}, 400, "no file: send the documents as parts named 'files'\n"},
        {{"--form", part(kCorpus / "bad-encrypted-password-tika.docx")},
         400,
         "'bad-encrypted-password-tika.docx' is password-protected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpAnswer served = post(c.request);
        EXPECT_EQ(served.code, c.code);
        EXPECT_EQ(served.header("Content-Type"), "text/plain; charset=UTF-8");
        // Compared whole, including the closing newline, so any change to the server's wording has
        // to be made here too.
        EXPECT_EQ(served.body, c.body);
        // None of these requests sends a trace, so the server has to supply one itself, even for
        // an error.
        EXPECT_FALSE(served.header("Gotenberg-Trace").empty());
    }
    // Several files without merge: a ZIP of their PDFs, as that API answers.
    const HttpAnswer zip = post({"--form", rtf, "--form", part(kCorpus / "doc-word6.doc")});
    ASSERT_EQ(zip.code, 200) << zip.body;
    EXPECT_EQ(zip.header("Content-Type"), "application/zip");
    write_file(m_scratch / "served.zip", zip.body);
    // Upload order is expected; sorted by name, doc-word6.pdf would come first.
    EXPECT_EQ(zip_names(m_scratch / "served.zip"),
              (std::vector<std::string>{"rtf-japanese.pdf", "doc-word6.pdf"}));
}

// A client library written for that API, chromiumly from npm (installed by scripts/setup),
// converts corpus documents through the running server.
TEST_F(GotenbergRouteTest, ChromiumlyConvertsCorpusDocuments) {
    // A missing library fails the test instead of skipping it, so an incomplete setup cannot pass
    // unnoticed.
    ASSERT_TRUE(fs::exists(kClientDir / "node_modules" / "chromiumly" / "package.json"))
        << "chromiumly is missing: scripts/setup installs it";
    const std::vector<std::string> documents = {
        "docx-cyrillic-calendar-image-table.docx", "xlsx-printarea-landscape-image.xlsx",
        "pptx-capstone-slides.pptx", "ods-4sheets-page-styles.ods"};
    const fs::path out = m_scratch / "client";
    fs::create_directories(out);
    // The script takes the server's base address and the output folder first, then its flags, then
    // the documents; a single run converts all of them.
    std::vector<std::string> node = {
        "node",    (kClientDir / "convert.js").string(), m_server->url(""), out.string(), "--pdfa",
        "PDF/A-2b"};
    for (const std::string& document : documents) node.push_back((kCorpus / document).string());
    const RunResult client = run(node);
    ASSERT_EQ(client.status, 0) << client.err;
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        // Results are looked up under the original document's stem, although the upload itself
        // carries another name.
        const fs::path served = out / fs::path(document).replace_extension(".pdf");
        // The library uploads every file as file01.<extension>, which headers and footers show:
        // the command line converts the document under that name.
        const fs::path renamed = m_scratch / ("as-sent-" + document) /
                                 ("file01" + fs::path(document).extension().string());
        // Each copy needs its own folder, because two documents with the same extension would both
        // become the same file01 name. The "cli-" folder differs per document for a like reason:
        // every reference PDF is called file01.pdf.
        fs::create_directories(renamed.parent_path());
        fs::copy_file(kCorpus / document, renamed);
        const fs::path cli = command_line_pdf(m_scratch, renamed, "cli-" + document,
                                              {"-f", "PDFA2", "-b", "OOo", "-o", "Print"});
        EXPECT_EQ(pdf_info(served, "Pages"), pdf_info(cli, "Pages"));
        EXPECT_EQ(pdf_text(served), pdf_text(cli));
        EXPECT_EQ(level_shortfalls(served, Level::pdfa2b), "");
    }

    const RunResult merged =
        run({"node", (kClientDir / "convert.js").string(), m_server->url(""), out.string(),
             "--merge", (kCorpus / documents[0]).string(), (kCorpus / documents[2]).string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The expected total comes from the single PDFs the first client run left in the output
    // folder, so that run has to come before this one.
    const int pages = std::stoi(pdf_info(out / "docx-cyrillic-calendar-image-table.pdf", "Pages")) +
                      std::stoi(pdf_info(out / "pptx-capstone-slides.pdf", "Pages"));
    EXPECT_EQ(pdf_info(out / "merged.pdf", "Pages"), std::to_string(pages));

    // A refused document reaches the library as that API's error: 400 with the reason.
    const RunResult refused =
        run({"node", (kClientDir / "convert.js").string(), m_server->url(""), out.string(),
             (kCorpus / "bad-encrypted-password-tika.docx").string()});
    EXPECT_EQ(refused.status, 1);
    // Looks for fragments only, since the client script prints more around the status and the
    // server's reason.
    EXPECT_TRUE(contains(refused.err, "Status: 400")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "is password-protected")) << refused.err;
}

// That API reads every uploaded file as a document, whatever its part is called; its version 6
// office route takes its older client, gotenberg-js-client from npm (installed by
// scripts/setup), unchanged: several documents give one PDF merged in the order of their names.
TEST_F(GotenbergRouteTest, AnyFilePartIsADocumentAndTheVersion6ClientWorksUnchanged) {
    ASSERT_TRUE(fs::exists(kClientDir / "node_modules" / "gotenberg-js-client" / "package.json"))
        << "gotenberg-js-client is missing: scripts/setup installs it";
    const fs::path rtf = kCorpus / "rtf-japanese.rtf";
    const fs::path doc = kCorpus / "doc-word6.doc";
    const std::vector<std::string> options = {"-f", "PDF", "-b", "OOo", "-o", "Print"};
    const fs::path rtf_pdf = command_line_pdf(m_scratch, rtf, "cli", options);
    const fs::path doc_pdf = command_line_pdf(m_scratch, doc, "cli", options);

    // The part is named after the file instead of "files", so the helper that builds the usual
    // part is not used here.
    const HttpAnswer named = post({"--form", "rtf-japanese.rtf=@" + rtf.string()});
    ASSERT_EQ(named.code, 200) << named.body;
    write_file(m_scratch / "named.pdf", named.body);
    EXPECT_EQ(pdf_text(m_scratch / "named.pdf"), pdf_text(rtf_pdf));

    const std::string office6 = (kClientDir / "office6.js").string();
    const fs::path merged = m_scratch / "merged.pdf";
    const RunResult client = run({"node", office6, m_server->url(""), merged.string(), "--ping",
                                  rtf.string(), doc.string()});
    ASSERT_EQ(client.status, 0) << client.err;
    // The client is given the rtf first, yet the doc's text must lead: doc-word6.doc sorts before
    // rtf-japanese.rtf. The merge on the other route keeps upload order instead.
    EXPECT_EQ(pdf_text(merged), pdf_text(doc_pdf) + pdf_text(rtf_pdf));
    EXPECT_EQ(std::stoi(pdf_info(merged, "Pages")),
              std::stoi(pdf_info(doc_pdf, "Pages")) + std::stoi(pdf_info(rtf_pdf, "Pages")));

    const fs::path docx = kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx";
    const fs::path ranged = m_scratch / "ranged.pdf";
    const RunResult pages = run({"node", office6, m_server->url(""), ranged.string(), "--ranges",
                                 "2-3", "--name", "two.pdf", docx.string()});
    ASSERT_EQ(pages.status, 0) << pages.err;
    // The range 2-3 includes both ends, so two pages remain.
    EXPECT_EQ(pdf_info(ranged, "Pages"), "2");

    const RunResult refused =
        run({"node", office6, m_server->url(""), (m_scratch / "no.pdf").string(),
             (kCorpus / "bad-encrypted-password-tika.docx").string()});
    EXPECT_EQ(refused.status, 1);
    // The client's message joins the HTTP status line with the server's reason in parentheses, so
    // this checks both at once.
    EXPECT_TRUE(contains(refused.err,
                         "400 Bad Request ('bad-encrypted-password-tika.docx' is "
                         "password-protected)"))
        << refused.err;
}

// The version 6 route answers its errors as that version did: JSON with a "message".
TEST_F(GotenbergRouteTest, Version6ErrorsAreJsonMessages) {
    const std::string rtf = "files=@" + (kCorpus / "rtf-japanese.rtf").string();
    const struct {
        std::vector<std::string> request;
        // The bare text, without the JSON around it; the loop adds that.
        std::string message;
    } cases[] = {
        {{"--form", rtf, "--form", "webhookURL=http://127.0.0.1:9/hook"},
         "form field 'webhookURL': this server sends no webhooks"},
        {{"--form", rtf, "--form", "waitTimeout=soon"},
         "form field 'waitTimeout': value 'soon' is invalid (expected a number of seconds)"},
        {{"--form", rtf, "--form", "pageRanges=one"},
         "form field 'pageRanges': value 'one' is invalid (expected page ranges such as "
         "1-3,5,7- in the office's syntax)"},
        {{"--form", rtf, "--form", "marginTop=1"}, "form field 'marginTop' is unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Calls curl directly because the fixture's post() is tied to the other route.
        const HttpAnswer served = curl(m_scratch, m_server->url("/convert/office"), c.request);
        EXPECT_EQ(served.code, 400);
        EXPECT_EQ(served.header("Content-Type"), "application/json");
        // The JSON is put together without escaping, which works only while the expected messages
        // contain no double quotes or backslashes.
        EXPECT_EQ(served.body, "{\"message\": \"" + c.message + "\"}\n");
    }
}

}  // namespace
}  // namespace pravel::test
