// `Network`: diagnostic roles, questions, outcome attributes, default outcomes, costs and cost arcs.

#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// Gives Python the data that diagnosis keeps on nodes and outcomes: roles, questions, flags,
// texts, fault marks, default outcomes and observation costs. The functions work on handles: a
// validation helper turns the handle into a node or a discrete definition, or raises, and the
// engine call is made on what it returned. Default outcomes, costs and cost arcs report a nonzero
// engine status as an exception, with what the engine logged. Cost arcs and cost tables belong
// together, since an arc added or removed changes the size that SetNodeCost expects. The last
// function registers everything, resolving identifiers to handles and indices first.
Wrp::NodeDiagType GetNodeDiagType(QUV_network& net, int handle) {
    return static_cast<Wrp::NodeDiagType>(NodeHandleValidation(&net, handle).GetDiagType());
}

// The setters of this family drop the engine's statuses: only the checks raise. Python makes a member
// of any int, which is refused as add_node refuses a kind that is none.
void SetNodeDiagType(QUV_network& net, int handle, Wrp::NodeDiagType type) {
    // The node is fetched before the type is tested, so a missing node is reported ahead of a bad
    // role and the message below can name the node.
    QUV_node& node = NodeHandleValidation(&net, handle);
    // A Python call with NodeDiagType(7) gets this far, matches none of the three roles and is
    // refused with the 7 in the message; the node keeps its role.
    if (type != Wrp::FAULT && type != Wrp::OBSERVATION && type != Wrp::AUXILIARY) {
        RaiseError(-51, "Network.SetNodeDiagType",
                   "Diagnostic type " + std::to_string(static_cast<int>(type)) + " of node '" + NodeIdText(node) +
                       "' is none of 0 (FAULT), 1 (OBSERVATION) and 2 (AUXILIARY)");
    }
    // The number passes through unchanged here and in GetNodeDiagType, so Wrp::NodeDiagType has to
    // number the roles as the engine does.
    node.SetDiagType(static_cast<int>(type));
}

// TextOrEmpty covers a question that was never set, so Python gets an empty string and not None.
std::string GetNodeQuestion(QUV_network& net, int handle) {
    return TextOrEmpty(NodeHandleValidation(&net, handle).GetQuestion());
}

// The text is checked while it is still a std::string with a known length; the engine receives a C
// string, which ends at its first zero character. The check also comes before the handle's, so a
// bad text is reported ahead of a missing node.
void SetNodeQuestion(QUV_network& net, int handle, std::string question) {
    HeldTextValidation(question, -2, "Network.SetNodeQuestion");
    NodeHandleValidation(&net, handle).SetQuestion(question.c_str());
}

// The engine keeps this flag as an int, and a value other than 0 reads as True.
bool IsRanked(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).IsRanked() != 0;
}

// Writes exactly 1 or 0, the counterpart of the test against 0 in IsRanked. The node's role is not
// looked at, so ranking a node that is not an OBSERVATION raises nothing here.
void SetRanked(QUV_network& net, int handle, bool ranked) {
    NodeHandleValidation(&net, handle).SetRanked(ranked ? 1 : 0);
}

// Read the same way as the ranked flag, but kept apart from it: a node can be mandatory without
// being ranked.
bool IsMandatory(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).IsMandatory() != 0;
}

// Only sets the flag. Whether the node holds evidence is not examined here; that matters later,
// when DiagNetwork updates.
void SetMandatory(QUV_network& net, int handle, bool mandatory) {
    NodeHandleValidation(&net, handle).SetMandatory(mandatory ? 1 : 0);
}

// DiscreteOutcomeValidation checks the handle and the outcome index together and returns the
// definition the index was checked against, so the index can be used on it directly. The other
// outcome functions below rely on the same step.
std::string GetOutcomeFix(QUV_network& net, int handle, int outcome) {
    return TextOrEmpty(DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeFix(outcome));
}

// The order is that of SetNodeQuestion: first the text, then the node and outcome. An empty text
// is passed on like any other and removes the fix.
void SetOutcomeFix(QUV_network& net, int handle, int outcome, std::string text) {
    HeldTextValidation(text, -2, "Network.SetOutcomeFix");
    DiscreteOutcomeValidation(&net, handle, outcome).SetOutcomeFix(outcome, text.c_str());
}

// A description that was never set and one that was removed both come back as an empty string, so
// a caller cannot tell them apart.
std::string GetOutcomeDescription(QUV_network& net, int handle, int outcome) {
    return TextOrEmpty(DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeDescription(outcome));
}

// Nothing is written until both checks have passed, so a refused text or index leaves the old
// description in place.
void SetOutcomeDescription(QUV_network& net, int handle, int outcome, std::string text) {
    HeldTextValidation(text, -2, "Network.SetOutcomeDescription");
    DiscreteOutcomeValidation(&net, handle, outcome).SetOutcomeDescription(outcome, text.c_str());
}

std::string GetOutcomeLabel(QUV_network& net, int handle, int outcome) {
    return TextOrEmpty(DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeLabel(outcome));
}

void SetOutcomeLabel(QUV_network& net, int handle, int outcome, std::string text) {
    HeldTextValidation(text, -2, "Network.SetOutcomeLabel");
    // A label already carried by another outcome is not taken, and since the result of this call
    // is dropped the caller gets no sign of it. Reading the label back is how a script finds out
    // whether it was accepted.
    DiscreteOutcomeValidation(&net, handle, outcome).SetOutcomeLabel(outcome, text.c_str());
}

bool IsFaultOutcome(QUV_network& net, int handle, int outcome) {
    return DiscreteOutcomeValidation(&net, handle, outcome).IsFaultOutcome(outcome);
}

// Marks one outcome and leaves the others alone, so a node can have several fault outcomes. The
// node's diagnostic role is not checked here; marking an outcome does not make the node a FAULT
// node.
void SetFaultOutcome(QUV_network& net, int handle, int outcome, bool fault) {
    DiscreteOutcomeValidation(&net, handle, outcome).SetFaultOutcome(outcome, fault);
}

// Returns -1 when no default is set, which callers have to test before using the result as an
// index. A node without outcomes is refused by the validation, so -1 does not stand for that case.
int GetDefaultOutcome(QUV_network& net, int handle) {
    return DiscreteDefinitionValidation(&net, handle).GetDefaultOutcome();
}

std::string GetDefaultOutcomeId(QUV_network& net, int handle) {
    // Going through GetDefaultOutcome also validates the handle and the kind of node, which is why
    // GetNode and GetDefinition are dereferenced below without a check.
    const int outcome = GetDefaultOutcome(net, handle);
    // No default is a normal state, not an error. It has to be sorted out before the index check,
    // which would otherwise be given -1.
    if (outcome < 0) return std::string();
    // The stored default is checked against the node's outcomes before it is used to index the
    // identifiers.
    OutcomeIndexValidation(&net, handle, outcome);
    const QUV_idArray* ids = net.GetNode(handle)->GetDefinition()->GetOutcomeIds();
    if (ids == nullptr) RaiseError(-4, "Network.GetOutcomeId", OutcomesRefusal(*net.GetNode(handle)));
    return TextOrEmpty(ids->At(outcome));
}

// The index is not checked here; the engine judges it. On a node with 3 outcomes, 0 to 2 set the
// default, 3 is refused with -2 and -1 removes the default.
void SetDefaultOutcome(QUV_network& net, int handle, int outcome) {
    QUV_discDef& def = DiscreteDefinitionValidation(&net, handle);
    // The engine call is passed as a lambda so that the helper runs it itself and can tie the
    // messages logged during the call to the status it raises.
    RaiseOnLoggedStatus(net, "Network.SetDefaultOutcome", [&] { return def.SetDefaultOutcome(outcome); });
}

// Both handles are validated first, the parent before the child, so a missing node is reported as
// such and not as a failed arc. The remaining refusals, such as the same node twice or an arc that
// exists, are left to the engine's status.
void AddCostArc(QUV_network& net, int parent, int child) {
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    // The cost arc's error has always listed the log as the file operations do, each message after a
    // newline.
    const int first = net.GetLogger().GetNumberOfEntries();
    // The entry count has to be read before this call: entries from that number on are the ones
    // the call adds. If the log held 4 entries and the engine adds 2, first is 4 and the error
    // lists entries 4 and 5, not the older ones.
    const int status = net.AddArc(parent, child, QUV_COST_ARC);
    if (status != 0) RaiseStatusWithLog(status, "Network.AddArc", net.GetLogger(), first);
}

// The identifiers are copied into strings before the deletion, so the error text is built from
// values that the engine call cannot change.
void DeleteCostArc(QUV_network& net, int parent, int child) {
    const std::string parentId = NodeIdText(NodeHandleValidation(&net, parent));
    const std::string childId = NodeIdText(NodeHandleValidation(&net, child));
    // Has to be created before DeleteArc, since it marks the point in the log after which messages
    // belong to this deletion.
    const LogMark mark(net.GetLogger());
    // On success the child's cost table shrinks to the costs of the parent's first outcome. With
    // one cost parent of two outcomes and costs [5.0, 8.0], [5.0] is left and the 8.0 is lost;
    // adding the arc again gives [5.0, 5.0].
    const int status = net.DeleteArc(parent, child, QUV_COST_ARC);
    if (status != 0) {
        // The check's own text, then the engine's reason as a status error gives it.
        const std::string reason = mark.Messages();
        // The layer printed as '1' is the cost layer, fixed because this function deletes no other
        // kind of arc. When the engine logged nothing the text ends there, without a dangling full
        // stop and space.
        RaiseCheck(status, "Cannot delete arc parent parent: '" + parentId + "' to child: '" + childId +
                               "' in arc layer: '1'" + (reason.empty() ? "" : ". " + reason));
    }
}

// The order matters to callers: it is the order of the cost table's dimensions, so it is needed to
// work out which configuration a value from GetNodeCost belongs to.
std::vector<int> GetCostParents(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetCostParents());
}

// Built from the same handle list as GetCostParents, so position i in both results means the same
// parent.
std::vector<std::string> GetCostParentIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetCostParents());
}

// The same arcs seen from the other end. These nodes' cost tables have a dimension for this node,
// so they are the ones affected when its outcomes change.
std::vector<int> GetCostChildren(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetCostChildren());
}

std::vector<std::string> GetCostChildIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetCostChildren());
}

// Flattens the cost table into one list. With cost parents of 2 and 3 outcomes it has 6 values,
// and the cost for outcomes (1, 2) is at index 1*3 + 2 = 5.
std::vector<double> GetNodeCost(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetCost().GetValues());
}

void SetNodeCost(QUV_network& net, int handle, std::vector<double> cost) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The size is taken from the current table, so it follows the cost arcs. A node without cost
    // parents expects 1 value; after an arc from a parent with 3 outcomes it expects 3, and [5.0]
    // is then refused with "expected 3 and got 1".
    const int expected = node.GetCost().GetSize();
    if (cost.size() != static_cast<size_t>(expected)) {
        RaiseCheck(-4, "Invalid cost array size for node '" + NodeIdText(node) + "': expected " +
                           std::to_string(expected) + " and got " + std::to_string(cost.size()));
    }
    // After the size check the engine refuses only a cost that is not a finite number (-4), logging which.
    const LogMark mark(net.GetLogger());
    // The mark above was set before this call, so the error carries only what the engine logged
    // about these values.
    mark.RaiseOnStatus(node.SetCostValues(cost), "Network.SetNodeCost");
}

}  // namespace

// Registers the functions above on the Python class. Most take one node and go through
// DefNodeMethod or DefNodeOutcomeMethod, which offer the handle and the identifier form from a
// single function written for handles. The default outcome setter and the cost arcs need overloads
// written out by hand.
void AddNetworkDiagMethods(NetworkClass& cls) {
    DefNodeMethod(cls, "get_node_diag_type", R"doc(Returns diagnostic type of node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    NodeDiagType: the node's role in diagnosis: FAULT, OBSERVATION (a test) or AUXILIARY
    (AUXILIARY for a new node).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeDiagType);
    // A role alone does not make a node useful to diagnosis: a FAULT node also needs outcomes
    // marked with set_fault_outcome, and an OBSERVATION node needs set_ranked before it counts as
    // a test.
    DefNodeMethod(cls, "set_node_diag_type", R"doc(Sets node diagnostic type

Sets the node's role for DiagNetwork: FAULT nodes hold the faults (their outcomes marked with
set_fault_outcome), OBSERVATION nodes are the tests it ranks, AUXILIARY nodes take no part but
through the probabilities.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    type (NodeDiagType): the role.

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a NodeDiagType made of another
        number, which is no role.)doc", &SetNodeDiagType, py::arg("type"));
    DefNodeMethod(cls, "get_node_question", R"doc(Returns question string of node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    str: the question a test asks (as a troubleshooting tool shows it), "" when none was set.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeQuestion);
    DefNodeMethod(cls, "set_node_question", R"doc(Sets question string

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    question (str): the question, any text; "" removes it.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetNodeQuestion, py::arg("question"));
    DefNodeMethod(cls, "is_ranked", R"doc(Returns true if node is ranked

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: whether the observation is ranked by diagnosis (False for a new node).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsRanked);
    DefNodeMethod(cls, "set_ranked", R"doc(Sets ranking mode

Marks an observation node as one that DiagNetwork ranks among the tests to perform: only ranked
observation nodes are tests. The role and the mandatory flag are left as they are.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    ranked (bool): True to rank it, False not to.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetRanked, py::arg("ranked"));
    DefNodeMethod(cls, "is_mandatory", R"doc(Returns true if node is mandatory

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: whether the observation must be made before tests are ranked (False for a new node).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsMandatory);
    DefNodeMethod(cls, "set_mandatory", R"doc(Sets node as mandatory

Marks an observation that must be made before DiagNetwork ranks the tests: until it holds
evidence, DiagNetwork.update refuses.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    mandatory (bool): True to make it mandatory, False not to.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetMandatory, py::arg("mandatory"));

    // The outcome functions receive a handle and an index; identifiers for either are resolved
    // before they run. An unknown identifier is therefore reported ahead of a bad text, while a
    // bad handle or index is found only after the text check.
    DefNodeOutcomeMethod(cls, "get_outcome_fix", R"doc(Returns fix flag for an outcome

Despite the summary, returns the outcome's fix text, the repair it calls for (set_outcome_fix).

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Returns:
    str: the fix text, "" when none was set.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc", &GetOutcomeFix);
    DefNodeOutcomeMethod(cls, "set_outcome_fix", R"doc(Fixes an outcome value

Sets the fix text of an outcome: the treatment or repair it calls for, as a troubleshooting tool
shows it for a fault. It changes neither the outcome nor any probability.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    treatment (str): the text; "" removes it.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc", &SetOutcomeFix, py::arg("treatment"));
    DefNodeOutcomeMethod(cls, "get_outcome_description", R"doc(Returns description for an outcome

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Returns:
    str: the outcome's description, "" when none was set.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc",
                         &GetOutcomeDescription);
    DefNodeOutcomeMethod(cls, "set_outcome_description", R"doc(Sets outcome description

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    description (str): the description, any text; "" removes it.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc", &SetOutcomeDescription,
                         py::arg("description"));
    DefNodeOutcomeMethod(cls, "get_outcome_label", R"doc(Returns label of an outcome

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Returns:
    str: the outcome's label, "" when none was set.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc", &GetOutcomeLabel);
    DefNodeOutcomeMethod(cls, "set_outcome_label", R"doc(Sets outcome label

Sets a short label of the outcome, which diagnosis shows for a fault. A label is unique in the
network: one that an outcome of any node carries already is not taken, without an error, and the
outcome keeps its old label.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    label (str): the label; "" removes it.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc", &SetOutcomeLabel, py::arg("label"));
    DefNodeOutcomeMethod(cls, "is_fault_outcome", R"doc(Returns true if outcome is fault

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Returns:
    bool: whether the outcome is a fault that diagnosis pursues (False until set).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc", &IsFaultOutcome);
    DefNodeOutcomeMethod(cls, "set_fault_outcome", R"doc(Sets fault outcome

Marks an outcome of a fault node as a fault, one that DiagNetwork lists and can pursue.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    fault (bool): True to mark it a fault, False to unmark it.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range; -4 for an
        outcome identifier the node does not have.
    ValueError: for a node without outcomes.

Example:
    net.set_node_diag_type("Battery", NodeDiagType.FAULT)
    net.set_fault_outcome("Battery", "flat", True))doc", &SetFaultOutcome, py::arg("fault"));

    // Returns an index in spite of its summary line; the next method gives the identifier for the
    // same outcome.
    DefNodeMethod(cls, "get_default_outcome", R"doc(Returns the default outcome label

Despite the summary, returns the default outcome's index: the outcome the node is in when
nothing is wrong (for a fault node, its normal state).

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Returns:
    int: the default outcome's index, -1 when none is set.

Raises:
    TOLVAException: -3 for a node that does not exist.
    ValueError: for a node without outcomes.)doc", &GetDefaultOutcome);
    DefNodeMethod(cls, "get_default_outcome_id", R"doc(Returns the ID of the default outcome

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Returns:
    str: the default outcome's identifier, "" when none is set.

Raises:
    TOLVAException: -3 for a node that does not exist.
    ValueError: for a node without outcomes.)doc", &GetDefaultOutcomeId);
    // Two overloads share this name, and pybind11 tries them in the order they were registered. A
    // string does not convert to int, so it falls through to the second one. The documentation is
    // written once, on that second overload, and kDocBelow stands in for it here.
    DefNodeMethod(cls, "set_default_outcome", kDocBelow, &SetDefaultOutcome, py::arg("def_outcome"));
    DefNodeMethod(
        cls, "set_default_outcome", R"doc(Sets default outcome

Sets the outcome the node is in when nothing is wrong.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    def_outcome (int) / def_outcome_id (str): the outcome, by index from 0 (a negative index
        removes the default) or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index not below the number of
        outcomes; -4 for an outcome identifier the node does not have.
    ValueError: for a node without outcomes.)doc",
        +[](QUV_network& net, int handle, std::string outcomeId) {
            // Turns the identifier into an index and then follows the integer form, so both raise
            // the same errors. An identifier the node lacks is refused with -4 during the lookup,
            // before the current default is touched.
            SetDefaultOutcome(net, handle, OutcomeIdToIndex(&net, handle, outcomeId));
        },
        py::arg("def_outcome_id"));

    // Registered with cls.def directly because two nodes are named, not one. Both have to be given
    // the same way: a call that mixes a handle with an identifier matches neither overload, and
    // pybind11 raises TypeError.
    cls.def(
           "add_cost_arc", [](PyNetwork& self, int parent, int child) { AddCostArc(self.net, parent, child); },
           kDocBelow, py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "add_cost_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                // Resolved in a statement of its own, so the parent is looked up first and is the
                // one reported when both identifiers are unknown.
                const int parent = NodeIdToHandle(&self.net, parentId);
                AddCostArc(self.net, parent, NodeIdToHandle(&self.net, childId));
            },
            R"doc(Adds a cost arc between two nodes

Makes the cost of observing child depend on the outcome of parent: the child's cost table
(get_node_cost) gains a dimension for the parent, the existing costs repeated for each of its
outcomes. Cost arcs take no part in inference.

Args:
    parent_handle (int) / parent_id (str): the node whose outcome the cost depends on, by handle or
        by identifier.
    child_handle (int) / child_id (str): the node whose cost it is, given the same way.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for the same node twice; -19 when either
        node has no outcomes (a utility, MAU or equation node); -32 when the cost arc exists.)doc", py::arg("parent_id"), py::arg("child_id"))
        .def(
            "delete_cost_arc",
            [](PyNetwork& self, int parent, int child) { DeleteCostArc(self.net, parent, child); },
            kDocBelow, py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "delete_cost_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                // Parent first, as for add_cost_arc. The identifiers are resolved before the arc
                // is looked for, so an unknown node gives -3 and two existing nodes without a cost
                // arc give -2.
                const int parent = NodeIdToHandle(&self.net, parentId);
                DeleteCostArc(self.net, parent, NodeIdToHandle(&self.net, childId));
            },
            R"doc(Removes a cost arc between nodes

The child's cost table loses the parent's dimension, keeping the costs of the parent's first
outcome.

Args:
    parent_handle (int) / parent_id (str): the cost parent, by handle or by identifier.
    child_handle (int) / child_id (str): the node whose cost it is, given the same way.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 when there is no such cost arc.)doc", py::arg("parent_id"), py::arg("child_id"));
    // Only cost arcs are listed; the parents that a node's probabilities depend on are a separate
    // list.
    DefNodeMethod(cls, "get_cost_parents", R"doc(Returns parent node handles in cost arcs

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: the handles of its cost parents, in the order their cost arcs were added (the
    order of its cost table's dimensions).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetCostParents);
    DefNodeMethod(cls, "get_cost_parent_ids", R"doc(Returns parent node IDs in cost arcs

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[str]: the identifiers of its cost parents, in the order of its cost table's dimensions.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetCostParentIds);
    DefNodeMethod(cls, "get_cost_children", R"doc(Returns child node handles in cost arcs

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: the handles of the nodes whose cost depends on it, in the order their cost arcs were
    added.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetCostChildren);
    DefNodeMethod(cls, "get_cost_child_ids", R"doc(Returns child node IDs in cost arcs

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[str]: the identifiers of the nodes whose cost depends on it.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetCostChildIds);
    // A node that never had a cost still returns one value, [0.0], so the result can be read
    // without testing for an empty list.
    DefNodeMethod(cls, "get_node_cost", R"doc(Returns cost value of node

The cost of observing the node (performing the test), which diagnosis weighs against what the test
tells.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[float]: one cost per configuration of its cost parents, the last varying fastest; [0.0]
    for a node without cost.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeCost);
    // The list replaces the whole table. To change one configuration, read the list with
    // get_node_cost, change that element and pass it all back; the layout is the same both ways.
    DefNodeMethod(cls, "set_node_cost", R"doc(Sets node cost

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    cost (list[float]): one cost per configuration of the node's cost parents (a single cost
        without them), laid out as get_node_cost returns it.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a list of the wrong length (the
        message gives both sizes), or a cost that is not finite (the message names it).

Example:
    net.set_node_cost("CheckBattery", [5.0]))doc", &SetNodeCost, py::arg("cost"));
}
