/*
 * Checks a queue that passes conversion requests to workers and refuses those it has no place for.
 * The tests hold the workers inside HeldConverter, so that it is known what is being converted
 * while other requests wait or are refused. Releasing the converter lets the accepted requests
 * finish, and get then returns their results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "server/conversion_queue.h"

namespace pravel {
namespace {

// Holds every conversion until released, so that the queue's state can be looked at.
class HeldConverter : public DocumentConverter {
  public:
    std::vector<DocumentResult> convert(const DocumentSettings&, const std::vector<Input>& inputs,
                                        const std::filesystem::path& output_dir) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_started;
        m_changed.notify_all();
        // Waiting gives up the mutex, so other workers can enter convert and release can set the
        // flag.
        m_changed.wait(lock, [this] { return m_released; });
        // Only the first input's name is looked at, and the exception ends the whole request.
        if (inputs.front().name == "throw") throw std::runtime_error("broken");
        std::vector<DocumentResult> results;
        for (const Input& input : inputs) {
            DocumentResult result;
            result.kind = DocumentStatus::converted;
            result.pdf = output_dir / (input.name + ".pdf");
            results.push_back(result);
        }
        return results;
    }
    Readiness readiness() const override { return {1, 0}; }

    void wait_started(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The time limit turns a worker that never starts into a failure instead of a hang. A
        // failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(
            m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_started >= count; }));
    }
    void release() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is never set back, so conversions started after this pass straight through.
        m_released = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    bool m_released = false;
};

std::vector<Input> inputs(const std::string& name) { return {{"/in/" + name, name}}; }

TEST(ConversionQueue, AFullQueueRefusesAtOnceAndEveryAcceptedRequestIsAnswered) {
    HeldConverter converter;
    ConversionQueue queue(converter, 1, 2);
    auto first = queue.try_submit({}, inputs("a"), "/out/1");
    ASSERT_TRUE(first);
    converter.wait_started(1);  // the one worker holds the first request
    auto second = queue.try_submit({}, inputs("b"), "/out/2");
    auto third = queue.try_submit({}, inputs("c"), "/out/3");
    ASSERT_TRUE(second && third);
    // The wait above makes this count certain: the first request is with the worker, and only b
    // and c wait.
    EXPECT_EQ(queue.waiting(), 2u);
    EXPECT_FALSE(queue.try_submit({}, inputs("d"), "/out/4"));
    converter.release();
    EXPECT_EQ(first->get().front().pdf, "/out/1/a.pdf");
    EXPECT_EQ(second->get().front().pdf, "/out/2/b.pdf");
    EXPECT_EQ(third->get().front().pdf, "/out/3/c.pdf");
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(ConversionQueue, AThrowingConverterGivesServerFaults) {
    HeldConverter converter;
    // Released beforehand, so that convert reaches its throw without being held.
    converter.release();
    ConversionQueue queue(converter, 2, 1);
    auto pending = queue.try_submit({}, {{"/in/throw", "throw"}, {"/in/x", "x"}}, "/out");
    ASSERT_TRUE(pending);
    const ConversionQueue::Results results = pending->get();
    // One exception ends the request, yet each of its two documents gets a result, including "x",
    // whose name does not cause the throw.
    ASSERT_EQ(results.size(), 2u);
    for (const DocumentResult& result : results) {
        EXPECT_EQ(result.kind, DocumentStatus::server_fault);
    }
}

TEST(ConversionQueue, WithoutAQueueOnlyAnIdleWorkerTakesARequest) {
    HeldConverter converter;
    ConversionQueue queue(converter, 1, 0);
    // With no waiting places, this request is accepted only because the worker is idle.
    auto first = queue.try_submit({}, inputs("a"), "/out");
    ASSERT_TRUE(first);
    EXPECT_FALSE(queue.try_submit({}, inputs("b"), "/out"));  // before or after it is taken
    converter.wait_started(1);
    EXPECT_FALSE(queue.try_submit({}, inputs("c"), "/out"));
    converter.release();
    EXPECT_EQ(first->get().size(), 1u);
}

}  // namespace
}  // namespace pravel
