// EM on dynamic networks: every temporal order has its own table, each slice's counts go to the table
// its copy uses, and records of different lengths are unrolled into as many slices as they hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/data_match.h"
#include "learning/dataset.h"
#include "definitions/node_val.h"
#include "inference/random_generator.h"
#include "learning/em.h"
#include "learning/em_run.h"
#include "learning_fixture.h"

using namespace tolva_test;

namespace {

// The function returns a value, so it uses EXPECT: the ASSERT macros of gtest work only in
// functions that return void.
int AddPlate(QUV_network& net, const char* id) {
    const int h = net.AddNode(QUV_TYPE_CPT, id);
    EXPECT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
    return h;
}

// Turns counts into a table of probabilities, one row of `outcomes` entries at a time: {3, 1, 2,
// 2} with two outcomes becomes {0.75, 0.25, 0.5, 0.5}. A row without counts would divide 0 by 0,
// so callers need data that reach every row.
std::vector<double> Normalised(std::vector<double> counts, int outcomes) {
    for (size_t r = 0; r < counts.size(); r += outcomes) {
        double total = 0.0;
        for (int k = 0; k < outcomes; ++k) total += counts[r + k];
        for (int k = 0; k < outcomes; ++k) counts[r + k] /= total;
    }
    return counts;
}

std::vector<double> Values(const QUV_doubleMatrix* m) { return std::vector<double>(m->GetData(), m->GetData() + m->GetSize()); }

// Random rows for a table of `outcomes` outcomes, each row certain (one entry 1, mostly the first)
// with chance `certain`.
QUV_doubleMatrix RandomRows(const QUV_doubleMatrix& shape, int outcomes, double certain, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The copy supplies only the dimensions: each row is overwritten below.
    QUV_doubleMatrix table = shape;
    double* v = table.GetData();
    for (int start = 0; start < table.GetSize(); start += outcomes) {
        if (unit(rng) < certain) {
            // Half of the certain rows take outcome 0 outright and the rest draw from all
            // outcomes, so with two outcomes the first is named three times in four.
            const int one = rng() % 2 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(outcomes));
            for (int x = 0; x < outcomes; ++x) v[start + x] = x == one ? 1.0 : 0.0;
            continue;
        }
        double sum = 0.0;
        // The floor of 0.05 keeps each entry of an uncertain row above zero, so zeros come from
        // certain rows alone. The sum is gathered in the same step for the division that follows.
        for (int x = 0; x < outcomes; ++x) sum += v[start + x] = 0.05 + unit(rng);
        for (int x = 0; x < outcomes; ++x) v[start + x] /= sum;
    }
    return table;
}

// Where the unrolled handle `copy` comes from: the node of the network and its slice.
std::pair<int, int> SourceOf(QUV_network& net, const std::vector<int>& mapping, int copy) {
    // The mapping holds one block per slice, each with one entry per plate node, and the first
    // block names the plate nodes themselves. With 2 plate nodes and 3 slices, a copy found at
    // entry 5 is the second plate node in slice 2. The network must have the slice count it had
    // when it was unrolled, or the blocks are cut wrongly.
    const int slices = net.GetSliceCount();
    const int plates = static_cast<int>(mapping.size()) / slices;
    for (int t = 0; t < slices; ++t) {
        for (int i = 0; i < plates; ++i) {
            if (mapping[static_cast<size_t>(t * plates + i)] == copy) return {mapping[static_cast<size_t>(i)], t};
        }
    }
    // A node outside the plate has no entry in the mapping. It exists once, under its own handle,
    // and counts as slice 0.
    return {copy, 0};
}

}  // namespace

TEST(EmDynamic, EveryOrderLearnsFromTheSlicesThatUseIt) {
    QUV_network net;
    const int x = AddPlate(net, "X");
    const int e = AddPlate(net, "E");
    ASSERT_EQ(net.AddArc(x, e), 0);
    // With arcs of order 1 and 2, X uses three tables: one for slice 0, one for slice 1 and one
    // for slice 2 onwards.
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 2), 0);
    const int slices = 5;
    ASSERT_EQ(net.SetSliceCount(slices), 0);

    // Records of 3 to 5 slices: cells after a record's end are missing.
    std::mt19937 rng(17);
    QUV_dataset data;
    for (const char* name : {"X", "E"}) {
        // The columns of X come first, one per slice, then those of E, so slice s of E is column
        // slices + s. The matches below rely on this layout.
        for (int s = 0; s < slices; ++s) data.AddIntVariable(s == 0 ? name : (std::string(name) + "_" + std::to_string(s)).c_str());
    }
    const int records = 400;
    data.SetNumberOfRecords(records);
    // The sizes are those of the tables to be learned: X alone, X given one earlier X, X given
    // two, and E given X, with two outcomes each.
    std::vector<double> first(2, 0.0), order1(4, 0.0), order2(8, 0.0), emission(4, 0.0);
    for (int r = 0; r < records; ++r) {
        // At least three slices per record means that each record adds to the order-2 table.
        const int length = 3 + static_cast<int>(rng() % 3);
        std::vector<int> xs;
        for (int s = 0; s < slices; ++s) {
            if (s >= length) {
                data.SetMissing(s, r);
                data.SetMissing(slices + s, r);
                continue;
            }
            const int v = static_cast<int>(rng() % 2);
            // E repeats X eight times in ten, so its rows differ clearly from each other.
            const int o = (rng() % 10 < 8) ? v : 1 - v;
            xs.push_back(v);
            data.SetInt(s, r, v);
            data.SetInt(slices + s, r, o);
            // The last index is the node's own outcome and the ones before it are the parents: X =
            // 1 with E = 0 counts at cell 2.
            emission[v * 2 + o] += 1;
            if (s == 0) first[v] += 1;
            if (s == 1) order1[xs[0] * 2 + v] += 1;
            // The order-2 table's parents: the order-1 parent (slice s-1), then the order-2 one (s-2).
            if (s >= 2) order2[(xs[s - 1] * 2 + xs[s - 2]) * 2 + v] += 1;
        }
    }
    std::vector<QUV_dataMatch> matches;
    for (int s = 0; s < slices; ++s) {
        matches.push_back({x, s, s});
        matches.push_back({e, s, slices + s});
    }
    QUV_em em;
    // Without random starting tables and without prior counts the result depends on the data
    // alone, so it can be compared with plain counting.
    em.SetRandomizeParameters(false);
    em.SetEqSampleSize(0.0f);
    double score = 0.0;
    // Within its length each record is complete, so its expected counts are whole numbers. Slices
    // past the end must add nothing, or the tables would drift from the counted ones.
    ASSERT_EQ(em.Learn(data, net, matches, &score, nullptr), 0);
    const auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
    };
    near(Values(net.GetNode(x)->GetDefinition()->GetTable()), Normalised(first, 2));
    near(Values(net.GetNode(x)->GetDefinition()->GetTemporalDefinition(1)), Normalised(order1, 2));
    near(Values(net.GetNode(x)->GetDefinition()->GetTemporalDefinition(2)), Normalised(order2, 2));
    near(Values(net.GetNode(e)->GetDefinition()->GetTable()), Normalised(emission, 2));
    EXPECT_LT(score, 0.0);
}

TEST(EmDynamic, RefusesNoisyMaxAndAnchorsWithoutTemporalArcs) {
    QUV_network net;
    const int anchor = net.AddNode(QUV_TYPE_CPT, "A");
    const int y = AddPlate(net, "Y");
    ASSERT_EQ(net.AddArc(anchor, y), 0);
    // As an anchor, A is a parent of Y only in the first slice, which leaves the later slices of Y
    // without a table of their own until a temporal arc is added.
    ASSERT_EQ(net.SetTemporalType(anchor, QUV_ANCHOR), 0);
    QUV_dataset data;
    data.AddIntVariable("Y");
    data.SetNumberOfRecords(1);
    data.SetInt(0, 0, 1);
    const std::vector<QUV_dataMatch> matches{{y, 0, 0}};
    QUV_em em;
    double score = 0.0;
    EXPECT_EQ(em.Learn(data, net, matches, &score, nullptr), -51);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "EM: unsupported DBN structure; 'Y' has incoming arcs from anchor nodes, but no incoming temporal arcs");
    // Fixed, the node is not learned and the structure is fine.
    EXPECT_EQ(em.Learn(data, net, matches, {y}, &score, nullptr), 0);
    // The temporal arc gives later slices their own table, so the same call that was refused now
    // succeeds.
    ASSERT_EQ(net.AddTemporalArc(y, y, 1), 0);
    EXPECT_EQ(em.Learn(data, net, matches, &score, nullptr), 0);
    // The arcs are acceptable by now, so this refusal comes from the node type alone.
    ASSERT_EQ(net.GetNode(anchor)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    EXPECT_EQ(em.Learn(data, net, matches, &score, nullptr), -51);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "EM: noisy-max nodes are not supported in DBNs");
}

// One expectation pass over sequences adds up, in the table of each copy's order, the brute-force
// family posteriors of every record's unrolled network, and its log-likelihood is theirs: certain
// rows in the first, temporal and emission tables, fixed or learned, an anchor parent and a node
// outside the plate, relevance on and off, records of every length. A child certain of its outcome
// given its observed parent in a later slice is counted like any other.
TEST(EmDynamic, ExpectedCountsOfAPassAreTheBruteForcePosteriorsOfEachUnrolledRecord) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        // Every fourth seed has no certain rows, so the ordinary case is covered beside the
        // deterministic ones.
        const double certain = seed % 4 == 0 ? 0.0 : 0.6;
        QUV_network net;
        const bool outside = rng() % 2, anchored = rng() % 2;
        // A handle of -1 marks a node this seed leaves out, and the loops below skip it.
        const int c = outside ? AddCpt(net, "C", 2, {}, {0.5, 0.5}) : -1;
        const int a = anchored ? AddCpt(net, "A", 2, {}, {0.5, 0.5}) : -1;
        if (anchored) {
            ASSERT_EQ(net.SetTemporalType(a, QUV_ANCHOR), 0);
        }
        const int kx = 2 + static_cast<int>(rng() % 2), ke = 2 + static_cast<int>(rng() % 2);
        const int x = AddPlate(net, "X");
        const int e = AddPlate(net, "E");
        ASSERT_EQ(DefOf(net, x).SetNumberOfOutcomes(kx), 0);
        ASSERT_EQ(DefOf(net, e).SetNumberOfOutcomes(ke), 0);
        if (outside) {
            ASSERT_EQ(net.AddArc(c, x), 0);
        }
        if (anchored) {
            ASSERT_EQ(net.AddArc(a, x), 0);
        }
        ASSERT_EQ(net.AddArc(x, e), 0);
        // The second draw happens only when C exists, so the seeds with and without it follow
        // different random sequences from here on.
        if (outside && rng() % 2) {
            ASSERT_EQ(net.AddArc(c, e), 0);
        }
        ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
        // The tables are filled after all arcs are in place, because each arc adds a dimension to
        // the child's table and the random rows take their shape from it.
        for (int h : {c, a, x, e}) {
            if (h < 0) continue;
            QUV_nodeDef& def = DefOf(net, h);
            ASSERT_EQ(def.SetDefinition(RandomRows(*def.GetTable(), def.GetNumberOfOutcomes(), certain, rng)), 0);
        }
        ASSERT_EQ(DefOf(net, x).SetTemporalDefinition(1, RandomRows(*DefOf(net, x).GetTemporalDefinition(1), kx, certain, rng)), 0);
        const int slices = 3;
        ASSERT_EQ(net.SetSliceCount(slices), 0);

        // Sequences drawn from the network unrolled, one column per unrolled node, some cells removed.
        QUV_network sampler;
        std::vector<int> mapping;
        ASSERT_EQ(net.Unroll(sampler, mapping), 0);
        QUV_dataset data;
        SampleData(sampler, rng, 40, data);
        std::vector<QUV_dataMatch> matches;
        for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
            // The column number v is also the handle of the unrolled node it was sampled from, so
            // the mapping leads back to the node and slice that the match needs.
            const auto [node, slice] = SourceOf(net, mapping, v);
            matches.push_back(QUV_dataMatch{node, slice, v});
        }
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
            for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
                if (unit(rng) < 0.45) data.SetMissing(v, r);
            }
        }
        std::vector<int> fixed;
        for (int h : {c, a, x, e}) {
            // About one node in four is fixed. Its table still shapes the posteriors of the
            // others, but its own counts are not compared.
            if (h >= 0 && rng() % 4 == 0) fixed.push_back(h);
        }
        const bool relevance = seed % 2 == 0;
        QUV_em em;
        // The run must start from the very tables the brute force reads, so random starting values
        // are off.
        em.SetRandomizeParameters(false);
        em.SetEqSampleSize(0.0f);
        em.SetRelevance(relevance);
        // Every third seed switches off the fitting of slices to each record, and the loop below
        // has to follow the same choice.
        em.SetAutoSlices(seed % 3 != 0);

        QUV_emRun run(em, data, matches, fixed);
        QUV_randomGenerator generator(1);
        run.Start(net, generator);
        QUV_logger log;
        double ll = 0.0;
        ASSERT_EQ(run.Expect(ll, log, nullptr), 0)
            << "seed " << seed << ": " << (log.GetNumberOfEntries() ? log.GetLastMessage() : "");

        // Each record on its own: the slices it reaches, its evidence, the unrolled network, and every
        // copy's family posterior added into the table of the copy's order.
        std::vector<std::vector<std::vector<double>>> expected(static_cast<size_t>(net.GetLastNode() + 1));
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            expected[h].push_back(std::vector<double>(DefOf(net, h).GetTable()->GetSize(), 0.0));
            // The index in this list is the temporal order: 0 for the ordinary table, 1 for the
            // one X uses from slice 1 on. The other nodes have only the first.
            if (h == x) expected[h].push_back(std::vector<double>(DefOf(net, h).GetTemporalDefinition(1)->GetSize(), 0.0));
        }
        double total = 0.0;
        // Declared outside the loop on purpose: without automatic slices it keeps the full slice
        // count for each record, otherwise it is reset to 1 each time.
        int reach = net.GetSliceCount();
        for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
            QUV_network record(net, 0);
            if (em.GetAutoSlices()) reach = 1;
            for (const QUV_dataMatch& m : matches) {
                // The record reaches up to its last observed slice: a single observed cell in
                // slice 2 gives 3 slices, even when the earlier ones are missing.
                if (data.GetInt(m.column, r) >= 0) reach = std::max(reach, m.slice + 1);
            }
            ASSERT_EQ(record.SetSliceCount(reach), 0);
            for (const QUV_dataMatch& m : matches) {
                const int value = data.GetInt(m.column, r);
                if (value < 0) continue;
                QUV_nodeVal& val = ValOf(record, m.node);
                // Only a plate node past the first slice takes temporal evidence. Slice 0 and the
                // nodes outside the plate take it the ordinary way.
                ASSERT_EQ(record.GetTemporalType(m.node) == QUV_PLATE && m.slice > 0 ? val.SetTemporalEvidence(m.slice, value)
                                                                                        : val.SetEvidence(value), 0);
            }
            QUV_network unrolled;
            std::vector<int> map;
            ASSERT_EQ(record.Unroll(unrolled, map), 0);
            double p = 0.0;
            ASSERT_EQ(unrolled.CalcProbEvidence(p, 0), 0);
            total += std::log(p);
            const std::vector<std::vector<double>> posteriors = FamilyPosteriors(unrolled);
            for (int u = 0; u <= unrolled.GetLastNode(); ++u) {
                // The record's own network is passed, since its slice count is the one this map
                // was built with and may be smaller than that of the learning network.
                const auto [node, slice] = SourceOf(record, map, u);
                // Copies of X from slice 1 on share the order-1 table, so their posteriors add up
                // in one place. E uses a single table in all slices.
                std::vector<double>& into = expected[node][node == x && slice >= 1 ? 1 : 0];
                ASSERT_EQ(into.size(), posteriors[u].size()) << "seed " << seed;
                for (size_t i = 0; i < into.size(); ++i) into[i] += posteriors[u][i];
            }
        }
        // The bound grows with the size of the sum, and the small constant keeps it above zero
        // when the sum is 0.
        EXPECT_NEAR(ll, total, 1e-9 * std::fabs(total) + 1e-12) << "seed " << seed;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (std::find(fixed.begin(), fixed.end(), h) != fixed.end()) continue;
            for (size_t k = 0; k < expected[h].size(); ++k) {
                const QUV_doubleMatrix& counts = run.GetTables().At(h).counts[k];
                ASSERT_EQ(static_cast<size_t>(counts.GetSize()), expected[h][k].size());
                for (int i = 0; i < counts.GetSize(); ++i) {
                    EXPECT_NEAR(counts.ValueAt(i), expected[h][k][static_cast<size_t>(i)], 1e-9)
                        << "seed " << seed << " node " << h << " order " << k;
                }
            }
        }
    }
}
