/*
 * Defines a node whose outcomes are picked and not computed, so arcs into it carry no parameters
 * and the parent callbacks accept each change without touching any data. Its values are policy
 * values, built empty for the node or from an evidence record. Real work happens only when the
 * node is converted to another kind, which edits the network first and lends the outcome data
 * afterwards.
 */
#include "definitions/decision.h"

#include "core/network.h"
#include "core/node.h"
#include "definitions/policy_values.h"

QUV_decision::QUV_decision(QUV_network* network, int handle)
    : QUV_discDef(network, handle, QUV_defaultOutcomes(nullptr, "Choice").GetIds()) {}

QUV_decision::QUV_decision(const QUV_conversionData& data) : QUV_discDef(data) {}

std::unique_ptr<QUV_nodeDef> QUV_decision::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_decision(*this, target));
}

std::unique_ptr<QUV_nodeVal> QUV_decision::CreateValue() const {
    return std::make_unique<QUV_policyValues>(network_, handle_);
}

std::unique_ptr<QUV_nodeVal> QUV_decision::CreateValueWithEvidence(const QUV_evidenceRecord& record) const {
    return std::make_unique<QUV_policyValues>(record);
}

int QUV_decision::AddParent(int parent) { return 0; }
int QUV_decision::DeleteParent(int parent) { return 0; }
int QUV_decision::OnParentOutcomeInserted(int parent, int outcome) { return 0; }
int QUV_decision::OnParentOutcomeDeleted(int parent, int outcome) { return 0; }
int QUV_decision::OnParentOutcomesReordered(int parent, const QUV_intArray& order) { return 0; }

void QUV_decision::GetConversionData(QUV_conversionData& out) {
    // The arcs into a decision are informational; the kind it becomes must not read them as
    // conditioning parents.
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    if (node) {
        const QUV_network::BatchedRederivation batch(*network_);
        // Held as a copy, because each DeleteArc below changes the node's own parent list.
        const QUV_intArray parents = node->GetParents();
        for (int i = parents.GetSize() - 1; i >= 0; --i) network_->DeleteArc(parents[i], handle_, QUV_ORDINARY_ARC);
    }
    // Lends pointers to this object's members, so it must outlive their use.
    QUV_discDef::GetConversionData(out);
}
