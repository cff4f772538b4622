#include "learning/em.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/logger.h"
#include "definitions/belief_vector.h"
#include "equations/equation_def.h"
#include "inference/random_generator.h"
#include "learning/em_counts.h"
#include "learning/em_run.h"
#include "learning/parameter_estimation.h"
#include "learning/progress.h"
#include "learning_fixture.h"

using namespace tolva_test;

namespace {

QUV_em PlainEm() {
    QUV_em em;
    em.SetRandomizeParameters(false);
    em.SetEqSampleSize(0.0f);
    return em;
}

// Removes each cell with the given chance (fixed generator).
void RemoveCells(QUV_dataset& data, double chance, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
        for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
            if (unit(rng) < chance) data.SetMissing(v, r);
        }
    }
}

// A random network of `nodes` nodes with up to `parents` parents each, `rows` records sampled from
// it, and a share `missing` of the cells removed: the setting most EM tests start from.
void MakeSampledProblem(QUV_network& net, QUV_dataset& data, unsigned seed, int nodes, int parents, int rows,
                        double missing, unsigned removeSeed) {
    std::mt19937 rng(seed);
    MakeRandomNetwork(net, rng, nodes, parents, 0.0);
    SampleData(net, rng, rows, data);
    RemoveCells(data, missing, removeSeed);
}

// A random network of `nodes` nodes with up to `parents` parents each, every node observed with
// chance 1 in `oneIn`: the posteriors that the expected-count tests check against.
void MakeObservedNetwork(QUV_network& net, unsigned seed, int nodes, int parents, unsigned oneIn) {
    std::mt19937 rng(seed);
    MakeRandomNetwork(net, rng, nodes, parents, 0.0);
    for (int h = 0; h < nodes; ++h) {
        if (rng() % oneIn == 0) {
            ASSERT_EQ(ValOf(net, h).SetEvidence(static_cast<int>(rng() % DefOf(net, h).GetNumberOfOutcomes())), 0);
        }
    }
}

// Makes each row of the given nodes certain (one entry 1, the others 0) with chance `share`: the
// deterministic nodes that EM meets beside fixed ones and among learned ones. Half the certain rows
// name the first outcome, so that a node is often certain of it whatever some parent is.
void MakeRowsCertain(QUV_network& net, std::mt19937& rng, const std::vector<int>& nodes, double share) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int h : nodes) {
        QUV_doubleMatrix table = *DefOf(net, h).GetTable();
        const int k = DefOf(net, h).GetNumberOfOutcomes();
        for (int start = 0; start < table.GetSize(); start += k) {
            if (unit(rng) >= share) continue;
            const int one = rng() % 2 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(k));
            for (int x = 0; x < k; ++x) table.GetData()[start + x] = x == one ? 1.0 : 0.0;
        }
        ASSERT_EQ(DefOf(net, h).SetDefinition(table), 0);
    }
}

// The counts QUV_distributedHelperEM gives for the network's current evidence, against the family
// posteriors `expected` (found by brute force).
void ExpectHelperCounts(QUV_network& net, const std::vector<std::vector<double>>& expected, unsigned seed) {
    const int n = static_cast<int>(expected.size());
    std::vector<QUV_doubleMatrix> counts;
    for (int h = 0; h < n; ++h) counts.emplace_back(DefOf(net, h).GetTable()->GetDimensions(), 0.0);
    ASSERT_EQ(QUV_distributedHelperEM(net, false, counts), 0) << "seed " << seed;
    for (int h = 0; h < n; ++h) {
        ASSERT_EQ(counts[h].GetSize(), static_cast<int>(expected[h].size()));
        for (int i = 0; i < counts[h].GetSize(); ++i) {
            EXPECT_NEAR(counts[h].ValueAt(i), expected[h][i], 1e-9) << "seed " << seed << " node " << h;
        }
    }
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    EXPECT_EQ(a.size(), b.size());
    double d = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// Counts the ticks of a run and can stop it after a number of them.
class CountingProgress : public QUV_progress {
public:
    explicit CountingProgress(long stopAfter = -1) : stopAfter_(stopAfter) {}
    bool Tick(const char*, double) override { return ++ticks != stopAfter_; }
    long ticks = 0;

private:
    long stopAfter_;
};

}  // namespace

// The expected counts of one record equal P(family | evidence) summed by brute force over the joint.
TEST(EmCollectRecordCounts, AgreesWithBruteForceFamilyPosteriors) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        QUV_network net;
        const int n = 7;
        ASSERT_NO_FATAL_FAILURE(MakeObservedNetwork(net, seed, n, 3, 3));
        const std::vector<std::vector<double>> expected = FamilyPosteriors(net);

        QUV_emTables tables;
        tables.Resize(n);
        std::vector<QUV_emTableRef> refs;
        for (int h = 0; h < n; ++h) {
            refs.push_back(QUV_emTableRef{h, 0});
            tables.At(h).counts.emplace_back(DefOf(net, h).GetTable()->GetDimensions(), 0.0);
        }
        std::vector<unsigned char> updated;
        for (bool relevance : {false, true}) {
            net.SetRelevance(relevance);
            for (int h = 0; h < n; ++h) tables.At(h).counts[0].FillWith(0.0);
            ASSERT_EQ(QUV_emCollectRecordCounts(net, tables, refs, updated, {}, relevance, net.GetLogger()), 0)
                << "seed " << seed;
            for (int h = 0; h < n; ++h) {
                const QUV_doubleMatrix& c = tables.At(h).counts[0];
                for (int i = 0; i < c.GetSize(); ++i) {
                    EXPECT_NEAR(c.ValueAt(i), expected[h][i], 1e-9) << "seed " << seed << " node " << h;
                }
            }
        }
    }
}

TEST(EmCollectRecordCounts, FixedNodesGetNoCounts) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    QUV_emTables tables;
    tables.Resize(2);
    std::vector<QUV_emTableRef> refs{{0, 0}, {1, 0}};
    for (int h = 0; h < 2; ++h) tables.At(h).counts.emplace_back(DefOf(net, h).GetTable()->GetDimensions(), 0.0);
    std::vector<unsigned char> updated;
    ASSERT_EQ(QUV_emCollectRecordCounts(net, tables, refs, updated, {a}, false, net.GetLogger()), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(tables.At(a).counts[0].ValueAt(i), 0.0);
    // P(A | B = 1) = (0.3 * 0.1, 0.7 * 0.8) / 0.59 lands at (a, 1).
    const QUV_doubleMatrix& cb = tables.At(b).counts[0];
    EXPECT_NEAR(cb.ValueAt(1), 0.03 / 0.59, 1e-12);
    EXPECT_NEAR(cb.ValueAt(3), 0.56 / 0.59, 1e-12);
    EXPECT_EQ(cb.ValueAt(0), 0.0);
    EXPECT_EQ(cb.ValueAt(2), 0.0);
}

// A record whose counts cannot reach a family is refused naming the node and why, after the text
// the relevance flag chooses.
TEST(EmCollectRecordCounts, AFamilyNoCountReachesIsNamed) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    const int c = AddCpt(net, "C", 2, {a, b}, {0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6});
    ASSERT_EQ(static_cast<QUV_beliefVector*>(net.GetNode(c)->GetValue())->SetControlledValue(0), 0);
    QUV_emTables tables;
    tables.Resize(3);
    std::vector<QUV_emTableRef> refs{{0, 0}, {1, 0}, {2, 0}};
    for (int h : {a, b, c}) tables.At(h).counts.emplace_back(DefOf(net, h).GetTable()->GetDimensions(), 0.0);
    std::vector<unsigned char> updated;
    for (const bool relevance : {false, true}) {
        QUV_logger log;
        EXPECT_EQ(QUV_emCollectRecordCounts(net, tables, refs, updated, {}, relevance, log), -43);
        EXPECT_EQ(std::string(log.GetLastMessage()),
                  std::string(relevance ? "EM: not all counts updated" : "EM: please run with relevance enabled") +
                      ". The family of node 'C' cannot be counted: its controlled value cuts it from its 2 parents, "
                      "and no join tree then holds them together with it");
    }
}

TEST(Em, OnCompleteDataEqualsCounting) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        QUV_network truth;
        MakeRandomNetwork(truth, rng, 5, 2, 0.0);
        QUV_dataset data;
        SampleData(truth, rng, 3000, data);

        QUV_network counted(truth);
        ASSERT_EQ(QUV_estimateParameters(counted, data, IdentityMatches(5), nullptr, 0.0), 0);

        // A fixed-node list (empty of learnable effect) forces the iteration instead of the counting
        // shortcut: fix a node and compare the others.
        QUV_network learned(truth);
        QUV_em em = PlainEm();
        double score = 0.0;
        ASSERT_EQ(em.Learn(data, learned, IdentityMatches(5), {0}, &score, nullptr), 0);
        for (int h = 1; h < 5; ++h) {
            const QUV_doubleMatrix* a = DefOf(learned, h).GetTable();
            const QUV_doubleMatrix* b = DefOf(counted, h).GetTable();
            for (int i = 0; i < a->GetSize(); ++i) EXPECT_NEAR(a->ValueAt(i), b->ValueAt(i), 1e-9) << "node " << h;
        }
        EXPECT_EQ(AllTables(learned).size(), AllTables(counted).size());
        // Node 0 was fixed: it keeps the true table.
        EXPECT_EQ(*DefOf(learned, 0).GetTable(), *DefOf(truth, 0).GetTable());
    }
}

TEST(Em, CompleteDataWithoutFixedNodesTakesTheCountingShortcut) {
    std::mt19937 rng(5);
    QUV_network truth;
    MakeRandomNetwork(truth, rng, 4, 2, 0.0);
    QUV_dataset data;
    SampleData(truth, rng, 200, data);
    QUV_network counted(truth);
    double expectedLl = 0.0;
    ASSERT_EQ(QUV_estimateParameters(counted, data, IdentityMatches(4), &expectedLl, 0.0), 0);
    QUV_network learned(truth);
    QUV_em em;  // randomize on: the shortcut then counts with a zero prior
    CountingProgress progress;
    double score = 0.0;
    ASSERT_EQ(em.Learn(data, learned, IdentityMatches(4), &score, &progress), 0);
    EXPECT_EQ(AllTables(learned), AllTables(counted));
    EXPECT_EQ(score, expectedLl);
    EXPECT_EQ(progress.ticks, 0);
}

TEST(Em, RecoversTablesFromDataWithMissingCells) {
    QUV_network truth;
    QUV_dataset data;
    MakeSampledProblem(truth, data, 11, 5, 2, 20000, 0.2, 3);

    QUV_network learned(truth);
    QUV_em em;
    em.SetSeed(17);
    double score = 0.0;
    ASSERT_EQ(em.Learn(data, learned, IdentityMatches(5), &score, nullptr), 0);
    EXPECT_LT(score, 0.0);
    // Sampling error of 20,000 records with a fifth missing stays well below 0.05 for these tables;
    // a wrong expected count moves whole columns.
    EXPECT_LT(MaxDifference(AllTables(learned), AllTables(truth)), 0.05);
}

TEST(Em, LogLikelihoodNeverDecreases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        QUV_network truth;
        QUV_dataset data;
        MakeSampledProblem(truth, data, seed, 6, 2, 400, 0.3, seed);
        QUV_em em;
        em.SetSeed(static_cast<int>(seed));
        QUV_randomGenerator generator(static_cast<int>(seed));
        const std::vector<QUV_dataMatch> matches = IdentityMatches(6);
        const std::vector<int> fixed;
        QUV_emRun run(em, data, matches, fixed);
        run.Start(truth, generator);
        double previous = -std::numeric_limits<double>::infinity();
        QUV_logger log;
        for (int i = 0; i < 15; ++i) {
            double ll = 0.0;
            ASSERT_EQ(run.Expect(ll, log, nullptr), 0);
            EXPECT_GE(ll, previous - 1e-9) << "seed " << seed << " iteration " << i;
            previous = ll;
            run.Maximise();
        }
    }
}

// The log-likelihood that the expectation pass reports equals the sum of ln P(record) computed on its
// own for every record under the same parameters: with and without relevance, with deterministic
// entries (evidence that propagates), with fixed nodes, certain rows among the fixed nodes and among
// the learned ones, and on a network of several components.
TEST(Em, LogLikelihoodOfThePassEqualsTheProbabilityOfEveryRecord) {
    struct Case {
        unsigned seed;
        int nodes, parents;
        double zeros;
        bool relevance;
        std::vector<int> fixed;
        std::vector<int> certain = {};
    };
    const std::vector<Case> cases = {
        {1, 7, 2, 0.0, false, {}},     {2, 8, 3, 0.0, true, {}},           {3, 7, 2, 0.35, false, {}},
        {4, 8, 3, 0.35, true, {}},     {5, 7, 2, 0.0, false, {2}},         {6, 9, 1, 0.2, false, {}},
        {7, 6, 2, 0.0, false, {3}, {3}}, {8, 6, 2, 0.0, true, {3}, {3}},   {9, 7, 3, 0.0, false, {0, 4}, {0, 4}},
        {10, 7, 3, 0.0, true, {1, 5}, {1, 2, 5}}, {11, 7, 2, 0.0, false, {}, {2, 4, 6}},
        {12, 8, 3, 0.2, false, {6}, {3, 6}},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        QUV_network net;
        MakeRandomNetwork(net, rng, c.nodes, c.parents, c.zeros);
        ASSERT_NO_FATAL_FAILURE(MakeRowsCertain(net, rng, c.certain, 0.8));
        QUV_dataset data;
        SampleData(net, rng, 150, data);
        RemoveCells(data, 0.4, c.seed);
        QUV_em em = PlainEm();
        em.SetRelevance(c.relevance);
        QUV_randomGenerator generator(1);
        const std::vector<QUV_dataMatch> matches = IdentityMatches(c.nodes);
        QUV_emRun run(em, data, matches, c.fixed);
        run.Start(net, generator);
        QUV_logger log;
        for (int iteration = 0; iteration < 2; ++iteration) {
            double ll = 0.0;
            ASSERT_EQ(run.Expect(ll, log, nullptr), 0)
                << "seed " << c.seed << ": " << (log.GetNumberOfEntries() ? log.GetLastMessage() : "");
            QUV_network& w = run.GetWorkingCopy();
            double expected = 0.0;
            for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
                w.ClearAllEvidence();
                for (int v = 0; v < c.nodes; ++v) {
                    if (data.GetInt(v, r) >= 0) {
                        ASSERT_EQ(ValOf(w, v).SetEvidence(data.GetInt(v, r)), 0);
                    }
                }
                double e = 0.0;
                ASSERT_EQ(w.CalcProbEvidence(e, 0), 0);
                expected += std::log(e);
            }
            EXPECT_NEAR(ll, expected, 1e-9 * std::fabs(expected)) << "seed " << c.seed << " iteration " << iteration;
            run.Maximise();
        }
    }
}

// One expectation pass over many records, whose component models and join trees are built again
// in the same storage record after record, adds up exactly the brute-force family posteriors of each
// record: nothing of one record's structures leaks into the next. Nodes with certain rows, fixed or
// learned, leave children certain of their outcome and parents alone in their components; every
// learned family is counted all the same, whatever the relevance setting.
TEST(Em, ExpectedCountsOfAPassAreTheSumOfEachRecordsPosteriors) {
    struct Case {
        unsigned seed;
        double zeros;
        bool relevance;
        std::vector<int> certain;
        std::vector<int> fixed;
    };
    std::vector<Case> cases = {
        {1, 0.3, false, {}, {}}, {2, 0.0, false, {}, {}}, {3, 0.3, true, {}, {}}, {4, 0.0, true, {}, {}},
    };
    // Generated: nodes with certain rows and fixed nodes drawn apart, so that a fixed node may be
    // certain or not, roots and several-parent nodes alike, relevance on and off.
    for (unsigned seed = 5; seed <= 44; ++seed) {
        std::mt19937 pick(seed * 7919u);
        Case c{seed, seed % 3 == 0 ? 0.2 : 0.0, seed % 2 == 0, {}, {}};
        for (int h = 0; h < 7; ++h) {
            if (pick() % 7 < 3) c.certain.push_back(h);
            if (pick() % 7 < 2) c.fixed.push_back(h);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const unsigned seed = c.seed;
        std::mt19937 rng(seed);
        QUV_network net;
        const int n = 7;
        MakeRandomNetwork(net, rng, n, 3, c.zeros);
        ASSERT_NO_FATAL_FAILURE(MakeRowsCertain(net, rng, c.certain, 0.8));
        QUV_dataset data;
        SampleData(net, rng, 60, data);
        RemoveCells(data, 0.45, seed);
        QUV_em em = PlainEm();
        em.SetRelevance(c.relevance);
        QUV_randomGenerator generator(1);
        const std::vector<QUV_dataMatch> matches = IdentityMatches(n);
        QUV_emRun run(em, data, matches, c.fixed);
        run.Start(net, generator);
        QUV_logger log;
        double ll = 0.0;
        ASSERT_EQ(run.Expect(ll, log, nullptr), 0) << "seed " << seed << ": " << (log.GetNumberOfEntries() ? log.GetLastMessage() : "");

        std::vector<std::vector<double>> expected(n);
        for (int h = 0; h < n; ++h) expected[h].assign(DefOf(net, h).GetTable()->GetSize(), 0.0);
        for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
            net.ClearAllEvidence();
            for (int v = 0; v < n; ++v) {
                if (data.GetInt(v, r) >= 0) {
                    ASSERT_EQ(ValOf(net, v).SetEvidence(data.GetInt(v, r)), 0);
                }
            }
            const std::vector<std::vector<double>> posteriors = FamilyPosteriors(net);
            for (int h = 0; h < n; ++h) {
                for (size_t i = 0; i < expected[h].size(); ++i) expected[h][i] += posteriors[h][i];
            }
        }
        for (int h = 0; h < n; ++h) {
            // A fixed node's counts are not taken.
            if (std::find(c.fixed.begin(), c.fixed.end(), h) != c.fixed.end()) continue;
            const QUV_doubleMatrix& counts = run.GetTables().At(h).counts[0];
            for (int i = 0; i < counts.GetSize(); ++i) {
                EXPECT_NEAR(counts.ValueAt(i), expected[h][static_cast<size_t>(i)], 1e-9) << "seed " << seed << " node " << h;
            }
        }
    }
}

TEST(Em, RestartsWithASeedAreReproducibleAndKeepTheBestRun) {
    QUV_network truth;
    QUV_dataset data;
    MakeSampledProblem(truth, data, 21, 4, 2, 300, 0.4, 9);
    const std::vector<QUV_dataMatch> matches = IdentityMatches(4);

    QUV_em em;
    em.SetSeed(1234);
    em.SetRandomRestarts(3);
    QUV_network first(truth), second(truth);
    double s1 = 0.0, s2 = 0.0;
    ASSERT_EQ(em.Learn(data, first, matches, &s1, nullptr), 0);
    ASSERT_EQ(em.Learn(data, second, matches, &s2, nullptr), 0);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(AllTables(first), AllTables(second));

    // The same three runs one by one, from the one shared generator: the score is the largest of
    // their log-likelihoods and the network holds that run's tables.
    QUV_randomGenerator generator(1234);
    double bestScore = -std::numeric_limits<double>::infinity();
    std::vector<double> bestTables;
    for (int i = 0; i < 3; ++i) {
        QUV_network single(truth);
        double l = -std::numeric_limits<double>::infinity();
        ASSERT_EQ(em.RunDiscrete(data, single, matches, {}, generator, &l, nullptr), 0);
        if (l > bestScore) {
            bestScore = l;
            bestTables = AllTables(single);
        }
    }
    EXPECT_EQ(s1, bestScore);
    EXPECT_EQ(AllTables(first), bestTables);
}

TEST(Em, BestValueDecidesWhetherTheNetworkChanges) {
    QUV_network truth;
    QUV_dataset data;
    MakeSampledProblem(truth, data, 8, 3, 2, 100, 0.3, 1);
    const std::vector<QUV_dataMatch> matches = IdentityMatches(3);
    QUV_em em = PlainEm();
    QUV_randomGenerator generator(1);
    QUV_network probe(truth);
    double l = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(em.RunDiscrete(data, probe, matches, {}, generator, &l, nullptr), 0);
    ASSERT_TRUE(std::isfinite(l));

    QUV_network kept(truth);
    double higher = l + 0.5;
    ASSERT_EQ(em.RunDiscrete(data, kept, matches, {}, generator, &higher, nullptr), 0);
    EXPECT_EQ(higher, l + 0.5);
    EXPECT_EQ(AllTables(kept), AllTables(truth));

    QUV_network changed(truth);
    double lower = l - 0.5;
    ASSERT_EQ(em.RunDiscrete(data, changed, matches, {}, generator, &lower, nullptr), 0);
    EXPECT_EQ(lower, l);
    EXPECT_EQ(AllTables(changed), AllTables(probe));
}

TEST(Em, NoLearnPropertyKeepsTheNamedColumns) {
    std::mt19937 rng(4);
    QUV_network truth;
    const int a = AddCpt(truth, "A", 4, {}, {0.1, 0.2, 0.3, 0.4});
    const int b = AddCpt(truth, "B", 2, {a}, {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.6, 0.4});
    QUV_dataset data;
    SampleData(truth, rng, 500, data);
    RemoveCells(data, 0.2, 2);
    // Starting parameters that the data contradict.
    QUV_network start(truth);
    ASSERT_EQ(DefOf(start, b).SetDefinitionVector({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}), 0);

    for (const char* value : {"1 3", "1,3", "1;3", "ALL"}) {
        QUV_network net(start);
        net.GetNode(b)->GetHeader().GetUserProperties().AddProperty("QUV_NOLEARN", value);
        QUV_em em = PlainEm();
        ASSERT_EQ(em.Learn(data, net, IdentityMatches(2), {a}, nullptr, nullptr), 0);
        const QUV_doubleMatrix* t = DefOf(net, b).GetTable();
        const bool all = std::string(value) == "ALL";
        for (int column = 0; column < 4; ++column) {
            const bool kept = all || column == 1 || column == 3;
            if (kept) {
                EXPECT_EQ(t->ValueAt(2 * column), 0.5) << value << " column " << column;
            } else {
                EXPECT_GT(std::fabs(t->ValueAt(2 * column) - 0.5), 0.1) << value << " column " << column;
            }
        }
        // The fixed node keeps its table.
        EXPECT_EQ(*DefOf(net, a).GetTable(), *DefOf(truth, a).GetTable());
    }
}

TEST(Em, RandomizeWithoutRestartsRunsNothing) {
    QUV_network net;
    QUV_dataset data;
    MakeSampledProblem(net, data, 2, 3, 1, 20, 0.5, 1);
    const std::vector<double> before = AllTables(net);
    QUV_em em;
    em.SetRandomRestarts(0);
    double score = 0.0;
    ASSERT_EQ(em.Learn(data, net, IdentityMatches(3), &score, nullptr), 0);
    EXPECT_EQ(score, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(AllTables(net), before);
}

TEST(Em, ProgressHookStopsTheRunAndLeavesTheNetwork) {
    QUV_network net;
    QUV_dataset data;
    MakeSampledProblem(net, data, 2, 3, 1, 20, 0.5, 1);
    const std::vector<double> before = AllTables(net);
    QUV_em em;
    CountingProgress progress(25);
    EXPECT_EQ(em.Learn(data, net, IdentityMatches(3), nullptr, &progress), -99);
    EXPECT_EQ(progress.ticks, 25);
    EXPECT_EQ(AllTables(net), before);
}

// Every refusal is logged with its code and leaves the network's tables as they were.
// A -> B with P(A = a0) far below the smallest normal double and B observed alone: B's column for a0
// gets expected counts whose sum is subnormal, too small for its reciprocal. The column keeps its
// proportions, the same as with a prior of 1e-300, where they were zeros and the next step refused.
TEST(Em, ColumnsOfSubnormalCountsKeepTheirProportions) {
    auto learn = [](double prior, std::vector<double>& b, std::string& log) {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {prior, 1.0 - prior});
        AddCpt(net, "B", 2, {a}, {0.3, 0.7, 0.6, 0.4});
        QUV_dataset data;
        data.AddIntVariable("A");
        data.AddIntVariable("B");
        const int observed[] = {0, 1, 1, 0, 1};
        data.SetNumberOfRecords(5);
        for (int r = 0; r < 5; ++r) {
            data.SetInt(0, r, -1);
            data.SetInt(1, r, observed[r]);
        }
        QUV_em em = PlainEm();
        const int status = em.Learn(data, net, IdentityMatches(2), nullptr, nullptr);
        const QUV_doubleMatrix* table = DefOf(net, 1).GetTable();
        b.assign(table->GetData(), table->GetData() + table->GetSize());
        log = net.GetLogger().GetLastMessage();
        return status;
    };
    std::vector<double> normal, b;
    std::string log;
    ASSERT_EQ(learn(1e-300, normal, log), 0) << log;
    for (double prior : {1e-310, 3e-320, 5e-324}) {
        ASSERT_EQ(learn(prior, b, log), 0) << prior << ": " << log;
        ASSERT_EQ(b.size(), 4u);
        // Subnormal counts hold fewer digits: the fewer, the smaller the prior.
        const double tolerance = prior < 1e-319 ? 0.2 : 1e-4;
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(b[i], normal[i], tolerance) << prior << " entry " << i;
        EXPECT_GT(b[0] + b[1], 0.99) << prior;
    }
}

// Tables EM cannot infer on refuse the run with the reason the inference gave, in the learning
// network's own log: a starting table with a row that sums to 0 names the node.
TEST(Em, TablesItCannotInferOnAreRefusedWithTheRow) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {a}, {0.3, 0.7, 0.6, 0.4});
    QUV_doubleMatrix zeroRow = *DefOf(net, b).GetTable();
    zeroRow.GetData()[0] = zeroRow.GetData()[1] = 0.0;
    ASSERT_EQ(DefOf(net, b).SetDefinition(zeroRow), 0);
    QUV_dataset data;
    data.AddIntVariable("A");
    data.AddIntVariable("B");
    data.SetNumberOfRecords(2);
    for (int r = 0; r < 2; ++r) {
        data.SetInt(0, r, -1);
        data.SetInt(1, r, r);
    }
    QUV_em em = PlainEm();
    net.GetLogger().Clear();
    EXPECT_EQ(em.Learn(data, net, IdentityMatches(2), nullptr, nullptr), -4);
    const std::string message = net.GetLogger().GetLastMessage();
    EXPECT_EQ(message.rfind("EM: the tables of this iteration cannot be inferred on: ", 0), 0u) << message;
    EXPECT_NE(message.find("node B"), std::string::npos) << message;
}

TEST(Em, RefusalsAreLoggedAndChangeNothing) {
    struct Case {
        const char* name;
        int extraType;  // the type of a third node C, 0 for none
        std::vector<QUV_dataMatch> matches;
        std::vector<int> fixed;
        bool continuousColumn;
        int code;
        std::string message;
    };
    const std::vector<QUV_dataMatch> two = IdentityMatches(2);
    const std::vector<Case> cases = {
        {"no matches", 0, {}, {}, false, -3, "EM: no matching between node and data were specified"},
        {"fixed handle of an empty slot", 0, two, {0, 7}, false, -2,
         "EM: Invalid fixed node handle at index 1: 7 names no node of the network"},
        {"match naming no node", 0, {{0, 0, 0}, {9, 0, 1}}, {}, false, -2,
         "EM: invalid match at index 1: node 9 is no node of the network"},
        {"match naming no column", 0, {{0, 0, 0}, {1, 0, 5}}, {}, false, -2,
         "EM: invalid match at index 1: column 5 is no variable of the data set, which has 2"},
        {"truth table not fixed", QUV_TYPE_TRUTHTABLE, two, {}, false, -51,
         "EM: non-fixed deterministic and Noisy Adder nodes not supported"},
        {"noisy adder not fixed", QUV_TYPE_NOISY_ADDER, two, {}, false, -51,
         "EM: non-fixed deterministic and Noisy Adder nodes not supported"},
        {"utility node", QUV_TYPE_TABLE, two, {}, false, -51, "EM: node 'C' is of unsupported type"},
        {"equation node with discrete data", QUV_TYPE_EQUATION, two, {}, false, -4,
         "EM: unsupported mix of discrete and continuous items in network and/or dataset"},
        {"continuous column", 0, two, {}, true, -4,
         "EM: unsupported mix of discrete and continuous items in network and/or dataset"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        AddCpt(net, "B", 2, {a}, {0.1, 0.9, 0.6, 0.4});
        // Kinds whose definitions this build lacks cannot be refused by EM either.
        if (c.extraType && net.AddNode(c.extraType, "C") == -51) continue;
        QUV_dataset data;
        data.AddIntVariable("A");
        if (c.continuousColumn) {
            data.AddFloatVariable("B");
        } else {
            data.AddIntVariable("B");
        }
        for (int r = 0; r < 4; ++r) data.AddEmptyRecord();
        for (int r = 0; r < 4; ++r) data.SetInt(0, r, r % 2);
        const std::vector<double> before = AllTables(net);
        QUV_em em;
        double score = 42.0;
        EXPECT_EQ(em.Learn(data, net, c.matches, c.fixed, &score, nullptr), c.code) << c.name;
        EXPECT_EQ(std::string(net.GetLogger().GetLastMessage()), c.message) << c.name;
        EXPECT_EQ(net.GetLogger().GetLastCode(), c.code) << c.name;
        EXPECT_EQ(AllTables(net), before) << c.name;
        EXPECT_EQ(score, 42.0) << c.name;
    }
}

TEST(Em, FixedTruthTableIsAcceptedAndKeepsItsTable) {
    std::mt19937 rng(6);
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int t = net.AddNode(QUV_TYPE_TRUTHTABLE, "T");
    ASSERT_EQ(net.AddArc(a, t), 0);
    const int b = AddCpt(net, "B", 2, {t}, {0.8, 0.2, 0.1, 0.9});
    const QUV_doubleMatrix truthTable = *DefOf(net, t).GetTable();
    QUV_dataset data;
    SampleData(net, rng, 300, data);
    RemoveCells(data, 0.3, 5);
    QUV_em em = PlainEm();
    double score = 0.0;
    ASSERT_EQ(em.Learn(data, net, IdentityMatches(3), {t}, &score, nullptr), 0);
    EXPECT_EQ(*DefOf(net, t).GetTable(), truthTable);
    EXPECT_NE(*DefOf(net, b).GetTable(), QUV_doubleMatrix());
    EXPECT_TRUE(std::isfinite(score));
}

TEST(Em, SetterInteplay) {
    QUV_em em;
    EXPECT_EQ(em.GetEqSampleSize(), 0.0f);
    EXPECT_TRUE(em.GetRandomizeParameters());
    EXPECT_EQ(em.SetEqSampleSize(10.0f), -4);
    EXPECT_EQ(em.GetEqSampleSize(), 0.0f);
    em.SetUniformizeParameters(true);
    EXPECT_FALSE(em.GetRandomizeParameters());
    EXPECT_EQ(em.GetEqSampleSize(), 1.0f);
    em.SetUniformizeParameters(false);
    EXPECT_EQ(em.SetEqSampleSize(7.0f), 0);
    em.SetRandomizeParameters(false);
    EXPECT_EQ(em.GetEqSampleSize(), 7.0f);
    // Prior counts are finite and not negative; a refused size changes nothing, with both switches off.
    for (float size : {-1.0f, -1e-30f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(em.SetEqSampleSize(size), -4) << size;
        EXPECT_EQ(em.GetEqSampleSize(), 7.0f) << size;
    }
    EXPECT_EQ(em.SetEqSampleSize(0.0f), 0);
    EXPECT_EQ(em.GetEqSampleSize(), 0.0f);
}

TEST(DistributedHelperEm, CountsTheCurrentEvidenceLikeBruteForce) {
    for (unsigned seed = 30; seed < 36; ++seed) {
        QUV_network net;
        ASSERT_NO_FATAL_FAILURE(MakeObservedNetwork(net, seed, 6, 2, 2));
        ASSERT_NO_FATAL_FAILURE(ExpectHelperCounts(net, FamilyPosteriors(net), seed));
    }
}

// Equation nodes are counted in their intervals: an observed one at the interval that holds its value,
// a discrete child of one at that interval, and an equation's own count table, shaped like its
// discretized table, has no dimension for a parent it holds fixed by evidence, also when the equation
// itself is counted from a clique.
TEST(DistributedHelperEm, ObservedEquationNodesAreCountedInTheirIntervals) {
    struct Case {
        const char* name;
        int a;     // -1: unobserved
        double e;  // NaN: unobserved
        int c;
    };
    const double unobserved = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"every node observed", 1, 2.0, 0},
        {"the child of the equation unobserved", 0, -1.0, -1},
        {"only the equation observed", -1, 2.0, -1},
        {"the equation and its child observed", -1, -3.0, 1},
        {"the parent and the child of the equation observed", 1, unobserved, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QUV_network net;
        net.SetRandomSeed(9);
        ASSERT_EQ(net.SetDiscretizationSampleCount(500), 0);
        const int a = net.AddNode(QUV_TYPE_CPT, "A");
        ASSERT_EQ(DefOf(net, a).SetDefinitionVector(std::vector<double>{0.3, 0.7}), 0);
        const int e = net.AddNode(QUV_TYPE_EQUATION, "E");
        auto& eq = static_cast<QUV_equation&>(DefOf(net, e));
        ASSERT_EQ(eq.SetEquation("E = A + Normal(0, 1)"), 0);
        ASSERT_EQ(eq.SetDiscIntervals({{"lo", 0.5}, {"hi", 5}}, -5, 5), 0);
        const int c = net.AddNode(QUV_TYPE_CPT, "C");
        ASSERT_EQ(net.AddArc(e, c), 0);
        ASSERT_EQ(DefOf(net, c).SetDefinitionVector(std::vector<double>{0.9, 0.1, 0.2, 0.8}), 0);
        if (k.a >= 0) {
            ASSERT_EQ(ValOf(net, a).SetEvidence(k.a), 0);
        }
        if (!std::isnan(k.e)) {
            ASSERT_EQ(ValOf(net, e).SetContEvidence(k.e), 0);
        }
        if (k.c >= 0) {
            ASSERT_EQ(ValOf(net, c).SetEvidence(k.c), 0);
        }

        // The expected counts, from the tables the counting reads.
        const int ie = std::isnan(k.e) ? -1 : eq.ValueToInterval(k.e);
        const QUV_doubleMatrix& te = *eq.GetTable();
        std::vector<double> countA(2, 0.0), countE(static_cast<size_t>(te.GetSize()), 0.0), countC(4, 0.0);
        const double rowC[2][2] = {{0.9, 0.1}, {0.2, 0.8}};
        if (std::isnan(k.e)) {
            // P(E | A, C): A fixes E's table to a row over its intervals, C weighs each interval.
            ASSERT_EQ(te.GetSize(), 2);
            countA[static_cast<size_t>(k.a)] = 1.0;
            const double w0 = te.ValueAt(0) * rowC[0][k.c], w1 = te.ValueAt(1) * rowC[1][k.c];
            countE = {w0 / (w0 + w1), w1 / (w0 + w1)};
            countC[static_cast<size_t>(0 * 2 + k.c)] = countE[0];
            countC[static_cast<size_t>(1 * 2 + k.c)] = countE[1];
        } else if (k.a >= 0) {
            countA[static_cast<size_t>(k.a)] = 1.0;
            ASSERT_EQ(te.GetSize(), 2);  // no dimension for the observed parent
            countE[static_cast<size_t>(ie)] = 1.0;
        } else {
            // P(A | E in its interval), from the prior and the discretized table.
            ASSERT_EQ(te.GetSize(), 4);
            const double w0 = 0.3 * te.ValueAt(0 * 2 + ie), w1 = 0.7 * te.ValueAt(1 * 2 + ie);
            countA = {w0 / (w0 + w1), w1 / (w0 + w1)};
            countE[static_cast<size_t>(0 * 2 + ie)] = countA[0];
            countE[static_cast<size_t>(1 * 2 + ie)] = countA[1];
        }
        for (int x = 0; x < 2 && !std::isnan(k.e); ++x) {
            countC[static_cast<size_t>(ie * 2 + x)] = k.c >= 0 ? (x == k.c ? 1.0 : 0.0) : rowC[ie][x];
        }

        std::vector<QUV_doubleMatrix> counts;
        for (int h : {a, e, c}) {
            counts.push_back(*DefOf(net, h).GetTable());
            counts.back().FillWith(0.0);
        }
        ASSERT_EQ(QUV_distributedHelperEM(net, false, counts), 0);
        const std::vector<std::vector<double>> expected = {countA, countE, countC};
        for (int h = 0; h < 3; ++h) {
            ASSERT_EQ(counts[h].GetSize(), static_cast<int>(expected[h].size())) << "node " << h;
            for (int i = 0; i < counts[h].GetSize(); ++i) EXPECT_NEAR(counts[h].ValueAt(i), expected[h][i], 1e-12) << "node " << h << " cell " << i;
        }
    }
}

// The counts are the posteriors of the tables as an update reads them, rows divided by their sums:
// rows scaled by powers of two, which divide back exactly, count as the rows themselves; a row with
// nothing to divide is refused as the update refuses it.
TEST(DistributedHelperEm, RowsAreReadDividedByTheirSums) {
    const double scales[] = {0x1p600, 0x1p-600, 8.0, 0x1p-1000};
    for (unsigned seed = 40; seed < 44; ++seed) {
        QUV_network net;
        ASSERT_NO_FATAL_FAILURE(MakeObservedNetwork(net, seed, 6, 2, 2));
        const std::vector<std::vector<double>> expected = FamilyPosteriors(net);
        for (int h = 0; h < 6; ++h) {
            std::vector<double> values(DefOf(net, h).GetTable()->GetValues().begin(),
                                       DefOf(net, h).GetTable()->GetValues().end());
            const size_t k = static_cast<size_t>(DefOf(net, h).GetNumberOfOutcomes());
            for (size_t i = 0; i < values.size(); ++i) values[i] *= scales[(i / k + h) % 4];
            ASSERT_EQ(DefOf(net, h).SetDefinitionVector(values), 0);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectHelperCounts(net, expected, seed));
    }
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.0, 0.0});
    std::vector<QUV_doubleMatrix> counts(1, QUV_doubleMatrix(DefOf(net, a).GetTable()->GetDimensions(), 0.0));
    EXPECT_EQ(QUV_distributedHelperEM(net, false, counts), -4);
}

// A count table given in another shape than the node's family may have no cell for the family's
// evidence: the node stays uncounted, and nothing is written into that table or beyond it, whichever
// way the family is counted. A -> B, B's counts shaped (rows, columns).
TEST(DistributedHelperEm, CountsWithoutACellForTheEvidenceStayUntouched) {
    struct Case {
        const char* name;
        int a, b;  // evidence, -1: none
        int rows, columns;
    } cases[] = {
        {"every member observed", 0, 1, 2, 1},
        {"counted from a clique", -1, 1, 2, 1},
        {"a single unobserved node", 1, -1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
        if (c.a >= 0) {
            ASSERT_EQ(ValOf(net, a).SetEvidence(c.a), 0);
        }
        if (c.b >= 0) {
            ASSERT_EQ(ValOf(net, b).SetEvidence(c.b), 0);
        }
        QUV_intArray shape;
        shape.Add(c.rows);
        shape.Add(c.columns);
        std::vector<QUV_doubleMatrix> counts;
        counts.emplace_back(DefOf(net, a).GetTable()->GetDimensions(), 0.0);
        counts.emplace_back(shape, 0.0);
        EXPECT_EQ(QUV_distributedHelperEM(net, false, counts), -43);
        ASSERT_EQ(counts[1].GetSize(), 2);
        EXPECT_EQ(counts[1].ValueAt(0), 0.0);
        EXPECT_EQ(counts[1].ValueAt(1), 0.0);
    }
}

// A controlled node is cut from its parents: with two of them in components of their own no join tree
// holds the family, and the refusal names it after the text the relevance flag chooses; an influence
// diagram has no family counts at all.
TEST(DistributedHelperEm, FamiliesItCannotCountAreNamed) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    const int c = AddCpt(net, "C", 2, {a, b}, {0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6});
    ASSERT_EQ(static_cast<QUV_beliefVector*>(net.GetNode(c)->GetValue())->SetControlledValue(0), 0);
    for (const bool relevance : {true, false}) {
        std::vector<QUV_doubleMatrix> counts;
        for (int h : {a, b, c}) counts.emplace_back(DefOf(net, h).GetTable()->GetDimensions(), 0.0);
        EXPECT_EQ(QUV_distributedHelperEM(net, relevance, counts), -43);
        EXPECT_EQ(std::string(net.GetLogger().GetLastMessage()),
                  std::string(relevance ? "EM: not all counts updated" : "EM: please run with relevance enabled") +
                      ". The family of node 'C' cannot be counted: its controlled value cuts it from its 2 parents, "
                      "and no join tree then holds them together with it");
    }

    QUV_network diagram;
    AddCpt(diagram, "X", 2, {}, {0.5, 0.5});
    ASSERT_GE(diagram.AddNode(QUV_TYPE_LIST, "D"), 0);
    std::vector<std::vector<QUV_doubleMatrix>> all;
    EXPECT_EQ(QUV_distributedHelperEMAllOrders(diagram, true, all), -51);
    EXPECT_STREQ(diagram.GetLogger().GetLastMessage(),
                 "EM: node 'D' is of unsupported type. It is a decision node: the expected family counts are those "
                 "of a network of chance nodes, and an influence diagram has none");
}

TEST(DistributedHelperEm, NetworkWithoutNodesFails) {
    QUV_network net;
    std::vector<QUV_doubleMatrix> counts;
    EXPECT_EQ(QUV_distributedHelperEM(net, false, counts), -42);
}

TEST(Em, RestartTimeLimitRunsUntilTheTimeHasPassed) {
    QUV_network net;
    QUV_dataset data;
    MakeSampledProblem(net, data, 3, 3, 1, 30, 0.3, 4);
    QUV_em em;
    em.SetSeed(5);
    em.SetRandomRestarts(0);
    em.SetRestartTimeLimit(1);
    // The clock moves an eighth of a second each time the limit reads it: one second takes eight runs,
    // which give what eight counted restarts of the same seed give.
    int reads = 0;
    em.SetClock([&reads] { return 0.125 * reads++; });
    CountingProgress progress;
    double score = -1.0;
    QUV_network start(net);
    ASSERT_EQ(em.Learn(data, net, IdentityMatches(3), &score, &progress), 0);
    EXPECT_EQ(reads, 9);  // the start, then once after each run
    EXPECT_TRUE(std::isfinite(score));

    QUV_em counted;
    counted.SetSeed(5);
    counted.SetRandomRestarts(8);
    CountingProgress countedProgress;
    double countedScore = -1.0;
    ASSERT_EQ(counted.Learn(data, start, IdentityMatches(3), &countedScore, &countedProgress), 0);
    EXPECT_EQ(countedScore, score);
    EXPECT_EQ(countedProgress.ticks, progress.ticks);
    EXPECT_GT(progress.ticks, 8);
}
