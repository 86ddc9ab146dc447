#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/process/environment.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec_cli.h"
#include "exec/interrupts.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// Written by the clean-up callback; set before the fork, so the forked process knows it.
std::string g_marker_path;

void write_marker() noexcept { test::write_file(g_marker_path, "cleaned"); }

constexpr std::chrono::seconds kBound{30};

// Runs `body` in a forked process: the interrupt handling can be installed once per process,
// and it ends the process.
class Forked {
  public:
    explicit Forked(const std::function<void()>& body) {
        std::cout.flush();
        std::cerr.flush();
        m_pid = ::fork();
        if (m_pid == 0) {
            body();
            ::_exit(0);
        }
    }
    ~Forked() {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            (void)wait();
        }
    }
    Forked(const Forked&) = delete;
    Forked& operator=(const Forked&) = delete;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_waited = true;
        return status;
    }

  private:
    pid_t m_pid = -1;
    bool m_waited = false;
};

TEST(InterruptsTest, SignalEndsTheOfficeTreeCleansUpAndEndsTheProcessBySignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        g_marker_path = (dir / "marker").string();
        // A launcher with a grandchild, as soffice has soffice.bin; every process of the tree
        // carries the scratch path in an argument. The started program records its blocked
        // signals, which must be those of the program before the handling was installed.
        fs::create_symlink("/bin/sleep", dir / "sleeper");
        const std::string sleeper = (dir / "sleeper").string();
        const fs::path launcher = dir / "launcher.sh";
        test::write_script(launcher, "grep SigBlk /proc/self/status > '" + (dir / "mask").string() +
                                         "'\n'" + sleeper + "' 300 &\necho started > '" +
                                         (dir / "started").string() + "'\n'" + sleeper + "' 301\n");
        Forked process([&] {
            install_interrupt_handling(&write_marker);
            (void)exec_cli(launcher.string(), {}, boost::this_process::environment(),
                           std::chrono::seconds(600));
            test::write_file(dir / "went-on", "the run went on after the signal");
        });
        ASSERT_TRUE(test::eventually([&] { return fs::exists(dir / "started"); }, kBound));
        ASSERT_EQ(::kill(process.pid(), signal), 0);
        const int status = process.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(test::read_file(dir / "marker"), "cleaned");
        EXPECT_FALSE(fs::exists(dir / "went-on"));
        EXPECT_TRUE(test::no_process_left_with_argument_containing(dir.path().string(), kBound));
#ifdef __linux__
        std::string expected_mask = test::run({"grep", "SigBlk", "/proc/self/status"}).out;
        EXPECT_EQ(test::read_file(dir / "mask"), expected_mask);
#endif
    }
}

#ifdef __linux__
TEST(InterruptsTest, SignalEndsAnOrphanedOfficeToo) {
    // The launcher leaves its office running and ends: the office is this process's child now.
    ScratchDir dir;
    g_marker_path = (dir / "marker").string();
    fs::create_symlink("/bin/sleep", dir / "sleeper");
    const fs::path launcher = dir / "launcher.sh";
    test::write_script(launcher, "'" + (dir / "sleeper").string() + "' 300 &\n");
    Forked process([&] {
        install_interrupt_handling(&write_marker);
        (void)exec_cli(launcher.string(), {}, boost::this_process::environment(),
                       std::chrono::seconds(600));
        test::write_file(dir / "launched", "");
        for (;;) wait_while_interrupted();
    });
    ASSERT_TRUE(test::eventually([&] { return fs::exists(dir / "launched"); }, kBound));
    ASSERT_FALSE(test::live_processes_with_argument_containing(dir.path().string()).empty());
    ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
    const int status = process.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(test::no_process_left_with_argument_containing(dir.path().string(), kBound));
}
#endif

TEST(InterruptsTest, SignalIgnoredByTheCallerStaysIgnored) {
    ScratchDir dir;
    g_marker_path = (dir / "marker").string();
    Forked process([&] {
        ::signal(SIGHUP, SIG_IGN);
        install_interrupt_handling(&write_marker);
        // SIGHUP keeps its disposition and is not taken by the clean-up; SIGINT is.
        sigset_t blocked;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        struct sigaction hangup {};
        ::sigaction(SIGHUP, nullptr, &hangup);
        if (sigismember(&blocked, SIGHUP) || !sigismember(&blocked, SIGINT) ||
            hangup.sa_handler != SIG_IGN) {
            ::_exit(1);
        }
        ::kill(::getpid(), SIGHUP);  // discarded when sent
        wait_while_interrupted();
    });
    const int status = process.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(dir / "marker"));
}

TEST(InterruptsTest, SignalWithNothingRegisteredStillEndsTheProcess) {
    ScratchDir dir;
    g_marker_path = (dir / "marker").string();
    Forked process([] {
        install_interrupt_handling(&write_marker);
        ::kill(::getpid(), SIGTERM);
        // The clean-up ends the process; a normal end must not overtake it.
        for (;;) wait_while_interrupted();
    });
    const int status = process.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(test::read_file(dir / "marker"), "cleaned");
}

}  // namespace
}  // namespace pravel
