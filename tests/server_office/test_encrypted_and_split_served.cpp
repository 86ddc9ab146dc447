// The changes after the verdict through the service, with real offices: POST /convert's and the
// Gotenberg route's fields encrypt the PDF (qpdf's account of it) or cut it into parts, answered
// as a ZIP of <stem>_<n>.pdf; the levels that forbid them are refused with 400; the passwords
// reach no log line, answer or leftover of the server.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

constexpr const char* kOpenSecret = "Mb5-served-open-Tx3";
constexpr const char* kOwnerSecret = "Lc8-served-owner-Yh6";
const fs::path kThreePages = kFixtures / "three-pages.fodt";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file below `dir` whose bytes hold `text`: the server's folders, its offices' profiles.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && contains(read_file(it->path()), text)) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

class ServedFinalChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server = std::make_unique<RunningServer>(
            m_scratch, std::vector<std::string>{"--jobs", "1"}, PRAVEL_SERVER_BINARY);
        ASSERT_TRUE(m_server->ready()) << m_server->process().error_text();
    }

    void TearDown() override {
        kill(m_server->pid(), SIGTERM);
        const RunResult ended = m_server->process().finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
    }

    // The answer to three-pages.fodt posted to `route` with `fields` (name=value each, sent as
    // they are); a 200's body is kept as `name`.
    HttpAnswer post(const std::string& route, const std::vector<std::string>& fields,
                    const std::string& name = "") {
        std::vector<std::string> request = {"--request", "POST", "--form",
                                            "files=@" + kThreePages.string()};
        for (const std::string& field : fields)
            request.insert(request.end(), {"--form-string", field});
        const HttpAnswer answer = curl(m_scratch, m_server->url(route), request);
        if (answer.code == 200 && !name.empty()) write_file(m_scratch / name, answer.body);
        return answer;
    }

    // The names in the ZIP `name`, extracted into the folder `name` + ".d", in their order.
    std::vector<std::string> unzipped(const std::string& name) {
        const RunResult list = run({"unzip", "-Z1", (m_scratch / name).string()});
        EXPECT_EQ(list.status, 0) << list.err;
        const RunResult extract = run({"unzip", "-q", "-d", (m_scratch / (name + ".d")).string(),
                                       (m_scratch / name).string()});
        EXPECT_EQ(extract.status, 0) << extract.err;
        return lines_of(list.out);
    }

    [[nodiscard]] RunResult encryption(const std::string& name, const std::string& password) {
        return run(
            {"qpdf", "--show-encryption", "--password=" + password, (m_scratch / name).string()});
    }

    const ScratchDir m_scratch;
    std::unique_ptr<RunningServer> m_server;
};

// Both routes encrypt with AES-256, revision 6, and the permissions asked: POST /convert by its
// list, the Gotenberg route by its allow* flags (PDF/UA keeping assistive technology granted).
// Every PDF/A level refuses it with 400. No password is in the server's log or its leftovers.
TEST_F(ServedFinalChanges, BothRoutesEncryptAndRefuseItUnderPdfA) {
    const struct {
        const char* route;
        std::vector<std::string> fields;
        std::vector<std::string> facts;
    } cases[] = {
        {"/convert",
         {"level=PDF", std::string("open_password=") + kOpenSecret,
          std::string("owner_password=") + kOwnerSecret, "permissions=print,copy"},
         {"R = 6", "file encryption method: AESv3", "extract for any purpose: allowed",
          "print high resolution: allowed", "modify forms: not allowed",
          "modify document assembly: not allowed"}},
        {"/forms/libreoffice/convert",
         {"pdfua=true", std::string("userPassword=") + kOpenSecret,
          std::string("ownerPassword=") + kOwnerSecret, "allowCopying=false",
          "allowAssembling=false"},
         {"R = 6", "file encryption method: AESv3", "extract for accessibility: allowed",
          "extract for any purpose: not allowed", "print high resolution: allowed",
          "modify forms: allowed", "modify document assembly: not allowed"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const std::string name = "encrypted-" + std::to_string(++n) + ".pdf";
        const HttpAnswer answer = post(c.route, c.fields, name);
        ASSERT_EQ(answer.code, 200) << answer.body;
        const RunResult facts = encryption(name, kOpenSecret);
        EXPECT_TRUE(contains(facts.out, "Supplied password is user password")) << facts.out;
        for (const std::string& fact : c.facts) {
            EXPECT_TRUE(contains(facts.out, fact)) << fact << "\n" << facts.out;
        }
        EXPECT_TRUE(
            contains(encryption(name, kOwnerSecret).out, "Supplied password is owner password"));
    }

    const HttpAnswer pdfa =
        post("/convert", {"level=PDFA2", std::string("open_password=") + kOpenSecret});
    EXPECT_EQ(pdfa.code, 400);
    EXPECT_TRUE(contains(pdfa.body,
                         "field 'open_password' cannot be used with level PDFA2 "
                         "(PDF/A-2b): PDF/A forbids encryption"))
        << pdfa.body;
    const HttpAnswer route_pdfa =
        post("/forms/libreoffice/convert",
             {"pdfa=PDF/A-3b", std::string("ownerPassword=") + kOwnerSecret});
    EXPECT_EQ(route_pdfa.code, 400);
    EXPECT_TRUE(contains(route_pdfa.body,
                         "form field 'ownerPassword' cannot be used with "
                         "PDF/A-3b: PDF/A forbids encryption"))
        << route_pdfa.body;

    for (const char* secret : {kOpenSecret, kOwnerSecret}) {
        EXPECT_FALSE(contains(pdfa.body + route_pdfa.body, secret));
        EXPECT_FALSE(contains(m_server->process().error_text(), secret));
        EXPECT_EQ(files_holding(m_server->tmp(), secret), std::vector<std::string>{});
    }
}

// pravel --server reads the passwords' files here and sends the passwords in the form's body:
// the PDF it places opens with them, and neither its trace nor the server's log holds them.
TEST_F(ServedFinalChanges, TheClientSendsThePasswordsInTheFormBody) {
    fs::copy_file(kThreePages, m_scratch / "three-pages.fodt");
    for (const auto& [name, secret] :
         {std::pair{"open.txt", kOpenSecret}, std::pair{"owner.txt", kOwnerSecret}}) {
        write_file(m_scratch / name, std::string(secret) + "\n");
        fs::permissions(m_scratch / name, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
    RunOptions options;
    options.cwd = m_scratch.path();
    const RunResult r =
        pravel({"three-pages.fodt", "-f", "PDFUA", "--trace", "--open-password-file", "open.txt",
                "--owner-password-file", "owner.txt", "--permissions", "print", "--server",
                "http://127.0.0.1:" + std::to_string(m_server->port())},
               options);
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult facts = encryption("three-pages.pdf", kOwnerSecret);
    EXPECT_TRUE(contains(facts.out, "Supplied password is owner password")) << facts.out;
    EXPECT_TRUE(contains(encryption("three-pages.pdf", kOpenSecret).out,
                         "extract for any purpose: not allowed"));
    for (const char* secret : {kOpenSecret, kOwnerSecret}) {
        EXPECT_FALSE(contains(r.out + r.err, secret));
        EXPECT_FALSE(contains(m_server->process().error_text(), secret));
    }
}

// Both routes answer the parts as a ZIP of <stem>_<n>.pdf in order, each with its pages and its
// level; one part is answered as the PDF itself; PDF/UA refuses a split with 400.
TEST_F(ServedFinalChanges, BothRoutesAnswerThePartsAsAZip) {
    const struct {
        const char* route;
        std::vector<std::string> fields;
        std::vector<std::string> pages;  // of each part
        std::string part;                // the PDF/A part each claims
    } cases[] = {
        {"/convert", {"level=PDF", "split=intervals", "split_span=2"}, {"2", "1"}, ""},
        {"/convert", {"level=PDFA", "split=pages", "split_span=3,1"}, {"1", "1"}, "1"},
        {"/forms/libreoffice/convert",
         {"pdfa=PDF/A-2b", "splitMode=pages", "splitSpan=1-2,3"},
         {"2", "1"},
         "2"},
        {"/forms/libreoffice/convert", {"splitMode=intervals", "splitSpan=1"}, {"1", "1", "1"}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + std::string(" ") + c.fields.back());
        const std::string name = "parts-" + std::to_string(++n) + ".zip";
        const HttpAnswer answer = post(c.route, c.fields, name);
        ASSERT_EQ(answer.code, 200) << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "application/zip");
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            expected.push_back("three-pages_" + std::to_string(k + 1) + ".pdf");
        }
        ASSERT_EQ(unzipped(name), expected);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const fs::path part = m_scratch / (name + ".d") / expected[k];
            EXPECT_EQ(pdf_info(part, "Pages"), c.pages[k]) << expected[k];
            EXPECT_EQ(pdfa_part(part), c.part) << expected[k];
        }
    }

    const HttpAnswer unified =
        post("/forms/libreoffice/convert", {"splitMode=pages", "splitSpan=3,1", "splitUnify=true"},
             "one.pdf");
    ASSERT_EQ(unified.code, 200) << unified.body;
    EXPECT_EQ(unified.header("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf_info(m_scratch / "one.pdf", "Pages"), "2");

    const HttpAnswer accessible =
        post("/forms/libreoffice/convert", {"pdfua=true", "splitMode=intervals", "splitSpan=1"});
    EXPECT_EQ(accessible.code, 400);
    EXPECT_TRUE(contains(accessible.body, "form field 'splitMode' cannot be used with PDF/UA-1"))
        << accessible.body;
}

}  // namespace
}  // namespace pravel::test
