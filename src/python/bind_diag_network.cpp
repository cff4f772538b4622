// `DiagNetwork`: troubleshooting over a diagnostic network, and the ordering of its results.

#include "python/bind_diag_network.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "python/enums.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Probability of a fault whose node has no valid value: in `update` (sorted as -1.0) and in `get_fault`.
constexpr double kUpdateNoValue = 1.1125369292536007e-307;
constexpr double kGetFaultNoValue = 2.2250738585072014e-308;

QUV_diagNetwork& Diag(PyDiagNetwork& self) {
    if (!self.diagnosis) RaiseNullObject();
    return *self.diagnosis;
}

// The diagnostic network for a call that reads or changes its faults, tests or observations: -2 under
// the call's context once a node was added, deleted, replaced or reshaped, until `restart`; the text
// says so, since nothing else tells this refusal from the others that give -2.
QUV_diagNetwork& Session(PyDiagNetwork& self, const char* context) {
    QUV_diagNetwork& diag = Diag(self);
    if (!diag.IsStructureCurrent()) {
        RaiseError(-2, context,
                   "The network changed since the diagnosis was built or last restarted; restart() brings the "
                   "diagnosis up to date");
    }
    return diag;
}

void FaultIndexValidation(QUV_diagNetwork& diag, int index) {
    if (index < 0 || index >= diag.GetFaultCount()) {
        RaiseCheck(-4, "Invalid fault index " + std::to_string(index) + "; valid indices are 0.." +
                           std::to_string(diag.GetFaultCount() - 1));
    }
}

PyFaultInfo MakeFaultInfo(QUV_diagNetwork& diag, int index, double noValue) {
    PyFaultInfo info;
    const QUV_diagFault& fault = diag.GetFaults()[index];
    info.index = index;
    info.node = fault.node;
    info.outcome = fault.outcome;
    double p = 0.0;
    info.probability = diag.GetFaultProbability(index, p) == 0 ? p : noValue;
    return info;
}

PyObservationInfo MakeObservationInfo(QUV_diagNetwork& diag, const QUV_diagTestInfo& record, int node) {
    PyObservationInfo info;
    info.node = node;
    info.measure = record.entropy >= 0.0 ? record.entropy : record.strength;
    info.cost = record.cost;
    info.info_gain = record.strength;
    // The block's own geometry: the test's outcome probabilities, then the pursued fault states under
    // each outcome. An equation test is ranked over the intervals of its discretized copy, which its
    // definition does not report as outcomes.
    const long long priorsAt = record.testProbsOffset;
    const long long posteriorsAt = record.faultProbsOffset;
    const long long end = record.measuresOffset;
    const std::vector<double>& details = diag.GetDetails();
    if (priorsAt < 0 || posteriorsAt < priorsAt || end < posteriorsAt ||
        end > static_cast<long long>(details.size())) {
        return info;
    }
    info.observation_priors.assign(details.begin() + priorsAt, details.begin() + posteriorsAt);
    info.fault_posteriors.assign(details.begin() + posteriorsAt, details.begin() + end);
    return info;
}

// Test order: ordinary values by magnitude, largest first; then the no-value mark, the not-available
// mark, NaN.
int TestClass(double x) {
    if (std::isnan(x)) return 3;
    if (x == QUV_NOT_AVAILABLE_VALUE) return 2;
    if (x == kUpdateNoValue) return 1;
    return 0;
}

void SortTests(std::vector<PyObservationInfo>& tests) {
    std::stable_sort(tests.begin(), tests.end(), [](const PyObservationInfo& a, const PyObservationInfo& b) {
        const int ca = TestClass(a.info_gain);
        const int cb = TestClass(b.info_gain);
        if (ca != cb) return ca < cb;
        return ca == 0 && std::fabs(a.info_gain) > std::fabs(b.info_gain);
    });
}

void SortFaults(std::vector<PyFaultInfo>& faults) {
    auto key = [](const PyFaultInfo& f) { return f.probability == kUpdateNoValue ? -1.0 : f.probability; };
    std::stable_sort(faults.begin(), faults.end(), [&](const PyFaultInfo& a, const PyFaultInfo& b) {
        if (key(a) != key(b)) return key(a) > key(b);
        if (a.is_pursued != b.is_pursued) return a.is_pursued;
        if (a.node != b.node) return a.node < b.node;
        return a.outcome < b.outcome;
    });
}

// Why the ranking refused to run when the engine says nothing: a mandatory observation still missing,
// or no fault pursued.
std::string UpdateRefusal(const QUV_network& net, QUV_diagNetwork& diag, int status) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        if (node.GetDiagType() == 1 && node.IsMandatory() && !node.GetValue()->HasEvidence()) {
            return "The mandatory observation '" + NodeIdText(node) + "' is not made yet";
        }
    }
    if (diag.GetPursuedFaults().GetSize() == 0) return "No fault is pursued";
    if (status == -43) {
        return "A belief update of the ranking found every potential zero: the evidence is impossible";
    }
    return "A belief update of the ranking failed";
}

PyDiagResults Update(PyDiagNetwork& self) {
    QUV_diagNetwork& diag = Session(self, "DiagNetwork.Update ComputeTestStrengths");
    diag.UpdateFaultBeliefs();
    RaiseOnLoggedStatus(
        *self.network, "DiagNetwork.Update ComputeTestStrengths", [&] { return diag.Update(); },
        [&](int status) { return UpdateRefusal(*self.network, diag, status); });
    PyDiagResults results;
    for (int i = 0; i < diag.GetFaultCount(); ++i) results.faults.push_back(MakeFaultInfo(diag, i, kUpdateNoValue));
    for (int i : diag.GetPursuedFaults()) {
        if (diag.IsFaultIndexValid(i)) results.faults[static_cast<size_t>(i)].is_pursued = true;
    }
    const QUV_intArray& tests = diag.GetUnperformedTests();
    const std::vector<QUV_diagTestInfo>& records = diag.GetTestResults();
    for (int i = 0; i < tests.GetSize() && i < static_cast<int>(records.size()); ++i) {
        results.observations.push_back(MakeObservationInfo(diag, records[i], tests[i]));
    }
    SortTests(results.observations);
    SortFaults(results.faults);
    results.hasPastObservations = diag.IsPastObservationsMeasureEnabled();
    if (results.hasPastObservations) {
        for (const QUV_diagTestInfo& record : diag.GetPastObservations()) {
            results.pastObservations.push_back(MakeObservationInfo(diag, record, record.node));
        }
        SortTests(results.pastObservations);
    }
    return results;
}

void InstantiateObservation(PyDiagNetwork& self, int node, int outcome) {
    QUV_diagNetwork& diag = Session(self, "DiagNetwork.InstantiateObservation");
    const QUV_node& n = OutcomeIndexValidation(self.network, node, outcome);
    RaiseOnLoggedStatus(
        *self.network, "DiagNetwork.InstantiateObservation",
        [&] { return diag.InstantiateObservation(node, outcome); },
        [&](int status) {
            if (status == -4) {
                return "Node '" + NodeIdText(n) +
                       "' holds evidence that other observations imply: it is observed already";
            }
            return status == -51 ? NodeKindText(n) + ", which cannot be observed here"
                                 : "Node '" + NodeIdText(n) + "' refused the observation";
        });
}

void ReleaseObservation(PyDiagNetwork& self, int node) {
    QUV_diagNetwork& diag = Session(self, "DiagNetwork.ReleaseObservation");
    const QUV_node& n = NodeHandleValidation(self.network, node);
    RaiseOnLoggedStatus(
        *self.network, "DiagNetwork.ReleaseObservation", [&] { return diag.ReleaseObservation(node); },
        [&](int) { return "Node '" + NodeIdText(n) + "' holds no observation to release"; });
}

int GetFaultIndex(PyDiagNetwork& self, int node, int outcome) {
    const int index = Session(self, "DiagNetwork.GetFaultIndex").GetFaultIndex(node, outcome);
    if (index < 0) {
        const QUV_node* n = self.network->GetNode(node);
        RaiseError(index, "DiagNetwork.GetFaultIndex",
                   n ? "Outcome " + std::to_string(outcome) + " of node '" + NodeIdText(*n) + "' is no fault"
                     : "Handle " + std::to_string(node) + " names no node");
    }
    return index;
}

void SetEntropyCostRatio(PyDiagNetwork& self, double ratio) {
    QUV_diagNetwork& diag = Diag(self);
    // A NaN ratio would turn every strength into NaN.
    if (!(ratio > 0.0)) {
        RaiseError(1, "DiagNetwork.SetEntropyCostRatio",
                   "The ratio " + FormatNumber(ratio) + " must be a number above 0");
    }
    diag.SetEntropyCostRatio(ratio, 10.0 * ratio);
}

}  // namespace

const char* ClassDoc(Of<PyDiagNetwork>) {
    return R"doc(Wrapper for diagnostic Bayesian networks)doc";
}

void AddConstructors(Of<PyDiagNetwork>) {
    BoundClass<PyDiagNetwork>()
        .def(py::init([](PyNetwork& network) {
            auto self = std::make_unique<PyDiagNetwork>();
            // The registered Python object of this very Network, not a copy.
            self->networkRef = py::cast(&network, py::return_value_policy::reference);
            self->network = &network.net;
            self->diagnosis = std::make_unique<QUV_diagNetwork>(network.net);
            self->diagnosis->PursueMostLikelyFault();
            return self;
        }))
        .def(py::init([](PyDiagNetwork& other) {
            QUV_diagNetwork& source = Diag(other);
            auto self = std::make_unique<PyDiagNetwork>();
            self->networkRef = other.networkRef;
            self->network = other.network;
            self->diagnosis = std::make_unique<QUV_diagNetwork>(source, QUV_diagStateCopy{});
            self->detailedEntropy = other.detailedEntropy;
            self->diagnosis->PursueMostLikelyFault();
            return self;
        }));
}

void AddMethods(Of<PyDiagNetwork>) {
    using W = PyDiagNetwork;
    auto cls = BoundClass<W>();
    cls.def("update", &Update, "Updates the diagnostic reasoning state")
        .def(
            "restart", [](W& self) { Diag(self).Restart(); }, "Restarts diagnostic inference")
        .def(
            "get_multi_fault_algorithm",
            [](W& self) {
                return static_cast<Wrp::MultiFaultAlgorithmType>(Diag(self).GetMultiFaultAlgorithm());
            },
            "Gets current multi-fault reasoning algorithm")
        .def(
            "set_multi_fault_algorithm",
            [](W& self, Wrp::MultiFaultAlgorithmType type) {
                RaiseOnStatus(Diag(self).SetMultiFaultAlgorithm(static_cast<int>(type)),
                              "DiagNetwork.SetMultiFaultAlgorithm");
            },
            "Sets multi-fault reasoning algorithm", py::arg("type"))
        .def(
            "get_single_fault_algorithm",
            [](W& self) {
                return static_cast<Wrp::SingleFaultAlgorithmType>(Diag(self).GetSingleFaultAlgorithm());
            },
            "Gets current reasoning algorithm")
        .def(
            "set_single_fault_algorithm",
            [](W& self, Wrp::SingleFaultAlgorithmType type) {
                RaiseOnStatus(Diag(self).SetSingleFaultAlgorithm(static_cast<int>(type)),
                              "DiagNetwork.SetSingleFaultAlgorithm");
            },
            "Sets single-fault reasoning algorithm", py::arg("type"))
        .def(
            "get_d_sep", [](W& self) { return Diag(self).GetDSep(); }, "Gets d-separation state")
        .def(
            "set_d_sep", [](W& self, bool value) { Diag(self).SetDSep(value); }, "Sets d-separation state",
            py::arg("value"))
        .def(
            "set_detailed_entropy_enabled", [](W& self, bool enable) { self.detailedEntropy = enable; },
            "Enables or disables detailed entropy", py::arg("enable"))
        .def(
            "is_detailed_entropy_enabled", [](W& self) { return self.detailedEntropy; },
            "Checks if detailed entropy mode is enabled")
        .def(
            "set_pursued_fault",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.SetPursuedFault");
                FaultIndexValidation(diag, faultIndex);
                RaiseOnStatus(diag.SetPursuedFault(faultIndex), "DiagNetwork.SetPursuedFault");
            },
            "Sets a pursued fault", py::arg("fault_index"))
        .def(
            "set_pursued_faults",
            [](W& self, const std::vector<int>& faultIndices) {
                QUV_intArray indices;
                VectorToIntArray(faultIndices, indices);
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.SetPursuedFaults");
                RaiseOnLoggedStatus(
                    *self.network, "DiagNetwork.SetPursuedFaults",
                    [&] { return diag.SetPursuedFaults(indices); },
                    [&](int) {
                        for (int i : faultIndices) {
                            if (!diag.IsFaultIndexValid(i)) {
                                return "Fault index " + std::to_string(i) + " is out of range 0.." +
                                       std::to_string(diag.GetFaultCount() - 1);
                            }
                        }
                        return std::string("The list of faults to pursue is empty");
                    });
            },
            "Sets list of pursued faults", py::arg("fault_indices"))
        .def(
            "get_pursued_fault",
            [](W& self) { return Session(self, "DiagNetwork.GetPursuedFault").GetPursuedFault(); },
            "Gets pursued fault")
        .def(
            "get_pursued_faults",
            [](W& self) {
                return ToVector(Session(self, "DiagNetwork.GetPursuedFaults").GetPursuedFaults());
            },
            "Gets list of pursued faults")
        .def(
            "get_fault_count",
            [](W& self) { return Session(self, "DiagNetwork.GetFaultCount").GetFaultCount(); },
            "Gets total number of faults")
        .def(
            "get_unperformed_test_count",
            [](W& self) {
                return Session(self, "DiagNetwork.GetUnperformedTestCount").GetUnperformedTests().GetSize();
            },
            "Gets count of unperformed tests")
        .def(
            "get_unperformed_observations",
            [](W& self) {
                return ToVector(Session(self, "DiagNetwork.GetUnperformedObservations").GetUnperformedTests());
            },
            "Gets list of unperformed observations")
        .def(
            "get_unperformed_observation_ids",
            [](W& self) {
                const QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetUnperformedObservationIds");
                return HandlesToNodeIds(self.network, diag.GetUnperformedTests());
            },
            "Gets IDs of unperformed observations")
        .def("instantiate_observation", &InstantiateObservation, "Instantiates an observation",
             py::arg("node_handle"), py::arg("outcome_index"))
        .def(
            "instantiate_observation",
            [](W& self, int node, const std::string& outcomeId) {
                Session(self, "DiagNetwork.InstantiateObservation");
                InstantiateObservation(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            "Instantiates an observation", py::arg("node_handle"), py::arg("outcome_id"))
        .def(
            "instantiate_observation",
            [](W& self, const std::string& nodeId, const std::string& outcomeId) {
                Session(self, "DiagNetwork.InstantiateObservation");
                const int node = NodeIdToHandle(self.network, nodeId);
                InstantiateObservation(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            "Instantiates an observation", py::arg("node_id"), py::arg("outcome_id"))
        .def(
            "instantiate_observation",
            [](W& self, const std::string& nodeId, int outcome) {
                Session(self, "DiagNetwork.InstantiateObservation");
                InstantiateObservation(self, NodeIdToHandle(self.network, nodeId), outcome);
            },
            "Instantiates an observation", py::arg("node_id"), py::arg("outcome_index"))
        .def("release_observation", &ReleaseObservation, "Releases an observation", py::arg("node_handle"))
        .def(
            "release_observation",
            [](W& self, const std::string& nodeId) {
                Session(self, "DiagNetwork.ReleaseObservation");
                ReleaseObservation(self, NodeIdToHandle(self.network, nodeId));
            },
            "Releases an observation", py::arg("node_id"))
        .def(
            "mandatories_instantiated",
            [](W& self) {
                return Session(self, "DiagNetwork.MandatoriesInstantiated").MandatoriesInstantiated();
            },
            "Checks if all mandatory observations are instantiated")
        .def(
            "find_most_likely_fault",
            [](W& self) {
                // -2 without faults (or after a structure change, said as such): no index to answer.
                const int index = Session(self, "DiagNetwork.FindMostLikelyFault").FindMostLikelyFault();
                if (index < 0) {
                    RaiseError(index, "DiagNetwork.FindMostLikelyFault", "The network has no faults");
                }
                return index;
            },
            "Finds the most likely fault")
        .def("get_fault_index", &GetFaultIndex, "Gets index of a fault", py::arg("node_handle"),
             py::arg("outcome_index"))
        .def(
            "get_fault_index",
            [](W& self, int node, const std::string& outcomeId) {
                Session(self, "DiagNetwork.GetFaultIndex");
                return GetFaultIndex(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            "Gets index of a fault", py::arg("node_handle"), py::arg("outcome_id"))
        .def(
            "get_fault_index",
            [](W& self, const std::string& nodeId, const std::string& outcomeId) {
                Session(self, "DiagNetwork.GetFaultIndex");
                const int node = NodeIdToHandle(self.network, nodeId);
                return GetFaultIndex(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            "Gets index of a fault", py::arg("node_id"), py::arg("outcome_id"))
        .def(
            "get_fault_index",
            [](W& self, const std::string& nodeId, int outcome) {
                Session(self, "DiagNetwork.GetFaultIndex");
                return GetFaultIndex(self, NodeIdToHandle(self.network, nodeId), outcome);
            },
            "Gets index of a fault", py::arg("node_id"), py::arg("outcome_index"))
        .def(
            "get_fault_node",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultNode");
                FaultIndexValidation(diag, faultIndex);
                return diag.GetFaults()[faultIndex].node;
            },
            "Gets fault node object", py::arg("fault_index"))
        .def(
            "get_fault_node_id",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultNodeId");
                FaultIndexValidation(diag, faultIndex);
                return NodeIdText(NodeHandleValidation(self.network, diag.GetFaults()[faultIndex].node));
            },
            "Gets fault node ID", py::arg("fault_index"))
        .def(
            "get_fault_outcome",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultOutcome");
                FaultIndexValidation(diag, faultIndex);
                return diag.GetFaults()[faultIndex].outcome;
            },
            "Gets fault outcome", py::arg("fault_index"))
        .def(
            "get_fault_outcome_id",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultOutcomeId");
                FaultIndexValidation(diag, faultIndex);
                const QUV_diagFault fault = diag.GetFaults()[faultIndex];
                const QUV_node& node = OutcomeIndexValidation(self.network, fault.node, fault.outcome);
                const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
                return ids != nullptr ? TextOrEmpty(ids->At(fault.outcome)) : std::string();
            },
            "Gets fault outcome ID", py::arg("fault_index"))
        .def(
            "get_fault",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFault");
                FaultIndexValidation(diag, faultIndex);
                PyFaultInfo info = MakeFaultInfo(diag, faultIndex, kGetFaultNoValue);
                info.is_pursued = diag.GetPursuedFaults().FindPosition(faultIndex) >= 0;
                return info;
            },
            "Gets specific fault by index", py::arg("fault_index"))
        .def("set_entropy_cost_ratio", &SetEntropyCostRatio, "Sets entropy/cost ratio",
             py::arg("entropy_cost_ratio"))
        .def(
            "get_entropy_cost_ratio", [](W& self) { return Diag(self).GetEntropyCostRatio(); },
            "Gets entropy/cost ratio")
        .def(
            "get_max_entropy_cost_ratio", [](W& self) { return Diag(self).GetMaxEntropyCostRatio(); },
            "Gets maximum entropy/cost ratio")
        .def(
            "update_fault_beliefs",
            [](W& self) { Session(self, "DiagNetwork.UpdateFaultBeliefs").UpdateFaultBeliefs(); },
            "Updates beliefs for fault nodes")
        .def(
            "set_past_observations_measure_enabled",
            [](W& self, bool enable) { Diag(self).SetPastObservationsMeasureEnabled(enable); },
            "Enables or disables filling of past observations field during update", py::arg("enable"))
        .def(
            "is_past_observations_measure_enabled",
            [](W& self) { return Diag(self).IsPastObservationsMeasureEnabled(); },
            "Checks whether past observations field will be filled during update");
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
