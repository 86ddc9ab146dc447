// The changes made to the office's PDF after the export give the same PDF on every front with
// the real office: the command line, POST /convert, the Gotenberg route (curl and chromiumly)
// and the command line as the service's client; what a level forbids is refused with 400
// before any office sees the request.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e/changed_pdf_facts.h"
#include "e2e/e2e.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kClientDir = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "gotenberg_client";
const fs::path kFields = kFixtures / "duplicate-fields.fodt";

// The guideline ID names the minimum level, which the chromiumly options further down state as
// MINIMUM; the other fronts state no level at all, so the two places must change together.
const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100\"><rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
    "<ram:ID>urn:factur-x.eu:1p0:minimum</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
    "</rsm:ExchangedDocumentContext></rsm:CrossIndustryInvoice>\n";

// What the fronts are compared on: the facts that the changes make, every embedded file with
// its bytes, relationship and MIME type.
std::string shown(const ChangedPdfFacts& facts) {
    // One text per PDF lets a failed comparison print both sides in full. Flags read as 0 or 1,
    // and a file's content is represented by its length: data.csv, written as two lines of four
    // bytes, gives "8 bytes".
    std::string text = "creator " + facts.creator + "; company " + facts.company + "; moddate " +
                       facts.mod_date + "; agrees " + std::to_string(facts.info_agrees_with_xmp) +
                       "; form " + std::to_string(facts.has_form) + "; widgets " +
                       std::to_string(facts.widgets) + "; rotations";
    for (const int rotation : facts.rotations) text += " " + std::to_string(rotation);
    for (const EmbeddedFile& file : facts.files) {
        text += "\n  " + file.name + " " + file.relationship + " " + file.mime_type + " " +
                std::to_string(file.bytes.size()) + " bytes";
    }
    return text;
}

// Gives each test its own scratch directory and its own running server, and turns one set of
// changes into facts through either command_line() or served(). Both end in
// read_changed_pdf_facts(), so the fronts are judged by the same reader and differ only in how the
// PDF was made.
class PdfChangesFronts : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(m_scratch / "notes.txt", "the figures behind the report\n");
        write_file(m_scratch / "data.csv", "a,b\n1,2\n");
        write_file(m_scratch / "invoice.xml", kInvoice);
        // m_server is set before the assertion: when the server does not come up, GoogleTest skips
        // the test body but still runs TearDown(), which uses the pointer.
        m_server = std::make_unique<RunningServer>(
            m_scratch, std::vector<std::string>{"--jobs", "2"}, PRAVEL_SERVER_BINARY);
        ASSERT_TRUE(m_server->ready()) << m_server->process().error_text();
    }

    // The signal has to come before finish(), as it is what asks the server to end. Status 0 makes
    // an orderly shutdown part of what every test checks.
    void TearDown() override {
        kill(m_server->pid(), SIGTERM);
        const RunResult ended = m_server->process().finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
    }

    std::string file(const std::string& name) const { return (m_scratch / name).string(); }

    // Each field becomes its own --form option, so a repeated name such as attach is sent
    // repeatedly and in the given order. curl reads "name=@path" as an upload of that file and
    // "name=value" as plain text, a difference the refusal cases rely on.
    HttpAnswer post(const std::string& route, const std::vector<std::string>& fields) {
        std::vector<std::string> request = {"--request", "POST"};
        for (const std::string& field : fields) request.insert(request.end(), {"--form", field});
        return curl(m_scratch, m_server->url(route), request);
    }

    // The options every front is given, on the command line.
    std::vector<std::string> options() const {
        // Order matters: --attach-relationship and --attach-mime stand before the --attach they
        // describe. Data and text/csv therefore belong to data.csv, as embedsMetadata says on the
        // Gotenberg route, and notes.txt, attached earlier, gets neither.
        return {"-f",
                "PDFA3",
                "--creator",
                "Pravel tests",
                "--meta",
                "Company=ACME",
                "--meta",
                "ModDate=2024-05-01T10:20:30+02:00",
                "--attach",
                file("notes.txt"),
                "--attach-relationship",
                "Data",
                "--attach-mime",
                "text/csv",
                "--attach",
                file("data.csv"),
                "--attach-source",
                "--facturx",
                file("invoice.xml"),
                "--flatten",
                "--rotate",
                "90"};
    }

    // The PDF lands in a scratch folder of its own, so the local run ("cli") and the run through
    // the server ("client") cannot overwrite each other. The file name comes from the stem of
    // kFields; another fixture needs another name here.
    ChangedPdfFacts command_line(const std::vector<std::string>& extra, const std::string& folder) {
        std::vector<std::string> args = {kFields.string(), "-p", file(folder)};
        const std::vector<std::string> given = options();
        args.insert(args.end(), given.begin(), given.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = pravel(args);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and GoogleTest
        // allows it only in void functions. After a failure the facts are still read.
        EXPECT_EQ(r.status, 0) << r.err;
        return read_changed_pdf_facts(m_scratch / folder / "duplicate-fields.pdf");
    }

    ChangedPdfFacts served(const std::string& route, const std::vector<std::string>& fields,
                           const std::string& name) {
        const HttpAnswer answer = post(route, fields);
        EXPECT_EQ(answer.code, 200) << answer.body.substr(0, 400);
        write_file(m_scratch / name, answer.body);
        return read_changed_pdf_facts(m_scratch / name);
    }

    // Declared before m_server, so it is created first and destroyed last: the server is given
    // this directory and must be gone before it is.
    const ScratchDir m_scratch;
    std::unique_ptr<RunningServer> m_server;
};

TEST_F(PdfChangesFronts, EveryFrontGivesTheSameChangedPdf) {
    const ChangedPdfFacts cli = command_line({}, "cli");
    // Four files: notes.txt, data.csv, the invoice and the source document that --attach-source
    // adds. The test stops here otherwise, since the command line's facts are the measure for the
    // other fronts.
    ASSERT_EQ(cli.files.size(), 4u) << shown(cli);
    // Fixed values for a few facts, because equality alone would also hold if every front dropped
    // the same change.
    EXPECT_EQ(cli.creator, "Pravel tests");
    EXPECT_EQ(cli.company, "ACME");
    EXPECT_EQ(cli.widgets, 0);
    const std::string doc = "files=@" + kFields.string();
    // attach_relationship and attach_mime go before the second attach, the same pairing by
    // position as on the command line.
    const ChangedPdfFacts convert = served(
        "/convert",
        {doc, "level=PDFA3", "creator=Pravel tests", "meta=Company=ACME",
         "meta=ModDate=2024-05-01T10:20:30+02:00", "attach=@" + file("notes.txt"),
         "attach_relationship=Data", "attach_mime=text/csv", "attach=@" + file("data.csv"),
         "attach_source=true", "facturx=@" + file("invoice.xml"), "flatten=true", "rotate=90"},
        "convert.pdf");
    EXPECT_EQ(shown(convert), shown(cli));
    const ChangedPdfFacts route = served(
        "/forms/libreoffice/convert",
        {doc, "pdfa=PDF/A-3b",
         R"(metadata={"Creator": "Pravel tests", "Company": "ACME", "ModDate": "2024-05-01T10:20:30+02:00"})",
         "embeds=@" + file("notes.txt"), "embeds=@" + file("data.csv"),
         R"(embedsMetadata={"data.csv": {"mimeType": "text/csv", "relationship": "Data"}})",
         "addOriginalDocumentAsStream=true", "facturxXml=@" + file("invoice.xml"), "flatten=true",
         "rotateAngle=90"},
        "route.pdf");
    // That API's defaults (images for print, the empty pages kept) change nothing compared here.
    EXPECT_EQ(shown(route), shown(cli));

    const ChangedPdfFacts client = command_line({"--server", m_server->url("")}, "client");
    EXPECT_EQ(shown(client), shown(cli));

    const fs::path out = m_scratch / "chromiumly";
    fs::create_directories(out);
    // The scratch paths are put into the JSON as they are, so they must hold no quote or
    // backslash.
    const std::string chromiumly =
        R"({"pdfa": "PDF/A-3b", "flatten": true, "rotate": {"angle": 90},
            "metadata": {"Creator": "Pravel tests", "Company": "ACME",
                         "ModDate": "2024-05-01T10:20:30+02:00"},
            "embeds": [")" +
        file("notes.txt") + R"(", ")" + file("data.csv") + R"("],
            "embedsMetadata": {"data.csv": {"mimeType": "text/csv", "relationship": "Data"}},
            "facturx": {"facturxXml": ")" +
        file("invoice.xml") + R"(", "facturxConformanceLevel": "MINIMUM"},
            "properties": {"addOriginalDocumentAsStream": true}})";
    const RunResult sent = run({"node", (kClientDir / "convert.js").string(), m_server->url(""),
                                out.string(), "--options", chromiumly, kFields.string()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    // chromiumly uploads the document as "file01.fodt": the source is embedded by that name.
    ChangedPdfFacts library = read_changed_pdf_facts(out / "duplicate-fields.pdf");
    for (EmbeddedFile& embedded : library.files) {
        if (embedded.name == "file01.fodt") embedded.name = "duplicate-fields.fodt";
    }
    // shown() keeps the list's order, and renaming changes where the source belongs:
    // "duplicate-fields.fodt" sorts before "file01.fodt". Only this list is sorted, so the
    // comparison holds as long as the command line's list is already in name order.
    std::sort(library.files.begin(), library.files.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.name < b.name; });
    EXPECT_EQ(shown(library), shown(cli));
}

// Refused with 400 and one line before any office: what the level forbids, a file field sent as
// text (it would name a file of the server's), an embedsMetadata entry for no file.
TEST_F(PdfChangesFronts, TheRoutesRefuseWhatCannotBeWritten) {
    const std::string doc = "files=@" + kFields.string();
    // error is a piece of the answer to look for, not the whole of it; the rotateAngle case asks
    // just for the field's name.
    const struct {
        const char* route;
        std::vector<std::string> fields;
        std::string error;
    } cases[] = {
        {"/convert",
         {doc, "level=PDFA", "attach=@" + file("notes.txt")},
         "embedded files are not allowed under PDF/A-1b (notes.txt)"},
        {"/convert",
         {doc, "level=PDFA2", "attach_source=true"},
         "under PDF/A-2b only PDF/A-1 and PDF/A-2 files may be embedded, and "
         "duplicate-fields.fodt claims neither"},
        {"/convert", {doc, "attach=/etc/passwd"}, "field 'attach' must be sent as a file"},
        {"/convert",
         {doc, "level=PDF", "facturx=@" + file("invoice.xml")},
         "Factur-X needs PDF/A-3b, and the output is PDF"},
        {"/convert",
         {doc, "meta=Title=x"},
         "field 'meta': value 'Title=x' is unexpected (Title is "
         "set by field 'title')"},
        {"/forms/libreoffice/convert",
         {doc, "pdfa=PDF/A-2b", "facturxXml=@" + file("invoice.xml")},
         "Factur-X needs PDF/A-3b, and the output is PDF/A-2b"},
        {"/forms/libreoffice/convert",
         {doc, "facturxXml=/etc/passwd"},
         "form field 'facturxXml' must be sent as a file"},
        {"/forms/libreoffice/convert",
         {doc, "embeds=@" + file("notes.txt"), R"(embedsMetadata={"other.txt": {}})"},
         "form field 'embedsMetadata': 'other.txt' names no file sent as 'embeds'"},
        {"/forms/libreoffice/convert",
         {doc, "metadata=[1"},
         "form field 'metadata': value '[1' "
         "is invalid"},
        {"/forms/libreoffice/convert", {doc, "rotateAngle=45"}, "form field 'rotateAngle'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const HttpAnswer answer = post(c.route, c.fields);
        EXPECT_EQ(answer.code, 400);
        EXPECT_NE(answer.body.find(c.error), std::string::npos) << answer.body.substr(0, 400);
    }
    // The client refuses as the command line does, before anything is sent.
    const RunResult client = pravel({kFields.string(), "-p", file("client"), "-f", "PDFA",
                                     "--attach", file("notes.txt"), "--server", m_server->url("")});
    // Refusal here is an exit status and a message on the error stream, with the same wording as
    // the first /convert case above.
    EXPECT_EQ(client.status, 10);
    EXPECT_NE(client.err.find("embedded files are not allowed under PDF/A-1b (notes.txt)"),
              std::string::npos)
        << client.err;
}

}  // namespace
}  // namespace pravel::test
