// `Network`: nodes, arcs and outcomes.

#include <functional>
#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// The engine says why it refuses a node (an id taken by a node or a submodel).
int AddNodeWithId(QUV_network& net, int type, const std::string& id) {
    IdentifierValidation(id);
    const LogMark mark(NetworkValidation(&net).GetLogger());
    const int handle = net.AddNode(type, id.c_str());
    mark.RaiseOnStatus(handle < 0 ? handle : 0, "Network.AddNode");
    return handle;
}

int AddNodeWithoutId(QUV_network& net, int type) {
    const LogMark mark(NetworkValidation(&net).GetLogger());
    const int handle = net.AddNode(type, nullptr);
    mark.RaiseOnStatus(handle < 0 ? handle : 0, "Network.AddNode");
    return handle;
}

// The handle goes to the engine unchecked: it answers a bad one with -2.
void DeleteNode(QUV_network& net, int handle) {
    RaiseOnLoggedStatus(NetworkValidation(&net), "Network.DeleteNode",
                        [&] { return net.DeleteNode(handle); });
}

// The engine ends an iteration with -2; Python sees -1.
int IterationHandle(int handle) {
    return handle < 0 ? -1 : handle;
}

int GetFirstNode(QUV_network& net) {
    return IterationHandle(NetworkValidation(&net).GetFirstNode());
}

int GetNextNode(QUV_network& net, int handle) {
    return IterationHandle(NetworkValidation(&net).GetNextNode(handle));
}

std::string GetNextNodeId(QUV_network& net, int handle) {
    const int next = GetNextNode(net, handle);
    return next < 0 ? std::string() : NodeIdText(NodeHandleValidation(&net, next));
}

std::string GetNodeName(QUV_network& net, int handle) {
    return TextOrEmpty(NodeHandleValidation(&net, handle).GetHeader().GetName());
}

void SetNodeName(QUV_network& net, int handle, std::string name) {
    WholeTextValidation(name, -2, "Network.SetNodeName");
    RaiseOnStatus(NodeHandleValidation(&net, handle).GetHeader().SetName(name.c_str()),
                  "Network.SetNodeName");
}

std::string GetNodeDescription(QUV_network& net, int handle) {
    return TextOrEmpty(NodeHandleValidation(&net, handle).GetHeader().GetComment());
}

void SetNodeDescription(QUV_network& net, int handle, std::string text) {
    RaiseOnStatus(NodeHandleValidation(&net, handle).GetHeader().SetComment(text.c_str()),
                  "Network.SetNodeDescription");
}

void SetNodeId(QUV_network& net, int handle, std::string newId) {
    WholeTextValidation(newId, -30, "Network.SetNodeId");
    QUV_node& node = NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeId", [&] { return node.GetHeader().SetId(newId.c_str()); });
}

int GetNodeType(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).GetDefinition()->GetType();
}

void SetNodeType(QUV_network& net, int handle, int type) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeType", [&] { return node.ChangeType(type); });
}

std::vector<int> GetParents(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetParents());
}

std::vector<std::string> GetParentIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetParents());
}

std::vector<int> GetChildren(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetChildren());
}

std::vector<std::string> GetChildIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetChildren());
}

int GetOutcomeCount(QUV_network& net, int handle) {
    // Kinds without outcomes answer a status (-51), which must not pass for a count.
    const QUV_node& node = NodeHandleValidation(&net, handle);
    const int count = node.GetDefinition()->GetNumberOfOutcomes();
    if (count < 0) RaiseError(count, "Network.GetOutcomeCount", OutcomesRefusal(node));
    return count;
}

std::vector<std::string> GetOutcomeIds(QUV_network& net, int handle) {
    const QUV_node& node = NodeHandleValidation(&net, handle);
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    // The conversion's own text, then which node has no outcomes and why.
    if (ids == nullptr) RaiseError(-2, "IdArrayToVector", "ID Array is NULL. " + OutcomesRefusal(node));
    return IdArrayToVector(ids);
}

std::string GetOutcomeId(QUV_network& net, int handle, int outcome) {
    const QUV_idArray* ids = OutcomeIndexValidation(&net, handle, outcome).GetDefinition()->GetOutcomeIds();
    return ids != nullptr ? TextOrEmpty(ids->At(outcome)) : std::string();
}

bool HasOutcomeIds(QUV_network& net, int handle) {
    return DiscreteDefinitionValidation(&net, handle).HasOutcomeIds();
}

// The engine says why it refuses an outcome edit; a kind without outcomes of its own is named here.
void EditOutcomes(QUV_network& net, const QUV_node& node, const char* context,
                  const std::function<int()>& edit) {
    RaiseOnLoggedStatus(net, context, edit, [&](int) { return OutcomesRefusal(node); });
}

void AddOutcome(QUV_network& net, int handle, std::string id) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    EditOutcomes(net, node, "Network.AddOutcome",
                 [&] { return node.GetDefinition()->AddOutcome(id.c_str()); });
}

void InsertOutcome(QUV_network& net, int handle, int position, std::string id) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    EditOutcomes(net, node, "Network.InsertOutcome",
                 [&] { return node.GetDefinition()->InsertOutcome(position, id.c_str()); });
}

void DeleteOutcome(QUV_network& net, int handle, int outcome) {
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    EditOutcomes(net, node, "Network.DeleteOutcome",
                 [&] { return node.GetDefinition()->DeleteOutcome(outcome); });
}

// A refused rename leaves the outcome as it was and raises with the engine's status.
void SetOutcomeId(QUV_network& net, int handle, int outcome, std::string newId) {
    WholeTextValidation(newId, -2, "Network.SetOutcomeId");
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    EditOutcomes(net, node, "Network.SetOutcomeId",
                 [&] { return node.GetDefinition()->RenameOutcome(outcome, newId.c_str()); });
}

}  // namespace

void AddNetworkNodeMethods(NetworkClass& cls) {
    const char* addNodeDoc = "Adds a node to the network";
    cls.def(
           "add_node",
           [](PyNetwork& self, Wrp::NodeType type, const std::string& id) {
               return AddNodeWithId(self.net, type, id);
           },
           addNodeDoc, py::arg("node_type"), py::arg("node_id"))
        .def(
            "add_node", [](PyNetwork& self, Wrp::NodeType type) { return AddNodeWithoutId(self.net, type); },
            addNodeDoc, py::arg("node_type"))
        .def("add_node", [](PyNetwork& self) { return AddNodeWithoutId(self.net, Wrp::CPT); }, addNodeDoc);
    DefNodeMethod(cls, "delete_node", "Deletes a node", &DeleteNode);
    cls.def(
           "get_node_count", [](PyNetwork& self) { return NetworkValidation(&self.net).GetNumberOfNodes(); },
           "Returns number of nodes in network")
        .def(
            "get_all_nodes",
            [](PyNetwork& self) {
                QUV_intArray handles;
                NetworkValidation(&self.net).GetAllNodes(handles);
                return ToVector(handles);
            },
            "Returns handles to all nodes")
        .def(
            "get_all_node_ids",
            [](PyNetwork& self) {
                QUV_idArray ids;
                NetworkValidation(&self.net).GetAllNodeIds(ids);
                return ToVector(ids);
            },
            "Returns IDs of all nodes")
        .def(
            "get_first_node", [](PyNetwork& self) { return GetFirstNode(self.net); },
            "Returns handle to first node")
        .def(
            "get_first_node_id",
            [](PyNetwork& self) {
                return NodeIdText(NodeHandleValidation(&self.net, GetFirstNode(self.net)));
            },
            "Returns ID of first node");
    DefNodeMethod(cls, "get_next_node", "Returns next node handle", &GetNextNode);
    DefNodeMethod(cls, "get_next_node_id", "Returns next node ID", &GetNextNodeId);
    cls.def(
           "get_node", [](PyNetwork& self, const std::string& id) { return NodeIdToHandle(&self.net, id); },
           "Returns node handle", py::arg("node_id"))
        .def(
            "get_node_id",
            [](PyNetwork& self, int handle) { return NodeIdText(NodeHandleValidation(&self.net, handle)); },
            "Returns ID of node", py::arg("node_handle"))
        .def(
            "set_node_id",
            [](PyNetwork& self, int handle, const std::string& newId) { SetNodeId(self.net, handle, newId); },
            "Sets ID of a node", py::arg("node_handle"), py::arg("new_id"))
        .def(
            "set_node_id",
            [](PyNetwork& self, const std::string& oldId, const std::string& newId) {
                SetNodeId(self.net, NodeIdToHandle(&self.net, oldId), newId);
            },
            "Sets ID of a node", py::arg("old_id"), py::arg("new_id"));
    DefNodeMethod(cls, "get_node_name", "Returns node name", &GetNodeName);
    // Both arguments of set_node_name are positional only.
    cls.def(
           "set_node_name",
           [](PyNetwork& self, int handle, const std::string& name) { SetNodeName(self.net, handle, name); },
           "Sets name of a node")
        .def(
            "set_node_name",
            [](PyNetwork& self, const std::string& id, const std::string& name) {
                SetNodeName(self.net, NodeIdToHandle(&self.net, id), name);
            },
            "Sets name of a node");
    DefNodeMethod(cls, "get_node_description", "Returns description of a node", &GetNodeDescription);
    DefNodeMethod(cls, "set_node_description", "Sets node description", &SetNodeDescription,
                  py::arg("new_node_description"));
    DefNodeMethod(cls, "get_node_type", "Returns node type", &GetNodeType);
    DefNodeMethod(cls, "set_node_type", "Sets type of node", &SetNodeType, py::arg("new_node_type"));

    // Arcs: only the engine checks the handles of these two, and says why it refuses an arc.
    cls.def(
           "add_arc",
           [](PyNetwork& self, int parent, int child) {
               QUV_network& net = NetworkValidation(&self.net);
               RaiseOnLoggedStatus(net, "Network.AddArc",
                                   [&] { return net.AddArc(parent, child, QUV_ORDINARY_ARC); });
           },
           "Adds a directed arc between two nodes", py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "add_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                const int parent = NodeIdToHandle(&self.net, parentId);
                const int child = NodeIdToHandle(&self.net, childId);
                RaiseOnLoggedStatus(self.net, "Network.AddArc",
                                    [&] { return self.net.AddArc(parent, child, QUV_ORDINARY_ARC); });
            },
            "Adds a directed arc between two nodes", py::arg("parent_id"), py::arg("child_id"))
        .def(
            "delete_arc",
            [](PyNetwork& self, int parent, int child) {
                QUV_network& net = NetworkValidation(&self.net);
                RaiseOnLoggedStatus(net, "Network.DeleteArc",
                                    [&] { return net.DeleteArc(parent, child, QUV_ORDINARY_ARC); });
            },
            "Removes an arc between two nodes", py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "delete_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                const int parent = NodeIdToHandle(&self.net, parentId);
                const int child = NodeIdToHandle(&self.net, childId);
                RaiseOnLoggedStatus(self.net, "Network.DeleteArc",
                                    [&] { return self.net.DeleteArc(parent, child, QUV_ORDINARY_ARC); });
            },
            "Removes an arc between two nodes", py::arg("parent_id"), py::arg("child_id"));
    DefNodeMethod(cls, "get_parents", "Returns parent node handles", &GetParents);
    DefNodeMethod(cls, "get_parent_ids", "Returns parent node IDs", &GetParentIds);
    DefNodeMethod(cls, "get_children", "Returns child node handles", &GetChildren);
    DefNodeMethod(cls, "get_child_ids", "Returns child node IDs", &GetChildIds);

    // Outcomes.
    DefNodeMethod(cls, "get_outcome_count", "Returns number of outcomes for a node", &GetOutcomeCount);
    // The node argument of get_outcome_ids is positional only.
    cls.def(
           "get_outcome_ids", [](PyNetwork& self, int handle) { return GetOutcomeIds(self.net, handle); },
           "Returns all outcome IDs")
        .def(
            "get_outcome_ids",
            [](PyNetwork& self, const std::string& id) {
                return GetOutcomeIds(self.net, NodeIdToHandle(&self.net, id));
            },
            "Returns all outcome IDs");
    DefNodeMethod(cls, "get_outcome_id", "Returns ID of outcome", &GetOutcomeId, py::arg("outcome_index"));
    DefNodeMethod(cls, "has_outcome_ids", "Returns true if node uses outcome IDs", &HasOutcomeIds);
    DefNodeMethod(cls, "add_outcome", "Adds an outcome to a node", &AddOutcome, py::arg("outcome_id"));
    DefNodeMethod(cls, "insert_outcome", "Inserts a new outcome to a node", &InsertOutcome,
                  py::arg("outcome_index"), py::arg("outcome_id"));
    DefNodeOutcomeMethod(cls, "delete_outcome", "Deletes an outcome from a node", &DeleteOutcome);
    // set_outcome_id names its outcome arguments old_outcome_id / outcome_index.
    const char* setOutcomeIdDoc = "Sets ID of an outcome";
    cls.def(
           "set_outcome_id",
           [](PyNetwork& self, int handle, const std::string& oldId, const std::string& newId) {
               SetOutcomeId(self.net, handle, OutcomeIdToIndex(&self.net, handle, oldId), newId);
           },
           setOutcomeIdDoc, py::arg("node_handle"), py::arg("old_outcome_id"), py::arg("new_outcome_id"))
        .def(
            "set_outcome_id",
            [](PyNetwork& self, const std::string& id, const std::string& oldId, const std::string& newId) {
                const int handle = NodeIdToHandle(&self.net, id);
                SetOutcomeId(self.net, handle, OutcomeIdToIndex(&self.net, handle, oldId), newId);
            },
            setOutcomeIdDoc, py::arg("node_id"), py::arg("old_outcome_id"), py::arg("new_outcome_id"))
        .def(
            "set_outcome_id",
            [](PyNetwork& self, int handle, int outcome, const std::string& newId) {
                SetOutcomeId(self.net, handle, outcome, newId);
            },
            setOutcomeIdDoc, py::arg("node_handle"), py::arg("outcome_index"), py::arg("new_outcome_id"))
        .def(
            "set_outcome_id",
            [](PyNetwork& self, const std::string& id, int outcome, const std::string& newId) {
                SetOutcomeId(self.net, NodeIdToHandle(&self.net, id), outcome, newId);
            },
            setOutcomeIdDoc, py::arg("node_id"), py::arg("outcome_index"), py::arg("new_outcome_id"));
}
