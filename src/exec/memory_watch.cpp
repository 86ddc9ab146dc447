#include "exec/memory_watch.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace pravel {

namespace {

std::uint64_t resident_bytes(pid_t pid) {
    // statm: size, resident, ... in pages; far cheaper to read than status or smaps.
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(in >> size >> resident)) return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The children of every thread of `pid` (the kernel lists them per thread that forked them).
void add_children(pid_t pid, std::vector<pid_t>& out) {
    std::error_code ec;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "children");
        pid_t child = 0;
        while (in >> child) out.push_back(child);
    }
}

}  // namespace

std::uint64_t tree_resident_bytes(pid_t root, pid_t left_out) noexcept {
    try {
        std::uint64_t total = 0;
        std::vector<pid_t> pending{root};
        // Bounded, in case /proc changes under the walk in a way that makes it loop.
        for (std::size_t visited = 0; !pending.empty() && visited < 4096; ++visited) {
            const pid_t pid = pending.back();
            pending.pop_back();
            if (pid == left_out) continue;
            total += resident_bytes(pid);
            add_children(pid, pending);
        }
        return total;
    } catch (...) {
        return 0;
    }
}

bool MemoryWatch::exceeded(pid_t root, Clock::time_point now, pid_t left_out) noexcept {
    if (m_limit == 0 || m_exceeded) return m_exceeded;
    if (now < m_next_sample) return false;
    m_next_sample = now + kInterval;
    const std::uint64_t sample = tree_resident_bytes(root, left_out);
    if (sample > m_peak) m_peak = sample;
    m_exceeded = sample > m_limit;
    return m_exceeded;
}

}  // namespace pravel
