// The "dynamic" element of the XML network format: the slice count and, per plate node, its temporal
// definitions (one element per order, its temporal parents and the kind's parameters) or its temporal
// equations.

#include <algorithm>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"
#include "formats/xml_net_loader.h"

namespace {

// Occurrence flags of AddChild and the binding flag of the node elements.
constexpr int kOptional = 0;
constexpr int kRequired = 1;
// The flags combine by bitwise or. kRequired | kRepeatable asks for one or more of a child, while
// kOptional is 0 and adds no bit, so kOptional | kRepeatable is simply the repeatable flag.
constexpr int kRepeatable = 2;
constexpr unsigned kInherit = 4;

}  // namespace

// One class serves all five temporal kind elements. The binding registers itself as its own
// handler, so Start and End pass the loader this object, and with it the type code and the end
// method of the element being read.
XmlNetLoader::TemporalBinding::TemporalBinding(XmlNetLoader* loader, const char* name, int typeCode,
                                               KindEnd kindEnd)
    : XmlBinding(nullptr, name, kInherit), typeCode(typeCode), kindEnd(kindEnd), loader_(loader) {
    SetHandler(static_cast<IXmlHandler*>(this));
}

void XmlNetLoader::TemporalBinding::Start(IXmlReader&) { loader_->OnTemporalStart(*this); }

void XmlNetLoader::TemporalBinding::End(IXmlReader&) { loader_->OnTemporalEnd(*this); }

// The child handlers in c are attached here rather than made anew, so the lists inside a temporal
// element go through the handlers the caller supplies. Only "dynamic", "equation" and "definition"
// get handlers of their own, besides the bindings of the kinds.
void XmlNetLoader::BuildDynamicBindings(Handler* root, const KindChildren& c) {
    Handler* dynamic = Make("dynamic", &XmlNetLoader::OnDynamicStart, &XmlNetLoader::OnDynamicEnd, nullptr);
    dynamic->AddAttribute("numslices", true);
    struct Kind {
        const char* name;
        int typeCode;
        TemporalBinding::KindEnd end;
    };
    // Each row ties an element name to its type code and to the method that stores its parameters.
    // A new kind needs a row here and a case in the switch below; without the case its element
    // would accept only the parents.
    const Kind kinds[] = {
        {"cpt", QUV_TYPE_CPT, &XmlNetLoader::EndCpt},
        {"deterministic", QUV_TYPE_TRUTHTABLE, &XmlNetLoader::EndDeterministic},
        {"noisymax", QUV_TYPE_NOISY_MAX, &XmlNetLoader::EndNoisyMax},
        {"noisyadder", QUV_TYPE_NOISY_ADDER, &XmlNetLoader::EndNoisyAdder},
        {"demorgan", QUV_TYPE_DEMORGAN, &XmlNetLoader::EndDeMorgan},
    };
    for (const Kind& kind : kinds) {
        auto* binding = new TemporalBinding(this, kind.name, kind.typeCode, kind.end);
        bindings_.push_back(binding);
        binding->AddAttribute("id", true);
        binding->AddAttribute("order", true);
        // Parents are required even when there are none to name: the saver writes an empty list
        // for a definition left without parents of its own order, and OnTemporalEnd then takes the
        // restoring path.
        binding->AddChild(c.parents, kRequired);
        switch (kind.typeCode) {
            case QUV_TYPE_CPT:
                binding->AddChild(c.probabilities, kRequired);
                break;
            case QUV_TYPE_TRUTHTABLE:
                binding->AddChild(c.resultingStates, kRequired);
                break;
            case QUV_TYPE_NOISY_MAX:
                binding->AddChild(c.strengths, kOptional);
                binding->AddChild(c.ciParameters, kOptional);
                break;
            case QUV_TYPE_NOISY_ADDER:
                binding->AddAttribute("function", false);
                binding->AddChild(c.distinguished, kOptional);
                binding->AddChild(c.kindWeights, kOptional);
                binding->AddChild(c.ciParameters, kOptional);
                break;
            case QUV_TYPE_DEMORGAN:
                binding->AddChild(c.priorBelief, kRequired);
                binding->AddChild(c.kindWeights, kOptional);
                binding->AddChild(c.parentTypes, kOptional);
                break;
            default:
                break;
        }
        dynamic->AddChild(binding, kOptional | kRepeatable);
    }
    Handler* equation =
        Make("equation", &XmlNetLoader::OnTemporalEquationStart, &XmlNetLoader::OnTemporalEquationEnd, nullptr);
    // The order sits on each definition child and not on the equation itself, so one equation
    // element carries all the orders of its node, whereas the kinds above use one element per
    // order.
    equation->AddAttribute("id", true);
    Handler* definition = Make("definition", nullptr, &XmlNetLoader::OnDefinitionEnd, nullptr);
    definition->AddAttribute("order", true);
    equation->AddChild(definition, kRequired | kRepeatable);
    dynamic->AddChild(equation, kOptional | kRepeatable);
    root->AddChild(dynamic, kOptional);
}

// The count is only stored here and reaches the network in OnDynamicEnd. Zero passes; a negative
// count fails the load.
void XmlNetLoader::OnDynamicStart(IXmlReader& reader) {
    if (!ReadIntAttribute("numslices", sliceCount_, 0)) return;
    if (sliceCount_ < 0) {
        Fail(("Invalid slice count: " + std::to_string(sliceCount_) + ", non-negative integer expected").c_str());
    }
}

// The slice count comes after the temporal definitions; a count the network refuses is ignored.
void XmlNetLoader::OnDynamicEnd(IXmlReader& reader) { network_.SetSliceCount(sliceCount_); }

// Common opening of the kind elements and of "equation". It settles the node and the order that
// the end handlers work with, and returns false once a check has failed. An unknown id leaves
// currentNode_ at -1, which both end handlers test before they touch the network.
bool XmlNetLoader::StartTemporalElement() {
    std::string id;
    ReadStringAttribute("id", id);
    currentNode_ = LookupNode(id);
    currentDef_ = nullptr;
    if (currentNode_ < 0) {
        currentNode_ = -1;
        FailWithName("Invalid node identifier", id.c_str());
        return false;
    }
    if (network_.GetTemporalType(currentNode_) != QUV_PLATE) {
        FailWithName("Node is not part of temporal plate", id.c_str());
        return false;
    }
    if (!ReadIntAttribute("order", temporalOrder_, 1)) return false;
    if (temporalOrder_ < 1) {
        Fail(("Invalid temporal order: " + std::to_string(temporalOrder_) + ", positive value expected").c_str());
        return false;
    }
    // Reached only when the id, the plate type and the order have all passed, and before the
    // children of the element are read.
    ResetNodeFields();
    return true;
}

void XmlNetLoader::OnTemporalStart(TemporalBinding& kind) {
    if (!StartTemporalElement()) return;
    // The function is an attribute, so it is read at the start tag and kept in adderFunction_
    // until EndNoisyAdder applies it. The node's own definition decides whether it is read, not
    // the element's name. It must follow StartTemporalElement, which sets currentNode_.
    if (network_.GetNode(currentNode_)->GetDefinition()->GetType() == QUV_TYPE_NOISY_ADDER) ReadAdderFunction();
}

void XmlNetLoader::OnTemporalEnd(TemporalBinding& kind) {
    if (currentNode_ < 0) return;
    // No parents of its own order: a definition kept after its arcs of that order were deleted,
    // which starts again as the next lower one.
    QUV_temporalNetwork* temporal = network_.GetTemporalNetwork();
    // RestoreTemporalOrder is called only when the parent list is empty, and a result of 0 lets
    // the element go on without any arc to add. A network without a temporal part fails at once.
    if (parents_.empty() && (!temporal || temporal->RestoreTemporalOrder(currentNode_, temporalOrder_) != 0)) {
        Fail("No temporal parents specified");
        return;
    }
    // The temporal table holds at least the node's own table for each configuration of the
    // temporal parents: counted before their arcs, as for the node elements.
    if (kind.typeCode == QUV_TYPE_CPT || kind.typeCode == QUV_TYPE_TRUTHTABLE) {
        // Works out how many entries one configuration of the temporal parents needs. With 3
        // outcomes and 2 configurations of the node's own parents the table has 6 values: a cpt
        // lists all 6, while a deterministic element lists one outcome per configuration, 6 / 3 =
        // 2. The max keeps a definition with no outcomes from dividing by zero.
        const QUV_nodeDef& main = *network_.GetNode(currentNode_)->GetDefinition();
        const QUV_doubleMatrix* table = main.GetParameters();
        long long own = table ? table->GetSize() : 1;
        if (kind.typeCode == QUV_TYPE_TRUTHTABLE) own /= std::max(main.GetNumberOfOutcomes(), 1);
        if (!CheckListedCount(kind.typeCode, own, false)) return;
    }
    // The arcs go in before the lookup below because that lookup is by node and order, and the
    // kind's end method sizes its lists by the definition's parents. A failure stops the loop but
    // leaves the arcs already added.
    for (int parent : parents_) {
        if (network_.AddTemporalArc(parent, currentNode_, temporalOrder_) != 0) {
            Fail("AddTemporalArc failed");
            return;
        }
    }
    QUV_nodeDef* def = network_.GetTemporalNetwork()->FindTemporalDefinition(currentNode_, temporalOrder_);
    if (def == nullptr) {
        Fail("Temporal defintion not found");
        return;
    }
    // A temporal definition has to be of the same type as the node's own definition; nothing is
    // stored in it otherwise.
    if (def->GetType() != network_.GetNode(currentNode_)->GetDefinition()->GetType()) {
        Fail("Invalid temporal defintion type");
        return;
    }
    // A deterministic table names its outcomes by the node's own identifiers.
    currentDef_ = network_.GetNode(currentNode_)->GetDefinition();
    (this->*kind.kindEnd)(*def);
    values_.clear();
}

void XmlNetLoader::OnTemporalEquationStart(IXmlReader& reader) { StartTemporalElement(); }

// Hands the definition all its equations in one call. The node's own equation goes first, so it
// has index 0 and the texts gathered from the element start at index 1. This mirrors the saver,
// which leaves out entry 0 because the node element already holds it.
void XmlNetLoader::OnTemporalEquationEnd(IXmlReader& reader) {
    if (currentNode_ < 0) return;
    auto* def = dynamic_cast<QUV_equation*>(network_.GetNode(currentNode_)->GetDefinition());
    if (def == nullptr) {
        Fail("Invalid temporal defintion type");
        return;
    }
    std::vector<std::string> texts;
    texts.reserve(texts_.size() + 1);
    texts.push_back(def->GetEquation().ToString());
    texts.insert(texts.end(), texts_.begin(), texts_.end());
    int index = -1;
    int position = -1;
    std::string message;
    if (def->SetTemporalEquations(texts, index, position, message) == 0) return;
    std::string text = "SetTemporalEquations failed: ";
    // index and position start at -1 and are quoted only if the call has set them. The upper bound
    // also keeps a reported index outside the list from being used on texts.
    if (index >= 0 && index < static_cast<int>(texts.size())) text += ". Equation: [ " + texts[index] + " ]. ";
    if (position >= 0) text += "Error pos: " + std::to_string(position) + ". ";
    Fail((text + message).c_str());
}
