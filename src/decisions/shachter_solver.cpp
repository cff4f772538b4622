// Best-policy search of influence diagrams: backward fixing of the decisions on a transformed copy.

#include "decisions/shachter_solver.h"

#include <vector>

#include "core/double_matrix.h"
#include "core/logger.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "decisions/auto_update_off.h"
#include "decisions/decision_sequence.h"
#include "decisions/quiet_log.h"
#include "decisions/requisite_nodes.h"
#include "decisions/working_copy_tables.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

constexpr int kMaxMergedParents = 20;
// Configurations of the observed nodes for which a later decision is fixed, one update each.
constexpr long long kMaxObservedConfigurations = 1000000;

int TypeOf(const QUV_network& net, int h) { return net.GetNode(h)->GetDefinition()->GetType(); }

bool HoldsEvidence(const QUV_network& net, int h) { return net.GetNode(h)->GetValue()->HasEvidence(); }

void InvalidateEveryValue(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) net.GetNode(h)->GetValue()->SetValid(false);
}

}  // namespace

int QUV_shachterSolver::Solve(QUV_network& net) {
    network = &net;
    QUV_autoUpdateOff autoUpdate(net);

    QUV_intArray order;
    net.GetPartialOrder(order);
    for (int h : order) {
        if (!(TypeOf(net, h) & QUV_TYPE_BIT_DECISION) || HoldsEvidence(net, h)) continue;
        for (int p : net.GetNode(h)->GetParents()) {
            if (!HoldsEvidence(net, p)) {
                net.GetLogger().Log(-2, "Can't solve this network using best policy algorithm");
                return -2;
            }
        }
        break;
    }

    {
        QUV_network::RelevanceSuspender quiet(net);
        InvalidateEveryValue(net);
        QUV_collectDecisionSequence(net, decisionSequence);
        QUV_assumeTemporalOrder(net, decisionSequence, &assumedOrderArcs);
        openDecisions.Flush();
        net.GetPartialOrder(order);
        for (int h : order) {
            if ((TypeOf(net, h) & QUV_TYPE_BIT_DECISION) && !HoldsEvidence(net, h)) openDecisions.Add(h);
        }
        workingCopy = net;
        workingCopy.SetRelevance(false);
        workingCopy.GetLogger().Clear();
        workingCopy.GetLogger().SetRedirectLogger(net.GetLogger());
        FoldMauNodes();
        const int status = MergeUtilities();
        if (status != 0) return status;
    }
    workingCopy.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
    Transform();
    workingCopy.SetOptionBits(QUV_OPTION_RELEVANCE | QUV_OPTION_DETERMINISTIC_PROPAGATION, true);
    InvalidateEveryValue(workingCopy);

    int best = -1;
    const int status = FixDecisions(best);
    if (status != 0) {
        InvalidateEveryValue(net);
        net.GetLogger().Log(status, "Error when running Shachter's algorithm");
        return status;
    }
    QUV_nodeVal* value = net.GetNode(openDecisions[0])->GetValue();
    QUV_doubleMatrix* table = value->GetMatrixForEdit();
    const int n = net.GetNode(openDecisions[0])->GetDefinition()->GetNumberOfOutcomes();
    table->Clear();
    table->AddDimension(n);
    table->FillWith(0.0);
    table->At(best) = 1.0;
    value->SetValid(true);
    return 0;
}

void QUV_shachterSolver::FoldMauNodes() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int i = order.GetSize() - 1; i >= 0; --i) {
        const int m = order[i];
        if (TypeOf(workingCopy, m) != QUV_TYPE_MAU) continue;
        const auto* mau = static_cast<const QUV_mau*>(workingCopy.GetNode(m)->GetDefinition());
        QUV_intArray utilityParents;
        mau->CollectParents(utilityParents, false);
        // The weights of the first configuration of the decision parents, one per utility parent.
        const QUV_doubleMatrix* weights = mau->GetParameters();
        for (int k = 0; k < utilityParents.GetSize(); ++k) {
            const double w = weights && k < weights->GetSize() ? weights->ValueAt(k) : 1.0;
            QUV_doubleMatrix* table = nullptr;
            if (workingCopy.GetNode(utilityParents[k])->GetDefinition()->GetDefinitionForEdit(table) == 0 && table) {
                table->MultiplyBy(w);
            }
        }
        workingCopy.DeleteNode(m);
    }
}

int QUV_shachterSolver::MergeUtilities() {
    const int merged = workingCopy.AddNode(QUV_TYPE_TABLE, nullptr);
    if (merged < 0) return -2;
    mergedUtility = merged;
    QUV_intArray utilities;
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        if (h != merged && (TypeOf(workingCopy, h) & QUV_TYPE_BIT_UTILITY)) utilities.Add(h);
    }
    QUV_intArray parents;
    for (int u : utilities) {
        for (int p : workingCopy.GetNode(u)->GetParents()) {
            if (parents.FindPosition(p) < 0) parents.Add(p);
        }
    }
    if (parents.GetSize() > kMaxMergedParents) {
        network->GetLogger().Log(-2,
                                 "Cannot solve this network using SHACHTER's algorithm. Error while merging utility "
                                 "nodes (too many parents)");
        return -2;
    }
    for (int p : parents) workingCopy.AddArc(p, merged);
    QUV_doubleMatrix* total = nullptr;
    if (workingCopy.GetNode(merged)->GetDefinition()->GetDefinitionForEdit(total) != 0 || !total) return -2;

    // Each cell of the merged table adds every utility at the configuration of that utility's parents.
    QUV_intArray coordinates, sub;
    for (int u : utilities) {
        const QUV_node* node = workingCopy.GetNode(u);
        const QUV_doubleMatrix* table = node->GetDefinition()->GetParameters();
        if (!table) continue;
        QUV_intArray position;  // dimension of the merged table for each parent of u
        for (int p : node->GetParents()) position.Add(parents.FindPosition(p));
        for (int cell = 0; cell < total->GetSize(); ++cell) {
            total->IndexToCoordinates(cell, coordinates);
            sub.Flush();
            for (int at : position) sub.Add(coordinates[at]);
            sub.Add(0);
            total->At(cell) += table->ValueAtCoordinates(sub);
        }
    }
    for (int u : utilities) workingCopy.DeleteNode(u);
    return 0;
}

void QUV_shachterSolver::Transform() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        QUV_node* node = workingCopy.GetNode(h);
        const int type = TypeOf(workingCopy, h);
        if (type == QUV_TYPE_LIST) {
            node->ChangeType(QUV_TYPE_CPT);
            node->GetDefinition()->MakeUniform();
        } else if (type == QUV_TYPE_TABLE) {
            if (!node->GetValue()->HasEvidence()) QUV_utilityToChance(workingCopy, h);
        } else if (type != QUV_TYPE_CPT) {
            node->ChangeType(QUV_TYPE_CPT);
        }
    }
}

namespace {

// The most probable outcome of the node, the last one among equal beliefs; -1 without valid beliefs.
int MostProbableOutcome(const QUV_network& net, int h) {
    const QUV_nodeVal* value = net.GetNode(h)->GetValue();
    const QUV_doubleMatrix* beliefs = value->GetMatrix();
    if (!value->IsValid() || !beliefs || beliefs->GetSize() == 0) return -1;
    int best = 0;
    for (int o = 1; o < beliefs->GetSize(); ++o) {
        if (beliefs->ValueAt(o) >= beliefs->ValueAt(best)) best = o;
    }
    return best;
}

// Whether the evidence of the working copy is impossible, after an update returned status. The exact
// algorithms say so with -43. A sampler returns -5 for impossible evidence and also when its weights
// collapse on evidence that is merely rare: its -5 counts only when the join tree finds the
// probability of the evidence to be zero, not merely below the smallest double.
bool IsImpossibleEvidence(QUV_network& copy, int status) {
    if (status == -43) return true;
    if (status != -5) return false;
    double p = -1.0;
    QUV_scaledProduct exact;
    return copy.ProbEvidenceByJoinTree(p, &exact) && exact.IsZero();
}

}  // namespace

int QUV_shachterSolver::FixDecisions(int& best) {
    // Unchecked: when the evidence leaves only the lowest utility this outcome is impossible, which the
    // final update tells apart from impossible evidence, and a check would log a warning about a node
    // the caller never made.
    QUV_setEvidenceUnchecked(workingCopy, mergedUtility, 0);
    if (openDecisions.GetSize() == 0) return -2;
    // Fixing a later decision to one alternative whatever it observes undervalues every earlier
    // alternative after which the best choice depends on the observation: each later decision gets
    // the best alternative for each configuration of what was seen before it.
    for (int i = openDecisions.GetSize() - 1; i > 0; --i) {
        const int status = FixByObservation(openDecisions[i]);
        if (status != 0) return status;
    }
    // A failed update leaves beliefs of an earlier state behind; no decision is read from them.
    const QUV_quietLog quiet(workingCopy, network->GetLogger());
    const int mark = quiet.Mark();
    int status = workingCopy.CallBNAlgorithm();
    const int failed = quiet.Mark();
    if (status == 0) {
        quiet.Forward(mark);
        best = MostProbableOutcome(workingCopy, openDecisions[0]);
        return best < 0 ? -2 : 0;
    }
    if (IsImpossibleEvidence(workingCopy, status)) {
        // Utilities are rescaled onto [0, 1], so the observed utility outcome is impossible when every
        // configuration the evidence allows has the lowest total: then every alternative is as good as
        // the others, and the last one is taken, as among equal beliefs. Evidence that is impossible by
        // itself fails without the utility too.
        workingCopy.GetNode(mergedUtility)->GetValue()->ClearEvidence();
        if (workingCopy.CallBNAlgorithm() == 0) {
            quiet.Forward(failed);
            best = workingCopy.GetNode(openDecisions[0])->GetDefinition()->GetNumberOfOutcomes() - 1;
            status = 0;
        }
    }
    if (status != 0) quiet.Forward(mark, failed);
    return status;
}

int QUV_shachterSolver::FixByObservation(int d) {
    // Everything of the sequence before the decision is known when it is taken, earlier decisions
    // included. Those nodes precede it in the order, so the arcs close no cycle.
    QUV_intArray seen;
    for (int x : decisionSequence) {
        if (x == d) break;
        if (workingCopy.IsValidHandle(x) && !workingCopy.GetNode(x)->GetValue()->HasEvidence()) seen.Add(x);
    }
    QUV_keepRequisite(workingCopy, d, seen);
    // One update per configuration of what the decision observes, and a table of that many rows:
    // refused before the arcs make the table.
    long long configurations = 1;
    for (int x : seen) {
        configurations *= workingCopy.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
        if (configurations > kMaxObservedConfigurations) {
            network->GetLogger().LogFormat(
                -2,
                "Can't solve this network using best policy algorithm: decision [%s] would need one update "
                "for each of more than %lld configurations of the nodes it observes",
                workingCopy.GetNode(d)->GetId(), kMaxObservedConfigurations);
            return -2;
        }
    }
    for (int x : seen) {
        if (const int status = workingCopy.AddArc(x, d); status < 0) return status;
    }
    QUV_doubleMatrix* table = nullptr;
    if (workingCopy.GetNode(d)->GetDefinition()->GetDefinitionForEdit(table) != 0 || !table) return -2;
    const int n = workingCopy.GetNode(d)->GetDefinition()->GetNumberOfOutcomes();
    const int rows = n > 0 ? table->GetSize() / n : 0;

    // Configurations nothing can produce fail the update; their rows are never read.
    const QUV_quietLog quiet(workingCopy, network->GetLogger());
    // Only evidence changes from one row to the next (a row written is never read again): the tables
    // are read once for all the updates.
    const QUV_network::InferenceTables tables(workingCopy);
    // Only the decision's beliefs are read.
    workingCopy.ClearAllTargets();
    workingCopy.SetTarget(d, true);
    QUV_intArray outcome, held;
    for (int k = 0; k < seen.GetSize(); ++k) {
        outcome.Add(0);
        held.Add(-1);
    }
    int status = 0;
    for (int row = 0; row < rows && status == 0; ++row) {
        // Replacing a node's evidence could leave behind what its earlier outcome propagated: the
        // nodes from the first that changes are cleared, then entered.
        int first = 0;
        while (first < seen.GetSize() && held[first] == outcome[first]) ++first;
        for (int k = seen.GetSize() - 1; k >= first; --k) {
            QUV_nodeVal* value = workingCopy.GetNode(seen[k])->GetValue();
            if (value->HasEvidence()) value->ClearEvidence();
            held[k] = -1;
        }
        bool possible = true;
        for (int k = first; k < seen.GetSize() && possible; ++k) {
            possible = workingCopy.GetNode(seen[k])->GetValue()->SetEvidence(outcome[k]) == 0;
            if (possible) held[k] = outcome[k];
        }
        int b = 0;
        if (possible) {
            const int mark = quiet.Mark();
            const int update = workingCopy.CallBNAlgorithm();
            if (update == 0) {
                quiet.Forward(mark);
                b = MostProbableOutcome(workingCopy, d);
                if (b < 0) status = -2;
            } else if (!IsImpossibleEvidence(workingCopy, update)) {
                quiet.Forward(mark);
                status = update;
            }
        }
        for (int o = 0; o < n; ++o) table->At(row * n + o) = o == b ? 1.0 : 0.0;
        for (int k = seen.GetSize() - 1; k >= 0; --k) {
            const int size = workingCopy.GetNode(seen[k])->GetDefinition()->GetNumberOfOutcomes();
            if (++outcome[k] < size) break;
            outcome[k] = 0;
        }
    }
    for (int x : seen) workingCopy.GetNode(x)->GetValue()->ClearEvidence();
    workingCopy.ClearAllTargets();
    workingCopy.InvalidateAllValues();
    return status;
}
