#include <gtest/gtest.h>

#include <boost/process/environment.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exec/background_process.h"
#include "exec/event_wait.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;
using Clock = EventWait::Clock;

// A bound that only a missed event reaches.
constexpr std::chrono::seconds kBound{60};

// However a child ends, its end wakes a wait on it (readable before the bound), and it is then
// reaped; a child that runs (or is stopped) does not wake it.
TEST(EventWaitTest, AChildsEndWakesTheWait) {
    struct Case {
        const char* name;
        const char* body;
    };
    const std::vector<Case> cases{
        {"exits with 0", "exit 0\n"},
        {"exits with 3", "exit 3\n"},
        {"ends by its own signal", "ulimit -c 0; kill -SEGV $$; sleep 10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        test::write_script(scratch / "child.sh", c.body);
        BackgroundProcess child((scratch / "child.sh").string(), {},
                                boost::this_process::environment(), scratch / "output.txt");
        ASSERT_GE(child.end_fd(), 0);
        EXPECT_TRUE(wait_readable(child.end_fd(), Clock::now() + kBound));
        EXPECT_TRUE(child.poll());
    }
}

TEST(EventWaitTest, ARunningOrStoppedChildWakesItOnlyAtItsEnd) {
    ScratchDir scratch;
    test::write_script(scratch / "child.sh", "kill -STOP $$; exec sleep 300\n");
    BackgroundProcess child((scratch / "child.sh").string(), {}, boost::this_process::environment(),
                            scratch / "output.txt");
    EXPECT_FALSE(wait_readable(child.end_fd(), Clock::now()));
    EXPECT_FALSE(child.poll());
    child.kill_tree();
    EXPECT_TRUE(wait_readable(child.end_fd(), Clock::now() + kBound));
}

// Several sources in one wait: the one that fires wakes it; a deadline that has passed returns
// at once; a wait with nothing to wake it is refused rather than sleeping for ever.
TEST(EventWaitTest, OneWaitOverSeveralSourcesAndDeadlines) {
    ScratchDir scratch;
    test::write_script(scratch / "sleeper.sh", "exec sleep 300\n");
    test::write_script(scratch / "quick.sh", "exit 0\n");
    BackgroundProcess sleeper((scratch / "sleeper.sh").string(), {},
                              boost::this_process::environment(), scratch / "a.txt");
    BackgroundProcess quick((scratch / "quick.sh").string(), {}, boost::this_process::environment(),
                            scratch / "b.txt");
    EventWait wait;
    wait.add(sleeper.end_fd());
    wait.add(quick.end_fd());
    wait.until(Clock::now() + kBound);
    // Centuries, more than the clock's nanoseconds hold: never, in effect.
    wait.until(Clock::now(), std::chrono::seconds(std::numeric_limits<std::int64_t>::max() / 2));
    wait.wait();
    EXPECT_TRUE(quick.poll());
    EXPECT_FALSE(sleeper.poll());

    EventWait passed;
    passed.until(Clock::now() - std::chrono::seconds(1));
    passed.wait();

    EventWait nothing;
    EXPECT_THROW(nothing.wait(), std::logic_error);
}

// A signal from another thread wakes a wait that has no deadline; one given before the wait
// began is not lost (it wakes the wait at once), and once cleared the signal no longer wakes it.
TEST(EventWaitTest, AWakeSignalFromAnotherThreadWakesTheWaitAndIsClearedByTheWaiter) {
    const WakeSignal wake;
    ASSERT_GE(wake.fd(), 0);
    EXPECT_FALSE(wait_readable(wake.fd(), Clock::now()));

    std::thread other([&wake] { wake.signal(); });
    EventWait wait;
    wait.add(wake.fd());
    wait.wait();  // no deadline: only the signal ends it
    other.join();
    EXPECT_TRUE(wait_readable(wake.fd(), Clock::now()));  // readable until cleared

    wake.signal();
    wake.signal();
    wake.clear();  // one clear takes every signal so far
    EXPECT_FALSE(wait_readable(wake.fd(), Clock::now()));
    wake.signal();
    EXPECT_TRUE(wait_readable(wake.fd(), Clock::now() + kBound));
}

}  // namespace
}  // namespace pravel
