#include "exec/exec_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/env.hpp>
#include <boost/process/exception.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/extend.hpp>
#include <cerrno>
#include <iostream>
#include <system_error>
#include <thread>

#include "common/file_descriptor.h"
#include "exec/child_status.h"
#include "exec/interrupts.h"
#include "exec/process_tree.h"
#include "trace/trace.h"

namespace bp = boost::process;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

// Hooks into the launch. The new process reports its id through a close-on-exec pipe, because
// when its execve fails Boost throws without reaping it; and a failed fork, which the launch
// reports by no exception at all, is remembered.
class LaunchWatch : public bp::extend::handler {
  public:
    LaunchWatch() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_read.reset(fds[0]);
        m_write.reset(fds[1]);
        ::fcntl(m_read.get(), F_SETFD, FD_CLOEXEC);
        ::fcntl(m_write.get(), F_SETFD, FD_CLOEXEC);
        ::fcntl(m_read.get(), F_SETFL, O_NONBLOCK);
    }
    LaunchWatch(const LaunchWatch&) = delete;
    LaunchWatch& operator=(const LaunchWatch&) = delete;

    template <class Executor>
    void on_fork_error(Executor& /*exec*/, const std::error_code& ec) const {
        m_fork_error = ec;
    }

    // Runs in the new process, between fork and execve: only async-signal-safe calls here.
    template <class Executor>
    void on_exec_setup(Executor& /*exec*/) const {
        restore_signal_mask_for_exec();
        const pid_t pid = ::getpid();
        if (m_write.is_open() && ::write(m_write.get(), &pid, sizeof pid) < 0) {
            // Nothing to do about it: the process would then stay a zombie.
        }
    }

    // Reaps the new process after a failed start; it is killed first in case it did start.
    void reap_failed_start() const noexcept {
        pid_t pid = 0;
        if (!m_read.is_open() || ::read(m_read.get(), &pid, sizeof pid) != sizeof pid) return;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != 0) return;  // reaped now, or not ours
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }

    [[nodiscard]] const std::error_code& fork_error() const { return m_fork_error; }

  private:
    FileDescriptor m_read;
    FileDescriptor m_write;
    mutable std::error_code m_fork_error;
};

bp::child launch(const std::string& program, const std::vector<std::string>& args,
                 const bp::environment& environment) {
    // Boost would take an empty executable for a command line and search PATH for it.
    if (program.empty()) {
        throw bp::process_error(std::error_code(ENOENT, std::system_category()), "execve failed");
    }
    LaunchWatch watch;
    try {
        bp::child child(bp::exe(program), bp::args(args), bp::env(environment), watch);
        if (!child.valid()) throw bp::process_error(watch.fork_error(), "fork() failed");
        return child;
    } catch (const bp::process_error&) {
        watch.reap_failed_start();
        throw;
    }
}

Clock::time_point deadline_after(std::chrono::seconds limit) {
    const auto now = Clock::now();
    if (limit <= std::chrono::seconds::zero()) return now;
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
    return limit >= room ? Clock::time_point::max() : now + limit;
}

// Boost 1.74's wait_for is not used: it replaces the SIGCHLD handler while it waits, and a child
// that ended before the wait began is only noticed when the limit has passed. Polling waitpid
// (WNOHANG, so a stopped child counts as running) changes nothing in the process; the pause grows
// from 1 ms to 8 ms, so a child that ends quickly is not held up.
bool wait_until(bp::child& child, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        std::error_code ec;
        const bool running = child.running(ec);
        if (ec) throw bp::process_error(ec, "wait_for error");
        if (!running) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(8));
    }
}

// Kills the running child's whole tree, reaps the child and waits for its descendants to go;
// `ec` holds the error of the signal to the child, which is then not waited for.
void kill_and_reap(bp::child& child, std::error_code& ec) {
    const std::vector<ProcessRecord> descendants = kill_process_tree(child.id(), ec);
    if (ec) return;
    std::error_code ignored;
    child.wait(ignored);
    wait_until_ended(descendants, kKillGrace);
    reap_adopted_orphans();
}

// Kills and reaps a child still running at the limit; one that ended meanwhile is only reaped.
void terminate_after_limit(bp::child& child) {
    std::error_code ec;
    if (!child.running(ec)) {
        if (ec) throw bp::process_error(ec, "terminate error");
        return;
    }
    kill_and_reap(child, ec);
    if (ec) throw bp::process_error(ec, "terminate error");
}

// Kills and reaps the child if an exception leaves the call while it still runs.
class ChildCleanup {
  public:
    explicit ChildCleanup(bp::child& child) : m_child(child) {}
    ~ChildCleanup() {
        std::error_code ec;
        if (m_child.running(ec)) kill_and_reap(m_child, ec);
    }
    ChildCleanup(const ChildCleanup&) = delete;
    ChildCleanup& operator=(const ChildCleanup&) = delete;

  private:
    bp::child& m_child;
};

}  // namespace

int exec_cli(const std::string& program, const std::vector<std::string>& args,
             const bp::environment& environment, std::chrono::seconds limit) {
    return exec_cli_with_outcome(program, args, environment, limit).result;
}

ExecOutcome exec_cli_with_outcome(const std::string& program, const std::vector<std::string>& args,
                                  const bp::environment& environment, std::chrono::seconds limit) {
    if (is_trace_enabled()) {
        std::cerr << kExecTag << "using program " << program << std::endl;
        std::cerr << kExecTag << "using a timeout of " << limit.count() << " seconds" << std::endl;
        std::cerr << kExecTag << "using args ..." << std::endl;
        for (const std::string& arg : args) std::cerr << "   " << arg << std::endl;
    }

    const ChildStatusKept keep_status;
    adopt_orphaned_descendants();
    // Registered before the launch, so that an interrupt during the launch still finds it.
    WatchedProcess watched;
    bp::child child = launch(program, args, environment);
    watched.started(child.id());
    const ChildCleanup cleanup(child);

    if (wait_until(child, deadline_after(limit))) {
        // Before anything is printed: after an interrupt's clean-up killed the child, nothing
        // may go on as if the office had ended by itself.
        watched.ended();
        const int exit_code = child.exit_code();
        reap_adopted_orphans();
        std::cerr << kExecTag << "child exited with code " << exit_code << std::endl;
        ExecOutcome outcome;
        outcome.result = exit_code == 0 ? kExecSucceeded : kExecFailed;
        const int status = child.native_exit_code();
        if (WIFSIGNALED(status)) {
            outcome.signal = WTERMSIG(status);
        } else {
            outcome.exit_code = exit_code;
        }
        return outcome;
    }

    std::cerr << kExecTag << "timeout, terminating child" << std::endl;
    terminate_after_limit(child);
    child.wait();
    watched.ended();
    ExecOutcome outcome;
    outcome.result = kExecTimedOut;
    return outcome;
}

}  // namespace pravel
