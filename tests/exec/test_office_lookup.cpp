/*
 * Exercises find_office_executable, first against fixed candidate paths and then against the PATH
 * entry of an environment handed in as a list. Comparisons mostly go through lookup_outcome, which
 * folds the returned path and the text on std::cerr into one string, so that found() and
 * not_found() state both expectations at once. The directories, links and files are real ones in a
 * ScratchDir. Lookups that need another working directory, another PATH of the process or a denied
 * permission run in a forked process and bring their answer back as text, which leaves the test
 * program's own state as it was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/exec_test_helpers.h"
#include "exec/office_lookup.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::ScratchDir;

const std::string kNotFoundLine = "Pravel [exec_cli] executable 'soffice' not found in PATH\n";

// The result of a lookup and what it wrote to std::cerr, in one comparable text.
std::string lookup_outcome(const std::vector<std::string>& candidates,
                           const std::vector<std::string>& environment) {
    // The capture has to stand before the lookup starts, and its text is read while it is still
    // alive.
    CerrCapture capture;
    const std::string result = find_office_executable(candidates, environment);
    return "result '" + result + "', output '" + capture.text() + "'";
}

// Success must be silent: the empty output part makes even one stray line on std::cerr fail the
// comparison.
std::string found(const std::string& result) { return "result '" + result + "', output ''"; }

std::string not_found() { return "result '', output '" + kNotFoundLine + "'"; }

// True (and `as_nobody` set) when a case that needs a denied permission can run here.
bool can_run_unprivileged(bool& as_nobody) {
    // Permission bits do not hold root back, so as root the case has to run under another user.
    // Anyone else is denied already and needs no change of user.
    as_nobody = ::geteuid() == 0;
    return !as_nobody || test::can_drop_privileges();
}

void make_executable(const fs::path& path) { test::write_script(path, "exit 0\n"); }

void make_plain_file(const fs::path& path) {
    test::write_file(path, "not a program\n");
    // Mode 0644: nobody has the execute bit, yet everyone may read, so a refusal can only come
    // from the missing execute permission.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

TEST(OfficeLookupTest, DefaultCandidatesAreTheApplicationBundlesInOrder) {
    EXPECT_EQ(
        default_office_candidates(),
        (std::vector<std::string>{"/Applications/LibreOffice.app/Contents/MacOS/soffice",
                                  "/Applications/OpenOffice.app/Contents/MacOS/soffice",
                                  "/Applications/OpenOffice.org.app/Contents/MacOS/soffice"}));
}

// What lies at a candidate's path. The lookup is to treat a dangling link like an absent entry and
// the other kinds as present.
enum class Entry { kAbsent, kExecutable, kPlainFile, kDirectory, kDanglingLink, kLinkToDirectory };

void create_entry(const fs::path& path, Entry entry) {
    // The parent is made even for kAbsent, so only the last component of the path is missing
    // there.
    fs::create_directories(path.parent_path());
    switch (entry) {
        case Entry::kAbsent:
            break;
        case Entry::kExecutable:
            make_executable(path);
            break;
        case Entry::kPlainFile:
            make_plain_file(path);
            break;
        case Entry::kDirectory:
            fs::create_directory(path);
            break;
        case Entry::kDanglingLink:
            fs::create_symlink(path.parent_path() / "missing", path);
            break;
        case Entry::kLinkToDirectory:
            // The link points at the folder it lies in, a directory that is sure to exist.
            fs::create_symlink(path.parent_path(), path);
            break;
    }
}

// For a fixed candidate existence alone decides: a directory or a file without execute permission
// at index 0 is returned ahead of a real executable at index 1. The PATH search, tested below,
// passes such entries over.
TEST(OfficeLookupTest, FirstExistingFixedCandidateWinsWhateverItIs) {
    struct Case {
        const char* name;
        std::vector<Entry> candidates;
        int expected;  // index of the candidate, or -1 for the office on PATH
    };
    const std::vector<Case> cases{
        {"all present", {Entry::kExecutable, Entry::kExecutable, Entry::kExecutable}, 0},
        {"first absent", {Entry::kAbsent, Entry::kExecutable, Entry::kExecutable}, 1},
        {"directory", {Entry::kDirectory, Entry::kExecutable, Entry::kAbsent}, 0},
        {"no execute permission", {Entry::kPlainFile, Entry::kExecutable, Entry::kAbsent}, 0},
        {"link to a directory", {Entry::kLinkToDirectory, Entry::kAbsent, Entry::kAbsent}, 0},
        {"dangling links skipped",
         {Entry::kDanglingLink, Entry::kDanglingLink, Entry::kPlainFile},
         2},
        {"none exists", {Entry::kAbsent, Entry::kDanglingLink, Entry::kAbsent}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> candidates;
        for (const char* app : {"LibreOffice.app", "OpenOffice.app", "OpenOffice.org.app"}) {
            candidates.push_back((dir.path() / app / "Contents/MacOS/soffice").string());
        }
        // The two lists run in parallel, so a case must give exactly one entry for each of the
        // three bundles.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            create_entry(candidates[i], c.candidates[i]);
        }
        // An office on PATH must not be preferred to an existing candidate.
        make_executable(dir / "bin/soffice");
        const std::string on_path = (dir / "bin/soffice").string();
        // With the two dangling links, expected is 2 and the plain file in OpenOffice.org.app
        // wins; with -1 no candidate exists and the answer is bin/soffice from PATH.
        const std::string expected = c.expected < 0 ? on_path : candidates[c.expected];
        EXPECT_EQ(lookup_outcome(candidates, {"PATH=" + (dir / "bin").string()}), found(expected));
    }
}

// A candidate behind a closed directory is neither present nor absent. The error must reach the
// caller, although both the next candidate and PATH offer a usable office.
TEST(OfficeLookupTest, CandidateThatCannotBeExaminedThrows) {
    bool as_nobody = false;
    if (!can_run_unprivileged(as_nobody)) GTEST_SKIP() << "cannot drop root privileges here";
    ScratchDir dir;
    make_executable(dir / "locked/soffice");
    make_executable(dir / "open/soffice");
    // Closed only now, because the file inside had to be created first.
    fs::permissions(dir / "locked", fs::perms::none);
    const std::vector<std::string> candidates{(dir / "locked/soffice").string(),
                                              (dir / "open/soffice").string()};
    const std::string outcome = test::in_forked_process(
        [&] {
            // An exception cannot cross from the forked process to this one, so it is turned into
            // text there.
            try {
                return lookup_outcome(candidates, {"PATH=" + (dir / "open").string()});
            } catch (const fs::filesystem_error& e) {
                // The message of the code alone is compared; what() may also carry the scratch
                // path, which differs between runs.
                return "filesystem_error: " + e.code().message();
            }
        },
        as_nobody);
    // Opened again before the check, so that the folder can be entered and removed whatever the
    // outcome.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(outcome, "filesystem_error: Permission denied");
}

// Fields are tried from left to right, and the first that holds an executable file wins. The
// result is the field joined with the name, with links left unresolved; an empty field stands for
// the working directory and gives a bare "soffice".
TEST(OfficeLookupTest, SearchesPathByItsRules) {
    ScratchDir dir;
    const std::string s = dir.path().string();
    make_executable(dir / "bin/soffice");
    fs::create_directory(dir / "empty");
    make_plain_file(dir / "plain/soffice");
    // Directories usually carry execute bits, which mean search permission, so a test of
    // permission alone would accept this one.
    fs::create_directories(dir / "dir/soffice");
    fs::create_directory(dir / "link");
    fs::create_symlink(dir / "bin/soffice", dir / "link/soffice");
    fs::create_directory(dir / "dangling");
    fs::create_symlink(dir / "dangling/missing", dir / "dangling/soffice");
    make_executable(dir / "rel/bin/soffice");
    make_executable(dir / "locked/soffice");
    make_executable(dir / "soffice");  // in the working directory the search runs in

    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string expected;  // found(...) or not_found()
        bool unprivileged = false;
    };
    // In "empty field" the value splits into s/empty, an empty field and s/bin; the second finds
    // the soffice in the working directory, so s/bin is not reached. In "first of any case" the
    // entry Path decides alone and PATH after it is not consulted. In "value with '='" only the
    // first '=' ends the name, which leaves s/bin=x, a missing directory, and then s/bin.
    const std::vector<Case> cases{
        {"second directory", {"PATH=" + s + "/empty:" + s + "/bin"}, found(s + "/bin/soffice")},
        {"trailing slash", {"PATH=" + s + "/bin/"}, found(s + "/bin/soffice")},
        {"not executable", {"PATH=" + s + "/plain:" + s + "/bin"}, found(s + "/bin/soffice"), true},
        {"a directory", {"PATH=" + s + "/dir:" + s + "/bin"}, found(s + "/bin/soffice")},
        {"symbolic link kept", {"PATH=" + s + "/link:" + s + "/bin"}, found(s + "/link/soffice")},
        {"dangling link", {"PATH=" + s + "/dangling:" + s + "/bin"}, found(s + "/bin/soffice")},
        {"unsearchable", {"PATH=" + s + "/locked:" + s + "/bin"}, found(s + "/bin/soffice"), true},
        {"missing directory", {"PATH=" + s + "/nowhere:" + s + "/empty"}, not_found()},
        {"empty value", {"PATH="}, found("soffice")},
        {"empty field", {"PATH=" + s + "/empty::" + s + "/bin"}, found("soffice")},
        {"trailing colon", {"PATH=" + s + "/empty:"}, found("soffice")},
        {"relative directory", {"PATH=rel/bin"}, found("rel/bin/soffice")},
        {"no PATH entry", {"HOME=" + s, "PATHS=" + s + "/bin", "XPATH=" + s + "/bin"}, not_found()},
        {"empty environment", {}, not_found()},
        {"first of any case", {"Path=" + s + "/empty", "PATH=" + s + "/bin"}, not_found()},
        {"lower-case name", {"HOME=/", "path=" + s + "/bin"}, found(s + "/bin/soffice")},
        {"value with '='", {"PATH=" + s + "/bin=x:" + s + "/bin"}, found(s + "/bin/soffice")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool as_nobody = false;
        if (c.unprivileged && !can_run_unprivileged(as_nobody)) {
            std::cerr << "case '" << c.name << "' skipped: cannot drop root privileges"
                      << std::endl;
            // Only this case is left out; the others need no denied permission and still run.
            continue;
        }
        if (c.unprivileged) fs::permissions(dir / "locked", fs::perms::none);
        const std::string outcome = test::in_forked_process(
            [&] {
                // Changes the directory of the forked process only. Empty fields and rel/bin are
                // resolved against it.
                fs::current_path(dir.path());
                return lookup_outcome({}, c.environment);
            },
            as_nobody);
        // Done after each case, locked or not, so the next one starts from an open folder.
        fs::permissions(dir / "locked", fs::perms::owner_all);
        EXPECT_EQ(outcome, c.expected);
    }
}

// Two calls in one process with PATH changed between them: the second answer would be wrong if the
// first PATH had been kept.
TEST(OfficeLookupTest, ReadsTheProgramsOwnPathOnEveryCall) {
    for (const std::string& candidate : default_office_candidates()) {
        std::error_code ec;
        // Fixed candidates come before PATH, so an installed office would hide what is tested
        // here. The overload with an error code reports false instead of throwing.
        if (fs::exists(candidate, ec)) GTEST_SKIP() << "an office is installed at " << candidate;
    }
    ScratchDir dir;
    make_executable(dir / "bin/soffice");
    const std::string outcome = test::in_forked_process([&] {
        ::setenv("PATH", (dir / "empty").c_str(), 1);
        std::string text;
        {
            // The block ends the capture before the second lookup, so the text holds the output of
            // the first one alone.
            CerrCapture capture;
            text = find_office_executable();
            text += "|" + capture.text();
        }
        ::setenv("PATH", (dir / "bin").c_str(), 1);
        return text + "|" + find_office_executable();
    });
    // The leading "|" follows the empty result of the first call, whose directory was not created;
    // then come its message and the path the second call found.
    EXPECT_EQ(outcome, "|" + kNotFoundLine + "|" + (dir / "bin/soffice").string());
}

// A quiet lookup finds what a printing one finds, and says nothing when that is nothing.
TEST(OfficeLookupTest, QuietLookupFindsTheSameAndPrintsNothing) {
    const ScratchDir dir;
    make_executable(dir / "bin/soffice");
    // One path where the office is found and one where it is not, as the quiet form must agree in
    // both.
    for (const std::string& path : {(dir / "bin").string(), (dir / "nowhere").string()}) {
        const std::vector<std::string> environment{"PATH=" + path};
        const std::string printed = find_office_executable({}, environment);
        // Begun after the printing lookup, whose own not-found line would otherwise land in this
        // capture.
        CerrCapture capture;
        EXPECT_EQ(find_office_executable({}, environment, NotFoundLine::quiet), printed) << path;
        EXPECT_EQ(capture.text(), "") << path;
    }
}

}  // namespace
}  // namespace pravel
