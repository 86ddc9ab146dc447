#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "server/document_converter.h"

namespace pravel {

// A bounded queue of conversion requests in front of a DocumentConverter, worked off by a fixed
// number of threads (one per office). A request that finds the queue full is refused at once,
// never made to wait. The converter is borrowed and must outlive the queue.
class ConversionQueue {
  public:
    ConversionQueue(DocumentConverter& converter, int workers, std::size_t capacity);
    // Finishes the requests taken already and those still waiting, then joins the workers.
    ~ConversionQueue();
    ConversionQueue(const ConversionQueue&) = delete;
    ConversionQueue& operator=(const ConversionQueue&) = delete;

    using Results = std::vector<DocumentResult>;

    // Queues one request; nothing when every worker is busy and `capacity` requests are waiting
    // already (with capacity 0: when every worker is converting). The future's
    // value is the converter's results; a converter that throws gives server_fault results.
    [[nodiscard]] std::optional<std::future<Results>> try_submit(DocumentSettings settings,
                                                                 std::vector<Input> inputs,
                                                                 std::filesystem::path output_dir);

    // The same, with `done` called on the worker's thread with the results instead of a
    // future (so that no thread waits for them); false when refused as above. `done` must not
    // throw.
    using Completion = std::function<void(const Results&)>;
    [[nodiscard]] bool try_submit(DocumentSettings settings, std::vector<Input> inputs,
                                  std::filesystem::path output_dir, Completion done);

    [[nodiscard]] std::size_t waiting() const;

  private:
    struct Job {
        DocumentSettings settings;
        std::vector<Input> inputs;
        std::filesystem::path output_dir;
        std::promise<Results> promise;
        Completion done;  // when set, instead of the promise
    };
    [[nodiscard]] bool push(Job job);
    void work();

    DocumentConverter& m_converter;
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::size_t m_busy = 0;  // workers converting a request
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace pravel
