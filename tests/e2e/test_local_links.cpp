#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace pravel::test
