#include "exec/process_tree.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "common/file_descriptor.h"
#include "exec/event_wait.h"
#endif

namespace pravel {

#ifdef __linux__

namespace fs = std::filesystem;

namespace {

struct ProcessStat {
    pid_t pid = 0;
    pid_t ppid = 0;
    char state = 0;
    unsigned long long start_time = 0;
};

// The fields of a /proc/.../stat file that matter here; empty when the process is gone.
std::optional<ProcessStat> read_stat(const fs::path& stat_path) {
    std::ifstream in(stat_path);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name in parentheses may itself contain spaces and parentheses.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    ProcessStat stat;
    std::istringstream head(line.substr(0, name_end));
    head >> stat.pid;
    std::istringstream fields(line.substr(name_end + 1));
    fields >> stat.state >> stat.ppid;
    // Skip the fields between the parent id and the start time (the 5th to the 21st).
    std::string skipped;
    for (int i = 5; i <= 21; ++i) fields >> skipped;
    fields >> stat.start_time;
    if (!head || !fields) return std::nullopt;
    return stat;
}

std::optional<ProcessStat> read_stat(pid_t pid) {
    return read_stat(fs::path("/proc") / std::to_string(pid) / "stat");
}

// Whether the arguments of `pid` (its /proc cmdline, each ended by a NUL) hold `text`.
bool has_argument_holding(pid_t pid, const std::string& text) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    return arguments.find(text) != std::string::npos;
}

std::vector<ProcessStat> all_processes() {
    std::vector<ProcessStat> result;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto stat = read_stat(it->path() / "stat")) result.push_back(*stat);
    }
    return result;
}

bool is_ended_state(char state) { return state == 'Z' || state == 'X'; }

// True when every thread of `pid` is stopped or the process has ended: it cannot be inside a
// fork any more, so all its children are visible in /proc.
bool is_settled(pid_t pid) {
    std::error_code ec;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        const auto stat = read_stat(it->path() / "stat");
        if (stat && stat->state != 'T' && stat->state != 't' && !is_ended_state(stat->state)) {
            return false;
        }
    }
    return true;
}

bool is_same_live_process(const ProcessRecord& record) {
    const auto stat = read_stat(record.pid);
    return stat && stat->start_time == record.start_time && !is_ended_state(stat->state);
}

}  // namespace

ProcessRecord record_process(pid_t pid) noexcept {
    try {
        if (const auto stat = read_stat(pid)) return {pid, stat->start_time};
    } catch (...) {
    }
    return {pid, 0};
}

std::vector<ProcessRecord> kill_process_tree(const ProcessRecord& root) noexcept {
    std::vector<ProcessRecord> killed;
    try {
        if (!is_same_live_process(root)) return killed;
        killed = stop_descendants(root.pid);
        killed.push_back(root);
    } catch (...) {
    }
    kill_processes(killed);
    return killed;
}

std::vector<ProcessRecord> kill_children_of_this_process() noexcept {
    std::vector<ProcessRecord> killed;
    try {
        const pid_t self = ::getpid();
        for (const ProcessStat& stat : all_processes()) {
            if (stat.ppid != self || is_ended_state(stat.state)) continue;
            const std::vector<ProcessRecord> tree = kill_process_tree({stat.pid, stat.start_time});
            killed.insert(killed.end(), tree.begin(), tree.end());
        }
    } catch (...) {
    }
    return killed;
}

std::vector<ProcessRecord> kill_children_with_argument(const std::string& text) noexcept {
    std::vector<ProcessRecord> killed;
    try {
        const pid_t self = ::getpid();
        for (const ProcessStat& stat : all_processes()) {
            if (stat.ppid != self || is_ended_state(stat.state)) continue;
            if (!has_argument_holding(stat.pid, text)) continue;
            const std::vector<ProcessRecord> tree = kill_process_tree({stat.pid, stat.start_time});
            killed.insert(killed.end(), tree.begin(), tree.end());
        }
    } catch (...) {
    }
    return killed;
}

std::size_t resident_kib_with_argument(const std::string& text) noexcept {
    std::size_t total = 0;
    try {
        for (const ProcessStat& stat : all_processes()) {
            if (is_ended_state(stat.state) || !has_argument_holding(stat.pid, text)) continue;
            std::ifstream in(fs::path("/proc") / std::to_string(stat.pid) / "status");
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("VmRSS:", 0) != 0) continue;
                total += std::stoull(line.substr(6));
                break;
            }
        }
    } catch (...) {
    }
    return total;
}

void adopt_orphaned_descendants() noexcept { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<ProcessRecord> stop_descendants(pid_t root, AdoptedOrphans adopted) noexcept {
    std::vector<ProcessRecord> found;
    try {
        ::kill(root, SIGSTOP);
        // Orphans of the tree are children of this process now; the walk starts from both.
        const pid_t self = ::getpid();
        std::set<pid_t> members{root};
        if (adopted == AdoptedOrphans::belong_to_root) members.insert(self);
        // A process that never settles (e.g. in an uninterruptible sleep) must not hold us up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            bool added = false;
            for (const ProcessStat& stat : all_processes()) {
                if (members.count(stat.ppid) != 0 && members.count(stat.pid) == 0) {
                    ::kill(stat.pid, SIGSTOP);
                    members.insert(stat.pid);
                    found.push_back({stat.pid, stat.start_time});
                    added = true;
                }
            }
            if (added) continue;
            // This process itself is not stopped; its children cannot fork while it is not.
            if (std::all_of(members.begin(), members.end(),
                            [&](pid_t pid) { return pid == self || is_settled(pid); }) ||
                std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            // No event tells that a process which is not a child of this one has stopped: pidfds
            // and inotify say nothing of stops, and waitid reports them for one's own children
            // only. So the walk looks again after a pause that grows.
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(8));
        }
    } catch (...) {
        // Out of memory: kill what has been found so far.
    }
    return found;
}

void kill_processes(const std::vector<ProcessRecord>& processes) noexcept {
    try {
        for (const ProcessRecord& record : processes) {
            if (is_same_live_process(record)) ::kill(record.pid, SIGKILL);
        }
    } catch (...) {
    }
}

void reap_adopted_orphans() noexcept {
    try {
        const pid_t self = ::getpid();
        for (const ProcessStat& stat : all_processes()) {
            if (stat.ppid == self && is_ended_state(stat.state)) {
                int status = 0;
                ::waitpid(stat.pid, &status, WNOHANG);
            }
        }
    } catch (...) {
    }
}

void wait_until_ended(const std::vector<ProcessRecord>& processes,
                      std::chrono::milliseconds limit) noexcept {
    try {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // A pidfd is readable once its process has ended, a zombie too (child or not); one opened
        // after the id was taken by another process is told apart by the record's start time.
        std::vector<std::pair<ProcessRecord, FileDescriptor>> running;
        for (const ProcessRecord& record : processes) {
            FileDescriptor end(static_cast<int>(::syscall(SYS_pidfd_open, record.pid, 0)));
            if (is_same_live_process(record)) running.emplace_back(record, std::move(end));
        }
        while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
            EventWait wait;
            for (const auto& [record, end] : running) wait.add(end.get());
            wait.until(deadline);
            wait.wait();
            running.erase(
                std::remove_if(running.begin(), running.end(),
                               [](const auto& r) { return !is_same_live_process(r.first); }),
                running.end());
        }
    } catch (...) {
    }
}

#else

ProcessRecord record_process(pid_t pid) noexcept { return {pid, 0}; }

std::vector<ProcessRecord> kill_process_tree(const ProcessRecord& root) noexcept {
    // Without /proc only the process itself is known; on macOS soffice is the office itself.
    ::kill(root.pid, SIGKILL);
    return {root};
}

std::vector<ProcessRecord> kill_children_of_this_process() noexcept { return {}; }

std::vector<ProcessRecord> kill_children_with_argument(const std::string& /*text*/) noexcept {
    return {};
}

std::size_t resident_kib_with_argument(const std::string& /*text*/) noexcept { return 0; }

void adopt_orphaned_descendants() noexcept {}

void reap_adopted_orphans() noexcept {}

std::vector<ProcessRecord> stop_descendants(pid_t /*root*/, AdoptedOrphans /*adopted*/) noexcept {
    return {};
}

void kill_processes(const std::vector<ProcessRecord>& processes) noexcept {
    for (const ProcessRecord& record : processes) ::kill(record.pid, SIGKILL);
}

void wait_until_ended(const std::vector<ProcessRecord>& /*processes*/,
                      std::chrono::milliseconds /*limit*/) noexcept {}

#endif

std::vector<ProcessRecord> kill_process_tree(pid_t root, std::error_code& ec,
                                             AdoptedOrphans adopted) noexcept {
    const std::vector<ProcessRecord> descendants = stop_descendants(root, adopted);
    ec.clear();
    if (::kill(root, SIGKILL) != 0) ec = std::error_code(errno, std::system_category());
    kill_processes(descendants);
    return descendants;
}

}  // namespace pravel
