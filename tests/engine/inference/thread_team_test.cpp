// The team that runs the pieces of the large join tree passes: every piece exactly once, whatever the
// team's size; a failure in a piece reaches the caller; floating-point flags raised on a worker are
// raised on the caller's thread, where a range watch reads them; the thread count from TOLVA_THREADS.

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "inference/thread_team.h"

namespace {

// Sets TOLVA_THREADS for one scope and puts it back after.
class ThreadsVariable {
public:
    explicit ThreadsVariable(const char* value) {
        if (const char* t = std::getenv("TOLVA_THREADS")) saved_ = t, had_ = true;
        if (value) {
            setenv("TOLVA_THREADS", value, 1);
        } else {
            unsetenv("TOLVA_THREADS");
        }
    }
    ~ThreadsVariable() {
        if (had_) {
            setenv("TOLVA_THREADS", saved_.c_str(), 1);
        } else {
            unsetenv("TOLVA_THREADS");
        }
    }
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace

TEST(ThreadTeam, RunsEveryPieceOnceWithASlotPerThread) {
    for (int size : {1, 2, 5}) {
        QUV_threadTeam team(size);
        // Several loops in a row on the same workers, of sizes around the team's.
        for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{1000}}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", count " + std::to_string(count));
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            std::vector<std::atomic<int>> bySlot(static_cast<size_t>(size));
            team.For(count, [&](int64_t k, int slot) {
                runs[static_cast<size_t>(k)].fetch_add(1);
                ASSERT_GE(slot, 0);
                ASSERT_LT(slot, size);
                bySlot[static_cast<size_t>(slot)].fetch_add(1);
            });
            for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
            int total = 0;
            for (const auto& s : bySlot) total += s.load();
            EXPECT_EQ(total, count);
        }
        EXPECT_EQ(team.HasStarted(), size > 1);
    }
}

// A team that goes right after its loops, while its workers are still between one loop and the next
// (or not yet started), is joined: a worker never sleeps through the stop. Many short-lived teams, as
// updates make them, each with its pieces counted; a worker that missed its stop would never be joined.
TEST(ThreadTeam, ATeamGoingRightAfterItsLoopsIsJoined) {
    std::atomic<int64_t> pieces{0};
    for (int round = 0; round < 3000; ++round) {
        QUV_threadTeam team(2 + round % 4);
        for (int loop = 0; loop < round % 3 + 1; ++loop) team.For(4, [&](int64_t, int) { pieces.fetch_add(1); });
    }
    int64_t expected = 0;
    for (int round = 0; round < 3000; ++round) expected += 4 * (round % 3 + 1);
    EXPECT_EQ(pieces.load(), expected);
}

TEST(ThreadTeam, AFailedPieceStopsTheLoopAndReachesTheCaller) {
    QUV_threadTeam team(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(team.For(100000,
                          [&](int64_t k, int) {
                              ran.fetch_add(1);
                              if (k == 10) throw std::bad_alloc();
                          }),
                 std::bad_alloc);
    EXPECT_LT(ran.load(), 100000);
    // The team serves the next loop.
    std::atomic<int64_t> sum{0};
    team.For(100, [&](int64_t k, int) { sum.fetch_add(k); });
    EXPECT_EQ(sum.load(), 4950);
}

TEST(ThreadTeam, UnderflowOnAWorkerIsRaisedOnTheCaller) {
    QUV_threadTeam team(4);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::atomic<bool> workerUnderflowed{false};
    // Only the workers underflow; the caller's pieces wait until one has, so that the flag the caller
    // sees after the loop can only have come from a worker.
    team.For(64, [&](int64_t k, int slot) {
        if (slot == 0) {
            while (!workerUnderflowed.load()) std::this_thread::yield();
            return;
        }
        volatile double x = 1e-300;
        volatile double y = x * 1e-300 * static_cast<double>(k + 1);
        (void)y;
        workerUnderflowed.store(true);
    });
    EXPECT_TRUE(std::fetestexcept(FE_UNDERFLOW));
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(ThreadTeam, CountFromTheEnvironment) {
    const int processors = [] {
        ThreadsVariable unset(nullptr);
        return QUV_threadCount();
    }();
    EXPECT_GE(processors, 1);
    const std::vector<std::pair<const char*, int>> cases = {
        {"1", 1}, {"3", 3}, {"", processors}, {"0", processors}, {"-2", processors}, {"four", processors}, {"2x", processors},
        {"100000", 1024},
    };
    for (const auto& [text, expected] : cases) {
        ThreadsVariable setting(text);
        EXPECT_EQ(QUV_threadCount(), expected) << "TOLVA_THREADS=\"" << text << "\"";
    }
}
