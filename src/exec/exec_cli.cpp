#include "exec/exec_cli.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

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

// Kills the child's whole tree, with the orphans this process adopted from it (it is this
// process's only child), and reaps them all; nothing when the child has ended and was reaped.
void end_child_tree(BackgroundProcess& child) noexcept {
    child.kill_tree(AdoptedOrphans::belong_to_root);
    reap_adopted_orphans();
}

}  // namespace

int exec_cli(const std::string& program, const std::vector<std::string>& args,
             const boost::process::environment& environment, std::chrono::seconds limit) {
    return exec_cli_with_outcome(program, args, environment, limit).result;
}

// The child's end is waited for on its pidfd, and only then reaped with waitpid (WNOHANG, so a
// stopped child counts as running): nothing in the process changes, unlike Boost 1.74's wait_for,
// which replaces the SIGCHLD handler while it waits.
ExecOutcome exec_cli_with_outcome(const std::string& program, const std::vector<std::string>& args,
                                  const boost::process::environment& environment,
                                  std::chrono::seconds limit, std::uint64_t memory_limit) {
    CliChild child(program, args, environment, limit, memory_limit);
    for (;;) {
        if (const std::optional<ExecOutcome> outcome = child.poll(Clock::now())) return *outcome;
        EventWait wait;
        child.wait_on(wait);
        wait.wait();
    }
}

CliChild::CliChild(const std::string& program, const std::vector<std::string>& args,
                   const boost::process::environment& environment, std::chrono::seconds limit,
                   std::uint64_t memory_limit, ChildOutput output, const fs::path& output_file)
    : m_memory(memory_limit), m_output(output), m_output_file(output_file) {
    if (is_trace_enabled()) {
        trace_line(kExecTag, "using program ", program);
        trace_line(kExecTag, "using a timeout of ", limit.count(), " seconds");
        trace_line(kExecTag, "using args ...");
        for (const std::string& arg : args) write_diagnostic_line("   " + arg);
    }
    adopt_orphaned_descendants();
    if (output == ChildOutput::relayed) {
        m_output_watch = std::make_unique<FolderWatch>(fs::absolute(output_file).parent_path());
    }
    m_child = std::make_unique<BackgroundProcess>(
        program, args, environment, output == ChildOutput::shared ? fs::path() : output_file);
    m_deadline = deadline_after(limit);
}

void CliChild::relay() {
    if (m_output != ChildOutput::relayed) return;
    if (m_output_watch) m_output_watch->drain();
    std::ifstream in(m_output_file, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(m_relayed));
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const std::streamsize got = in.gcount();
        write_diagnostic_text(std::string(buffer, static_cast<std::size_t>(got)));
        m_relayed += static_cast<std::uintmax_t>(got);
    }
}

void CliChild::wait_on(EventWait& wait) const {
    if (m_outcome) return;
    wait.add(m_child->end_fd());
    if (m_output_watch) wait.add(m_output_watch->fd());
    wait.until(m_deadline);
    if (const auto sample = m_memory.next_sample()) wait.until(*sample);
}

bool CliChild::tells_end() const { return m_output != ChildOutput::dropped || is_trace_enabled(); }

CliChild::~CliChild() {
    if (!m_child->poll()) end_child_tree(*m_child);
}

std::optional<ExecOutcome> CliChild::poll(Clock::time_point now) {
    if (m_outcome) return m_outcome;
    // The poll that sees the end also waits out an interrupt's clean-up (WatchedProcess), before
    // anything is printed: after that clean-up killed the child, nothing may go on as if the
    // office had ended by itself.
    relay();
    if (m_child->poll()) {
        reap_adopted_orphans();
        // What the office's tree wrote up to its end stands before the line that tells it.
        relay();
        ExecOutcome outcome;
        // The signal that ended the child stands as its code, as it always has.
        const int code = m_child->end_signal() != 0 ? m_child->end_signal() : m_child->exit_code();
        if (tells_end()) {
            write_diagnostic_line(kExecTag + std::string("child exited with code ") +
                                  std::to_string(code));
        }
        outcome.result = code == 0 ? kExecSucceeded : kExecFailed;
        outcome.signal = m_child->end_signal();
        if (outcome.signal == 0) outcome.exit_code = m_child->exit_code();
        m_outcome = outcome;
        return m_outcome;
    }
    if (now < m_deadline && !m_memory.exceeded(m_child->pid(), now, m_child->watchdog()))
        return std::nullopt;

    const bool over_memory = m_memory.exceeded(m_child->pid(), now, m_child->watchdog());
    if (tells_end()) {
        write_diagnostic_line(kExecTag +
                              std::string(over_memory ? "memory limit reached" : "timeout") +
                              ", terminating child");
    }
    if (over_memory) trace_line(kExecTag, "the child's processes held ", m_memory.peak(), " bytes");
    end_child_tree(*m_child);
    relay();
    ExecOutcome outcome;
    outcome.result = over_memory ? kExecOverMemory : kExecTimedOut;
    m_outcome = outcome;
    return m_outcome;
}

}  // namespace pravel
