/*
 * Checks that FileLock makes a second holder wait, calls its waiting callback once, and gets the
 * lock when the first lets go, and that a lock file in a missing directory leaves it unheld. The
 * contest is between two threads of one process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/file_lock.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

TEST(FileLockTest, SecondHolderWaitsUntilTheFirstReleases) {
    test::ScratchDir dir;
    const fs::path path = dir / "lock";
    std::optional<FileLock> first;
    first.emplace(path, [] { ADD_FAILURE() << "an unheld lock made the first holder wait"; });
    ASSERT_TRUE(first->held());
    EXPECT_TRUE(fs::exists(path));

    std::mutex mutex;
    std::condition_variable waiting_cv;
    bool waiting = false;
    std::atomic<bool> second_held{false};
    int waits = 0;
    std::thread second([&] {
        const FileLock lock(path, [&] {
            const std::lock_guard<std::mutex> guard(mutex);
            ++waits;
            waiting = true;
            waiting_cv.notify_one();
        });
        second_held = lock.held();
    });
    {
        // Blocks until the callback has run, so the second thread has met the held lock before
        // first.reset() releases it; otherwise waits could stay 0.
        std::unique_lock<std::mutex> guard(mutex);
        waiting_cv.wait(guard, [&] { return waiting; });
    }
    EXPECT_FALSE(second_held);  // still waiting while the first holds the lock
    first.reset();
    second.join();
    EXPECT_TRUE(second_held);
    EXPECT_EQ(waits, 1);
}

TEST(FileLockTest, NoLockWhereTheFileCannotBeMade) {
    test::ScratchDir dir;
    const FileLock lock(dir / "missing" / "lock", [] { ADD_FAILURE() << "waited"; });
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace pravel
