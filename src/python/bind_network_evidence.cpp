// `Network`: evidence, controlled values, targets, node value flags, means and indexing parents, and
// the numeric values (intervals and point values) of discrete outcomes. The node values themselves
// are read by the inference family.

#include <functional>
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

// An outcome as the evidence refusals name it: its id, or its index when it has none.
std::string OutcomeIdText(const QUV_node& node, int k) {
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    const char* id = ids != nullptr && k >= 0 && k < ids->GetSize() ? ids->At(k) : nullptr;
    return id != nullptr && id[0] != '\0' ? std::string(id) : std::to_string(k);
}

// Why a node refused an outcome without saying so: other evidence forces another outcome on it.
std::string EvidenceRefusal(const QUV_node& node, int outcome, int status) {
    const QUV_nodeVal& value = *node.GetValue();
    auto name = [&](int k) { return OutcomeIdText(node, k); };
    if (status == -26 && value.HasEvidence()) {
        return "Outcome [" + name(outcome) + "] of node [" + NodeIdText(node) + "] contradicts outcome [" +
               name(value.GetEvidence()) + "], which other evidence forces on it";
    }
    return "Node '" + NodeIdText(node) + "' refused outcome [" + name(outcome) + "]";
}

void SetEvidence(QUV_network& net, int handle, int outcome) {
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    // The network's evidence hook says why it refused an outcome (impossible, or contradicted); an
    // outcome that other evidence rules out by propagation is refused by the value without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetEvidence", [&] { return ValueOf(node).SetEvidence(outcome); },
        [&](int status) { return EvidenceRefusal(node, outcome, status); });
}

int GetEvidence(QUV_network& net, int handle) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const int outcome = ValueOf(node).GetEvidence();
    if (outcome < 0) {
        RaiseError(outcome, "Network.GetEvidence", "Node '" + NodeIdText(node) + "' holds no evidence");
    }
    return outcome;
}

// The identifier of an outcome index already checked against the node.
std::string OutcomeIdOf(QUV_network& net, int handle, int outcome) {
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    if (ids == nullptr) RaiseError(-4, "Network.GetOutcomeId", OutcomesRefusal(node));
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
    std::string reason = beliefs ? beliefs->DescribeLikelihoodRefusal(likelihoods) : std::string();
    if (reason.empty()) reason = NodeKindText(node) + ", which takes no virtual evidence";
    RaiseError(status, "Network.SetVirtualEvidence", reason);
}

std::vector<double> GetVirtualEvidence(QUV_network& net, int handle) {
    std::vector<double> likelihoods;
    QUV_node& node = NodeHandleValidation(&net, handle);
    const int status = ValueOf(node).GetVirtualEvidence(likelihoods);
    if (status < 0) {
        RaiseError(status, "Network.GetVirtualEvidence",
                   "Node '" + NodeIdText(node) + "' holds no virtual evidence");
    }
    return likelihoods;
}

void SetContEvidence(QUV_network& net, int handle, double value) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The value says why it has no interval for the value; a kind without continuous evidence and an
    // outcome that other evidence rules out are refused without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetContEvidence", [&] { return ValueOf(node).SetContEvidence(value); },
        [&](int status) {
            std::string number = py::repr(py::float_(value));
            if (status == -26 && ValueOf(node).HasEvidence()) {
                return "Value " + number + " of node '" + NodeIdText(node) + "' contradicts outcome [" +
                       OutcomeIdText(node, ValueOf(node).GetEvidence()) + "], which other evidence forces on it";
            }
            if (status == -51) return NodeKindText(node) + ", which takes no continuous evidence";
            return "Node '" + NodeIdText(node) + "' refused the value " + number;
        });
}

double GetContEvidence(QUV_network& net, int handle) {
    double value = 0.0;
    QUV_node& node = NodeHandleValidation(&net, handle);
    if (const int status = ValueOf(node).GetContEvidence(value); status != 0) {
        RaiseError(status, "Network.GetContEvidence",
                   "Node '" + NodeIdText(node) + "' holds no continuous evidence");
    }
    return value;
}

// ---- Controlled values ----

void SetControlledValue(QUV_network& net, int handle, int outcome) {
    OutcomeIndexValidation(&net, handle, outcome);
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetControlledValue",
                        [&] { return beliefs.SetControlledValue(outcome); });
}

bool HoldsControlledValue(const QUV_nodeVal& val) {
    return val.IsFlagSet(QUV_VALUE_CONTROLLED) && val.HasEvidence();
}

int GetControlledValue(QUV_network& net, int handle) {
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    const int outcome = beliefs.GetEvidence();
    if (!HoldsControlledValue(beliefs) || outcome < 0) {
        RaiseError(outcome < 0 ? outcome : -2,
                   "Network.GetControlledValue\nCan't get Controlled Value of node '" +
                       NodeIdText(*net.GetNode(handle)) + "'",
                   "The node holds no controlled value");
    }
    return outcome;
}

std::string GetControlledValueId(QUV_network& net, int handle) {
    return OutcomeIdOf(net, handle, GetControlledValue(net, handle));
}

bool IsControlled(QUV_network& net, int handle) { return HoldsControlledValue(BeliefVectorValidation(&net, handle)); }

void ClearControlledValue(QUV_network& net, int handle) {
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    RaiseOnLoggedStatus(net,
                        "Network.ClearControlledValue\nCan't clear Controlled Value of node '" +
                            NodeIdText(*net.GetNode(handle)) + "'",
                        [&] { return beliefs.ClearControlledValue(); });
}

// ---- Targets ----

void SetTarget(QUV_network& net, int handle, bool target) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The engine refuses a call that would change nothing without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetTarget", [&] { return net.SetTarget(handle, target); },
        [&](int) {
            return "Node '" + NodeIdText(node) + (target ? "' is a target already" : "' is not a target");
        });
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
    QUV_node& node = NodeHandleValidation(&net, handle);
    if (const int status = ValueOf(node).GetMean(mean); status != 0) {
        RaiseError(status, "Network.GetNodeMean", StatisticRefusal(node, status, "mean"));
    }
    return mean;
}

double GetNodeStdDev(QUV_network& net, int handle) {
    double deviation = 0.0;
    QUV_node& node = NodeHandleValidation(&net, handle);
    if (const int status = ValueOf(node).GetStdDev(deviation); status != 0) {
        RaiseError(status, "Network.GetNodeStdDev", StatisticRefusal(node, status, "standard deviation"));
    }
    return deviation;
}

// ---- Numeric values of outcomes ----

bool HasIntervals(QUV_network& net, int handle) { return DiscreteDefinitionValidation(&net, handle).HasIntervals(); }
bool HasPointValues(QUV_network& net, int handle) {
    return DiscreteDefinitionValidation(&net, handle).HasPointValues();
}

// The engine says why it refuses bounds or values; a kind without outcomes of its own, and a node
// without the values asked for, are named here.
void NumericValuesCall(QUV_network& net, int handle, const char* context, const char* what,
                       const std::function<int(QUV_discDef&)>& call) {
    QUV_discDef& def = DiscreteDefinitionValidation(&net, handle);
    const QUV_node& node = *net.GetNode(handle);
    RaiseOnLoggedStatus(
        net, context, [&] { return call(def); },
        [&](int status) {
            return status == -3 ? "Node '" + NodeIdText(node) + "' has no " + what : OutcomesRefusal(node);
        });
}

void SetIntervals(QUV_network& net, int handle, std::vector<double> bounds, bool removeIds) {
    NumericValuesCall(net, handle, "Network.SetIntervals", "intervals",
                      [&](QUV_discDef& def) { return def.SetIntervals(bounds, removeIds); });
}

std::vector<double> GetIntervals(QUV_network& net, int handle) {
    std::vector<double> bounds;
    NumericValuesCall(net, handle, "Network.GetIntervals", "intervals",
                      [&](QUV_discDef& def) { return def.GetIntervals(bounds); });
    return bounds;
}

void RemoveIntervals(QUV_network& net, int handle) {
    NumericValuesCall(net, handle, "Network.RemoveIntervals", "intervals",
                      [](QUV_discDef& def) { return def.RemoveIntervals(); });
}

void SetPointValues(QUV_network& net, int handle, std::vector<double> values) {
    NumericValuesCall(net, handle, "Network.SetPointValues", "point values",
                      [&](QUV_discDef& def) { return def.SetPointValues(values); });
}

std::vector<double> GetPointValues(QUV_network& net, int handle) {
    std::vector<double> values;
    NumericValuesCall(net, handle, "Network.GetPointValues", "point values",
                      [&](QUV_discDef& def) { return def.GetPointValues(values); });
    return values;
}

void RemovePointValues(QUV_network& net, int handle) {
    NumericValuesCall(net, handle, "Network.RemovePointValues", "point values",
                      [](QUV_discDef& def) { return def.RemovePointValues(); });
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
        [](PyNetwork& self) {
            QUV_network& net = NetworkValidation(&self.net);
            RaiseOnLoggedStatus(net, "Network.ClearAllEvidence", [&] { return net.ClearAllEvidence(); });
        },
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
        [](PyNetwork& self) {
            QUV_network& net = NetworkValidation(&self.net);
            RaiseOnLoggedStatus(net, "Network.ClearAllTargets", [&] { return net.ClearAllTargets(); });
        },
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
