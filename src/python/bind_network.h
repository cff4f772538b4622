#pragma once

// Registration of the Python class `Network`, split by method family over bind_network*.cpp, and the
// helpers that give every node method its two overloads: by node handle and by node identifier.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>

#include "python/bind_steps.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

using NetworkClass = pybind11::class_<PyNetwork>;

void AddConstructors(Of<PyNetwork>);
// The class docstring, beside the constructors it describes.
const char* ClassDoc(Of<PyNetwork>);
// Every method of `Network`, family by family, ending with `__copy__` and `__deepcopy__`.
void AddMethods(Of<PyNetwork>);

// Method families (one translation unit each).
void AddNetworkLifeCycleMethods(NetworkClass& cls);
void AddNetworkFileMethods(NetworkClass& cls);
void AddNetworkNodeMethods(NetworkClass& cls);
void AddNetworkDefinitionMethods(NetworkClass& cls);
void AddNetworkEquationMethods(NetworkClass& cls);
// Noisy-MAX strengths and expanded tables; DeMorgan prior belief, parent types and weights.
void AddNetworkCiMethods(NetworkClass& cls);
// set_mau_expressions and get_mau_expressions.
void AddNetworkDecisionMethods(NetworkClass& cls);
void AddNetworkEvidenceMethods(NetworkClass& cls);
void AddNetworkLayoutMethods(NetworkClass& cls);
// The case library: cases, their texts, stamps, evidence and targets.
void AddNetworkCaseMethods(NetworkClass& cls);
// update_beliefs, prob_evidence and get_node_value.
void AddNetworkInferenceMethods(NetworkClass& cls);
// Diagnostic roles, outcome attributes, default outcomes, costs and cost arcs.
void AddNetworkDiagMethods(NetworkClass& cls);
// Dynamic networks: slices, temporal types, arcs, evidence, definitions, equations, unrolling, plate.
void AddNetworkTemporalMethods(NetworkClass& cls);
// `calc_sensitivity` (bind_sensitivity.cpp).
void AddNetworkSensitivityMethods(NetworkClass& cls);

// Registers `name` twice: (node_handle: int, rest...) and (node_id: str, rest...). The identifier form
// resolves the node first and then does exactly what the handle form does. `names` are the keyword
// names of the remaining arguments. The docstring goes with the identifier form, the last.
template <class R, class... Args, class... Names>
void DefNodeMethod(NetworkClass& cls, const char* name, const char* doc, R (*op)(QUV_network&, int, Args...),
                   const Names&... names) {
    cls.def(
        name,
        [op](PyNetwork& self, int handle, Args... args) -> R {
            return op(self.net, handle, std::move(args)...);
        },
        kDocBelow, pybind11::arg("node_handle"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, Args... args) -> R {
            return op(self.net, NodeIdToHandle(&self.net, id), std::move(args)...);
        },
        doc, pybind11::arg("node_id"), names...);
}

// As DefNodeMethod for methods that also take an outcome, given by index or by identifier: four
// overloads. The node is resolved before the outcome identifier. The docstring goes with the last.
template <class R, class... Args, class... Names>
void DefNodeOutcomeMethod(NetworkClass& cls, const char* name, const char* doc,
                          R (*op)(QUV_network&, int, int, Args...), const Names&... names) {
    namespace py = pybind11;
    cls.def(
        name,
        [op](PyNetwork& self, int handle, int outcome, Args... args) -> R {
            return op(self.net, handle, outcome, std::move(args)...);
        },
        kDocBelow, py::arg("node_handle"), py::arg("outcome_index"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, int handle, const std::string& outcomeId, Args... args) -> R {
            return op(self.net, handle, OutcomeIdToIndex(&self.net, handle, outcomeId), std::move(args)...);
        },
        kDocBelow, py::arg("node_handle"), py::arg("outcome_id"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, int outcome, Args... args) -> R {
            return op(self.net, NodeIdToHandle(&self.net, id), outcome, std::move(args)...);
        },
        kDocBelow, py::arg("node_id"), py::arg("outcome_index"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, const std::string& outcomeId, Args... args) -> R {
            const int handle = NodeIdToHandle(&self.net, id);
            return op(self.net, handle, OutcomeIdToIndex(&self.net, handle, outcomeId), std::move(args)...);
        },
        doc, py::arg("node_id"), py::arg("outcome_id"), names...);
}
