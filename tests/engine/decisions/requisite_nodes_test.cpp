// Steps the two influence-diagram solvers share: the relevance test that enters outcome 0, and the
// choice of what a later decision's alternative can depend on.

#include <gtest/gtest.h>

#include "../inference/bn_fixture.h"
#include "core/network.h"
#include "decisions/kept_likelihoods.h"
#include "decisions/requisite_nodes.h"

using tolva_test::AddCpt;
using tolva_test::ValOf;

namespace {

// H -> X1, H -> X2, H -> D (a decision turned chance node, as the working copy holds it); Z is a root
// on its own. With D observing X1, X2 and Z, its choice depends on X1 and X2 through H, not on Z.
struct Observers {
    QUV_network net;
    int h, x1, x2, z, d;
    Observers() {
        h = AddCpt(net, "H", 2, {}, {0.3, 0.7});
        x1 = AddCpt(net, "X1", 2, {h}, {0.9, 0.1, 0.2, 0.8});
        x2 = AddCpt(net, "X2", 2, {h}, {0.6, 0.4, 0.1, 0.9});
        z = AddCpt(net, "Z", 2, {}, {0.5, 0.5});
        d = AddCpt(net, "D", 2, {h}, {0.5, 0.5, 0.5, 0.5});
        net.SetRelevance(true);
    }
};

}  // namespace

TEST(RequisiteNodes, KeepRequisiteKeepsWhatTheChoiceDependsOnAndTheSetting) {
    for (bool propagating : {false, true}) {
        Observers g;
        g.net.SetOptionBits(QUV_OPTION_DETERMINISTIC_PROPAGATION, propagating);
        QUV_intArray seen;
        for (int x : {g.x1, g.z, g.x2}) seen.Add(x);
        QUV_keptLikelihoods none;
        none.Record(g.net);
        QUV_keepRequisite(g.net, g.d, seen, none);
        ASSERT_EQ(seen.GetSize(), 2) << propagating;
        EXPECT_EQ(seen[0], g.x1);
        EXPECT_EQ(seen[1], g.x2);
        EXPECT_EQ((g.net.GetOptions() & QUV_OPTION_DETERMINISTIC_PROPAGATION) != 0, propagating);
        for (int x : {g.x1, g.x2, g.z}) EXPECT_FALSE(ValOf(g.net, x).HasEvidence()) << x;
    }
}

TEST(RequisiteNodes, ClearTestAndEnterZeroLeavesOutcomeZeroEntered) {
    Observers g;
    ASSERT_EQ(ValOf(g.net, g.x1).SetEvidence(1), 0);
    EXPECT_TRUE(QUV_clearTestAndEnterZero(g.net, g.d, g.x1));
    EXPECT_TRUE(ValOf(g.net, g.x1).HasEvidence());
    EXPECT_EQ(ValOf(g.net, g.x1).GetEvidence(), 0);
    EXPECT_FALSE(QUV_clearTestAndEnterZero(g.net, g.d, g.z));
    EXPECT_EQ(ValOf(g.net, g.z).GetEvidence(), 0);
}

// A node let go gets its likelihoods back, and likelihoods open the paths through their nodes for the
// nodes judged after them: with a likelihood on C, a common child of D and Z, D's choice depends on Z.
TEST(RequisiteNodes, KeepRequisitePutsLikelihoodsBackAndTheyOpenPaths) {
    for (bool weighed : {false, true}) {
        Observers g;
        const int c = AddCpt(g.net, "C", 2, {g.d, g.z}, {0.9, 0.1, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8});
        const int w = AddCpt(g.net, "W", 2, {}, {0.5, 0.5});
        ASSERT_EQ(ValOf(g.net, w).SetVirtualEvidence({0.25, 1.0}), 0);
        if (weighed) {
            ASSERT_EQ(ValOf(g.net, c).SetVirtualEvidence({0.7, 0.2}), 0);
        }
        QUV_keptLikelihoods likelihoods;
        likelihoods.Record(g.net);
        QUV_intArray seen;
        for (int x : {g.x1, g.z, w}) seen.Add(x);
        QUV_keepRequisite(g.net, g.d, seen, likelihoods);
        std::vector<int> kept(seen.begin(), seen.end());
        EXPECT_EQ(kept, weighed ? std::vector<int>({g.x1, g.z}) : std::vector<int>({g.x1})) << weighed;
        EXPECT_TRUE(ValOf(g.net, w).IsFlagSet(QUV_VALUE_VIRTUAL)) << weighed;
        EXPECT_FALSE(ValOf(g.net, w).HasEvidence()) << weighed;
    }
}
