// `Network`: dynamic networks. Slice count and temporal types, temporal arcs and orders, evidence per
// slice, temporal definitions and temporal equations, unrolling and the plate geometry.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/screen_info.h"
#include "definitions/belief_vector.h"
#include "definitions/ci_def.h"
#include "definitions/equation_evaluation.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/noisy_max.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// Gatekeeper for slice indexes: it hands back the slice it was given, or raises -4 for a negative
// one and -2 for one at or past the slice count. The negative test comes first, so slice -1 is
// refused with -4 even where the slice count is 0. RaiseCheck has to leave by an exception, since
// the code after each call assumes the slice passed.
int SliceValidation(QUV_network& net, int slice) {
    if (slice < 0) RaiseCheck(-4, "TOLVA Error Occured. Slice cannot be negative");
    // Read from the engine at each call, because set_slice_count can change the limit between two
    // calls from Python.
    const int count = net.GetSliceCount();
    // The valid range is 0 to count - 1. With 10 slices, 9 passes and 10 raises -2; with a count
    // of 0 even slice 0 is refused, and the message then shows the limit 0.
    if (slice >= count) {
        RaiseCheck(-2, "TOLVA Error Occured. Slice index must be less than slice count, which is set to " +
                           std::to_string(count));
    }
    return slice;
}

// Common entry of the per-slice evidence functions. It checks the node and then the slice, and
// returns the node's one value object, which covers all its slices. The reference therefore
// carries no slice of its own, and the caller has to pass the same slice again to the method it
// calls on it.
QUV_nodeVal& SliceValue(QUV_network& net, int handle, int slice) {
    // The handle is checked before the slice, so a call with both wrong reports the node. Swapping
    // the two lines would change which error code Python callers see.
    QUV_node& node = NodeHandleValidation(&net, handle);
    // Called for its exception alone; the returned slice is not needed here.
    SliceValidation(net, slice);
    return *node.GetValue();
}

// Turns the engine's (handle, order) pairs into records for Python, adding the identifier looked
// up from each handle. The result keeps the order and the number of the pairs, so whatever order
// the engine lists parents or children in reaches the caller unchanged, and an empty list gives an
// empty list.
std::vector<PyTemporalInfo> TemporalPairsToInfo(QUV_network& net, const std::vector<std::pair<int, int>>& pairs) {
    std::vector<PyTemporalInfo> out;
    out.reserve(pairs.size());
    // The first of the pair is the handle and the second the order: the pair (3, 1) becomes a
    // record with handle 3, the identifier of node 3 and order 1. Both are plain ints, so a
    // swapped pair would compile and go unnoticed until the lookup.
    for (const auto& [handle, order] : pairs) {
        PyTemporalInfo info;
        info.handle = handle;
        info.id = NodeHandleValidation(&net, handle).GetId();
        info.order = order;
        out.push_back(std::move(info));
    }
    return out;
}

// Finds the table of one temporal order for both the reader and the writer of temporal
// definitions. The result is a reference to the matrix reached through the node's definition, not
// a copy, so it should be used at once and not kept across calls that change the node's arcs or
// definitions.
const QUV_doubleMatrix& TemporalDefinitionArrayLookup(QUV_network& net, int handle, int order) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    // std::invalid_argument is what pybind11 turns into a Python ValueError, which sets this
    // refusal apart from the engine refusals below, raised with a status code. It is tested before
    // the engine is asked for an order.
    if (node.GetTemporalType() != QUV_PLATE) throw std::invalid_argument("Only plate nodes have temporal definitions");
    // A plate node without a temporal arc of that order is an engine refusal like any other: it is
    // raised with the engine's code (-2, no definition of that order; -51, a kind without a table).
    QUV_nodeDef* temporal = nullptr;
    // The engine reports through two channels, the returned status and the pointer it fills in.
    // The pointer starts as null, so that a definition left unset can be told from one that was
    // found.
    const int status = node.GetDefinition()->GetTemporalDef(order, temporal);
    // The short circuit matters: temporal is dereferenced only when the status is 0 and the
    // pointer was set. A null table therefore covers three cases: a refused order, no definition
    // object, and a definition that has no matrix of parameters.
    const QUV_doubleMatrix* table = status == 0 && temporal ? temporal->GetParameters() : nullptr;
    if (table == nullptr) {
        const std::string text = std::string("Cannot get the temporal definition of node '") +
                                 QUV_kindName(node.GetDefinition()->GetType()) + "' of node '" +
                                 TextOrEmpty(node.GetId()) + "' as an array of doubles for order " +
                                 std::to_string(order);
        // The engine's own code wins when there is one. A status of -2 is raised as -2, while a
        // status of 0 with no table to show for it is raised as -51. Execution must not continue
        // past this call, because the return below dereferences the pointer.
        RaiseCheck(status != 0 ? status : -51, text);
    }
    return *table;
}

// ---- Slices and types ----

int GetSliceCount(PyNetwork& self) { return NetworkValidation(&self.net).GetSliceCount(); }

// The last lambda words the refusal. It reads the slice count after the engine has turned the new
// one down, so the text can set the count asked for beside the one still in force.
void SetSliceCount(PyNetwork& self, int count) {
    QUV_network& net = NetworkValidation(&self.net);
    // The reason also where the log goes elsewhere (redirect_log).
    RaiseOnLoggedStatus(net, "Network.SetSliceCount", [&] { return net.SetSliceCount(count); },
                        [&](int) { return QUV_temporalNetwork::SliceCountRefusal(count, net.GetSliceCount()); });
}

// Why a temporal query of a node gave nothing: the node is outside the plate, or the order is none.
std::string TemporalQueryRefusal(QUV_network& net, int handle, int order) {
    // The result of GetNode is dereferenced with no test, so callers must have validated the
    // handle before they ask for a reason. The callers here do so as their first step.
    const QUV_node& node = *net.GetNode(handle);
    // The plate is tested before the order, since for a node outside the plate no order would have
    // worked. With order 0 on such a node, the message speaks of the plate and not of the order.
    if (node.GetTemporalType() != QUV_PLATE) {
        return "Node '" + NodeIdText(node) + "' is not in the temporal plate";
    }
    return "Temporal order " + std::to_string(order) + " of node '" + NodeIdText(node) +
           "': it must be 1 or more";
}

// Why a slice of a node holds no evidence to read or clear.
std::string NoSliceEvidence(QUV_network& net, int handle, int slice, const char* what) {
    // As in TemporalQueryRefusal, the handle must have been validated by the caller; SliceValue
    // has done that by the time this text is built.
    const QUV_node& node = *net.GetNode(handle);
    if (node.GetTemporalType() != QUV_PLATE) {
        return "Node '" + NodeIdText(node) + "' is not in the temporal plate";
    }
    // The argument what is a noun phrase that completes the sentence. With "virtual evidence" and
    // slice 3 for a node Rain, the text ends in: holds no virtual evidence in slice 3.
    return "Node '" + NodeIdText(node) + "' holds no " + what + " in slice " + std::to_string(slice);
}

// Returns the engine's plain int; the binding casts it to the Python enumeration. Code in this
// file compares it with QUV_PLATE.
int GetNodeTemporalType(QUV_network& net, int handle) { return NodeHandleValidation(&net, handle).GetTemporalType(); }

// The handle is validated outside the logged call, so an unknown node is refused with its own
// error before the engine is asked to move anything. Refusals of the move itself come back as a
// status.
void SetNodeTemporalType(QUV_network& net, int handle, int type) {
    NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeTemporalType",
                        [&] { return net.SetTemporalType(handle, type); });
}

// ---- Temporal arcs ----

void AddTemporalArc(QUV_network& net, int parent, int child, int order) {
    // Emptied first so that the text RaiseStatusWithLog reads further down comes from this call
    // and not from an earlier operation on the same network.
    net.GetLogger().Clear();
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    // Parent and child are both plain ints and are passed in that order throughout the arc
    // functions; swapping them would silently reverse the arc. Both may be the same handle, which
    // makes a node its own parent in an earlier slice.
    const int status = net.AddTemporalArc(parent, child, order);
    if (status != 0) RaiseStatusWithLog(status, "Network.AddTemporalArc", net.GetLogger());
}

// Both handles are checked before the engine call, so its refusal concerns the arc itself. With
// two unknown handles the parent is the one reported.
void DeleteTemporalArc(QUV_network& net, int parent, int child, int order) {
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    RaiseOnLoggedStatus(net, "Network.DeleteTemporalArc",
                        [&] { return net.DeleteTemporalArc(parent, child, order); });
}

// Answers false, with no exception, for two existing nodes that no such arc joins. An unknown
// handle raises, so a mistyped node is not mistaken for a missing arc.
bool TemporalArcExists(QUV_network& net, int parent, int child, int order) {
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    return net.TemporalArcExists(parent, child, order);
}

int GetMaxTemporalOrder(PyNetwork& self) { return NetworkValidation(&self.net).GetMaxTemporalOrder(); }

// The engine's answer is passed on without a test of its sign. A negative result is thus returned
// to Python as a number, unlike the list queries below, which raise on a nonzero status.
int GetMaxNodeTemporalOrder(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    return net.GetMaxNodeTemporalOrder(handle);
}

// The orders come back through an engine array, which is copied into a std::vector that pybind11
// can turn into a Python list. An empty array is a normal answer and not a refusal: the status
// alone decides whether to raise.
std::vector<int> GetTemporalOrders(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    QUV_intArray orders;
    if (const int status = net.GetTemporalOrders(handle, orders); status != 0) {
        // This query takes no order, so 1 is passed as a filler that is a valid order. The
        // explanation wanted here is the one about the plate.
        RaiseError(status, "Network.GetTemporalOrders", TemporalQueryRefusal(net, handle, 1));
    }
    return ToVector(orders);
}

// The children may lie at different orders, so the engine fills in a pair for each arc. A child
// joined by arcs of order 1 and order 2 appears as two records with the same handle.
std::vector<PyTemporalInfo> GetTemporalChildren(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    std::vector<std::pair<int, int>> pairs;
    if (const int status = net.GetTemporalChildren(handle, pairs); status != 0) {
        RaiseError(status, "Network.GetTemporalChildren", TemporalQueryRefusal(net, handle, 1));
    }
    return TemporalPairsToInfo(net, pairs);
}

// Here the engine returns bare handles, since the caller fixed the order. The order is attached
// again afterwards so that the result has the same record type as the other queries.
std::vector<PyTemporalInfo> GetTemporalParents(QUV_network& net, int handle, int order) {
    NodeHandleValidation(&net, handle);
    QUV_intArray parents;
    if (const int status = net.GetTemporalParents(handle, order, parents); status != 0) {
        // The caller's own order goes into the explanation: for a plate node asked about order 0,
        // the message names order 0 and says that it must be 1 or more.
        RaiseError(status, "Network.GetTemporalParents", TemporalQueryRefusal(net, handle, order));
    }
    std::vector<std::pair<int, int>> pairs;
    // Every pair gets the same order, the one asked for. Parents 4 and 7 at order 2 become (4, 2)
    // and (7, 2), in the sequence the engine gave.
    for (int p : parents) pairs.emplace_back(p, order);
    return TemporalPairsToInfo(net, pairs);
}

// The form with an order. The engine writes the pairs itself, because parents of several orders
// can be mixed in one answer; stamping the requested order on all of them, as GetTemporalParents
// does, would be wrong here.
std::vector<PyTemporalInfo> GetUnrolledParentsOfOrder(QUV_network& net, int handle, int order) {
    NodeHandleValidation(&net, handle);
    std::vector<std::pair<int, int>> pairs;
    if (const int status = net.GetUnrolledParents(handle, order, pairs); status != 0) {
        RaiseError(status, "Network.GetUnrolledParents", TemporalQueryRefusal(net, handle, order));
    }
    return TemporalPairsToInfo(net, pairs);
}

// The form without an order. It has its own C++ name so that its address can be taken without a
// cast, yet it raises under the same context as the other form, since Python sees one method,
// get_unrolled_parents.
std::vector<PyTemporalInfo> GetAllUnrolledParents(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    std::vector<std::pair<int, int>> pairs;
    if (const int status = net.GetAllUnrolledParents(handle, pairs); status != 0) {
        RaiseError(status, "Network.GetUnrolledParents", TemporalQueryRefusal(net, handle, 1));
    }
    return TemporalPairsToInfo(net, pairs);
}

// ---- Evidence per slice ----

bool HasTemporalEvidence(QUV_network& net, int handle) {
    // Asks the value about all slices together, so there is no slice to validate, and the question
    // can also be put to a network whose slice count is 0.
    return NodeHandleValidation(&net, handle).GetValue()->HasTemporalEvidence();
}

// A yes or no question, so a slice without an observed outcome gives false. Only a bad handle or a
// bad slice raises, from within SliceValue.
bool IsTemporalEvidence(QUV_network& net, int handle, int slice) {
    return SliceValue(net, handle, slice).IsTemporalEvidence(slice);
}

// One int carries either the outcome index or an error status. Index 0 is a valid outcome, so the
// test must be for a negative number and not for nonzero: 0 is returned to the caller, -2 is
// raised.
int GetTemporalEvidence(QUV_network& net, int handle, int slice) {
    const int outcome = SliceValue(net, handle, slice).GetTemporalEvidence(slice);
    if (outcome < 0) {
        // The engine's negative code is raised unchanged; NoSliceEvidence adds in words whether
        // the node's type or the slice is the reason.
        RaiseError(outcome, "Network.GetTemporalEvidence", NoSliceEvidence(net, handle, slice, "evidence"));
    }
    return outcome;
}

// Repeats the lookup of GetTemporalEvidence instead of calling it, so that a refusal names this
// method as its context.
std::string GetTemporalEvidenceId(QUV_network& net, int handle, int slice) {
    const int outcome = SliceValue(net, handle, slice).GetTemporalEvidence(slice);
    if (outcome < 0) {
        RaiseError(outcome, "Network.GetTemporalEvidenceId", NoSliceEvidence(net, handle, slice, "evidence"));
    }
    // The index is checked against the node before it is used to pick an identifier from the
    // outcome list. This has to follow the test for a negative outcome, which is a status and not
    // an index.
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    return TextOrEmpty(node.GetDefinition()->GetOutcomeIds()->At(outcome));
}

// Entry point for all the Python forms of set_temporal_evidence; those that take an outcome
// identifier turn it into an index first. Refusals are sorted here into a bad handle or slice, a
// node without outcomes, and whatever the engine itself declines.
void SetTemporalEvidence(QUV_network& net, int handle, int slice, int outcome) {
    // Must come first: it validates the handle, and the lines below dereference
    // net.GetNode(handle) with no test of their own.
    QUV_nodeVal& value = SliceValue(net, handle, slice);
    // A utility has no outcome to observe, which an index out of the range 0..-52 would not tell; an
    // equation node says itself that its slices take values.
    const QUV_nodeDef& def = *net.GetNode(handle)->GetDefinition();
    // All three conditions are needed. A node outside the plate is left to the engine, which has
    // its own refusal for that, and so is an equation node. What remains is a plate node that
    // reports a negative number of outcomes, and it is stopped here with a text about its kind.
    if (net.GetNode(handle)->GetTemporalType() == QUV_PLATE && def.GetNumberOfOutcomes() < 0 &&
        def.GetType() != QUV_TYPE_EQUATION) {
        // Raised before the engine is called, so the evidence the slice already held is untouched.
        RaiseError(-2, "Network.SetTemporalEvidence", OutcomesRefusal(*net.GetNode(handle)));
    }
    // Slice 0 is the node's own evidence, whose refusals say why as set_evidence's do.
    RaiseOnLoggedStatus(
        net, "Network.SetTemporalEvidence", [&] { return value.SetTemporalEvidence(slice, outcome); },
        [&](int status) { return EvidenceRefusal(*net.GetNode(handle), outcome, status); });
}

// Asks about an observed value, as opposed to an observed outcome or likelihoods, each of which
// has a query of its own. Absence gives false.
bool IsTemporalContEvidence(QUV_network& net, int handle, int slice) {
    return SliceValue(net, handle, slice).IsTemporalContEvidence(slice);
}

// The value comes back through a reference and the status separately, because every double,
// negative ones included, could be a real observation and none is free to mean that nothing was
// observed. An observed -2.0 is thus returned, while a status of -2 is raised.
double GetTemporalContEvidence(QUV_network& net, int handle, int slice) {
    double value = 0.0;
    const int status = SliceValue(net, handle, slice).GetTemporalContEvidence(slice, value);
    if (status < 0) {
        RaiseError(status, "Network.GetTemporalContEvidence",
                   NoSliceEvidence(net, handle, slice, "continuous evidence"));
    }
    return value;
}

// Takes the value as it is and leaves all judgement of it, such as a test for NaN, to the engine.
// When it is refused, the text shows the number through Python's own repr, so that the user sees
// it as Python would print it.
void SetTemporalContEvidence(QUV_network& net, int handle, int slice, double value) {
    // Fetched before the logged call so that a bad handle or slice raises its own error. The first
    // lambda then works on this reference, and the second can look the node up again knowing that
    // it exists.
    QUV_nodeVal& target = SliceValue(net, handle, slice);
    // A kind without outcomes or values refuses without a word, and so does slice 0 where other
    // evidence forces another outcome on the node.
    RaiseOnLoggedStatus(
        net, "Network.SetTemporalContEvidence", [&] { return target.SetTemporalContEvidence(slice, value); },
        [&](int status) { return ValueRefusal(*net.GetNode(handle), py::repr(py::float_(value)), status); });
}

bool IsTemporalVirtualEvidence(QUV_network& net, int handle, int slice) {
    return SliceValue(net, handle, slice).IsTemporalVirtualEvidence(slice);
}

// The engine fills the vector and the status tells whether there was anything to fill it with. On
// a negative status the local vector is discarded, so no partial list reaches Python.
std::vector<double> GetTemporalVirtualEvidence(QUV_network& net, int handle, int slice) {
    std::vector<double> likelihoods;
    const int status = SliceValue(net, handle, slice).GetTemporalVirtualEvidence(slice, likelihoods);
    if (status < 0) {
        RaiseError(status, "Network.GetTemporalVirtualEvidence",
                   NoSliceEvidence(net, handle, slice, "virtual evidence"));
    }
    return likelihoods;
}

// The list is taken by value as converted from Python, so the caller's list is not altered
// whatever the engine does with the numbers.
void SetTemporalVirtualEvidence(QUV_network& net, int handle, int slice, std::vector<double> likelihoods) {
    QUV_nodeVal& value = SliceValue(net, handle, slice);
    RaiseOnLoggedStatus(
        net, "Network.SetTemporalVirtualEvidence",
        [&] { return value.SetTemporalVirtualEvidence(slice, likelihoods); },
        [&](int) {
            // The likelihoods are checked as a value's own are, which log nothing.
            const auto* beliefs = dynamic_cast<const QUV_beliefVector*>(&value);
            // The cast gives null for a value that is not a belief vector, and the reason is then
            // empty. An empty reason means that the list was not at fault, so the text falls back
            // on the node's kind.
            const std::string why = beliefs ? beliefs->DescribeLikelihoodRefusal(likelihoods) : std::string();
            return why.empty() ? NodeKindText(*net.GetNode(handle)) + ", which takes no virtual evidence" : why;
        });
}

// Clearing a slice that holds nothing counts as a failure when the engine returns a nonzero status
// for it. The explanation is the same one the getters use, with the general word evidence, since
// this call is not tied to one kind.
void ClearTemporalEvidence(QUV_network& net, int handle, int slice) {
    QUV_nodeVal& value = SliceValue(net, handle, slice);
    RaiseOnLoggedStatus(
        net, "Network.ClearTemporalEvidence", [&] { return value.ClearTemporalEvidence(slice); },
        [&](int) { return NoSliceEvidence(net, handle, slice, "evidence"); });
}

// ---- Temporal parameters ----

std::vector<double> GetNodeTemporalDefinition(QUV_network& net, int handle, int order) {
    // The lookup does all the checking: the handle, the plate and the order. Past this line there
    // is a table to copy.
    const QUV_doubleMatrix& table = TemporalDefinitionArrayLookup(net, handle, order);
    // Copies the matrix as one flat run of GetSize() doubles, without its dimensions. The copy is
    // needed because the matrix stays in the engine, while the list belongs to Python. A table
    // with two parent rows of two outcomes comes back as four numbers.
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

// Replaces the table of one order in three stages: check the list against the present table, store
// it by the route that the node's kind needs, then mark the node's value as out of date. The
// checks come before the first write, so a list refused by them leaves the definition as it was.
void SetNodeTemporalDefinition(QUV_network& net, int handle, int order, std::vector<double> values) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    // The present table serves as the template for the size check. It also makes sure that a
    // definition of this order exists, so this function replaces tables and does not create them.
    const QUV_doubleMatrix& table = TemporalDefinitionArrayLookup(net, handle, order);
    // The length is compared before the numbers are looked at. For a table of 8 cells, a list of 7
    // is refused for its length even if it also holds a negative number.
    DefinitionArraySizeValidation(node, table, values.size());
    DefinitionValuesValidation(node, values, "Network.SetNodeTemporalDefinition");
    QUV_nodeDef* def = node.GetDefinition();
    // A noisy-MAX definition keeps its temporal numbers as parameters behind its own pair of
    // accessors, so it cannot take the general route of the else branch. The type test is also
    // what makes the static_cast below valid.
    if (def->GetType() == QUV_TYPE_NOISY_MAX) {
        auto* ci = static_cast<QUV_ciDef*>(def);
        const QUV_doubleMatrix* parameters = ci->GetTemporalParameters(order);
        if (parameters == nullptr) {
            RaiseError(-4, "Network.SetNodeTemporalDefinition\nCannot get Temporal Ci Weights from Noisy MAX definition.");
        }
        // The copy brings along the dimensions of the stored matrix, and SetValues then replaces
        // the numbers. Working on a copy leaves the stored parameters alone until
        // SetTemporalParameters accepts the whole matrix.
        QUV_doubleMatrix copy(*parameters);
        copy.SetValues(values);
        // The status is tested because the definition can still decline the matrix. In that case
        // the exception leaves before the value's flag is cleared.
        const int status = ci->SetTemporalParameters(order, copy);
        if (status != 0) {
            RaiseError(status, "Network.SetNodeTemporalDefinition\nCannot set Temporal Ci Weights to Noisy MAX definition.");
        }
    } else {
        RaiseOnStatus(def->SetTemporalDefinition(order, values), "Network.SetNodeTemporalDefinition");
    }
    // Reached after either branch has stored its numbers. Beliefs computed from the old table no
    // longer match, and clearing the flag keeps them from being taken for current results until
    // the next update. Without it a reader could get results of the old table.
    node.GetValue()->ClearFlag(QUV_VALUE_VALID);
}

// DefinitionTypeValidation checks both the handle and the noisy-MAX type, and the static_cast
// depends on that check. The plate is not tested separately: a node without a definition of this
// order is refused through the engine's status.
std::vector<std::vector<int>> GetNoisyTemporalParentStrengths(QUV_network& net, int handle, int order) {
    auto& def = static_cast<QUV_noisyMAX&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_NOISY_MAX, "NoisyMax"));
    std::vector<QUV_intArray> strengths;
    if (const int status = def.GetTemporalParentOutcomeStrengths(order, strengths); status != 0) {
        RaiseError(status, "Network.GetNoisyTemporalParentStrengths",
                   "Node '" + NodeIdText(*net.GetNode(handle)) + "' has no temporal definition of order " +
                       std::to_string(order));
    }
    // Each engine array is converted on its own, so the outer list has one entry for each parent,
    // in the engine's order, and the inner lists may differ in length when the parents have
    // different numbers of outcomes.
    std::vector<std::vector<int>> out;
    for (const QUV_intArray& s : strengths) out.push_back(ToVector(s));
    return out;
}

// The reverse of GetNoisyTemporalParentStrengths: a list read there can be changed and passed back
// here in the same layout. Nothing about the lists is checked in this function; their number and
// contents are judged by the engine, whose refusal is raised with the reason it logged.
void SetNoisyTemporalParentStrengths(QUV_network& net, int handle, int order, std::vector<std::vector<int>> lists) {
    auto& def = static_cast<QUV_noisyMAX&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_NOISY_MAX, "NoisyMax"));
    // Sized from the caller's list and not from the number of parents, so that a wrong number of
    // lists reaches the engine as it is and can be refused there, with no entry cut off or padded.
    std::vector<QUV_intArray> strengths(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) VectorToIntArray(lists[i], strengths[i]);
    RaiseOnLoggedStatus(net, "Network.SetNoisyTemporalParentStrengths",
                        [&] { return def.SetTemporalParentOutcomeStrengths(order, strengths); });
}

// ---- Temporal equations and per-slice results ----

QUV_equation& PlateEquation(QUV_network& net, int handle, const char* context) {
    // Shared first step of the functions on temporal equations and sample counts. The plate is
    // tested before the kind, so a discrete node outside the plate is told about the plate (-4)
    // and not about its kind. The caller's context goes into that message, so it must be the name
    // of the calling method.
    QUV_node& node = NodeHandleValidation(&net, handle);
    if (node.GetTemporalType() != QUV_PLATE) {
        RaiseStatus(-4, context,
                    std::string("Only equation plate nodes have temporal equations.\nNode '") + node.GetId() +
                        "' is not a plate node");
    }
    // The downcast is valid because DefinitionTypeValidation has confirmed the equation type. It
    // must stay wrapped around that call.
    return static_cast<QUV_equation&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_EQUATION, "Equation"));
}

// Hands the whole list to the definition in one call, since the equations form a set and are
// judged together. The definition reports back through three outputs: the index of the faulty
// equation, the position in it, and a message.
void SetNodeTemporalEquations(QUV_network& net, int handle, std::vector<std::string> texts) {
    // Runs before the node is looked up, so an unacceptable text is reported first, even when the
    // handle is wrong as well.
    WholeTextsValidation(texts, -4, "Network.SetNodeTemporalEquations");
    QUV_equation& def = PlateEquation(net, handle, "Network.SetNodeTemporalEquations");
    // Starts at -1 so that an index the definition did not set can be recognised below. Starting
    // at 0 would blame the first equation for every general refusal.
    int index = -1;
    int position = -1;
    std::string message;
    const int status = def.SetTemporalEquations(texts, index, position, message);
    if (status == 0) return;
    // A negative index means that the refusal is not about one particular equation, so the message
    // goes out without an index or position. The call must raise, or the next one would build a
    // text naming index -1.
    if (index < 0) RaiseStatus(status, "Network.SetNodeTemporalEquations", message);
    // Both numbers appear exactly as the definition reported them. Index 1 and position 7 give the
    // text: Invalid equation at index 1, error at position 7, followed by the parser's message.
    RaiseStatus(status, "Network.SetNodeTemporalEquations",
                "Invalid equation at index " + std::to_string(index) + ", error at position " +
                    std::to_string(position) + ": " + message);
}

// Any failure of the definition is raised as -2, whatever code it returned. The checks for the
// plate and the equation kind have already passed by then, with their own codes.
std::vector<std::string> GetNodeTemporalEquations(QUV_network& net, int handle) {
    QUV_equation& def = PlateEquation(net, handle, "Network.GetNodeTemporalEquations");
    std::vector<std::string> out;
    if (def.GetTemporalEquations(out) != 0) {
        RaiseStatus(-2, "Network.GetNodeTemporalEquations",
                    std::string("Cannot get node temporal equations of Node: '") + NodeHandleValidation(&net, handle).GetId() + "'");
    }
    return out;
}

std::vector<int> GetNodeSliceSampleCounts(QUV_network& net, int handle) {
    // Called only for its checks; the returned definition is not used. They must come before the
    // cast below, which takes it as settled that this is an equation node.
    PlateEquation(net, handle, "Network.GetNodeSliceSampleCounts");
    QUV_node& node = NodeHandleValidation(&net, handle);
    // NodeValueValidation refuses a value that is not valid, so counts from an outdated update are
    // not reported. The cast to the equation evaluation rests on the kind check made by
    // PlateEquation.
    const auto& value = static_cast<const QUV_equationEvaluation&>(NodeValueValidation(node));
    const auto& samples = value.GetSamples();
    // Slice 0 stands for the whole here: no list of slices, or an empty slice 0, is reported as
    // having no samples. The first test protects the access to samples[0] in the second. pybind11
    // shows std::runtime_error as RuntimeError.
    if (samples.empty() || samples[0].empty()) {
        throw std::runtime_error(std::string("Node '") + node.GetId() + "' has no samples");
    }
    std::vector<int> counts;
    // Both limits are needed, and the smaller one wins. With a slice count of 10 and 8 sample
    // lists, 8 counts are returned; with a slice count of 5 and 8 lists, 5 are. The cast keeps the
    // comparison between signed numbers.
    for (int s = 0; s < value.GetSliceCount() && s < static_cast<int>(samples.size()); ++s) {
        counts.push_back(static_cast<int>(samples[s].size()));
    }
    return counts;
}

std::pair<std::vector<double>, std::vector<double>> TemporalStatistics(QUV_network& net, int handle, const char* context) {
    // Computes means and deviations together, as the engine offers them in one call.
    // GetNodeTemporalMean and GetNodeTemporalStdDev each keep one half, so asking for both from
    // Python does the work twice. The context is that of the calling method, so an error names the
    // call the user made.
    const QUV_nodeVal& value = *NodeHandleValidation(&net, handle).GetValue();
    std::vector<double> means;
    std::vector<double> deviations;
    if (const int status = value.GetTemporalMeanStdDevVectors(means, deviations); status != 0) {
        const QUV_node& node = *net.GetNode(handle);
        // The status -51 is read here as a node outside the plate and gets that wording. Other
        // codes go to StatisticRefusal, which words them from the node and the status. The code
        // itself is raised unchanged in both cases.
        RaiseError(status, context,
                   status == -51 ? "Node '" + NodeIdText(node) + "' is not in the temporal plate"
                                 : StatisticRefusal(node, status, "mean or standard deviation per slice"));
    }
    return {means, deviations};
}

// Entry i of the result belongs to slice i. The deviations computed along with the means are
// dropped.
std::vector<double> GetNodeTemporalMean(QUV_network& net, int handle) {
    return TemporalStatistics(net, handle, "Network.GetNodeTemporalMean").first;
}

std::vector<double> GetNodeTemporalStdDev(QUV_network& net, int handle) {
    return TemporalStatistics(net, handle, "Network.GetNodeTemporalStdDev").second;
}

// ---- Unrolling and the plate ----

// The record's own network is the one unrolled into: a network has no cheap move, and a copy of every
// slice's nodes would cost as much as the unrolling.
std::unique_ptr<PyUnrollResults> Unroll(PyNetwork& self) {
    // The source network is checked before the result record is allocated. The unrolling reads
    // from this network and writes into the one held by the record.
    QUV_network& net = NetworkValidation(&self.net);
    auto result = std::make_unique<PyUnrollResults>();
    // A reference into the record, so the engine builds the nodes directly in their final place.
    // If the call below raises, the unique_ptr destroys the record together with whatever had been
    // built in it.
    QUV_network& unrolled = result->unrolled.net;
    std::vector<int> mapping;
    RaiseOnLoggedStatus(
        net, "Network.Unroll", [&] { return net.Unroll(unrolled, mapping); },
        [&](int status) {
            // Only one case gets a text of its own: status -2 on a network that has no temporal
            // part. For other refusals the empty string leaves the reason to the log.
            return status == -2 && net.GetTemporalNetwork() == nullptr
                       ? std::string("The network has no plate nodes to unroll: it is not a dynamic network")
                       : std::string();
        });
    // Done after the unrolling, so that the network handed to Python starts without a redirect of
    // its log, independent of the one it was built from.
    unrolled.GetLogger().SetRedirect(nullptr);
    // The mapping is filled in a local vector and moved into the record after success; the move
    // avoids copying a list that has an entry for each plate node in each slice.
    result->mapping = std::move(mapping);
    return result;
}

// Stores a rectangle given by its top-left corner in the centred form the network keeps. The two
// pane widths are read first and written back unchanged, because SetPlatePosition takes the
// rectangle and the widths together. An x of 20 with a width of 600 has its centre at 320.
void StorePlateRectangle(QUV_network& net, int x, int y, int width, int height) {
    int rect[4];
    int left = 0;
    int right = 0;
    net.GetPlatePosition(rect, left, right);
    QUV_screenInfo screen;
    RectToCenteredRect(x, y, width, height, screen);
    // The network's array is ordered centre x, centre y, width, height. GetTemporalPlatePosition
    // unpacks it in the same order, and the two must change together.
    const int centred[4] = {screen.centerX, screen.centerY, screen.width, screen.height};
    net.SetPlatePosition(centred, left, right);
}

// The inverse of StorePlateRectangle: the stored centre and size go into a QUV_screenInfo, and
// CenteredRectToRect turns them into left, top, width and height. The pane widths are fetched
// because the engine call demands them and are then ignored.
std::vector<int> GetTemporalPlatePosition(PyNetwork& self) {
    int rect[4];
    int left = 0;
    int right = 0;
    self.net.GetPlatePosition(rect, left, right);
    QUV_screenInfo screen;
    screen.centerX = rect[0];
    screen.centerY = rect[1];
    screen.width = rect[2];
    screen.height = rect[3];
    return CenteredRectToRect(screen);
}

// The mirror image of StorePlateRectangle: here the rectangle is read and written back as it was
// while the widths change. It stays in its centred form throughout, so no conversion can shift it.
void SetTemporalPlateWidths(PyNetwork& self, int anchorPaneWidth, int terminalPaneWidth) {
    int rect[4];
    int left = 0;
    int right = 0;
    // left and right receive the old widths and are not used again. The call is made for rect,
    // which would be uninitialised without it.
    self.net.GetPlatePosition(rect, left, right);
    self.net.SetPlatePosition(rect, anchorPaneWidth, terminalPaneWidth);
}

// Returns the widths in the order that SetTemporalPlateWidths takes them, the anchor pane first.
std::vector<int> GetTemporalPlateWidths(PyNetwork& self) {
    int rect[4];
    int left = 0;
    int right = 0;
    self.net.GetPlatePosition(rect, left, right);
    return {left, right};
}

// Registers (parent_handle, child_handle, order) and (parent_id, child_id, order); the docstring goes
// with the latter.
template <class R>
void DefArcMethod(NetworkClass& cls, const char* name, const char* doc, R (*op)(QUV_network&, int, int, int)) {
    // The function pointer is captured by value, so the registered lambda does not depend on this
    // function's parameters, which are gone by the time Python calls it. The return type R lets
    // the same template serve the void operations and the bool query.
    cls.def(
        name, [op](PyNetwork& self, int parent, int child, int order) { return op(self.net, parent, child, order); },
        kDocBelow, py::arg("parent_handle"), py::arg("child_handle"), py::arg("order"));
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& parentId, const std::string& childId, int order) {
            // The parent is resolved in a statement of its own, so it is looked up before the
            // child. If both calls stood in the argument list, C++ would leave their order open,
            // and the error for two unknown names could vary.
            const int parent = NodeIdToHandle(&self.net, parentId);
            return op(self.net, parent, NodeIdToHandle(&self.net, childId), order);
        },
        doc, py::arg("parent_id"), py::arg("child_id"), py::arg("order"));
}

}  // namespace

// Attaches the functions above to the Python class. Several Python names are registered more than
// once, and pybind11 picks among such overloads by the argument types, trying them in the order of
// registration. The names given with py::arg are keyword arguments for Python callers, so renaming
// one breaks calls that use it.
void AddNetworkTemporalMethods(NetworkClass& cls) {
    cls.def("get_slice_count", &GetSliceCount, R"doc(Returns number of time slices

Returns:
    int: the number of time slices of a dynamic network: 0 until the network has a temporal part,
    10 once the first temporal operation (set_node_temporal_type, set_slice_count, a temporal arc,
    ...) made one.)doc");
    cls.def("set_slice_count", &SetSliceCount, R"doc(Sets number of time slices

Sets how many time slices the plate nodes are repeated over, slices 0 to slice_count - 1.
Evidence entered for slices from the new count on is dropped, and so is the evidence the cases
hold for them (while case synchronization is on); each node whose evidence goes is named with its
slices in the network's log (redirect_log shows it). Values without evidence are no longer valid.

Args:
    slice_count (int): the number of slices, 1 or more.

Raises:
    TOLVAException: -4 for a count below 1; the count is then unchanged (the message names the
        count given and the count kept).

Example:
    net.set_slice_count(24))doc", py::arg("slice_count"));
    // The form by handle, with kDocBelow in place of a docstring; the full text sits on the form
    // by identifier registered next. The two cannot be confused, since one takes an int and the
    // other a string.
    cls.def(
        "get_node_temporal_type",
        [](PyNetwork& self, int handle) {
            // The cast is a plain change of type, so the numbers of Wrp::NodeTemporalType must
            // equal the engine's temporal type codes. The setter casts the other way and relies on
            // the same match.
            return static_cast<Wrp::NodeTemporalType>(GetNodeTemporalType(self.net, handle));
        },
        kDocBelow, py::arg("node_handle"));
    cls.def(
        "get_node_temporal_type",
        [](PyNetwork& self, const std::string& id) {
            return static_cast<Wrp::NodeTemporalType>(GetNodeTemporalType(self.net, NodeIdToHandle(&self.net, id)));
        },
        R"doc(Returns temporal type of node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    NodeTemporalType: CONTEMPORAL (outside the plate, one node for all slices; the default), PLATE
    (repeated in every slice), ANCHOR (feeds slice 0 only) or TERMINAL (a child of the last slice
    only).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", py::arg("node_id"));
    cls.def(
        "set_node_temporal_type",
        [](PyNetwork& self, int handle, Wrp::NodeTemporalType type) {
            SetNodeTemporalType(self.net, handle, static_cast<int>(type));
        },
        kDocBelow, py::arg("node_handle"), py::arg("temporal_type"));
    cls.def(
        "set_node_temporal_type",
        [](PyNetwork& self, const std::string& id, Wrp::NodeTemporalType type) {
            // The identifier is turned into a handle first, and from there both forms run through
            // the same SetNodeTemporalType, so they refuse the same moves with the same codes.
            SetNodeTemporalType(self.net, NodeIdToHandle(&self.net, id), static_cast<int>(type));
        },
        R"doc(Sets temporal type

Places the node in the dynamic network: PLATE nodes repeat in every time slice and may have
temporal arcs, temporal evidence, temporal definitions and temporal equations; CONTEMPORAL nodes
(the default) hold once for all slices; ANCHOR nodes feed slice 0 only; TERMINAL nodes are
children of the last slice only. A change of type creates the network's temporal part (10 slices)
when it has none.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    temporal_type (NodeTemporalType): the type.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a move the node's arcs do not allow
        (a node with temporal arcs or temporal equations out of the plate, say; the message says
        why).

Example:
    net.set_node_temporal_type("Rain", NodeTemporalType.PLATE))doc", py::arg("node_id"), py::arg("temporal_type"));

    // DefArcMethod registers both the handle form and the identifier form from this one call. The
    // template argument follows from the function passed: void for adding and deleting an arc,
    // bool for the test of existence.
    DefArcMethod(cls, "add_temporal_arc", R"doc(Adds a temporal arc

Joins the parent in slice t - order to the child in slice t, for every slice t from order on. Both
nodes must be plate nodes; a node may be its own temporal parent. The child gains a temporal
definition of that order (set_node_temporal_definition) when it had none, its table covering its
ordinary parents, then its temporal parents of orders up to that one, then itself.

Args:
    parent_handle (int) / parent_id (str): the parent, by handle or by identifier.
    child_handle (int) / child_id (str): the child, given the same way as the parent.
    order (int): how many slices back the parent lies, 1 or more.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an order below 1, a node outside the
        plate or an arc that exists (the message says which); -51 for kinds a temporal arc cannot
        join.

Example:
    net.add_temporal_arc("Rain", "Rain", 1)   # Rain at t - 1 is a parent of Rain at t)doc", &AddTemporalArc);
    DefArcMethod(cls, "delete_temporal_arc", R"doc(Deletes a temporal arc

Args:
    parent_handle (int) / parent_id (str): the parent, by handle or by identifier.
    child_handle (int) / child_id (str): the child, given the same way as the parent.
    order (int): the arc's order.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 when there is no such temporal arc.)doc", &DeleteTemporalArc);
    DefArcMethod(cls, "temporal_arc_exists", R"doc(Checks if temporal arc exists

Args:
    parent_handle (int) / parent_id (str): the parent, by handle or by identifier.
    child_handle (int) / child_id (str): the child, given the same way as the parent.
    order (int): the arc's order.

Returns:
    bool: True when the temporal arc of that order joins the two nodes.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &TemporalArcExists);
    cls.def("get_max_temporal_order", &GetMaxTemporalOrder, R"doc(Returns max temporal order in the network

Returns:
    int: the largest order of any temporal arc, 0 without temporal arcs.)doc");
    DefNodeMethod(cls, "get_max_node_temporal_order", R"doc(Returns max temporal order of a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the largest order of the node's temporal parents, 0 for a plate node without them, and
    -2 (returned, not raised) for a node outside the plate.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetMaxNodeTemporalOrder);
    DefNodeMethod(cls, "get_temporal_orders", R"doc(Returns temporal orders

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.

Returns:
    list[int]: the orders at which the node has temporal parents, each once, ascending: one
    temporal definition each.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node outside the plate.)doc", &GetTemporalOrders);
    DefNodeMethod(cls, "get_temporal_children", R"doc(Returns temporal child nodes

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.

Returns:
    list[TemporalInfo]: one record per temporal arc out of the node: the child's handle and
    identifier and the arc's order.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node outside the plate.)doc", &GetTemporalChildren);
    // The extra py::arg names the parameter that follows the node. These names must match the
    // function's remaining parameters in number and order, as pybind11 ties them to arguments by
    // position.
    DefNodeMethod(cls, "get_temporal_parents", R"doc(Returns temporal parent nodes

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    order (int): the order, 1 or more.

Returns:
    list[TemporalInfo]: the node's temporal parents of exactly that order (handle, identifier and
    the order), in the order their arcs were added; an empty list when it has none of that order.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an order below 1, or a node outside
        the plate.)doc", &GetTemporalParents, py::arg("order"));
    // Registered under the same name as the next call, from a different C++ function. The number
    // of arguments decides between them: with an order Python reaches GetUnrolledParentsOfOrder,
    // without one GetAllUnrolledParents.
    DefNodeMethod(cls, "get_unrolled_parents", kDocBelow, &GetUnrolledParentsOfOrder,
                  py::arg("order"));
    DefNodeMethod(cls, "get_unrolled_parents", R"doc(Returns unrolled parent nodes

The parents the node has in a slice once the network is unrolled: its ordinary parents (order 0),
then its temporal parents by ascending order, each as a TemporalInfo record of handle, identifier
and order. With an order, only temporal parents of orders up to it are listed, the parents of the
slices from that order on that use the definition of that order.

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    order (int): the largest order to list, 1 or more; without it, every order.

Returns:
    list[TemporalInfo]: the parents, ordinary ones first.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an order below 1, or a node outside
        the plate.)doc", &GetAllUnrolledParents);

    DefNodeMethod(cls, "has_temporal_evidence", R"doc(Returns true if temporal evidence exists

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: True when the node holds evidence of any kind in some slice, slice 0 (its ordinary
    evidence) included.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &HasTemporalEvidence);
    DefNodeMethod(cls, "is_temporal_evidence", R"doc(Returns true if node has temporal evidence

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    slice (int): the slice, from 0.

Returns:
    bool: True when the node holds an observed outcome in that slice.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count (every slice, before the network has a temporal part).)doc", &IsTemporalEvidence,
                  py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_evidence", R"doc(Returns temporal evidence values

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0 (slice 0 holds the node's ordinary evidence).

Returns:
    int: the index of the outcome observed in that slice.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count, and for a slice without an observed outcome.)doc", &GetTemporalEvidence,
                  py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_evidence_id", R"doc(Returns ID of temporal evidence

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.

Returns:
    str: the identifier of the outcome observed in that slice.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count, and for a slice without an observed outcome.)doc", &GetTemporalEvidenceId,
                  py::arg("slice"));
    // The form with a numeric outcome. Together with the two lambdas below, the name accepts an
    // outcome either by index or by identifier; the type of the last argument, int or string,
    // selects between them.
    DefNodeMethod(cls, "set_temporal_evidence", kDocBelow, &SetTemporalEvidence, py::arg("slice"),
                  py::arg("outcome_index"));
    cls.def(
        "set_temporal_evidence",
        [](PyNetwork& self, int handle, int slice, const std::string& outcomeId) {
            // The outcome identifier is resolved against this node before SetTemporalEvidence
            // runs. With both an unknown outcome and a slice out of range, the outcome is
            // therefore the one reported.
            SetTemporalEvidence(self.net, handle, slice, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        kDocBelow, py::arg("node_handle"), py::arg("slice"), py::arg("outcome_id"));
    cls.def(
        "set_temporal_evidence",
        [](PyNetwork& self, const std::string& id, int slice, const std::string& outcomeId) {
            // Resolved once and kept, because the handle is needed twice: to look up the outcome
            // and to set the evidence.
            const int handle = NodeIdToHandle(&self.net, id);
            SetTemporalEvidence(self.net, handle, slice, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        R"doc(Sets temporal evidence

Observes an outcome of a plate node in one slice, replacing the evidence that slice held; slice 0
is the node's ordinary evidence (set_evidence). A slice holds one piece of evidence per node.

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.
    outcome_index (int) / outcome_id (str): the observed outcome, by index from 0 or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice, or an outcome
        identifier the node does not have; -2 for a slice not below the slice count, an index out
        of range, or a node without outcomes (a utility; the message says so); -51 for a node
        outside the plate.

Example:
    for t, seen in enumerate(["yes", "yes", "no"]):
        net.set_temporal_evidence("Umbrella", t, seen))doc", py::arg("node_id"), py::arg("slice"), py::arg("outcome_id"));
    DefNodeMethod(cls, "is_temporal_cont_evidence", R"doc(Returns true if node has temporal continuous evidence

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    slice (int): the slice, from 0.

Returns:
    bool: True when the node holds an observed value in that slice.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count.)doc",
                  &IsTemporalContEvidence, py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_cont_evidence", R"doc(Returns temporal continuous evidence values

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.

Returns:
    float: the value observed in that slice.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count, and for a slice without an observed value.)doc",
                  &GetTemporalContEvidence, py::arg("slice"));
    DefNodeMethod(cls, "set_temporal_cont_evidence", R"doc(Sets temporal continuous evidence

Observes a value of a plate node in one slice: the value itself for an equation node, the outcome
whose interval holds it for a discrete node with intervals.

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.
    evidence (float): the observed value.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice, or for a value
        that is NaN or an infinity; -2 for a slice not below the slice count; -51 for a node
        outside the plate, a discrete node without intervals, or a kind that takes no value (the
        message names the kind).)doc", &SetTemporalContEvidence,
                  py::arg("slice"), py::arg("evidence"));
    DefNodeMethod(cls, "is_temporal_virtual_evidence", R"doc(Returns true if node has temporal virtual evidence

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    slice (int): the slice, from 0.

Returns:
    bool: True when the node holds likelihoods in that slice.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count.)doc",
                  &IsTemporalVirtualEvidence, py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_virtual_evidence", R"doc(Returns temporal virtual evidence

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.

Returns:
    list[float]: the likelihoods of that slice, one per outcome, as kept in every slice: divided by
    their sum ([0.9, 0.3] reads back as [0.75, 0.25]), or as given where that division would leave
    a likelihood below the smallest normal double, as get_virtual_evidence returns slice 0's.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice; -2 for a slice not
        below the slice count, and for a slice without likelihoods.)doc",
                  &GetTemporalVirtualEvidence, py::arg("slice"));
    DefNodeMethod(cls, "set_temporal_virtual_evidence", R"doc(Sets temporal virtual evidence

Enters likelihoods, one per outcome, for one slice of a plate node, as set_virtual_evidence does
for slice 0: they are kept divided by their sum in every slice.

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.
    evidence_definition (list[float]): one likelihood per outcome, each within [0, 1], not all 0.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice, or an entry outside
        [0, 1]; -2 for a slice not below the slice count, or a list of the wrong length; -3 if every
        entry is 0; -51 for a node outside the plate.

Example:
    net.set_temporal_virtual_evidence("Rain", 3, [0.8, 0.2])   # a report on slice 3)doc", &SetTemporalVirtualEvidence,
                  py::arg("slice"), py::arg("evidence_definition"));
    DefNodeMethod(cls, "clear_temporal_evidence", R"doc(Clears temporal evidence in a node

Removes the node's evidence of any kind in one slice.

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    slice (int): the slice, from 0.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a negative slice, and for a slice
        after slice 0 that holds no evidence; -2 for a slice not below the slice count (so for
        every slice of a network without a temporal part, whose slice count is 0, whatever the
        node), and for slice 0 without evidence; -51 for a node outside the plate of a network
        that has one.)doc", &ClearTemporalEvidence,
                  py::arg("slice"));

    DefNodeMethod(cls, "get_node_temporal_definition", R"doc(Returns temporal definition table

The table a plate node uses in the slices from `order` on (until a larger order of its own takes
over), for the order at which it has temporal parents. It has one dimension per ordinary parent,
in the order of the node's parent list (anchor parents left out), then one per temporal parent of
an order up to `order`, by ascending order and within one order in the order their arcs were
added, then the node's own outcomes, the last varying fastest. Slice 0, and every slice below the
node's smallest order, uses the ordinary table (get_node_definition).

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    order (int): the order, one of get_temporal_orders.

Returns:
    list[float]: the table, the last dimension varying fastest.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 when the node has no temporal parents of
        that order; -51 for a kind without such a table.
    ValueError: for a node outside the plate.)doc", &GetNodeTemporalDefinition,
                  py::arg("order"));
    DefNodeMethod(cls, "set_node_temporal_definition", R"doc(Sets temporal definition table

Replaces the table of one temporal order, laid out as get_node_temporal_definition describes: the
ordinary parents first, then the temporal parents, then the node itself, the last varying
fastest. For a noisy-MAX node, its parameter rows for those parents and the leak row.

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    order (int): the order, one of get_temporal_orders.
    definition (list[float]): the table, as long as get_node_temporal_definition's list.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 when the node has no temporal parents of
        that order; -4 for a list of the wrong length or a value that is negative or not finite.
    ValueError: for a node outside the plate.

Example:
    # Rain with the ordinary parent Season (wet, dry) and itself as temporal parent of order 1:
    net.set_node_temporal_definition("Rain", 1, [0.8, 0.2,    # wet, Rain(t-1) = yes
                                                 0.5, 0.5,    # wet, Rain(t-1) = no
                                                 0.4, 0.6,    # dry, Rain(t-1) = yes
                                                 0.1, 0.9])   # dry, Rain(t-1) = no)doc", &SetNodeTemporalDefinition,
                  py::arg("order"), py::arg("definition"));
    DefNodeMethod(cls, "get_noisy_temporal_parent_strengths", R"doc(Returns noisy temporal parent strengths

Args:
    node_handle (int) / node_id (str): the noisy-MAX plate node, by handle or by identifier.
    order (int): the order of one of its temporal definitions.

Returns:
    list[list[int]]: one strength list per parent of that temporal definition (its ordinary
    parents, then its temporal parents up to that order), each as get_noisy_parent_strengths gives
    it.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not noisy-MAX; -51
        when it has no temporal definition of that order.)doc",
                  &GetNoisyTemporalParentStrengths, py::arg("order"));
    DefNodeMethod(cls, "set_noisy_temporal_parent_strengths", R"doc(Sets noisy temporal strengths

Args:
    node_handle (int) / node_id (str): the noisy-MAX plate node, by handle or by identifier.
    order (int): the order of one of its temporal definitions.
    strengths (list[list[int]]): one strength list per parent of that definition, in the order
        get_noisy_temporal_parent_strengths returns them, each naming every outcome of its parent
        once, the distinguished outcome last.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not noisy-MAX; -51
        when it has no temporal definition of that order; -4 for a wrong number of lists, or a list
        that does not name each outcome of its parent once.

Example:
    # X (noisy-MAX, in the plate) with parent P and temporal parent X of order 1:
    net.set_noisy_temporal_parent_strengths("X", 1, [[1, 0],    # P: outcome 1 first, 0 distinguished
                                                     [0, 1]])   # X(t-1): as it was)doc",
                  &SetNoisyTemporalParentStrengths, py::arg("order"), py::arg("strengths"));

    DefNodeMethod(cls, "set_node_temporal_equations", R"doc(Sets the temporal equations for the specified node

Gives an equation plate node one equation per slice pattern, in the expression language of
set_node_equation: the node in slice t is written name{t}, its value k slices back name{t-k}, and
an equation for a fixed slice names it, name{0}. Temporal parents follow from the equations.

Args:
    node_handle (int) / node_id (str): the equation plate node, by handle or by identifier.
    equations (list[str]): the equations, the first for slice 0.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a node outside the plate; -1 for a
        node that is not an equation node; -51 for an empty list; for an equation that does not
        parse, its index, the position of the error and the reason. The equations are then
        unchanged.

Example:
    net.set_node_temporal_equations("x", ["x{0}=10", "x{t}=0.9*x{t-1}+Normal(0,1)"]))doc",
                  &SetNodeTemporalEquations, py::arg("equations"));
    DefNodeMethod(cls, "get_node_temporal_equations", R"doc(Returns the temporal equations for the specified node

Args:
    node_handle (int) / node_id (str): the equation plate node, by handle or by identifier.

Returns:
    list[str]: its temporal equations, the first for slice 0 (its ordinary equation when none were
    set).

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a node outside the plate; -1 for a
        node that is not an equation node.)doc",
                  &GetNodeTemporalEquations);
    DefNodeMethod(cls, "get_node_slice_sample_counts", R"doc(Returns the temporal slice sample count for the specified node

Args:
    node_handle (int) / node_id (str): the equation plate node, by handle or by identifier.

Returns:
    list[int]: the number of samples the last update kept for each slice, slice 0 first (one for
    a slice whose value is a constant).

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a node outside the plate, and when
        its value is not valid; -1 for a node that is not an equation node.
    RuntimeError: when the value holds no samples.)doc",
                  &GetNodeSliceSampleCounts);
    DefNodeMethod(cls, "get_node_temporal_mean", R"doc(Returns the temporal mean for the specified node

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.

Returns:
    list[float]: the mean of the node's value in each slice, slice 0 first (as get_node_mean takes
    it: samples, or beliefs over numeric outcome values).

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a node outside the plate; -4 when its
        value is not valid; -3 for a discrete node without numeric outcome values.)doc",
                  &GetNodeTemporalMean);
    DefNodeMethod(cls, "get_node_temporal_std_dev", R"doc(Returns the temporal standard deviation for the specified node

Args:
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.

Returns:
    list[float]: the standard deviation of the node's value in each slice, slice 0 first.

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a node outside the plate; -4 when its
        value is not valid; -3 for a discrete node without numeric outcome values.)doc",
                  &GetNodeTemporalStdDev);

    // Returning a std::unique_ptr passes ownership of the record to Python, and with it the
    // network and the mapping inside.
    cls.def("unroll", &Unroll, R"doc(Unrolls the temporal network

Builds the static network the dynamic one stands for: every plate node once per slice (in slice 0
as itself, with its own handle; in slice t as a copy named after it, "Rain_1", "Rain_2", ...), with
its tables and evidence; the network itself is unchanged.

Returns:
    UnrollResults: unrolled, the new, independent Network; mapping, the handles in it of the plate
    nodes' copies: with P plate nodes taken in ascending handle order, entry t * P + i is the copy
    of plate node i in slice t (so the first P entries are the plate nodes' own handles).

Raises:
    TOLVAException: -2 for a network without a temporal part; -42 when the slices would need more
        memory than the machine has.

Example:
    result = net.unroll()
    result.unrolled.get_node_count())doc");
    cls.def(
        "set_temporal_plate_position",
        [](PyNetwork& self, int x, int y, int width, int height) { StorePlateRectangle(self.net, x, y, width, height); },
        kDocBelow, py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"));
    cls.def(
        "set_temporal_plate_position",
        [](PyNetwork& self, std::vector<int> rect) {
            // The length must be tested before the four elements are read, since indexing a
            // std::vector past its end is undefined. A list of 3 or of 5 values is refused alike,
            // and the plate keeps its place.
            if (rect.size() != 4) {
                RaiseCheck(1, "zuvozod.Network.set_temporal_plate_position(int, list) - rect array has invalid size");
            }
            StorePlateRectangle(self.net, rect[0], rect[1], rect[2], rect[3]);
        },
        R"doc(Sets Temporal Plate Position

Sets where the temporal plate is drawn, as its top-left corner and size; no value is checked.

Args:
    x (int): the left edge.
    y (int): the top edge.
    width (int): the width.
    height (int): the height.
    rect (list[int]): the four values [x, y, width, height] in one list.

Raises:
    TOLVAException: 1 for a rect list that does not hold exactly four values.)doc", py::arg("rect"));
    cls.def("get_temporal_plate_position", &GetTemporalPlatePosition, R"doc(Returns Temporal Plate Position

Returns:
    list[int]: [x, y, width, height] of the temporal plate ([20, 20, 600, 300] by default).)doc");
    // Both widths have to be given. To change one of them, a caller reads the pair with
    // get_temporal_plate_widths and passes the other back. The keyword names are in camel case,
    // unlike the snake case used elsewhere here, and are part of the Python interface.
    cls.def("set_temporal_plate_widths", &SetTemporalPlateWidths, R"doc(Sets Temporal Plate Widths

Sets the widths of the plate's two side panes, as drawn; no value is checked.

Args:
    anchorPaneWidth (int): the width of the anchor pane (left).
    terminalPaneWidth (int): the width of the terminal pane (right).)doc",
            py::arg("anchorPaneWidth"), py::arg("terminalPaneWidth"));
    cls.def("get_temporal_plate_widths", &GetTemporalPlateWidths, R"doc(Returns Temporal Plate Widths

Returns:
    list[int]: [anchor pane width, terminal pane width] ([120, 120] by default).)doc");
}
