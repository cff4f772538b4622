// What a temporal belief update costs as the slices grow, counted rather than timed: unrolling gives a
// network of the slices times the plate nodes, and every step after it (the component build, the
// triangulation, the planning of where the messages wait) must cost work about in proportion to that.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/bn_fixture.h"
#include "work_growth.h"

using tolva_test::AddCpt;
using tolva_test::CountWork;
using tolva_test::DefOf;
using tolva_test::RandomRows;
using tolva_test::ValOf;

namespace {

// Chains of plate nodes side by side: each chain's head has a temporal arc onto itself of order 1 (and
// one of order 2 where asked), then `below` two-outcome plate nodes hang down from it one under the
// other, the last one observed in every slice (every `observedEvery`-th slice; 0: the last slice only).
struct Shape {
    const char* name;
    int chains;
    int headOutcomes;
    int below;
    int observedEvery;
    bool secondOrder;
    int algorithm;
};

// The update's counted work, and the planning steps among it.
struct Cost {
    long long work = 0;
    long long planning = 0;
};

Cost UpdateCost(const Shape& shape, int slices) {
    std::mt19937 rng(991);
    QUV_network net;
    std::vector<int> observed;
    for (int c = 0; c < shape.chains; ++c) {
        const std::string chain(1, static_cast<char>('A' + c));
        const int k = shape.headOutcomes;
        const int head = AddCpt(net, chain.c_str(), k, {}, RandomRows(rng, 1, k));
        std::vector<int> nodes{head};
        for (int i = 0; i < shape.below; ++i) {
            const int above = nodes.back();
            const int rows = DefOf(net, above).GetNumberOfOutcomes();
            const std::string id = chain + std::to_string(i);
            nodes.push_back(AddCpt(net, id.c_str(), 2, {above}, RandomRows(rng, rows, 2)));
        }
        // A plate node may only feed plate and terminal nodes: the lowest enters the plate first.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            EXPECT_EQ(net.SetTemporalType(*it, QUV_PLATE), 0);
        }
        EXPECT_EQ(net.AddTemporalArc(head, head, 1), 0);
        EXPECT_EQ(DefOf(net, head).SetTemporalDefinition(1, RandomRows(rng, k, k)), 0);
        if (shape.secondOrder) {
            EXPECT_EQ(net.AddTemporalArc(head, head, 2), 0);
            EXPECT_EQ(DefOf(net, head).SetTemporalDefinition(2, RandomRows(rng, k * k, k)), 0);
        }
        observed.push_back(nodes.back());
    }
    EXPECT_EQ(net.SetSliceCount(slices), 0);
    for (int e : observed) {
        for (int s = 0; s < slices; ++s) {
            const bool seen = shape.observedEvery == 0 ? s == slices - 1 : s % shape.observedEvery == 0;
            if (seen) {
                EXPECT_EQ(ValOf(net, e).SetTemporalEvidence(s, static_cast<int>(rng() % 2)), 0);
            }
        }
    }
    net.SetDefaultBNAlgorithm(shape.algorithm);
    Cost cost;
    // Every kind the update's steps count, unrolling's names and properties among them.
    const auto kinds = {QUV_WORK_ID_PROBE,    QUV_WORK_GRAPH_STEP,    QUV_WORK_CLIQUE_STEP,
                        QUV_WORK_PLAN_STEP,   QUV_WORK_PROPERTY_STEP, QUV_WORK_NAME_COMPARE};
    cost.work = CountWork(kinds, [&] {
        EXPECT_EQ(net.UpdateBeliefs(), 0);
        cost.planning = QUV_getWorkCount(QUV_WORK_PLAN_STEP);
    });
    EXPECT_TRUE(ValOf(net, 0).IsValid());
    return cost;
}

}  // namespace

// A clique's message waits in the nearest ancestor with room for it. In X -> Y -> E with E observed in
// every slice, two outcomes each, the ancestors near a clique are full, and finding one by walking up
// through them costs a walk as long as the chain of slices. The work at twice the slices stays within
// about twice the work, whatever the shape, the evidence, the orders or the outcomes.
TEST(TemporalUpdateCost, AnUpdateCostsWorkLinearInTheSlices) {
    const Shape shapes[] = {
        {"X -> Y -> E, E in every slice", 1, 2, 2, 1, false, 0},
        {"X -> E, E in every slice", 1, 2, 1, 1, false, 0},
        {"X -> C0 -> C1 -> C2, C2 in every slice", 1, 2, 3, 1, false, 0},
        {"X -> C0 -> C1 -> C2, C2 in the last slice", 1, 2, 3, 0, false, 0},
        {"X -> C0 -> C1 -> C2, C2 in every tenth slice", 1, 2, 3, 10, false, 0},
        {"X of three outcomes -> Y -> E, E in every slice", 1, 3, 2, 1, false, 0},
        {"X -> Y -> E, orders 1 and 2, E in every slice", 1, 2, 2, 1, true, 0},
        {"two chains X -> Y -> E side by side, E in every slice", 2, 2, 2, 1, false, 0},
        {"X -> Y -> E, E in every slice, relevance decomposition 2", 1, 2, 2, 1, false, 12},
        // Relevance decomposition solves the nodes in groups: a group of observed nodes alone, whose
        // values no update writes, must not cost an update of the whole network each.
        {"X -> Y -> E, E in every slice, relevance decomposition 1", 1, 2, 2, 1, false, 11},
        {"two chains X -> Y -> E side by side, E in every slice, relevance decomposition 1", 2, 2, 2, 1, false, 11},
    };
    const int slices = 1500;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Cost small = UpdateCost(shape, slices);
        const Cost large = UpdateCost(shape, 2 * slices);
        // Every clique is looked at for its room at least once: planning done where nothing counts it
        // would pass the bound below unseen.
        EXPECT_GE(small.planning, slices);
        EXPECT_GE(large.planning, 2 * slices);
        EXPECT_LE(large.work, 22 * small.work / 10 + 64)
            << small.work << " steps at " << slices << " slices, " << large.work << " at " << 2 * slices;
    }
}
