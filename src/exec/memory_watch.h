#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pravel {

// The resident memory of `root` and every process descended from it, in bytes, read from /proc
// (each process's resident set, so pages two of them share count twice: the sum errs on the
// high side). 0 where the tree cannot be read (no /proc, or the process is gone). `left_out` and
// what descends from it do not count: the child's watchdog (exec/owner_watch.h) sits in the tree
// but is a copy of this process, not of the program watched.
[[nodiscard]] std::uint64_t tree_resident_bytes(pid_t root, pid_t left_out = -1) noexcept;

// Watches a process tree against a bound on its resident memory. It samples at most once per
// interval, so that a caller polling every few milliseconds does not read /proc that often; with
// no bound (0) it never reads anything.
class MemoryWatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{20};

    explicit MemoryWatch(std::uint64_t limit) : m_limit(limit) {}

    // True once a sample of `root`'s tree has been over the bound; samples when the interval
    // has passed since the last sample.
    // `left_out` as for tree_resident_bytes.
    [[nodiscard]] bool exceeded(pid_t root, Clock::time_point now, pid_t left_out = -1) noexcept;

    [[nodiscard]] std::uint64_t limit() const { return m_limit; }
    // When the next sample is due; none without a bound (nothing is ever sampled then).
    [[nodiscard]] std::optional<Clock::time_point> next_sample() const {
        if (m_limit == 0 || m_exceeded) return std::nullopt;
        return m_next_sample;
    }
    // The largest sample so far.
    [[nodiscard]] std::uint64_t peak() const { return m_peak; }

  private:
    std::uint64_t m_limit;
    std::uint64_t m_peak = 0;
    bool m_exceeded = false;
    Clock::time_point m_next_sample{};
};

}  // namespace pravel
