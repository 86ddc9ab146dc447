#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "common/file_descriptor.h"

namespace pravel {

// One sleep over everything a scheduler waits for: descriptors that become readable when
// something happened (a child's pidfd at its end, a folder watch at a change, a pipe) and the
// earliest of its deadlines (a time limit, the next memory sample). Gathered afresh for each
// wait: add what may wake it, then wait().
class EventWait {
  public:
    using Clock = std::chrono::steady_clock;

    // Wakes the wait when `fd` becomes readable (or hangs up). A negative `fd` stands for a
    // source that has no descriptor (a kernel without pidfds or inotify): the wait then wakes
    // after a few milliseconds, as a poll of that source needs.
    void add(int fd);
    // Wakes the wait at `deadline` at the latest.
    void until(Clock::time_point deadline);
    // Wakes the wait once `limit` has passed after `start` (however long the limit).
    void until(Clock::time_point start, std::chrono::seconds limit);

    // Sleeps until a descriptor added is readable or the earliest deadline has come; returns at
    // once when that deadline has passed. Nothing to wait for is a logic error (it would never
    // wake). Forgets what was added.
    void wait();

  private:
    std::vector<int> m_fds;
    std::optional<Clock::time_point> m_deadline;
    bool m_blind = false;  // a source without a descriptor was added
};

// A descriptor by which one thread wakes another's EventWait (an eventfd), for a scheduler
// whose news come from other threads as well as from its children: signal() from any thread;
// the waiter calls clear() before it looks at what changed, so that news that come after the
// look wake its next wait. Without an eventfd (none could be made) fd() is -1, which EventWait
// treats as a source to look at every few milliseconds.
class WakeSignal {
  public:
    WakeSignal() noexcept;

    void signal() const noexcept;
    void clear() const noexcept;
    [[nodiscard]] int fd() const noexcept { return m_fd.get(); }

  private:
    FileDescriptor m_fd;
};

// Sleeps until `fd` is readable or `deadline` has come; true when it is readable. A negative
// `fd` sleeps a few milliseconds and says false.
[[nodiscard]] bool wait_readable(int fd, EventWait::Clock::time_point deadline);

}  // namespace pravel
