// `Network`: nodes, arcs and outcomes.

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// The engine says why it refuses a node (an id taken by a node or a submodel). Memory that runs out
// while the node is made (the engine throws it) is -42, naming the node; id may be null.
int AddNodeOrRaise(QUV_network& net, int type, const std::string* id) {
    try {
        // The mark is set before AddNode runs, so that what the engine logs during this call can
        // be told from older messages when the status is raised two lines on.
        const LogMark mark(NetworkValidation(&net).GetLogger());
        // A null id reaches the engine as a null pointer, which asks it to make up a name. An
        // empty string would be a different request, so the two cases must stay apart here.
        const int handle = net.AddNode(type, id ? id->c_str() : nullptr);
        // AddNode answers with either a handle or a negative status in one int. Folding handles to
        // 0 keeps a good one from being read as a status: handle 3 is passed as 0 and nothing is
        // raised, while -2 is passed on as -2 and raises.
        mark.RaiseOnStatus(handle < 0 ? handle : 0, "Network.AddNode");
        return handle;
    } catch (const std::bad_alloc&) {
        // This branch returns no value, so RaiseMemoryExhausted has to throw. The text is chosen
        // by the pointer because id may be null and must not be dereferenced then.
        RaiseMemoryExhausted("Network.AddNode", id ? "node '" + *id + "' was added" : "a node was added");
    }
}

// The identifier is checked before the engine is asked, so a malformed one raises with the status
// of that check and no node is made. An id that is well formed but taken gets past this and is
// refused inside AddNodeOrRaise.
int AddNodeWithId(QUV_network& net, int type, const std::string& id) {
    IdentifierValidation(id);
    return AddNodeOrRaise(net, type, &id);
}

// The null pointer, not an empty string, is what tells AddNodeOrRaise that the caller gave no
// identifier.
int AddNodeWithoutId(QUV_network& net, int type) { return AddNodeOrRaise(net, type, nullptr); }

// The handle goes to the engine unchecked: it answers a bad one with -2.
void DeleteNode(QUV_network& net, int handle) {
    // The deletion is handed over as a lambda, so it runs inside RaiseOnLoggedStatus and after the
    // network has been checked: arguments are evaluated before the called function starts.
    RaiseOnLoggedStatus(NetworkValidation(&net), "Network.DeleteNode",
                        [&] { return net.DeleteNode(handle); });
}

// The engine ends an iteration with -2; Python sees -1.
int IterationHandle(int handle) {
    // Any negative answer becomes -1, and 0 stays 0 because it is a valid handle. So 7 gives 7, 0
    // gives 0 and -2 gives -1, and a Python loop must test for h >= 0, not for h being true.
    return handle < 0 ? -1 : handle;
}

// In a network without nodes the engine's negative answer comes out as -1, with no exception.
// Callers that need a real node must check for it or pass the result through NodeHandleValidation.
int GetFirstNode(QUV_network& net) {
    return IterationHandle(NetworkValidation(&net).GetFirstNode());
}

// The handle is not required to name a node, so NodeHandleValidation is left out on purpose: a
// walk can go on from a node that has just been deleted.
int GetNextNode(QUV_network& net, int handle) {
    // A negative handle starts from the first node. This means that passing the final -1 back in
    // begins the walk again, so a loop has to stop at -1 before it asks for the next node.
    QUV_network& network = NetworkValidation(&net);
    // Every handle in use lies above a negative one.
    return IterationHandle(handle < 0 ? network.GetFirstNode() : network.GetNextNode(handle));
}

// The end of the walk is tested before the handle is validated. Without that test the -1 after the
// last node would raise as a bad handle instead of giving an empty string.
std::string GetNextNodeId(QUV_network& net, int handle) {
    const int next = GetNextNode(net, handle);
    return next < 0 ? std::string() : NodeIdText(NodeHandleValidation(&net, next));
}

// The name is kept in the node's header, apart from its definition. A node without a name gives an
// empty string, so Python receives a str in both cases.
std::string GetNodeName(QUV_network& net, int handle) {
    return TextOrEmpty(NodeHandleValidation(&net, handle).GetHeader().GetName());
}

void SetNodeName(QUV_network& net, int handle, std::string name) {
    // The text is checked before the node is looked up, so when both are bad the caller sees -2
    // for the text and not the status for the handle. Nothing has been changed at that point.
    HeldTextValidation(name, -2, "Network.SetNodeName");
    RaiseOnStatus(NodeHandleValidation(&net, handle).GetHeader().SetName(name.c_str()),
                  "Network.SetNodeName");
}

// What Python calls the description is the comment field of the node's header.
std::string GetNodeDescription(QUV_network& net, int handle) {
    return TextOrEmpty(NodeHandleValidation(&net, handle).GetHeader().GetComment());
}

void SetNodeDescription(QUV_network& net, int handle, std::string text) {
    // This follows the order of SetNodeName: the text is checked first, then the handle, and the
    // header is written last, so a refused call leaves the old description in place.
    HeldTextValidation(text, -2, "Network.SetNodeDescription");
    RaiseOnStatus(NodeHandleValidation(&net, handle).GetHeader().SetComment(text.c_str()),
                  "Network.SetNodeDescription");
}

void SetNodeId(QUV_network& net, int handle, std::string newId) {
    // The engine receives the identifier as a C string, which ends at its first zero byte, so the
    // text has to be checked as a whole beforehand. Otherwise "Rain" with a zero byte after "Ra"
    // would arrive as "Ra". The status is -30 here, where the outcome functions use -2.
    WholeTextValidation(newId, -30, "Network.SetNodeId");
    // The node is looked up outside the lambda, so a bad handle raises from the lookup and the
    // status raised below can only come from SetId.
    QUV_node& node = NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeId", [&] { return node.GetHeader().SetId(newId.c_str()); });
}

// The kind belongs to the node's definition, not to its header. It is returned as a plain int
// because there are kinds, such as 274, for which the Python enumeration has no member.
int GetNodeType(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).GetDefinition()->GetType();
}

// The type is a plain int and is not checked here, which lets codes without an enumeration member
// through. A code the engine does not accept comes back as a status from ChangeType and is raised
// with its logged reason.
void SetNodeType(QUV_network& net, int handle, int type) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeType", [&] { return node.ChangeType(type); });
}

// The order of this list matters to callers: it is the order of the dimensions of the node's
// table, so it must be passed on unsorted.
std::vector<int> GetParents(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetParents());
}

// The identifiers are made from the same parent array that GetParents copies, so callers may pair
// the two lists by position.
std::vector<std::string> GetParentIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetParents());
}

// The engine's array is copied into a vector, so the list Python holds does not change when arcs
// are added or deleted later.
std::vector<int> GetChildren(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetChildren());
}

// As with the parents, the identifiers come from the same array as the handles in GetChildren, so
// the two lists can be paired by position.
std::vector<std::string> GetChildIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetChildren());
}

int GetOutcomeCount(QUV_network& net, int handle) {
    // Kinds without outcomes answer a status (-51), which must not pass for a count.
    const QUV_node& node = NodeHandleValidation(&net, handle);
    // One int carries two meanings: 0 or more is a count and a negative value is a status, so the
    // sign must be tested before the value is used.
    const int count = node.GetDefinition()->GetNumberOfOutcomes();
    // The engine's own status is raised, with a text built from the node. A caller who took -51
    // for a count would otherwise size a table with it.
    if (count < 0) RaiseError(count, "Network.GetOutcomeCount", OutcomesRefusal(node));
    return count;
}

std::vector<std::string> GetOutcomeIds(QUV_network& net, int handle) {
    const QUV_node& node = NodeHandleValidation(&net, handle);
    // A kind without outcomes answers with a null pointer here and not with a status, so this
    // function has to choose its own. It raises -2, while GetOutcomeCount raises the engine's -51
    // for the same node.
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    // The conversion's own text, then which node has no outcomes and why.
    if (ids == nullptr) RaiseError(-2, "IdArrayToVector", "ID Array is NULL. " + OutcomesRefusal(node));
    return IdArrayToVector(ids);
}

std::string GetOutcomeId(QUV_network& net, int handle, int outcome) {
    // The index is validated together with the handle, which is what allows At below to be called
    // without a range test of its own. For a node with two outcomes, 0 and 1 pass and 2 raises.
    const QUV_idArray* ids = OutcomeIndexValidation(&net, handle, outcome).GetDefinition()->GetOutcomeIds();
    // Two things can be missing, the whole array or the text of one outcome, and both give an
    // empty string. An interval node may have outcomes without identifiers, so this is not an
    // error.
    return ids != nullptr ? TextOrEmpty(ids->At(outcome)) : std::string();
}

bool HasOutcomeIds(QUV_network& net, int handle) {
    // The question makes sense for discrete definitions alone, so the definition is checked first.
    // A node without outcomes raises a ValueError in Python here, not an exception with an engine
    // status.
    return DiscreteDefinitionValidation(&net, handle).HasOutcomeIds();
}

// The engine says why it refuses an outcome edit; a kind without outcomes of its own is named here.
void EditOutcomes(QUV_network& net, const QUV_node& node, const char* context,
                  const std::function<int()>& edit) {
    // The network and the node are not validated here: each caller has already done so through
    // NodeHandleValidation or OutcomeIndexValidation. The last lambda ignores the status it is
    // given, because the refusal text depends on the node alone.
    RaiseOnLoggedStatus(net, context, edit, [&](int) { return OutcomesRefusal(node); });
}

void AddOutcome(QUV_network& net, int handle, std::string id) {
    // This checks that the text is whole, not that it is an identifier. The engine does not refuse
    // a text that is no identifier but puts a generated one in its place, so a stricter check here
    // would change what Python callers get.
    WholeTextValidation(id, -2, "Network.AddOutcome");
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The id is captured by reference and read through c_str inside the lambda. That holds because
    // EditOutcomes runs the edit before it returns, while the parameter is still alive.
    EditOutcomes(net, node, "Network.AddOutcome",
                 [&] { return node.GetDefinition()->AddOutcome(id.c_str()); });
}

void InsertOutcome(QUV_network& net, int handle, int position, std::string id) {
    WholeTextValidation(id, -2, "Network.InsertOutcome");
    // The node alone is validated, not the position, because one position more than the existing
    // indexes is allowed. With two outcomes, 0, 1 and 2 are valid and 2 appends, whereas
    // OutcomeIndexValidation would refuse 2. The engine judges the position.
    QUV_node& node = NodeHandleValidation(&net, handle);
    EditOutcomes(net, node, "Network.InsertOutcome",
                 [&] { return node.GetDefinition()->InsertOutcome(position, id.c_str()); });
}

void DeleteOutcome(QUV_network& net, int handle, int outcome) {
    // Here the index must name an existing outcome, so it is checked before the engine is called.
    // What remains for the engine to refuse is the edit itself, for example when the node has just
    // two outcomes left.
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    EditOutcomes(net, node, "Network.DeleteOutcome",
                 [&] { return node.GetDefinition()->DeleteOutcome(outcome); });
}

// A refused rename leaves the outcome as it was and raises with the engine's status.
void SetOutcomeId(QUV_network& net, int handle, int outcome, std::string newId) {
    // The new text is checked before the handle and the index, so a call with several bad
    // arguments reports the text first. Unlike SetNodeId, which uses -30, this raises -2.
    WholeTextValidation(newId, -2, "Network.SetOutcomeId");
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    EditOutcomes(net, node, "Network.SetOutcomeId",
                 [&] { return node.GetDefinition()->RenameOutcome(outcome, newId.c_str()); });
}

}  // namespace

// pybind11 tries the overloads of a name in the order they were registered. Where a name has
// several, the full help text is attached to the last one and the earlier ones carry kDocBelow, so
// a new overload has to go before the last or take the text over.
void AddNetworkNodeMethods(NetworkClass& cls) {
    // The three overloads differ in their number of arguments, so a call fits one of them at most.
    // The two shorter ones let the engine name the node, and the one without arguments also fills
    // in the kind, CPT.
    cls.def(
           "add_node",
           [](PyNetwork& self, Wrp::NodeType type, const std::string& id) {
               // The enumeration member converts to the int the engine expects. Since the
               // parameter is typed as the enumeration, a bare number from Python is not taken
               // here, unlike in set_node_type.
               return AddNodeWithId(self.net, type, id);
           },
           kDocBelow, py::arg("node_type"), py::arg("node_id"))
        .def(
            "add_node", [](PyNetwork& self, Wrp::NodeType type) { return AddNodeWithoutId(self.net, type); },
            kDocBelow, py::arg("node_type"))
        .def("add_node", [](PyNetwork& self) { return AddNodeWithoutId(self.net, Wrp::CPT); },
             R"doc(Adds a node to the network

Adds a node of the given kind, with two outcomes State0 and State1 for the kinds that have
outcomes, no parents and a default table (uniform for a probability table). The node takes the
lowest free handle. Without an identifier it is named "Node" followed by a number no node or
submodel uses; without a kind it is a probability table (NodeType.CPT). The kinds the enumeration
does not name (noisy-adder 274, CAST 50) are reached with set_node_type.

Args:
    node_type (NodeType): the kind of node.
    node_id (str): its identifier: a letter, then letters, digits and underscores.

Returns:
    int: the new node's handle.

Raises:
    TOLVAException: -4 if node_id is not an identifier; -2 if a node or a submodel has it already.

Example:
    rain = net.add_node(NodeType.CPT, "Rain")
    choice = net.add_node(NodeType.DECISION, "Umbrella"))doc");
    // DefNodeMethod takes a function written for a handle and offers it to Python by handle and by
    // identifier. The two differ in the status for a missing node: an unknown handle gets the
    // engine's -2, an unknown identifier fails in the lookup with -3.
    DefNodeMethod(cls, "delete_node", R"doc(Deletes a node

Deletes the node with its arcs; its children lose it as a parent (their tables lose its
dimension). Its handle is free for the next new node.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -2 for a handle that names no node; -3 for an identifier that names no node.)doc", &DeleteNode);
    cls.def(
           "get_node_count", [](PyNetwork& self) { return NetworkValidation(&self.net).GetNumberOfNodes(); },
           R"doc(Returns number of nodes in network

Returns:
    int: the number of nodes.)doc")
        .def(
            "get_all_nodes",
            [](PyNetwork& self) {
                // The engine fills an array supplied by the caller. It is local to this call, so
                // its contents are copied out before it goes away.
                QUV_intArray handles;
                NetworkValidation(&self.net).GetAllNodes(handles);
                return ToVector(handles);
            },
            R"doc(Returns handles to all nodes

Returns:
    list[int]: the handles of all nodes, in ascending order.)doc")
        .def(
            "get_all_node_ids",
            [](PyNetwork& self) {
                // This list is filled in the same ascending handle order as get_all_nodes, so the
                // two can be paired by position as long as no node is added or deleted between the
                // calls.
                QUV_idArray ids;
                NetworkValidation(&self.net).GetAllNodeIds(ids);
                return ToVector(ids);
            },
            R"doc(Returns IDs of all nodes

Returns:
    list[str]: the identifiers of all nodes, in ascending order of their handles.)doc")
        .def(
            "get_first_node", [](PyNetwork& self) { return GetFirstNode(self.net); },
            R"doc(Returns handle to first node

With get_next_node, walks the nodes in ascending handle order.

Returns:
    int: the lowest handle in use, -1 in a network without nodes.

Example:
    h = net.get_first_node()
    while h >= 0:
        print(net.get_node_id(h))
        h = net.get_next_node(h))doc")
        .def(
            "get_first_node_id",
            [](PyNetwork& self) {
                // In an empty network GetFirstNode gives -1, and NodeHandleValidation turns that
                // into the -3 exception. So this method raises where get_first_node returns -1 and
                // get_next_node_id returns an empty string.
                return NodeIdText(NodeHandleValidation(&self.net, GetFirstNode(self.net)));
            },
            R"doc(Returns ID of first node

Returns:
    str: the identifier of the node of lowest handle.

Raises:
    TOLVAException: -3 in a network without nodes.)doc");
    // With nodes 0, 1 and 2, deleting 1 and then asking for the node after 1 still gives 2. Adding
    // a handle check to GetNextNode would break loops that delete as they go.
    DefNodeMethod(cls, "get_next_node", R"doc(Returns next node handle

Args:
    node_handle (int) / node_id (str): a node by handle (any int: a handle that names no node is
        stepped over) or by identifier.

Returns:
    int: the next handle in use above the given one, -1 after the last node.

Raises:
    TOLVAException: -3 for an identifier that names no node.)doc", &GetNextNode);
    // An empty string marks the end here, in place of -1. Since this method returns an identifier,
    // a loop that uses it continues by identifier and needs the node it stands on to exist still.
    DefNodeMethod(cls, "get_next_node_id", R"doc(Returns next node ID

Args:
    node_handle (int) / node_id (str): a node by handle (any int) or by identifier.

Returns:
    str: the identifier of the node of next higher handle, "" after the last node.

Raises:
    TOLVAException: -3 for an identifier that names no node.)doc", &GetNextNodeId);
    // The lookup raises for an unknown identifier instead of returning a negative value. The other
    // overloads rely on this when they pass its result straight on as a handle.
    cls.def(
           "get_node", [](PyNetwork& self, const std::string& id) { return NodeIdToHandle(&self.net, id); },
           R"doc(Returns node handle

Args:
    node_id (str): the node's identifier (letter case counts).

Returns:
    int: its handle.

Raises:
    TOLVAException: -3 if no node has the identifier.)doc", py::arg("node_id"))
        .def(
            "get_node_id",
            [](PyNetwork& self, int handle) { return NodeIdText(NodeHandleValidation(&self.net, handle)); },
            R"doc(Returns ID of node

Args:
    node_handle (int): the node's handle.

Returns:
    str: its identifier.

Raises:
    TOLVAException: -3 if the handle names no node.)doc", py::arg("node_handle"))
        .def(
            "set_node_id",
            [](PyNetwork& self, int handle, const std::string& newId) { SetNodeId(self.net, handle, newId); },
            kDocBelow, py::arg("node_handle"), py::arg("new_id"))
        .def(
            "set_node_id",
            [](PyNetwork& self, const std::string& oldId, const std::string& newId) {
                // The old identifier is resolved before SetNodeId starts, so an unknown node
                // raises -3 before the new text is looked at. In the overload by handle the text
                // check comes first.
                SetNodeId(self.net, NodeIdToHandle(&self.net, oldId), newId);
            },
            R"doc(Sets ID of a node

Renames a node. Evidence, tables and arcs stay with it; files, cases and other nodes' equations
see the new identifier.

Args:
    node_handle (int) / old_id (str): the node, by handle or by its current identifier.
    new_id (str): the new identifier: a letter, then letters, digits and underscores.

Raises:
    TOLVAException: -3 for a node that does not exist; -30 if new_id is not an identifier; -32 if
        another node or a submodel has it.)doc", py::arg("old_id"), py::arg("new_id"));
    DefNodeMethod(cls, "get_node_name", R"doc(Returns node name

A node's name is a free text shown in place of its identifier (and the name files of other tools
give a node), "" until set.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    str: the name, "" when it has none.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeName);
    // Both arguments of set_node_name are positional only.
    cls.def(
           "set_node_name",
           [](PyNetwork& self, int handle, const std::string& name) { SetNodeName(self.net, handle, name); },
           kDocBelow)
        .def(
            "set_node_name",
            [](PyNetwork& self, const std::string& id, const std::string& name) {
                // As in set_node_id, the lookup comes first, so an unknown identifier raises -3
                // even when the name is bad too. The overload by handle reports the bad name
                // first.
                SetNodeName(self.net, NodeIdToHandle(&self.net, id), name);
            },
            R"doc(Sets name of a node

Both arguments go by position: they have no names.

Args:
    arg0 (int | str): the node, by handle or by identifier.
    arg1 (str): the name, any text.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if the name holds a zero byte, or a
        character no XML file can hold (a control character other than tab, newline and carriage
        return, U+FFFE, U+FFFF).

Example:
    net.set_node_name("WetGrass", "Wet grass"))doc");
    DefNodeMethod(cls, "get_node_description", R"doc(Returns description of a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    str: the description, "" when it has none.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeDescription);
    // The argument name given at the end belongs to the text alone. The node argument gets its
    // name from DefNodeMethod, node_handle or node_id depending on the overload.
    DefNodeMethod(cls, "set_node_description", R"doc(Sets node description

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    new_node_description (str): the description, any text; "" removes it.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetNodeDescription,
                  py::arg("new_node_description"));
    DefNodeMethod(cls, "get_node_type", R"doc(Returns node type

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the kind's code, as NodeType gives it: 18 CPT, 20 TRUTH_TABLE, 146 NOISY_MAX, 82 DEMORGAN,
    17 DECISION, 8 UTILITY, 520 MAU, 4 EQUATION, and 274 noisy-adder and 50 CAST, which NodeType
    does not name. NodeType(code) gives the member where there is one.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeType);
    // The new kind is registered as an int, so 274 and 50 can be passed though the enumeration has
    // no members for them.
    DefNodeMethod(cls, "set_node_type", R"doc(Sets type of node

Converts the node to another kind, keeping its identifier, outcomes (for the kinds that have
outcomes) and the arcs the new kind can have; arcs it cannot have are removed, and a decision
converted to another kind loses its parents (its informational arcs). The table is carried over
where the kinds allow (a noisy-MAX node is fitted to the old table by a search, which can be slow
for large tables), else set to a default. Converting to the kind it has does nothing. Entered
evidence stays where the new kind has its outcome (an observed node's value is the indicator of its
outcome), a controlled value stays a control (a decision takes it as its choice), likelihoods stay
where the outcome count is the same; an outcome that other evidence forced is derived again, never
entered. A number observed on an equation node stays, as the outcome whose interval holds it.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    new_node_type (int): the kind's code: a NodeType member, or 274 (noisy-adder) or 50 (CAST).

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a code that is no node kind, or a
        kind the node cannot take; -42 when the new table would be too large to build; -2 for an
        equation node while an equation names one of the node's outcomes as a text literal.

Example:
    net.add_node(NodeType.CPT, "N")
    net.set_node_type("N", 274)      # a noisy-adder node)doc", &SetNodeType, py::arg("new_node_type"));

    // Arcs: only the engine checks the handles of these two, and says why it refuses an arc.
    cls.def(
           "add_arc",
           [](PyNetwork& self, int parent, int child) {
               // The handles are deliberately not validated, so a handle that names no node raises
               // the engine's -2 here, while the overload by identifier raises -3 from its lookup.
               QUV_network& net = NetworkValidation(&self.net);
               RaiseOnLoggedStatus(net, "Network.AddArc",
                                   [&] { return net.AddArc(parent, child, QUV_ORDINARY_ARC); });
           },
           kDocBelow, py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "add_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                // Both identifiers are resolved before the engine is called, so an unknown one
                // leaves the network unchanged. They are looked up in separate statements, which
                // fixes the order: if both are unknown, the parent is the one reported.
                const int parent = NodeIdToHandle(&self.net, parentId);
                const int child = NodeIdToHandle(&self.net, childId);
                // From here on the call is the same as in the overload by handle. A cycle, a
                // duplicate arc or kinds that cannot be joined are found by the engine, whose
                // logged reason goes into the exception.
                RaiseOnLoggedStatus(self.net, "Network.AddArc",
                                    [&] { return self.net.AddArc(parent, child, QUV_ORDINARY_ARC); });
            },
            R"doc(Adds a directed arc between two nodes

Makes parent a parent of child. The child's table gains a dimension for the parent, last among
its parents, the existing rows repeated for each outcome of the new parent. An arc into a decision
node says that the parent is known when the decision is made.

Args:
    parent_handle (int) / parent_id (str): the parent, by handle or by identifier.
    child_handle (int) / child_id (str): the child, given the same way as the parent.

Raises:
    TOLVAException: -2 for a handle that names no node, the same node twice or an arc that exists;
        -3 for an identifier that names no node; -11 for an arc that would close a directed cycle
        (the message lists it); -51 for kinds an arc cannot join, such as a utility node as the
        parent of a chance node; -42 when the child's table would be too large.

Example:
    net.add_arc("Rain", "WetGrass"))doc", py::arg("parent_id"), py::arg("child_id"))
        .def(
            "delete_arc",
            [](PyNetwork& self, int parent, int child) {
                // Parent comes first and child second, as in add_arc. Swapped arguments name an
                // arc in the other direction, which the engine refuses as missing.
                QUV_network& net = NetworkValidation(&self.net);
                // The arc kind has to be the one add_arc uses, since both methods speak of the
                // same set of arcs.
                RaiseOnLoggedStatus(net, "Network.DeleteArc",
                                    [&] { return net.DeleteArc(parent, child, QUV_ORDINARY_ARC); });
            },
            kDocBelow, py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "delete_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                // As in add_arc, both lookups finish before anything is removed, and a missing
                // parent is reported ahead of a missing child.
                const int parent = NodeIdToHandle(&self.net, parentId);
                const int child = NodeIdToHandle(&self.net, childId);
                RaiseOnLoggedStatus(self.net, "Network.DeleteArc",
                                    [&] { return self.net.DeleteArc(parent, child, QUV_ORDINARY_ARC); });
            },
            R"doc(Removes an arc between two nodes

The child's table loses the parent's dimension.

Args:
    parent_handle (int) / parent_id (str): the parent, by handle or by identifier.
    child_handle (int) / child_id (str): the child, given the same way as the parent.

Raises:
    TOLVAException: -2 unless both nodes exist, differ and the arc exists; -3 for an identifier
        that names no node.)doc", py::arg("parent_id"), py::arg("child_id"));
    // If arcs from A and then from B were added to C, the list for C is the handle of A followed
    // by that of B, even when B has the lower handle. Code that indexes the table of C depends on
    // this.
    DefNodeMethod(cls, "get_parents", R"doc(Returns parent node handles

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: the parents' handles, in the order their arcs were added, which is the order of the
    dimensions of the node's table.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetParents);
    DefNodeMethod(cls, "get_parent_ids", R"doc(Returns parent node IDs

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[str]: the parents' identifiers, in the order of the dimensions of the node's table.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetParentIds);
    // The order is that of adding the arcs, not of the handles, so it can differ from the order in
    // get_all_nodes.
    DefNodeMethod(cls, "get_children", R"doc(Returns child node handles

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: the children's handles, in the order their arcs were added.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetChildren);
    DefNodeMethod(cls, "get_child_ids", R"doc(Returns child node IDs

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[str]: the children's identifiers, in the order their arcs were added.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetChildIds);

    // Outcomes.
    DefNodeMethod(cls, "get_outcome_count", R"doc(Returns number of outcomes for a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the number of outcomes (of alternatives, for a decision).

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a utility, multi-attribute utility
        or equation node, which has no outcomes.)doc", &GetOutcomeCount);
    // The node argument of get_outcome_ids is positional only.
    cls.def(
           "get_outcome_ids", [](PyNetwork& self, int handle) { return GetOutcomeIds(self.net, handle); },
           kDocBelow)
        .def(
            "get_outcome_ids",
            [](PyNetwork& self, const std::string& id) {
                // The identifier is turned into a handle first, so an unknown node raises -3. The
                // -2 from GetOutcomeIds then means that the node exists but has no outcomes.
                return GetOutcomeIds(self.net, NodeIdToHandle(&self.net, id));
            },
            R"doc(Returns all outcome IDs

The node argument goes by position: it has no name.

Args:
    arg0 (int | str): the node, by handle or by identifier.

Returns:
    list[str]: the outcome identifiers, in outcome order ("" for an outcome without one).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node without outcomes (utility,
        multi-attribute utility, equation).

Example:
    net.get_outcome_ids("Rain")      # ['yes', 'no'])doc");
    // The outcome is accepted by index alone, since looking up an identifier by itself would serve
    // no purpose. This is why DefNodeMethod is used and not DefNodeOutcomeMethod.
    DefNodeMethod(cls, "get_outcome_id", R"doc(Returns ID of outcome

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    outcome_index (int): the outcome, from 0.

Returns:
    str: its identifier, "" when it has none (an interval outcome without one).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, and for a node
        without outcomes.)doc", &GetOutcomeId, py::arg("outcome_index"));
    DefNodeMethod(cls, "has_outcome_ids", R"doc(Returns true if node uses outcome IDs

Whether the node's outcomes carry identifiers (the outcomes of interval nodes may have none,
set_intervals with remove_ids).

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when its first outcome has an identifier.

Raises:
    TOLVAException: -3 for a node that does not exist.
    ValueError: for a node without outcomes (utility, multi-attribute utility, equation).)doc", &HasOutcomeIds);
    DefNodeMethod(cls, "add_outcome", R"doc(Adds an outcome to a node

Appends an outcome. The node's table gets it a probability of 0 in every row (rows then still
sum as before); each child's table gets rows for it, uniform. Evidence and likelihoods keep the
outcomes they name.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    outcome_id (str): the new outcome's identifier; one that is not an identifier, or that
        another outcome of the node has, is replaced by a generated one ("State" and a number).

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a kind whose outcomes cannot be
        changed (utility, multi-attribute utility, equation, CAST, DeMorgan).)doc", &AddOutcome, py::arg("outcome_id"));
    // The position comes before the identifier, matching the parameter order of InsertOutcome; the
    // two argument names below must keep that order as well.
    DefNodeMethod(cls, "insert_outcome", R"doc(Inserts a new outcome to a node

As add_outcome, with the new outcome placed at the given position; the outcomes from there on
move one up.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    outcome_index (int): its position, 0 to the number of outcomes (which appends).
    outcome_id (str): the new outcome's identifier (replaced by a generated one when it is not an
        identifier or is taken).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a position out of range; -51 for a
        kind whose outcomes cannot be changed.)doc", &InsertOutcome,
                  py::arg("outcome_index"), py::arg("outcome_id"));
    // DefNodeOutcomeMethod lets both the node and the outcome be given by number or by identifier,
    // while DeleteOutcome itself works on a handle and an index. An unknown outcome identifier
    // fails in the lookup with -4, a bad index with -2.
    DefNodeOutcomeMethod(cls, "delete_outcome", R"doc(Deletes an outcome from a node

Removes the outcome and its entries from the node's table (the rows then sum to less than
before; every algorithm reads a row divided by its sum) and its rows from the children's tables.
Evidence on it is removed; other evidence follows its outcome.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, and when the
        node has only two outcomes, the fewest a discrete node may have, and for an outcome that an
        equation names as a text literal (If(D = "high", 20, 0)); -4 for an outcome identifier the
        node does not have; -51 for a kind whose outcomes cannot be changed.)doc", &DeleteOutcome);
    // set_outcome_id names its outcome arguments old_outcome_id / outcome_index.
    cls.def(
           "set_outcome_id",
           [](PyNetwork& self, int handle, const std::string& oldId, const std::string& newId) {
               // Strings and integers do not convert into each other in pybind11, so the types of
               // the first two arguments pick one of the four overloads. With outcomes State0 and
               // State1, the old identifier "State1" becomes index 1 before SetOutcomeId runs, and
               // an unknown one raises -4 before the new text is checked.
               SetOutcomeId(self.net, handle, OutcomeIdToIndex(&self.net, handle, oldId), newId);
           },
           kDocBelow, py::arg("node_handle"), py::arg("old_outcome_id"), py::arg("new_outcome_id"))
        .def(
            "set_outcome_id",
            [](PyNetwork& self, const std::string& id, const std::string& oldId, const std::string& newId) {
                // The handle is kept in a variable because it is needed twice, and it must be
                // known before the outcome can be looked up within that node.
                const int handle = NodeIdToHandle(&self.net, id);
                SetOutcomeId(self.net, handle, OutcomeIdToIndex(&self.net, handle, oldId), newId);
            },
            kDocBelow, py::arg("node_id"), py::arg("old_outcome_id"), py::arg("new_outcome_id"))
        .def(
            "set_outcome_id",
            [](PyNetwork& self, int handle, int outcome, const std::string& newId) {
                // Handle and index go on unchecked, because SetOutcomeId validates both after it
                // has checked the new text.
                SetOutcomeId(self.net, handle, outcome, newId);
            },
            kDocBelow, py::arg("node_handle"), py::arg("outcome_index"), py::arg("new_outcome_id"))
        .def(
            "set_outcome_id",
            [](PyNetwork& self, const std::string& id, int outcome, const std::string& newId) {
                // Only the node needs a lookup here. The index is passed as it is and checked in
                // SetOutcomeId, so an unknown node raises -3 before a bad index can raise -2.
                SetOutcomeId(self.net, NodeIdToHandle(&self.net, id), outcome, newId);
            },
            R"doc(Sets ID of an outcome

Renames an outcome; evidence, tables, cases and the text literals of equations that name it
(If(D = "high", 20, 0)) keep referring to it.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    old_outcome_id (str) / outcome_index (int): the outcome, by its current identifier or by index
        from 0.
    new_outcome_id (str): the new identifier: a letter, then letters, digits and underscores.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for an outcome identifier the node does
        not have; -2 for an index out of range, a new identifier that is not an identifier, or one
        that another outcome of the node has. The outcome then keeps its identifier.

Example:
    net.set_outcome_id("Rain", 0, "yes")
    net.set_outcome_id("Rain", "State1", "no"))doc", py::arg("node_id"), py::arg("outcome_index"), py::arg("new_outcome_id"));
}
