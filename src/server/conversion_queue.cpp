#include "server/conversion_queue.h"

#include <exception>
#include <utility>

namespace pravel {

ConversionQueue::ConversionQueue(DocumentConverter& converter, int workers, std::size_t capacity)
    : m_converter(converter), m_capacity(capacity) {
    m_workers.reserve(static_cast<std::size_t>(workers));
    const std::lock_guard<std::mutex> lock(m_mutex);  // m_workers is read under it
    for (int i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
}

ConversionQueue::~ConversionQueue() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

std::optional<std::future<ConversionQueue::Results>> ConversionQueue::try_submit(
    DocumentSettings settings, std::vector<Input> inputs, std::filesystem::path output_dir) {
    Job job{std::move(settings), std::move(inputs), std::move(output_dir), {}, {}};
    std::future<Results> result = job.promise.get_future();
    if (!push(std::move(job))) return std::nullopt;
    return result;
}

bool ConversionQueue::try_submit(DocumentSettings settings, std::vector<Input> inputs,
                                 std::filesystem::path output_dir, Completion done) {
    return push(
        {std::move(settings), std::move(inputs), std::move(output_dir), {}, std::move(done)});
}

bool ConversionQueue::push(Job job) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A worker without a request takes one at once; only the others have to wait.
        if (m_stopping || m_jobs.size() + m_busy >= m_capacity + m_workers.size()) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

std::size_t ConversionQueue::waiting() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}

void ConversionQueue::work() {
    for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) return;  // stopping, and nothing left to do
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        lock.unlock();
        Results results;
        try {
            results = m_converter.convert(job.settings, job.inputs, job.output_dir);
        } catch (const std::exception&) {
            // The request still gets an answer: a 500 naming no server-side detail.
            results.assign(job.inputs.size(), DocumentResult{});
            for (DocumentResult& fault : results) fault.cause = "fault";
        }
        // Free again before the answer is given, so that a client's next request finds room.
        lock.lock();
        --m_busy;
        lock.unlock();
        if (job.done) {
            job.done(results);
        } else {
            job.promise.set_value(std::move(results));
        }
    }
}

}  // namespace pravel
