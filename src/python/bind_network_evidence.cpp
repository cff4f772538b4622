// `Network`: evidence, controlled values, targets, node value flags, means and indexing parents, and
// the numeric values (intervals and point values) of discrete outcomes. The node values themselves
// are read by the inference family.

#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

QUV_nodeVal& ValueOf(QUV_node& node) { return *node.GetValue(); }

bool FlagOf(QUV_network& net, int handle, int flag) {
    return ValueOf(NodeHandleValidation(&net, handle)).IsFlagSet(flag);
}

QUV_beliefVector& BeliefVectorValidation(QUV_network* net, int handle) {
    QUV_node& node = NodeHandleValidation(net, handle);
    auto* beliefs = node.GetValue()->GetType() == QUV_VALUE_BELIEF_VECTOR
                        ? dynamic_cast<QUV_beliefVector*>(node.GetValue())
                        : nullptr;
    if (beliefs == nullptr) RaiseCheck(-4, "Cannot get the belief vector of node '" + NodeIdText(node) + "'");
    return *beliefs;
}

// ---- Evidence ----

void SetEvidence(QUV_network& net, int handle, int outcome) {
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    // The network's evidence hook says why it refused an outcome (impossible, or contradicted).
    const LogMark mark(net.GetLogger());
    mark.RaiseOnStatus(ValueOf(node).SetEvidence(outcome), "Network.SetEvidence");
}

int GetEvidence(QUV_network& net, int handle) {
    const int outcome = ValueOf(NodeHandleValidation(&net, handle)).GetEvidence();
    if (outcome < 0) RaiseError(outcome, "Network.GetEvidence");
    return outcome;
}

// The identifier of an outcome index already checked against the node.
std::string OutcomeIdOf(QUV_network& net, int handle, int outcome) {
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    if (ids == nullptr) RaiseError(-4, "Network.GetOutcomeId");
    return TextOrEmpty(ids->At(outcome));
}

std::string GetEvidenceId(QUV_network& net, int handle) { return OutcomeIdOf(net, handle, GetEvidence(net, handle)); }

bool IsRealEvidence(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_EVIDENCE); }
bool IsPropagatedEvidence(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_PROPAGATED); }
bool IsVirtualEvidence(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_VIRTUAL); }
bool IsValueValid(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_VALID); }

// A node without evidence is not an error here: the engine's status is dropped.
void ClearEvidence(QUV_network& net, int handle) { ValueOf(NodeHandleValidation(&net, handle)).ClearEvidence(); }

void SetVirtualEvidence(QUV_network& net, int handle, std::vector<double> likelihoods) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    QUV_nodeVal& value = ValueOf(node);
    const int status = value.SetVirtualEvidence(likelihoods);
    if (status == 0) return;
    const auto* beliefs =
        value.GetType() == QUV_VALUE_BELIEF_VECTOR ? dynamic_cast<const QUV_beliefVector*>(&value) : nullptr;
    RaiseError(status, "Network.SetVirtualEvidence", beliefs ? beliefs->DescribeLikelihoodRefusal(likelihoods) : "");
}

std::vector<double> GetVirtualEvidence(QUV_network& net, int handle) {
    std::vector<double> likelihoods;
    const int status = ValueOf(NodeHandleValidation(&net, handle)).GetVirtualEvidence(likelihoods);
    if (status < 0) RaiseError(status, "Network.GetVirtualEvidence");
    return likelihoods;
}

void SetContEvidence(QUV_network& net, int handle, double value) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const LogMark mark(net.GetLogger());
    mark.RaiseOnStatus(ValueOf(node).SetContEvidence(value), "Network.SetContEvidence");
}

double GetContEvidence(QUV_network& net, int handle) {
    double value = 0.0;
    RaiseOnStatus(ValueOf(NodeHandleValidation(&net, handle)).GetContEvidence(value), "Network.GetContEvidence");
    return value;
}

// ---- Controlled values ----

void SetControlledValue(QUV_network& net, int handle, int outcome) {
    OutcomeIndexValidation(&net, handle, outcome);
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    RaiseOnStatus(beliefs.SetControlledValue(outcome), "Network.SetControlledValue");
}

bool HoldsControlledValue(const QUV_nodeVal& val) {
    return val.IsFlagSet(QUV_VALUE_CONTROLLED) && val.HasEvidence();
}

int GetControlledValue(QUV_network& net, int handle) {
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    const int outcome = beliefs.GetEvidence();
    if (!HoldsControlledValue(beliefs) || outcome < 0) {
        RaiseError(outcome < 0 ? outcome : -2, "Network.GetControlledValue\nCan't get Controlled Value of node '" +
                                                   NodeIdText(*net.GetNode(handle)) + "'");
    }
    return outcome;
}

std::string GetControlledValueId(QUV_network& net, int handle) {
    return OutcomeIdOf(net, handle, GetControlledValue(net, handle));
}

bool IsControlled(QUV_network& net, int handle) { return HoldsControlledValue(BeliefVectorValidation(&net, handle)); }

void ClearControlledValue(QUV_network& net, int handle) {
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    RaiseOnStatus(beliefs.ClearControlledValue(), "Network.ClearControlledValue\nCan't clear Controlled Value of node '" +
                                                      NodeIdText(*net.GetNode(handle)) + "'");
}

// ---- Targets ----

void SetTarget(QUV_network& net, int handle, bool target) {
    NodeHandleValidation(&net, handle);
    RaiseOnStatus(net.SetTarget(handle, target), "Network.SetTarget");
}

bool IsTarget(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    return net.IsTarget(handle) != 0;
}

// ---- Values ----

std::vector<int> GetValueIndexingParents(QUV_network& net, int handle) {
    return ToVector(ValueOf(NodeHandleValidation(&net, handle)).GetIndexingParents());
}

std::vector<std::string> GetValueIndexingParentIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, ValueOf(NodeHandleValidation(&net, handle)).GetIndexingParents());
}

double GetNodeMean(QUV_network& net, int handle) {
    double mean = 0.0;
    RaiseOnStatus(ValueOf(NodeHandleValidation(&net, handle)).GetMean(mean), "Network.GetNodeMean");
    return mean;
}

double GetNodeStdDev(QUV_network& net, int handle) {
    double deviation = 0.0;
    RaiseOnStatus(ValueOf(NodeHandleValidation(&net, handle)).GetStdDev(deviation), "Network.GetNodeStdDev");
    return deviation;
}

// ---- Numeric values of outcomes ----

bool HasIntervals(QUV_network& net, int handle) { return DiscreteDefinitionValidation(&net, handle).HasIntervals(); }
bool HasPointValues(QUV_network& net, int handle) {
    return DiscreteDefinitionValidation(&net, handle).HasPointValues();
}

void SetIntervals(QUV_network& net, int handle, std::vector<double> bounds, bool removeIds) {
    RaiseOnStatus(DiscreteDefinitionValidation(&net, handle).SetIntervals(bounds, removeIds), "Network.SetIntervals");
}

std::vector<double> GetIntervals(QUV_network& net, int handle) {
    std::vector<double> bounds;
    RaiseOnStatus(DiscreteDefinitionValidation(&net, handle).GetIntervals(bounds), "Network.GetIntervals");
    return bounds;
}

void RemoveIntervals(QUV_network& net, int handle) {
    RaiseOnStatus(DiscreteDefinitionValidation(&net, handle).RemoveIntervals(), "Network.RemoveIntervals");
}

void SetPointValues(QUV_network& net, int handle, std::vector<double> values) {
    RaiseOnStatus(DiscreteDefinitionValidation(&net, handle).SetPointValues(values), "Network.SetPointValues");
}

std::vector<double> GetPointValues(QUV_network& net, int handle) {
    std::vector<double> values;
    RaiseOnStatus(DiscreteDefinitionValidation(&net, handle).GetPointValues(values), "Network.GetPointValues");
    return values;
}

void RemovePointValues(QUV_network& net, int handle) {
    RaiseOnStatus(DiscreteDefinitionValidation(&net, handle).RemovePointValues(), "Network.RemovePointValues");
}

// Four overloads of a method taking a node and an outcome, with the keyword names of that method.
void DefNodeOutcome(NetworkClass& cls, const char* name, const char* doc, void (*op)(QUV_network&, int, int),
                    const char* indexName, const char* idName) {
    cls.def(
        name, [op](PyNetwork& self, int handle, int outcome) { op(self.net, handle, outcome); }, doc,
        py::arg("node_handle"), py::arg(indexName));
    cls.def(
        name,
        [op](PyNetwork& self, int handle, const std::string& outcomeId) {
            op(self.net, handle, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        doc, py::arg("node_handle"), py::arg(idName));
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, int outcome) {
            op(self.net, NodeIdToHandle(&self.net, id), outcome);
        },
        doc, py::arg("node_id"), py::arg(indexName));
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, const std::string& outcomeId) {
            const int handle = NodeIdToHandle(&self.net, id);
            op(self.net, handle, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        doc, py::arg("node_id"), py::arg(idName));
}

}  // namespace

void AddNetworkEvidenceMethods(NetworkClass& cls) {
    DefNodeOutcome(cls, "set_evidence", "Sets evidence on a node", &SetEvidence, "evidence_number", "evidence_id");
    DefNodeMethod(cls, "get_evidence", "Returns evidence for a node", &GetEvidence);
    DefNodeMethod(cls, "get_evidence_id", "Returns evidence outcome ID", &GetEvidenceId);
    DefNodeMethod(cls, "is_evidence", "Returns true if node has evidence set", &IsRealEvidence);
    DefNodeMethod(cls, "is_real_evidence", "Returns true if real evidence is set", &IsRealEvidence);
    DefNodeMethod(cls, "is_propagated_evidence", "Returns true if node has propagated evidence", &IsPropagatedEvidence);
    DefNodeMethod(cls, "is_virtual_evidence", "Returns true if node has virtual evidence", &IsVirtualEvidence);
    DefNodeMethod(cls, "clear_evidence", "Clears evidence from a node", &ClearEvidence);
    DefNodeMethod(cls, "set_virtual_evidence", "Sets virtual evidence on a node", &SetVirtualEvidence,
                  py::arg("evidence"));
    DefNodeMethod(cls, "get_virtual_evidence", "Returns virtual evidence for node", &GetVirtualEvidence);
    DefNodeMethod(cls, "set_cont_evidence", "Sets continuous evidence", &SetContEvidence, py::arg("evidence"));
    DefNodeMethod(cls, "get_cont_evidence", "Returns continuous evidence for a node", &GetContEvidence);
    cls.def(
        "clear_all_evidence",
        [](PyNetwork& self) { RaiseOnStatus(NetworkValidation(&self.net).ClearAllEvidence(), "Network.ClearAllEvidence"); },
        "Clears all evidence in the network");

    DefNodeOutcome(cls, "set_controlled_value", "Sets controlled value for decision node", &SetControlledValue,
                   "outcome_index", "outcome_id");
    DefNodeMethod(cls, "get_controlled_value", "Returns controlled value of a node", &GetControlledValue);
    DefNodeMethod(cls, "get_controlled_value_id", "Returns ID of the controlled value", &GetControlledValueId);
    DefNodeMethod(cls, "is_controlled", "Returns true if node is controlled", &IsControlled);
    DefNodeMethod(cls, "clear_controlled_value", "Clears a node controlled value", &ClearControlledValue);

    DefNodeMethod(cls, "set_target", "Marks node as target", &SetTarget, py::arg("is_target"));
    DefNodeMethod(cls, "is_target", "Returns true if node is a target", &IsTarget);
    cls.def(
        "clear_all_targets",
        [](PyNetwork& self) { RaiseOnStatus(NetworkValidation(&self.net).ClearAllTargets(), "Network.ClearAllTargets"); },
        "Clears all target flags in the network");

    DefNodeMethod(cls, "is_value_valid", "Returns true if node value is valid", &IsValueValid);
    DefNodeMethod(cls, "get_value_indexing_parents", "Returns parent handles for value indexing",
                  &GetValueIndexingParents);
    DefNodeMethod(cls, "get_value_indexing_parent_ids", "Returns parent IDs for value indexing",
                  &GetValueIndexingParentIds);
    DefNodeMethod(cls, "get_node_mean", "Returns mean value of a continuous node", &GetNodeMean);
    DefNodeMethod(cls, "get_node_std_dev", "Returns standard deviation for continuous node", &GetNodeStdDev);

    DefNodeMethod(cls, "has_intervals", "Returns true if node has intervals", &HasIntervals);
    DefNodeMethod(cls, "set_intervals", "Sets interval values", &SetIntervals, py::arg("intervals"),
                  py::arg("remove_ids"));
    DefNodeMethod(cls, "get_intervals", "Returns interval values", &GetIntervals);
    DefNodeMethod(cls, "remove_intervals", "Removes interval values", &RemoveIntervals);
    DefNodeMethod(cls, "has_point_values", "Returns true if node has point values", &HasPointValues);
    DefNodeMethod(cls, "set_point_values", "Sets point values for a node", &SetPointValues, py::arg("point_values"));
    DefNodeMethod(cls, "get_point_values", "Returns node point values", &GetPointValues);
    DefNodeMethod(cls, "remove_point_values", "Removes point values", &RemovePointValues);
}
