// The run kernels of the join tree against the entry-by-entry definition: tables walked through index
// maps of every shape (steps of 0, 1 and more, short and long runs), in blocks of several sizes, so that
// runs are cut where blocks and the other tables' runs end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "inference/join_tree_potential.h"

namespace {

// A large table's dimensions, innermost first, and a sub-table over some of them in an order of its
// own: the map from the large table to it, and its entry count.
struct SubTable {
    QUV_jtIndexMap map;
    int64_t count = 1;
};

SubTable MakeSubTable(const std::vector<int>& sizes, std::mt19937& rng) {
    std::vector<int> dims;
    for (int d = 0; d < static_cast<int>(sizes.size()); ++d) {
        if (rng() % 2 == 0) dims.push_back(d);
    }
    std::shuffle(dims.begin(), dims.end(), rng);
    // dims[0] is the sub-table's innermost dimension.
    std::vector<int64_t> stride(sizes.size(), 0);
    SubTable t;
    for (int d : dims) {
        stride[d] = t.count;
        t.count *= sizes[d];
    }
    t.map.Clear();
    for (size_t d = 0; d < sizes.size(); ++d) t.map.AddDimension(sizes[d], stride[d]);
    t.map.Finish();
    return t;
}

std::vector<int64_t> Offsets(const QUV_jtIndexMap& map, int64_t n) {
    std::vector<int64_t> m(static_cast<size_t>(n));
    QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { m[i] = s; });
    return m;
}

TEST(JoinTreeKernels, ScaledProductSumAgreesWithEachEntryTakenAlone) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> unit(0.01, 1.0);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<int> sizes(1 + rng() % 4);
        for (int& s : sizes) s = 1 + static_cast<int>(rng() % 5);
        // Sometimes a long innermost dimension, for runs that the cursors do not hand out in groups.
        if (rng() % 3 == 0) sizes[0] = 60 + static_cast<int>(rng() % 40);
        const int64_t n = std::accumulate(sizes.begin(), sizes.end(), int64_t{1}, std::multiplies<int64_t>());
        const SubTable a = MakeSubTable(sizes, rng), b = MakeSubTable(sizes, rng), sink = MakeSubTable(sizes, rng);
        std::vector<double> av(static_cast<size_t>(a.count)), bv(static_cast<size_t>(b.count));
        for (double& x : av) x = unit(rng);
        for (double& x : bv) x = unit(rng);
        const double scale = std::ldexp(1.0, 40);

        std::vector<double> expected(static_cast<size_t>(sink.count), 0.0);
        const std::vector<int64_t> ma = Offsets(a.map, n), mb = Offsets(b.map, n), ms = Offsets(sink.map, n);
        for (int64_t i = 0; i < n; ++i) expected[ms[i]] += (av[ma[i]] * scale) * bv[mb[i]];

        for (int64_t block : {int64_t{1}, int64_t{3}, int64_t{64}, int64_t{512}}) {
            SCOPED_TRACE("block " + std::to_string(block));
            std::vector<double> got(static_cast<size_t>(sink.count), 0.0);
            std::vector<QUV_jtRun> runs(static_cast<size_t>(2 * block));
            QUV_jtCursor ca, cb, cs;
            ca.Start(a.map, 0);
            cb.Start(b.map, 0);
            cs.Start(sink.map, 0);
            for (int64_t b0 = 0; b0 < n; b0 += block) {
                QUV_jtScaledProductSumNext(got.data(), std::min(block, n - b0), cs, ca, av.data(), cb, bv.data(), scale,
                                           runs.data(), runs.data() + block);
            }
            for (int64_t s = 0; s < sink.count; ++s) {
                EXPECT_NEAR(got[s], expected[s], 1e-13 * expected[s]) << "sink entry " << s;
            }
        }
    }
}

}  // namespace
