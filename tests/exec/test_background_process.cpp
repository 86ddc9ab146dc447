#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/process/environment.hpp>
#include <boost/process/exception.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exec/background_process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

bool is_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Polls until the process has ended; the test's own time limit bounds a process that never does.
void wait_for_end(BackgroundProcess& process) {
    while (!process.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class BackgroundProcessTest : public testing::Test {
  protected:
    std::string script(const std::string& name, const std::string& body) {
        const fs::path path = m_dir / name;
        test::write_script(path, body);
        return path.string();
    }
    [[nodiscard]] fs::path output() const { return m_dir / "output.txt"; }

    ScratchDir m_dir;
};

TEST_F(BackgroundProcessTest, ReportsHowTheChildEndedAndKeepsItsOutput) {
    struct Case {
        const char* name;
        const char* body;
        int exit_code;
        int end_signal;
    };
    const std::vector<Case> cases{
        {"exit 0", "echo out; echo err >&2; exit 0\n", 0, 0},
        {"exit 3", "echo out; echo err >&2; exit 3\n", 3, 0},
        {"own signal 11", "echo out; echo err >&2; ulimit -c 0; kill -SEGV $$; sleep 10\n", -1,
         SIGSEGV},
        {"stopped for a while",
         "echo out; echo err >&2; (sleep 0.3; kill -CONT $$) & kill -STOP $$; exit 4\n", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output());
        BackgroundProcess process(script("child.sh", c.body), {},
                                  boost::this_process::environment(), output());
        wait_for_end(process);
        EXPECT_EQ(process.exit_code(), c.exit_code);
        EXPECT_EQ(process.end_signal(), c.end_signal);
        EXPECT_TRUE(is_gone(process.pid())) << "the child was not reaped";
        // Both streams go to the file, none to the caller's.
        EXPECT_EQ(test::read_file(output()), "out\nerr\n");
    }
}

TEST_F(BackgroundProcessTest, ChildGetsItsArgumentsAndExactlyTheGivenEnvironment) {
    boost::process::environment environment;
    environment.set("ONLY_THIS", "a value with = and spaces");
    // HOME stands for everything of this process's environment that must not be passed on.
    ASSERT_NE(std::getenv("HOME"), nullptr);
    BackgroundProcess process("/bin/sh",
                              {"-c", "echo \"$1|$ONLY_THIS|${HOME-unset}\"", "sh", "x y"},
                              environment, output());
    wait_for_end(process);
    EXPECT_EQ(process.exit_code(), 0);
    EXPECT_EQ(test::read_file(output()), "x y|a value with = and spaces|unset\n");
}

TEST_F(BackgroundProcessTest, KillTreeEndsTheChildAndItsDescendants) {
    // Every process of the tree carries the scratch path in an argument.
    fs::create_symlink("/bin/sleep", m_dir / "sleeper");
    const std::string sleeper = (m_dir / "sleeper").string();
    const std::string ready = (m_dir / "ready").string();
    const std::string program =
        script("tree.sh", "'" + sleeper + "' 300 &\n(  '" + sleeper + "' 301 ) &\ntouch '" + ready +
                              "'\n'" + sleeper + "' 302\n");
    BackgroundProcess process(program, {}, boost::this_process::environment(), output());
    while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(process.poll());
    process.kill_tree();
    EXPECT_TRUE(process.poll());
    EXPECT_EQ(process.end_signal(), SIGKILL);
    EXPECT_EQ(test::live_processes_with_argument_containing(m_dir.path().string()),
              std::vector<int>{});
}

TEST_F(BackgroundProcessTest, DestructorEndsAChildStillRunning) {
    fs::create_symlink("/bin/sleep", m_dir / "sleeper");
    pid_t pid = 0;
    {
        BackgroundProcess process((m_dir / "sleeper").string(), {"300"},
                                  boost::this_process::environment(), output());
        pid = process.pid();
    }
    EXPECT_TRUE(is_gone(pid));
}

// The owner (this program) is killed while a process of the child's group is stopped, as after
// Ctrl-Z and kill -9, or when it is killed halfway through ending a tree. The kernel then sends
// the orphaned group SIGHUP and SIGCONT: the launcher may die of it before its watchdog acts,
// and the office, which ignores SIGHUP, is left to a reaper. It must still be ended (found by
// its profile argument), and the watchdog must not die of the SIGHUP itself.
TEST_F(BackgroundProcessTest, NothingOfTheTreeOutlivesAKilledOwnerWhenTheLauncherDiesFirst) {
    fs::create_symlink("/bin/sleep", m_dir / "sleeper");
    const std::string ready = (m_dir / "ready").string();
    const std::string launcher = script(
        "launcher.sh",
        "/usr/bin/python3 -c 'import signal, sys, time; signal.signal(signal.SIGHUP, "
        "signal.SIG_IGN); open(sys.argv[2], \"w\").close(); time.sleep(300)' \"$1\" '" +
            ready + "' &\n'" + (m_dir / "sleeper").string() + "' 303 &\nkill -STOP $!\nwait\n");
    const std::string profile = "-env:UserInstallation=file://" + (m_dir / "profile").string();
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        // An owner in a process group of its own, like a command started from a shell.
        ::setpgid(0, 0);
        ::close(told[0]);
        try {
            BackgroundProcess process(launcher, {profile}, boost::this_process::environment(),
                                      output());
            while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (::write(told[1], "r", 1) != 1) ::_exit(1);
            for (;;) ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(told[1]);
    char byte = 0;
    ASSERT_EQ(::read(told[0], &byte, 1), 1) << "the owner could not start its child";
    ::close(told[0]);
    ASSERT_EQ(::kill(owner, SIGKILL), 0);
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
    // The watchdogs end the rest on their own; the limit only bounds a failure.
    EXPECT_TRUE(test::no_process_left_with_argument_containing(m_dir.path().string(),
                                                               std::chrono::seconds(30)))
        << ::testing::PrintToString(
               test::live_processes_with_argument_containing(m_dir.path().string()));
}

TEST_F(BackgroundProcessTest, FailedStartThrowsTheProcessErrorAndLeavesNoChild) {
    const std::string garbage = (m_dir / "garbage").string();
    test::write_file(garbage, "neither a script nor a binary\n");
    fs::permissions(garbage, fs::perms::all);
    struct Case {
        const char* name;
        std::string program;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"missing", (m_dir / "missing").string(), "execve failed: No such file or directory"},
        {"empty path", "", "execve failed: No such file or directory"},
        {"not a valid executable", garbage, "execve failed: Exec format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            BackgroundProcess process(c.program, {}, boost::this_process::environment(), output());
            ADD_FAILURE() << "no exception";
        } catch (const boost::process::process_error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
        // No child of this process is left, not even a zombie.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

}  // namespace
}  // namespace pravel
