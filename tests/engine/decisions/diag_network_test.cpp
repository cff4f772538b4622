// The diagnostic network: its lists, observations, pursued faults, fault probabilities, and the
// single-fault ranking of random networks against brute-force enumeration.

#include "decisions/diag_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/numeric.h"
#include "decisions/diag_session.h"
#include "definitions/disc_def.h"
#include "definitions/noisy_max.h"
#include "equations/equation_def.h"
#include "inference/bn_fixture.h"

using namespace tolva_test;

namespace {

// Works only on a node with a discrete definition: for another kind the pointer cast gives null,
// and there would be nothing to dereference. Equation nodes go through EquationOf instead.
QUV_discDef& Disc(QUV_network& net, int h) {
    return *dynamic_cast<QUV_discDef*>(net.GetNode(h)->GetDefinition());
}

// Gives the node its fault role, then marks each listed outcome as a fault of its own, so one node
// can supply several entries of the fault list. A failing ASSERT_EQ ends just this helper; the
// calling test runs on with the failure recorded.
void MakeFault(QUV_network& net, int h, std::initializer_list<int> outcomes) {
    net.GetNode(h)->SetDiagType(QUV_DIAG_FAULT);
    for (int o : outcomes) ASSERT_EQ(Disc(net, h).SetFaultOutcome(o, true), 0);
}

// With ranked false the node keeps the observation role but stays out of the list of unperformed
// tests, as U shows in ListsDefaultsAndRestart.
void MakeTest(QUV_network& net, int h, bool ranked = true) {
    net.GetNode(h)->SetDiagType(QUV_DIAG_OBSERVATION);
    net.GetNode(h)->SetRanked(ranked ? 1 : 0);
}

// F (ok, broken) with P(broken) = 0.1; T (pos, neg) with P(pos|ok) = 0.2, P(pos|broken) = 0.9.
struct N4 {
    QUV_network net;
    // Both handles are built by member initializers, which run in declaration order: the network
    // must be declared before them, and F before T, because T's table names F as its parent. T's
    // table holds one row for each outcome of F, ok first.
    int f = AddCpt(net, "F", 2, {}, {0.9, 0.1});
    int t = AddCpt(net, "T", 2, {f}, {0.2, 0.8, 0.9, 0.1});
    N4() {
        MakeFault(net, f, {1});
        MakeTest(net, t);
    }
};

// One outcome's share of an entropy in bits. Zero has to be handled apart, because 0 * log2(0) is
// not a number in floating point, while an impossible outcome has to add nothing.
double Bits(double p) {
    return p > 0.0 ? -p * std::log2(p) : 0.0;
}

}  // namespace

TEST(DiagSubsetEntropy, MergesTheOutcomesOutsideTheList) {
    const double p[] = {0.5, 0.25, 0.25};
    struct Case {
        std::vector<int> list;
        double bits;
    } cases[] = {{{0}, 1.0}, {{1}, Bits(0.25) + Bits(0.75)}, {{0, 1, 2}, 1.5}, {{}, 0.0}};
    for (const Case& c : cases) {
        QUV_intArray list;
        for (int o : c.list) list.Add(o);
        EXPECT_NEAR(QUV_diagSubsetEntropy(p, list), c.bits, 1e-12);
    }
    // A certain distribution leaves a listed probability of 1 and a merged remainder of 0, and the
    // result must be exactly zero, with no tolerance, so the zero remainder may not turn it into a
    // non-number.
    const double certain[] = {0.0, 1.0};
    QUV_intArray one;
    one.Add(1);
    EXPECT_EQ(QUV_diagSubsetEntropy(certain, one), 0.0);
}

TEST(DiagNetwork, AlgorithmCodes) {
    N4 n;
    QUV_diagNetwork diag(n.net);
    // The two setters accept different codes: 257 is refused here, yet is valid for several
    // faults. A refused code leaves the current one in place, so the getters below still give the
    // values of a fresh object, 2048 and 257.
    EXPECT_EQ(diag.SetSingleFaultAlgorithm(257), -2);
    EXPECT_EQ(diag.SetMultiFaultAlgorithm(512), -2);
    EXPECT_EQ(diag.SetMultiFaultAlgorithm(3), -2);
    EXPECT_EQ(diag.GetSingleFaultAlgorithm(), 2048);
    EXPECT_EQ(diag.GetMultiFaultAlgorithm(), 257);
    for (int code : {12, 20, 36, 10, 18, 34, 65, 129, 257, 258, 259, 260, 261}) {
        EXPECT_EQ(diag.SetMultiFaultAlgorithm(code), 0) << code;
        EXPECT_EQ(diag.GetMultiFaultAlgorithm(), code);
    }
    EXPECT_EQ(diag.SetSingleFaultAlgorithm(1024), 0);
}

TEST(DiagNetwork, ListsDefaultsAndRestart) {
    QUV_network net;
    const int a = AddCpt(net, "A", 3, {}, {0.5, 0.3, 0.2});
    const int d = AddCpt(net, "D", 2, {a}, {0.5, 0.5, 0.1, 0.9, 0.3, 0.7});
    const int t = AddCpt(net, "T", 2, {a}, {0.5, 0.5, 0.1, 0.9, 0.3, 0.7});
    const int u = AddCpt(net, "U", 2, {a}, {0.5, 0.5, 0.1, 0.9, 0.3, 0.7});
    // Marked in the order 2, 1 on purpose: the fault list has to come out by outcome number,
    // whatever the order of marking.
    MakeFault(net, a, {2, 1});
    MakeTest(net, d);
    MakeTest(net, t);
    MakeTest(net, u, false);
    // A default outcome becomes evidence as soon as the diagnosis is built, so D counts as
    // performed. With U unranked, T is the one test left to perform.
    ASSERT_EQ(Disc(net, d).SetDefaultOutcome(1), 0);
    // Switched on beforehand so that the constructor has something to switch off and the
    // destructor something to restore.
    net.SetAutoUpdate(true);
    {
        QUV_diagNetwork diag(net);
        EXPECT_FALSE(net.IsAutoUpdate());
        ASSERT_EQ(diag.GetFaultCount(), 2);
        EXPECT_EQ(diag.GetFaults()[0], (QUV_diagFault{a, 1}));
        EXPECT_EQ(diag.GetFaults()[1], (QUV_diagFault{a, 2}));
        EXPECT_EQ(ValOf(net, d).GetEvidence(), 1);
        ASSERT_EQ(diag.GetUnperformedTests().GetSize(), 1);
        EXPECT_EQ(diag.GetUnperformedTests()[0], t);

        QUV_intArray pursued;
        // The repeated 1 must collapse, leaving the two faults 0 and 1. Adding 0 again is then
        // refused with -2, and so is removing 1 a second time, after the first removal has left 0
        // alone.
        for (int i : {1, 0, 1}) pursued.Add(i);
        ASSERT_EQ(diag.SetPursuedFaults(pursued), 0);
        ASSERT_EQ(diag.GetPursuedFaults().GetSize(), 2);
        EXPECT_EQ(diag.AddPursuedFault(0), -2);
        EXPECT_EQ(diag.RemovePursuedFault(1), 0);
        EXPECT_EQ(diag.GetPursuedFault(), 0);
        EXPECT_EQ(diag.RemovePursuedFault(1), -2);

        ASSERT_EQ(diag.InstantiateObservation(t, 0), 0);
        // Evidence on U is set on the node's value, past the diagnosis. Restart has to clear it
        // all the same, since it resets the network's evidence and not just the observations made
        // through its own calls.
        ASSERT_EQ(ValOf(net, u).SetEvidence(1), 0);
        EXPECT_EQ(diag.GetUnperformedTests().GetSize(), 0);
        // Brings back the starting evidence: D returns to its default outcome, T and U are emptied
        // and T is a test to perform again. The pursued fault 0 survives because that fault still
        // exists.
        diag.Restart();
        EXPECT_EQ(ValOf(net, d).GetEvidence(), 1);
        EXPECT_FALSE(ValOf(net, t).HasEvidence());
        EXPECT_FALSE(ValOf(net, u).HasEvidence());
        EXPECT_EQ(diag.GetUnperformedTests().GetSize(), 1);
        EXPECT_EQ(diag.GetPursuedFault(), 0);
    }
    // The destructor switches automatic updating back on, which updates at once.
    EXPECT_TRUE(net.IsAutoUpdate());
    EXPECT_TRUE(ValOf(net, a).IsValid());
}

// Sessions on one network share the duty of restoring automatic updating. The copy made from the
// first session counts as a session too, so destroying the first restores nothing while the second
// lives.
TEST(DiagNetwork, AutomaticUpdatingReturnsWhenTheLastSessionGoes) {
    N4 n;
    n.net.SetAutoUpdate(true);
    auto first = std::make_unique<QUV_diagNetwork>(n.net);
    auto second = std::make_unique<QUV_diagNetwork>(*first, QUV_diagStateCopy{});
    first.reset();
    EXPECT_FALSE(n.net.IsAutoUpdate());
    {
        // A session opened and closed while another is alive must not restore the setting:
        // updating is already off when it starts, and the second session still depends on that.
        QUV_diagNetwork third(n.net);
    }
    EXPECT_FALSE(n.net.IsAutoUpdate());
    second.reset();
    EXPECT_TRUE(n.net.IsAutoUpdate());
    // The counterpart: what comes back is the setting found at the start, so a network that had
    // updating off keeps it off after its sole session ends.
    n.net.SetAutoUpdate(false);
    { QUV_diagNetwork alone(n.net); }
    EXPECT_FALSE(n.net.IsAutoUpdate());
}

TEST(DiagNetwork, ObservationRefusals) {
    QUV_network net;
    const int f = AddCpt(net, "F", 2, {}, {0.6, 0.4});
    const int t = AddCpt(net, "T", 2, {f}, {1.0, 0.0, 0.0, 1.0});
    MakeFault(net, f, {1});
    MakeTest(net, t);
    QUV_diagNetwork diag(net);
    // Evidence on F fixes T through its deterministic table: T's state is propagated.
    ASSERT_EQ(ValOf(net, f).SetEvidence(1), 0);
    ASSERT_TRUE(ValOf(net, t).IsFlagSet(QUV_VALUE_PROPAGATED));
    // A state that follows from other evidence cannot be observed on top: the call gives -4 even
    // though outcome 1 agrees with the propagated state.
    EXPECT_EQ(diag.InstantiateObservation(t, 1), -4);
    ASSERT_EQ(ValOf(net, f).ClearEvidence(), 0);
    // T has outcomes 0 and 1, so 2 is out of range. The refusal must leave T in the list of
    // unperformed tests.
    EXPECT_EQ(diag.InstantiateObservation(t, 2), -2);
    EXPECT_EQ(diag.GetUnperformedTests().GetSize(), 1);
    // Nothing has been observed on T at this point, so there is nothing to release and the call
    // must not report success.
    EXPECT_NE(diag.ReleaseObservation(t), 0);
    ASSERT_EQ(diag.InstantiateObservation(t, 0), 0);
    ASSERT_EQ(diag.ReleaseObservation(t), 0);
    // T is observed past the diagnosis, so it was not taken off the list by
    // InstantiateObservation. Releasing it must still work and must not enter it a second time:
    // the size stays 1.
    ASSERT_EQ(ValOf(net, t).SetEvidence(0), 0);
    ASSERT_EQ(diag.ReleaseObservation(t), 0);
    EXPECT_EQ(diag.GetUnperformedTests().GetSize(), 1);
}

TEST(DiagNetwork, FaultProbabilitiesTiesAndDSep) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.7, 0.3});
    const int b = AddCpt(net, "B", 3, {}, {0.4, 0.3, 0.3});
    const int s = AddCpt(net, "S", 2, {b}, {0.8, 0.2, 0.3, 0.7, 0.1, 0.9});
    // B is marked before A, and its outcomes in reverse, to show that neither order matters: the
    // list runs A:1, B:1, B:2 with indices 0, 1, 2.
    MakeFault(net, b, {2, 1});
    MakeFault(net, a, {1});
    MakeTest(net, s);
    QUV_diagNetwork diag(net);
    ASSERT_EQ(diag.UpdateFaultBeliefs(), 0);
    // Three faults at 0.3: the first in list order wins; the sorted list orders them by node, outcome.
    EXPECT_EQ(diag.FindMostLikelyFault(), 0);
    std::vector<QUV_diagFaultProb> sorted;
    diag.GetFaultsByProbability(sorted, false);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].node, a);
    EXPECT_EQ(sorted[1].outcome, 1);
    EXPECT_EQ(sorted[2].outcome, 2);
    // The range form takes a lower and an upper bound. All three faults stand at 0.3, below 0.31,
    // so none qualifies, and the three entries of the earlier call must be gone from the vector.
    diag.GetFaultsByProbability(sorted, 0.31, 1.0);
    EXPECT_TRUE(sorted.empty());
    double p = 0.0;
    // With three faults the valid indices are 0 to 2, so 3 is refused as out of range.
    EXPECT_EQ(diag.GetFaultProbability(3, p), -2);

    // With d-separation on, faults that cannot bear on the observations are left out of the
    // update. S depends on B alone, so A's value is not valid afterwards and asking for it gives
    // -4, not an outdated number.
    diag.SetDSep(true);
    ASSERT_EQ(diag.InstantiateObservation(s, 0), 0);
    ASSERT_EQ(diag.UpdateFaultBeliefs(), 0);
    EXPECT_EQ(diag.GetFaultProbability(0, p), -4);  // A is no ancestor of S
    ASSERT_EQ(diag.GetFaultProbability(2, p), 0);
    // Bayes' rule over B's three outcomes for S = 0: 0.03 / (0.32 + 0.09 + 0.03), about 0.068.
    EXPECT_NEAR(p, 0.3 * 0.1 / (0.4 * 0.8 + 0.3 * 0.3 + 0.3 * 0.1), 1e-12);
    EXPECT_FALSE(net.IsTarget(b));  // the targets are as they were
}

TEST(DiagNetwork, RatioProperties) {
    N4 n;
    QUV_diagNetwork diag(n.net);
    // The values in force while the network carries neither property. Setting the pair writes both
    // as text into the network's user properties, so they belong to the network rather than to
    // this one session.
    EXPECT_EQ(diag.GetEntropyCostRatio(), 1.0);
    EXPECT_EQ(diag.GetMaxEntropyCostRatio(), 10.0);
    diag.SetEntropyCostRatio(0.25, 2.5);
    const QUV_userProperties& props = n.net.GetUserProperties();
    EXPECT_STREQ(props.GetValue(props.FindProperty("DIAG_alphaValue")), "0.25");
    EXPECT_STREQ(props.GetValue(props.FindProperty("DIAG_maxAlphaValue")), "2.5");
    EXPECT_EQ(diag.GetEntropyCostRatio(), 0.25);
}

TEST(DiagRanking, DetailBlocksAndMarkers) {
    QUV_network net;
    const int f = AddCpt(net, "F", 2, {}, {0.8, 0.2});
    const int na = AddCpt(net, "NA", 2, {f}, {0.5, 0.5, 0.3, 0.7});
    const int t3 = AddCpt(net, "T3", 3, {f}, {0.2, 0.3, 0.5, 0.6, 0.3, 0.1});
    const int t2 = AddCpt(net, "T2", 2, {f}, {0.9, 0.1, 0.4, 0.6});
    MakeFault(net, f, {1});
    for (int t : {na, t3, t2}) MakeTest(net, t);
    QUV_doubleArray notAvailable;
    notAvailable.Add(QUV_NOT_AVAILABLE_VALUE);
    // A cost of QUV_NOT_AVAILABLE_VALUE takes NA out of the ranking but not out of the results:
    // its record stays as a placeholder with node -1, so that record i still matches unperformed
    // test i. It owns no detail values, which is why T3's block starts at offset 0.
    ASSERT_EQ(net.GetNode(na)->SetCost(notAvailable), 0);
    QUV_diagNetwork diag(net);
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    ASSERT_EQ(diag.Update(), 0);
    const auto& r = diag.GetTestResults();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].node, -1);
    EXPECT_EQ(r[0].strength, QUV_NOT_AVAILABLE_VALUE);
    EXPECT_EQ(r[0].testProbsOffset, -1);
    EXPECT_EQ(r[1].node, t3);
    // A ranked test owns three runs in the shared detail array, each as long as its outcome count:
    // outcome probabilities, fault probability given each outcome, and measures. T3 takes 3 * 3 =
    // 9 values at offsets 0, 3 and 6; T2 follows at 9 with 2 * 3 = 6, making 15 in all.
    EXPECT_EQ(r[1].testProbsOffset, 0);
    EXPECT_EQ(r[1].faultProbsOffset, 3);
    EXPECT_EQ(r[1].measuresOffset, 6);
    EXPECT_EQ(r[2].testProbsOffset, 9);
    EXPECT_EQ(diag.GetDetails().size(), 9u + 6u);
    // 2048 keeps the sign of the largest change; its per-outcome values are the changes.
    const std::vector<double>& d = diag.GetDetails();
    // Worked for T3's first outcome: 0.16 + 0.12 = 0.28, a fault probability of 0.12 / 0.28, about
    // 0.429, and a change from the prior 0.2 of about +0.229.
    const double pT0 = 0.8 * 0.2 + 0.2 * 0.6;
    EXPECT_NEAR(d[0], pT0, 1e-12);
    EXPECT_NEAR(d[3], 0.2 * 0.6 / pT0, 1e-12);
    EXPECT_NEAR(d[6], 0.2 * 0.6 / pT0 - 0.2, 1e-12);
    double largest = 0.0;
    // Picks the change of greatest size but keeps its sign. The three changes are about +0.229, 0
    // and -0.152, so the strength is positive here.
    for (int k = 6; k < 9; ++k) {
        if (std::fabs(largest) < std::fabs(d[k])) largest = d[k];
    }
    EXPECT_EQ(r[1].strength, largest);
    // Under code 2048 no expected entropy is reported and the field holds -1.
    EXPECT_EQ(r[1].entropy, -1.0);
    // Two rankings in a row give identical records.
    const std::vector<QUV_diagTestInfo> first = r;
    ASSERT_EQ(diag.Update(), 0);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(diag.GetTestResults()[i].strength, first[i].strength);
}

// F is surely ok and T copies F, so T = 1 has probability zero. T is unranked to leave S as the
// one test to rank, and its evidence is set past the diagnosis. The failure surfaces as -43 from
// Update, with no partial results left behind.
TEST(DiagRanking, FailedUpdateInsideRankingIsReported) {
    QUV_network net;
    const int f = AddCpt(net, "F", 2, {}, {1.0, 0.0});
    const int t = AddCpt(net, "T", 2, {f}, {1.0, 0.0, 0.0, 1.0});
    const int s = AddCpt(net, "S", 2, {f}, {0.5, 0.5, 0.5, 0.5});
    MakeFault(net, f, {1});
    MakeTest(net, t, false);
    MakeTest(net, s);
    QUV_diagNetwork diag(net);
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    ASSERT_EQ(ValOf(net, t).SetEvidence(1), 0);  // impossible under F's prior
    EXPECT_EQ(diag.Update(), -43);
    EXPECT_TRUE(diag.GetTestResults().empty());
}

// A working copy's update that fails says why through the ranking, though its log is its own: here a
// join tree past the copies' size limit (the network's property, which the copies carry).
TEST(DiagRanking, AFailedUpdateOfAWorkingCopyIsExplained) {
    N4 n;
    // F and T have two outcomes each, so their joint table needs 2 * 2 = 4 entries, more than the
    // limit of 2. These are the two numbers the failure text must report.
    n.net.GetUserProperties().AddProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", "2");
    n.net.GetUserProperties().AddProperty("QUV_REL_DECOMP_DISABLE_FALLBACK", "");
    QUV_diagNetwork diag(n.net);
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    EXPECT_EQ(diag.Update(), -42);
    EXPECT_EQ(diag.GetRankingFailure(),
              "A belief update of the ranking failed: a join tree of 4 entries exceeds the limit of 2 entries");
    EXPECT_STREQ(diag.GetRankingStep(), "updated beliefs");
    // A ranking that succeeds leaves no failure behind.
    n.net.GetUserProperties().AddProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", "0");
    diag.Restart();
    ASSERT_EQ(diag.Update(), 0);
    EXPECT_EQ(diag.GetRankingFailure(), "");
}

// Both directions are covered: a node added after the lists were built, then nodes deleted. The
// refusal holds until Restart, which keeps the pursued fault because F is untouched.
TEST(DiagRanking, StructureChangeIsRefusedUntilRestart) {
    N4 n;
    QUV_diagNetwork diag(n.net);
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    const int extra = AddCpt(n.net, "E", 2, {n.f}, {0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(diag.Update(), -2);
    EXPECT_EQ(diag.UpdateFaultBeliefs(), -2);
    diag.Restart();
    EXPECT_EQ(diag.Update(), 0);
    ASSERT_EQ(n.net.DeleteNode(extra), 0);
    ASSERT_EQ(n.net.DeleteNode(n.t), 0);
    EXPECT_EQ(diag.Update(), -2);
    diag.Restart();
    EXPECT_EQ(diag.Update(), 0);
    // With T gone no test remains. A ranking of nothing succeeds with an empty result; it is not
    // an error.
    EXPECT_TRUE(diag.GetTestResults().empty());
}

// Random networks: the fault is node 0 at a random outcome, every later node a ranked test; random
// evidence on one test. Each code's measure and each detail block against enumeration.
TEST(DiagRanking, SingleFaultMatchesEnumerationOnRandomNetworks) {
    // A fixed seed makes each run test the same sequence of networks, so a failure can be
    // repeated.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 12; ++round) {
        QUV_network net;
        MakeRandomNetwork(net, rng, 6, 2, 0.0);
        const int f = 0;
        const int faultOutcome = static_cast<int>(rng() % DefOf(net, f).GetNumberOfOutcomes());
        MakeFault(net, f, {faultOutcome});
        for (int h = 1; h < 6; ++h) MakeTest(net, h);
        QUV_diagNetwork diag(net);
        // Draws a handle from 1 to 5, never the fault node 0. The observed test leaves the list,
        // so four tests are ranked in each round.
        const int observed = 1 + static_cast<int>(rng() % 5);
        ASSERT_EQ(diag.InstantiateObservation(observed, 0), 0);
        ASSERT_EQ(diag.SetPursuedFault(0), 0);
        // Enumerated after the observation is entered, so the reference beliefs and the entropy h0
        // are conditioned on the same evidence the ranking sees.
        const BruteForce base = Enumerate(net);
        const std::vector<double>& P = base.posterior[f];
        QUV_intArray S;
        S.Add(faultOutcome);
        const double h0 = QUV_diagSubsetEntropy(P.data(), S);
        for (int code : {512, 1024, 2048}) {
            ASSERT_EQ(diag.SetSingleFaultAlgorithm(code), 0);
            ASSERT_EQ(diag.Update(), 0);
            const QUV_intArray& tests = diag.GetUnperformedTests();
            for (int i = 0; i < tests.GetSize(); ++i) {
                const int t = tests[i];
                const QUV_diagTestInfo& rec = diag.GetTestResults()[i];
                ASSERT_EQ(rec.node, t);
                const int n = DefOf(net, t).GetNumberOfOutcomes();
                double expected = 0.0;
                double m = 0.0;
                for (int k = 0; k < n; ++k) {
                    // Each outcome is entered as evidence, enumerated and cleared again at once.
                    // Evidence left behind would condition the next enumeration and, since
                    // rankings read the network's evidence, the next Update as well.
                    ASSERT_EQ(ValOf(net, t).SetEvidence(k), 0);
                    const BruteForce after = Enumerate(net);
                    ASSERT_EQ(ValOf(net, t).ClearEvidence(), 0);
                    const double q = after.posterior[f][faultOutcome];
                    EXPECT_NEAR(diag.GetDetails()[rec.testProbsOffset + k], base.posterior[t][k], 1e-10);
                    EXPECT_NEAR(diag.GetDetails()[rec.faultProbsOffset + k], q, 1e-10);
                    // Sums the entropy left after each outcome, weighted by that outcome's
                    // probability: the entropy to be expected once the test is done.
                    expected += base.posterior[t][k] * QUV_diagSubsetEntropy(after.posterior[f].data(), S);
                    if (std::fabs(m) < std::fabs(q - P[faultOutcome])) m = q - P[faultOutcome];
                }
                // Code 2048 is the signed largest change of the fault probability, 1024 the
                // absolute change of the expected entropy, and 512 that change relative to h0. If
                // h0 were 0.8 and the expected entropy 0.6, 1024 would give 0.2 and 512 would give
                // 0.25. The last form needs h0 above zero.
                const double measure =
                    code == 2048 ? m : code == 1024 ? std::fabs(expected - h0) : std::fabs(h0 - expected) / h0;
                EXPECT_NEAR(rec.strength, measure, 1e-10) << "code " << code << " test " << t;
            }
        }
    }
}

namespace {

// The counterpart of Disc for equation nodes, with the same condition: the node's definition must
// be of the type asked for.
QUV_equation& EquationOf(QUV_network& net, int h) {
    return *dynamic_cast<QUV_equation*>(net.GetNode(h)->GetDefinition());
}

// F (ok, broken) with P(broken) = 0.2 and the ranked test y = F + Normal(0, 1) on [-10, 10], seen
// through its intervals lo (up to 0.5) and hi.
struct EquationTest {
    QUV_network net;
    int f = AddCpt(net, "F", 2, {}, {0.8, 0.2});
    int y = net.AddNode(QUV_TYPE_EQUATION, "y");
    EquationTest() {
        // Seed and sample count fix the sampled table. The tests compare the diagnosis with
        // DiscretizedTable to 1e-12, which holds only if both discretizations draw the same
        // samples.
        net.SetRandomSeed(5);
        net.SetDiscretizationSampleCount(20000);
        // No arc is added by hand: naming F in the equation makes it y's parent, as the four-entry
        // table of DiscretizedTable confirms.
        EXPECT_EQ(EquationOf(net, y).SetEquation("y = F + Normal(0, 1)"), 0);
        EXPECT_EQ(EquationOf(net, y).SetDiscIntervals({{"lo", 0.5}, {"hi", 10}}, -10, 10), 0);
        MakeFault(net, f, {1});
        MakeTest(net, y);
    }
    // P(y's interval | F), row by F's outcome, from a copy in which y is a probability table.
    std::vector<double> DiscretizedTable() const {
        // Converts y in a copy, so the fixture's own network keeps its equation. The flat result
        // holds lo and hi for F = ok at indices 0 and 1, and for F = broken at 2 and 3.
        QUV_network copy(net);
        EXPECT_EQ(copy.GetNode(y)->ChangeType(QUV_TYPE_CPT), 0);
        const QUV_doubleMatrix& table = *DefOf(copy, y).GetTable();
        return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
    }
};

// The standard normal distribution function written with erfc, which keeps its precision far in
// the lower tail, where a form such as 1 + erf would cancel to zero.
double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

}  // namespace

TEST(DiagEquations, EquationTestIsRankedOverItsIntervals) {
    EquationTest g;
    const std::vector<double> t = g.DiscretizedTable();
    ASSERT_EQ(t.size(), 4u);
    // The sampled table against the truncated normal: sampling error only.
    for (int state = 0; state < 2; ++state) {
        // F's outcome number is the mean of y, so the bounds are shifted by state and the result
        // divided by the mass inside [-10, 10]. The lo interval comes to about 0.69 for ok and
        // 0.31 for broken.
        const double mass = NormalCdf(10.0 - state) - NormalCdf(-10.0 - state);
        EXPECT_NEAR(t[2 * state], (NormalCdf(0.5 - state) - NormalCdf(-10.0 - state)) / mass, 0.02);
    }
    // From here the expected values use the sampled table, not the exact normal, so they can be
    // compared tightly. Roughly, prior[0] is 0.8 * 0.69 + 0.2 * 0.31 = 0.61, and the fault
    // probability falls to about 0.10 after lo and rises to about 0.36 after hi.
    const double prior[2] = {0.8 * t[0] + 0.2 * t[2], 0.8 * t[1] + 0.2 * t[3]};
    const double posterior[2] = {0.2 * t[2] / prior[0], 0.2 * t[3] / prior[1]};
    QUV_intArray S;
    S.Add(1);
    const double pF[2] = {0.8, 0.2};
    const double h0 = QUV_diagSubsetEntropy(pF, S);
    double expected = 0.0;
    for (int k = 0; k < 2; ++k) {
        const double q[2] = {1.0 - posterior[k], posterior[k]};
        expected += prior[k] * QUV_diagSubsetEntropy(q, S);
    }
    // The larger change in size, with its sign, as code 2048 reports it. With the rough figures
    // above, -0.10 against +0.16 picks the one for hi.
    const double change =
        std::fabs(posterior[0] - 0.2) > std::fabs(posterior[1] - 0.2) ? posterior[0] - 0.2 : posterior[1] - 0.2;

    QUV_diagNetwork diag(g.net);
    ASSERT_TRUE(diag.HasDiscretizedCopy());
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    struct Case {
        int code;
        double measure;
    } cases[] = {{2048, change}, {1024, std::fabs(expected - h0)}, {512, std::fabs(h0 - expected) / h0}};
    for (const Case& c : cases) {
        ASSERT_EQ(diag.SetSingleFaultAlgorithm(c.code), 0);
        ASSERT_EQ(diag.Update(), 0) << c.code;
        ASSERT_EQ(diag.GetTestResults().size(), 1u);
        const QUV_diagTestInfo& r = diag.GetTestResults()[0];
        ASSERT_EQ(r.node, g.y);
        ASSERT_EQ(r.faultProbsOffset - r.testProbsOffset, 2) << "one outcome per interval";
        ASSERT_EQ(r.measuresOffset - r.faultProbsOffset, 2);
        const std::vector<double>& d = diag.GetDetails();
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(d[r.testProbsOffset + k], prior[k], 1e-12) << c.code;
            EXPECT_NEAR(d[r.faultProbsOffset + k], posterior[k], 1e-12) << c.code;
        }
        EXPECT_NEAR(r.strength, c.measure, 1e-12) << c.code;
    }
}

TEST(DiagEquations, ContinuousObservationOfAnEquationTest) {
    EquationTest g;
    const std::vector<double> t = g.DiscretizedTable();
    const int s = AddCpt(g.net, "S", 2, {g.f}, {0.7, 0.3, 0.1, 0.9});
    MakeTest(g.net, s);
    QUV_diagNetwork diag(g.net);
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    ASSERT_EQ(diag.GetUnperformedTests().GetSize(), 2);
    // Each entry point takes its own kind only, and a refusal changes nothing.
    EXPECT_EQ(diag.InstantiateContObservation(s, 2.5), -51);
    EXPECT_EQ(diag.InstantiateObservation(g.y, 1), -51);
    EXPECT_FALSE(ValOf(g.net, g.y).HasEvidence());
    // Run so that there are results to discard: the next observation makes them outdated, and they
    // must be empty before the following Update.
    ASSERT_EQ(diag.Update(), 0);
    ASSERT_EQ(diag.InstantiateContObservation(g.y, 2.5), 0);
    EXPECT_TRUE(diag.GetTestResults().empty());
    ASSERT_EQ(diag.GetUnperformedTests().GetSize(), 1);
    EXPECT_EQ(diag.GetUnperformedTests()[0], s);
    double x = 0.0;
    // The network keeps the observed number itself, not the interval it falls in; the interval
    // matters just for the beliefs and the ranking.
    ASSERT_EQ(ValOf(g.net, g.y).GetContEvidence(x), 0);
    EXPECT_EQ(x, 2.5);

    // 2.5 lies in hi: the fault belief and S's ranking are conditioned on that interval.
    const double broken = 0.2 * t[3] / (0.8 * t[1] + 0.2 * t[3]);
    ASSERT_EQ(diag.UpdateFaultBeliefs(), 0);
    double p = 0.0;
    ASSERT_EQ(diag.GetFaultProbability(0, p), 0);
    EXPECT_NEAR(p, broken, 1e-12);
    ASSERT_EQ(diag.Update(), 0);
    ASSERT_EQ(diag.GetTestResults().size(), 1u);
    const QUV_diagTestInfo& r = diag.GetTestResults()[0];
    ASSERT_EQ(r.node, s);
    // S's first outcome after y is known: with broken at about 0.36 this is 0.64 * 0.7 + 0.36 *
    // 0.1, about 0.48, and the fault probability given that outcome drops to about 0.07.
    const double sPos = (1.0 - broken) * 0.7 + broken * 0.1;
    EXPECT_NEAR(diag.GetDetails()[r.testProbsOffset], sPos, 1e-12);
    EXPECT_NEAR(diag.GetDetails()[r.faultProbsOffset], broken * 0.1 / sPos, 1e-12);

    ASSERT_EQ(diag.ReleaseObservation(g.y), 0);
    EXPECT_FALSE(ValOf(g.net, g.y).HasEvidence());
    ASSERT_EQ(diag.GetUnperformedTests().GetSize(), 2);
    // A released test goes to the end of the list, behind S, although y was added to the network
    // first.
    EXPECT_EQ(diag.GetUnperformedTests()[1], g.y);
}

// A diagnosis keeps handles: once one names another node, or the nodes' shape changed, every call that
// answers a status refuses with -2 and changes nothing, until Restart.
TEST(DiagNetwork, EveryCallRefusesAfterAStructureChangeUntilRestart) {
    struct Case {
        const char* change;
        void (*apply)(QUV_network& net, int f, int t, int k);
    } cases[] = {
        // The isolated fault K deleted and a node of the same shape taking its slot: only its identity differs.
        {"fault replaced in its slot",
         [](QUV_network& net, int, int, int k) {
             ASSERT_EQ(net.DeleteNode(k), 0);
             // The assertion on the handle is the point of the case: if the new node took another
             // slot, a plain handle check would notice the change and the identity check would go
             // untested.
             ASSERT_EQ(AddCpt(net, "K2", 2, {}, {0.5, 0.5}), k);
         }},
        {"fault deleted", [](QUV_network& net, int, int, int k) { ASSERT_EQ(net.DeleteNode(k), 0); }},
        {"test deleted", [](QUV_network& net, int, int t, int) { ASSERT_EQ(net.DeleteNode(t), 0); }},
        {"arc added", [](QUV_network& net, int, int t, int k) { ASSERT_EQ(net.AddArc(k, t), 0); }},
        {"outcome added", [](QUV_network& net, int f, int, int) { ASSERT_EQ(DefOf(net, f).AddOutcome("worse"), 0); }},
        {"node added", [](QUV_network& net, int, int, int) { AddCpt(net, "E", 2, {}, {0.5, 0.5}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        N4 n;
        const int k = AddCpt(n.net, "K", 2, {}, {0.6, 0.4});
        MakeFault(n.net, k, {1});
        QUV_diagNetwork diag(n.net);
        ASSERT_EQ(diag.GetFaultCount(), 2);
        // Pursues K's fault, the one that several of the changes remove or replace. F:1 has index
        // 0 and K:1 index 1.
        ASSERT_EQ(diag.SetPursuedFault(1), 0);
        c.apply(n.net, n.f, n.t, k);
        QUV_intArray both;
        both.Add(0);
        both.Add(1);
        double p = 0.0;
        EXPECT_EQ(diag.FindMostLikelyFault(), -2);
        EXPECT_EQ(diag.SetPursuedFault(0), -2);
        EXPECT_EQ(diag.SetPursuedFaults(both), -2);
        EXPECT_EQ(diag.AddPursuedFault(0), -2);
        EXPECT_EQ(diag.RemovePursuedFault(1), -2);
        EXPECT_EQ(diag.GetFaultIndex(n.f, 1), -2);
        EXPECT_EQ(diag.GetFaultProbability(0, p), -2);
        EXPECT_EQ(diag.UpdateFaultBeliefs(), -2);
        EXPECT_EQ(diag.Update(), -2);
        // In the case that deletes T its handle is no longer valid, so the observation calls are
        // skipped there.
        if (n.net.IsValidHandle(n.t)) {
            EXPECT_EQ(diag.InstantiateObservation(n.t, 0), -2);
            EXPECT_FALSE(ValOf(n.net, n.t).HasEvidence());
            // Entered past the diagnosis, because its own call is refused. ReleaseObservation then
            // has real evidence in front of it, and the refusal must leave that evidence standing.
            ASSERT_EQ(ValOf(n.net, n.t).SetEvidence(0), 0);
            EXPECT_EQ(diag.ReleaseObservation(n.t), -2);
            EXPECT_TRUE(ValOf(n.net, n.t).HasEvidence());
        }
        std::vector<QUV_diagFaultProb> listed;
        // Returns no status, so it shows the refusal by emptying the list. GetPursuedFault still
        // gives the old index, which must not be used to read a fault before Restart.
        diag.GetFaultsByProbability(listed, false);
        EXPECT_TRUE(listed.empty());
        EXPECT_EQ(diag.GetPursuedFault(), 1);

        diag.Restart();
        // F's fault remains after each of the changes, so there is a fault to find and to pursue
        // at index 0.
        EXPECT_GE(diag.FindMostLikelyFault(), 0);
        ASSERT_EQ(diag.SetPursuedFault(0), 0);
        EXPECT_EQ(diag.Update(), 0);
    }
}

TEST(DiagEquations, IntervalCountChangeIsAStructureChange) {
    EquationTest g;
    QUV_diagNetwork diag(g.net);
    ASSERT_EQ(diag.SetPursuedFault(0), 0);
    ASSERT_EQ(diag.Update(), 0);
    // Going from two intervals to three changes y's outcome count without touching nodes or arcs.
    // The old detail layout no longer fits, so even a continuous observation is refused until
    // Restart, after which y's runs are three values long.
    ASSERT_EQ(EquationOf(g.net, g.y).SetDiscIntervals({{"lo", -1}, {"mid", 1}, {"hi", 10}}, -10, 10), 0);
    EXPECT_EQ(diag.InstantiateContObservation(g.y, 0.0), -2);
    EXPECT_EQ(diag.Update(), -2);
    diag.Restart();
    ASSERT_EQ(diag.Update(), 0);
    const QUV_diagTestInfo& r = diag.GetTestResults()[0];
    EXPECT_EQ(r.faultProbsOffset - r.testProbsOffset, 3);
}

namespace {

// Faults A:1, B:1, B:2 (indices 0, 1, 2), each fault node with a test child, and a plain node K.
struct ThreeFaults {
    QUV_network net;
    int a = AddCpt(net, "A", 2, {}, {0.7, 0.3});
    int b = AddCpt(net, "B", 3, {}, {0.5, 0.3, 0.2});
    int ta = AddCpt(net, "TA", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    int tb = AddCpt(net, "TB", 2, {b}, {0.9, 0.1, 0.3, 0.7, 0.1, 0.9});
    ThreeFaults() {
        MakeFault(net, a, {1});
        MakeFault(net, b, {1, 2});
        MakeTest(net, ta);
        MakeTest(net, tb);
    }
};

// Turns indices into node and outcome pairs, which can be compared across a Restart while the
// indices shift. Valid only while the fault list is current, since the indices are looked up in
// it.
std::vector<QUV_diagFault> PursuedOf(const QUV_diagNetwork& diag) {
    std::vector<QUV_diagFault> out;
    for (int i : diag.GetPursuedFaults()) out.push_back(diag.GetFaults()[i]);
    return out;
}

}  // namespace

// Restart rebuilds the fault list: pursued faults follow what they name (node and outcome), not their old
// positions; those gone are dropped, and with none left the most likely fault is pursued, as at the start.
TEST(DiagNetwork, RestartKeepsPursuingTheFaultsThatRemain) {
    struct Case {
        const char* change;
        std::vector<int> pursued;
        void (*apply)(ThreeFaults& n);
        // A function rather than a list, because the expected handles are known only once the
        // case's own network has been built.
        std::vector<QUV_diagFault> (*expected)(const ThreeFaults& n);
    } cases[] = {
        {"the only pursued fault's node deleted", {0}, [](ThreeFaults& n) { ASSERT_EQ(n.net.DeleteNode(n.a), 0); },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.b, 1}}; }},
        {"the only pursued fault unmarked", {0},
         [](ThreeFaults& n) { ASSERT_EQ(Disc(n.net, n.a).SetFaultOutcome(1, false), 0); },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.b, 1}}; }},
        {"the only pursued fault's node made auxiliary", {0},
         [](ThreeFaults& n) { n.net.GetNode(n.a)->SetDiagType(QUV_DIAG_AUXILIARY); },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.b, 1}}; }},
        {"the only pursued fault's outcome deleted", {2},
         [](ThreeFaults& n) { ASSERT_EQ(DefOf(n.net, n.b).DeleteOutcome(2), 0); },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.b, 1}}; }},
        {"one of several pursued faults gone", {0, 2, 1},
         [](ThreeFaults& n) { ASSERT_EQ(Disc(n.net, n.b).SetFaultOutcome(2, false), 0); },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.a, 1}, {n.b, 1}}; }},
        {"a fault listed before the pursued one unmarked", {2},
         [](ThreeFaults& n) { ASSERT_EQ(Disc(n.net, n.a).SetFaultOutcome(1, false), 0); },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.b, 2}}; }},
        // Another node in A's slot, with A's shape and fault mark: not the fault that was pursued.
        {"the pursued fault's node replaced in its slot", {0},
         [](ThreeFaults& n) {
             ASSERT_EQ(n.net.DeleteNode(n.ta), 0);
             ASSERT_EQ(n.net.DeleteNode(n.a), 0);
             // The replacement must land on A's handle for the case to mean anything. The old
             // fault is dropped, and A2:1 is pursued as the most likely one, with 0.99 against B's
             // 0.3 and 0.2.
             ASSERT_EQ(AddCpt(n.net, "A2", 2, {}, {0.01, 0.99}), n.a);
             MakeFault(n.net, n.a, {1});
         },
         [](const ThreeFaults& n) { return std::vector<QUV_diagFault>{{n.a, 1}}; }},
        {"every fault gone", {1, 2},
         [](ThreeFaults& n) {
             ASSERT_EQ(n.net.DeleteNode(n.a), 0);
             n.net.GetNode(n.b)->SetDiagType(QUV_DIAG_OBSERVATION);
         },
         [](const ThreeFaults&) { return std::vector<QUV_diagFault>{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ThreeFaults n;
        QUV_diagNetwork diag(n.net);
        ASSERT_EQ(diag.GetFaultCount(), 3);
        QUV_intArray pursued;
        for (int i : c.pursued) pursued.Add(i);
        ASSERT_EQ(diag.SetPursuedFaults(pursued), 0);
        ASSERT_EQ(diag.Update(), 0);
        c.apply(n);
        // Until the restart, the old positions name nothing that can be read.
        EXPECT_EQ(diag.Update(), -2);
        diag.Restart();
        const std::vector<QUV_diagFault> expected = c.expected(n);
        EXPECT_EQ(PursuedOf(diag), expected);
        // With no fault left there is nothing to pursue, and a ranking without a pursued fault is
        // refused with -2 even though the lists are current again.
        EXPECT_EQ(diag.Update(), expected.empty() ? -2 : 0);
        if (!expected.empty()) {
            EXPECT_EQ(diag.GetTestResults().size(), static_cast<size_t>(diag.GetUnperformedTests().GetSize()));
        }
    }
}

// A change of fault marks or roles moves positions in the fault list as a structure change does.
TEST(DiagNetwork, FaultMarkChangeIsRefusedUntilRestart) {
    struct Case {
        const char* change;
        void (*apply)(ThreeFaults& n);
    } cases[] = {
        {"fault outcome unmarked", [](ThreeFaults& n) { ASSERT_EQ(Disc(n.net, n.b).SetFaultOutcome(1, false), 0); }},
        {"fault outcome marked", [](ThreeFaults& n) { ASSERT_EQ(Disc(n.net, n.b).SetFaultOutcome(0, true), 0); }},
        {"fault made an observation", [](ThreeFaults& n) { n.net.GetNode(n.a)->SetDiagType(QUV_DIAG_OBSERVATION); }},
        {"test made a fault", [](ThreeFaults& n) {
             n.net.GetNode(n.ta)->SetDiagType(QUV_DIAG_FAULT);
             ASSERT_EQ(Disc(n.net, n.ta).SetFaultOutcome(0, true), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ThreeFaults n;
        QUV_diagNetwork diag(n.net);
        // B:2 is chosen because it outlives all four changes while its position may move:
        // unmarking B:1 shifts it from 2 to 1, and marking B:0 shifts it to 3. Ranking by the old
        // index would then concern another fault or none.
        ASSERT_EQ(diag.SetPursuedFault(2), 0);
        c.apply(n);
        EXPECT_FALSE(diag.IsStructureCurrent());
        EXPECT_EQ(diag.Update(), -2);
        EXPECT_EQ(diag.UpdateFaultBeliefs(), -2);
        EXPECT_EQ(diag.FindMostLikelyFault(), -2);
        diag.Restart();
        EXPECT_TRUE(diag.IsStructureCurrent());
        EXPECT_EQ(diag.Update(), 0);
    }
}

// The ranking works on copies of the network's tables taken when the lists were built: a table changed
// since refuses every call as a structure change does, until Restart takes the new one. Costs and
// evidence are read from the network at every ranking and refuse nothing.
TEST(DiagNetwork, TableChangeIsRefusedUntilRestart) {
    // Adds a noisy node M below F that is neither fault nor test. Its parameters still take part
    // in the working copies, so changing them must be refused as well.
    struct Fixture {
        N4 n;
        int noisy;
        Fixture() {
            noisy = n.net.AddNode(QUV_TYPE_NOISY_MAX, "M");
            n.net.AddArc(n.f, noisy);
        }
    };
    const struct {
        const char* change;
        bool refused;
        void (*apply)(Fixture& x);
    } cases[] = {
        {"test table", true, [](Fixture& x) { ASSERT_EQ(DefOf(x.n.net, x.n.t).SetDefinitionVector({0.5, 0.5, 0.9, 0.1}), 0); }},
        {"fault prior", true, [](Fixture& x) { ASSERT_EQ(DefOf(x.n.net, x.n.f).SetDefinitionVector({0.7, 0.3}), 0); }},
        {"noisy parameters", true,
         [](Fixture& x) { ASSERT_EQ(DefOf(x.n.net, x.noisy).SetDefinitionVector({0.2, 0.8, 0, 1, 0.5, 0.5}), 0); }},
        {"noisy strengths", true,
         [](Fixture& x) {
             auto& def = static_cast<QUV_noisyMAX&>(DefOf(x.n.net, x.noisy));
             // F is M's sole parent, index 0. Listing outcome 1 before 0 changes just the order of
             // strengths, which counts as a table change too.
             QUV_intArray order;
             order.Add(1);
             order.Add(0);
             ASSERT_EQ(def.SetParentOutcomeStrengths(0, order), 0);
         }},
        {"test cost", false, [](Fixture& x) { ASSERT_EQ(x.n.net.GetNode(x.n.t)->SetCostValues({2.0}), 0); }},
        {"evidence", false, [](Fixture& x) { ASSERT_EQ(ValOf(x.n.net, x.noisy).SetEvidence(1), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Fixture x;
        QUV_diagNetwork diag(x.n.net);
        ASSERT_EQ(diag.SetPursuedFault(0), 0);
        ASSERT_EQ(diag.Update(), 0);
        c.apply(x);
        EXPECT_EQ(diag.IsStructureCurrent(), !c.refused);
        EXPECT_EQ(diag.Update(), c.refused ? -2 : 0);
        EXPECT_EQ(diag.UpdateFaultBeliefs(), c.refused ? -2 : 0);
        diag.Restart();
        ASSERT_EQ(diag.Update(), 0);
        // After the restart the ranking is that of a diagnosis built on the changed network.
        QUV_diagNetwork fresh(x.n.net);
        ASSERT_EQ(fresh.SetPursuedFault(0), 0);
        ASSERT_EQ(fresh.Update(), 0);
        ASSERT_EQ(diag.GetTestResults().size(), fresh.GetTestResults().size());
        for (size_t i = 0; i < fresh.GetTestResults().size(); ++i) {
            EXPECT_EQ(diag.GetTestResults()[i].strength, fresh.GetTestResults()[i].strength) << i;
        }
    }
}

// With d-separation on and only observations that no fault lies above, the first fault's node is the
// one updated: its value is kept, the others' are not valid. So on a network with an equation node,
// whose fault beliefs come from the discretized copy.
TEST(DiagNetwork, DSepWithNoFaultAboveAnObservationUpdatesTheFirstFault) {
    for (const bool withEquation : {false, true}) {
        SCOPED_TRACE(withEquation ? "through the discretized copy" : "on the network");
        QUV_network net;
        const int f = AddCpt(net, "F", 2, {}, {0.7, 0.3});
        const int g = AddCpt(net, "G", 2, {}, {0.6, 0.4});
        // O has no parents, so neither fault lies above it, and observing it leaves d-separation
        // with no fault to update.
        const int o = AddCpt(net, "O", 2, {}, {0.4, 0.6});
        const int t = AddCpt(net, "T", 2, {f}, {0.9, 0.1, 0.2, 0.8});
        MakeFault(net, f, {1});
        MakeFault(net, g, {1});
        MakeTest(net, o);
        MakeTest(net, t);
        if (withEquation) {
            // The equation node stands alone and affects no belief; it is there so that the
            // diagnosis works through its discretized copy.
            const int y = net.AddNode(QUV_TYPE_EQUATION, "y");
            ASSERT_EQ(EquationOf(net, y).SetEquation("y = Normal(0, 1)"), 0);
        }
        QUV_diagNetwork diag(net);
        ASSERT_EQ(diag.HasDiscretizedCopy(), withEquation);
        diag.SetDSep(true);
        ASSERT_EQ(diag.InstantiateObservation(o, 0), 0);
        ASSERT_EQ(diag.UpdateFaultBeliefs(), 0);
        double p = 0.0;
        ASSERT_EQ(diag.GetFaultProbability(0, p), 0);
        EXPECT_NEAR(p, 0.3, 1e-12);
        EXPECT_EQ(diag.GetFaultProbability(1, p), -4);  // G is not updated
        // G has the higher prior, 0.4 against 0.3, but its value is not valid, so the search must
        // pass over it and return F.
        EXPECT_EQ(diag.FindMostLikelyFault(), 0);
    }
}
