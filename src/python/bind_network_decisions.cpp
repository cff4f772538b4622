// `Network`: multi-attribute utility expressions.

#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"

namespace {

// Lets Python read and replace the expressions of a multi-attribute utility node. Both directions
// go through MauOf, where DefinitionTypeValidation checks the handle and the node's kind; the
// downcast to QUV_mau relies on that check having passed. The engine parses and stores the texts,
// and a nonzero status from it becomes a Python exception.
QUV_mau& MauOf(QUV_network& net, int handle) {
    return static_cast<QUV_mau&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_MAU, "MAU"));
}

// An empty list returns the node to its weights; otherwise one text per configuration of the node's
// decision parents.
void SetMauExpressions(QUV_network& net, int handle, std::vector<std::string> texts) {
    // Runs before the node is looked up, so with a bad text and a bad handle together the text is
    // what gets reported.
    WholeTextsValidation(texts, -2, "Network.SetMauExpressions");
    std::string error;
    // The engine fills error when it refuses a text, and the raise below passes it on as the
    // explanation.
    const int status = MauOf(net, handle).SetExpressionsFromText(texts, &error);
    RaiseOnStatusWithText(status, "Network.SetMauExpressions", error);
}

std::vector<std::string> GetMauExpressions(QUV_network& net, int handle) {
    std::vector<std::string> texts;
    if (const int status = MauOf(net, handle).GetExpressions(texts); status != 0) {
        // GetNode needs no null check here, because MauOf has already validated the handle.
        RaiseError(status, "Network.GetMauExpressions",
                   "Node '" + NodeIdText(*net.GetNode(handle)) +
                       "' holds no expressions: its weights combine its parents");
    }
    return texts;
}

}  // namespace

void AddNetworkDecisionMethods(NetworkClass& cls) {
    // With decision parents of 2 and 3 outcomes the list needs 6 texts, and the one for outcomes
    // (1, 0) is at index 1*3 + 0 = 3.
    DefNodeMethod(cls, "set_mau_expressions", R"doc(Sets MAU expressions

Makes a multi-attribute utility node combine its utility parents by expressions instead of
weights: one expression per configuration of its decision parents (one when it has none), in the
order of that configuration (the last decision parent varying fastest), each naming utility
parents by identifier. An empty list returns the node to its weights (set_node_definition).

Args:
    node_handle (int) / node_id (str): the MAU node, by handle or by identifier.
    expressions (list[str]): the expressions.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not a MAU node; -2 for
        a list of the wrong length, or an expression that does not parse (the message gives its
        index, the position and the reason).

Example:
    net.set_mau_expressions("Total", ["Payoff - 0.5*Cost"]))doc", &SetMauExpressions,
                  pybind11::arg("expressions"));
    // A node on weights raises instead of returning an empty list, so a script that saves and
    // restores expressions has to handle that case itself.
    DefNodeMethod(cls, "get_mau_expressions", R"doc(Returns MAU expressions

Args:
    node_handle (int) / node_id (str): the MAU node, by handle or by identifier.

Returns:
    list[str]: the expressions, one per configuration of its decision parents.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not a MAU node; -51
        when the node has no expressions (its weights combine its parents).)doc", &GetMauExpressions);
}
