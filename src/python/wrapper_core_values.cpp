// Wrapper-core checks of node values.

#include <string>

#include "core/network.h"
#include "core/node.h"
#include "decisions/decision_sequence.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "python/wrapper_core.h"

namespace {

bool HasUtilityNode(const QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        // The type is tested as a bit mask, so every kind that carries the utility bit counts. The
        // walk ends at the first negative handle.
        if (net.GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_UTILITY) return true;
    }
    return false;
}

}  // namespace

// Picks the most specific explanation, trying causes that another update would not cure before the
// plain advice to update. The order matters: advice to update would mislead for a decision in a
// diagram without utilities.
std::string NotValidReason(const QUV_node& node) {
    QUV_network& net = node.GetNetwork();
    if (net.IsInfluenceDiagram()) {
        // What a solution of the diagram leaves not valid however current it is.
        const bool decision = (node.GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) != 0;
        if (decision && !HasUtilityNode(net)) {
            return "the network has no utility node, so its decisions get no policy values";
        }
        constexpr int kFindBestPolicy = 1;
        if (net.GetDefaultIDAlgorithm() == kFindBestPolicy) {
            const int first = QUV_firstOpenDecision(net);
            // Only the first open decision gets values from this algorithm. If the node is that
            // decision, the search is not the cause and the later reasons are tried. A negative
            // result means there is no such decision to name, so a general phrase stands in.
            if (first != node.GetHandle()) {
                const std::string which = first >= 0 ? "decision '" + NodeIdText(*net.GetNode(first)) + "'"
                                                     : "the first decision without evidence";
                return "the best-policy search (FIND_BEST_POLICY) computes only the best alternative of " +
                       which + "; policy evaluation (POLICY_EVALUATION) computes every value";
            }
        }
    }
    // With targets set, an update computes the targets' values (and what they need) only.
    if (net.GetTargetCount() > 0 && !node.IsTarget()) {
        return "it is not a target and was not computed (while targets are set, an update computes only the "
               "targets' values)";
    }
    return "update the beliefs first";
}

// Gate for reading a node's value: past it, the value exists and is valid. The message takes its
// reason from NotValidReason, which assumes that validity has already been ruled out.
const QUV_nodeVal& NodeValueValidation(const QUV_node& node) {
    const QUV_nodeVal* value = node.GetValue();
    if (value == nullptr || !value->IsValid()) {
        RaiseError(-4, "NodeValueValidation",
                   "Value of node '" + NodeIdText(node) + "' is not valid: " + NotValidReason(node));
    }
    return *value;
}

std::string StatisticRefusal(const QUV_node& node, int status, const char* statistic) {
    const std::string id = NodeIdText(node);
    // Tested before validity, because a kind whose value lacks the statistic would still lack it
    // after an update.
    if (status == -51) return NodeKindText(node) + ", whose value has no " + statistic;
    const QUV_nodeVal* value = node.GetValue();
    // Ahead of status -3, so that a value not yet computed is explained as such and not as one
    // without intervals or points.
    if (value == nullptr || !value->IsValid()) {
        return "Value of node '" + id + "' is not valid: " + NotValidReason(node);
    }
    if (status == -3) {
        return "Node '" + id + "' has neither intervals nor point values to take a " + statistic + " of";
    }
    return "Node '" + id + "' gives no " + statistic;
}
