#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>

namespace pravel {

// The bounds the HTTP front keeps for each connection and for all of them.
struct FrontLimits {
    std::chrono::seconds header_timeout{10};  // the whole request head, from its first wait
    std::chrono::seconds body_timeout{30};    // the whole body, from the end of the head
    std::size_t min_body_bytes = 10 * 1024;   // a body must bring at least this much ...
    std::chrono::seconds rate_window{10};     // ... in each window of this length
    std::size_t max_open = 2000;              // connections open at once
    std::size_t max_in_service = 64;          // requests served at once
    std::uint64_t linger_bytes = std::uint64_t{64} << 20;  // read and dropped after an early answer
    std::chrono::seconds linger_time{10};                  // at most this long
};

// Raises this process's soft limit of open files so that `wanted` descriptors fit, up to the
// hard limit; never lowers it. Returns the soft limit in force afterwards.
std::uint64_t raise_open_file_limit(std::uint64_t wanted) noexcept;

// What the connection table needs to know of a connection.
class TrackedConnection {
  public:
    enum class Phase {
        idle,       // waiting for a request that has not begun (new, or kept alive)
        head,       // reading a request's head
        body,       // reading a request's body
        serving,    // waiting for its answer, or sending it
        lingering,  // answered early, dropping the rest of the body
    };
    [[nodiscard]] virtual Phase phase() const = 0;
    // Bytes received per second in the current phase, for choosing the slowest sender.
    [[nodiscard]] virtual double rate() const = 0;
    // Closes the connection at once (no answer); it then leaves the table itself.
    virtual void evict() = 0;

  protected:
    ~TrackedConnection() = default;
};

// The open connections, used from one thread. When a new one would pass the cap, room is made by
// closing one that costs the least to lose: one lingering or idle first, then the slowest one
// still sending its request. A connection that is served is never closed for room.
class ConnectionTable {
  public:
    explicit ConnectionTable(std::size_t max_open) : m_max_open(max_open) {}

    void add(TrackedConnection& connection) { m_open.insert(&connection); }
    void remove(TrackedConnection& connection) { m_open.erase(&connection); }
    [[nodiscard]] std::size_t size() const { return m_open.size(); }

    // Closes connections until one more fits; false when none could be closed.
    [[nodiscard]] bool make_room();
    // Closes the one that costs least to lose; false when every one is being served.
    [[nodiscard]] bool close_cheapest();

    // Calls `visit` for each open connection (which must not add or remove any).
    void for_each(const std::function<void(TrackedConnection&)>& visit) const;

  private:
    [[nodiscard]] TrackedConnection* cheapest() const;

    std::size_t m_max_open;
    std::unordered_set<TrackedConnection*> m_open;
};

// The turns of requests to be served: at most `most` at once, the others wait in their order.
// Used from one thread.
class ServiceTurns {
  public:
    explicit ServiceTurns(std::size_t most) : m_most(most) {}

    // `start` is called now when there is room, else when a turn ends.
    void take(std::function<void()> start);
    // A turn taken ends; the next waiting one starts.
    void give_back();

  private:
    std::size_t m_most;
    std::size_t m_taken = 0;
    std::deque<std::function<void()>> m_waiting;
};

}  // namespace pravel
