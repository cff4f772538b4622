/*
 * Filters the network's partial order down to the decisions and the nodes observed before them,
 * cuts that sequence into stages that each end in a decision, and links consecutive decisions that
 * nothing in the stage between them connects. The collected sequence is the input of the other two
 * steps, so it must be built first. Stages are passed on by their last entry: the decision that
 * ends one stage is the key from which the next begins.
 */
#include "decisions/decision_sequence.h"

#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

bool IsDecision(const QUV_network& net, int h) {
    return (net.GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) != 0;
}

}  // namespace

bool QUV_isObserved(const QUV_network& net, int h) { return QUV_observedOutcome(net, h) >= 0; }

int QUV_observedOutcome(const QUV_network& net, int h) {
    const QUV_nodeVal* value = net.GetNode(h)->GetValue();
    if (value->HasEvidence()) return value->GetEvidence();
    std::vector<double> likelihoods;
    if (!value->IsFlagSet(QUV_VALUE_VIRTUAL) || value->GetVirtualEvidence(likelihoods) != 0) return -1;
    // A second positive likelihood gives -1, and so does a vector without one: {0, 0.7, 0} yields
    // 1, {0.2, 0.7, 0} yields -1.
    int kept = -1;
    for (size_t k = 0; k < likelihoods.size(); ++k) {
        if (likelihoods[k] <= 0.0) continue;
        if (kept >= 0) return -1;
        kept = static_cast<int>(k);
    }
    return kept;
}

int QUV_firstOpenDecision(QUV_network& net) {
    QUV_intArray order;
    net.GetPartialOrder(order);
    for (int h : order) {
        if (IsDecision(net, h) && !net.GetNode(h)->GetValue()->HasEvidence()) return h;
    }
    return -1;
}

void QUV_collectDecisionSequence(QUV_network& net, QUV_intArray& out) {
    out.Flush();
    QUV_intArray order;
    net.GetPartialOrder(order);
    for (int h : order) {
        const QUV_node* node = net.GetNode(h);
        if (node->GetValue()->HasEvidence() || out.FindPosition(h) >= 0) continue;
        bool listed = IsDecision(net, h);
        // A child decision counts even when it holds evidence itself, so the sequence can end in
        // nodes that no listed decision follows.
        for (int c : node->GetChildren()) listed = listed || IsDecision(net, c);
        if (listed) out.Add(h);
    }
}

void QUV_nextDecisionStage(const QUV_network& net, const QUV_intArray& sequence, int key, QUV_intArray& out) {
    out.Flush();
    int start = 0;
    if (key >= 0) {
        const int at = sequence.FindPosition(key);
        if (at < 0) return;
        start = at + 1;
    }
    for (int i = start; i < sequence.GetSize(); ++i) {
        out.Add(sequence[i]);
        if (IsDecision(net, sequence[i])) return;
    }
    // Nodes after the last decision form no stage. Dropping them guarantees that a non-empty
    // result ends in a decision, which QUV_assumeTemporalOrder relies on.
    out.Flush();
}

void QUV_assumeTemporalOrder(QUV_network& net, const QUV_intArray& sequence, QUV_intArray* arcs) {
    QUV_intArray stage;
    QUV_nextDecisionStage(net, sequence, -1, stage);
    if (stage.GetSize() == 0) return;
    int d = stage[stage.GetSize() - 1];
    for (;;) {
        QUV_nextDecisionStage(net, sequence, d, stage);
        if (stage.GetSize() == 0) return;
        const int e = stage[stage.GetSize() - 1];
        bool adjacent = false;
        // The stage includes e, so a direct link between d and e counts as well as one through an
        // observation.
        for (int s : stage) adjacent = adjacent || net.IsAdjacent(d, s) > 0;
        if (!adjacent) {
            net.AddArc(d, e);
            if (arcs) {
                arcs->Add(d);
                arcs->Add(e);
            }
            net.GetLogger().LogFormat(-2, "Temporal order assumed: node [%s] before node [%s]", net.GetNode(d)->GetId(),
                                      net.GetNode(e)->GetId());
        }
        d = e;
    }
}
