// Edits, clears and submodel files cost what they change, counted in steps: a table edit at each node
// of an updated chain walks past what the edits before invalidated once only; clearing one node's
// evidence, likelihoods or control re-derives only the forced outcomes next to it, not all the
// evidence held; an edit that makes its component not valid goes no further than what an edit before
// left valid; and files of many submodels, nested or side by side, are written and read looking at
// each submodel a few times. Each case also checks what the edits leave valid.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/evidence_oracle.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/belief_vector.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"
#include "formats/foreign_files.h"
#include "inference/bn_fixture.h"
#include "work_growth.h"

namespace {

using tolva_test::AddCpt;
using tolva_test::DefOf;
using tolva_test::ExpectLinearGrowth;
using tolva_test::ValOf;

// X0 -> X1 -> ... -> X(n-1), binary, beside a root R no edit reaches; evidence on every second node
// when asked.
struct Chain {
    QUV_network net;
    int r = -1;
    Chain(int n, bool evidence) {
        for (int i = 0; i < n; ++i) {
            AddCpt(net, ("X" + std::to_string(i)).c_str(), 2, i ? std::vector<int>{i - 1} : std::vector<int>{},
                   i ? std::vector<double>{0.7, 0.3, 0.2, 0.8} : std::vector<double>{0.4, 0.6});
        }
        r = AddCpt(net, "R", 2, {}, {0.25, 0.75});
        for (int i = 0; evidence && i < n; i += 2) EXPECT_EQ(ValOf(net, i).SetEvidence(i % 4 / 2), 0);
    }
    // Whether every value from X(from) on but those holding evidence is not valid, and R's is.
    bool OnlyTheUntouchedRootValid(int n, int from = 0) {
        for (int i = from; i < n; ++i) {
            const QUV_nodeVal& v = ValOf(net, i);
            if (v.IsValid() && !v.HasEvidence()) return false;
        }
        return ValOf(net, r).IsValid();
    }
};

QUV_beliefVector& Beliefs(QUV_network& net, int h) { return static_cast<QUV_beliefVector&>(ValOf(net, h)); }

}  // namespace

// From the leaf up each edit leaves the values above it valid: a walk from the edited node down the
// chain again each time would cost the square of its length. From the root down the first edit takes
// everything.
TEST(EditCost, TableEditsOnAnUpdatedChainCostAFewStepsEach) {
    for (const bool evidence : {false, true}) {
        for (const bool leafUp : {true, false}) {
            const std::string what = std::string(leafUp ? "leaf up" : "root down") + (evidence ? ", evidence" : "");
            ExpectLinearGrowth(
                what, 1000, {QUV_WORK_GRAPH_STEP},
                [&](int n) {
                    Chain chain(n, evidence);
                    ASSERT_EQ(chain.net.UpdateBeliefs(), 0);
                    for (int k = 1; k < n; ++k) {
                        const int i = leafUp ? n - k : k;
                        ASSERT_EQ(DefOf(chain.net, i).SetDefinitionVector({0.6, 0.4, 0.1, 0.9}), 0) << i;
                    }
                    // X0 was not edited: it holds evidence, or has none below it.
                    EXPECT_TRUE(chain.OnlyTheUntouchedRootValid(n, 1)) << what;
                    EXPECT_TRUE(ValOf(chain.net, 0).IsValid()) << what;
                },
                [](int n) { return n - 1; }, 24);
        }
    }
}

// Each clear re-derives what the removed evidence can have forced, next to the node; the network's
// other evidence is not gone through again.
TEST(EditCost, ClearingOneNodeAtATimeCostsWhatItChanges) {
    enum Kind { kEvidence, kLikelihoods, kControl };
    for (const Kind kind : {kEvidence, kLikelihoods, kControl}) {
        for (const bool updated : {false, true}) {
            const std::string what = std::string(kind == kEvidence ? "evidence" : kind == kLikelihoods ? "likelihoods" : "controls") +
                                     (updated ? ", updated" : "");
            ExpectLinearGrowth(
                what, 1000, {QUV_WORK_GRAPH_STEP},
                [&](int n) {
                    Chain chain(n, false);
                    for (int i = 0; i < n; i += 2) {
                        const int status = kind == kEvidence      ? ValOf(chain.net, i).SetEvidence(1)
                                           : kind == kLikelihoods ? ValOf(chain.net, i).SetVirtualEvidence({0.3, 0.9})
                                                                  : Beliefs(chain.net, i).SetControlledValue(1);
                        ASSERT_EQ(status, 0) << i;
                    }
                    ASSERT_EQ(updated ? chain.net.UpdateBeliefs() : 0, 0);
                    // Only the clears are counted: a control looks for evidence below its node when set.
                    QUV_resetWorkCounts();
                    for (int i = 0; i < n; i += 2) {
                        if (kind == kControl) {
                            ASSERT_EQ(Beliefs(chain.net, i).ClearControlledValue(), 0);
                        } else {
                            ASSERT_EQ(ValOf(chain.net, i).ClearEvidence(), 0);
                        }
                    }
                    EXPECT_EQ(chain.net.CountNodesWithEvidence(), 0);
                    // Likelihoods are not followed by the walk: every value goes.
                    EXPECT_TRUE(!updated || (kind == kLikelihoods ? !ValOf(chain.net, chain.r).IsValid()
                                                                   : chain.OnlyTheUntouchedRootValid(n)))
                        << what;
                },
                [](int n) { return n / 2; }, 24);
        }
    }
}

// A control cuts its node from its causes and makes every other value not valid: set at every second
// node of an updated chain, root down or leaf up, relevance on or off, each costs the values still
// valid and what lies next to the node, not a pass over the network or a walk of all that lies below.
TEST(EditCost, SettingControlsOneNodeAtATimeCostsWhatItChanges) {
    for (const bool relevance : {true, false}) {
        for (const bool leafUp : {false, true}) {
            const std::string what =
                std::string(leafUp ? "leaf up" : "root down") + (relevance ? "" : ", relevance off");
            ExpectLinearGrowth(
                what, 1000, {QUV_WORK_GRAPH_STEP},
                [&](int n) {
                    Chain chain(n, false);
                    chain.net.SetRelevanceEnabled(relevance);
                    ASSERT_EQ(chain.net.UpdateBeliefs(), 0);
                    const int last = (n - 1) / 2 * 2;
                    for (int k = 0; k <= last; k += 2) {
                        const int i = leafUp ? last - k : k;
                        ASSERT_EQ(Beliefs(chain.net, i).SetControlledValue(1), 0) << what << " " << i;
                    }
                    // No value but the controls stays valid, the root apart from the chain included.
                    for (int h = chain.net.GetFirstNode(); h >= 0; h = chain.net.GetNextNode(h)) {
                        const QUV_nodeVal& v = ValOf(chain.net, h);
                        EXPECT_EQ(v.IsValid(), v.HasEvidence()) << what << " " << h;
                    }
                    // Each odd node is drawn from its controlled parent's row.
                    ASSERT_EQ(chain.net.UpdateBeliefs(), 0);
                    for (int i = 1; i < n; i += 2) {
                        const double* beliefs = ValOf(chain.net, i).GetMatrix()->GetData();
                        ASSERT_NEAR(beliefs[1], 0.8, 1e-12) << what << " " << i;
                    }
                },
                [](int n) { return n / 2; }, 24);
        }
    }
}

// Edits that make their component not valid, at each node from the leaf up, without evidence and with
// evidence on every second node (but where an outcome is added), and a root elsewhere whose value stays
// valid.
TEST(EditCost, ComponentEditsOnAnUpdatedChainCostAFewStepsEach) {
    struct Edit {
        const char* name;
        std::function<int(QUV_network&, int)> apply;
        bool evidence;  // also with evidence (an outcome added to an observed node makes every value go)
    };
    const Edit edits[] = {
        {"outcome added", [](QUV_network& net, int i) { return DefOf(net, i).AddOutcome("extra"); }, false},
        {"kind changed", [](QUV_network& net, int i) { return net.GetNode(i)->ChangeType(QUV_TYPE_NOISY_MAX); }, true},
        {"arc deleted", [](QUV_network& net, int i) { return net.DeleteArc(i - 1, i); }, true},
    };
    for (const Edit& edit : edits) {
        for (const bool evidence : {false, true}) {
            if (evidence && !edit.evidence) continue;
            const std::string what = std::string(edit.name) + (evidence ? ", evidence" : "");
            ExpectLinearGrowth(
                what, 1000, {QUV_WORK_GRAPH_STEP},
                [&](int n) {
                    Chain chain(n, evidence);
                    ASSERT_EQ(chain.net.UpdateBeliefs(), 0);
                    for (int i = n - 1; i >= 1; --i) ASSERT_EQ(edit.apply(chain.net, i), 0) << what << " " << i;
                    EXPECT_TRUE(chain.OnlyTheUntouchedRootValid(n)) << what;
                },
                [](int n) { return n - 1; }, 24);
        }
    }
}

// Submodels nested n deep, or n side by side, written to a .quv file and read back: a parent is
// looked up for each, and the tree comes back as it was.
TEST(EditCost, QuvFilesOfManySubmodelsCostAFewStepsEach) {
    for (const bool nested : {true, false}) {
        ExpectLinearGrowth(
            nested ? "nested" : "side by side", 2000, {QUV_WORK_SUBMODEL_STEP},
            [&](int n) {
                QUV_network net;
                QUV_submodelTable& table = net.GetSubmodelTable();
                int inner = QUV_MAIN_SUBMODEL;
                for (int i = 0; i < n; ++i) {
                    const int made = table.AddSubmodel(nested ? inner : QUV_MAIN_SUBMODEL, ("S" + std::to_string(i)).c_str());
                    ASSERT_GE(made, 0);
                    inner = made;
                }
                const int a = net.AddNode(QUV_TYPE_CPT, "A");
                ASSERT_EQ(net.GetNode(a)->SetSubmodel(inner), 0);
                const std::string path = foreign::TempPath("submodels.quv");
                ASSERT_EQ(net.WriteFile(path.c_str()), 0) << foreign::Log(net);
                QUV_network back;
                const int status = back.ReadFile(path.c_str());
                std::remove(path.c_str());
                ASSERT_EQ(status, 0) << foreign::Log(back);
                const QUV_submodelTable& read = back.GetSubmodelTable();
                ASSERT_EQ(read.GetCount(), n + 1);
                int levels = 0;
                for (int s = back.GetNode(back.FindNode("A"))->GetSubmodel(); s != QUV_MAIN_SUBMODEL; s = read.GetParent(s)) {
                    ASSERT_GE(s, 0);
                    ++levels;
                }
                EXPECT_EQ(levels, nested ? n : 1);
            },
            [](int n) { return n; }, 16);
    }
}

// Submodels side by side, or nested n deep and deleted from the outermost or from the innermost, one
// at a time: each deletion looks for the children it moves to its parent, not at every slot.
TEST(EditCost, DeletingSubmodelsOneAtATimeCostsAFewStepsEach) {
    enum Shape { kSideBySide, kNestedOuterFirst, kNestedInnerFirst };
    for (const Shape shape : {kSideBySide, kNestedOuterFirst, kNestedInnerFirst}) {
        const std::string what = shape == kSideBySide         ? "side by side"
                                 : shape == kNestedOuterFirst ? "outer first"
                                                              : "inner first";
        ExpectLinearGrowth(
            what, 2000, {QUV_WORK_SUBMODEL_STEP},
            [&](int n) {
                QUV_network net;
                QUV_submodelTable& table = net.GetSubmodelTable();
                std::vector<int> made;
                for (int i = 0; i < n; ++i) {
                    const int parent = shape == kSideBySide || made.empty() ? QUV_MAIN_SUBMODEL : made.back();
                    made.push_back(table.AddSubmodel(parent, ("S" + std::to_string(i)).c_str()));
                    ASSERT_GE(made.back(), 0);
                }
                const int a = net.AddNode(QUV_TYPE_CPT, "A");
                ASSERT_EQ(net.GetNode(a)->SetSubmodel(made.back()), 0);
                QUV_resetWorkCounts();
                for (int k = 0; k < n; ++k) {
                    const int s = shape == kNestedInnerFirst ? made[n - 1 - k] : made[k];
                    ASSERT_EQ(table.DeleteSubmodel(s), 0) << what << " " << k;
                    // Halfway, the node lies as deep as the submodels left around it.
                    if (k + 1 != n / 2 || shape == kSideBySide) continue;
                    int levels = 0;
                    for (int t = net.GetNode(a)->GetSubmodel(); t != QUV_MAIN_SUBMODEL;) {
                        ASSERT_GE(t, 0) << what;
                        ++levels;
                        t = table.GetParent(t);
                    }
                    EXPECT_EQ(levels, n - n / 2) << what;
                }
                EXPECT_EQ(table.GetCount(), 1) << what;
                EXPECT_EQ(net.GetNode(a)->GetSubmodel(), QUV_MAIN_SUBMODEL) << what;
            },
            [](int n) { return n; }, 16);
    }
}

namespace {

// (outcome or -1) of each node's forced outcome, and whether the log holds a conflict.
std::vector<int> ForcedOutcomes(QUV_network& net) {
    std::vector<int> out;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_nodeVal& v = ValOf(net, h);
        out.push_back(v.IsFlagSet(QUV_VALUE_PROPAGATED) ? v.GetEvidence() : -1);
    }
    return out;
}

bool LoggedConflict(QUV_network& net) {
    const auto& log = net.GetLogger();
    for (int i = 0; i < log.GetNumberOfEntries(); ++i) {
        if (log.GetCode(i) == -26) return true;
    }
    return false;
}

}  // namespace

// The forced outcomes derived again next to a change are those a derivation from all the entered
// evidence gives: random networks of many deterministic rows, random evidence, clears, controls, tables
// and arcs, compared after each step with a copy whose forced outcomes are all derived afresh.
TEST(EditCost, ForcedOutcomesDerivedNextToAChangeAreThoseOfAFreshDerivation) {
    std::mt19937 rng(61);
    int compared = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 6 + static_cast<int>(rng() % 10);
        tolva_test::BuildRandomNetwork(net, rng, n, 3, 0.2, 0.6);
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            net.GetLogger().Clear();
            const int h = static_cast<int>(rng() % n);
            const int k = DefOf(net, h).GetNumberOfOutcomes();
            switch (rng() % 6) {
                case 0:
                case 1: ValOf(net, h).SetEvidence(static_cast<int>(rng() % k)); break;
                case 2: ValOf(net, h).ClearEvidence(); break;
                case 3: Beliefs(net, h).SetControlledValue(static_cast<int>(rng() % k)); break;
                case 4: {
                    std::vector<double> values(DefOf(net, h).GetTable()->GetSize(), 0.0);
                    for (size_t row = 0; row < values.size() / k; ++row) {
                        const bool hot = rng() % 2 == 0;
                        for (int o = 0; o < k; ++o) values[row * k + o] = hot ? 0.0 : 1.0 / k;
                        if (hot) values[row * k + rng() % k] = 1.0;
                    }
                    DefOf(net, h).SetDefinitionVector(values);
                    break;
                }
                default: {
                    const int other = static_cast<int>(rng() % n);
                    if (net.GetNode(h)->GetChildren().FindPosition(other) >= 0) {
                        net.DeleteArc(h, other);
                    } else if (h < other) {
                        net.AddArc(h, other);
                    }
                    break;
                }
            }
            const bool conflict = LoggedConflict(net);
            QUV_network fresh;
            ASSERT_EQ(fresh.Copy(net, 0), 0);
            fresh.GetLogger().Clear();
            fresh.SetRelevanceEnabled(false);
            fresh.SetRelevanceEnabled(true);
            // Where the evidence is inconsistent, which outcomes are forced follows the order of the steps.
            if (conflict || LoggedConflict(fresh)) continue;
            EXPECT_EQ(ForcedOutcomes(net), ForcedOutcomes(fresh));
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000);
}

// A node deleted whole leaves what its arcs deleted one by one and then the node leave: the same
// evidence, forced outcomes and valid values on every other node, and the same update. Random networks
// of many deterministic rows, with observations, controls and likelihoods, updated or not; the node
// deleted is the one of most arcs.
TEST(EditCost, DeletingANodeLeavesWhatDeletingItsArcsOneByOneLeaves) {
    std::mt19937 rng(68);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 5 + static_cast<int>(rng() % 10);
        tolva_test::BuildRandomNetwork(net, rng, n, 3, 0.2, 0.6);
        for (int k = 0, held = 1 + static_cast<int>(rng() % 6); k < held; ++k) {
            const int h = static_cast<int>(rng() % n);
            const int outcomes = DefOf(net, h).GetNumberOfOutcomes();
            switch (rng() % 4) {
                case 0:
                case 1: ValOf(net, h).SetEvidence(static_cast<int>(rng() % outcomes)); break;
                case 2: Beliefs(net, h).SetControlledValue(static_cast<int>(rng() % outcomes)); break;
                default: {
                    std::vector<double> likelihoods(outcomes, 0.5);
                    likelihoods[rng() % outcomes] = 1.0;
                    ValOf(net, h).SetVirtualEvidence(likelihoods);
                }
            }
        }
        if (rng() % 2) net.UpdateBeliefs();
        int hub = 0;
        auto arcs = [&](int h) { return net.GetNode(h)->GetChildren().GetSize() + net.GetNode(h)->GetParents().GetSize(); };
        for (int h = 1; h < n; ++h) {
            if (arcs(h) > arcs(hub)) hub = h;
        }
        QUV_network stepwise;
        ASSERT_EQ(stepwise.Copy(net, 0), 0);
        net.GetLogger().Clear();
        stepwise.GetLogger().Clear();
        ASSERT_EQ(net.DeleteNode(hub), 0);
        QUV_node* node = stepwise.GetNode(hub);
        while (node->GetChildren().GetSize() > 0) {
            ASSERT_EQ(stepwise.DeleteArc(hub, node->GetChildren()[node->GetChildren().GetSize() - 1]), 0);
        }
        while (node->GetParents().GetSize() > 0) {
            ASSERT_EQ(stepwise.DeleteArc(node->GetParents()[node->GetParents().GetSize() - 1], hub), 0);
        }
        ASSERT_EQ(stepwise.DeleteNode(hub), 0);
        // Where the evidence is inconsistent, which outcomes are forced follows the order of the steps.
        if (LoggedConflict(net) || LoggedConflict(stepwise)) continue;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const int kept = QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_CONTROLLED | QUV_VALUE_VIRTUAL | QUV_VALUE_VALID;
            EXPECT_EQ(ValOf(net, h).GetFlags() & kept, ValOf(stepwise, h).GetFlags() & kept) << h;
            EXPECT_EQ(ValOf(net, h).GetEvidence(), ValOf(stepwise, h).GetEvidence()) << h;
        }
        const int status = net.UpdateBeliefs();
        ASSERT_EQ(status, stepwise.UpdateBeliefs());
        for (int h = net.GetFirstNode(); status == 0 && h >= 0; h = net.GetNextNode(h)) {
            const QUV_doubleMatrix* a = ValOf(net, h).GetMatrix();
            const QUV_doubleMatrix* b = ValOf(stepwise, h).GetMatrix();
            ASSERT_EQ(a->GetSize(), b->GetSize());
            for (int i = 0; i < a->GetSize(); ++i) EXPECT_NEAR(a->GetData()[i], b->GetData()[i], 1e-12) << h;
        }
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

// Deleting a node of n children takes its arcs from the last back: each is found at once and moves no
// other entry of the list, where taking the first each time would move all the others.
TEST(EditCost, DeletingANodeOfManyChildrenCostsStepsLinearInThem) {
    ExpectLinearGrowth(
        "hub", 4000, {QUV_WORK_GRAPH_STEP},
        [&](int n) {
            QUV_network net;
            const int hub = AddCpt(net, "R", 2, {}, {0.3, 0.7});
            for (int i = 1; i <= n; ++i) AddCpt(net, ("C" + std::to_string(i)).c_str(), 2, {hub}, {0.9, 0.1, 0.2, 0.8});
            ASSERT_EQ(net.DeleteNode(hub), 0);
            EXPECT_EQ(net.GetNode(hub), nullptr);
        },
        // One step at least for each arc deleted.
        [](int n) { return static_cast<long long>(n); }, 24);
}

// A node of n children (or of n parents and n children) deleted while something is held: an
// observation on it, on a child or on a node apart, a likelihood, a control, a number on an equation
// node, evidence in a later slice, a decision chosen. The forced outcomes around it are derived again
// once, not once per arc, each time over the evidence around all the arcs left.
TEST(EditCost, DeletingAHubWhileSomethingIsHeldCostsStepsLinearInItsArcs) {
    enum Held { kNothing, kOnHub, kOnChild, kApart, kLikelihood, kControl, kNumber, kTemporal, kChosen };
    struct Case {
        const char* name;
        Held held;
        bool parents;  // the hub is a decision of n parents too
        bool updated;  // beliefs updated first, so that the walks find values to invalidate
    };
    const Case cases[] = {
        {"nothing, updated", kNothing, false, true},  {"on the hub", kOnHub, false, false},
        {"on the hub, updated", kOnHub, false, true}, {"on a child", kOnChild, false, false},
        {"on a child, updated", kOnChild, false, true}, {"apart", kApart, false, false},
        {"apart, updated", kApart, false, true},      {"likelihood", kLikelihood, false, false},
        {"control", kControl, false, false},          {"control, updated", kControl, false, true},
        {"equation number", kNumber, false, false},   {"later slice", kTemporal, false, false},
        {"decision chosen", kChosen, false, false},   {"parents, chosen", kChosen, true, false},
        {"parents, on a parent", kOnChild, true, false},
    };
    for (const Case& c : cases) {
        ExpectLinearGrowth(
            c.name, 1000, {QUV_WORK_GRAPH_STEP},
            [&](int n) {
                QUV_network net;
                const bool decision = c.parents || c.held == kChosen;
                int hub = decision ? net.AddNode(QUV_TYPE_LIST, "H") : AddCpt(net, "H", 2, {}, {0.3, 0.7});
                std::vector<int> parents;
                for (int i = 0; c.parents && i < n; ++i) {
                    parents.push_back(AddCpt(net, ("P" + std::to_string(i)).c_str(), 2, {}, {0.4, 0.6}));
                    ASSERT_EQ(net.AddArc(parents.back(), hub), 0);
                }
                std::vector<int> children;
                for (int i = 0; i < n; ++i) {
                    // The hub's first outcome forces each child's first.
                    children.push_back(AddCpt(net, ("C" + std::to_string(i)).c_str(), 2, {hub}, {1.0, 0.0, 0.2, 0.8}));
                }
                const int apart = AddCpt(net, "U", 2, {}, {0.5, 0.5});
                if (c.held == kTemporal) {
                    for (int h : children) ASSERT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
                    ASSERT_EQ(net.SetTemporalType(hub, QUV_PLATE), 0);
                    ASSERT_EQ(net.SetSliceCount(3), 0);
                }
                switch (c.held) {
                    case kNothing: break;
                    case kOnHub: ASSERT_EQ(ValOf(net, hub).SetEvidence(0), 0); break;
                    case kOnChild: ASSERT_EQ(ValOf(net, c.parents ? parents[1] : children[1]).SetEvidence(1), 0); break;
                    case kApart: ASSERT_EQ(ValOf(net, apart).SetEvidence(1), 0); break;
                    case kLikelihood: ASSERT_EQ(ValOf(net, children[1]).SetVirtualEvidence({0.2, 0.9}), 0); break;
                    case kControl: ASSERT_EQ(Beliefs(net, hub).SetControlledValue(1), 0); break;
                    case kNumber: {
                        const int e = net.AddNode(QUV_TYPE_EQUATION, "E");
                        ASSERT_EQ(static_cast<QUV_equation&>(DefOf(net, e)).SetEquation("E = Normal(0, 1)"), 0);
                        ASSERT_EQ(ValOf(net, e).SetContEvidence(0.5), 0);
                        break;
                    }
                    case kTemporal: ASSERT_EQ(ValOf(net, children[1]).SetTemporalEvidence(2, 1), 0); break;
                    case kChosen: ASSERT_EQ(ValOf(net, hub).SetEvidence(0), 0); break;
                }
                if (c.updated) {
                    ASSERT_EQ(net.UpdateBeliefs(), 0);
                }
                QUV_resetWorkCounts();
                ASSERT_EQ(net.DeleteNode(hub), 0);
                EXPECT_EQ(net.GetNode(hub), nullptr);
                for (int h : children) EXPECT_EQ(net.GetNode(h)->GetParents().GetSize(), 0) << c.name;
                // What the hub forced on its children goes with it; what is held elsewhere stays.
                for (int h : children) EXPECT_FALSE(ValOf(net, h).IsFlagSet(QUV_VALUE_PROPAGATED)) << c.name;
                EXPECT_EQ(ValOf(net, apart).HasEvidence(), c.held == kApart) << c.name;
                if (c.updated) {
                    EXPECT_FALSE(ValOf(net, children[0]).IsValid()) << c.name;
                    EXPECT_TRUE(ValOf(net, apart).IsValid()) << c.name;
                }
            },
            // One step at least for each arc deleted.
            [&](int n) { return static_cast<long long>(c.parents ? 2 * n : n); }, 24);
    }
}

// The other edits that change many arcs of one node at once, while evidence is held: a root of n
// children made a utility (which can have no such children), and an equation whose n parents are all
// replaced by n others. The forced outcomes are derived again once, after the last arc.
TEST(EditCost, ChangingManyArcsOfANodeAtOnceWhileEvidenceIsHeldCostsStepsLinearInThem) {
    enum Held { kOnNode, kApart, kControl };
    for (const Held held : {kOnNode, kApart, kControl}) {
        const std::string what = held == kOnNode ? "on the node" : held == kApart ? "apart" : "control";
        ExpectLinearGrowth(
            "kind, " + what, 1000, {QUV_WORK_GRAPH_STEP},
            [&](int n) {
                QUV_network net;
                const int hub = AddCpt(net, "H", 2, {}, {0.3, 0.7});
                std::vector<int> children;
                for (int i = 0; i < n; ++i) {
                    children.push_back(AddCpt(net, ("C" + std::to_string(i)).c_str(), 2, {hub}, {1.0, 0.0, 0.2, 0.8}));
                }
                const int apart = AddCpt(net, "U", 2, {}, {0.5, 0.5});
                const int status = held == kOnNode  ? ValOf(net, hub).SetEvidence(0)
                                   : held == kApart ? ValOf(net, apart).SetEvidence(1)
                                                    : Beliefs(net, hub).SetControlledValue(0);
                ASSERT_EQ(status, 0);
                QUV_resetWorkCounts();
                ASSERT_EQ(net.GetNode(hub)->ChangeType(QUV_TYPE_TABLE), 0);
                for (int h : children) {
                    EXPECT_EQ(net.GetNode(h)->GetParents().GetSize(), 0);
                    EXPECT_FALSE(ValOf(net, h).IsFlagSet(QUV_VALUE_PROPAGATED));
                }
            },
            [](int n) { return static_cast<long long>(n); }, 24);
        if (held == kControl) continue;
        ExpectLinearGrowth(
            "equation, " + what, 500, {QUV_WORK_GRAPH_STEP},
            [&](int n) {
                QUV_network net;
                auto equation = [&](const std::string& id, const std::string& text) {
                    const int h = net.AddNode(QUV_TYPE_EQUATION, id.c_str());
                    EXPECT_EQ(static_cast<QUV_equation&>(DefOf(net, h)).SetEquation(id + " = " + text), 0) << id;
                    return h;
                };
                std::string before = "0";
                std::string after = "0";
                for (int i = 0; i < n; ++i) {
                    equation("P" + std::to_string(i), "Normal(0, 1)");
                    equation("Q" + std::to_string(i), "Normal(0, 1)");
                    before += " + P" + std::to_string(i);
                    after += " + Q" + std::to_string(i);
                }
                const int e = equation("E", before);
                const int apart = AddCpt(net, "U", 2, {}, {0.5, 0.5});
                ASSERT_EQ(held == kOnNode ? ValOf(net, e).SetContEvidence(0.5) : ValOf(net, apart).SetEvidence(1), 0);
                QUV_resetWorkCounts();
                ASSERT_EQ(static_cast<QUV_equation&>(DefOf(net, e)).SetEquation("E = " + after), 0);
                EXPECT_EQ(net.GetNode(e)->GetParents().GetSize(), n);
            },
            // Each arc deleted and each added.
            [](int n) { return static_cast<long long>(2 * n); }, 48);
    }
}
