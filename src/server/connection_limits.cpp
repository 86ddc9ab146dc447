/*
 * Keeps the service within its bounds on descriptors, open connections and requests served at
 * once. ConnectionTable holds borrowed pointers and evicts by phase and rate, while ServiceTurns
 * queues callbacks until a turn is free. Neither class locks.
 */
#include "server/connection_limits.h"

#include <sys/resource.h>

#include <utility>

namespace pravel {

std::uint64_t raise_open_file_limit(std::uint64_t wanted) noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        // The hard limit caps the raise: with a soft limit of 1024 and a hard one of 4096, wanting
        // 2000 gives 2000 and wanting 10000 gives 4096.
        const rlim_t raised = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted
                                  ? static_cast<rlim_t>(wanted)
                                  : limit.rlim_max;
        rlimit changed = limit;
        changed.rlim_cur = raised;
        // When the change is refused, the old limit is the one reported.
        if (::setrlimit(RLIMIT_NOFILE, &changed) == 0) limit = changed;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
}

bool ConnectionTable::make_room() {
    // Ends because each successful close_cheapest() takes one entry out of m_open.
    while (m_open.size() >= m_max_open) {
        if (!close_cheapest()) return false;
    }
    return true;
}

bool ConnectionTable::close_cheapest() {
    TrackedConnection* victim = cheapest();
    if (victim == nullptr) return false;
    // The connection may leave the table during this call; the erase below then finds nothing, and
    // it uses the pointer only as a key.
    victim->evict();
    // One that did not leave at once must not be chosen again and again.
    m_open.erase(victim);
    return true;
}

TrackedConnection* ConnectionTable::cheapest() const {
    using Phase = TrackedConnection::Phase;
    TrackedConnection* slowest = nullptr;
    double slowest_rate = 0;
    for (TrackedConnection* connection : m_open) {
        const Phase phase = connection->phase();
        // The set has no order, so which idle or lingering connection is met first is arbitrary.
        if (phase == Phase::idle || phase == Phase::lingering) return connection;
        if (phase == Phase::serving) continue;
        const double rate = connection->rate();
        if (slowest == nullptr || rate < slowest_rate) {
            slowest = connection;
            slowest_rate = rate;
        }
    }
    return slowest;
}

void ConnectionTable::for_each(const std::function<void(TrackedConnection&)>& visit) const {
    for (TrackedConnection* connection : m_open) visit(*connection);
}

void ServiceTurns::take(std::function<void()> start) {
    if (m_taken < m_most) {
        // Counted before the call, so that a start() that gives its turn back at once finds it
        // taken.
        ++m_taken;
        start();
        return;
    }
    m_waiting.push_back(std::move(start));
}

void ServiceTurns::give_back() {
    if (m_waiting.empty()) {
        if (m_taken > 0) --m_taken;
        return;
    }
    // Moved out and popped before it runs, so that next() may itself call take() or give_back().
    // m_taken stays as it is: with 64 taken and one waiting, 64 are still taken afterwards.
    std::function<void()> next = std::move(m_waiting.front());
    m_waiting.pop_front();
    next();  // the turn passes on
}

}  // namespace pravel
