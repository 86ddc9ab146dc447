#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "exec/memory_watch.h"

namespace pravel {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// A child whose child holds `mib` MiB of touched memory until it is killed: the memory lies one
// level below the root, as the real office lies below its launcher.
class GrownTree {
  public:
    explicit GrownTree(std::size_t mib) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_root = ::fork();
        if (m_root == 0) {
            const pid_t grandchild = ::fork();
            if (grandchild == 0) {
                std::vector<char> block(mib * kMiB);
                std::memset(block.data(), 1, block.size());
                const char ready = 'r';
                if (::write(fds[1], &ready, 1) != 1) ::_exit(1);
                ::pause();
                ::_exit(0);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        char ready = 0;
        m_ready = ::read(fds[0], &ready, 1) == 1;
        ::close(fds[0]);
    }
    ~GrownTree() {
        if (m_root <= 0) return;
        // The grandchild is ended by the test, which reads its id while the root lives.
        ::kill(m_root, SIGKILL);
        ::waitpid(m_root, nullptr, 0);
    }
    GrownTree(const GrownTree&) = delete;
    GrownTree& operator=(const GrownTree&) = delete;
    [[nodiscard]] pid_t root() const { return m_root; }
    [[nodiscard]] bool ready() const { return m_ready; }

  private:
    pid_t m_root = -1;
    bool m_ready = false;
};

TEST(MemoryWatchTest, SumsTheWholeTreeAndStopsAtTheBound) {
    std::vector<pid_t> grandchildren;
    // Each process of the tree is a fork of this one and starts out at most as large; what the
    // libraries the binary links keep resident (under the sanitizers several MiB a process) is
    // part of that, so the bound that shows the block counted once is taken from it.
    const std::uint64_t own = tree_resident_bytes(::getpid());
    {
        GrownTree tree(64);
        ASSERT_TRUE(tree.ready());
        const std::uint64_t bytes = tree_resident_bytes(tree.root());
        EXPECT_GE(bytes, 64 * kMiB);
        EXPECT_LT(bytes, 64 * kMiB + 2 * own + 8 * kMiB) << "this process: " << own;

        const auto now = MemoryWatch::Clock::now();
        MemoryWatch unbounded(0);
        EXPECT_FALSE(unbounded.exceeded(tree.root(), now));
        EXPECT_EQ(unbounded.peak(), 0u);  // never sampled

        MemoryWatch above(256 * kMiB);
        EXPECT_FALSE(above.exceeded(tree.root(), now));
        EXPECT_GE(above.peak(), 64 * kMiB);

        MemoryWatch below(32 * kMiB);
        EXPECT_TRUE(below.exceeded(tree.root(), now));
        // Once over, it stays over, without sampling again.
        EXPECT_TRUE(below.exceeded(tree.root(), now));

        // The grandchild is found to end it with the test.
        std::ifstream children("/proc/" + std::to_string(tree.root()) + "/task/" +
                               std::to_string(tree.root()) + "/children");
        pid_t child = 0;
        while (children >> child) grandchildren.push_back(child);

        // A process left out (as the watchdog is) does not count, nor does the block it holds.
        ASSERT_EQ(grandchildren.size(), 1u);
        const std::uint64_t alone = tree_resident_bytes(tree.root(), grandchildren.front());
        EXPECT_LT(alone, bytes - 32 * kMiB);
        MemoryWatch without(alone + 32 * kMiB);
        EXPECT_FALSE(without.exceeded(tree.root(), now, grandchildren.front()));
        MemoryWatch with(alone + 32 * kMiB);
        EXPECT_TRUE(with.exceeded(tree.root(), now));
    }
    for (const pid_t pid : grandchildren) ::kill(pid, SIGKILL);
    EXPECT_EQ(tree_resident_bytes(999999999), 0u);  // no such process
}

}  // namespace
}  // namespace pravel
