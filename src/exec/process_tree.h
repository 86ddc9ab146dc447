#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

namespace pravel {

// One process, told apart from a later process that gets the same id by its start time.
struct ProcessRecord {
    pid_t pid = 0;
    unsigned long long start_time = 0;  // clock ticks after boot
};

// The record of a running process; start_time stays 0 where it cannot be read (no /proc).
[[nodiscard]] ProcessRecord record_process(pid_t pid) noexcept;

// Stops `root` and every process descended from it, then sends them all SIGKILL, if `root` is
// still the process recorded; returns every process signalled, `root` included.
std::vector<ProcessRecord> kill_process_tree(const ProcessRecord& root) noexcept;

// kill_process_tree for every child of this process, among them the orphans it adopted; returns
// every process signalled. Empty where the process tree cannot be read.
std::vector<ProcessRecord> kill_children_of_this_process() noexcept;

// kill_process_tree for every child of this process one of whose arguments holds `text` (e.g. an
// office's profile URL: the office an ended launcher left, adopted by this process, which would
// otherwise go on holding that profile); returns every process signalled. Empty where the process
// tree cannot be read.
std::vector<ProcessRecord> kill_children_with_argument(const std::string& text) noexcept;

// The resident memory (VmRSS, KiB) of every live process one of whose arguments holds `text`,
// summed; 0 where the process table cannot be read.
[[nodiscard]] std::size_t resident_kib_with_argument(const std::string& text) noexcept;

// Makes this process the reaper of its orphaned descendants (Linux; elsewhere nothing happens):
// a descendant whose parent has ended is re-parented to this process instead of process 1, so it
// stays in the tree below this process and can still be found, ended and reaped.
void adopt_orphaned_descendants() noexcept;

// Whether the children this process adopted (see adopt_orphaned_descendants) belong to a tree:
// they do when its root is this process's only child; with several children at once nothing
// tells whose orphans they are.
enum class AdoptedOrphans { belong_to_root, ignored };

// Stops `root` with SIGSTOP and every process descended from it, so that none of them can start
// new processes, and returns the descendants found (not `root` itself). With belong_to_root,
// processes adopted by this process count as descendants of `root`, so `root` must then be this
// process's only child. Where the process tree cannot be read (no /proc, e.g. on macOS) nothing
// is signalled and the result is empty.
std::vector<ProcessRecord> stop_descendants(
    pid_t root, AdoptedOrphans adopted = AdoptedOrphans::belong_to_root) noexcept;

// Sends SIGKILL to `root` and all its descendants, which are stopped first so that none can start
// new processes meanwhile (the office launcher would otherwise leave the real office running as an
// orphan). `ec` holds the error of the signal to `root`; returns the descendants signalled, for
// wait_until_ended. `root` itself is left for its parent to reap.
std::vector<ProcessRecord> kill_process_tree(
    pid_t root, std::error_code& ec,
    AdoptedOrphans adopted = AdoptedOrphans::belong_to_root) noexcept;

// Sends SIGKILL to each of `processes` that is still the process recorded; errors are ignored.
void kill_processes(const std::vector<ProcessRecord>& processes) noexcept;

// Reaps the ended children of this process, which after its own child has been waited for are
// adopted orphans; children still running are left alone.
void reap_adopted_orphans() noexcept;

// How long killed processes are given to disappear before the one who killed them goes on anyway.
constexpr std::chrono::milliseconds kKillGrace{2000};

// Waits at most `limit` until each of `processes` is gone or a zombie. Orphans are not always
// reaped (PID 1 need not do it), so a zombie counts as ended.
void wait_until_ended(const std::vector<ProcessRecord>& processes,
                      std::chrono::milliseconds limit) noexcept;

}  // namespace pravel
