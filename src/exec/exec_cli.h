#pragma once

#include <boost/process/environment.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_watch.h"
#include "exec/child_status.h"
#include "exec/event_wait.h"
#include "exec/memory_watch.h"

namespace pravel {

enum ExecResult : int {
    kExecSucceeded = 0,    // the child exited with 0 within the limit
    kExecFailed = 20,      // any other exit code, or ended by a signal
    kExecTimedOut = 23,    // the limit passed; the child and its descendants were killed
    kExecOverMemory = 24,  // the tree held more than its memory bound; it was killed
};

// How one run ended: the result above, and the child's exit code or the signal that ended it.
struct ExecOutcome {
    int result = kExecFailed;
    int exit_code = -1;  // when the child exited, else -1
    int signal = 0;      // when a signal ended the child, else 0
};

// Runs `program` (no shell, no PATH search) with argv = program + args and exactly `environment`,
// sharing this process's streams, working directory and process group; waits at most `limit`.
// Never leaves the child or its descendants running, also those whose parent has ended (on Linux
// this process becomes their reaper, see adopt_orphaned_descendants). Throws
// boost::process::process_error when the child cannot be started. A thin layer over
// BackgroundProcess with the child sharing this process's streams.
// While it runs, the child is registered for the clean-up after an interrupt (exec/interrupts.h),
// and it starts with the signal mask the program had before that clean-up was installed.
[[nodiscard]] int exec_cli(const std::string& program, const std::vector<std::string>& args,
                           const boost::process::environment& environment,
                           std::chrono::seconds limit);

// exec_cli, telling also how the child ended. With a `memory_limit` (bytes; 0: none) the
// resident memory of the child's tree is sampled while it runs (exec/memory_watch.h), and a tree
// over it is killed like one at the time limit.
[[nodiscard]] ExecOutcome exec_cli_with_outcome(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const boost::process::environment& environment,
                                                std::chrono::seconds limit,
                                                std::uint64_t memory_limit = 0);

class BackgroundProcess;

// Where a CliChild's standard output and standard error go.
enum class ChildOutput {
    shared,   // this process's streams, written by the child itself
    relayed,  // a file of its own, copied onto standard error as it grows, so that whatever this
              // process puts on its standard error sees each piece before it appears
    dropped,  // a file of its own, not shown; exec_cli's lines at its end are not printed either
};

// exec_cli's child for a caller that watches it among other work instead of waiting for it: the
// same start (its trace lines, this process's streams, the orphans adopted), the same lines at
// its end, the same kill of its whole tree at the limit or the memory bound. Destroying it while
// the child runs ends the child's tree.
class CliChild {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts the child as exec_cli does; throws like it. Unless `output` is shared, the child's
    // output goes to `output_file` (created, or appended to).
    CliChild(const std::string& program, const std::vector<std::string>& args,
             const boost::process::environment& environment, std::chrono::seconds limit,
             std::uint64_t memory_limit, ChildOutput output = ChildOutput::shared,
             const std::filesystem::path& output_file = {});
    ~CliChild();
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // Never blocks. Once the child has ended (exec_cli's line printed), or has been killed at the
    // limit or the bound (exec_cli's lines printed), how; until then nothing. A relayed output
    // is copied up to its end so far, and wholly before exec_cli's lines.
    [[nodiscard]] std::optional<ExecOutcome> poll(Clock::time_point now);

    // Adds to `wait` what poll() answers: the child's end, its limit, the next memory sample
    // and, relayed, the growth of its output.
    void wait_on(EventWait& wait) const;

    [[nodiscard]] const BackgroundProcess& process() const { return *m_child; }

  private:
    const ChildStatusKept m_keep_status;
    Clock::time_point m_deadline;
    MemoryWatch m_memory;
    std::unique_ptr<BackgroundProcess> m_child;
    std::optional<ExecOutcome> m_outcome;
    ChildOutput m_output;
    std::filesystem::path m_output_file;
    std::uintmax_t m_relayed = 0;                 // bytes of the output file already copied
    std::unique_ptr<FolderWatch> m_output_watch;  // the output file's folder, when relayed

    // Copies what the child wrote since the last call onto standard error (relayed output only).
    void relay();
    // exec_cli's own line, unless the output is dropped.
    [[nodiscard]] bool tells_end() const;
};

}  // namespace pravel
