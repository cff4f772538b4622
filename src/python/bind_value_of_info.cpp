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

std::vector<int> Handles(const QUV_intArray& list) { return std::vector<int>(list.begin(), list.end()); }

// One node operation by handle: the check, the engine call, the error under the context the caller
// builds from the node's identifier.
template <class Op, class Context>
void NodeOperation(PyValueOfInfo& self, int handle, Op op, Context context) {
    QUV_valueOfInfo& voi = Analysis(&self);
    const QUV_node& node = NodeHandleValidation(NetworkOf(self), handle);
    const int status = op(voi, handle);
    if (status != 0) RaiseError(status, context(NodeIdText(node)));
}

void AddNode(PyValueOfInfo& self, int h) {
    NodeOperation(self, h, [](QUV_valueOfInfo& v, int x) { return v.AddNode(x); }, [](const std::string& id) {
        return "ValueOfInfo.AddNode. Cannot add node " + id + " to ValueOfInfo object";
    });
}

void RemoveNode(PyValueOfInfo& self, int h) {
    NodeOperation(self, h, [](QUV_valueOfInfo& v, int x) { return v.RemoveNode(x); }, [](const std::string& id) {
        return "ValueOfInfo.RemoveNode. Cannot remove node " + id + " to ValueOfInfo object";
    });
}

void SetDecision(PyValueOfInfo& self, int h) {
    NodeOperation(self, h, [](QUV_valueOfInfo& v, int x) { return v.SetDecision(x); }, [](const std::string& id) {
        return "ValueOfInfo.SetDecision. Cannot set decision on ValueOfInfo object to node '" + id + "'";
    });
}

void SetPointOfView(PyValueOfInfo& self, int h) {
    NodeOperation(self, h, [](QUV_valueOfInfo& v, int x) { return v.SetPointOfView(x); }, [](const std::string& id) {
        return "Cannot set point of view on ValueOfInfo object to node '" + id + "'";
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
    Analysis(&self);
    return NodeIdText(NodeHandleValidation(NetworkOf(self), handle));
}

}  // namespace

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
            RaiseOnStatus(voi.GetNetwork()->UpdateValueOfInfo(voi), "ValueOfInformation.Update");
        },
        "Updates VOI analysis");
    DefNode(cls, "add_node", "Adds a node to value of information analysis", &AddNode);
    DefNode(cls, "remove_node", "Removes a node from VOI", &RemoveNode);
    cls.def("get_all_nodes", [](PyValueOfInfo& self) { return Handles(Analysis(&self).GetNodes()); },
            "Gets all nodes in VOI");
    cls.def(
        "get_all_node_ids",
        [](PyValueOfInfo& self) { return HandlesToNodeIds(NetworkOf(self), Analysis(&self).GetNodes()); },
        "Gets IDs of all nodes in VOI");
    DefNode(cls, "set_decision", "Sets a decision node", &SetDecision);
    cls.def("get_decision", [](PyValueOfInfo& self) { return Analysis(&self).GetDecision(); },
            "Gets a specific decision node");
    cls.def("get_decision_id", [](PyValueOfInfo& self) { return IdOf(self, Analysis(&self).GetDecision()); },
            "Gets the ID of a decision node");
    cls.def("get_all_decisions", [](PyValueOfInfo& self) { return Handles(Analysis(&self).GetDecisions()); },
            "Gets all decision nodes");
    cls.def(
        "get_all_decision_ids",
        [](PyValueOfInfo& self) { return HandlesToNodeIds(NetworkOf(self), Analysis(&self).GetDecisions()); },
        "Gets IDs of all decision nodes");
    cls.def("get_all_actions", [](PyValueOfInfo& self) { return Handles(Analysis(&self).GetActions()); },
            "Gets all action nodes");
    cls.def(
        "get_all_action_ids",
        [](PyValueOfInfo& self) { return HandlesToNodeIds(NetworkOf(self), Analysis(&self).GetActions()); },
        "Gets IDs of all actions");
    DefNode(cls, "set_point_of_view", "Sets point of view node", &SetPointOfView);
    cls.def("get_point_of_view", [](PyValueOfInfo& self) { return Analysis(&self).GetPointOfView(); },
            "Gets current point of view node");
    cls.def("get_point_of_view_id",
            [](PyValueOfInfo& self) { return IdOf(self, Analysis(&self).GetPointOfView()); },
            "Gets ID of current point of view");
    cls.def("get_indexing_nodes", [](PyValueOfInfo& self) { return Handles(Analysis(&self).GetIndexingNodes()); },
            "Gets indexing nodes");
    cls.def(
        "get_indexing_node_ids",
        [](PyValueOfInfo& self) { return HandlesToNodeIds(NetworkOf(self), Analysis(&self).GetIndexingNodes()); },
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
