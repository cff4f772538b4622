#include "decisions/requisite_nodes.h"

#include "core/network.h"
#include "core/node.h"
#include "decisions/kept_likelihoods.h"
#include "definitions/node_val.h"

void QUV_setEvidenceUnchecked(QUV_network& net, int handle, int outcome) {
    const QUV_network::RelevanceSuspender unchecked(net);
    net.GetNode(handle)->GetValue()->SetEvidence(outcome);
}

bool QUV_clearTestAndEnterZero(QUV_network& net, int v, int x) {
    QUV_nodeVal* value = net.GetNode(v)->GetValue();
    value->SetValid(true);
    net.GetNode(x)->GetValue()->ClearEvidence();
    const bool changed = !value->IsValid();
    QUV_setEvidenceUnchecked(net, x, 0);
    return changed;
}

void QUV_keepRequisite(QUV_network& net, int d, QUV_intArray& seen, const QUV_keptLikelihoods& likelihoods) {
    const bool propagating = (net.GetOptions() & QUV_OPTION_DETERMINISTIC_PROPAGATION) != 0;
    net.SetOptionBits(QUV_OPTION_DETERMINISTIC_PROPAGATION, false);
    for (int x : seen) QUV_setEvidenceUnchecked(net, x, 0);
    // A node the choice does not depend on, given the ones kept so far and those still to come, is let
    // go for good before the next is judged.
    QUV_intArray kept;
    for (int x : seen) {
        if (QUV_clearTestAndEnterZero(net, d, x)) {
            kept.Add(x);
        } else {
            likelihoods.ClearOutcome(net, x);
        }
    }
    for (int x : kept) likelihoods.ClearOutcome(net, x);
    net.SetOptionBits(QUV_OPTION_DETERMINISTIC_PROPAGATION, propagating);
    seen = kept;
}
