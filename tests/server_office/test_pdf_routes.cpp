/*
 * Drives a running server's PDF routes with PDFs made on the command line, through two Node client
 * libraries and through curl, and reads the answers back to check them. The fixture makes the
 * input PDFs anew for each test, and the tests write their answers beside them in the scratch
 * directory. Many expectations are relative to the input, such as a page count that must be the
 * sum of two others. Two of the tests keep their cases in a table that a loop runs in order
 * against one server, which must exit with status 0 at the end of each test.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/changed_pdf_facts.h"
#include "e2e/e2e.h"
#include "e2e/pdf_check.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kClientDir = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "gotenberg_client";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The real pravel-server with the real office, serving that API's PDF routes; the PDFs sent are
// the ones the command line makes of corpus documents (plain PDF, as a client would have them).
class PdfRoutesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server = std::make_unique<RunningServer>(
            m_scratch, std::vector<std::string>{"--jobs", "2"}, PRAVEL_SERVER_BINARY);
        ASSERT_TRUE(m_server->ready()) << m_server->process().error_text();
        // Each PDF takes the stem of its document and lands in "pdfs"; docx_pdf(), odt_pdf() and
        // form_pdf() repeat those names, so a changed document means a changed accessor.
        for (const fs::path& document :
             {kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx",
              kCorpus / "odt-ooo3-images-tracked.odt", kFixtures / "duplicate-fields.fodt"}) {
            RunOptions in_scratch;
            in_scratch.cwd = m_scratch.path();
            const RunResult cli = pravel(
                {document.string(), "-f", "PDF", "-p", (m_scratch / "pdfs").string()}, in_scratch);
            // Fatal, so that no test runs on a missing PDF: GoogleTest then skips the test body
            // and goes straight to TearDown(), for which m_server is already set.
            ASSERT_EQ(cli.status, 0) << cli.err;
        }
    }

    void TearDown() override {
        kill(m_server->pid(), SIGTERM);
        const RunResult ended = m_server->process().finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
        // Looked at only after the process has ended, when a request's files can no longer be in
        // use: whatever is still there was left behind.
        EXPECT_TRUE(fs::is_empty(m_server->tmp()));
    }

    [[nodiscard]] fs::path docx_pdf() const {
        return m_scratch / "pdfs" / "docx-toc-images-tables-hdrftr-tracked.pdf";
    }
    [[nodiscard]] fs::path odt_pdf() const {
        return m_scratch / "pdfs" / "odt-ooo3-images-tracked.pdf";
    }
    // A PDF with three form fields.
    [[nodiscard]] fs::path form_pdf() const { return m_scratch / "pdfs" / "duplicate-fields.pdf"; }

    // The arguments go to curl as they are, so callers write -F themselves and can also send a
    // body that is no form at all.
    HttpAnswer post(const std::string& route, const std::vector<std::string>& arguments) {
        return curl(m_scratch, m_server->url(route), arguments);
    }

    const ScratchDir m_scratch;
    std::unique_ptr<RunningServer> m_server;
};

// std::stoi throws when the value does not start with a number, so a PDF without a readable page
// count fails the test instead of counting as zero pages.
int pages_of(const fs::path& pdf) { return std::stoi(pdf_info(pdf, "Pages")); }

// chromiumly's PDF-engine calls, each on PDFs the office made: what the served file holds, or,
// for an operation this server does not implement, the library's error with that API's status.
TEST_F(PdfRoutesTest, ChromiumlysPdfEngineCalls) {
    ASSERT_TRUE(fs::exists(kClientDir / "node_modules" / "chromiumly" / "package.json"))
        << "chromiumly is missing: scripts/setup installs it";
    // One call of the library. An empty options text leaves the --options argument out altogether,
    // as flatten does; a null check turns the case into an expected refusal, the only kind that
    // reads refusal.
    struct Case {
        std::string operation;
        std::string options;  // the library's arguments besides the files, as JSON
        std::vector<fs::path> files;
        std::function<void(const fs::path& answer)> check;  // null: refused with `refusal`
        std::string refusal = {};
    };
    // The lambdas in the table capture these by reference, so the paths have to outlive the loop
    // that calls them.
    const fs::path docx = docx_pdf();
    const fs::path odt = odt_pdf();
    const fs::path form = form_pdf();
    const fs::path csv = kFixtures / "semicolon-utf8.csv";
    const std::vector<Case> cases = {
        // Sent odt first, joined in the order of the names: the docx's pages first.
        {"merge",
         "{}",
         {odt, docx},
         [&](const fs::path& merged) {
             EXPECT_EQ(pages_of(merged), pages_of(docx) + pages_of(odt));
             // The page sum is the same in either order; only the joined text shows which PDF came
             // first.
             EXPECT_EQ(pdf_text(merged), pdf_text(docx) + pdf_text(odt));
         }},
        {"convert",
         R"({"pdfa": "PDF/A-2b"})",
         {docx},
         [&](const fs::path& converted) {
             EXPECT_EQ(level_shortfalls(converted, Level::pdfa2b), "");
             EXPECT_EQ(pages_of(converted), pages_of(docx));
             // Re-rendered, the text stays text.
             EXPECT_TRUE(contains(pdf_text(converted), "This is an engaging title page"));
         }},
        {"convert",
         R"({"pdfa": "PDF/A-1b"})",
         {odt},
         [&](const fs::path& converted) {
             EXPECT_EQ(level_shortfalls(converted, Level::pdfa1), "");
             EXPECT_EQ(pages_of(converted), pages_of(odt));
         }},
        // Re-rendered, every shape of the page is a figure without alternate text: the verdict
        // refuses the file (7.3-1), as it would the office's own.
        {"convert", R"({"pdfUA": true})", {docx}, nullptr, "Status: 422"},
        {"readMetadata",
         "{}",
         {docx, odt},
         [&](const fs::path& json) {
             // The answer is JSON here, not a PDF. The fragments match its spacing literally: a
             // blank after the colon that follows a file name, none inside that file's object.
             const std::string read = read_file(json);
             EXPECT_TRUE(contains(read, "\"docx-toc-images-tables-hdrftr-tracked.pdf\": {"))
                 << read;
             EXPECT_TRUE(contains(read, "\"odt-ooo3-images-tracked.pdf\": {")) << read;
             EXPECT_TRUE(contains(read, "\"Title\":\"My Document Title\"")) << read;
             EXPECT_TRUE(contains(read, "\"Producer\":\"LibreOffice 7.4\"")) << read;
             EXPECT_TRUE(contains(read, "\"PDFVersion\":1.6")) << read;
         }},
        {"merge",
         R"({"metadata": {"Title": "Both"}})",
         {docx, odt},
         [&](const fs::path& merged) {
             EXPECT_EQ(pdf_info(merged, "Title"), "Both");
             EXPECT_TRUE(read_changed_pdf_facts(merged).info_agrees_with_xmp);
         }},
        {"flatten",
         "",
         {form},
         [&](const fs::path& flat) {
             // Without a form in the input, its absence from the answer would prove nothing.
             ASSERT_TRUE(read_changed_pdf_facts(form).has_form);
             const ChangedPdfFacts facts = read_changed_pdf_facts(flat);
             EXPECT_FALSE(facts.has_form);
             EXPECT_EQ(facts.widgets, 0);
             EXPECT_EQ(pdf_text(flat), pdf_text(form));
         }},
        {"writeMetadata",
         R"({"metadata": {"Title": "Written", "Author": "Ada"}})",
         {docx},
         [&](const fs::path& written) {
             EXPECT_EQ(pdf_info(written, "Title"), "Written");
             EXPECT_EQ(pdf_info(written, "Author"), "Ada");
             EXPECT_TRUE(read_changed_pdf_facts(written).info_agrees_with_xmp);
         }},
        {"embed",
         R"({"embeds": [")" + csv.string() + R"("]})",
         {docx},
         [&](const fs::path& embedded) {
             const std::vector<EmbeddedFile> files = read_changed_pdf_facts(embedded).files;
             // Guards the index below. A fatal assertion in a lambda leaves only the lambda, so
             // the loop goes on to the next case.
             ASSERT_EQ(files.size(), 1u);
             EXPECT_EQ(files[0].name, "semicolon-utf8.csv");
             EXPECT_EQ(files[0].bytes, read_file(csv));
         }},
        {"rotate",
         R"({"angle": 90, "pages": "2"})",
         {docx},
         [&](const fs::path& rotated) {
             const std::vector<int> turns = read_changed_pdf_facts(rotated).rotations;
             // One rotation per page, and "pages" counts from 1: page "2" is turns[1], while
             // turns[0] stays at 0. The document needs at least two pages for these indices to
             // exist.
             ASSERT_EQ(turns.size(), static_cast<std::size_t>(pages_of(docx)));
             EXPECT_EQ(turns[0], 0);
             EXPECT_EQ(turns[1], 90);
         }},
        {"split",
         R"({"options": {"mode": "intervals", "span": "2"}})",
         {docx},
         [&](const fs::path& zip) {
             const RunResult listed = run({"unzip", "-Z1", zip.string()});
             ASSERT_EQ(listed.status, 0) << listed.err;
             const std::size_t parts = lines_of(listed.out).size();
             // Two pages per part, rounded up for an odd last page: 5 pages give (5 + 1) / 2 = 3
             // parts, 4 pages give 5 / 2 = 2.
             EXPECT_EQ(parts, static_cast<std::size_t>((pages_of(docx) + 1) / 2)) << listed.out;
         }},
        {"encrypt",
         R"({"options": {"userPassword": "open"}})",
         {docx},
         [&](const fs::path& encrypted) {
             // The file is opened with the user password that the request set; R = 6 with AESv3
             // means 256-bit AES encryption.
             const RunResult shown =
                 run({"qpdf", "--show-encryption", "--password=open", encrypted.string()});
             EXPECT_TRUE(contains(shown.out, "R = 6")) << shown.out;
             EXPECT_TRUE(contains(shown.out, "file encryption method: AESv3")) << shown.out;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.options);
        // A fresh path per case, from answer-1 on. It has no extension because the answer may be a
        // PDF, JSON or a ZIP.
        const fs::path answer = m_scratch / ("answer-" + std::to_string(++n));
        std::vector<std::string> node = {"node", (kClientDir / "pdfengines.js").string(),
                                         m_server->url(""), answer.string(), c.operation};
        if (!c.options.empty()) node.insert(node.end(), {"--options", c.options});
        for (const fs::path& file : c.files) node.push_back(file.string());
        const RunResult client = run(node);
        // The refusal must carry both the case's own status and the rule that failed. The rule is
        // fixed here, so a second refused case with another cause needs it moved into the table.
        if (!c.check) {
            EXPECT_EQ(client.status, 1);
            EXPECT_TRUE(contains(client.err, c.refusal)) << client.err;
            EXPECT_TRUE(contains(client.err, "fails PDF/UA-1 7.3-1")) << client.err;
            continue;
        }
        ASSERT_EQ(client.status, 0) << client.err;
        c.check(answer);
    }
}

// Version 6's /merge takes its client, gotenberg-js-client, unchanged: the PDFs in the order of
// their names, under the name asked for.
TEST_F(PdfRoutesTest, Version6MergeWithItsClient) {
    ASSERT_TRUE(fs::exists(kClientDir / "node_modules" / "gotenberg-js-client" / "package.json"))
        << "gotenberg-js-client is missing: scripts/setup installs it";
    const fs::path merged = m_scratch / "merged.pdf";
    // With the odt passed first, the text check below fails if the order of the arguments is kept:
    // the docx must come first.
    const RunResult client =
        run({"node", (kClientDir / "office6.js").string(), m_server->url(""), merged.string(),
             "--merge", "--name", "both.pdf", odt_pdf().string(), docx_pdf().string()});
    ASSERT_EQ(client.status, 0) << client.err;
    EXPECT_EQ(pages_of(merged), pages_of(docx_pdf()) + pages_of(odt_pdf()));
    EXPECT_EQ(pdf_text(merged), pdf_text(docx_pdf()) + pdf_text(odt_pdf()));
}

// What the routes refuse, each in its version's form: version 8 plain text, version 6 JSON.
TEST_F(PdfRoutesTest, RefusalsInEachVersionsForm) {
    // qpdf takes the user password, the owner password and the key length in bits. Because "open"
    // is needed to read the file, both the metadata/read route and version 6's /merge must refuse
    // it.
    const fs::path encrypted = m_scratch / "encrypted.pdf";
    const RunResult made = run({"qpdf", "--encrypt", "open", "owner", "256", "--",
                                odt_pdf().string(), encrypted.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // Begins with the ZIP signature under a .pdf name, so the case passes only when the content is
    // examined and not the extension.
    write_file(m_scratch / "renamed.pdf", "PK\x03\x04 not a PDF at all");
    const std::string pdf = "files=@" + docx_pdf().string();
    struct Case {
        std::string route;
        std::vector<std::string> request;
        int code;
        std::string body;
    };
    // An empty request marks the case that sends no form; the loop puts a text/plain body in its
    // place and looks for just a part of the answer. The other bodies are whole answers, with
    // their final newline, and /merge wraps its message in JSON.
    const std::vector<Case> cases = {
        {"/forms/pdfengines/merge", {}, 400, "expected multipart/form-data"},
        {"/forms/pdfengines/merge",
         {"-F", "metadata={}"},
         400,
         "no file: send the documents as parts named 'files'\n"},
        {"/forms/pdfengines/merge",
         {"-F", pdf, "-F", "files=@" + (kCorpus / "rtf-japanese.rtf").string()},
         400,
         "'rtf-japanese.rtf' is not a PDF\n"},
        {"/forms/pdfengines/convert",
         {"-F", "files=@" + (m_scratch / "renamed.pdf").string(), "-F", "pdfa=PDF/A-2b"},
         400,
         "'renamed.pdf' is not a PDF\n"},
        {"/forms/pdfengines/metadata/read",
         {"-F", "files=@" + encrypted.string()},
         400,
         "'encrypted.pdf' is password-protected\n"},
        {"/forms/pdfengines/merge",
         {"-F", pdf, "-F", "pdfa=PDF/A-2b"},
         400,
         "form field 'pdfa' is not implemented on this route by this server (value "
         "'PDF/A-2b'): only /forms/pdfengines/convert makes PDF/A or PDF/UA of a PDF, "
         "re-rendering it\n"},
        {"/forms/pdfengines/convert",
         {"-F", pdf},
         400,
         "form fields 'pdfa' and 'pdfua': at least one of them is needed\n"},
        {"/forms/pdfengines/convert",
         {"-F", pdf, "-F", "pdfa=PDF/A-4"},
         400,
         "form field 'pdfa': value 'PDF/A-4' is invalid (expected PDF/A-1b, PDF/A-2b or "
         "PDF/A-3b)\n"},
        {"/forms/pdfengines/metadata/read",
         {"-F", pdf, "-F", "landscape=true"},
         400,
         "form field 'landscape' is unknown\n"},
        {"/forms/pdfengines/watermark",
         {"-F", pdf},
         404,
         "POST /forms/pdfengines/watermark is not implemented by this server\n"},
        {"/merge",
         {"-F", pdf, "-F", "files=@" + encrypted.string()},
         400,
         "{\"message\": \"'encrypted.pdf' is password-protected\"}\n"},
        {"/merge",
         {"-F", pdf, "-F", "webhookURL=http://127.0.0.1:9/hook"},
         400,
         "{\"message\": \"form field 'webhookURL': this server sends no webhooks\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route + " " + c.body);
        std::vector<std::string> request = c.request;
        if (request.empty()) request = {"-H", "Content-Type: text/plain", "--data", "x"};
        const HttpAnswer served = post(c.route, request);
        EXPECT_EQ(served.code, c.code);
        if (c.code == 400 && c.request.empty()) {
            EXPECT_TRUE(contains(served.body, c.body)) << served.body;
        } else {
            EXPECT_EQ(served.body, c.body);
        }
        // The comparison is with the whole route: "/merge" alone answers in JSON, while
        // "/forms/pdfengines/merge" stays plain text.
        EXPECT_EQ(served.header("Content-Type"),
                  c.route == "/merge" ? "application/json" : "text/plain; charset=UTF-8");
    }
    // Several PDFs on a route that gives one per file: a ZIP of them, named as uploaded.
    const HttpAnswer zip =
        post("/forms/pdfengines/convert",
             {"-F", pdf, "-F", "files=@" + odt_pdf().string(), "-F", "pdfa=PDF/A-2b"});
    ASSERT_EQ(zip.code, 200) << zip.body;
    EXPECT_EQ(zip.header("Content-Type"), "application/zip");
    write_file(m_scratch / "served.zip", zip.body);
    // The comparison covers number, names and order; the names are those of the uploads, with
    // nothing added for the conversion.
    EXPECT_EQ(zip_names(m_scratch / "served.zip"),
              (std::vector<std::string>{"docx-toc-images-tables-hdrftr-tracked.pdf",
                                        "odt-ooo3-images-tracked.pdf"}));
}

}  // namespace
}  // namespace pravel::test
