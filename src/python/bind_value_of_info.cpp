#include "python/bind_value_of_info.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "core/node.h"
#include "python/errors.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

QUV_valueOfInfo& Analysis(PyValueOfInfo* self) {
    if (!self) RaiseNullObject();
    return self->voi;
}

QUV_network* NetworkOf(PyValueOfInfo& self) { return self.net; }

constexpr const char* kStale =
    "A node the analysis names was deleted, or its place taken by another, since it was given";

// A list of kept handles, once each still names the node it named when kept: a node deleted since,
// or replaced by a new node in its slot, refuses the read with -2 under the context.
const QUV_intArray& Current(PyValueOfInfo& self, QUV_voiList which, const char* context) {
    QUV_valueOfInfo& voi = Analysis(&self);
    if (!voi.IsCurrent(which)) RaiseError(-2, context, kStale);
    switch (which) {
        case QUV_voiList::Nodes:
            return voi.GetNodes();
        case QUV_voiList::Decisions:
            return voi.GetDecisions();
        case QUV_voiList::Actions:
            return voi.GetActions();
        default:
            return voi.GetIndexingNodes();
    }
}

int CurrentHandle(PyValueOfInfo& self, QUV_voiList which, const char* context) {
    QUV_valueOfInfo& voi = Analysis(&self);
    if (!voi.IsCurrent(which)) RaiseError(-2, context, kStale);
    return which == QUV_voiList::Decision ? voi.GetDecision() : voi.GetPointOfView();
}

std::vector<int> Handles(const QUV_intArray& list) { return std::vector<int>(list.begin(), list.end()); }

// One node operation by handle: the check, the engine call, the error under the context the caller
// builds from the node's identifier.
// After the context, the reason (the analysis keeps its lists and logs nothing).
template <class Op, class Context, class Reason>
void NodeOperation(PyValueOfInfo& self, int handle, Op op, Context context, Reason reason) {
    QUV_valueOfInfo& voi = Analysis(&self);
    const QUV_node& node = NodeHandleValidation(NetworkOf(self), handle);
    const int status = op(voi, handle);
    if (status != 0) {
        RaiseError(status, context(NodeIdText(node)), reason(voi, "Node '" + NodeIdText(node) + "'"));
    }
}

bool Holds(const QUV_intArray& list, int handle) {
    return list.FindPosition(handle) >= 0;
}

void AddNode(PyValueOfInfo& self, int h) {
    NodeOperation(
        self, h, [](QUV_valueOfInfo& v, int x) { return v.AddNode(x); },
        [](const std::string& id) {
            return "ValueOfInfo.AddNode. Cannot add node " + id + " to ValueOfInfo object";
        },
        [](QUV_valueOfInfo&, const std::string& node) { return node + " is in the analysis already"; });
}

void RemoveNode(PyValueOfInfo& self, int h) {
    NodeOperation(
        self, h, [](QUV_valueOfInfo& v, int x) { return v.RemoveNode(x); },
        [](const std::string& id) {
            return "ValueOfInfo.RemoveNode. Cannot remove node " + id + " to ValueOfInfo object";
        },
        [](QUV_valueOfInfo&, const std::string& node) { return node + " is not in the analysis"; });
}

void SetDecision(PyValueOfInfo& self, int h) {
    NodeOperation(
        self, h, [](QUV_valueOfInfo& v, int x) { return v.SetDecision(x); },
        [](const std::string& id) {
            return "ValueOfInfo.SetDecision. Cannot set decision on ValueOfInfo object to node '" + id + "'";
        },
        [h](QUV_valueOfInfo& v, const std::string& node) {
            return Holds(v.GetDecisions(), h)
                       ? node + " comes before the point of view, which must not follow it"
                       : node + " is no decision of the network";
        });
}

void SetPointOfView(PyValueOfInfo& self, int h) {
    NodeOperation(
        self, h, [](QUV_valueOfInfo& v, int x) { return v.SetPointOfView(x); },
        [](const std::string& id) {
            return "Cannot set point of view on ValueOfInfo object to node '" + id + "'";
        },
        [h](QUV_valueOfInfo& v, const std::string& node) {
            return Holds(v.GetActions(), h)
                       ? node + " comes after the decision, which must not precede it"
                       : node + " is no decision or observation the decisions are made in";
        });
}

// Registers op under name twice: by node handle and by node identifier.
void DefNode(py::class_<PyValueOfInfo>& cls, const char* name, const char* doc, void (*op)(PyValueOfInfo&, int)) {
    cls.def(name, [op](PyValueOfInfo& self, int handle) { op(self, handle); }, doc, py::arg("node_handle"));
    cls.def(
        name,
        [op](PyValueOfInfo& self, const std::string& id) {
            Analysis(&self);
            op(self, NodeIdToHandle(NetworkOf(self), id));
        },
        doc, py::arg("node_id"));
}

std::string IdOf(PyValueOfInfo& self, int handle) {
    return NodeIdText(NodeHandleValidation(NetworkOf(self), handle));
}

}  // namespace

const char* ClassDoc(Of<PyValueOfInfo>) {
    return R"doc(Value of Information analysis results)doc";
}

void AddConstructors(Of<PyValueOfInfo>) {
    auto cls = BoundClass<PyValueOfInfo>();
    cls.def(py::init([](PyNetwork& network) {
                PyValueOfInfo w;
                w.owner = py::cast(&network, py::return_value_policy::reference);
                w.net = &network.net;
                w.voi = QUV_valueOfInfo(&network.net);
                return w;
            }));
    cls.def(py::init([](const PyValueOfInfo& other) { return PyValueOfInfo(other); }));
}

void AddMethods(Of<PyValueOfInfo>) {
    auto cls = BoundClass<PyValueOfInfo>();
    cls.def(
        "update",
        [](PyValueOfInfo& self) {
            QUV_valueOfInfo& voi = Analysis(&self);
            if (!voi.GetNetwork()) RaiseNullObject();
            QUV_network& net = *voi.GetNetwork();
            RaiseOnLoggedStatus(
                net, "ValueOfInformation.Update", [&] { return net.UpdateValueOfInfo(voi); },
                [](int) { return std::string("The values of information could not be computed"); });
        },
        "Updates VOI analysis");
    DefNode(cls, "add_node", "Adds a node to value of information analysis", &AddNode);
    DefNode(cls, "remove_node", "Removes a node from VOI", &RemoveNode);
    cls.def(
        "get_all_nodes",
        [](PyValueOfInfo& self) { return Handles(Current(self, QUV_voiList::Nodes, "ValueOfInfo.GetAllNodes")); },
        "Gets all nodes in VOI");
    cls.def(
        "get_all_node_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self), Current(self, QUV_voiList::Nodes, "ValueOfInfo.GetAllNodeIds"));
        },
        "Gets IDs of all nodes in VOI");
    DefNode(cls, "set_decision", "Sets a decision node", &SetDecision);
    cls.def(
        "get_decision",
        [](PyValueOfInfo& self) { return CurrentHandle(self, QUV_voiList::Decision, "ValueOfInfo.GetDecision"); },
        "Gets a specific decision node");
    cls.def(
        "get_decision_id",
        [](PyValueOfInfo& self) {
            return IdOf(self, CurrentHandle(self, QUV_voiList::Decision, "ValueOfInfo.GetDecisionId"));
        },
        "Gets the ID of a decision node");
    cls.def(
        "get_all_decisions",
        [](PyValueOfInfo& self) {
            return Handles(Current(self, QUV_voiList::Decisions, "ValueOfInfo.GetAllDecisions"));
        },
        "Gets all decision nodes");
    cls.def(
        "get_all_decision_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self),
                                    Current(self, QUV_voiList::Decisions, "ValueOfInfo.GetAllDecisionIds"));
        },
        "Gets IDs of all decision nodes");
    cls.def(
        "get_all_actions",
        [](PyValueOfInfo& self) { return Handles(Current(self, QUV_voiList::Actions, "ValueOfInfo.GetAllActions")); },
        "Gets all action nodes");
    cls.def(
        "get_all_action_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self),
                                    Current(self, QUV_voiList::Actions, "ValueOfInfo.GetAllActionIds"));
        },
        "Gets IDs of all actions");
    DefNode(cls, "set_point_of_view", "Sets point of view node", &SetPointOfView);
    cls.def(
        "get_point_of_view",
        [](PyValueOfInfo& self) {
            return CurrentHandle(self, QUV_voiList::PointOfView, "ValueOfInfo.GetPointOfView");
        },
        "Gets current point of view node");
    cls.def(
        "get_point_of_view_id",
        [](PyValueOfInfo& self) {
            return IdOf(self, CurrentHandle(self, QUV_voiList::PointOfView, "ValueOfInfo.GetPointOfViewId"));
        },
        "Gets ID of current point of view");
    cls.def(
        "get_indexing_nodes",
        [](PyValueOfInfo& self) {
            return Handles(Current(self, QUV_voiList::IndexingNodes, "ValueOfInfo.GetIndexingNodes"));
        },
        "Gets indexing nodes");
    cls.def(
        "get_indexing_node_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self),
                                    Current(self, QUV_voiList::IndexingNodes, "ValueOfInfo.GetIndexingNodeIds"));
        },
        "Gets IDs of indexing nodes");
    cls.def(
        "get_values",
        [](PyValueOfInfo& self) {
            const QUV_doubleMatrix& values = Analysis(&self).GetValues();
            return std::vector<double>(values.GetData(), values.GetData() + values.GetSize());
        },
        "Gets computed VOI values");
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
