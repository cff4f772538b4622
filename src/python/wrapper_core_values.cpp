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
