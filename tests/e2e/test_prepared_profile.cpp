// The prepared office profile in the cache directory that seeds every new profile.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class PreparedProfileTest : public EndToEndTest {
  protected:
    RunOptions m_options = scratch_options();
    fs::path m_cache = m_scratch / ".cache" / "pravel";
};

TEST_F(PreparedProfileTest, MadeOnceAndCopiedIntoNewProfiles) {
    copy_fixture("three-pages.fodt");
    RunResult r = pravel({"three-pages.fodt", "--sandbox", "first"}, m_options);
    ASSERT_EQ(r.status, 0) << r.err;
    // One prepared profile, renamed into place whole: no half-made one beside it.
    const std::vector<std::string> prepared = entries_starting_with(m_cache, "");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].rfind("profile-", 0), 0u);
    EXPECT_EQ(prepared[0].find(".tmp"), std::string::npos);
    const fs::path profile = m_cache / prepared[0];
    // The office set itself up there and has gone: no lock, nothing of Pravel's macro.
    EXPECT_TRUE(fs::is_directory(profile / "user" / "extensions"));
    EXPECT_FALSE(fs::exists(profile / ".lock"));
    EXPECT_FALSE(fs::exists(profile / "user" / "Scripts"));

    // A second new profile (here with --jobs) is seeded from it, not made anew.
    const auto made = fs::last_write_time(profile);
    r = pravel({"three-pages.fodt", "--sandbox", "second", "--jobs", "1"}, m_options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries_starting_with(m_cache, ""), prepared);
    EXPECT_EQ(fs::last_write_time(profile), made);
    EXPECT_TRUE(fs::exists(m_scratch / "second" / "office-1" / "user" / "config" / "autotbl.fmt"));
    EXPECT_TRUE(fs::exists(m_scratch / "three-pages_0001.pdf"));
}

TEST_F(PreparedProfileTest, UnusableCacheDirectoryChangesNothing) {
    copy_fixture("three-pages.fodt");
    write_file(m_scratch / "a-file", "not a directory\n");
    m_options.env["XDG_CACHE_HOME"] = (m_scratch / "a-file").string();
    const RunResult r = pravel({"three-pages.fodt"}, m_options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_scratch / "three-pages.pdf"));
    EXPECT_TRUE(fs::is_regular_file(m_scratch / "a-file"));
}

}  // namespace
}  // namespace pravel::test
