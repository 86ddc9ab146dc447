#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/local_links.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class NoLocalLinksTest : public EndToEndTest {
  protected:
    void SetUp() override { write_secrets(m_secret); }

    // The table's documents, named relative to the working folder as a user names them.
    std::vector<std::string> documents() {
        std::vector<std::string> names;
        for (const LocalLinkKind& kind : local_link_kinds()) {
            const std::string name = "docs/" + document_name(kind);
            write_linking_document(kind, m_secret, m_scratch / name);
            names.push_back(name);
        }
        return names;
    }

    const fs::path m_secret = m_scratch / "secret";
};

TEST_F(NoLocalLinksTest, NoLocalLinkIsRenderedWithOrWithoutJobs) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args = documents();
        for (const char* arg : {"--no-local-links", "-p", "out", "-f", "PDF"}) {
            args.emplace_back(arg);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = pravel(args, scratch_options());
        ASSERT_EQ(r.status, 0) << r.err;
        for (const LocalLinkKind& kind : local_link_kinds()) {
            EXPECT_EQ(secrets_shown(m_scratch / "out" / (kind.name + ".pdf")), "")
                << kind.name << " " << extra.size();
        }
    }
}

TEST_F(NoLocalLinksTest, WithoutTheOptionTheLinkedImagesStillRender) {
    std::vector<std::string> args;
    for (const LocalLinkKind& kind : rendered_local_link_kinds()) {
        const std::string name = "docs/" + document_name(kind);
        write_linking_document(kind, m_secret, m_scratch / name);
        args.push_back(name);
    }
    for (const char* arg : {"-p", "out", "-f", "PDF"}) args.emplace_back(arg);
    const RunResult r = pravel(args, scratch_options());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const LocalLinkKind& kind : rendered_local_link_kinds()) {
        EXPECT_EQ(secrets_shown(m_scratch / "out" / (kind.name + ".pdf")), "image ") << kind.name;
    }
}

// The office's own guard against linked content, set in a kept profile by a confined run, is
// off again for the next run without the option.
TEST_F(NoLocalLinksTest, AKeptSandboxRendersLocalLinksAgainWithoutTheOption) {
    const LocalLinkKind kind = rendered_local_link_kinds().front();
    write_linking_document(kind, m_secret, m_scratch / document_name(kind));
    const std::string kept = (m_scratch / "kept").string();
    for (const bool confined : {true, false}) {
        std::vector<std::string> args{document_name(kind), "-p", "out", "-w", "-f", "PDF",
                                      "--sandbox",         kept};
        if (confined) args.emplace_back("--no-local-links");
        const RunResult r = pravel(args, scratch_options());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(secrets_shown(m_scratch / "out" / (kind.name + ".pdf")), confined ? "" : "image ")
            << confined;
    }
}

// What the office cannot show: bwrap failing as it does where namespaces are not allowed.
TEST_F(NoLocalLinksTest, WhereConfinementCannotBeHadTheRunEndsBeforeAnyDocument) {
    write_script(m_scratch / "bin" / "bwrap",
                 "echo 'bwrap: Creating new namespace failed' >&2\nexit 1\n");
    copy_fixture("three-pages.fodt");
    RunOptions options = scratch_options();
    options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        std::vector<std::string> args{"three-pages.fodt", "--no-local-links"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = pravel(args, options);
        EXPECT_EQ(r.status, 30) << r.err;
        EXPECT_NE(r.err.find("Pravel [convert] cannot confine the offices: bwrap: Creating new "
                             "namespace failed\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(m_scratch / "three-pages.pdf"));
    }
}

// A flat text of `paragraphs` paragraphs, about 200 bytes each, that makes the office grow.
void write_large_text(const fs::path& path, int paragraphs) {
    std::string text = read_file(kFixtures / "local-link-section.fodt");
    std::string filler;
    for (int i = 0; i < paragraphs; ++i) {
        filler += "<text:p>" + std::string(40, 'w') + " word word word word word word</text:p>\n";
    }
    const std::string end = "</office:text>";
    text.insert(text.find(end), filler);
    write_file(path, text);
}

// The memory bound and the end with Pravel reach the confined office's processes.
TEST_F(NoLocalLinksTest, AConfinedOfficeIsBoundInMemoryAndEndsWithPravel) {
    write_large_text(m_scratch / "large.fodt", 100000);
    const RunResult bound =
        pravel({"large.fodt", "--no-local-links", "--max-memory", "300M"}, scratch_options());
    EXPECT_EQ(bound.status, 10) << bound.err;
    EXPECT_NE(bound.err.find("Pravel [convert] 'large.fodt' needed more than 300 MiB of memory\n"),
              std::string::npos)
        << bound.err;

    // A sandbox of its own: a killed run leaves its temporary one for the next run to sweep.
    std::vector<std::string> argv{kPravel.string(), "large.fodt", "--no-local-links", "--sandbox",
                                  (m_scratch / "kept").string()};
    Started run(argv, scratch_options());
    ASSERT_TRUE(run.wait_for_error_text("loConvert.py LoConvert Entering ..."));
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    (void)run.finish();
    // Bounded only so that the test cannot hang.
    EXPECT_TRUE(no_process_left_with_argument_containing(m_scratch.path().string(),
                                                         std::chrono::seconds(60)))
        << ::testing::PrintToString(
               live_processes_with_argument_containing(m_scratch.path().string()));
}

}  // namespace
}  // namespace pravel::test
