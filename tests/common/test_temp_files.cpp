/*
 * Checks the life of temporary folders and files: how they are named, which permissions and locks
 * they get, and that they are gone once their objects are destroyed. Tests that expect silence run
 * in this process and capture cerr. Tests that need tracing, another environment or fewer
 * privileges run in a child, which returns paths and outcomes as its report. The parent then
 * compares that report, the child's error output and the file system. The last tests cover the
 * owner lock and the sweep of folders whose owner has ended.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/temp_files.h"
#include "common_test_helpers.h"
#include "support/owner_folders.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::Privileges;
using test::quoted_form;
using test::ScratchDir;
using test::Trace;

const std::string kTag = "Pravel [common] ";

// The random part of a name made of prefix, random part and suffix; empty if it is not 1 to 16
// lowercase hexadecimal digits.
std::string random_part(const std::string& name, const std::string& prefix,
                        const std::string& suffix) {
    // The size check demands at least one character between prefix and suffix and keeps the two
    // from overlapping. For payload.1f.json with payload. and .json, 15 characters exceed 8 + 5,
    // and the part is 1f.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return "";
    }
    const std::string part =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Sixteen hexadecimal digits are the most that a 64-bit number can need.
    if (part.size() > 16 || part.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return "";
    }
    return part;
}

// For a child's report: whether what it created is still there.
std::string describe(const fs::path& path) {
    return path.string() + (fs::exists(path) ? " exists" : " missing");
}

// Base of the tests that run in this process and mostly expect nothing on cerr. With tracing on,
// the destructors would write their removal lines there, so the tests are skipped in that state.
class QuietTempTest : public testing::Test {
  protected:
    void SetUp() override {
        if (is_trace_enabled()) GTEST_SKIP() << "tracing was turned on earlier in this process";
    }
    ScratchDir m_scratch;
};

TEST_F(QuietTempTest, TempDirectoryIsFreshlyNamedInTempDirAndRemovedWithContent) {
    fs::path path;
    // Declared outside the block, so that it still captures while the directory's destructor runs.
    const CerrCapture capture;
    {
        const TempDirectory directory("loffice-sandbox");
        path = directory.path();
        EXPECT_EQ(path.parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(random_part(path.filename().string(), "loffice-sandbox", "") != "") << path;
        ASSERT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
        // A file several folders deep and one at the top make the destructor remove a tree, not
        // just an empty folder.
        test::write_file(path / "user" / "Scripts" / "loConvert.py", "macro");
        test::write_file(path / "payload.1.json", "{}");
    }
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(capture.text(), "");
}

TEST_F(QuietTempTest, TempFileIsEmptyFreshlyNamedAndRemoved) {
    fs::path path;
    const CerrCapture capture;
    {
        const TempFile file(m_scratch.path(), "payload.", ".json");
        path = file.path();
        EXPECT_EQ(path.parent_path(), m_scratch.path());
        EXPECT_TRUE(random_part(path.filename().string(), "payload.", ".json") != "") << path;
        ASSERT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::file_size(path), 0u);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(capture.text(), "");
}

TEST_F(QuietTempTest, RandomPartIsUnpaddedHexAndDiffersPerObject) {
    // With zero padding about one name in sixteen would start with 0.
    constexpr int kFiles = 300;
    // All the files stay alive together, so each new name has to differ from those already in the
    // folder.
    std::vector<std::unique_ptr<TempFile>> files;
    std::set<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(std::make_unique<TempFile>(m_scratch.path(), "p", ""));
        const std::string name = files.back()->path().filename().string();
        const std::string part = random_part(name, "p", "");
        EXPECT_NE(part, "") << name;
        // Zero itself is written as a single 0; any other number must not start with one.
        EXPECT_TRUE(part == "0" || part[0] != '0') << name;
        names.insert(part);
    }
    // The set drops duplicates, so a repeated random part would make it smaller than 300.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));
    // Destroys the files now, so that the next line can check that the folder is empty again.
    files.clear();
    EXPECT_TRUE(fs::is_empty(m_scratch.path()));
}

TEST_F(QuietTempTest, TempFileInMissingDirectoryCompletesSilently) {
    const fs::path missing = m_scratch / "missing";
    const CerrCapture capture;
    {
        // The constructor does not throw although no file can be created here. It still forms a
        // full path, and the destructor copes with there being nothing to remove.
        const TempFile file(missing, "payload.", ".json");
        EXPECT_EQ(file.path().parent_path(), missing);
        EXPECT_TRUE(random_part(file.path().filename().string(), "payload.", ".json") != "");
        EXPECT_FALSE(fs::exists(file.path()));
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(capture.text(), "");
}

// Trace lines of the destructors, in children that turn tracing on.
struct RemovalCase {
    std::string name;
    std::vector<std::string> files;  // created inside the directory
    bool delete_from_outside;
    // Kept as text because it is pasted into the expected trace line.
    std::string expected_count;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class TempDirectoryTraceTest : public testing::TestWithParam<RemovalCase> {};

TEST_P(TempDirectoryTraceTest, CountsRemovedEntriesIncludingTheDirectory) {
    const RemovalCase& c = GetParam();
    // Tracing is turned on in a child so that the quiet tests in this process are not affected.
    const auto child = test::run_in_child(Trace::on, Privileges::unchanged, [&] {
        fs::path created;
        {
            const TempDirectory directory("loffice-sandbox");
            created = directory.path();
            for (const std::string& file : c.files) test::write_file(created / file, "x");
            // Takes the folder away before the destructor runs, which then finds nothing and must
            // report 0 entries without failing.
            if (c.delete_from_outside) fs::remove_all(created);
        }
        // The path comes first so that the parent can cut it off at the bar and build the expected
        // report and trace line from it; the random name is not known beforehand.
        return created.string() + "|" + describe(created);
    });
    ASSERT_EQ(child.status, 0);
    const std::string created = child.report.substr(0, child.report.find('|'));
    EXPECT_EQ(child.report, created + "|" + created + " missing");
    EXPECT_EQ(child.err, kTag + "removed " + c.expected_count + " entries from " +
                             quoted_form(created) + "\n");
}

// The nested case counts 6: the file a, the folders user, Scripts and python, loConvert.py, and
// the temporary directory itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, TempDirectoryTraceTest,
    testing::Values(RemovalCase{"empty", {}, false, "1"},
                    RemovalCase{"two_files", {"a.json", "b.pdf"}, false, "3"},
                    RemovalCase{"nested", {"a", "user/Scripts/python/loConvert.py"}, false, "6"},
                    RemovalCase{"deleted_from_outside", {"a"}, true, "0"}),
    [](const auto& info) { return info.param.name; });

TEST(TempDirectoryTraceFailureTest, FailedRemovalShowsLargestCount) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const ScratchDir scratch;
    const fs::path tmp = scratch / "tmp";
    fs::create_directory(tmp);
    // The child runs as another user and must be able to create its folder in here.
    fs::permissions(tmp, fs::perms::all);
    const auto child = test::run_in_child(Trace::on, Privileges::unprivileged, [&] {
        setenv("TMPDIR", tmp.c_str(), 1);
        fs::path created;
        {
            const TempDirectory directory("loffice-sandbox");
            created = directory.path();
            test::write_file(created / "stuck" / "file", "x");
            // Deleting a file needs write permission on its folder. Without it the child cannot
            // remove stuck/file, so the removal in the destructor fails.
            fs::permissions(created / "stuck", fs::perms::owner_read | fs::perms::owner_exec);
        }
        return created.string();
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(fs::path(child.report).parent_path(), tmp);
    EXPECT_TRUE(fs::exists(fs::path(child.report) / "stuck" / "file"));
    // Write access is given back so that the tree left behind can be deleted with the scratch
    // folder.
    fs::permissions(fs::path(child.report) / "stuck", fs::perms::owner_all);
    // The number is 2 to the power of 64, minus 1: the value that the standard remove_all returns
    // on an error. The trace line shows it as it is, and the destructor does not throw.
    EXPECT_EQ(child.err, kTag + "removed 18446744073709551615 entries from " +
                             quoted_form(child.report) + "\n");
}

TEST(TempFileTraceTest, RemovalIsTracedWhetherOrNotAFileWasThere) {
    const ScratchDir scratch;
    // In the second folder no file can be created, yet the destructor must write the same line for
    // the path it would have had.
    for (const fs::path& directory : {scratch.path(), scratch / "missing"}) {
        SCOPED_TRACE(directory);
        const auto child = test::run_in_child(Trace::on, Privileges::unchanged, [&] {
            fs::path created;
            {
                const TempFile file(directory, "payload.", ".json");
                created = file.path();
            }
            return created.string() + "|" + describe(created);
        });
        ASSERT_EQ(child.status, 0);
        const std::string created = child.report.substr(0, child.report.find('|'));
        EXPECT_EQ(fs::path(created).parent_path(), directory);
        EXPECT_EQ(child.report, created + "|" + created + " missing");
        EXPECT_EQ(child.err, kTag + "removed " + quoted_form(created) + "\n");
    }
}

// An empty variable is unset, as for mktemp: the next one is consulted, and without any /tmp.
TEST(SystemTemporaryDirectoryTest, EmptyVariablesArePassedOver) {
    const ScratchDir scratch;
    struct Case {
        std::vector<std::pair<const char*, std::string>> variables;
        std::string chosen;
    };
    // The second case passes over the empty TMPDIR and takes TMP. In the third both are set, and
    // TMPDIR wins.
    const std::vector<Case> cases = {
        {{{"TMPDIR", ""}}, "/tmp"},
        {{{"TMPDIR", ""}, {"TMP", scratch.path().string()}}, scratch.path().string()},
        {{{"TMPDIR", scratch.path().string()}, {"TMP", "/nowhere"}}, scratch.path().string()},
    };
    for (const Case& c : cases) {
        const auto child = test::run_in_child(Trace::off, Privileges::unchanged, [&] {
            // Clears what the test was started with, so that each case sees only its own
            // variables. The changes stay in the child.
            for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) unsetenv(name);
            for (const auto& [name, value] : c.variables) setenv(name, value.c_str(), 1);
            try {
                return system_temporary_directory().string();
            } catch (const PravelException& e) {
                return e.message;
            }
        });
        ASSERT_EQ(child.status, 0);
        EXPECT_EQ(child.report, c.chosen) << c.variables.size();
    }
}

// Construction failures of TempDirectory leave by the standard filesystem error, except a
// temporary directory that is missing: that is the user's setting, named in its line (30).
TEST(TempDirectoryFailureTest, UnusableTempDirThrowsFilesystemErrorAndLeavesNothing) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const ScratchDir scratch;
    const fs::path read_only = scratch / "read-only";
    fs::create_directory(read_only);
    // Others may list and enter the folder but not write to it, so the unprivileged child fails
    // with EACCES when it tries to create its directory there.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    for (const auto& [tmpdir, expected] :
         {std::pair{scratch / "missing", "Pravel [common] the temporary folder '" +
                                             (scratch / "missing").string() +
                                             "' (TMPDIR) cannot be used (30)"},
          std::pair{read_only, "filesystem_error " + test::error_text(EACCES)}}) {
        SCOPED_TRACE(tmpdir);
        const auto child = test::run_in_child(Trace::on, Privileges::unprivileged, [&] {
            setenv("TMPDIR", tmpdir.c_str(), 1);
            try {
                const TempDirectory directory("loffice-sandbox");
                return std::string("created");
            } catch (const fs::filesystem_error& e) {
                // The message is added only for a denied permission, so another error gives a
                // different report and fails the comparison.
                return "filesystem_error" +
                       (e.code() == std::errc::permission_denied ? " " + e.code().message() : "");
            } catch (const PravelException& e) {
                // The missing directory's error number differs between library versions.
                return e.message.substr(0, e.message.rfind(": ")) + " (" +
                       std::to_string(e.exit_code) + ")";
            }
        });
        ASSERT_EQ(child.status, 0);
        EXPECT_EQ(child.report, expected);
        // Tracing is on, so an empty error output shows that no removal was traced for a folder
        // that was not made.
        EXPECT_EQ(child.err, "");
    }
    EXPECT_TRUE(fs::is_empty(read_only));
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

// Folders and files made for a run are its own, whatever umask it was started with; a umask
// that takes the owner's bits too does not take them from the owner.
TEST_F(QuietTempTest, TemporaryFoldersAndFilesAreTheOwnersAloneWhateverTheUmask) {
    // 022 is a usual mask, 0 takes no bits away, and 0777 would take all of them, the owner's
    // included, if the modes were left to the creating calls alone.
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0777}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process. It is restored right after the two objects are
        // made, before any assertion can leave the test early.
        const mode_t saved = ::umask(mask);
        const TempDirectory directory(m_scratch.path(), "private.", RemovalTrace::quiet,
                                      OwnerLock::held);
        const TempFile file(directory.path(), "file.", ".json");
        ::umask(saved);
        for (const auto& [path, mode] :
             {std::pair{directory.path(), 0700u}, std::pair{file.path(), 0600u},
              std::pair{directory.path() / kOwnerLockName, 0600u}}) {
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
            // The mask drops the file type but keeps the set-id and sticky bits, so those must be
            // clear as well.
            EXPECT_EQ(status.st_mode & 07777, mode) << path;
        }
    }
}

// The lock is held from the constructor's return until the folder is gone, and nothing else is
// left in the folder by taking it.
TEST_F(QuietTempTest, OwnerLockIsHeldForTheFoldersWholeLife) {
    fs::path path;
    {
        const TempDirectory directory(m_scratch.path(), "locked.", RemovalTrace::quiet,
                                      OwnerLock::held);
        path = directory.path();
        EXPECT_EQ(test::entries_starting_with(path, ""), std::vector<std::string>{kOwnerLockName});
        // A flock lock belongs to the open file description. This separate open has its own, so it
        // conflicts with the held lock even within one process; a duplicate of the holder's
        // descriptor would not.
        const FileDescriptor other(::open((path / kOwnerLockName).c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(other.is_open());
        // LOCK_NB makes the call fail at once with EWOULDBLOCK; without it the test would wait for
        // a lock that this same thread holds.
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        // The sweep has to pass over a folder whose lock is held, although its name starts with
        // the given prefix.
        EXPECT_EQ(remove_directories_of_ended_owners(m_scratch.path(), "locked."), 0u);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(RemoveDirectoriesOfEndedOwnersTest, RemovesOnlyFoldersOfThisUserWhoseLockIsFree) {
    const ScratchDir scratch;
    const test::OwnerFolders folders(scratch.path(), "sandbox");
    const auto child = test::run_in_child(Trace::on, Privileges::unchanged, [&] {
        return std::to_string(remove_directories_of_ended_owners(scratch.path(), "sandbox"));
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "1");
    // Only sandbox1a2b may be named here: a second removed folder would add a line and raise the
    // count above 1.
    EXPECT_EQ(child.err, kTag + "removed " + quoted_form(scratch / "sandbox1a2b") +
                             ", left by a run that has ended\n");
    folders.expect_swept();
    // A parent folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(remove_directories_of_ended_owners(scratch / "missing", "sandbox"), 0u);
}

}  // namespace
}  // namespace pravel
