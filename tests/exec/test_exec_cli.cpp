/*
 * Tests exec_cli and exec_cli_with_outcome against real processes: shell scripts written into a
 * scratch directory, paths that cannot be started and, when one is found, an installed office. A
 * typical test writes a script, runs it through run_exec, then compares the result, the lines
 * captured from std::cerr and what the script left on disk. Scripts record their process id first,
 * so that a test can ask afterwards whether the process was reaped. The working directory, the
 * trace switch and the SIGCHLD disposition are changed only in a forked copy, which hands back one
 * string to compare.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/process/environment.hpp>
#include <boost/process/exception.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exec/exec_cli.h"
#include "exec/exec_test_helpers.h"
#include "exec/office_lookup.h"
#include "support/test_support.h"
#include "trace/trace.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

using namespace std::chrono_literals;

namespace pravel {
namespace {

using test::CerrCapture;
using test::ScratchDir;

struct Outcome {
    int result = -1;
    std::vector<std::string> lines;  // written through std::cerr during the call
};

// The capture lasts only for this call, so the lines hold nothing from the assertions around it.
// An exception from exec_cli passes through, and the caller then gets no Outcome.
Outcome run_exec(const std::string& program, const std::vector<std::string>& args,
                 const bp::environment& environment, std::chrono::seconds limit = 30s) {
    CerrCapture capture;
    Outcome outcome;
    outcome.result = exec_cli(program, args, environment, limit);
    outcome.lines = test::lines_of(capture.text());
    return outcome;
}

bp::environment inherited_environment() { return boost::this_process::environment(); }

// With the trace switch off (no test turns it on in this process) a call writes only its result
// line.
void expect_result_line(const std::vector<std::string>& lines, const std::string& expected) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_FALSE(is_trace_enabled());
    EXPECT_EQ(lines, std::vector<std::string>{expected});
}

// True when `pid` names no process at all, not even a zombie.
bool is_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// std::stoi stops at the newline that echo adds and throws when there is no number, so the script
// must have run its first line before this is called.
pid_t read_pid(const fs::path& file) { return std::stoi(test::read_file(file)); }

// A part ends at its NUL, so "a", NUL, NUL, "b", NUL gives "a", "" and "b": empty arguments are
// kept. Text after the last NUL is dropped, which suits the NUL-terminated entries of
// /proc/<pid>/cmdline and environ.
std::vector<std::string> split_at_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (auto nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', begin)) {
        parts.push_back(text.substr(begin, nul - begin));
        begin = nul + 1;
    }
    return parts;
}

// GoogleTest builds a new fixture for each test, so no two tests share a scratch directory. Its
// path also serves as the mark by which tests search for surviving processes.
class ExecCliTest : public testing::Test {
  protected:
    // Writes a stand-in program that first records its process id in "<name>.pid".
    std::string script(const std::string& name, const std::string& body) {
        const fs::path path = m_dir / name;
        // The shell expands $$ to its own process id. A body that uses exec keeps that id, so the
        // file stays right for the program that replaces the shell.
        test::write_script(path, "echo $$ > '" + path.string() + ".pid'\n" + body);
        return path.string();
    }

    pid_t pid_of(const std::string& script_path) { return read_pid(script_path + ".pid"); }

    ScratchDir m_dir;
};

TEST_F(ExecCliTest, ReportsHowTheChildEnded) {
    struct Case {
        const char* name;
        const char* body;
        int result;
        const char* line;
        int exit_code;  // of the detailed outcome
        int signal;
    };
    // An end by signal gives exit_code -1, a normal exit gives signal 0. In the case "signal 9
    // from outside" the script's shell expands $$ inside the double quotes, so the inner shell
    // kills the script and not itself. The sleep after a kill keeps the script from exiting
    // normally before the signal acts, and "ulimit -c 0" prevents a core file. The stopped child
    // is continued after 0.3 s and must be reported with its code 4: a stop does not count as an
    // end.
    const std::vector<Case> cases{
        {"exit 0", "exit 0\n", kExecSucceeded, "Pravel [exec_cli] child exited with code 0", 0, 0},
        {"exit 3", "exit 3\n", kExecFailed, "Pravel [exec_cli] child exited with code 3", 3, 0},
        {"exit 255", "exit 255\n", kExecFailed, "Pravel [exec_cli] child exited with code 255", 255,
         0},
        // Exit code 11 and signal 11 print the same line; only the detailed outcome tells them
        // apart.
        {"exit 11", "exit 11\n", kExecFailed, "Pravel [exec_cli] child exited with code 11", 11, 0},
        {"own signal 11", "ulimit -c 0\nkill -SEGV $$\nsleep 10\n", kExecFailed,
         "Pravel [exec_cli] child exited with code 11", -1, 11},
        {"signal 9 from outside", "/bin/sh -c \"kill -KILL $$\"\nsleep 10\n", kExecFailed,
         "Pravel [exec_cli] child exited with code 9", -1, 9},
        {"stopped for a while", "(sleep 0.3; kill -CONT $$) &\nkill -STOP $$\nexit 4\n",
         kExecFailed, "Pravel [exec_cli] child exited with code 4", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = script("child.sh", c.body);
        const Outcome outcome = run_exec(program, {}, inherited_environment());
        EXPECT_EQ(outcome.result, c.result);
        expect_result_line(outcome.lines, c.line);
        // The script runs a second time for the detailed outcome, and this capture keeps its
        // result line out of the test's output. That run overwrites the pid file, so the check for
        // reaping below concerns the second child.
        CerrCapture quiet;
        const ExecOutcome detailed =
            exec_cli_with_outcome(program, {}, inherited_environment(), 30s);
        EXPECT_EQ(detailed.result, c.result);
        EXPECT_EQ(detailed.exit_code, c.exit_code);
        EXPECT_EQ(detailed.signal, c.signal);
        EXPECT_TRUE(is_gone(pid_of(program))) << "the child was not reaped";
    }
}

TEST_F(ExecCliTest, KillsAndReapsAChildThatOutlivesTheLimit) {
    // With exec, sleep takes over the shell's process id, so the recorded id is that of the
    // process which has to be killed.
    const std::string program = script("slow.sh", "exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run_exec(program, {}, inherited_environment(), 1s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.result, kExecTimedOut);
    expect_result_line(outcome.lines, "Pravel [exec_cli] timeout, terminating child");
    // The child would sleep for 30 s. A return between 1 s and 4 s shows that the limit was waited
    // out and that the child was then ended, not waited for.
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 4s);
    EXPECT_TRUE(is_gone(pid_of(program))) << "the child was not reaped";
}

TEST_F(ExecCliTest, KillsTheChildsDescendantsAtTheLimit) {
    // Every process of the tree carries the scratch path in an argument.
    fs::create_symlink("/bin/sleep", m_dir / "sleeper");
    // Started through the symlink, sleep has the scratch path in its argument 0; a plain "sleep
    // 300" would be missed by the search below.
    const std::string sleeper = (m_dir / "sleeper").string();
    const std::string middle =
        script("middle.sh", "'" + sleeper + "' 300 &\n'" + sleeper + "' 301\n");
    // The launcher has sleepers of its own and starts the middle script, which has two more.
    // Killing only the direct child would leave processes of both levels running.
    const std::string program = script(
        "launcher.sh", "'" + sleeper + "' 302 &\n'" + middle + "' &\n'" + sleeper + "' 303\n");
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run_exec(program, {}, inherited_environment(), 1s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.result, kExecTimedOut);
    expect_result_line(outcome.lines, "Pravel [exec_cli] timeout, terminating child");
    // Without this check, an empty list of survivors could also mean that the second level had
    // never been started.
    EXPECT_TRUE(fs::exists(middle + ".pid")) << "the tree was not built before the limit";
    EXPECT_EQ(test::live_processes_with_argument_containing(m_dir.path().string()),
              std::vector<int>{});
    EXPECT_LT(elapsed, 4s);
}

TEST_F(ExecCliTest, EndsAndReapsDescendantsWhoseParentHasEnded) {
    // The subshells end at once, so their sleepers lose their parent (one of them two levels
    // down) before the limit; the parent waits until both are recorded.
    fs::create_symlink("/bin/sleep", m_dir / "sleeper");
    const std::string sleeper = "'" + (m_dir / "sleeper").string() + "'";
    const std::string orphans = "'" + (m_dir / "orphans").string() + "'";
    // Each subshell appends the id of its background sleeper with "echo $!" and ends; appending
    // keeps both lines, whichever comes first. The loop holds the parent until wc counts two
    // lines. Sleeper 102 then keeps the parent alive, so that the call ends at the limit and not
    // by a normal exit.
    const std::string program =
        script("parent.sh", "(" + sleeper + " 101 & echo $! >> " + orphans + ")\n((" + sleeper +
                                " 103 & echo $! >> " + orphans + ") &)\nwhile [ $(wc -l < " +
                                orphans + ") -lt 2 ]; do :; done\n" + sleeper + " 102\n");
    const Outcome outcome = run_exec(program, {}, inherited_environment(), 2s);
    EXPECT_EQ(outcome.result, kExecTimedOut);
    const fs::path recorded = m_dir / "orphans";
    // The file does not exist if no subshell got as far as its echo. The list is then empty and
    // the test is skipped, since the situation it is about never arose.
    const std::vector<std::string> pids = fs::exists(recorded)
                                              ? test::lines_of(test::read_file(recorded))
                                              : std::vector<std::string>{};
    if (pids.size() < 2) GTEST_SKIP() << "the orphans were not started within the limit";
    EXPECT_EQ(test::live_processes_with_argument_containing(m_dir.path().string()),
              std::vector<int>{});
    // An orphan that was killed but not waited for would still be found by kill with signal 0, so
    // this checks the reaping, beyond the search for live processes above.
    for (const std::string& pid : pids) {
        EXPECT_TRUE(is_gone(std::stoi(pid))) << "orphan " << pid << " was not reaped";
    }
}

TEST_F(ExecCliTest, PassesProgramPathAndArgumentsUnchanged) {
    const fs::path out = m_dir / "argv";
    // $$ names the shell whose arguments are wanted; /proc/self would show those of cat.
    const std::string program =
        script("argv.sh", "/bin/cat /proc/$$/cmdline > '" + out.string() + "'\n");
    // The first entry is the script that the shell runs, the others are its parameters. Values
    // such as "$HOME", "*", the empty string and the padded one would change if the launch went
    // through a command line that a shell splits and expands.
    const std::vector<std::string> args{program,        "two words",  "double\"quote",
                                        "single'quote", "",           "$HOME",
                                        "back\\slash",  "*",          "semi;colon|pipe",
                                        "  padded  ",   "--headless", "-env:X=file:///a b"};
    // The shell itself is the program, so its argument 0 shows what was passed.
    const std::string shell = "/bin//sh";
    const Outcome outcome = run_exec(shell, args, inherited_environment());
    EXPECT_EQ(outcome.result, kExecSucceeded);
    // The doubled slash names the same file as "/bin/sh". A normalised path would still start the
    // shell, but its argument 0 would then differ from this entry.
    std::vector<std::string> expected{shell};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(split_at_nul(test::read_file(out)), expected);
}

TEST_F(ExecCliTest, ChildGetsExactlyTheGivenEnvironment) {
    // Set in this process but erased from the environment handed over, so finding it in the child
    // would mean that this process's own environment had been passed on.
    const std::string kParentOnly = "PRAVEL_EXEC_TEST_PARENT_ONLY";
    const test::ScopedEnvironment parent_only(kParentOnly, "from the test");
    bp::environment inherited = inherited_environment();
    inherited.erase(kParentOnly);
    // set() rather than operator[]: the lookup behind the latter reads past shorter entries in
    // Boost 1.74.
    inherited.set("ZELVAR_LIBREOFFICE_PAYLOAD", "/tmp/payload.1234.json");
    bp::environment small;
    small.set("ONLY", "one");
    small.set("WITH_EQUALS", "a=b");

    // /proc/<pid>/environ shows what the script was started with, so variables that the shell sets
    // for itself later do not disturb the comparison. The script calls cat by its full path
    // because the small environment has no PATH.
    const fs::path out = m_dir / "environ";
    const std::string program =
        script("env.sh", "/bin/cat /proc/$$/environ > '" + out.string() + "'\n");
    for (const bp::environment* environment : {&inherited, &small}) {
        std::vector<std::string> expected;
        for (const auto& entry : *environment) {
            expected.push_back(entry.get_name() + "=" + entry.to_string());
        }
        const Outcome outcome = run_exec(program, {}, *environment);
        EXPECT_EQ(outcome.result, kExecSucceeded);
        std::vector<std::string> received = split_at_nul(test::read_file(out));
        // The order of the entries is not part of what is tested, so both lists are sorted; a
        // missing, extra or repeated entry still makes them differ.
        std::sort(expected.begin(), expected.end());
        std::sort(received.begin(), received.end());
        EXPECT_EQ(received, expected);
        // rfind from position 0 can match only at the start, so a result of 0 would mean that the
        // entry begins with this name.
        for (const std::string& entry : received) EXPECT_NE(entry.rfind(kParentOnly + "=", 0), 0u);
    }
}

TEST_F(ExecCliTest, ChildStaysInThisProcessGroup) {
    const fs::path out = m_dir / "stat";
    const std::string program = script(
        "group.sh", "read -r line < /proc/$$/stat\necho \"$line\" > '" + out.string() + "'\n");
    ASSERT_EQ(run_exec(program, {}, inherited_environment()).result, kExecSucceeded);
    const std::string stat = test::read_file(out);
    // The second field is the command name in parentheses, which may itself contain spaces or ")".
    // Reading therefore starts after the last ")": from "12 (a) b) S 1 2 3" it takes S, 1, 2 and
    // 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    pid_t group = 0;
    pid_t session = 0;
    fields >> state >> ppid >> group >> session;
    EXPECT_EQ(ppid, ::getpid());
    // A terminal sends Ctrl-C to the whole foreground process group, so a child that stays in the
    // group gets it together with its caller.
    EXPECT_EQ(group, ::getpgrp());
    EXPECT_EQ(session, ::getsid(0));
}

TEST_F(ExecCliTest, FailedStartThrowsTheProcessError) {
    const std::string not_executable = script("plain.sh", "exit 0\n");
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
    // It gets every permission so that the failure comes from its content, which execve does not
    // recognise as a program, and not from its mode.
    const std::string garbage = (m_dir / "garbage").string();
    test::write_file(garbage, "neither a script nor a binary\n");
    fs::permissions(garbage, fs::perms::all);
    fs::create_directory(m_dir / "directory");

    struct Case {
        const char* name;
        std::string program;
        const char* expected;
        // Such a case switches to the user nobody only when the tests run as root; any other user
        // runs it unchanged.
        bool unprivileged = false;
    };
    const std::vector<Case> cases{
        {"missing", (m_dir / "missing").string(), "execve failed: No such file or directory"},
        {"only on PATH", "sh", "execve failed: No such file or directory"},
        {"empty path", "", "execve failed: No such file or directory"},
        {"no execute permission", not_executable, "execve failed: Permission denied", true},
        {"a directory", (m_dir / "directory").string(), "execve failed: Permission denied"},
        {"not a valid executable", garbage, "execve failed: Exec format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool as_nobody = c.unprivileged && ::geteuid() == 0;
        if (as_nobody && !test::can_drop_privileges()) {
            std::cerr << "case '" << c.name << "' skipped: cannot drop root privileges"
                      << std::endl;
            continue;
        }
        // In a process of its own, which has no other children: any unreaped one is the launch's.
        const std::string outcome = test::in_forked_process(
            [&] {
                // The scratch directory contains no file named "sh", so the case "only on PATH"
                // could succeed only through a search of PATH.
                fs::current_path(m_dir.path());
                std::string text;
                CerrCapture capture;
                try {
                    text = "returned " + std::to_string(exec_cli(c.program, {"--headless"},
                                                                 inherited_environment(), 30s));
                } catch (const bp::process_error& e) {
                    text = e.what();
                }
                // A start that failed must not also be reported as a child that exited.
                if (capture.text().find("child exited") != std::string::npos) {
                    text += ", with a result line";
                }
                int status = 0;
                // With no children left, waitpid returns -1 with ECHILD. Because of WNOHANG it
                // returns 0 for a child still running and the process id for a zombie, so both are
                // noticed without blocking.
                if (::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD) {
                    text += ", with a child left";
                }
                return text;
            },
            as_nobody);
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST_F(ExecCliTest, RelativeProgramIsTakenFromTheWorkingDirectory) {
    script("local.sh", "exit 5\n");
    const std::string outcome = test::in_forked_process([&] {
        fs::current_path(m_dir.path());
        // A name without a slash is also run from the working directory, where a shell would
        // search PATH. The script's exit code 5 becomes the result 20 for a failed child; a start
        // that failed would throw instead.
        return std::to_string(exec_cli("./local.sh", {}, inherited_environment(), 30s)) + " " +
               std::to_string(exec_cli("local.sh", {}, inherited_environment(), 30s));
    });
    EXPECT_EQ(outcome, "20 20");
}

TEST_F(ExecCliTest, SigchldDispositionIsLeftAsItWas) {
    const std::string program = script("three.sh", "exit 3\n");
    struct Case {
        const char* name;
        void (*handler)(int);
        int flags;
    };
    // While SIGCHLD is ignored, the kernel discards the status of ended children and waitpid fails
    // with ECHILD, yet code 3 must be reported in that case too. The handler's lambda captures
    // nothing, so it converts to the plain function pointer that sigaction takes.
    const std::vector<Case> cases{
        {"default", SIG_DFL, 0},
        {"own handler", [](int) {}, SA_RESTART},
        {"ignored", SIG_IGN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = test::in_forked_process([&] {
            struct sigaction action {};
            action.sa_handler = c.handler;
            action.sa_flags = c.flags;
            sigemptyset(&action.sa_mask);
            // The second call overwrites what the first one stored, so this holds the new
            // disposition as the system reports it, which is the form that the later query returns
            // as well.
            struct sigaction before {};
            ::sigaction(SIGCHLD, &action, &before);
            ::sigaction(SIGCHLD, nullptr, &before);
            std::string text;
            {
                CerrCapture capture;
                const int result = exec_cli(program, {}, inherited_environment(), 30s);
                text = std::to_string(result) + ", " + capture.text();
            }
            struct sigaction after {};
            ::sigaction(SIGCHLD, nullptr, &after);
            // The expected text has no such ending, so a change of handler or flags fails the
            // comparison.
            if (after.sa_handler != before.sa_handler || after.sa_flags != before.sa_flags) {
                text += "disposition changed";
            }
            return text;
        });
        EXPECT_EQ(outcome, "20, Pravel [exec_cli] child exited with code 3\n");
    }
}

TEST_F(ExecCliTest, TraceLinesPrecedeTheRun) {
    const std::string program = script("ok.sh", "exit 0\n");
    const std::string missing = (m_dir / "missing").string();
    const std::string outcome = test::in_forked_process([&] {
        // The switch is turned on only in the forked copy; expect_result_line relies on its being
        // off in the test process.
        enable_trace();
        CerrCapture capture;
        const int result =
            exec_cli(program, {"--headless", "", "a b"}, inherited_environment(), 7s);
        // This start fails, so its trace lines must appear without a result line after them. The
        // text printed in the handler goes to the same capture, and its place there shows that the
        // trace was written before the exception.
        try {
            (void)exec_cli(missing, {"x"}, inherited_environment(), 3600s);
        } catch (const bp::process_error& e) {
            std::cerr << "thrown: " << e.what() << std::endl;
        }
        return std::to_string(result) + "\n" + capture.text();
    });
    // An argument gets a line of its own after three spaces, so the empty one leaves a line of
    // just those spaces.
    EXPECT_EQ(outcome,
              "0\n"
              "Pravel [exec_cli] using program " +
                  program +
                  "\n"
                  "Pravel [exec_cli] using a timeout of 7 seconds\n"
                  "Pravel [exec_cli] using args ...\n"
                  "   --headless\n"
                  "   \n"
                  "   a b\n"
                  "Pravel [exec_cli] child exited with code 0\n"
                  "Pravel [exec_cli] using program " +
                  missing +
                  "\n"
                  "Pravel [exec_cli] using a timeout of 3600 seconds\n"
                  "Pravel [exec_cli] using args ...\n"
                  "   x\n"
                  "thrown: execve failed: No such file or directory\n");
}

// The capture hides whatever the search writes to std::cerr. The tests below take an empty path to
// mean that there is no office and skip.
std::string office_on_path() {
    CerrCapture capture;
    return find_office_executable();
}

TEST_F(ExecCliTest, RunsTheRealOffice) {
    const std::string office = office_on_path();
    if (office.empty()) GTEST_SKIP() << "no office on PATH";
    // The profile argument marks this test's office processes among those of other tests.
    const std::string profile = "-env:UserInstallation=file://" + m_dir.path().string();
    const Outcome outcome = run_exec(office, {"--version", profile}, inherited_environment(), 120s);
    EXPECT_EQ(outcome.result, kExecSucceeded);
    expect_result_line(outcome.lines, "Pravel [exec_cli] child exited with code 0");
    // A process that outlived the launcher would still carry the profile argument and be found
    // here.
    EXPECT_EQ(test::live_processes_with_argument_containing(m_dir.path().string()),
              std::vector<int>{});
}

TEST_F(ExecCliTest, StopsTheWholeRealOfficeAtTheLimit) {
    const std::string office = office_on_path();
    if (office.empty()) GTEST_SKIP() << "no office on PATH";
    // Headless without a document, the office keeps running; the launcher's child does the work.
    const std::string profile = "-env:UserInstallation=file://" + m_dir.path().string();
    const Outcome outcome = run_exec(office, {"--headless", profile}, inherited_environment(), 2s);
    EXPECT_EQ(outcome.result, kExecTimedOut);
    // The directory shows that the office had really begun its work before the limit; otherwise
    // the empty list below would say little about stopping a running one.
    EXPECT_TRUE(fs::exists(m_dir / "user")) << "the office had not started its profile";
    EXPECT_EQ(test::live_processes_with_argument_containing(m_dir.path().string()),
              std::vector<int>{});
}

}  // namespace
}  // namespace pravel
