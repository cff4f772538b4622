// Checks of the wrapper core that look into a network: nodes, outcomes, parents, definitions and
// submodels.

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/case_library.h"
#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "python/wrapper_core.h"

namespace {

// Text comparison that also sees bytes after an embedded zero in the Python text.
bool SameText(const char* engineText, const std::string& text) {
    // The length test comes first, so memcmp never reads past the engine's text. A four-byte
    // "ab\0c" from Python fails against an engine "ab" because strlen gives 2, where a plain
    // strcmp would call them equal. A null engine text matches nothing, not even an empty string.
    return engineText != nullptr && std::strlen(engineText) == text.size() &&
           std::memcmp(engineText, text.data(), text.size()) == 0;
}

}  // namespace

// Every check here that starts from a network pointer gets its reference through this function,
// directly or by way of NodeHandleValidation. RaiseNullObject must not return, since the pointer
// is dereferenced right after it.
QUV_network& NetworkValidation(QUV_network* net) {
    if (net == nullptr) {
        RaiseNullObject();
    }
    return *net;
}

std::string NodeIdText(const QUV_node& node) {
    return TextOrEmpty(node.GetId());
}

// Builds the opening of a refusal, such as "Node 'x' is a UTILITY node", which callers continue
// with a clause like ", which has no outcomes". U is left out of the vowel list because UTILITY
// takes "a".
std::string NodeKindText(const QUV_node& node) {
    const int type = node.GetDefinition()->GetType();
    const char* kind = QUV_kindName(type);
    // "an EQUATION node", "a UTILITY node": the article goes by the sound.
    const bool vowel = std::strchr("AEIO", kind[0]) != nullptr;
    return "Node '" + NodeIdText(node) + "' is " + (vowel ? "an " : "a ") + kind + " node";
}

// Returns the reason why a node's outcomes can't be worked on, or an empty string when nothing
// stands against it, so callers test for emptiness. It raises nothing itself.
std::string OutcomesRefusal(const QUV_node& node) {
    const QUV_nodeDef& def = *node.GetDefinition();
    // A negative count is a status rather than a size, so it is read as a kind without outcomes.
    if (def.GetNumberOfOutcomes() < 0) return NodeKindText(node) + ", which has no outcomes";
    const auto* disc = dynamic_cast<const QUV_discDef*>(&def);
    if (disc != nullptr && disc->HasFixedOutcomes()) return NodeKindText(node) + ", whose outcomes are fixed";
    return {};
}

// Gives a printable name for an outcome in messages and never fails: a missing id list, an index
// out of range or an empty id falls back to the number, so index 7 of a three-outcome node reads
// "7".
std::string OutcomeIdText(const QUV_node& node, int k) {
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    const char* id = ids != nullptr && k >= 0 && k < ids->GetSize() ? ids->At(k) : nullptr;
    return id != nullptr && id[0] != '\0' ? std::string(id) : std::to_string(k);
}

// Words the refusal after the engine has turned evidence down; it doesn't raise. The contradicting
// outcome can be named only while the node's value holds evidence, so status -26 without evidence
// gets the general sentence, as does any other status.
std::string EvidenceRefusal(const QUV_node& node, int outcome, int status) {
    const QUV_nodeVal& value = *node.GetValue();
    auto name = [&](int k) { return OutcomeIdText(node, k); };
    if (status == -26 && value.HasEvidence()) {
        return "Outcome [" + name(outcome) + "] of node [" + NodeIdText(node) + "] contradicts outcome [" +
               name(value.GetEvidence()) + "], which other evidence forces on it";
    }
    return "Node '" + NodeIdText(node) + "' refused outcome [" + name(outcome) + "]";
}

// Counterpart of EvidenceRefusal for numeric evidence. The number arrives already formatted, so
// the message shows it just as the caller wrote it. Status -51 is blamed on the node's kind, other
// statuses on the value.
std::string ValueRefusal(const QUV_node& node, const std::string& number, int status) {
    const QUV_nodeVal& value = *node.GetValue();
    if (status == -26 && value.HasEvidence()) {
        return "Value " + number + " of node '" + NodeIdText(node) + "' contradicts outcome [" +
               OutcomeIdText(node, value.GetEvidence()) + "], which other evidence forces on it";
    }
    if (status == -51) return NodeKindText(node) + ", which takes no continuous evidence";
    return "Node '" + NodeIdText(node) + "' refused the value " + number;
}

// The base of the node checks below: it refuses a null network first, then a handle for which the
// network has no node. The reference points into the network, which keeps ownership.
QUV_node& NodeHandleValidation(QUV_network* net, int handle) {
    QUV_node* node = NetworkValidation(net).GetNode(handle);
    if (node == nullptr) {
        RaiseCheck(-3, "TOLVA Error Occured. Invalid node handle: " + std::to_string(handle));
    }
    return *node;
}

int NodeIdToHandle(QUV_network* net, const std::string& id) {
    QUV_network& network = NetworkValidation(net);
    // An identifier never holds a zero byte; the engine would read such a text only up to it.
    const int handle = id.find('\0') == std::string::npos ? network.FindNode(id.c_str()) : -2;
    // Looking the handle up again covers both failures at once: a negative result from FindNode
    // and the -2 put in for a text with a zero byte.
    if (network.GetNode(handle) == nullptr) {
        // The lookup's handle first, as callers have matched it; then what was not found.
        RaiseCheck(-3, "TOLVA Error Occured. Invalid node handle: " + std::to_string(handle) +
                           ". No node has the identifier '" + id + "'");
    }
    return handle;
}

// Converts in order, one handle per id, duplicates included. The first unknown id raises, so no
// partial list gets out. With a context the message also says what the id was given to; with a
// null context NodeIdToHandle raises its own shorter message.
std::vector<int> NodeIdsToHandles(QUV_network* net, const std::vector<std::string>& ids, const char* context) {
    std::vector<int> handles;
    handles.reserve(ids.size());
    // Checked before the loop, so a null network is refused even when the id list is empty.
    QUV_network& network = NetworkValidation(net);
    for (const std::string& id : ids) {
        // An identifier never holds a zero byte; the engine would read such a text only up to it.
        const int handle = id.find('\0') == std::string::npos ? network.FindNode(id.c_str()) : -2;
        if (network.GetNode(handle) == nullptr && context != nullptr) {
            RaiseCheck(-3, "TOLVA Error Occured. Invalid node handle: " + std::to_string(handle) +
                               ". No node has the identifier '" + id + "', given to " + context);
        }
        handles.push_back(NodeIdToHandle(net, id));
    }
    return handles;
}

// Keeps the order of the handles and raises on the first one that names no node. An empty array
// gives an empty list without looking at the network.
std::vector<std::string> HandlesToNodeIds(QUV_network* net, const QUV_intArray& handles) {
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(handles.GetSize()));
    for (int handle : handles) {
        ids.emplace_back(NodeIdText(NodeHandleValidation(net, handle)));
    }
    return ids;
}

QUV_node& OutcomeIndexValidation(QUV_network* net, int handle, int index) {
    QUV_node& node = NodeHandleValidation(net, handle);
    const int count = node.GetDefinition()->GetNumberOfOutcomes();
    // A negative count makes the second test true for every index from 0 up, so nodes without
    // outcomes are refused here too. With three outcomes, index 3 fails and the message offers
    // 0..2.
    if (index < 0 || index >= count) {
        std::string text = "TOLVA Error Occured. Invalid outcome index " + std::to_string(index) + " for node '" +
                           NodeIdText(node) + "'";
        // Kinds without outcomes answer a status (-51) for the count: no range to offer.
        text += count > 0 ? ", valid indices are 0.." + std::to_string(count - 1) : ", which has no outcomes";
        RaiseCheck(-2, text);
    }
    return node;
}

// Searches the ids in order and returns the first match. SameText compares whole texts, case
// included. A node without an id list goes straight to the error, which must not return because no
// value follows it.
int OutcomeIdToIndex(QUV_network* net, int handle, const std::string& outcomeId) {
    QUV_node& node = NodeHandleValidation(net, handle);
    if (const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds()) {
        for (int i = 0; i < ids->GetSize(); ++i) {
            if (SameText(ids->At(i), outcomeId)) {
                return i;
            }
        }
    }
    RaiseCheck(-4, "TOLVA Error Occured. Invalid outcome identifier '" + outcomeId + "' for node '" +
                       NodeIdText(node) + "'");
}

// Demands at least two outcomes, so a node with a single outcome is refused like one with none.
// Unlike the neighbouring checks it throws std::invalid_argument directly, which callers see as a
// different exception type.
QUV_discDef& DiscreteDefinitionValidation(QUV_network* net, int handle) {
    QUV_node& node = NodeHandleValidation(net, handle);
    QUV_nodeDef* def = node.GetDefinition();
    // Every kind that reports outcomes derives from the discrete base; the cast guards the rest.
    auto* discrete = dynamic_cast<QUV_discDef*>(def);
    if (def->GetNumberOfOutcomes() <= 1 || discrete == nullptr) {
        throw std::invalid_argument("Node " + NodeIdText(node) +
                                    " has invalid definition type: " + QUV_kindName(def->GetType()));
    }
    return *discrete;
}

// The definition is checked before the index, so a node of the wrong kind is reported by its
// definition type and not as a bad index.
QUV_discDef& DiscreteOutcomeValidation(QUV_network* net, int handle, int index) {
    QUV_discDef& def = DiscreteDefinitionValidation(net, handle);
    OutcomeIndexValidation(net, handle, index);
    return def;
}

// Compares the whole type code, not single type bits, so a related kind doesn't pass. typeName
// serves only the message and has to match typeCode.
QUV_nodeDef& DefinitionTypeValidation(QUV_network* net, int handle, int typeCode, const char* typeName) {
    QUV_node& node = NodeHandleValidation(net, handle);
    if (node.GetDefinition()->GetType() != typeCode) {
        RaiseCheck(-1, "Node '" + NodeIdText(node) + "' must be of type " + typeName);
    }
    return *node.GetDefinition();
}

// Returns the child whose handle was given, not the parent at that index; callers still read
// GetParents()[index] themselves, which is in range after this check.
QUV_node& ParentIndexValidation(QUV_network* net, int handle, int index) {
    QUV_node& node = NodeHandleValidation(net, handle);
    if (index < 0 || index >= node.GetParents().GetSize()) {
        RaiseCheck(-2, "Invalid parent index " + std::to_string(index) + " for node " + NodeIdText(node));
    }
    return node;
}

// The result is a position in the child's parent list, not a node handle. The network pointer can
// be used directly in the loop because NodeHandleValidation has already refused null.
int ParentIdToIndex(QUV_network* net, int handle, const std::string& parentId) {
    QUV_node& node = NodeHandleValidation(net, handle);
    const QUV_intArray& parents = node.GetParents();
    for (int i = 0; i < parents.GetSize(); ++i) {
        const QUV_node* parent = net->GetNode(parents[i]);
        if (parent != nullptr && SameText(parent->GetId(), parentId)) {
            return i;
        }
    }
    RaiseCheck(-4, "Node '" + NodeIdText(node) + "' is not a child of node '" + parentId + "'");
}

// Null means the definition gave a nonzero status instead of a matrix. The matrix is not copied,
// so the pointer is good only as long as the definition keeps it.
const QUV_doubleMatrix* DefinitionArrayLookup(const QUV_node& node) {
    const QUV_doubleMatrix* table = nullptr;
    if (node.GetDefinition()->GetDefinition(table) != 0) {
        return nullptr;
    }
    return table;
}

// Compares the flat length with the number of cells in the table, not with its dimensions. A table
// of 2 by 3 outcomes wants 6 values.
void DefinitionArraySizeValidation(const QUV_node& node, const QUV_doubleMatrix& table, size_t length) {
    if (length == static_cast<size_t>(table.GetSize())) {
        return;
    }
    std::string text = "Invalid definition array size for node '" + NodeIdText(node) + "': expected " +
                       std::to_string(table.GetSize()) + " and got " + std::to_string(length);
    if (node.GetDefinition()->GetType() == QUV_TYPE_NOISY_MAX) {
        text +=
            "(the type of this node is NoisyMax -- you need to pass noisy weights as parameter, including "
            "constrained columns)";
    }
    RaiseCheck(-4, text);
}

void DefinitionValuesValidation(const QUV_node& node, const std::vector<double>& values,
                                std::string_view context) {
    const QUV_nodeDef& def = *node.GetDefinition();
    // The definition decides what counts as invalid and answers the index of an offending value,
    // negative when there is none. For {0.5, -0.5} in a probability table, index 1 is reported
    // together with the value -0.5.
    const long bad = def.FindInvalidParameter(values.data(), values.size());
    if (bad < 0) return;
    std::ostringstream text;
    text << "Invalid value " << values[static_cast<size_t>(bad)] << " at index " << bad << " for node '"
         << NodeIdText(node) << "': "
         << (def.HoldsProbabilities() ? "probabilities must be finite and not negative"
                                      : "values must be finite");
    RaiseStatus(-4, context, text.str());
}

QUV_submodel& SubmodelHandleValidation(QUV_network* net, int handle) {
    QUV_submodelTable& table = NetworkValidation(net).GetSubmodelTable();
    // The table also accepts a bare slot number; a submodel handle is the slot with bit 15 set.
    const int slot = table.SlotOf(handle);
    // Rebuilding the handle from its slot rejects the bare form: for slot 2, 32770 (32768 + 2)
    // passes and plain 2 does not.
    QUV_submodel* submodel =
        slot >= 0 && (QUV_MAIN_SUBMODEL | slot) == handle ? table.GetSubmodel(handle) : nullptr;
    if (submodel == nullptr) {
        RaiseCheck(-4, "Invalid submodel handle: " + std::to_string(handle));
    }
    return *submodel;
}

// The -2 for a text with a zero byte falls under the same negative test as a failed lookup, so
// both end in one message that quotes the id.
int SubmodelIdToHandle(QUV_network* net, const std::string& id) {
    QUV_submodelTable& table = NetworkValidation(net).GetSubmodelTable();
    const int handle = id.find('\0') == std::string::npos ? table.FindSubmodel(id.c_str()) : -2;
    if (handle < 0) {
        RaiseCheck(-4, "Invalid submodel id: '" + id + "'");
    }
    return handle;
}

// Walks the table's handles until the main one turns up, so the constant is returned only if the
// table really lists it. A negative handle ends the walk.
int MainSubmodelLookup(QUV_network* net) {
    const QUV_submodelTable& table = NetworkValidation(net).GetSubmodelTable();
    for (int handle = table.GetFirst(); handle >= 0; handle = table.GetNext(handle)) {
        if (handle == QUV_MAIN_SUBMODEL) {
            return handle;
        }
    }
    RaiseCheck(-1, "Main submodel not found");
}

// The case stays with the network; callers get a reference to it and not a copy.
QUV_case& CaseIndexValidation(QUV_network* net, int index) {
    QUV_case* c = NetworkValidation(net).GetCase(index);
    if (c == nullptr) {
        RaiseCheck(-3, "TOLVA Error Occured. Invalid case index: " + std::to_string(index));
    }
    return *c;
}

// A negative lookup result is printed as the invalid index, followed by the name that was looked
// for.
int CaseNameToIndex(QUV_network* net, const std::string& name) {
    const int index = NetworkValidation(net).FindCase(name);
    if (index < 0) {
        RaiseCheck(-3, "TOLVA Error Occured. Invalid case index: " + std::to_string(index) + ". No case is named '" +
                           name + "'");
    }
    return index;
}
