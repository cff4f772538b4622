// `Network`: multi-attribute utility expressions.

#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"

namespace {

QUV_mau& MauOf(QUV_network& net, int handle) {
    return static_cast<QUV_mau&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_MAU, "MAU"));
}

// An empty list returns the node to its weights; otherwise one text per configuration of the node's
// decision parents.
void SetMauExpressions(QUV_network& net, int handle, std::vector<std::string> texts) {
    WholeTextsValidation(texts, -2, "Network.SetMauExpressions");
    std::string error;
    const int status = MauOf(net, handle).SetExpressionsFromText(texts, &error);
    RaiseOnStatusWithText(status, "Network.SetMauExpressions", error);
}

std::vector<std::string> GetMauExpressions(QUV_network& net, int handle) {
    std::vector<std::string> texts;
    if (const int status = MauOf(net, handle).GetExpressions(texts); status != 0) {
        RaiseError(status, "Network.GetMauExpressions",
                   "Node '" + NodeIdText(*net.GetNode(handle)) +
                       "' holds no expressions: its weights combine its parents");
    }
    return texts;
}

}  // namespace

void AddNetworkDecisionMethods(NetworkClass& cls) {
    DefNodeMethod(cls, "set_mau_expressions", "Sets MAU expressions", &SetMauExpressions,
                  pybind11::arg("expressions"));
    DefNodeMethod(cls, "get_mau_expressions", "Returns MAU expressions", &GetMauExpressions);
}
