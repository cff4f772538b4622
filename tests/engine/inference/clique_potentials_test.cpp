// Belief updating by clique potentials (algorithm code 10) against enumeration, and its clique tree.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "core/memory_capacity.h"
#include "inference/clique_potentials.h"
#include "inference/component_model_list.h"

using namespace tolva_test;

// With 2 to 13 nodes of at most four outcomes each, the full joint stays small enough to enumerate
// in every round.
TEST(CliquePotentials, RandomNetworksEqualEnumeration) {
    std::mt19937 rng(1010);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 2 + static_cast<int>(rng() % 12);
        // Rounds 0, 3, 6 and so on draw about a quarter of the cells as zeros; the others have
        // strictly positive tables, so both kinds of potential are covered.
        MakeRandomNetwork(net, rng, n, 3, round % 3 == 0 ? 0.25 : 0.0);
        const std::vector<int> sample = ForwardSample(net, rng);
        ASSERT_NO_FATAL_FAILURE(ObserveSomeOfSample(net, rng, sample));
        const int v = static_cast<int>(rng() % n);
        // Soft evidence goes only on a node that has no evidence yet. The sampled outcome weighs
        // 1.0 and the others 0.4, so no outcome is ruled out and the evidence as a whole stays
        // possible.
        if (!ValOf(net, v).HasEvidence()) {
            std::vector<double> likelihoods(DefOf(net, v).GetNumberOfOutcomes(), 0.4);
            likelihoods[sample[v]] = 1.0;
            ASSERT_EQ(ValOf(net, v).SetVirtualEvidence(likelihoods), 0);
        }
        const BruteForce truth = Enumerate(net);
        ASSERT_GT(truth.probEvidence, 0.0);
        net.SetDefaultBNAlgorithm(10);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        ExpectBeliefsNear(net, truth, 1e-10);
    }
}

// The chain gives cliques {A, B} and {B, C} joined by separator {B}. Members are record indices,
// here 0, 1 and 2, so the child must hold B (1) after C (2): ascending order would fail the check.
TEST(CliquePotentials, ChainTreeHasTheSharedMemberLast) {
    QUV_network net;
    AddCpt(net, "A", 2, {}, {0.3, 0.7});
    AddCpt(net, "B", 2, {0}, {0.9, 0.1, 0.2, 0.8});
    AddCpt(net, "C", 2, {1}, {0.7, 0.3, 0.1, 0.9});
    // No target is set, so nothing is pruned and the list holds a single model of all three nodes.
    auto list = QUV_samplingModelList::Create(net, 3);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetSize(), 1);
    QUV_joinTreeBuilder builder;
    ASSERT_EQ(builder.Build(*list->Get(0)), 3);
    ASSERT_EQ(builder.GetCliques().size(), 2u);
    ASSERT_EQ(builder.GetSeparators().size(), 1u);
    const auto& root = builder.GetCliques()[0];
    const auto& child = builder.GetCliques()[1];
    EXPECT_EQ(root.members, (std::vector<int>{0, 1}));
    EXPECT_EQ(child.members.back(), 1);
    EXPECT_EQ(builder.GetSeparators()[0].members, (std::vector<int>{1}));
}

// Both rows of B are (1, 0), so B = 1 has probability zero whatever A is.
TEST(CliquePotentials, ImpossibleEvidenceFailsLikeTheJoinTree) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0});
    const int c = AddCpt(net, "C", 2, {b}, {0.6, 0.4, 0.3, 0.7});
    // With relevance off both pieces of evidence are accepted, and the contradiction has to
    // surface in UpdateBeliefs.
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, c).SetEvidence(0), 0);
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    net.SetDefaultBNAlgorithm(10);
    net.GetLogger().Clear();
    EXPECT_EQ(net.UpdateBeliefs(), -43);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "All potential entries are zeros for node B");
    EXPECT_FALSE(ValOf(net, a).IsValid());
}

namespace {

// Nine ten-outcome roots, every pair of them the parents of a binary child: small tables, but the
// moral graph joins the roots into one clique of 10^9 entries (and 36 cliques of 200).
void AddPairsOfTenOutcomeRoots(QUV_network& net) {
    std::vector<int> roots;
    for (int i = 0; i < 9; ++i) {
        std::vector<double> row(10);
        // The numerators sum to 55 + 10i, so each row is a distribution: X0 gets 1/55 up to 10/55.
        for (int k = 0; k < 10; ++k) row[k] = (k + 1 + i) / (55.0 + 10.0 * i);
        roots.push_back(AddCpt(net, ("X" + std::to_string(i)).c_str(), 10, {}, row));
    }
    for (int i = 0; i < 9; ++i) {
        for (int j = i + 1; j < 9; ++j) {
            std::vector<double> table;
            for (int a = 0; a < 10; ++a) {
                for (int b = 0; b < 10; ++b) {
                    // The remainder runs from 0 to 9, so p stays within 0.05 and 0.95 and no child
                    // outcome is impossible. For i = 0, j = 1, a = 1, b = 2 it is 14 % 10 = 4,
                    // giving p = 0.45.
                    const double p = 0.05 + 0.9 * ((a * 7 + b * 3 + i + j) % 10) / 9.0;
                    table.push_back(p);
                    table.push_back(1.0 - p);
                }
            }
            AddCpt(net, ("Y" + std::to_string(i) + std::to_string(j)).c_str(), 2, {roots[i], roots[j]}, table);
        }
    }
}

}  // namespace

TEST(CliquePotentials, CliquesThatCannotFitAreRefusedBeforeAllocating) {
    QUV_network net;
    AddPairsOfTenOutcomeRoots(net);
    net.SetDefaultBNAlgorithm(10);
    net.GetLogger().Clear();
    // The 36 child cliques take only 7200 entries, which fit easily; the roots' clique brings the
    // count to 1000007200, about 7630 MB at 8 bytes an entry.
    QUV_limitMemoryCapacity(64 << 20);
    const int status = net.UpdateBeliefs();
    QUV_limitMemoryCapacity(0);
    EXPECT_EQ(status, -42);
    // Refused as soon as the cliques made could not fit, at the first clique of the roots: no entry
    // limit of the join tree's says so.
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "ERROR: A clique tree of more than 1000007200 entries would need about 7630 MB of memory, more than "
                 "the 64 MB this process can use");
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) EXPECT_FALSE(ValOf(net, h).IsValid()) << h;
}

TEST(CliquePotentials, CliquesPastTheJoinTreesLimitAreSolvedWhereTheirSlicesFit) {
    // Four roots observed: the clique of the roots keeps 10^5 entries of its 10^9, which the join
    // tree's limit of 268435456 entries, counting every outcome, would have refused.
    QUV_network net;
    AddPairsOfTenOutcomeRoots(net);
    // Five roots stay free, so the large clique needs 10^5 entries, under 1 MB in doubles.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(ValOf(net, i).SetEvidence(i + 2), 0);
    const int y = net.FindNode("Y78");
    // Y78 has two unobserved parents, X7 and X8, so observing it makes them dependent and their
    // beliefs differ from their priors.
    ASSERT_EQ(ValOf(net, y).SetEvidence(1), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    std::vector<std::vector<double>> lauritzen;
    // The reference beliefs are copied out here because the second update writes to the same
    // nodes.
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) lauritzen.push_back(BeliefsOf(net, h));
    net.SetDefaultBNAlgorithm(10);
    QUV_limitMemoryCapacity(64 << 20);
    const int status = net.UpdateBeliefs();
    // The limit is lifted before the status is asserted, since a failing ASSERT leaves the test at
    // once and would keep the limit for later tests.
    QUV_limitMemoryCapacity(0);
    ASSERT_EQ(status, 0) << net.GetLogger().GetLastMessage();
    // The index i follows the traversal order in which the reference was stored, not the handle.
    size_t i = 0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h), ++i) {
        const std::vector<double> b = BeliefsOf(net, h);
        ASSERT_EQ(b.size(), lauritzen[i].size()) << h;
        for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], lauritzen[i][k], 1e-12) << h;
    }
}
