// The team that runs the pieces of the large join tree passes: every piece exactly once, whatever the
// team's size; a failure in a piece reaches the caller; floating-point flags raised on a worker are
// raised on the caller's thread, where a range watch reads them; the thread count from TOLVA_THREADS.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <tuple>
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

// After a failure no thread takes another piece of the loop. Every piece that starts once piece 10 has
// failed fails too, so each thread can start at most one of them before it stops; a team that went on
// handing out pieces would run all the rest, whatever the scheduling.
TEST(ThreadTeam, AFailedPieceStopsTheLoopAndReachesTheCaller) {
    constexpr int64_t kCount = 100000;
    for (int size : {2, 4, 8}) {
        SCOPED_TRACE("size " + std::to_string(size));
        QUV_threadTeam team(size);
        std::vector<std::atomic<int>> runs(kCount);
        std::atomic<bool> failed{false};
        std::atomic<int> afterFailure{0};
        EXPECT_THROW(team.For(kCount,
                              [&](int64_t k, int) {
                                  runs[static_cast<size_t>(k)].fetch_add(1);
                                  if (k == 10) {
                                      failed.store(true);
                                      throw std::bad_alloc();
                                  }
                                  if (failed.load()) {
                                      afterFailure.fetch_add(1);
                                      throw std::bad_alloc();
                                  }
                              }),
                     std::bad_alloc);
        EXPECT_EQ(runs[10].load(), 1);
        EXPECT_LE(afterFailure.load(), size - 1);
        int twice = 0;
        for (const auto& r : runs) twice += r.load() > 1;
        EXPECT_EQ(twice, 0);
        // The team serves the next loop.
        std::atomic<int64_t> sum{0};
        team.For(100, [&](int64_t k, int) { sum.fetch_add(k); });
        EXPECT_EQ(sum.load(), 4950);
    }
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
    // A count the variable sets is kept; the processor count is only an upper bound (a team may fit
    // itself to the idle processors).
    const std::vector<std::tuple<const char*, int, bool>> cases = {
        {"1", 1, true},           {"3", 3, true},           {"", processors, false},  {"0", processors, false},
        {"-2", processors, false}, {"four", processors, false}, {"2x", processors, false}, {"100000", 1024, true},
    };
    for (const auto& [text, expected, fixed] : cases) {
        ThreadsVariable setting(text);
        EXPECT_EQ(QUV_threadCount(), expected) << "TOLVA_THREADS=\"" << text << "\"";
        EXPECT_EQ(QUV_threadSettingFromEnvironment().fixed, fixed) << "TOLVA_THREADS=\"" << text << "\"";
    }
}

// The idle processors from the runnable count of /proc/loadavg: every processor of the machine less
// the runnable threads besides the caller, within the processors the process may run on, at least 1;
// a text that does not hold the count leaves every allowed processor.
TEST(ThreadTeam, IdleProcessorsFromTheRunnableCount) {
    const std::vector<std::tuple<const char*, int, int, int>> cases = {
        {"0.00 0.01 0.05 1/300 4321", 8, 8, 8},    // the caller alone
        {"3.10 2.00 1.00 4/300 4321", 8, 8, 5},    // three others
        {"8.00 8.00 8.00 9/300 4321", 8, 8, 1},    // one other per processor
        {"30.0 28.0 25.0 31/512 999", 8, 8, 1},    // more than that
        {"0.00 0.01 0.05 2/300 4321", 8, 4, 4},    // the process may run on 4 of 8
        {"0.00 0.01 0.05 2/300 4321", 64, 64, 63},
        {"0.00 0.01 0.05", 8, 6, 6},               // no count
        {"0.00 0.01 0.05 x/300 4321", 8, 6, 6},
        {"0.00 0.01 0.05 0/300 4321", 8, 6, 6},
        {"", 8, 6, 6},
    };
    for (const auto& [text, online, allowed, expected] : cases) {
        EXPECT_EQ(QUV_idleProcessors(text, online, allowed), expected) << "\"" << text << "\", " << online << " online, "
                                                                        << allowed << " allowed";
    }
    EXPECT_GE(QUV_idleProcessors(), 1);
}

namespace {
int idleForTest = 1;
int IdleForTest() { return idleForTest; }
}  // namespace

// A team fitted to the idle processors starts a worker for each idle one besides the caller's, up to
// its size; on a machine with none idle, the caller runs every piece. A team of a fixed size starts
// all its workers whatever is idle.
TEST(ThreadTeam, AFittedTeamStartsAWorkerPerIdleProcessor) {
    for (const int idle : {1, 3, 8, 20}) {
        for (const bool fit : {true, false}) {
            SCOPED_TRACE(std::to_string(idle) + " idle, " + (fit ? "fitted" : "fixed"));
            idleForTest = idle;
            QUV_threadTeam team(8, fit, IdleForTest);
            const int expected = fit ? std::min(idle, 8) - 1 : 7;
            std::vector<std::atomic<int>> runs(1000);
            std::atomic<int> highestSlot{0};
            team.For(1000, [&](int64_t k, int slot) {
                runs[static_cast<size_t>(k)].fetch_add(1);
                int seen = highestSlot.load();
                while (slot > seen && !highestSlot.compare_exchange_weak(seen, slot)) {
                }
            });
            EXPECT_EQ(team.GetWorkerCount(), expected);
            EXPECT_LE(highestSlot.load(), expected);
            for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
        }
    }
}

// Pieces are not dealt out in advance: while one thread is held inside a piece, the others, the
// caller's or the workers', take every other piece of the loop. Dealt out, some of them would wait for
// the held thread, which waits for them, and the loop would never end.
TEST(ThreadTeam, AHeldThreadLeavesItsPiecesToTheOthers) {
    for (int size : {2, 4}) {
        for (int held : {0, 5, 63}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", piece " + std::to_string(held) + " held");
            QUV_threadTeam team(size);
            std::atomic<int> others{0};
            int seenWhileHeld = -1;
            team.For(64, [&](int64_t k, int) {
                if (k != held) {
                    others.fetch_add(1);
                    return;
                }
                while (others.load() < 63) std::this_thread::yield();
                seenWhileHeld = others.load();
            });
            EXPECT_EQ(seenWhileHeld, 63);
        }
    }
}

// Loop after loop of a few pieces, as an update runs them: each piece runs once, in its own loop, even
// where a worker still finishing one loop meets the next (a late worker must not take a piece of the
// next loop for one of the last, nor count one twice).
TEST(ThreadTeam, BackToBackLoopsRunEachPieceOnceInItsOwnLoop) {
    QUV_threadTeam team(4);
    // The workers first come in: the caller's piece waits for one.
    std::atomic<bool> workerIn{false};
    team.For(2, [&](int64_t, int slot) {
        if (slot != 0) workerIn.store(true);
        while (!workerIn.load()) std::this_thread::yield();
    });
    constexpr int kLoops = 20000;
    std::vector<int> counts(kLoops);
    std::vector<std::atomic<int>> runs(kLoops * 5);
    for (int loop = 0; loop < kLoops; ++loop) {
        counts[loop] = 2 + loop % 4;
        team.For(counts[loop], [&, loop](int64_t k, int) { runs[static_cast<size_t>(loop * 5 + k)].fetch_add(1); });
    }
    int wrong = 0;
    for (int loop = 0; loop < kLoops; ++loop) {
        for (int k = 0; k < 5; ++k) wrong += runs[static_cast<size_t>(loop * 5 + k)].load() != (k < counts[loop] ? 1 : 0);
    }
    EXPECT_EQ(wrong, 0);
}
