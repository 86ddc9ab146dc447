/*
 * Runs each task on its own thread and joins it later. A thread's last step is to put its id in
 * m_finished; the next start() joins the threads listed there, and the destructor joins the rest.
 * One mutex guards both lists.
 */
#include "server/background_work.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pravel {

BackgroundWork::~BackgroundWork() {
    std::list<std::thread> threads;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock but joined without it, because each ending task needs the mutex
        // to report its id.
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads) thread.join();
}

void BackgroundWork::start(std::function<void()> task) {
    // Must come before the lock below, since it locks the same non-recursive mutex itself.
    join_finished();
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Added under the lock, so a task that ends at once cannot report its id before its thread is
    // in the list.
    m_threads.emplace_back([this, task = std::move(task)] {
        task();
        const std::lock_guard<std::mutex> done(m_mutex);
        m_finished.push_back(std::this_thread::get_id());
    });
}

std::size_t BackgroundWork::running() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.size() - m_finished.size();
}

// Threads that ended are joined when the next one starts, so that they never pile up.
void BackgroundWork::join_finished() {
    std::vector<std::thread> ended;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::thread::id id : m_finished) {
            const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                         [id](const std::thread& t) { return t.get_id() == id; });
            if (it == m_threads.end()) continue;
            ended.push_back(std::move(*it));
            m_threads.erase(it);
        }
        m_finished.clear();
    }
    for (std::thread& thread : ended) thread.join();
}

}  // namespace pravel
