/*
 * Checks the command line that confined_command builds and the temporary copy of a document that
 * ConfinedCopy keeps. The command is only inspected, not started: position() locates runs of
 * neighbouring arguments, so that presence and order can be asserted. The copy is made from real
 * files in a scratch folder and looked at both during its lifetime and after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "office/confinement.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

// Index of the first place where `run` stands as consecutive arguments, or -1. An option counts
// only with its values right behind it: in {"--", "--tmpfs", "/tmp"} the run {"--tmpfs", "/tmp"}
// is at 1.
std::ptrdiff_t position(const std::vector<std::string>& args, const std::vector<std::string>& run) {
    const auto at = std::search(args.begin(), args.end(), run.begin(), run.end());
    return at == args.end() ? -1 : at - args.begin();
}

// A default Confinement wraps nothing, and the folder passed along leaves no trace in the
// arguments.
TEST(ConfinedCommandTest, WithoutConfinementTheCommandIsAsGiven) {
    const ConfinedCommand command =
        confined_command(Confinement{}, "/usr/bin/soffice", {"--headless"}, {{"/tmp/p"}, {}});
    EXPECT_EQ(command.program, "/usr/bin/soffice");
    EXPECT_EQ(command.args, std::vector<std::string>{"--headless"});
}

// The folders it is given under /tmp are bound after the private /tmp (before it, they would be
// hidden under it); the real launcher runs, after the end of bwrap's options.
TEST(ConfinedCommandTest, GivenFoldersAreBoundAtTheirPathsOverThePrivateTmp) {
    const ConfinedCommand command =
        confined_command(Confinement{"/usr/bin/bwrap"}, "/usr/bin/soffice", {"--headless"},
                         {{"/tmp/profile"}, {"/tmp/in/doc.fodt"}});
    EXPECT_EQ(command.program, "/usr/bin/bwrap");
    const std::vector<std::string>& args = command.args;
    const auto tmp = position(args, {"--tmpfs", "/tmp"});
    const auto profile = position(args, {"--bind", "/tmp/profile", "/tmp/profile"});
    const auto document = position(args, {"--ro-bind", "/tmp/in/doc.fodt", "/tmp/in/doc.fodt"});
    // Without this, a missing --tmpfs would give -1, and every bind that was found would seem to
    // come after it.
    ASSERT_GE(tmp, 0);
    EXPECT_GT(profile, tmp);
    EXPECT_GT(document, tmp);
    for (const char* kind : {"--unshare-net", "--unshare-pid", "--die-with-parent"}) {
        EXPECT_GE(position(args, {kind}), 0) << kind;
    }
    // A writable bind of the whole root would make the separate binds pointless.
    EXPECT_EQ(position(args, {"--bind", "/", "/"}), -1);
    // The separator, the program and its one argument. fs::canonical throws for a path that does
    // not exist, so this needs an office installed there.
    const std::vector<std::string> tail(args.end() - 3, args.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"--", fs::canonical("/usr/bin/soffice"), "--headless"}));
}

// Each copy goes with its object: a lasting office's folder would otherwise keep every
// document it converted.
TEST(ConfinedCopyTest, TheDocumentAndItsPasswordsUnderTheirOwnNamesGoWithTheCopy) {
    const test::ScratchDir scratch;
    test::write_file(scratch / "in" / "Report 1.docx", "document");
    test::write_file(scratch / "carrier", "secret\n");
    ::chmod((scratch / "carrier").c_str(), 0600);
    fs::create_directories(scratch / "jobs");
    fs::path folder;
    {
        const ConfinedCopy copy(scratch / "jobs", scratch / "in" / "Report 1.docx",
                                (scratch / "carrier").string());
        // Noted while the copy lives, because the check after the block needs the path.
        folder = copy.document().parent_path();
        EXPECT_EQ(folder.parent_path(), scratch / "jobs");
        EXPECT_EQ(copy.document().filename(), "Report 1.docx");
        EXPECT_EQ(test::read_file(copy.document()), "document");
        EXPECT_EQ(test::read_file(copy.password_file()), "secret\n");
        EXPECT_NE(fs::path(copy.password_file()).filename(), "Report 1.docx");
        // The mask leaves the nine permission bits, which must be 0600 like those of the carrier.
        EXPECT_EQ(fs::status(copy.password_file()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // A message that names the copy is turned back into one that names the caller's own file.
        EXPECT_EQ(copy.with_original_paths("'" + copy.document().string() + "' failed"),
                  "'" + (scratch / "in" / "Report 1.docx").string() + "' failed");
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(scratch / "in" / "Report 1.docx"));
    EXPECT_TRUE(fs::exists(scratch / "carrier"));
}

}  // namespace
}  // namespace pravel
