#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/local_links.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// The real pravel-server with the real office, and documents that link to a secret folder of the
// test's, which the server's user may read.
class LocalLinksTest : public ::testing::Test {
  protected:
    void SetUp() override { write_secrets(m_secret); }

    std::unique_ptr<RunningServer> start(const std::vector<std::string>& arguments) {
        auto server = std::make_unique<RunningServer>(m_scratch, arguments, PRAVEL_SERVER_BINARY);
        EXPECT_TRUE(server->ready()) << server->process().error_text();
        return server;
    }

    // Posts `kind`'s document; the status, with the PDF in `pdf` when there is one.
    int post(const RunningServer& server, const LocalLinkKind& kind, const fs::path& pdf) {
        const fs::path document = m_scratch / "documents" / document_name(kind);
        write_linking_document(kind, m_secret, document);
        const HttpAnswer answer =
            curl(m_scratch, server.url("/convert"), {"-F", "files=@" + document.string()});
        write_file(pdf, answer.body);
        return answer.code;
    }

    const ScratchDir m_scratch;
    const fs::path m_secret = m_scratch / "secret";
};

TEST_F(LocalLinksTest, AConfinedOfficeRendersNoLocalLinkAndStillConverts) {
    auto server = start({"--jobs", "1"});
    ASSERT_TRUE(server->ready());
    for (const LocalLinkKind& kind : local_link_kinds()) {
        const fs::path pdf = m_scratch / (kind.name + ".pdf");
        ASSERT_EQ(post(*server, kind, pdf), 200) << kind.name;
        EXPECT_EQ(secrets_shown(pdf), "") << kind.name;
    }
}

TEST_F(LocalLinksTest, WithoutConfinementTheLinkedImagesAreRenderedAndTheLogSaysSo) {
    auto server = start({"--jobs", "1", "--no-confine"});
    ASSERT_TRUE(server->ready());
    EXPECT_NE(server->process().error_text().find(
                  "Pravel [server] offices not confined (--no-confine): a document's links to "
                  "local files are followed\n"),
              std::string::npos)
        << server->process().error_text();
    for (const LocalLinkKind& kind : rendered_local_link_kinds()) {
        const fs::path pdf = m_scratch / (kind.name + ".pdf");
        ASSERT_EQ(post(*server, kind, pdf), 200) << kind.name;
        EXPECT_EQ(secrets_shown(pdf), "image ") << kind.name;
    }
}

// What the office cannot show: a machine where bwrap cannot make its namespaces, told by a
// stand-in bwrap that fails as the real one does there.
TEST_F(LocalLinksTest, AServerThatCannotConfineItsOfficesDoesNotStart) {
    const fs::path bin = m_scratch / "bin";
    write_script(bin / "bwrap",
                 "echo 'bwrap: No permissions to creating new namespace, likely because the "
                 "kernel does not allow non-privileged user namespaces.' >&2\nexit 1\n");
    RunOptions options;
    options.env["PATH"] = bin.string() + ":/usr/bin:/bin";
    options.timeout_seconds = 120;
    const RunResult r = run({PRAVEL_SERVER_BINARY, "--listen", "127.0.0.1:0"}, options);
    EXPECT_EQ(r.status, 30) << r.err;
    EXPECT_EQ(r.err,
              "Pravel [server] cannot confine the offices: bwrap: No permissions to creating new "
              "namespace, likely because the kernel does not allow non-privileged user "
              "namespaces.\n");

    // Where there is no bwrap at all, as without the package.
    write_script(bin / "soffice", "exec /usr/bin/soffice \"$@\"\n");
    fs::remove(bin / "bwrap");
    options.env["PATH"] = bin.string();
    const RunResult none = run({PRAVEL_SERVER_BINARY, "--listen", "127.0.0.1:0"}, options);
    EXPECT_EQ(none.status, 30) << none.err;
    EXPECT_EQ(none.err,
              "Pravel [server] cannot confine the offices: bwrap (bubblewrap) not found in PATH\n");
}

TEST_F(LocalLinksTest, AConfinedOfficeEndsWithAKilledServer) {
    auto server = start({"--jobs", "2"});
    ASSERT_TRUE(server->ready());
    const fs::path pdf = m_scratch / "first.pdf";
    ASSERT_EQ(post(*server, local_link_kinds().front(), pdf), 200);
    const auto offices = [&] {
        std::vector<int> found;
        const std::vector<int> named = live_processes_named("soffice.bin");
        for (const int pid : live_processes_with_argument_containing(server->tmp().string())) {
            for (const int office : named) {
                if (pid == office) found.push_back(pid);
            }
        }
        return found;
    };
    ASSERT_FALSE(offices().empty());
    ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
    (void)server->process().finish();
    // Bounded only so that the test cannot hang: the offices go at once.
    EXPECT_TRUE(
        no_process_left_with_argument_containing(server->tmp().string(), std::chrono::seconds(60)))
        << ::testing::PrintToString(
               live_processes_with_argument_containing(server->tmp().string()));
}

}  // namespace
}  // namespace pravel::test
