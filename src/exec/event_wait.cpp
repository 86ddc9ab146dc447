#include "exec/event_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace pravel {

namespace {

// How long a source without a descriptor may go unlooked at.
constexpr std::chrono::milliseconds kBlindPause{8};

// ppoll's bound for `deadline`: none (wait for the descriptors alone) when there is none.
const timespec* bound_for(const std::optional<EventWait::Clock::time_point>& deadline,
                          timespec& storage) {
    if (!deadline) return nullptr;
    const auto left = std::max(*deadline - EventWait::Clock::now(), EventWait::Clock::duration{});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    storage.tv_sec = static_cast<time_t>(seconds.count());
    storage.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    return &storage;
}

}  // namespace

void EventWait::add(int fd) {
    if (fd < 0) {
        m_blind = true;
        return;
    }
    m_fds.push_back(fd);
}

void EventWait::until(Clock::time_point deadline) {
    m_deadline = m_deadline ? std::min(*m_deadline, deadline) : deadline;
}

void EventWait::until(Clock::time_point start, std::chrono::seconds limit) {
    // Compared in seconds: a limit of centuries does not fit the clock's nanoseconds.
    if (limit >=
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start)) {
        return;  // never, in effect
    }
    until(start + limit);
}

void EventWait::wait() {
    if (m_blind) until(Clock::now() + kBlindPause);
    if (m_fds.empty() && !m_deadline) throw std::logic_error("a wait for nothing");
    std::vector<pollfd> polled;
    for (const int fd : m_fds) polled.push_back({fd, POLLIN, 0});
    timespec storage{};
    const timespec* bound = bound_for(m_deadline, storage);
    // An interrupted wait returns as if woken: the caller looks at everything again anyway.
    (void)::ppoll(polled.data(), polled.size(), bound, nullptr);
    m_fds.clear();
    m_deadline.reset();
    m_blind = false;
}

WakeSignal::WakeSignal() noexcept : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeSignal::signal() const noexcept {
    if (!m_fd.is_open()) return;
    const std::uint64_t one = 1;
    // Only a counter at its maximum refuses the write, and that one still wakes the waiter.
    (void)!::write(m_fd.get(), &one, sizeof one);
}

void WakeSignal::clear() const noexcept {
    if (!m_fd.is_open()) return;
    std::uint64_t count = 0;
    (void)!::read(m_fd.get(), &count, sizeof count);
}

bool wait_readable(int fd, EventWait::Clock::time_point deadline) {
    EventWait wait;
    wait.add(fd);
    wait.until(deadline);
    wait.wait();
    if (fd < 0) return false;
    pollfd polled{fd, POLLIN, 0};
    return ::poll(&polled, 1, 0) > 0;
}

}  // namespace pravel
