/*
 * Trains QUV_bayesianSearch on small data sets drawn from random networks and checks what Learn
 * returns, logs and leaves in the network. Sample draws the data, a test sets public fields of the
 * learner, Learn fills a QUV_network, and Arcs or LastMessage turns the outcome into something
 * that can be compared. Settings have to be in place before Learn is called. Node handles are
 * compared directly with data column indices, so the tests rely on a learned network numbering its
 * nodes in column order.
 */
#include "learning/bayesian_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/logger.h"
#include "learning/progress.h"
#include "learning_fixture.h"

using namespace tolva_test;

namespace {

// Data from a random 6-node network, 1,500 records.
QUV_dataset Sample(unsigned seed, int n = 6, int records = 1500) {
    // One generator makes the network and then the records, so the order of the two calls is part
    // of what a seed means: a number drawn in between would give other data for the same seed.
    std::mt19937 rng(seed);
    QUV_network source;
    MakeRandomNetwork(source, rng, n, 2, 0.0);
    QUV_dataset data;
    SampleData(source, rng, records, data);
    return data;
}

// Lists arcs as (parent, child) pairs of handles. Sorting makes two networks compare equal
// whatever order their nodes list the parents in. Tests look arcs up by column index, so a forced
// arc {6, 0} must show up here as the pair (6, 0).
std::vector<std::pair<int, int>> Arcs(QUV_network& net) {
    std::vector<std::pair<int, int>> arcs;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        for (int p : net.GetNode(h)->GetParents()) arcs.emplace_back(p, h);
    }
    std::sort(arcs.begin(), arcs.end());
    return arcs;
}

// An empty log gives an empty string, as the last entry would otherwise be asked for at index -1;
// the comparison with an expected message then simply fails.
std::string LastMessage(QUV_network& net) {
    const QUV_logger& log = net.GetLogger();
    return log.GetNumberOfEntries() ? log.GetMessage(log.GetNumberOfEntries() - 1) : std::string();
}

// One refused input. The setup gets both the learner and its data, so a case can spoil either;
// code and message are the exact return value and last log entry expected.
struct Refusal {
    const char* name;
    std::function<void(QUV_bayesianSearch&, QUV_dataset&)> setup;
    int code;
    const char* message;
};

// Inputs the learner cannot honour are refused before it touches the network, with the message logged.
TEST(BayesianSearch, RefusesInputItCannotHonour) {
    // The data have six columns, so 0 to 5 are valid indices and 6 is the first one past them. NaN
    // stands beside the plain out-of-range values because it compares false with everything, so a
    // check written as p <= 0 || p >= 1 would let it through. An opposed pair counts as a cycle
    // once one-way arcs close it: 3 to 4, 4 to 5 and 5 to 3 form a loop although 4 to 3 is forced
    // too.
    const Refusal cases[] = {
        {"two records", [](QUV_bayesianSearch&, QUV_dataset& d) { d.SetNumberOfRecords(2); }, -1,
         "Bayesian Search: too few data points, need at least 3"},
        {"prior sample size 0", [](QUV_bayesianSearch& b, QUV_dataset&) { b.priorSampleSize = 0; }, -1,
         "Bayesian Search: prior sample size must be greater than 0"},
        {"prior link probability 0", [](QUV_bayesianSearch& b, QUV_dataset&) { b.priorLinkProbability = 0.0; }, -1,
         "Bayesian Search: prior link probability must lie strictly between 0 and 1"},
        {"prior link probability 1", [](QUV_bayesianSearch& b, QUV_dataset&) { b.priorLinkProbability = 1.0; }, -1,
         "Bayesian Search: prior link probability must lie strictly between 0 and 1"},
        {"prior link probability NaN",
         [](QUV_bayesianSearch& b, QUV_dataset&) { b.priorLinkProbability = std::nan(""); }, -1,
         "Bayesian Search: prior link probability must lie strictly between 0 and 1"},
        {"maximum parents -3", [](QUV_bayesianSearch& b, QUV_dataset&) { b.maxParents = -3; }, -1,
         "Bayesian Search: maximum number of parents must not be negative"},
        {"link probability 2", [](QUV_bayesianSearch& b, QUV_dataset&) { b.linkProbability = 2.0; }, -1,
         "Bayesian Search: link probability must lie between 0 and 1"},
        {"link probability -0.1", [](QUV_bayesianSearch& b, QUV_dataset&) { b.linkProbability = -0.1; }, -1,
         "Bayesian Search: link probability must lie between 0 and 1"},
        {"link probability NaN", [](QUV_bayesianSearch& b, QUV_dataset&) { b.linkProbability = std::nan(""); }, -1,
         "Bayesian Search: link probability must lie between 0 and 1"},
        {"greedy, maximum parents -1",
         [](QUV_bayesianSearch& b, QUV_dataset&) {
             // The mode decides the prefix of the logged message, so the greedy cases pin the same
             // kinds of check under the other prefix.
             b.greedyThickThinning = true;
             b.maxParents = -1;
         },
         -1, "Greedy Thick Thinning: maximum number of parents must not be negative"},
        {"greedy, two records",
         [](QUV_bayesianSearch& b, QUV_dataset& d) {
             b.greedyThickThinning = true;
             d.SetNumberOfRecords(2);
         },
         -1, "Greedy Thick Thinning: too few data points, need at least 3"},
        {"greedy, arc past the columns",
         [](QUV_bayesianSearch& b, QUV_dataset&) {
             b.greedyThickThinning = true;
             b.bkKnowledge.forbiddenArcs = {{7, 0}};
         },
         -1, "Greedy Thick Thinning: background knowledge names variable 7, but the data set has 6 variables"},
        {"greedy, forced cycle",
         [](QUV_bayesianSearch& b, QUV_dataset&) {
             b.greedyThickThinning = true;
             // The loop runs 1, 5, 2, 1, with no arc listed together with its reverse, so the rule
             // for opposed pairs does not come into play.
             b.bkKnowledge.forcedArcs = {{1, 5}, {5, 2}, {2, 1}};
         },
         -1, "Greedy Thick Thinning: forced arcs form a directed cycle"},
        {"arc past the columns", [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.forcedArcs = {{0, 6}}; }, -1,
         "Bayesian Search: background knowledge names variable 6, but the data set has 6 variables"},
        {"negative forbidden arc", [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.forbiddenArcs = {{-1, 2}}; },
         -1, "Bayesian Search: background knowledge names variable -1, but the data set has 6 variables"},
        {"tier past the columns", [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.tiers = {{9, 1}}; }, -1,
         "Bayesian Search: background knowledge names variable 9, but the data set has 6 variables"},
        {"forced cycle",
         [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.forcedArcs = {{0, 1}, {1, 2}, {2, 0}}; }, -1,
         "Bayesian Search: forced arcs form a directed cycle"},
        {"forced pair closed by one-way arcs",
         [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.forcedArcs = {{3, 4}, {4, 3}, {4, 5}, {5, 3}}; }, -1,
         "Bayesian Search: forced arcs form a directed cycle"},
        {"one-way arc closed by a forced pair",
         [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.forcedArcs = {{0, 1}, {1, 2}, {2, 1}, {2, 0}}; },
         -1, "Bayesian Search: forced arcs form a directed cycle"},
        {"forced self arc", [](QUV_bayesianSearch& b, QUV_dataset&) { b.bkKnowledge.forcedArcs = {{2, 2}}; }, -1,
         "Bayesian Search: forced arcs form a directed cycle"},
        {"cell outside its states", [](QUV_bayesianSearch&, QUV_dataset& d) {
             // Four names make 0 to 3 the valid values of column 1, so the 4 stored in record 7 is
             // the first value past them. This is a matter of the data's content rather than of a
             // setting, and it has its own code, -4.
             d.SetStateNames(1, {"a", "b", "c", "d"});
             d.SetInt(1, 7, 4);
         },
         -4, "Dataset column 'n1' contains value '4' which doesn't map to any node outcome"},
    };
    for (const Refusal& c : cases) {
        // Data, learner and network are made anew for each case: setup changes the first two in
        // place, and a leftover setting would bring the wrong refusal in the next case.
        QUV_dataset data = Sample(1);
        QUV_bayesianSearch bs;
        c.setup(bs, data);
        QUV_network net;
        // As the first node of an empty network this one has handle 0, which FindNode must still
        // return after a refusal; a network cleared by Learn would no longer know the name.
        net.AddNode(18, "kept");
        // An arbitrary value that a refused call must leave alone.
        double score = 42.0;
        EXPECT_EQ(c.code, bs.Learn(data, net, nullptr, &score, nullptr, nullptr)) << c.name;
        EXPECT_EQ(c.message, LastMessage(net)) << c.name;
        EXPECT_EQ(42.0, score) << c.name;
        // The planted node is looked up for the -1 refusals alone. For the cell outside its
        // states, -4, the test asks just for the code, the message and the untouched score.
        if (c.code == -1) {
            EXPECT_EQ(0, net.FindNode("kept")) << c.name;
        }
    }
}

// A forbidden arc or a tier that overrides a forced arc is not a cycle: knowledge that can be honoured
// as a whole is accepted.
TEST(BayesianSearch, OverriddenForcedArcsAreNoCycle) {
    QUV_dataset data = Sample(2);
    QUV_bayesianSearch bs;
    bs.iterationCount = 2;
    bs.seed = 5;
    // The forced pair by itself would allow either direction. Forbidding 1 to 0 leaves 0 to 1 as
    // the single outcome, which is why the test can ask for that arc by name.
    bs.bkKnowledge.forcedArcs = {{0, 1}, {1, 0}};
    bs.bkKnowledge.forbiddenArcs = {{1, 0}};
    QUV_network net;
    ASSERT_EQ(0, bs.Learn(data, net, nullptr, nullptr, nullptr, nullptr)) << LastMessage(net);
    const auto arcs = Arcs(net);
    EXPECT_NE(std::find(arcs.begin(), arcs.end(), std::make_pair(0, 1)), arcs.end());
}

// Of two forced arcs in opposite directions the starting graph keeps the one that runs forward in its
// random order, and the climb never deletes it: exactly one of the two is learned, whichever the seed
// and mode, also among other forced pairs that could not all point one way round.
TEST(BayesianSearch, OfTwoOpposedForcedArcsOneIsLearned) {
    // The second set opposes all three pairs among 0, 1 and 2, so a free choice per pair could end
    // in a loop, while one common order cannot: the order 2, 0, 1 keeps 2 to 0, 2 to 1 and 0 to 1.
    // The third repeats an arc and adds 2 to 3, which has no opponent.
    const std::vector<std::vector<std::pair<int, int>>> knowledge = {
        {{3, 4}, {4, 3}},
        {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}},
        {{0, 1}, {1, 0}, {1, 0}, {2, 3}},
    };
    for (const auto& forced : knowledge) {
        for (const bool greedy : {false, true}) {
            for (const unsigned seed : {1u, 2u, 3u, 4u}) {
                QUV_dataset data = Sample(2);
                QUV_bayesianSearch bs;
                bs.iterationCount = 2;
                bs.seed = seed;
                bs.greedyThickThinning = greedy;
                bs.bkKnowledge.forcedArcs = forced;
                QUV_network net;
                ASSERT_EQ(0, bs.Learn(data, net, nullptr, nullptr, nullptr, nullptr)) << LastMessage(net);
                const auto arcs = Arcs(net);
                auto has = [&](int a, int b) {
                    return std::find(arcs.begin(), arcs.end(), std::make_pair(a, b)) != arcs.end();
                };
                for (const auto& [a, b] : forced) {
                    // Comparing two truth values with NE acts as an exclusive or: it fails when
                    // both directions were learned and also when neither was.
                    EXPECT_NE(has(a, b), has(b, a)) << a << "-" << b << " seed " << seed << " greedy " << greedy;
                    // An arc whose reverse is not in the list has no rival and must be present as
                    // given, like 2 to 3 in the third set.
                    if (std::find(forced.begin(), forced.end(), std::make_pair(b, a)) == forced.end()) {
                        EXPECT_TRUE(has(a, b)) << a << "->" << b;
                    }
                }
            }
        }
    }
}

// With no climb there is no best graph, so the score stays at the lowest double and the iteration
// at -1. Learn still succeeds, adds a node per column and fills the tables from the data.
TEST(BayesianSearch, NoIterationGivesNoArcsAndCountedTables) {
    QUV_dataset data = Sample(3);
    QUV_bayesianSearch bs;
    bs.iterationCount = 0;
    QUV_network net;
    double score = 0.0, ll = 0.0;
    // Starting from 7 shows that Learn writes the -1 itself.
    int iteration = 7;
    ASSERT_EQ(0, bs.Learn(data, net, nullptr, &score, &iteration, &ll));
    EXPECT_TRUE(Arcs(net).empty());
    EXPECT_EQ(std::numeric_limits<double>::lowest(), score);
    EXPECT_EQ(-1, iteration);
    EXPECT_EQ(6, net.GetNumberOfNodes());
    // Marginal frequencies (every state occurs in 1,500 records of these tables).
    const QUV_doubleMatrix* t = DefOf(net, 0).GetTable();
    int zeros = 0;
    for (int r = 0; r < 1500; ++r) zeros += data.GetInt(0, r) == 0;
    // Without parents the table of node 0 is one distribution, whose first entry is the share of
    // records in state 0. The tolerance leaves room for rounding alone: a single count too many,
    // 1/1500 or about 0.0007, would fail.
    EXPECT_NEAR(zeros / 1500.0, t->ValueAt(0), 1e-12);
    EXPECT_LT(ll, 0.0);
}

// The ends of the ranges are settings like any other: no parents at all, and random starting graphs with
// no arc or with every arc the parent limit allows.
TEST(BayesianSearch, SettingsAtTheEndsOfTheirRangesAreAccepted) {
    const QUV_dataset data = Sample(4);
    struct Case {
        int maxParents;
        double linkProbability;
    };
    // A limit of 0 turns the parent check below into a demand for an empty graph. With link
    // probability 0.0 the start has no arc, so the arcs found in that case were added by the
    // climb.
    for (const Case& c : {Case{0, 0.1}, Case{2, 0.0}, Case{2, 1.0}}) {
        QUV_bayesianSearch bs;
        bs.maxParents = c.maxParents;
        bs.linkProbability = c.linkProbability;
        bs.iterationCount = 3;
        bs.seed = 5;
        QUV_network net;
        ASSERT_EQ(0, bs.Learn(data, net, nullptr, nullptr, nullptr, nullptr)) << c.maxParents << " " << c.linkProbability;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            EXPECT_LE(net.GetNode(h)->GetParents().GetSize(), c.maxParents);
        }
        if (c.maxParents > 0) {
            EXPECT_FALSE(Arcs(net).empty());
        }
    }
}

// Records each tick and asks for a stop at the one numbered at, counted from 1. The counter is
// raised before it is compared, so 1 stops the first tick, while -1 is never reached and lets the
// run finish.
class Canceller : public QUV_progress {
public:
    explicit Canceller(int at) : at_(at) {}
    bool Tick(const char* text, double percentage) override {
        // A tick may come without text; a std::string cannot be built from a null pointer, so it
        // is recorded as empty.
        texts.push_back(text ? text : "");
        percentages.push_back(percentage);
        return ++count_ != at_;
    }
    std::vector<std::string> texts;
    std::vector<double> percentages;

private:
    int at_;
    int count_ = 0;
};

TEST(BayesianSearch, ProgressTicksAndCancels) {
    QUV_dataset data = Sample(4);
    QUV_bayesianSearch bs;
    bs.iterationCount = 3;
    bs.seed = 1;
    Canceller all(-1);
    QUV_network net;
    ASSERT_EQ(0, bs.Learn(data, net, &all, nullptr, nullptr, nullptr));
    // Three iterations make six ticks: one for initializing, one for the start of the search, one
    // without text for each climb, and one for the parameters.
    const std::vector<std::string> texts = {"Bayesian Search: initializing...", "Bayesian Search: searching...", "", "",
                                            "", "Bayesian Search: learning parameters..."};
    EXPECT_EQ(texts, all.texts);
    // Entries 2 to 4 belong to the climbs. The first stands at 25 and the third at 75, which fits
    // k out of iterations + 1, here 1/4 and 3/4.
    EXPECT_EQ(25.0, all.percentages[2]);
    EXPECT_EQ(75.0, all.percentages[4]);
    // Cancelling at any tick ends the run with -99; after a cancel in the search no arc is added.
    for (int at = 1; at <= 6; ++at) {
        Canceller cancel(at);
        QUV_network other;
        EXPECT_EQ(-99, bs.Learn(data, other, &cancel, nullptr, nullptr, nullptr)) << at;
        // Canceller counts from 1 and the recorded lists from 0, so ticks 3 to 5 are entries 2 to
        // 4, those of the three climbs.
        if (at >= 3 && at <= 5) {
            EXPECT_TRUE(Arcs(other).empty()) << at;
        }
    }
}

// Forced arcs present, forbidden arcs absent, no arc into an earlier tier, in both modes and from many
// random starting graphs.
TEST(BayesianSearch, KnowledgeIsHonoured) {
    for (bool gtt : {false, true}) {
        for (int seed : {1, 2, 3}) {
            QUV_dataset data = Sample(10 + static_cast<unsigned>(seed), 7, 1000);
            QUV_bayesianSearch bs;
            bs.greedyThickThinning = gtt;
            bs.iterationCount = 5;
            bs.seed = seed;
            bs.bkKnowledge.forcedArcs = {{6, 0}, {2, 5}};
            bs.bkKnowledge.forbiddenArcs = {{0, 1}, {1, 0}, {1, 2}, {2, 1}};
            // Each pair is a variable and its tier: 4 in tier 1, 3 in tier 2, 6 in tier 3. That
            // rules out 3 to 4, 6 to 3 and 6 to 4. Variable 0 has no tier, so the forced arc 6 to
            // 0 does not clash with the tiers.
            bs.bkKnowledge.tiers = {{3, 2}, {4, 1}, {6, 3}};
            QUV_network net;
            ASSERT_EQ(0, bs.Learn(data, net, nullptr, nullptr, nullptr, nullptr)) << LastMessage(net);
            const auto arcs = Arcs(net);
            auto has = [&](int a, int b) { return std::find(arcs.begin(), arcs.end(), std::make_pair(a, b)) != arcs.end(); };
            EXPECT_TRUE(has(6, 0) && has(2, 5)) << gtt << seed;
            EXPECT_FALSE(has(0, 1) || has(1, 0) || has(1, 2) || has(2, 1)) << gtt << seed;
            EXPECT_FALSE(has(3, 4) || has(6, 3) || has(6, 4)) << gtt << seed;
        }
    }
}

TEST(BayesianSearch, FixedSeedsRepeatAndMoreIterationsNeverScoreLower) {
    QUV_dataset data = Sample(21, 8, 800);
    // Each run uses its own learner and network, so nothing but the arguments and the shared data
    // can carry over between two runs that are compared.
    auto run = [&](int iterations, int seed, bool gtt, double& score) {
        QUV_bayesianSearch bs;
        bs.iterationCount = iterations;
        bs.seed = seed;
        bs.greedyThickThinning = gtt;
        QUV_network net;
        EXPECT_EQ(0, bs.Learn(data, net, nullptr, &score, nullptr, nullptr));
        return Arcs(net);
    };
    double a = 0, b = 0, one = 0, many = 0;
    EXPECT_EQ(run(6, 17, false, a), run(6, 17, false, b));
    // The scores are compared without a tolerance: a repeated run has to do the same arithmetic in
    // the same order.
    EXPECT_EQ(a, b);
    EXPECT_EQ(run(1, 0, true, a), run(1, 0, true, b));
    run(1, 0, false, one);
    run(20, 0, false, many);
    // This leans on the longer run reporting its best climb, not its last: further climbs may
    // raise the score but must not lower it.
    EXPECT_GE(many, one);
}

// The limit, not the iteration count, ends the climbs: with a clock that moves a quarter of a second
// each time the limit reads it, one second takes four climbs, which learn what four counted climbs of
// the same seed learn.
TEST(BayesianSearch, TimeLimitRunsUntilTheClockHasMoved) {
    QUV_dataset data = Sample(5, 4, 200);
    QUV_bayesianSearch bs;
    bs.seed = 17;
    bs.maxSearchTime = 1;
    // If the count still mattered under a time limit, the search would end after one climb and the
    // clock would not be read five times.
    bs.iterationCount = 1;
    int reads = 0;
    // Successive reads give 0, 0.25, 0.5, 0.75 and 1.0. The fifth is the first to show a full
    // second since the start, so four climbs fit in.
    bs.clock = [&reads] { return 0.25 * reads++; };
    int iteration = -1;
    double score = 0.0;
    QUV_network net;
    ASSERT_EQ(0, bs.Learn(data, net, nullptr, &score, &iteration, nullptr));
    EXPECT_EQ(reads, 5);  // the start, then once after each climb
    EXPECT_GE(iteration, 0);

    QUV_bayesianSearch counted;
    counted.seed = 17;
    counted.iterationCount = 4;
    int countedIteration = -1;
    double countedScore = 0.0;
    QUV_network same;
    // No clock or limit is set here, so the count of 4 ends the search. Equal seeds must then give
    // the same best iteration, score and arcs, all compared exactly.
    ASSERT_EQ(0, counted.Learn(data, same, nullptr, &countedScore, &countedIteration, nullptr));
    EXPECT_EQ(countedIteration, iteration);
    EXPECT_EQ(countedScore, score);
    EXPECT_EQ(Arcs(same), Arcs(net));
}

}  // namespace
