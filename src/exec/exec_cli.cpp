#include "exec/exec_cli.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "exec/background_process.h"
#include "exec/child_status.h"
#include "exec/memory_watch.h"
#include "exec/process_tree.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(std::chrono::seconds limit) {
    const auto now = Clock::now();
    if (limit <= std::chrono::seconds::zero()) return now;
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
    return limit >= room ? Clock::time_point::max() : now + limit;
}

// Polling waitpid (WNOHANG, so a stopped child counts as running) changes nothing in the process,
// unlike Boost 1.74's wait_for, which replaces the SIGCHLD handler while it waits. The pause grows
// from 1 ms to 8 ms, so a child that ends quickly is not held up.
// False also when the child's tree is over its memory bound.
bool wait_until(BackgroundProcess& child, Clock::time_point deadline, MemoryWatch& memory) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (child.poll()) return true;
        const auto now = Clock::now();
        if (now >= deadline || memory.exceeded(child.pid(), now)) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(8));
    }
}

// Kills the child's whole tree, with the orphans this process adopted from it (it is this
// process's only child), and reaps them all; nothing when the child has ended and was reaped.
void end_child_tree(BackgroundProcess& child) noexcept {
    child.kill_tree(AdoptedOrphans::belong_to_root);
    reap_adopted_orphans();
}

// Ends the child's tree if an exception leaves the call while it still runs.
class ChildCleanup {
  public:
    explicit ChildCleanup(BackgroundProcess& child) : m_child(child) {}
    ~ChildCleanup() {
        if (!m_child.poll()) end_child_tree(m_child);
    }
    ChildCleanup(const ChildCleanup&) = delete;
    ChildCleanup& operator=(const ChildCleanup&) = delete;

  private:
    BackgroundProcess& m_child;
};

}  // namespace

int exec_cli(const std::string& program, const std::vector<std::string>& args,
             const boost::process::environment& environment, std::chrono::seconds limit) {
    return exec_cli_with_outcome(program, args, environment, limit).result;
}

ExecOutcome exec_cli_with_outcome(const std::string& program, const std::vector<std::string>& args,
                                  const boost::process::environment& environment,
                                  std::chrono::seconds limit, std::uint64_t memory_limit) {
    if (is_trace_enabled()) {
        std::cerr << kExecTag << "using program " << program << std::endl;
        std::cerr << kExecTag << "using a timeout of " << limit.count() << " seconds" << std::endl;
        std::cerr << kExecTag << "using args ..." << std::endl;
        for (const std::string& arg : args) std::cerr << "   " << arg << std::endl;
    }

    const ChildStatusKept keep_status;
    adopt_orphaned_descendants();
    BackgroundProcess child(program, args, environment, fs::path());
    const ChildCleanup cleanup(child);

    ExecOutcome outcome;
    MemoryWatch memory(memory_limit);
    // The poll that sees the end also waits out an interrupt's clean-up (WatchedProcess), before
    // anything is printed: after that clean-up killed the child, nothing may go on as if the
    // office had ended by itself.
    if (wait_until(child, deadline_after(limit), memory)) {
        reap_adopted_orphans();
        // The signal that ended the child stands as its code, as it always has.
        const int code = child.end_signal() != 0 ? child.end_signal() : child.exit_code();
        std::cerr << kExecTag << "child exited with code " << code << std::endl;
        outcome.result = code == 0 ? kExecSucceeded : kExecFailed;
        outcome.signal = child.end_signal();
        if (outcome.signal == 0) outcome.exit_code = child.exit_code();
        return outcome;
    }

    const bool over_memory = memory.exceeded(child.pid(), Clock::now());
    std::cerr << kExecTag << (over_memory ? "memory limit reached" : "timeout")
              << ", terminating child" << std::endl;
    if (over_memory && is_trace_enabled()) {
        std::cerr << kExecTag << "the child's processes held " << memory.peak() << " bytes"
                  << std::endl;
    }
    end_child_tree(child);
    outcome.result = over_memory ? kExecOverMemory : kExecTimedOut;
    return outcome;
}

}  // namespace pravel
