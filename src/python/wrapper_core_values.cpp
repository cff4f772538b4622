// Wrapper-core checks of node values.

#include <string>

#include "core/node.h"
#include "definitions/node_val.h"
#include "python/wrapper_core.h"

const QUV_nodeVal& NodeValueValidation(const QUV_node& node) {
    const QUV_nodeVal* value = node.GetValue();
    if (value == nullptr || !value->IsValid()) {
        RaiseError(-4, "NodeValueValidation", "Value of node '" + NodeIdText(node) + "' is not valid");
    }
    return *value;
}

std::string StatisticRefusal(const QUV_node& node, int status, const char* statistic) {
    const std::string id = NodeIdText(node);
    if (status == -51) return NodeKindText(node) + ", whose value has no " + statistic;
    const QUV_nodeVal* value = node.GetValue();
    if (value == nullptr || !value->IsValid()) {
        return "Value of node '" + id + "' is not valid: update the beliefs first";
    }
    if (status == -3) {
        return "Node '" + id + "' has neither intervals nor point values to take a " + statistic + " of";
    }
    return "Node '" + id + "' gives no " + statistic;
}
