// Component models: the fill from a network, the pruning steps of the component list, and the algebra
// of noisy-MAX decomposition.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../work_growth.h"
#include "bn_fixture.h"
#include "core/work_count.h"
#include "inference/component_model.h"
#include "inference/component_model_list.h"
#include "definitions/belief_vector.h"
#include "definitions/noisy_max.h"

using namespace tolva_test;

namespace {

std::vector<double> TableOf(const QUV_samplingNode& r) {
    const QUV_doubleMatrix* t = r.GetTable();
    return std::vector<double>(t->GetData(), t->GetData() + t->GetSize());
}

// A -> B -> C with C copying B exactly.
void MakeChain(QUV_network& net) {
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.4, 0.6});
    AddCpt(net, "C", 2, {b}, {0.2, 0.8, 0.5, 0.5});
}

}  // namespace

TEST(ComponentModel, FillLinksTablesAndVirtualEvidence) {
    QUV_network net;
    MakeChain(net);
    const int a = net.FindNode("A");
    ASSERT_EQ(ValOf(net, a).SetVirtualEvidence({0.25, 0.75}), 0);
    QUV_samplingModel model;
    model.Fill(net, true, false);
    ASSERT_EQ(model.GetSize(), 4);
    QUV_samplingNode* ra = model[0];
    QUV_samplingNode* rb = model[1];
    QUV_samplingNode* aux = model[3];
    EXPECT_EQ(ra->GetTableKind(), 2);
    EXPECT_EQ(ra->GetTable(), DefOf(net, a).GetTable());
    EXPECT_EQ(rb->parents, std::vector<QUV_samplingNode*>{ra});
    EXPECT_EQ(ra->children, (std::vector<QUV_samplingNode*>{rb, aux}));
    EXPECT_EQ(aux->node, nullptr);
    EXPECT_EQ(aux->evidence, 0);
    EXPECT_EQ(aux->GetTableKind(), 1);
    EXPECT_EQ(TableOf(*aux), (std::vector<double>{0.25, 0.75, 0.75, 0.25}));
}

TEST(ComponentModel, ControlledNodeHasNoParentLinks) {
    QUV_network net;
    MakeChain(net);
    const int b = net.FindNode("B");
    auto& value = static_cast<QUV_beliefVector&>(ValOf(net, b));
    ASSERT_EQ(value.SetControlledValue(1), 0);
    QUV_samplingModel model;
    model.Fill(net, true, false);
    EXPECT_TRUE(model[1]->parents.empty());
    EXPECT_EQ(model[1]->evidence, 1);
    EXPECT_TRUE(model[0]->children.empty());
}

TEST(ComponentModel, PropagatedEvidenceCountsOnlyWhenAsked) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(ValOf(net, a).SetEvidence(1), 0);
    ASSERT_TRUE(ValOf(net, b).IsFlagSet(QUV_VALUE_PROPAGATED));
    for (bool use : {false, true}) {
        QUV_samplingModel model;
        model.Fill(net, use, false);
        EXPECT_EQ(model[1]->evidence, use ? 1 : -1);
    }
}

TEST(ComponentModel, EvidenceFirstOrderPrefersTablesWithFewerZeros) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {}, {0.0, 1.0});
    const int c = AddCpt(net, "C", 2, {}, {0.4, 0.6});
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    ASSERT_EQ(ValOf(net, c).SetEvidence(0), 0);
    QUV_samplingModel model;
    model.Fill(net, true, false);
    model.SortTopologicallyEvidenceFirst();
    ASSERT_EQ(model.GetSize(), 3);
    EXPECT_EQ(model[0]->node->GetHandle(), c);
    EXPECT_EQ(model[1]->node->GetHandle(), b);
    EXPECT_EQ(model[2]->node->GetHandle(), a);
}

// The component list of A -> B -> C under different targets, evidence and modes.
TEST(ComponentModelList, PruningKeepsWhatTheTargetsNeed) {
    {
        QUV_network net;
        MakeChain(net);
        ASSERT_EQ(net.SetTarget(net.FindNode("A"), true), 0);
        auto list = QUV_samplingModelList::Create(net, QUV_MODE_LAURITZEN);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->GetSize(), 1);
        ASSERT_EQ(list->Get(0)->GetSize(), 1);
        EXPECT_EQ((*list->Get(0))[0]->node->GetHandle(), net.FindNode("A"));
    }
    {
        QUV_network net;
        MakeChain(net);
        ASSERT_EQ(ValOf(net, net.FindNode("B")).SetEvidence(1), 0);
        ASSERT_EQ(net.SetTarget(net.FindNode("C"), true), 0);
        auto list = QUV_samplingModelList::Create(net, QUV_MODE_LAURITZEN);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->GetSize(), 1);
        ASSERT_EQ(list->Get(0)->GetSize(), 1);
        const QUV_samplingNode& c = *(*list->Get(0))[0];
        EXPECT_EQ(c.node->GetHandle(), net.FindNode("C"));
        EXPECT_FALSE(c.HasEvidence());
        EXPECT_EQ(TableOf(c), (std::vector<double>{0.5, 0.5}));
    }
    {
        // No targets: nothing is barren or absorbed; one model per connected component, less the
        // observed node that stands alone.
        QUV_network net;
        MakeChain(net);
        const int d = AddCpt(net, "D", 2, {}, {0.1, 0.9});
        ASSERT_EQ(ValOf(net, d).SetEvidence(0), 0);
        auto list = QUV_samplingModelList::Create(net, QUV_MODE_LAURITZEN);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->GetSize(), 1);
        EXPECT_EQ(list->Get(0)->GetSize(), 3);
        EXPECT_TRUE(ValOf(net, d).IsValid());
    }
    {
        QUV_network empty;
        EXPECT_FALSE(QUV_samplingModelList::Create(empty, QUV_MODE_LAURITZEN));
    }
}

// An observed child possible for exactly one outcome of its parent settles the parent (modes with
// evidence propagation), writing its beliefs; without propagation the parent stays unobserved.
TEST(ComponentModelList, EvidenceFixesTheOnlyPossibleParentOutcome) {
    for (int mode : {QUV_MODE_PROB_EVIDENCE, QUV_MODE_SENSITIVITY, QUV_MODE_SAMPLING, QUV_MODE_LAURITZEN}) {
        QUV_network net;
        const int a = AddCpt(net, "A", 3, {}, {0.2, 0.3, 0.5});
        const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0, 0.4, 0.6});
        AddCpt(net, "C", 2, {a}, {0.7, 0.3, 0.1, 0.9, 0.5, 0.5});
        net.SetRelevance(false);
        ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
        auto list = QUV_samplingModelList::Create(net, mode);
        ASSERT_TRUE(list);
        int recordsOfA = 0;
        for (int i = 0; i < list->GetSize(); ++i) {
            for (QUV_samplingNode* r : list->Get(i)->GetRecords()) recordsOfA += r->node && r->node->GetHandle() == a && !r->HasEvidence();
        }
        const bool propagates = (mode & 2) != 0;
        EXPECT_EQ(recordsOfA, propagates ? 0 : 1) << mode;
        if (propagates) {
            ASSERT_TRUE(ValOf(net, a).IsValid()) << mode;
            EXPECT_EQ(BeliefsOf(net, a), (std::vector<double>{0.0, 0.0, 1.0})) << mode;
        }
    }
}

// An observed parent makes a child observed (modes with evidence propagation) only when every other
// outcome of the child is impossible at the parent's evidence: an entry of 1.0 beside a tiny one does
// not, as 1.0 + 1e-17 and 1.0 + 5e-324 are 1.0 in doubles. Relevance is off, so that the build
// alone decides.
TEST(ComponentModelList, EvidenceForcesAChildOnlyWhenEveryOtherOutcomeIsImpossible) {
    struct Case {
        std::vector<double> row;  // the child's row at the parent's evidence
        int forced;               // the outcome the child is observed at, -1 for none
    };
    const std::vector<Case> cases = {
        {{0.0, 1.0}, 1},         {{1.0, 0.0, 0.0}, 0},         {{1e-17, 1.0}, -1},
        {{1.0, 5e-324}, -1},     {{0.0, 1.0, 1e-300}, -1},     {{0.5, 0.0, 0.5}, -1},
    };
    for (int mode : {QUV_MODE_SENSITIVITY, QUV_MODE_SAMPLING, QUV_MODE_LAURITZEN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.row) + " in mode " + std::to_string(mode));
            const int k = static_cast<int>(c.row.size());
            QUV_network net;
            const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
            std::vector<double> table(k, 1.0 / k);
            table.insert(table.end(), c.row.begin(), c.row.end());
            const int b = AddCpt(net, "B", k, {a}, table);
            AddCpt(net, "C", 2, {b}, std::vector<double>(2 * k, 0.5));
            net.SetRelevance(false);
            ASSERT_EQ(ValOf(net, a).SetEvidence(1), 0);
            auto list = QUV_samplingModelList::Create(net, mode);
            ASSERT_TRUE(list);
            // A forced child is settled on its own (beliefs the indicator, no record left); any other
            // stays an unobserved record beside C.
            int recordsOfB = 0;
            for (int i = 0; i < list->GetSize(); ++i) {
                for (QUV_samplingNode* r : list->Get(i)->GetRecords()) {
                    if (r->node && r->node->GetHandle() == b) recordsOfB += r->HasEvidence() ? 2 : 1;
                }
            }
            EXPECT_EQ(recordsOfB, c.forced >= 0 ? 0 : 1);
            ASSERT_EQ(ValOf(net, b).IsValid(), c.forced >= 0);
            if (c.forced < 0) continue;
            std::vector<double> indicator(k, 0.0);
            indicator[c.forced] = 1.0;
            EXPECT_EQ(BeliefsOf(net, b), indicator);
        }
    }
}

// The count reserved before the records exist must be exactly what the grouping passes use: the
// first group of a pass is always formed, later ones only when full; the last single group is the
// node's own record.
TEST(NoisyMaxDecomposition, AuxiliaryRecordCountsMatchTheGrouping) {
    for (int f = 2; f <= 7; ++f) {
        for (int n = f + 1; n <= 60; ++n) {
            int inputs = n;
            int made = 0;
            while (true) {
                int groups = 0;
                int at = 0;
                while (at < inputs && (groups == 0 || inputs - at >= f)) {
                    at = std::min(inputs, at + f);
                    ++groups;
                }
                if (groups == 1 && at == inputs) break;
                made += groups;
                inputs = groups + (inputs - at);
            }
            EXPECT_EQ(QUV_noisyMaxAuxiliaryCount(n, f), made) << n << " parents, limit " << f;
        }
    }
    EXPECT_EQ(QUV_noisyMaxAuxiliaryCount(5, 2), 3);
    EXPECT_EQ(QUV_noisyMaxAuxiliaryCount(6, 4), 1);
    EXPECT_EQ(QUV_noisyMaxAuxiliaryCount(4, 4), 0);
}

// Chaining two groups through an auxiliary record (an identity block in the second group and a leak
// certain of the last outcome) gives the same table as expanding all parents at once.
TEST(NoisyMaxDecomposition, GroupsComposeToTheFullTable) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.05, 1.0);
    const int w = 3;
    const std::vector<int> sizes = {2, 3, 2};
    const std::vector<std::vector<int>> orders = {{1, 0}, {2, 0, 1}, {0, 1}};
    // Parameter rows: one block per parent (one row per state, in strength order), then the leak.
    auto randomRows = [&](int rows) {
        QUV_intArray dims;
        dims.Add(rows);
        dims.Add(w);
        QUV_doubleMatrix m(dims, 0.0);
        for (int r = 0; r < rows; ++r) {
            double s = 0.0;
            for (int k = 0; k < w; ++k) s += m.At(r * w + k) = unit(rng);
            for (int k = 0; k < w; ++k) m.At(r * w + k) /= s;
        }
        return m;
    };
    const QUV_doubleMatrix params = randomRows(2 + 3 + 2 + 1);
    auto rowsOf = [&](const std::vector<int>& blocks, bool leakFromParams) {
        int rows = 0;
        for (int b : blocks) rows += b < 0 ? w : sizes[b];
        QUV_intArray dims;
        dims.Add(rows + 1);
        dims.Add(w);
        QUV_doubleMatrix m(dims, 0.0);
        QUV_intArray starts;
        std::vector<QUV_intArray> ords;
        int row = 0;
        for (int b : blocks) {
            starts.Add(row);
            if (b < 0) {
                QUV_intArray identity;
                for (int j = 0; j < w; ++j) {
                    m.At((row + j) * w + j) = 1.0;
                    identity.Add(j);
                }
                ords.push_back(identity);
                row += w;
                continue;
            }
            const int first = b == 0 ? 0 : (b == 1 ? 2 : 5);
            for (int j = 0; j < sizes[b]; ++j) {
                for (int k = 0; k < w; ++k) m.At((row + j) * w + k) = params.ValueAt((first + j) * w + k);
            }
            QUV_intArray order;
            for (int s : orders[b]) order.Add(s);
            ords.push_back(order);
            row += sizes[b];
        }
        for (int k = 0; k < w; ++k) m.At(row * w + k) = leakFromParams ? params.ValueAt(7 * w + k) : (k == w - 1);
        QUV_doubleMatrix out;
        QUV_noisyMaxExpandParameters(m, ords, starts, out);
        return out;
    };
    const QUV_doubleMatrix full = rowsOf({0, 1, 2}, true);
    const QUV_doubleMatrix first = rowsOf({0, 1}, true);    // (p0, p1, aux)
    const QUV_doubleMatrix second = rowsOf({-1, 2}, false);  // (aux, p2, y)
    for (int p0 = 0; p0 < 2; ++p0) {
        for (int p1 = 0; p1 < 3; ++p1) {
            for (int p2 = 0; p2 < 2; ++p2) {
                for (int y = 0; y < w; ++y) {
                    double composed = 0.0;
                    for (int a = 0; a < w; ++a) {
                        composed += first.ValueAt((p0 * 3 + p1) * w + a) * second.ValueAt((a * 2 + p2) * w + y);
                    }
                    EXPECT_NEAR(composed, full.ValueAt(((p0 * 3 + p1) * 2 + p2) * w + y), 1e-14);
                }
            }
        }
    }
    // Every row of the full table is a distribution.
    for (int r = 0; r < full.GetSize() / w; ++r) {
        double s = 0.0;
        for (int k = 0; k < w; ++k) s += full.ValueAt(r * w + k);
        EXPECT_NEAR(s, 1.0, 1e-14);
    }
}

// Evidence in a component in which no belief is solved: dropped for holding no target, or holding only
// observed targets. A = (1, 0), B | A = (0, 1 | 1, 0), C unconnected.
TEST(ComponentModelList, EvidenceNoBeliefIsSolvedInIsChecked) {
    struct Case {
        const char* name;
        int evidence;        // B's outcome
        const char* target;  // null: no target
        int checks;
        int counted;         // nodes logged as impossible
    };
    const Case cases[] = {
        {"dropped, impossible", 0, "C", QUV_CHECK_ALL, 1},
        {"dropped, possible", 1, "C", QUV_CHECK_ALL, 0},
        {"only an observed target, impossible", 0, "B", QUV_CHECK_ALL, 1},
        {"a target the evidence makes certain is settled, and checked there", 0, "A", QUV_CHECK_SETTLED, 1},
        {"no target: every component is solved", 0, nullptr, QUV_CHECK_UNSOLVED, 0},
        {"settled checks only", 0, "C", QUV_CHECK_SETTLED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {1.0, 0.0});
        const int b = AddCpt(net, "B", 2, {a}, {0.0, 1.0, 1.0, 0.0});
        AddCpt(net, "C", 2, {}, {0.3, 0.7});
        net.SetRelevance(false);
        ASSERT_EQ(ValOf(net, b).SetEvidence(c.evidence), 0);
        if (c.target) {
            ASSERT_EQ(net.SetTarget(net.FindNode(c.target), true), 0);
        }
        net.GetLogger().Clear();
        int counted = 0;
        QUV_samplingModelList list;
        ASSERT_TRUE(QUV_samplingModelList::Build(net, QUV_MODE_LAURITZEN, list, &counted, nullptr, c.checks));
        EXPECT_EQ(counted, c.counted);
        ASSERT_EQ(net.GetLogger().GetNumberOfEntries(), c.counted);
        if (c.counted) {
            EXPECT_STREQ(net.GetLogger().GetMessage(0), "All potential entries are zeros for node A");
        }
    }
}

// Likelihoods that rule out every outcome but one leave their node observed in the build, as evidence
// of that outcome does; the list says so for every node, in whichever component it ended.
TEST(ComponentModelList, ObservedListsOutcomesEvidenceAndLikelihoodsFix) {
    for (const bool asLikelihoods : {false, true}) {
        SCOPED_TRACE(asLikelihoods ? "likelihoods (0, 1)" : "evidence 1");
        QUV_network net;
        MakeChain(net);
        const int a = net.FindNode("A");
        const int c = net.FindNode("C");
        ASSERT_EQ(asLikelihoods ? ValOf(net, a).SetVirtualEvidence({0.0, 1.0}) : ValOf(net, a).SetEvidence(1), 0);
        ASSERT_EQ(net.SetTarget(c, true), 0);
        QUV_samplingModelList list;
        ASSERT_TRUE(QUV_samplingModelList::Build(net, QUV_MODE_SENSITIVITY, list));
        const std::vector<std::pair<int, int>> expected = {{a, 1}};
        EXPECT_EQ(list.GetObserved(), expected);
    }
}

// Forced outcomes run along a chain of deterministic rows as long as the network, down from an
// observed root and up from an observed leaf: the build follows them on a stack of its own.
TEST(ComponentModelList, ForcedOutcomesRunAlongALongChain) {
    const int length = 100000;
    for (const bool fromRoot : {true, false}) {
        QUV_network net;
        int previous = AddCpt(net, "N0", 2, {}, {0.5, 0.5});
        const int first = previous;
        for (int i = 1; i < length; ++i) {
            previous = AddCpt(net, ("N" + std::to_string(i)).c_str(), 2, {previous}, {0.0, 1.0, 1.0, 0.0});
        }
        const int last = previous;
        net.SetRelevance(false);
        ASSERT_EQ(ValOf(net, fromRoot ? first : last).SetEvidence(1), 0);
        // Each link swaps the outcome: an even chain ends where it began, swapped once.
        const int other = fromRoot ? last : first;
        ASSERT_EQ(net.SetTarget(other, true), 0);
        auto list = QUV_samplingModelList::Create(net, QUV_MODE_LAURITZEN);
        ASSERT_TRUE(list);
        ASSERT_TRUE(ValOf(net, other).IsValid()) << fromRoot;
        EXPECT_EQ(BeliefsOf(net, other), (std::vector<double>{1.0, 0.0})) << fromRoot;
    }
}

// A noisy-MAX node of n parents decomposed: each parent's record is found once, not by a search of
// every record, and the groups' join tree is built in steps linear in the parents.
TEST(NoisyMaxDecomposition, DecomposingManyParentsCostsStepsLinearInThem) {
    tolva_test::ExpectLinearGrowth(
        "noisy-MAX parents", 2000, {QUV_WORK_CLIQUE_STEP},
        [](int n) {
            QUV_network net;
            std::vector<int> parents;
            for (int i = 0; i < n; ++i) parents.push_back(AddCpt(net, ("P" + std::to_string(i)).c_str(), 2, {}, {0.9, 0.1}));
            const int y = net.AddNode(QUV_TYPE_NOISY_MAX, "Y");
            for (int p : parents) ASSERT_EQ(net.AddArc(p, y), 0);
            net.SetNoisyMaxDecomposition(true);
            ASSERT_EQ(ValOf(net, y).SetEvidence(0), 0);
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            EXPECT_TRUE(ValOf(net, 0).IsValid());
        },
        // Every parent is looked up once.
        [](int n) { return static_cast<long long>(n); }, 80);
}
