/*
 * Prepares an influence diagram for solving by reading its decision order, adding missing order
 * between decisions, pruning what a decision observes and rewriting tables. The sequence from
 * QUV_collectDecisionSequence is cut into stages by QUV_nextDecisionStage, which
 * QUV_assumeTemporalOrder calls repeatedly to compare neighbouring decisions. QUV_keepRequisite
 * judges nodes through QUV_clearTestAndEnterZero, which reads the value's valid flag as its
 * answer, so both overwrite evidence and flags in the network they are given. The two guard
 * classes change a network's option or log redirect and undo that on destruction.
 */
#include "decisions/id_support.h"

#include <vector>

#include "core/double_matrix.h"
#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/utility.h"

namespace {

bool IsDecision(const QUV_network& net, int h) {
    return (net.GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) != 0;
}

}  // namespace

QUV_autoUpdateOff::QUV_autoUpdateOff(QUV_network& net) : net_(&net), wasOn_(net.IsAutoUpdate()) {
    net.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
}

QUV_autoUpdateOff::~QUV_autoUpdateOff() {
    if (wasOn_) net_->SetOptionBits(QUV_OPTION_AUTO_UPDATE, true);
}

void QUV_setEvidenceUnchecked(QUV_network& net, int handle, int outcome) {
    const bool relevance = net.IsRelevanceOn();
    net.SetRelevance(false);
    net.GetNode(handle)->GetValue()->SetEvidence(outcome);
    // The setting must be back before the next ClearEvidence, because QUV_clearTestAndEnterZero
    // depends on relevance to invalidate only the affected values.
    net.SetRelevance(relevance);
}

bool QUV_clearTestAndEnterZero(QUV_network& net, int v, int x) {
    QUV_nodeVal* value = net.GetNode(v)->GetValue();
    // Without this, a value that was already invalid would be reported as changed by x.
    value->SetValid(true);
    net.GetNode(x)->GetValue()->ClearEvidence();
    const bool changed = !value->IsValid();
    QUV_setEvidenceUnchecked(net, x, 0);
    return changed;
}

void QUV_keepRequisite(QUV_network& net, int d, QUV_intArray& seen) {
    const bool propagating = (net.GetOptions() & QUV_OPTION_DETERMINISTIC_PROPAGATION) != 0;
    net.SetOptionBits(QUV_OPTION_DETERMINISTIC_PROPAGATION, false);
    for (int x : seen) QUV_setEvidenceUnchecked(net, x, 0);
    // A node the choice does not depend on, given the ones kept so far and those still to come, is let
    // go for good before the next is judged.
    QUV_intArray kept;
    // With seen = {a, b}, a is judged while b holds outcome 0. If a is dropped, b is judged with a
    // cleared; if a is kept, the test has already put a back at 0. The result can therefore depend
    // on the order of seen, which kept preserves.
    for (int x : seen) {
        if (QUV_clearTestAndEnterZero(net, d, x)) {
            kept.Add(x);
        } else {
            net.GetNode(x)->GetValue()->ClearEvidence();
        }
    }
    // The kept nodes still hold the outcome 0 entered by their test. Evidence they held before the
    // call is not brought back.
    for (int x : kept) net.GetNode(x)->GetValue()->ClearEvidence();
    net.SetOptionBits(QUV_OPTION_DETERMINISTIC_PROPAGATION, propagating);
    seen = kept;
}

QUV_quietLog::QUV_quietLog(QUV_network& copy, QUV_logger& caller) : log_(copy.GetLogger()), caller_(caller) {
    log_.SetRedirect(nullptr);
}

QUV_quietLog::~QUV_quietLog() { log_.SetRedirectLogger(caller_); }

int QUV_quietLog::Mark() const { return log_.GetNumberOfEntries(); }

void QUV_quietLog::Forward(int begin, int end) const { QUV_forwardLogEntries(log_, begin, caller_, end); }

void QUV_collectDecisionSequence(QUV_network& net, QUV_intArray& out) {
    out.Flush();
    QUV_intArray order;
    net.GetPartialOrder(order);
    for (int h : order) {
        const QUV_node* node = net.GetNode(h);
        if (node->GetValue()->HasEvidence() || out.FindPosition(h) >= 0) continue;
        bool listed = IsDecision(net, h);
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
    // For a sequence a, D1, b, D2, c with decisions D1 and D2, key -1 gives a, D1 and key D1 gives
    // b, D2. Key D2 collects c, finds no decision and ends in the flush below.
    for (int i = start; i < sequence.GetSize(); ++i) {
        out.Add(sequence[i]);
        if (IsDecision(net, sequence[i])) return;
    }
    out.Flush();
}

void QUV_assumeTemporalOrder(QUV_network& net, const QUV_intArray& sequence, QUV_intArray* arcs) {
    QUV_intArray stage;
    QUV_nextDecisionStage(net, sequence, -1, stage);
    if (stage.GetSize() == 0) return;
    // A non-empty stage ends with its decision, so the last entry is the one to compare.
    int d = stage[stage.GetSize() - 1];
    for (;;) {
        QUV_nextDecisionStage(net, sequence, d, stage);
        if (stage.GetSize() == 0) return;
        const int e = stage[stage.GetSize() - 1];
        bool adjacent = false;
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

void QUV_showEvidenceAsIndicators(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_nodeVal* value = net.GetNode(h)->GetValue();
        if (!value || !value->HasEvidence()) continue;
        const int outcome = value->GetEvidence();
        QUV_doubleMatrix* table = value->GetMatrixForEdit();
        if (!table || outcome < 0 || outcome >= table->GetSize()) continue;
        table->FillWith(0.0);
        table->At(outcome) = 1.0;
        value->SetValid(true);
    }
}

void QUV_utilityToChance(QUV_network& net, int handle) {
    QUV_node* node = net.GetNode(handle);
    auto* utility = static_cast<QUV_utility*>(node->GetDefinition());
    utility->NormalizeUtilities();
    const QUV_doubleMatrix* table = utility->GetParameters();
    // The values are copied because the table belongs to the utility definition, which the type
    // change replaces.
    const std::vector<double> u(table->GetData(), table->GetData() + table->GetSize());
    if (node->ChangeType(QUV_TYPE_CPT) != 0) return;
    QUV_doubleMatrix* cpt = nullptr;
    if (node->GetDefinition()->GetDefinitionForEdit(cpt) != 0 || !cpt) return;
    double* p = cpt->GetData();
    const int rows = cpt->GetSize() / 2;
    // Each parent configuration takes two consecutive cells. Utilities 0.25 and 1 fill a four-cell
    // table, so rows is 2 and the cells become 0.25, 0.75, 1, 0.
    for (int j = 0; j < rows && j < static_cast<int>(u.size()); ++j) {
        p[2 * j] = u[j];
        p[2 * j + 1] = 1.0 - u[j];
    }
}
