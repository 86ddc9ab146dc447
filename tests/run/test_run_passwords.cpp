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
    write_file(file, "first\r\n\nsecond with spaces \n\r\n  \nGrüße\nlast-without-newline");
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    const PasswordFile read = read_password_file(file.string());
    EXPECT_EQ(read.refusal, "");
    EXPECT_EQ(read.passwords, (std::vector<std::string>{"first", "second with spaces ", "  ",
                                                        "Grüße", "last-without-newline"}));
}

TEST(RunPasswordsTest, WithoutTheOptionNothingIsReadOrMade) {
    ConversionOptions options;
    const RunPasswords run = prepare_run_passwords(options);
    EXPECT_EQ(run.carrier, nullptr);
    EXPECT_EQ(run.refusal, "");
    EXPECT_TRUE(options.password_carrier.empty());
}

TEST(PrivateFileTest, OnlyItsOwnerMayReadItAndItGoesWithItsOwner) {
    ScratchDir dir;
    fs::path folder;
    {
        // Whatever the umask, even one that takes the owner's bits.
        const mode_t saved = ::umask(0777);
        const PrivateFile file(dir.path(), "secret-", "[\"x\"]\n");
        ::umask(saved);
        folder = file.path().parent_path();
        EXPECT_EQ(folder.parent_path(), dir.path());
        EXPECT_EQ(folder.filename().string().rfind("secret-", 0), 0u);
        EXPECT_EQ(read_file(file.path()), "[\"x\"]\n");
        struct stat status {};
        ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        // Its run's lock keeps it from a sweep while the run lives.
        EXPECT_TRUE(fs::is_regular_file(folder / kOwnerLockName));
        EXPECT_EQ(remove_directories_of_ended_owners(dir.path(), "secret-"), 0u);
        EXPECT_TRUE(fs::exists(file.path()));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_THROW(PrivateFile(dir / "missing", "secret-", "x"), std::system_error);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace pravel
