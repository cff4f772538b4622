#include "python/bind_sensitivity.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/node_def.h"
#include "python/errors.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

std::vector<double> Cells(const QUV_doubleMatrix* m) {
    if (!m || m->GetSize() == 0) return {};
    return std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

// Core `Sensitivity.GetNodeSensitivity`.
PyNodeSensitivity GetNodeSensitivity(PySensitivityResults& self, int src, int dst, int outcome) {
    if (!self.results) RaiseNullObject();
    QUV_network* net = self.net;
    const QUV_node& destination = NodeHandleValidation(net, dst);
    // A utility or MAU node has one expected utility, read as outcome 0.
    const bool utility = (destination.GetDefinition()->GetType() & QUV_TYPE_BIT_UTILITY) != 0;
    if (!utility || outcome != 0) OutcomeIndexValidation(net, dst, outcome);
    NodeHandleValidation(net, src);
    // Results kept for a node deleted since must not pass for the node that took its slot.
    if (self.results->IsStale(*net, dst) || self.results->IsStale(*net, src)) {
        RaiseError(-2, "Sensitivity.GetNodeSensitivity",
                   "A node the results were computed for was deleted, or its place taken by another, since");
    }
    if (net->IsTarget(dst) == 0) {
        RaiseError(1, "Cannot get Sensitivity Analisis.\nDestination node '" + NodeIdText(destination) + "' is not a target");
    }
    if (const std::string* why = self.results->GetRefusal(src)) RaiseError(-51, "Sensitivity.GetNodeSensitivity", *why);
    const int64_t key = QUV_sensitivityKey(dst, outcome);
    std::vector<const QUV_doubleMatrix*> tables;
    self.results->GetNodeSensitivity(src, key, tables);
    if (tables.empty()) {
        RaiseError(1, "Sensitivity Analisis Coefficient array is empty",
                   "The results hold no coefficients of node '" + NodeIdText(*net->GetNode(src)) +
                       "' for node '" + NodeIdText(destination) +
                       "': they cover the nodes whose tables its beliefs depend on");
    }
    PyNodeSensitivity out;
    out.sensitivity = Cells(self.results->FindCoefficients(src, key));
    out.coeff_a = Cells(tables[0]);
    out.coeff_b = Cells(tables[1]);
    if (tables.size() == 4) {
        out.coeff_c = Cells(tables[2]);
        out.coeff_d = Cells(tables[3]);
    }
    return out;
}

}  // namespace

void AddNetworkSensitivityMethods(NetworkClass& cls) {
    cls.def(
        "calc_sensitivity",
        [](PyNetwork& network) {
            // Taking the wrapper itself lets pybind11 refuse another kind of object with its TypeError;
            // the Python object that keeps the network alive is the instance registered for it.
            PySensitivityResults results;
            results.net = &NetworkValidation(&network.net);
            results.results = std::make_shared<QUV_sensitivityResults>();
            results.owner = py::cast(&network, py::return_value_policy::reference);
            const LogMark mark(network.net.GetLogger());
            mark.RaiseOnStatus(results.results->Calculate(network.net, true), "Sensitivity Analisis Calculation failed");
            return results;
        },
        "Performs sensitivity analysis for a node");
}

void AddConstructors(Of<PySensitivityResults>) {
    BoundClass<PySensitivityResults>().def(py::init([](const PySensitivityResults& other) { return PySensitivityResults(other); }));
}

void AddMethods(Of<PySensitivityResults>) {
    auto cls = BoundClass<PySensitivityResults>();
    const char* doc = "Gets sensitivity data for a node";
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, int src, int dst, int outcome) { return GetNodeSensitivity(self, src, dst, outcome); },
        doc, py::arg("src_handle"), py::arg("dst_handle"), py::arg("dst_outcome_index"));
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, int src, const std::string& dst, const std::string& outcome) {
            const int d = NodeIdToHandle(self.net, dst);
            return GetNodeSensitivity(self, src, d, OutcomeIdToIndex(self.net, d, outcome));
        },
        doc, py::arg("src_handle"), py::arg("dst_id"), py::arg("dst_outcome_id"));
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, const std::string& src, const std::string& dst, const std::string& outcome) {
            const int s = NodeIdToHandle(self.net, src);
            const int d = NodeIdToHandle(self.net, dst);
            return GetNodeSensitivity(self, s, d, OutcomeIdToIndex(self.net, d, outcome));
        },
        doc, py::arg("src_id"), py::arg("dst_id"), py::arg("dst_outcome_id"));
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, const std::string& src, int dst, int outcome) {
            return GetNodeSensitivity(self, NodeIdToHandle(self.net, src), dst, outcome);
        },
        doc, py::arg("src_id"), py::arg("dst_handle"), py::arg("dst_outcome_index"));
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
