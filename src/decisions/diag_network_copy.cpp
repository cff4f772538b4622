// Diagnosis of networks with equation nodes: a copy of the network in which every equation node is a
// probability table over its discretization intervals, a nested diagnostic network over that copy,
// and the mapping of evidence, pursued faults, fault beliefs and rankings between the two. The copy
// keeps the network's handles, so a handle names the same node in both.

#include <cmath>

#include "core/network.h"
#include "core/node.h"
#include "decisions/diag_network.h"
#include "decisions/diag_session.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"

void QUV_diagNetwork::MakeRankingParts() {
    session_.reset();
    // The nested session goes before the copy it works on, because a network must outlive the
    // diagnostic object over it.
    nested_.reset();
    discretizedCopy_.reset();
    bool hasEquation = false;
    for (int h = network_->GetFirstNode(); h >= 0 && !hasEquation; h = network_->GetNextNode(h)) {
        hasEquation = QUV_diagEquationOf(*network_->GetNode(h)) != nullptr;
    }
    if (!hasEquation) {
        // The adapter is handed over as a raw pointer; the session deletes it in its destructor.
        session_ = std::make_unique<QUV_diagSession>(new QUV_diagNetworkAdapter(*this));
        return;
    }
    PrepareDiscretizedCopy();
    nested_ = std::make_unique<QUV_diagNetwork>(*discretizedCopy_);
}

void QUV_diagNetwork::PrepareDiscretizedCopy() {
    discretizedCopy_ = std::make_unique<QUV_network>(*network_, 0);
    QUV_network& copy = *discretizedCopy_;
    copy.SetRelevance(false);
    copy.GetLogger().SetRedirect(nullptr);
    for (int h = copy.GetFirstNode(); h >= 0; h = copy.GetNextNode(h)) {
        // Runs over all nodes before the first conversion, while constant parents are still
        // equations that can be substituted.
        if (auto* eq = dynamic_cast<QUV_equation*>(copy.GetNode(h)->GetDefinition())) eq->SubstituteConstantParents(true);
    }
    // Topological order converts parents before their children, so an equation node becomes a
    // table when the equation nodes among its parents are tables already.
    const QUV_intArray order = copy.GetTopologicalOrder();
    for (int h : order) {
        QUV_node* node = copy.GetNode(h);
        if (node != nullptr && QUV_diagEquationOf(*node) != nullptr) node->ChangeType(QUV_TYPE_CPT);
    }
}

// Leaves out empty when the node is gone, is no equation node or has no discretized copy, and for
// side 0. The nominal bounds come from the live equation, the intervals and fault marks from the
// copy.
void QUV_diagNetwork::GetFaultIntervals(int node, int side, QUV_intArray& out) const {
    out.Flush();
    const QUV_node* live = network_->GetNode(node);
    const QUV_equation* eq = live ? QUV_diagEquationOf(*live) : nullptr;
    const QUV_node* copied = discretizedCopy_ ? discretizedCopy_->GetNode(node) : nullptr;
    const auto* def = copied ? dynamic_cast<const QUV_discDef*>(copied->GetDefinition()) : nullptr;
    if (eq == nullptr || def == nullptr || side == 0) return;
    double lower = 0.0;
    double upper = 0.0;
    eq->GetNominalBounds(lower, upper);
    for (int i = 0; i < def->GetNumberOfOutcomes(); ++i) {
        double a = 0.0;
        double b = 0.0;
        if (!def->IsFaultOutcome(i) || def->GetInterval(i, a, b) != 0) continue;
        // An interval that straddles a bound belongs to neither side. With nominal bounds 10 and
        // 20 and fault intervals 0..5, 5..12, 12..25 and 25..40, side -1 gives interval 0 (10 >=
        // 5, but not 10 >= 12) and side 1 gives interval 3 (25 >= 20, but not 12 >= 20).
        if ((side < 0 && lower >= b) || (side > 0 && a >= upper)) out.Add(i);
    }
}

void QUV_diagNetwork::TransferEvidenceToCopy() {
    QUV_network& copy = *discretizedCopy_;
    // The evidence is rebuilt from nothing each time, so an observation released in the network
    // does not linger in the copy.
    copy.ClearAllEvidence();
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const QUV_node& node = *network_->GetNode(h);
        const QUV_nodeVal* val = node.GetValue();
        QUV_nodeVal* target = copy.GetNode(h) ? copy.GetNode(h)->GetValue() : nullptr;
        if (val == nullptr || target == nullptr) continue;
        if (const QUV_equation* eq = QUV_diagEquationOf(node)) {
            double x = 0.0;
            if (!val->HasEvidence() || QUV_diagIsConstantEquation(*eq) || val->GetContEvidence(x) != 0) continue;
            // A continuous value reaches the copy as the index of the interval that holds it; a
            // negative index leaves the copied node without evidence.
            const int interval = eq->ValueToInterval(x);
            if (interval >= 0) target->SetEvidence(interval);
            continue;
        }
        if (val->HasEvidence()) target->SetEvidence(val->GetEvidence());
        if (val->IsFlagSet(QUV_VALUE_VIRTUAL)) {
            std::vector<double> likelihoods;
            if (val->GetVirtualEvidence(likelihoods) == 0) target->SetVirtualEvidence(likelihoods);
        }
    }
    // Which tests are unperformed depends on the evidence just entered, so the nested list is
    // built again and results that matched the old list are dropped.
    nested_->unperformedTests_.Flush();
    nested_->ClearTestResults();
    nested_->BuildUnperformedTests();
}

void QUV_diagNetwork::MapPursuedFaultsToCopy() {
    nested_->pursuedFaults_.Flush();
    nested_->pursuedGroups_.Flush();
    QUV_intArray intervals;
    // The intervals of one fault of an equation node are one fault to the ranking, measured by the
    // probability of all of them together.
    auto add = [&](int node, int outcome, int group) {
        // The copy is private: its structure cannot change, so it is not checked once per fault.
        const int index = nested_->FindFault(node, outcome);
        // Both arrays grow together, so entry i of one belongs to entry i of the other. A fault
        // already listed keeps its first group, and one that the nested list does not hold is
        // skipped.
        if (index >= 0 && nested_->pursuedFaults_.FindPosition(index) < 0) {
            nested_->pursuedFaults_.Add(index);
            nested_->pursuedGroups_.Add(group);
        }
    };
    for (int f : pursuedFaults_) {
        const QUV_diagFault& fault = faults_[f];
        if (QUV_diagEquationOf(*network_->GetNode(fault.node)) == nullptr) {
            add(fault.node, fault.outcome, f);
            continue;
        }
        // The outcome of an equation node's fault is the side of the nominal range: negative below
        // it, positive above. If fault 4 has side -1 and covers intervals 0 and 1, two nested
        // faults are added, both with group 4.
        GetFaultIntervals(fault.node, fault.outcome, intervals);
        for (int i : intervals) add(fault.node, i, f);
    }
}

// Settings, pursued faults, evidence and costs are all pushed to the nested session before it
// ranks, since changes made here do not reach it otherwise. When the nested ranking fails, its
// status is returned and this object's own results stay as they were.
int QUV_diagNetwork::UpdateThroughCopy(int code) {
    QUV_diagNetwork& nested = *nested_;
    nested.dSep_ = dSep_;
    nested.negativeCost_ = negativeCost_;
    nested.pastObservationsMeasure_ = pastObservationsMeasure_;
    const double ratio = GetEntropyCostRatio();
    const double maximum = GetMaxEntropyCostRatio();
    nested.SetEntropyCostRatio(ratio, maximum);
    MapPursuedFaultsToCopy();
    TransferEvidenceToCopy();
    // Costs are read at every ranking, as without equation nodes; the copy holds the same cost arcs.
    QUV_network& copy = *discretizedCopy_;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        if (QUV_node* target = copy.GetNode(h)) target->SetCostMatrix(network_->GetNode(h)->GetCost());
    }
    const int status = nested.ComputeTestStrengths(code);
    if (status != 0) return status;
    testResults_.resize(static_cast<size_t>(unperformedTests_.GetSize()));
    for (int i = 0; i < unperformedTests_.GetSize(); ++i) {
        // The two test lists may differ in order, so records are matched by handle, which names
        // the same node in both networks. The record can then be taken over unchanged.
        const int c = nested.unperformedTests_.FindPosition(unperformedTests_[i]);
        if (c >= 0 && c < static_cast<int>(nested.testResults_.size())) {
            testResults_[static_cast<size_t>(i)] = nested.testResults_[static_cast<size_t>(c)];
        } else {
            // A test without a nested record still gets one, so that record i keeps belonging to
            // test i. Its cost stays 0.0 and its offsets stay -1.
            QUV_diagTestInfo record(unperformedTests_[i]);
            record.entropy = -1.0;
            record.strength = -1.0;
            testResults_[static_cast<size_t>(i)] = record;
        }
    }
    // The whole detail array is taken over, which keeps the offsets in the copied records valid.
    details_ = nested.details_;
    if (pastObservationsMeasure_) pastObservations_ = nested.pastObservations_;
    return 0;
}

int QUV_diagNetwork::UpdateFaultBeliefsThroughCopy() {
    TransferEvidenceToCopy();
    nested_->dSep_ = dSep_;
    const int status = nested_->UpdateFaultBeliefs();
    // All values are invalidated first, so a fault whose belief the copy could not compute is not
    // left with an old probability that looks valid.
    network_->InvalidateAllValues();
    QUV_network& copy = *discretizedCopy_;
    for (int h = copy.GetFirstNode(); h >= 0; h = copy.GetNextNode(h)) {
        const QUV_node& source = *copy.GetNode(h);
        const QUV_nodeVal* val = source.GetValue();
        QUV_node* target = network_->GetNode(h);
        // Beliefs come back only for nodes of diagnostic type 0 whose value in the copy is valid.
        // This also happens when the update failed; the caller learns of the failure from the
        // returned status.
        if (source.GetDiagType() != 0 || val == nullptr || !val->IsValid() || target == nullptr) continue;
        QUV_nodeVal* out = target->GetValue();
        if (out == nullptr || out->GetMatrixForEdit() == nullptr) continue;
        *out->GetMatrixForEdit() = *val->GetMatrix();
        out->SetValid(true);
    }
    return status;
}
