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

// Lets Python enter, read and clear what is known about a node, mark targets, and attach numbers
// to discrete outcomes. A call brings a handle, which a validation helper turns into a node, a
// belief vector or a discrete definition; the engine object then does the work, and a failing
// status is raised with a reason built from the node. ValueOf is the shared step from a node to
// the value that holds its evidence, flags and statistics, returned by reference so that changes
// reach the network. The results live in the network, so what a getter returns depends on earlier
// evidence calls and updates.
QUV_nodeVal& ValueOf(QUV_node& node) { return *node.GetValue(); }

// Shared body of the four flag queries below. The handle is validated first, so a missing node
// raises an error instead of reading as False.
bool FlagOf(QUV_network& net, int handle, int flag) {
    return ValueOf(NodeHandleValidation(&net, handle)).IsFlagSet(flag);
}

// Gives the controlled value functions a belief vector they can use without testing for null. The
// reference points into the node's own value, so it must not be kept beyond the life of that
// value.
QUV_beliefVector& BeliefVectorValidation(QUV_network* net, int handle) {
    QUV_node& node = NodeHandleValidation(net, handle);
    // Both the type tag and the dynamic_cast must agree. A value with another tag gives null
    // without a cast being tried, and a failed cast gives null as well, so the single test below
    // covers both cases.
    auto* beliefs = node.GetValue()->GetType() == QUV_VALUE_BELIEF_VECTOR
                        ? dynamic_cast<QUV_beliefVector*>(node.GetValue())
                        : nullptr;
    // The -4 raised here is what a decision, utility or equation node gets from the controlled
    // value methods, including the query is_controlled.
    if (beliefs == nullptr) RaiseCheck(-4, "Cannot get the belief vector of node '" + NodeIdText(node) + "'");
    return *beliefs;
}

// ---- Evidence ----

void SetEvidence(QUV_network& net, int handle, int outcome) {
    // One call checks the handle and the outcome index and yields the node, so the engine is asked
    // about an outcome the node has. The same node reference then serves the refusal text.
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    // The network's evidence hook says why it refused an outcome (impossible, or contradicted); an
    // outcome that other evidence rules out by propagation is refused by the value without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetEvidence", [&] { return ValueOf(node).SetEvidence(outcome); },
        [&](int status) { return EvidenceRefusal(node, outcome, status); });
}

// The engine answers with one integer that is either an outcome index or a negative status, and
// this function separates the two for Python.
int GetEvidence(QUV_network& net, int handle) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const int outcome = ValueOf(node).GetEvidence();
    // Index 0 is a real outcome, so the test is for below zero. A result of 1 is returned as it
    // is, while -2 is raised with -2 as its code.
    if (outcome < 0) {
        RaiseError(outcome, "Network.GetEvidence", "Node '" + NodeIdText(node) + "' holds no evidence");
    }
    return outcome;
}

// The identifier of an outcome index already checked against the node.
std::string OutcomeIdOf(QUV_network& net, int handle, int outcome) {
    // The repeated check also supplies the node, which both the identifier lookup and the error
    // text need.
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    // A null array means the definition offers no outcome identifiers. It has to be caught before
    // the At call below, which would otherwise go through a null pointer.
    if (ids == nullptr) RaiseError(-4, "Network.GetOutcomeId", OutcomesRefusal(node));
    // An outcome can be left without an identifier, for instance after set_intervals with
    // remove_ids; TextOrEmpty then gives an empty string instead of failing.
    return TextOrEmpty(ids->At(outcome));
}

// GetEvidence runs first and raises when there is no observed outcome, so OutcomeIdOf is not
// handed a negative status as an index. For outcomes "yes" and "no", evidence 0 comes back as
// "yes".
std::string GetEvidenceId(QUV_network& net, int handle) { return OutcomeIdOf(net, handle, GetEvidence(net, handle)); }

// Bound to two Python names, is_evidence and is_real_evidence, so a change here alters both.
bool IsRealEvidence(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_EVIDENCE); }
// Propagated evidence has a flag of its own, apart from the one for entered evidence. A caller
// that wants to know whether an outcome is fixed for either reason has to ask both queries.
bool IsPropagatedEvidence(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_PROPAGATED); }
bool IsVirtualEvidence(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_VIRTUAL); }
// Reports the flag as it stands and starts no update, so a False result stays False until
// something else computes the value.
bool IsValueValid(QUV_network& net, int handle) { return FlagOf(net, handle, QUV_VALUE_VALID); }

// A node without evidence is not an error here: the engine's status is dropped.
void ClearEvidence(QUV_network& net, int handle) { ValueOf(NodeHandleValidation(&net, handle)).ClearEvidence(); }

// The engine is tried first, and the reason for a refusal is worked out only afterwards. Accepted
// likelihoods therefore cost no extra examination.
void SetVirtualEvidence(QUV_network& net, int handle, std::vector<double> likelihoods) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    QUV_nodeVal& value = ValueOf(node);
    const int status = value.SetVirtualEvidence(likelihoods);
    if (status == 0) return;
    // The tag and cast test of BeliefVectorValidation is repeated here without raising, because a
    // value of another kind must still be reported with the engine's status and not with -4.
    const auto* beliefs =
        value.GetType() == QUV_VALUE_BELIEF_VECTOR ? dynamic_cast<const QUV_beliefVector*>(&value) : nullptr;
    // The belief vector examines the same list again to say what is wrong with it, such as an
    // entry of 1.5, which lies outside [0, 1].
    std::string reason = beliefs ? beliefs->DescribeLikelihoodRefusal(likelihoods) : std::string();
    // An empty reason arises when the value is no belief vector or when the belief vector has
    // nothing to say about the list. The message then falls back on the kind of node.
    if (reason.empty()) reason = NodeKindText(node) + ", which takes no virtual evidence";
    // The code raised is still the one returned by SetVirtualEvidence; the steps in between shape
    // only the message.
    RaiseError(status, "Network.SetVirtualEvidence", reason);
}

// The engine fills the vector through a reference, and the vector is returned only if no error was
// raised.
std::vector<double> GetVirtualEvidence(QUV_network& net, int handle) {
    std::vector<double> likelihoods;
    QUV_node& node = NodeHandleValidation(&net, handle);
    const int status = ValueOf(node).GetVirtualEvidence(likelihoods);
    // Only a negative status counts as failure here, unlike GetContEvidence, which refuses
    // whatever is not zero. Keep the two tests apart when changing either.
    if (status < 0) {
        RaiseError(status, "Network.GetVirtualEvidence",
                   "Node '" + NodeIdText(node) + "' holds no virtual evidence");
    }
    return likelihoods;
}

// The refusal text shows the number through Python's own repr, so 21.5 appears as 21.5 and a NaN
// as nan. As py::repr calls into the interpreter, this function must run with the GIL held.
void SetContEvidence(QUV_network& net, int handle, double value) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The value says why it has no interval for the value; a kind without continuous evidence and an
    // outcome that other evidence rules out are refused without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetContEvidence", [&] { return ValueOf(node).SetContEvidence(value); },
        [&](int status) { return ValueRefusal(node, py::repr(py::float_(value)), status); });
}

// The observed number comes back through a parameter, because a returned number could not be told
// from an error code: 0.0 and -2.0 are both legitimate observations.
double GetContEvidence(QUV_network& net, int handle) {
    double value = 0.0;
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The status alone tells success from failure. The initial 0.0 does not reach the caller,
    // since a nonzero status raises.
    if (const int status = ValueOf(node).GetContEvidence(value); status != 0) {
        RaiseError(status, "Network.GetContEvidence",
                   "Node '" + NodeIdText(node) + "' holds no continuous evidence");
    }
    return value;
}

// ---- Controlled values ----

void SetControlledValue(QUV_network& net, int handle, int outcome) {
    // Called for its check alone, so the node it returns is ignored. It precedes the belief vector
    // test, so when the index and the kind of node are both wrong, the index error is the one
    // raised.
    OutcomeIndexValidation(&net, handle, outcome);
    // The engine call below is made on the belief vector itself, so the value must have been
    // confirmed as one before the lambda captures it.
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetControlledValue",
                        [&] { return beliefs.SetControlledValue(outcome); });
}

// The flag is not enough by itself: a value marked as controlled but holding no evidence counts as
// not controlled. GetControlledValue and IsControlled share this test so that they agree with each
// other.
bool HoldsControlledValue(const QUV_nodeVal& val) {
    return val.IsFlagSet(QUV_VALUE_CONTROLLED) && val.HasEvidence();
}

// The controlled outcome is read through the ordinary evidence getter, so a second test is needed
// to tell an intervention from an observation.
int GetControlledValue(QUV_network& net, int handle) {
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    const int outcome = beliefs.GetEvidence();
    // A node observed in outcome 1 with set_evidence passes the index test but fails
    // HoldsControlledValue, and so it is refused here too.
    if (!HoldsControlledValue(beliefs) || outcome < 0) {
        // A negative outcome is already an error code and is raised as such. With an ordinary
        // observation, outcome is a valid index such as 1, which cannot serve as a code, so -2 is
        // used in its place.
        RaiseError(outcome < 0 ? outcome : -2,
                   "Network.GetControlledValue\nCan't get Controlled Value of node '" +
                       NodeIdText(*net.GetNode(handle)) + "'",
                   "The node holds no controlled value");
    }
    return outcome;
}

// GetControlledValue raises before the identifier lookup if nothing is controlled, so the lookup
// works on a real outcome index.
std::string GetControlledValueId(QUV_network& net, int handle) {
    return OutcomeIdOf(net, handle, GetControlledValue(net, handle));
}

// A node whose value is no belief vector raises -4 here; False is kept for belief vectors that
// hold no controlled value.
bool IsControlled(QUV_network& net, int handle) { return HoldsControlledValue(BeliefVectorValidation(&net, handle)); }

void ClearControlledValue(QUV_network& net, int handle) {
    QUV_beliefVector& beliefs = BeliefVectorValidation(&net, handle);
    // The context carries the node's identifier and is put together before the engine call, so it
    // is built on success as well as on failure.
    RaiseOnLoggedStatus(net,
                        "Network.ClearControlledValue\nCan't clear Controlled Value of node '" +
                            NodeIdText(*net.GetNode(handle)) + "'",
                        [&] { return beliefs.ClearControlledValue(); });
}

// ---- Targets ----

void SetTarget(QUV_network& net, int handle, bool target) {
    // Target marks are changed through the network by handle, not through the node. The node is
    // looked up to reject a wrong handle and to name it in the refusal.
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The engine refuses a call that would change nothing without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetTarget", [&] { return net.SetTarget(handle, target); },
        [&](int) {
            // The wording follows what was asked for, as the status is ignored. Marking the node
            // Rain twice gives "Node 'Rain' is a target already"; unmarking it twice gives "Node
            // 'Rain' is not a target".
            return "Node '" + NodeIdText(node) + (target ? "' is a target already" : "' is not a target");
        });
}

bool IsTarget(QUV_network& net, int handle) {
    // The returned node is not needed. The call is there so that a handle without a node raises an
    // error before the network is asked.
    NodeHandleValidation(&net, handle);
    // The network answers with an integer; comparing it with zero gives Python a real bool.
    return net.IsTarget(handle) != 0;
}

// ---- Values ----

std::vector<int> GetValueIndexingParents(QUV_network& net, int handle) {
    // The engine's handle array is copied into a vector, so the Python list is independent of the
    // value and does not follow later updates.
    return ToVector(ValueOf(NodeHandleValidation(&net, handle)).GetIndexingParents());
}

// Reads the same array as GetValueIndexingParents, so position k in both lists means the same node
// as long as the value does not change between the two calls.
std::vector<std::string> GetValueIndexingParentIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, ValueOf(NodeHandleValidation(&net, handle)).GetIndexingParents());
}

// Reads a statistic from the value as it stands and runs no update; a value that is not valid
// comes back as a status and is raised.
double GetNodeMean(QUV_network& net, int handle) {
    double mean = 0.0;
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The status picks the explanation in StatisticRefusal, and the word "mean" is put in so that
    // the same helper can serve GetNodeStdDev.
    if (const int status = ValueOf(node).GetMean(mean); status != 0) {
        RaiseError(status, "Network.GetNodeMean", StatisticRefusal(node, status, "mean"));
    }
    return mean;
}

// Follows the same path as GetNodeMean with its own engine call. Keep the two error branches in
// step, because Python callers are told that they fail under the same conditions.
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
// The lookup goes through the discrete definition and not the value, so no update is needed. A
// node without outcomes is refused by the validation and does not read as False.
bool HasPointValues(QUV_network& net, int handle) {
    return DiscreteDefinitionValidation(&net, handle).HasPointValues();
}

// The engine says why it refuses bounds or values; a kind without outcomes of its own, and a node
// without the values asked for, are named here.
void NumericValuesCall(QUV_network& net, int handle, const char* context, const char* what,
                       const std::function<int(QUV_discDef&)>& call) {
    // Resolves the definition once for the interval and point value functions, which supply only
    // the engine call. The callback works on a reference, so its changes reach the node itself.
    QUV_discDef& def = DiscreteDefinitionValidation(&net, handle);
    // Fetched for the fallback message alone. The handle has passed validation by now, so
    // dereferencing the pointer is sound.
    const QUV_node& node = *net.GetNode(handle);
    RaiseOnLoggedStatus(
        net, context, [&] { return call(def); },
        [&](int status) {
            // Status -3 means that the numbers asked for are not there, and the word passed in
            // completes the sentence: for a node Dice and "point values" it reads "Node 'Dice' has
            // no point values". Other codes are explained by the kind of node.
            return status == -3 ? "Node '" + NodeIdText(node) + "' has no " + what : OutcomesRefusal(node);
        });
}

// The rules for the bounds are left to the engine. Four bounds such as -40, 0, 15 and 50 describe
// three outcomes, so a list that does not fit the present outcomes changes their number.
void SetIntervals(QUV_network& net, int handle, std::vector<double> bounds, bool removeIds) {
    NumericValuesCall(net, handle, "Network.SetIntervals", "intervals",
                      [&](QUV_discDef& def) { return def.SetIntervals(bounds, removeIds); });
}

// The lambda captures bounds by reference and the engine fills it in place. If the call is
// refused, the raise leaves this function before the vector is returned.
std::vector<double> GetIntervals(QUV_network& net, int handle) {
    std::vector<double> bounds;
    NumericValuesCall(net, handle, "Network.GetIntervals", "intervals",
                      [&](QUV_discDef& def) { return def.GetIntervals(bounds); });
    return bounds;
}

// Nothing is captured, since the definition passed to the callback is all the engine call needs.
void RemoveIntervals(QUV_network& net, int handle) {
    NumericValuesCall(net, handle, "Network.RemoveIntervals", "intervals",
                      [](QUV_discDef& def) { return def.RemoveIntervals(); });
}

// Python integers are accepted, because pybind11 converts the list to doubles: [1, 2, 3] arrives
// as 1.0, 2.0 and 3.0. The length is checked by the engine against the number of outcomes.
void SetPointValues(QUV_network& net, int handle, std::vector<double> values) {
    NumericValuesCall(net, handle, "Network.SetPointValues", "point values",
                      [&](QUV_discDef& def) { return def.SetPointValues(values); });
}

// Works as GetIntervals does, but yields one number per outcome, where intervals yield one more
// than the outcomes.
std::vector<double> GetPointValues(QUV_network& net, int handle) {
    std::vector<double> values;
    NumericValuesCall(net, handle, "Network.GetPointValues", "point values",
                      [&](QUV_discDef& def) { return def.GetPointValues(values); });
    return values;
}

// A node without point values is an error here, not a call without effect; the -3 is turned into a
// message by NumericValuesCall.
void RemovePointValues(QUV_network& net, int handle) {
    NumericValuesCall(net, handle, "Network.RemovePointValues", "point values",
                      [](QUV_discDef& def) { return def.RemovePointValues(); });
}

// Four overloads of a method taking a node and an outcome, with the keyword names of that method; the
// docstring goes with the last.
void DefNodeOutcome(NetworkClass& cls, const char* name, const char* doc, void (*op)(QUV_network&, int, int),
                    const char* indexName, const char* idName) {
    // The function pointer op is captured by value, because the lambda outlives this function and
    // a reference to the parameter would dangle. Handle and index are passed straight on, and op
    // itself does the checking.
    cls.def(
        name, [op](PyNetwork& self, int handle, int outcome) { op(self.net, handle, outcome); }, kDocBelow,
        py::arg("node_handle"), py::arg(indexName));
    // Outcome identifiers belong to one node, so the handle is needed to turn the text into an
    // index. The same identifier may stand at index 0 on one node and at 1 on another.
    cls.def(
        name,
        [op](PyNetwork& self, int handle, const std::string& outcomeId) {
            op(self.net, handle, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        kDocBelow, py::arg("node_handle"), py::arg(idName));
    // The node identifier is resolved here and the index is left as it is; pybind11 picks this
    // overload when a string is followed by an integer.
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, int outcome) {
            op(self.net, NodeIdToHandle(&self.net, id), outcome);
        },
        kDocBelow, py::arg("node_id"), py::arg(indexName));
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, const std::string& outcomeId) {
            // The handle must be known before the outcome can be looked up. For ("WetGrass",
            // "yes") the node is found first, then "yes" among its outcomes, say at 0, and op
            // receives that handle with 0.
            const int handle = NodeIdToHandle(&self.net, id);
            op(self.net, handle, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        doc, py::arg("node_id"), py::arg(idName));
}

}  // namespace

// Methods that take a node and an outcome go through DefNodeOutcome, other node methods through
// DefNodeMethod, and calls on the whole network straight through cls.def.
void AddNetworkEvidenceMethods(NetworkClass& cls) {
    // The last two strings become the keyword names of the index and identifier overloads, so they
    // are part of the Python interface and must match the Args section of the docstring.
    DefNodeOutcome(cls, "set_evidence", R"doc(Sets evidence on a node

Observes one outcome of the node (on a decision node: decides it), replacing any evidence the
node held. With relevance on (set_relevance_enabled), evidence propagates through deterministic
tables: outcomes it makes certain elsewhere become propagated evidence (is_propagated_evidence),
and evidence that contradicts them is refused; with relevance off it is taken unchecked. The
values it can change are not valid until the next update_beliefs.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    evidence_number (int) / evidence_id (str): the observed outcome, by index from 0 or by
        identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range (every index,
        on a node without outcomes: use set_cont_evidence for an equation node); -4 for an outcome
        identifier the node does not have; -2 for an outcome the tables make impossible given the
        evidence already entered, and -26 for one that contradicts an outcome other evidence
        forces on the node (the message says which). A refused call leaves the evidence of every
        node as it was.

Example:
    net.set_evidence("WetGrass", "yes")
    net.set_evidence("WetGrass", 0)         # the same, by index)doc", &SetEvidence, "evidence_number", "evidence_id");
    DefNodeMethod(cls, "get_evidence", R"doc(Returns evidence for a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the index of the outcome the node is observed in, by entered or by propagated evidence.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if the node holds no such evidence
        (likelihoods alone are not an observed outcome).)doc", &GetEvidence);
    DefNodeMethod(cls, "get_evidence_id", R"doc(Returns evidence outcome ID

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    str: the identifier of the outcome the node is observed in (entered or propagated evidence).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if the node holds no such evidence; -4
        if its outcomes have no identifiers.)doc", &GetEvidenceId);
    // Registered with the same function as is_real_evidence, so the two names cannot give
    // different answers.
    DefNodeMethod(cls, "is_evidence", R"doc(Returns true if node has evidence set

The same as is_real_evidence.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when an outcome of the node was entered as evidence (set_evidence, a controlled
    value, or a value with set_cont_evidence); False for propagated evidence and for likelihoods.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsRealEvidence);
    DefNodeMethod(cls, "is_real_evidence", R"doc(Returns true if real evidence is set

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when evidence was entered on the node itself; False for an outcome only propagated
    to it from other evidence, and for likelihoods.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsRealEvidence);
    DefNodeMethod(cls, "is_propagated_evidence", R"doc(Returns true if node has propagated evidence

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when the node's outcome is certain through deterministic tables given the evidence
    entered elsewhere (get_evidence then reads it).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsPropagatedEvidence);
    DefNodeMethod(cls, "is_virtual_evidence", R"doc(Returns true if node has virtual evidence

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when the node holds likelihoods (set_virtual_evidence).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsVirtualEvidence);
    // This one drops the engine's status, while clear_all_evidence and clear_controlled_value pass
    // theirs to RaiseOnLoggedStatus.
    DefNodeMethod(cls, "clear_evidence", R"doc(Clears evidence from a node

Removes the node's evidence of any kind: an observed outcome, likelihoods, a controlled value or
a continuous value, and what it propagated. A node without evidence is left as it is, without an
error.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &ClearEvidence);
    DefNodeMethod(cls, "set_virtual_evidence", R"doc(Sets virtual evidence on a node

Enters likelihoods, one per outcome, in place of an observed outcome: how likely the observation
is under each outcome of the node. Only their ratios count, and they are kept divided by their
sum (as given where that would leave one below the smallest normal double); a likelihood that is
0 at every outcome but one is the same as observing that outcome. The
likelihoods replace any evidence the node held, and prob_evidence weighs them in.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    evidence (list[float]): one likelihood per outcome, each within [0, 1], not all 0.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a list whose length is not the
        number of outcomes; -4 for an entry outside [0, 1] (the message names it); -3 if every
        entry is 0; -51 for a node without outcomes.

Example:
    net.set_virtual_evidence("WetGrass", [0.8, 0.2])   # a report right four times in five)doc", &SetVirtualEvidence,
                  py::arg("evidence"));
    DefNodeMethod(cls, "get_virtual_evidence", R"doc(Returns virtual evidence for node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[float]: the likelihoods, one per outcome, as kept: divided by their sum ([0.2, 0.6]
    reads back as [0.25, 0.75]), or as given where that division would leave a likelihood below
    the smallest normal double.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if it holds no likelihoods.)doc", &GetVirtualEvidence);
    DefNodeMethod(cls, "set_cont_evidence", R"doc(Sets continuous evidence

Observes a value: on an equation node the value itself; on a discrete node with intervals, the
outcome whose interval holds the value.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    evidence (float): the observed value, a finite number.

Raises:
    TOLVAException: -3 for a node that does not exist; -3 for a discrete node without intervals;
        -4 for NaN or an infinity; -2 for a value in no interval of the node, or in one the tables
        make impossible given the evidence already entered; -26 for a value whose interval
        contradicts an outcome other evidence forces on the node (the message names it); -51 for a
        node that takes no value (a utility, say). A refused call leaves the evidence of every node
        as it was.

Example:
    net.set_cont_evidence("Temperature", 21.5))doc", &SetContEvidence, py::arg("evidence"));
    DefNodeMethod(cls, "get_cont_evidence", R"doc(Returns continuous evidence for a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    float: the value observed with set_cont_evidence.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an equation node without an observed
        value; -51 for a discrete node whose evidence was not entered as a value.)doc", &GetContEvidence);
    // Bound directly because there is no node argument to resolve. The lambda unwraps the network
    // from the Python object and validates it before use.
    cls.def(
        "clear_all_evidence",
        [](PyNetwork& self) {
            QUV_network& net = NetworkValidation(&self.net);
            // The engine clears the network in one call, and its status is raised under the
            // Python-facing method name instead of being dropped.
            RaiseOnLoggedStatus(net, "Network.ClearAllEvidence", [&] { return net.ClearAllEvidence(); });
        },
        R"doc(Clears all evidence in the network

Removes the evidence of every node, of every kind, controlled values included. Targets stay.)doc");

    // Shares the four overloads with set_evidence but uses other keyword names, outcome_index and
    // outcome_id, so keyword calls cannot be moved from one method to the other unchanged.
    DefNodeOutcome(cls, "set_controlled_value", R"doc(Sets controlled value for decision node

Sets a chance node to an outcome by intervention (not a decision node, despite the summary: a
decision is decided with set_evidence): the node's incoming arcs are cut, so the outcome says
nothing about its parents, and beliefs, the probability of evidence and the most probable
explanation are those of the network without those arcs.

Args:
    node_handle (int) / node_id (str): the chance node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome it is set to, by index from 0 or by
        identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, and while a
        descendant of the node holds an observed outcome; -4 for an outcome identifier the node
        does not have, and for a node whose value is no belief vector (a decision, utility or
        equation node).

Example:
    net.set_controlled_value("Sprinkler", "on")   # what happens if we turn it on)doc", &SetControlledValue,
                   "outcome_index", "outcome_id");
    DefNodeMethod(cls, "get_controlled_value", R"doc(Returns controlled value of a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the index of the outcome the node is controlled to.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if it holds no controlled value; -4 for
        a decision, utility or equation node.)doc", &GetControlledValue);
    DefNodeMethod(cls, "get_controlled_value_id", R"doc(Returns ID of the controlled value

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    str: the identifier of the outcome the node is controlled to.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if it holds no controlled value; -4 for
        a decision, utility or equation node.)doc", &GetControlledValueId);
    DefNodeMethod(cls, "is_controlled", R"doc(Returns true if node is controlled

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when the node holds a controlled value.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a decision, utility or equation node.)doc", &IsControlled);
    DefNodeMethod(cls, "clear_controlled_value", R"doc(Clears a node controlled value

Removes the node's controlled value, restoring its incoming arcs; a node without one is left as
it is, without an error.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a decision, utility or equation node.)doc", &ClearControlledValue);

    // Asking for the state a node is already in raises -4, so a script that may mark a node twice
    // should ask is_target first.
    DefNodeMethod(cls, "set_target", R"doc(Marks node as target

Targets choose which values an update computes: with targets set, update_beliefs computes the
targets' values (and, in an influence diagram, what the solution needs), and only those are
valid; without targets every value is computed. Targets only save work: the values computed are
those computed without them. Sensitivity analysis analyses the targets.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    is_target (bool): True to make the node a target, False to unmark it.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 when the node already is in the state
        asked for (a target marked twice, or a node unmarked that is no target).

Example:
    net.set_target("Rain", True))doc", &SetTarget, py::arg("is_target"));
    DefNodeMethod(cls, "is_target", R"doc(Returns true if node is a target

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when the node is a target.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsTarget);
    // Follows the pattern of clear_all_evidence: validate the network, run one engine call, raise
    // on its status. Evidence is not touched by this call.
    cls.def(
        "clear_all_targets",
        [](PyNetwork& self) {
            QUV_network& net = NetworkValidation(&self.net);
            RaiseOnLoggedStatus(net, "Network.ClearAllTargets", [&] { return net.ClearAllTargets(); });
        },
        R"doc(Clears all target flags in the network

After it, an update computes every node's value.)doc");

    DefNodeMethod(cls, "is_value_valid", R"doc(Returns true if node value is valid

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when get_node_value may read the node's value: after an update that computed it,
    until a change that can alter it (evidence entered or cleared, a table, arc, node or outcome
    changed, a setting that changes what an update computes, such as the algorithm or the sample
    count). A node observed in an outcome has a valid value, the indicator of that outcome.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsValueValid);
    // The example uses the identifier form because names show the layout better; this method
    // returns the handles of the same nodes in the same order.
    DefNodeMethod(cls, "get_value_indexing_parents", R"doc(Returns parent handles for value indexing

In an influence diagram, the nodes that index the node's value after update_beliefs: the
decisions and observations the value depends on, in the order of the value's dimensions (the last
varying fastest). A Bayesian network's values have none.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: the handles of the indexing nodes, in dimension order.

Raises:
    TOLVAException: -3 for a node that does not exist.

Example:
    net.get_value_indexing_parent_ids("Drill")   # ['Test', 'Seismic']: Drill's value is
                                                 # laid out over Test, Seismic, then Drill)doc",
                  &GetValueIndexingParents);
    DefNodeMethod(cls, "get_value_indexing_parent_ids", R"doc(Returns parent IDs for value indexing

As get_value_indexing_parents, with identifiers.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[str]: the identifiers of the indexing nodes, in the order of the value's dimensions.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc",
                  &GetValueIndexingParentIds);
    DefNodeMethod(cls, "get_node_mean", R"doc(Returns mean value of a continuous node

The mean of the node's value after update_beliefs: of its samples or discretized beliefs for an
equation node, of its outcomes' numeric values (the midpoints of its intervals, or its point
values) weighed by its beliefs for a discrete node.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    float: the mean.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 when its value is not valid; -3 for a
        discrete node with neither intervals nor point values; -2 for a value with indexing
        parents; -51 for a value without a mean (a utility, say).)doc", &GetNodeMean);
    DefNodeMethod(cls, "get_node_std_dev", R"doc(Returns standard deviation for continuous node

The standard deviation of the node's value after update_beliefs, taken as get_node_mean takes
the mean.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    float: the standard deviation.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 when its value is not valid; -3 for a
        discrete node with neither intervals nor point values; -2 for a value with indexing
        parents; -51 for a value without one.)doc", &GetNodeStdDev);

    DefNodeMethod(cls, "has_intervals", R"doc(Returns true if node has intervals

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Returns:
    bool: True when its outcomes stand for intervals of a continuous quantity.

Raises:
    TOLVAException: -3 for a node that does not exist.
    ValueError: for a node without outcomes (utility, multi-attribute utility, equation).)doc", &HasIntervals);
    // The two py::arg entries follow the C++ order after the handle, bounds and then the flag. No
    // default is given for remove_ids, so a caller has to decide what happens to the identifiers.
    DefNodeMethod(cls, "set_intervals", R"doc(Sets interval values

Makes the node's outcomes intervals of a continuous quantity: outcome k covers
[intervals[k], intervals[k + 1]). A list of another length changes the number of outcomes to
len(intervals) - 1. Intervals replace point values. They give the outcomes numeric values
(get_node_mean) and let set_cont_evidence observe a value.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    intervals (list[float]): the bounds, at least 3, not decreasing.
    remove_ids (bool): True to blank every outcome identifier (outcomes are then known by their
        intervals), False to keep them.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for fewer than 3 bounds; -4 for bounds
        that decrease (the message names them).
    ValueError: for a node without outcomes.

Example:
    net.set_intervals("Temperature", [-40.0, 0.0, 15.0, 50.0], False)   # three outcomes)doc", &SetIntervals, py::arg("intervals"),
                  py::arg("remove_ids"));
    DefNodeMethod(cls, "get_intervals", R"doc(Returns interval values

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Returns:
    list[float]: the interval bounds, one more than the outcomes.

Raises:
    TOLVAException: -3 for a node that does not exist, and for a node without intervals.
    ValueError: for a node without outcomes.)doc", &GetIntervals);
    // Meant for nodes that have intervals; a script that is unsure can ask has_intervals first and
    // avoid the -3.
    DefNodeMethod(cls, "remove_intervals", R"doc(Removes interval values

The outcomes stay; any that had no identifier gets a generated one.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist, and for a node without intervals.
    ValueError: for a node without outcomes.)doc", &RemoveIntervals);
    DefNodeMethod(cls, "has_point_values", R"doc(Returns true if node has point values

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Returns:
    bool: True when each outcome stands for a number (set_point_values).

Raises:
    TOLVAException: -3 for a node that does not exist.
    ValueError: for a node without outcomes.)doc", &HasPointValues);
    DefNodeMethod(cls, "set_point_values", R"doc(Sets point values for a node

Gives each outcome a number, which get_node_mean and equations over the node use. Point values
replace intervals.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    point_values (list[float]): one number per outcome, in outcome order.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a list whose length is not the
        number of outcomes.
    ValueError: for a node without outcomes.

Example:
    net.set_point_values("Dice", [1, 2, 3, 4, 5, 6]))doc", &SetPointValues, py::arg("point_values"));
    DefNodeMethod(cls, "get_point_values", R"doc(Returns node point values

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Returns:
    list[float]: one number per outcome.

Raises:
    TOLVAException: -3 for a node that does not exist, and for a node without point values.
    ValueError: for a node without outcomes.)doc", &GetPointValues);
    DefNodeMethod(cls, "remove_point_values", R"doc(Removes point values

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist, and for a node without point values.
    ValueError: for a node without outcomes.)doc", &RemovePointValues);
}
