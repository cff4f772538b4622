#pragma once

// Growth of a cost told by counting, not by the clock: the work the engine counts (core/work_count.h)
// while a call runs, at a size and at four times that size. A linear cost gives about four times the
// work, a quadratic one sixteen; the check allows six, and a bound per item besides, so that neither a
// busy machine nor a small constant can make it fail.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "core/work_count.h"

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
// within perItem steps for each of the 4n items.
inline void ExpectLinearGrowth(const std::string& what, int n, std::initializer_list<QUV_workKind> kinds,
                               const std::function<void(int)>& run, long long perItem, long long slack = 64) {
    const long long small = CountWork(kinds, [&] { run(n); });
    const long long large = CountWork(kinds, [&] { run(4 * n); });
    EXPECT_LE(large, 6 * small + slack) << what << ": " << small << " steps at " << n << ", " << large << " at "
                                        << 4 * n;
    EXPECT_LE(large, perItem * 4 * n + slack) << what << ": " << large << " steps for " << 4 * n << " items";
}

}  // namespace tolva_test
