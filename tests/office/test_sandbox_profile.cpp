/*
 * Checks how the office's profile is laid out in a sandbox directory: when its configuration and
 * its macro are written, kept or replaced, what the trace says and what a failure gives back. An
 * existing configuration is left alone whatever it holds, while a macro file that differs from the
 * embedded one is replaced. Most of the tests go through prepare_sandbox_profile and its status;
 * the last one reads the record of install_sandbox_profile.
 */
#include <gtest/gtest.h>

#include <string>

#include "office/assets/embedded_assets.h"
#include "office/sandbox_profile.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::read_file;
using test::ScratchDir;

// Built with the explicit size, so the comparison covers the whole array and does not depend on a
// terminating null byte.
const std::string kMacro(reinterpret_cast<const char*>(kConvertMacro), kConvertMacroSize);
const std::string kDefaults(reinterpret_cast<const char*>(kExportDefaults), kExportDefaultsSize);

fs::path xcu_in(const fs::path& sandbox) { return sandbox / "user" / "registrymodifications.xcu"; }
fs::path macro_in(const fs::path& sandbox) {
    return sandbox / "user" / "Scripts" / "python" / "loConvert.py";
}

TEST(SandboxProfileTest, FreshSandboxGetsBothFilesQuietly) {
    ScratchDir dir;
    // Neither of these two directories exists yet, so the call has to create the whole path.
    const fs::path sandbox = dir / "new" / "sandbox";
    CerrCapture cerr;
    EXPECT_EQ(prepare_sandbox_profile(sandbox), 0);
    EXPECT_EQ(cerr.text(), "");
    EXPECT_EQ(read_file(xcu_in(sandbox)), kDefaults);
    EXPECT_EQ(read_file(macro_in(sandbox)), kMacro);
    // The profile carries the setup version that keeps the office from its start-up self-test.
    EXPECT_NE(read_file(xcu_in(sandbox)).find(R"(<item oor:path="/org.openoffice.Setup/Product">)"),
              std::string::npos);
}

TEST(SandboxProfileTest, ExistingEntriesAreKeptUntouched) {
    ScratchDir dir;
    const fs::path sandbox = dir.path();
    test::write_file(xcu_in(sandbox), "");      // empty, e.g. left by an earlier failed write
    fs::create_directories(macro_in(sandbox));  // even a directory counts as present
    EXPECT_EQ(prepare_sandbox_profile(sandbox), 0);
    EXPECT_EQ(read_file(xcu_in(sandbox)), "");
    EXPECT_TRUE(fs::is_directory(macro_in(sandbox)));

    // The directory is empty, so a plain remove is enough. With the macro gone and the
    // configuration present, one call has to write the first and keep the second.
    fs::remove(macro_in(sandbox));
    test::write_file(xcu_in(sandbox), "edited by the office");
    EXPECT_EQ(prepare_sandbox_profile(sandbox), 0);
    EXPECT_EQ(read_file(xcu_in(sandbox)), "edited by the office");
    EXPECT_EQ(read_file(macro_in(sandbox)), kMacro);
}

TEST(SandboxProfileTest, OutdatedMacroIsReplacedAndOtherSettingsKept) {
    ScratchDir dir;
    const fs::path sandbox = dir.path();
    // Other text, an empty file and the current macro without its last byte. The last one shows
    // that the whole content counts: a comparison of the beginning alone would take it for
    // current.
    for (const std::string& old :
         {std::string("# an older macro\n"), std::string(), kMacro.substr(0, kMacro.size() - 1)}) {
        test::write_file(xcu_in(sandbox), "edited by the office");
        test::write_file(macro_in(sandbox), old);
        EXPECT_EQ(prepare_sandbox_profile(sandbox), 0);
        EXPECT_EQ(read_file(macro_in(sandbox)), kMacro);
        EXPECT_EQ(read_file(xcu_in(sandbox)), "edited by the office");
    }
}

TEST(SandboxProfileTest, TraceShowsCreatingThenReusing) {
    // A failing ASSERT inside the lambda leaves only the lambda, so the result reaches this test
    // through the EXPECT_TRUE around the call.
    EXPECT_TRUE(test::passes_with_trace_in_child([] {
        ScratchDir dir;
        const fs::path sandbox = dir.path();
        {
            // The inner scope ends this capture before the next one starts, so the text of the
            // second call is compared on its own.
            CerrCapture cerr;
            ASSERT_EQ(prepare_sandbox_profile(sandbox), 0);
            EXPECT_EQ(cerr.text(), "Pravel [convert] creating \"" + xcu_in(sandbox).string() +
                                       "\"\nPravel [convert] creating \"" +
                                       macro_in(sandbox).string() + "\"\n");
        }
        CerrCapture cerr;
        ASSERT_EQ(prepare_sandbox_profile(sandbox), 0);
        EXPECT_EQ(cerr.text(), "Pravel [convert] re-using existing \"" + xcu_in(sandbox).string() +
                                   "\"\nPravel [convert] re-using existing \"" +
                                   macro_in(sandbox).string() + "\"\n");
        test::write_file(macro_in(sandbox), "# an older macro\n");
        // Starts while the earlier capture is still alive. Locals are destroyed in reverse order,
        // so this one ends first and the earlier one after it.
        CerrCapture replaced;
        ASSERT_EQ(prepare_sandbox_profile(sandbox), 0);
        EXPECT_EQ(replaced.text(), "Pravel [convert] re-using existing \"" +
                                       xcu_in(sandbox).string() +
                                       "\"\nPravel [convert] replacing outdated \"" +
                                       macro_in(sandbox).string() + "\"\n");
    }));
}

TEST(SandboxProfileTest, UnwritableConfigurationGives24WithoutTryingTheMacro) {
    // Root may write whatever the permission bits say, so the failure shows only in a process that
    // has given up root.
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to drop to nobody";
    ScratchDir dir;
    const fs::path sandbox = dir / "sb";
    fs::create_directories(sandbox / "user");  // owned by root, not writable for nobody
    fs::permissions(sandbox / "user",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The statement runs in a child process, so the test itself stays root. The group is dropped
    // before the user, because without root the group could no longer be changed. Status 99 tells
    // a failed drop from the expected 24, and _exit leaves without running destructors, so the
    // child does not clean up the parent's scratch directory.
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            _exit(prepare_sandbox_profile(sandbox));
        },
        testing::ExitedWithCode(24), "");
    EXPECT_FALSE(fs::exists(sandbox / "user" / "Scripts"));
}

// The record says it all and nothing is printed: the caller tells it where it belongs.
TEST(SandboxProfileTest, UnwritableProfileIsARecordNamingTheSandbox) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to drop to nobody";
    ScratchDir dir;
    const fs::path sandbox = dir / "sb";
    fs::create_directories(sandbox / "user");
    fs::permissions(sandbox / "user",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string line = "Pravel [convert] cannot write the office profile in '" +
                             sandbox.string() + "': Permission denied\n";
    // Status 98 means that the record's text was wrong. The pattern ^$ demands that the child
    // printed nothing to standard error, where an empty pattern would accept any output.
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            const Failure failure = install_sandbox_profile(sandbox);
            const bool told = failure.lines == line && failure.cause == "profile" &&
                              failure.reason + "\n" == line;
            _exit(told ? failure.status : 98);
        },
        testing::ExitedWithCode(24), "^$");
}

}  // namespace
}  // namespace pravel
