#pragma once

#include <sys/types.h>

#include <chrono>
#include <system_error>
#include <vector>

namespace pravel {

// One process, told apart from a later process that gets the same id by its start time.
struct ProcessRecord {
    pid_t pid = 0;
    unsigned long long start_time = 0;  // clock ticks after boot
};

// Stops `root` with SIGSTOP and every process descended from it, so that none of them can start
// new processes, and returns the descendants found (not `root` itself). Where the process tree
// cannot be read (no /proc, e.g. on macOS) nothing is signalled and the result is empty.
std::vector<ProcessRecord> stop_descendants(pid_t root) noexcept;

// Sends SIGKILL to `root` and all its descendants, which are stopped first so that none can start
// new processes meanwhile (the office launcher would otherwise leave the real office running as an
// orphan). `ec` holds the error of the signal to `root`; returns the descendants signalled, for
// wait_until_ended. `root` itself is left for its parent to reap.
std::vector<ProcessRecord> kill_process_tree(pid_t root, std::error_code& ec) noexcept;

// Sends SIGKILL to each of `processes` that is still the process recorded; errors are ignored.
void kill_processes(const std::vector<ProcessRecord>& processes) noexcept;

// Waits at most `limit` until each of `processes` is gone or a zombie. Orphans are not always
// reaped (PID 1 need not do it), so a zombie counts as ended.
void wait_until_ended(const std::vector<ProcessRecord>& processes,
                      std::chrono::milliseconds limit) noexcept;

}  // namespace pravel
