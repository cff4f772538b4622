#pragma once

// Growth of a cost told by counting, not by the clock: the work the engine counts (core/work_count.h)
// while a call runs, at a size and at four times that size. A linear cost gives about four times the
// work, a quadratic one sixteen; the check allows six, and a bound per item besides, so that neither a
// busy machine nor a small constant can make it fail.
//
// A count bounded from above alone passes when the work is done where nothing counts it (a search
// added beside the counted one, a path that answers before reaching the count): each test also says how
// many of the operations it guards it makes, each of which counts a step where it does its work, and
// the count must reach that many at both sizes.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "core/work_count.h"
#include "cost_guard.h"

namespace tolva_test {

// The work of the given kinds that run() does.
inline long long CountWork(std::initializer_list<QUV_workKind> kinds, const std::function<void()>& run) {
    QUV_resetWorkCounts();
    run();
    long long total = 0;
    for (QUV_workKind kind : kinds) total += QUV_getWorkCount(kind);
    return total;
}

// run(n) at n and 4n: the work at 4n within six times that at n (plus slack for a constant part) and
// within perItem steps for each of the 4n items, and at each size at least made(size) steps, one for
// each guarded operation run makes.
inline void ExpectLinearGrowth(const std::string& what, int n, std::initializer_list<QUV_workKind> kinds,
                               const std::function<void(int)>& run, const std::function<long long(int)>& made,
                               long long perItem, long long slack = 64) {
    const long long small = CountWork(kinds, [&] { run(n); });
    const long long large = CountWork(kinds, [&] { run(4 * n); });
    EXPECT_GE(small, made(n)) << what << ": " << small << " steps counted for " << made(n)
                              << " operations at " << n << ": work done uncounted";
    EXPECT_GE(large, made(4 * n)) << what << ": " << large << " steps counted for " << made(4 * n)
                                  << " operations at " << 4 * n << ": work done uncounted";
    EXPECT_LE(large, 6 * small + slack) << what << ": " << small << " steps at " << n << ", " << large << " at "
                                        << 4 * n;
    EXPECT_LE(large, perItem * 4 * n + slack) << what << ": " << large << " steps for " << 4 * n << " items";
}

// The same growth told by the bytes run(n) allocates on the heap, released or not: a path that copies
// what it holds at every step (a table built anew for each parent or outcome added) allocates the
// square of its size. At each size run must allocate at least made(size) bytes.
inline void ExpectLinearAllocation(const std::string& what, int n, const std::function<void(int)>& run,
                                   const std::function<long long(int)>& made, long long perItemBytes) {
    auto allocated = [&](int size) {
        const long long before = HeapBytesAllocated();
        run(size);
        return HeapBytesAllocated() - before;
    };
    const long long small = allocated(n);
    const long long large = allocated(4 * n);
    EXPECT_GE(small, made(n)) << what << ": " << small << " bytes allocated at " << n;
    EXPECT_GE(large, made(4 * n)) << what << ": " << large << " bytes allocated at " << 4 * n;
    EXPECT_LE(large, 6 * small + (1 << 20)) << what << ": " << small << " bytes allocated at " << n << ", " << large
                                             << " at " << 4 * n;
    EXPECT_LE(large, perItemBytes * 4 * n + (1 << 20)) << what << ": " << large << " bytes allocated for " << 4 * n
                                                        << " items";
}

}  // namespace tolva_test
