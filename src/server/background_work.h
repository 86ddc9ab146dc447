#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace pravel {

// Work of the service that may block for long (a download, a webhook's delivery, waiting for a
// conversion) and so runs on a thread of its own, off the io thread and the offices' threads.
// The destructor waits for every task still running; tasks must end by themselves (each is
// bounded by its deadlines).
class BackgroundWork {
  public:
    BackgroundWork() = default;
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `task` on a new thread; `task` must not throw.
    void start(std::function<void()> task);

    [[nodiscard]] std::size_t running() const;

  private:
    void join_finished();

    mutable std::mutex m_mutex;
    std::list<std::thread> m_threads;
    std::list<std::thread::id> m_finished;  // ended, not yet joined
};

}  // namespace pravel
