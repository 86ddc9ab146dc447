/*
 * Checks three limits: which connections a full table evicts, how many callbacks hold a turn at
 * once, and how far the process's limit on open files is raised. The table test fills a
 * ConnectionTable with FakeConnection objects of fixed phase and rate, then asks them who was
 * evicted. The turns test records the order in which callbacks run. The last test changes a limit
 * of the whole process and has to put it back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "server/connection_limits.h"

namespace pravel {
namespace {

using Phase = TrackedConnection::Phase;

class FakeConnection : public TrackedConnection {
  public:
    FakeConnection(ConnectionTable& table, std::string name, Phase phase, double rate)
        : m_table(table), m_name(std::move(name)), m_phase(phase), m_rate(rate) {
        m_table.add(*this);
    }
    [[nodiscard]] Phase phase() const override { return m_phase; }
    [[nodiscard]] double rate() const override { return m_rate; }
    void evict() override {
        evicted = true;
        // An evicted connection takes itself out of the table, which is how the size falls while
        // make_room runs.
        m_table.remove(*this);
    }
    [[nodiscard]] const std::string& name() const { return m_name; }
    bool evicted = false;

  private:
    ConnectionTable& m_table;
    std::string m_name;
    Phase m_phase;
    double m_rate;
};

// Which connections a full table closes to make room, in order, for each mix.
TEST(ConnectionTable, RoomIsMadeFromTheCheapestConnections) {
    struct Case {
        const char* what;
        std::vector<std::pair<Phase, double>> open;
        std::size_t max_open;
        std::vector<std::string> evicted;  // by index
        bool room;
    };
    // The rates of 1e9 show that speed does not save an idle or lingering connection. In the last
    // case three are open under a cap of 2, so two must go to leave a place free: the idle "0",
    // then the body at 8 rather than the head at 9.
    const std::vector<Case> cases = {
        {"below the cap nothing goes", {{Phase::head, 1}, {Phase::idle, 0}}, 3, {}, true},
        {"an idle one before a slow sender",
         {{Phase::head, 0.5}, {Phase::idle, 1e9}, {Phase::body, 10}},
         3,
         {"1"},
         true},
        {"a lingering one as an idle one",
         {{Phase::head, 0.5}, {Phase::lingering, 1e9}},
         2,
         {"1"},
         true},
        {"then the slowest sender of a head or a body",
         {{Phase::body, 300}, {Phase::head, 20}, {Phase::body, 5}},
         3,
         {"2"},
         true},
        {"never one that is served",
         {{Phase::serving, 0}, {Phase::serving, 0}, {Phase::head, 1e6}},
         3,
         {"2"},
         true},
        {"no room when all are served", {{Phase::serving, 0}, {Phase::serving, 0}}, 2, {}, false},
        {"as many as it takes",
         {{Phase::idle, 0}, {Phase::head, 9}, {Phase::body, 8}},
         2,
         {"0", "2"},
         true},
    };
    for (const Case& c : cases) {
        ConnectionTable table(c.max_open);
        // The table is given each object by reference, so they live on the heap, where growth of
        // this vector does not move them.
        std::vector<std::unique_ptr<FakeConnection>> open;
        for (std::size_t i = 0; i < c.open.size(); ++i) {
            open.push_back(std::make_unique<FakeConnection>(table, std::to_string(i),
                                                            c.open[i].first, c.open[i].second));
        }
        EXPECT_EQ(table.make_room(), c.room) << c.what;
        std::vector<std::string> evicted;
        // Names are gathered in the order of opening, so this compares which connections went, not
        // the sequence in which they did.
        for (const auto& connection : open) {
            if (connection->evicted) evicted.push_back(connection->name());
        }
        EXPECT_EQ(evicted, c.evicted) << c.what;
        if (c.room) {
            EXPECT_LT(table.size(), c.max_open) << c.what;
        }
    }
}

TEST(ServiceTurns, AtMostSoManyAtOnceTheOthersInTheirOrder) {
    ServiceTurns turns(2);
    std::vector<int> started;
    for (int i = 0; i < 5; ++i) turns.take([&started, i] { started.push_back(i); });
    // Two turns are free, so the first two callbacks run inside take itself and the other three
    // wait.
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    turns.give_back();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    turns.give_back();
    turns.give_back();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    // Nobody waits any more, so these two turns become free again: 5 and 6 start at once, while 7
    // waits and is not run.
    turns.give_back();
    turns.give_back();
    turns.take([&started] { started.push_back(5); });
    turns.take([&started] { started.push_back(6); });
    turns.take([&started] { started.push_back(7); });
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(OpenFileLimit, IsRaisedToFitButNeverPastTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const std::uint64_t wanted = before.rlim_cur + 10;
    const std::uint64_t now = raise_open_file_limit(wanted);
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max >= wanted) {
        EXPECT_GE(now, wanted);
    } else {
        EXPECT_EQ(now, before.rlim_max);
    }
    EXPECT_EQ(raise_open_file_limit(1), now);  // never lowered
    // This lies far above a usual finite hard limit, so the result must stop at that limit.
    const std::uint64_t beyond = raise_open_file_limit(UINT64_MAX / 2);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(beyond, before.rlim_max);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace pravel
