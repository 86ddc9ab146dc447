/*
 * Checks how a password file becomes a list of passwords, how an unusable one is reported, and how
 * a private file on disk is protected and cleaned up. Each test works in its own ScratchDir, so
 * paths and leftovers can be compared exactly. The password tests go straight to
 * read_password_file or through prepare_run_passwords, which takes the options of a run and
 * returns a status, lines and a carrier. The last test drives PrivateFile alone, from its
 * construction to the end of its scope.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/private_file.h"
#include "common/temp_files.h"
#include "run/run_passwords.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

TEST(RunPasswordsTest, LinesArePasswordsInOrderWithoutTheirEndings) {
    ScratchDir dir;
    const fs::path file = dir / "pw.txt";
    // Of these seven lines, the two that are empty once \n or \r\n is gone give no password. The
    // line of two spaces does give one, and trailing spaces stay part of a password.
    write_file(file, "first\r\n\nsecond with spaces \n\r\n  \nGrüße\nlast-without-newline");
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    const PasswordFile read = read_password_file(file.string());
    EXPECT_FALSE(read.failed()) << read.lines;
    EXPECT_EQ(read.passwords, (std::vector<std::string>{"first", "second with spaces ", "  ",
                                                        "Grüße", "last-without-newline"}));
}

// A file that cannot be used is a failure for main to tell: its one line, status 10, no
// passwords, and the options of the run left as they were.
TEST(RunPasswordsTest, AnUnusableFileIsOneFailureLine) {
    ScratchDir dir;
    write_file(dir / "open.txt", "secret\n");
    // Owner and group read make 0440, the mode the expected message quotes.
    fs::permissions(dir / "open.txt", fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::create_directory(dir / "folder");
    const std::string tag = "Pravel [convert] the password file '";
    const struct {
        fs::path path;
        std::string why;
    } cases[] = {
        {dir / "missing.txt", "' cannot be read (No such file or directory)"},
        {dir / "folder", "' is not a regular file"},
        {dir / "open.txt",
         "' can be read by group or others (mode 0440); allow its owner only: "
         "chmod 600 '" +
             (dir / "open.txt").string() + "'"},
    };
    for (const auto& c : cases) {
        ConversionOptions options;
        options.password_file = c.path.string();
        const RunPasswords run = prepare_run_passwords(options);
        EXPECT_TRUE(run.failed()) << c.path;
        EXPECT_EQ(run.status, kExitCommandLine);
        // The whole text is compared, so an extra line or a lost newline fails too.
        EXPECT_EQ(run.lines, tag + c.path.string() + c.why + "\n");
        EXPECT_EQ(run.carrier, nullptr);
        EXPECT_TRUE(options.passwords.empty());
        EXPECT_TRUE(options.password_carrier.empty());
    }
}

TEST(RunPasswordsTest, WithoutTheOptionNothingIsReadOrMade) {
    ConversionOptions options;
    const RunPasswords run = prepare_run_passwords(options);
    EXPECT_EQ(run.carrier, nullptr);
    EXPECT_FALSE(run.failed()) << run.lines;
    EXPECT_TRUE(options.password_carrier.empty());
}

TEST(PrivateFileTest, OnlyItsOwnerMayReadItAndItGoesWithItsOwner) {
    ScratchDir dir;
    fs::path folder;
    {
        // Whatever the umask, even one that takes the owner's bits.
        const mode_t saved = ::umask(0777);
        // The umask 0777 strips every permission bit from a mode asked for at creation, so the
        // 0600 and 0700 below must come from setting the modes explicitly. The umask belongs to
        // the whole process, so it is put back right after the construction.
        const PrivateFile file(dir.path(), "secret-", "[\"x\"]\n");
        ::umask(saved);
        folder = file.path().parent_path();
        EXPECT_EQ(folder.parent_path(), dir.path());
        EXPECT_EQ(folder.filename().string().rfind("secret-", 0), 0u);
        EXPECT_EQ(read_file(file.path()), "[\"x\"]\n");
        struct stat status {};
        ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
        // The mask 07777 drops the file type but keeps setuid, setgid and sticky, so none of those
        // may be set either.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        // Its run's lock keeps it from a sweep while the run lives.
        EXPECT_TRUE(fs::is_regular_file(folder / kOwnerLockName));
        EXPECT_EQ(remove_directories_of_ended_owners(dir.path(), "secret-"), 0u);
        EXPECT_TRUE(fs::exists(file.path()));
    }
    EXPECT_FALSE(fs::exists(folder));
    // The constructor must not create a missing parent directory; the check after it would find
    // one.
    EXPECT_THROW(PrivateFile(dir / "missing", "secret-", "x"), std::system_error);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace pravel
