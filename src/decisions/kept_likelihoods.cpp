/*
 * Record copies each node's virtual evidence by handle; the other methods test outcomes against
 * that copy or enter it again once a scenario's outcome is cleared.
 */
#include "decisions/kept_likelihoods.h"

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"

void QUV_keptLikelihoods::Record(const QUV_network& net) {
    likelihoods_.clear();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_nodeVal* value = net.GetNode(h)->GetValue();
        if (!value || !value->IsFlagSet(QUV_VALUE_VIRTUAL)) continue;
        std::vector<double> l;
        // A nonzero status or an empty result leaves the node out, so stored vectors hold at least
        // one weight.
        if (value->GetVirtualEvidence(l) == 0 && !l.empty()) likelihoods_[h] = std::move(l);
    }
}

bool QUV_keptLikelihoods::RulesOut(int handle, int outcome) const {
    const auto it = likelihoods_.find(handle);
    // With weights {0.2, 0}, outcome 1 is ruled out, but outcome 2, past the end, is not.
    if (it == likelihoods_.end() || outcome < 0 || outcome >= static_cast<int>(it->second.size())) return false;
    return it->second[static_cast<size_t>(outcome)] == 0.0;
}

void QUV_keptLikelihoods::ClearOutcome(QUV_network& net, int handle) const {
    QUV_nodeVal* value = net.GetNode(handle)->GetValue();
    if (value->IsFlagSet(QUV_VALUE_EVIDENCE)) value->ClearEvidence();
    const auto it = likelihoods_.find(handle);
    // Tested after the clearing above, so likelihoods still in place are not entered twice.
    if (it != likelihoods_.end() && !value->IsFlagSet(QUV_VALUE_VIRTUAL)) value->SetVirtualEvidence(it->second);
}

bool QUV_keptLikelihoods::HoldZero() const {
    for (const auto& entry : likelihoods_) {
        for (double l : entry.second) {
            if (l == 0.0) return true;
        }
    }
    return false;
}
