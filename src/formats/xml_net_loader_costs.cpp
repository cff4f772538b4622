// The "observationcost" element of the XML network format: cost arcs and cost tables of nodes read
// earlier in "nodes".

#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "formats/xml_net_loader.h"

void XmlNetLoader::OnCostNodeStart(IXmlReader& reader) {
    std::string id;
    ReadStringAttribute("id", id);
    currentNode_ = LookupNode(id);
    if (currentNode_ < 0) {
        currentNode_ = -1;
        FailWithName("Invalid node identifier", id.c_str());
        return;
    }
    parents_.clear();
    parentSet_.clear();
    values_.clear();
}

void XmlNetLoader::OnCostToken(IXmlReader& reader) {
    if (GetElementText() == "n/a") {
        values_.push_back(QUV_NOT_AVAILABLE_VALUE);
        return;
    }
    ReadDoubleToken(values_);
}

void XmlNetLoader::OnCostNodeEnd(IXmlReader& reader) {
    // The cost table holds a value for each configuration of the cost parents: counted before their
    // arcs, as for the node elements.
    bool exact = true;
    if (!CheckCount("costs", static_cast<long long>(values_.size()), ListedTableSize(1, exact), exact)) return;
    for (int parent : parents_) {
        if (network_.AddArc(parent, currentNode_, QUV_COST_ARC) != 0) {
            Fail("AddArc failed");
            return;
        }
    }
    QUV_node* node = network_.GetNode(currentNode_);
    if (node == nullptr || node->SetCostValues(values_) != 0) {
        Fail("SetCosts failed");
        return;
    }
    values_.clear();
}
