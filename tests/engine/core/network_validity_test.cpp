// Which values stay valid across a change: edits invalidate their component (everything where the
// evidence walk cannot tell), the relevance switch drops and derives the forced outcomes, and which
// outcomes are forced does not depend on the order of a node's parents.

#include <gtest/gtest.h>

#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/bn_fixture.h"

namespace {

using tolva_test::AddCpt;
using tolva_test::BeliefsOf;
using tolva_test::ValOf;

// A -> B -> C with C = 0 observed, updated; a separate root R.
struct ObservedChain {
    QUV_network net;
    int a, b, c, r;
    ObservedChain() {
        a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
        b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
        c = AddCpt(net, "C", 2, {b}, {0.7, 0.3, 0.1, 0.9});
        r = AddCpt(net, "R", 2, {}, {0.25, 0.75});
        EXPECT_EQ(ValOf(net, c).SetEvidence(0), 0);
        EXPECT_EQ(net.UpdateBeliefs(), 0);
    }
};

// The walk after an arc is gone sees the graph without it: the component it cut goes as a whole, and a
// part of the network the edit cannot reach keeps its values.
TEST(Validity, EditsInvalidateTheirComponentOnly) {
    for (int edit = 0; edit < 4; ++edit) {
        SCOPED_TRACE(edit);
        ObservedChain f;
        switch (edit) {
            case 0: ASSERT_EQ(f.net.DeleteArc(f.a, f.b), 0); break;
            case 1: ASSERT_EQ(f.net.DeleteNode(f.b), 0); break;
            case 2: ASSERT_EQ(f.net.GetNode(f.b)->ChangeType(QUV_TYPE_NOISY_MAX), 0); break;
            default: ASSERT_EQ(f.net.AddArc(f.a, f.c), 0); break;
        }
        EXPECT_FALSE(ValOf(f.net, f.a).IsValid());
        EXPECT_TRUE(ValOf(f.net, f.r).IsValid());
    }
    ObservedChain f;
    ASSERT_EQ(f.net.DeleteArc(f.a, f.b), 0);
    ASSERT_EQ(f.net.UpdateBeliefs(), 0);
    EXPECT_EQ(BeliefsOf(f.net, f.a), (std::vector<double>{0.5, 0.5}));
}

// With relevance off, evidence set or cleared leaves no value valid; with a decision in the network the
// walk cannot tell either.
TEST(Validity, EvidenceWhereTheWalkCannotTellLeavesNoValueValid) {
    for (int where = 0; where < 2; ++where) {
        SCOPED_TRACE(where);
        ObservedChain f;
        if (where == 0) {
            f.net.SetRelevanceEnabled(false);
            ASSERT_EQ(f.net.UpdateBeliefs(), 0);
        } else {
            const int d = f.net.AddNode(QUV_TYPE_LIST, "D");
            ASSERT_GE(d, 0);
            EXPECT_FALSE(f.net.WalkTellsAffectedValues());
            ValOf(f.net, f.r).SetValid(true);
        }
        ASSERT_EQ(ValOf(f.net, f.a).SetEvidence(1), 0);
        EXPECT_FALSE(ValOf(f.net, f.r).IsValid());
    }
}

// The counts behind the walk's test follow additions, deletions, conversions and copies.
TEST(Validity, KindCountsFollowTheModel) {
    QUV_network net;
    const int x = AddCpt(net, "X", 2, {}, {0.5, 0.5});
    EXPECT_TRUE(net.WalkTellsAffectedValues());
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_LIST), 0);
    EXPECT_FALSE(net.WalkTellsAffectedValues());
    QUV_network copy(net);
    EXPECT_FALSE(copy.WalkTellsAffectedValues());
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_CPT), 0);
    EXPECT_TRUE(net.WalkTellsAffectedValues());
    ASSERT_EQ(copy.DeleteNode(x), 0);
    EXPECT_TRUE(copy.WalkTellsAffectedValues());
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    EXPECT_FALSE(net.WalkTellsAffectedValues());
    net.SetRelevanceEnabled(false);
    ASSERT_EQ(net.SetTemporalType(x, QUV_CONTEMPORAL), 0);
    EXPECT_FALSE(net.WalkTellsAffectedValues());
    net.SetRelevanceEnabled(true);
    EXPECT_TRUE(net.WalkTellsAffectedValues());
}

// O | X, H with row (X = x0, H = h0) = (0, 1): X = x0 and O = o0 leave H one outcome, whichever parent
// came first and whichever evidence came first.
TEST(Validity, ForcedOutcomesDoNotFollowTheOrderOfParents) {
    for (const bool xFirst : {true, false}) {
        for (const bool observeXFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << xFirst << observeXFirst);
            QUV_network net;
            const int x = AddCpt(net, "X", 2, {}, {0.5, 0.5});
            const int h = AddCpt(net, "H", 2, {}, {0.5, 0.5});
            const std::vector<int> parents = xFirst ? std::vector<int>{x, h} : std::vector<int>{h, x};
            const int o = AddCpt(net, "O", 2, parents, {0.0, 1.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
            for (int n : observeXFirst ? std::vector<int>{x, o} : std::vector<int>{o, x}) {
                ASSERT_EQ(ValOf(net, n).SetEvidence(0), 0);
            }
            EXPECT_TRUE(ValOf(net, h).IsFlagSet(QUV_VALUE_PROPAGATED));
            EXPECT_EQ(ValOf(net, h).GetEvidence(), 1);
        }
    }
}

// Switched off, the forced outcomes go; switched on, they come back from the entered evidence, also
// from evidence entered while it was off.
TEST(Validity, TheRelevanceSwitchDropsAndDerivesForcedOutcomes) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.0, 1.0, 0.4, 0.6});
    ASSERT_EQ(ValOf(net, b).SetEvidence(0), 0);
    EXPECT_TRUE(ValOf(net, a).IsFlagSet(QUV_VALUE_PROPAGATED));
    net.SetRelevanceEnabled(false);
    EXPECT_FALSE(ValOf(net, a).HasEvidence());
    EXPECT_FALSE(net.IsRelevanceOn());
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    ASSERT_EQ(ValOf(net, b).SetEvidence(0), 0);
    EXPECT_FALSE(ValOf(net, a).HasEvidence());
    net.SetRelevanceEnabled(true);
    EXPECT_TRUE(ValOf(net, a).IsFlagSet(QUV_VALUE_PROPAGATED));
    EXPECT_EQ(ValOf(net, a).GetEvidence(), 1);
}

// A copy notes the nodes that hold likelihoods, as the walks find them through the notes: a likelihood on
// a common child opens the path between its parents.
TEST(Validity, ACopyKnowsItsLikelihoods) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    const int c = AddCpt(net, "C", 2, {a, b}, {0.9, 0.1, 0.2, 0.8, 0.3, 0.7, 0.6, 0.4});
    ASSERT_EQ(ValOf(net, c).SetVirtualEvidence({0.9, 0.1}), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    QUV_network copy(net);
    ASSERT_TRUE(ValOf(copy, b).IsValid());
    ASSERT_EQ(ValOf(copy, a).SetEvidence(0), 0);
    EXPECT_FALSE(ValOf(copy, b).IsValid());
}

// A = (0.5, 0.5, 0), B | A = 1 only where A = a2, C | A: B = 1 (entered, or likelihoods (0, 1)) forces
// A = a2, which cannot happen: algorithms 0, 2 and 10 to 12 refuse it -43, the others -5.
// A refused update takes that outcome back, and C's value with it, computed from A = a2; B's
// likelihoods leave the indicator an entered outcome leaves, valid.
TEST(Validity, LikelihoodsOfOneOutcomeStayThroughARefusalOfEveryAlgorithm) {
    for (int code = 0; code <= 12; ++code) {
        for (const bool likelihoods : {false, true}) {
            SCOPED_TRACE(testing::Message() << code << likelihoods);
            QUV_network net;
            const int a = AddCpt(net, "A", 3, {}, {0.5, 0.5, 0.0});
            const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0, 0.0, 1.0});
            const int c = AddCpt(net, "C", 2, {a}, {0.9, 0.1, 0.6, 0.4, 0.2, 0.8});
            net.SetRelevanceEnabled(false);
            net.SetDefaultBNAlgorithm(code);
            ASSERT_EQ(likelihoods ? ValOf(net, b).SetVirtualEvidence({0.0, 1.0}) : ValOf(net, b).SetEvidence(1), 0);
            const bool exact = code == 0 || code == 2 || code >= 10;
            EXPECT_EQ(net.UpdateBeliefs(), exact ? -43 : -5);
            EXPECT_FALSE(ValOf(net, a).IsValid());
            EXPECT_FALSE(ValOf(net, c).IsValid());
            EXPECT_TRUE(ValOf(net, b).IsValid());
            EXPECT_EQ(BeliefsOf(net, b), (std::vector<double>{0.0, 1.0}));
        }
    }
}

// P -> Q -> R, P = 0 observed forcing Q = 0, and likelihoods on Q that rule that outcome out.
struct ForcedBesideLikelihoods {
    QUV_network net;
    int p, q, r;
    ForcedBesideLikelihoods(bool relevance, int code, int outcomes) {
        p = AddCpt(net, "P", 2, {}, {0.5, 0.5});
        q = outcomes == 2 ? AddCpt(net, "Q", 2, {p}, {1.0, 0.0, 0.3, 0.7})
                          : AddCpt(net, "Q", 3, {p}, {1.0, 0.0, 0.0, 0.3, 0.3, 0.4});
        std::vector<double> rows{0.9, 0.1, 0.2, 0.8, 0.6, 0.4};
        rows.resize(2 * static_cast<size_t>(outcomes));
        r = AddCpt(net, "R", 2, {q}, rows);
        net.SetRelevanceEnabled(relevance);
        net.SetDefaultBNAlgorithm(code);
        EXPECT_EQ(ValOf(net, p).SetEvidence(0), 0);
    }
};

// The refused update leaves the same values with relevance on and off: likelihoods of one outcome read
// as that outcome observed, and so does the child below them (R | Q = 1, not R | Q = 0); likelihoods of
// several outcomes, all against the forced one, leave neither Q nor R a value.
TEST(Validity, AnOutcomeForcedAgainstLikelihoodsIsNotWhatARefusedUpdateComputesFrom) {
    for (const int code : {0, 11}) {
        for (const bool relevance : {true, false}) {
            SCOPED_TRACE(testing::Message() << code << relevance);
            ForcedBesideLikelihoods one(relevance, code, 2);
            ASSERT_EQ(ValOf(one.net, one.q).SetVirtualEvidence({0.0, 1.0}), 0);
            EXPECT_FALSE(ValOf(one.net, one.q).IsValid());
            EXPECT_EQ(one.net.UpdateBeliefs(), -43);
            ASSERT_TRUE(ValOf(one.net, one.q).IsValid());
            EXPECT_EQ(BeliefsOf(one.net, one.q), (std::vector<double>{0.0, 1.0}));
            ASSERT_TRUE(ValOf(one.net, one.r).IsValid());
            EXPECT_NEAR(BeliefsOf(one.net, one.r)[1], 0.8, 1e-12);

            ForcedBesideLikelihoods several(relevance, code, 3);
            ASSERT_EQ(ValOf(several.net, several.q).SetVirtualEvidence({0.0, 1.0, 1.0}), 0);
            EXPECT_FALSE(ValOf(several.net, several.q).IsValid());
            EXPECT_EQ(several.net.UpdateBeliefs(), -43);
            EXPECT_FALSE(ValOf(several.net, several.q).IsValid());
            EXPECT_FALSE(ValOf(several.net, several.r).IsValid());
        }
    }
}

// Once the likelihoods that ruled the forced outcome out go, or give way to likelihoods that leave it
// possible, the node reads the forced outcome's indicator at once, not the outcome the refused update
// left there; with R a target, the next update (which does not write an observed node) keeps it.
TEST(Validity, AnOutcomeForcedBesideLikelihoodsThatWentReadsItsIndicator) {
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change);
        ForcedBesideLikelihoods f(true, 0, 2);
        ASSERT_EQ(f.net.SetTarget(f.r, true), 0);
        QUV_nodeVal& q = ValOf(f.net, f.q);
        ASSERT_EQ(q.SetVirtualEvidence({0.0, 1.0}), 0);
        ASSERT_EQ(f.net.UpdateBeliefs(), -43);
        ASSERT_EQ(BeliefsOf(f.net, f.q), (std::vector<double>{0.0, 1.0}));
        if (change == 0) {
            ASSERT_EQ(q.ClearEvidence(), 0);
        } else {
            const std::vector<double> likelihoods = change == 1 ? std::vector<double>{1.0, 0.0}
                                                                : std::vector<double>{0.5, 0.5};
            ASSERT_EQ(q.SetVirtualEvidence(likelihoods), 0);
        }
        ASSERT_TRUE(q.IsValid());
        EXPECT_EQ(BeliefsOf(f.net, f.q), (std::vector<double>{1.0, 0.0}));
        ASSERT_EQ(f.net.UpdateBeliefs(), 0);
        ASSERT_TRUE(q.IsValid());
        EXPECT_EQ(BeliefsOf(f.net, f.q), (std::vector<double>{1.0, 0.0}));
    }
}

}  // namespace
