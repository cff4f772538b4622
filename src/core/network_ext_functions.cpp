// The network's user-defined functions of the expression language, replaced only as a whole.

#include <memory>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "equations/user_function.h"

void QUV_network::GetExtFunctions(std::vector<std::string>& out, bool includeRandom) const {
    out.clear();
    if (extFunctions_) extFunctions_->GetDefinitionTexts(out, includeRandom);
}

int QUV_network::SetExtFunctions(const std::vector<std::string>& texts, int& functionIndex, int& position,
                                 std::string& message) {
    auto fresh = std::make_unique<QUV_extFunctionContainer>();
    int32_t index = functionIndex;
    int32_t at = position;
    if (!fresh->SetDefinitions(texts, &index, &at, &message)) {
        functionIndex = index;
        position = at;
        return -4;
    }
    // Every node must accept the new set before any of them is rebound, so that a refusal leaves the
    // network exactly as it was.
    for (const auto& node : nodes_) {
        if (!node) continue;
        if (node->GetDefinition()->CheckExtFunctions(*fresh, functionIndex, message) != 0) {
            position = 0;
            message += " in node ";
            message += node->GetId() != nullptr ? node->GetId() : "";
            return -4;
        }
    }
    for (const auto& node : nodes_)
        if (node) node->GetDefinition()->SetExtFunctions(*fresh);
    extFunctions_ = std::move(fresh);
    InvalidateAllValues();
    return 0;
}
