// `Network`: noisy-MAX strengths and expanded tables, DeMorgan prior belief, parent types and weights.

#include <memory>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/node.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_max.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// Registers a method that takes a node and one of its parents four times: node by handle or
// identifier, parent by position or identifier. The identifiers are resolved node first.
template <class R, class... Args, class... Names>
void DefNodeParentMethod(NetworkClass& cls, const char* name, const char* doc,
                         R (*op)(QUV_network&, int, int, Args...), const Names&... names) {
    // pybind11 picks among overloads by argument type. A Python int does not convert to
    // std::string, nor a str to int, so the four forms cannot be mistaken for one another. In this
    // first form both values are already numeric and go to op unresolved, which leaves the
    // checking of handle and position to op itself.
    cls.def(
        name,
        [op](PyNetwork& self, int handle, int parent, Args... args) -> R {
            // The extra arguments are by-value parameters of the lambda, so moving them hands a
            // list such as the strengths to op without a second copy. The pack is expanded once
            // per call, so nothing reads the moved-from values afterwards.
            return op(self.net, handle, parent, std::move(args)...);
        },
        kDocBelow, py::arg("node_handle"), py::arg("parent_index"), names...);
    // The parent's identifier has meaning only among the parents of one node, so the lookup takes
    // the handle as well as the text.
    cls.def(
        name,
        [op](PyNetwork& self, int handle, const std::string& parentId, Args... args) -> R {
            return op(self.net, handle, ParentIdToIndex(&self.net, handle, parentId), std::move(args)...);
        },
        kDocBelow, py::arg("node_handle"), py::arg("parent_id"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, int parent, Args... args) -> R {
            return op(self.net, NodeIdToHandle(&self.net, id), parent, std::move(args)...);
        },
        kDocBelow, py::arg("node_id"), py::arg("parent_index"), names...);
    // Only this last registration carries the full docstring. The other three pass kDocBelow, so
    // the long text is not repeated for each overload in the help that pybind11 joins together.
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, const std::string& parentId, Args... args) -> R {
            // The handle is kept in a local because the parent lookup needs it, and because C++
            // does not fix the order in which function arguments are evaluated. With both
            // identifiers unknown, the node's error is therefore the one reported.
            const int handle = NodeIdToHandle(&self.net, id);
            return op(self.net, handle, ParentIdToIndex(&self.net, handle, parentId), std::move(args)...);
        },
        doc, py::arg("node_id"), py::arg("parent_id"), names...);
}

// Returns a reference to the definition held by the network, not a copy, so the setters below
// change the node in place.
QUV_noisyMAX& NoisyMaxOf(QUV_network& net, int handle) {
    // static_cast does no check at run time. The cast is sound only because the type validation
    // has to succeed before it is reached, so the type constant and the class named here must be
    // kept in agreement.
    return static_cast<QUV_noisyMAX&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_NOISY_MAX, "NoisyMax"));
}

QUV_demorgan& DeMorganOf(QUV_network& net, int handle) {
    return static_cast<QUV_demorgan&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_DEMORGAN, "DeMorgan"));
}

// Builds the message for getters that learn of a bad position from a negative return value. The
// node is dereferenced without a null test, so callers must have validated the handle first; both
// do so through DeMorganOf. For a node with two parents and position 5, the range reads 0..1.
std::string ParentIndexRefusal(QUV_network& net, int handle, int parent) {
    const QUV_node& node = *net.GetNode(handle);
    return "Parent index " + std::to_string(parent) + " of node '" + NodeIdText(node) +
           "' is out of range 0.." + std::to_string(node.GetParents().GetSize() - 1);
}

// ---- Noisy-MAX ----

void SetNoisyParentStrengths(QUV_network& net, int handle, int parent, std::vector<int> strengths) {
    // The definition type is checked before the position, so a node of another type is reported as
    // such even when the position is wrong too.
    QUV_noisyMAX& def = NoisyMaxOf(net, handle);
    QUV_node& node = ParentIndexValidation(&net, handle, parent);
    const int count = def.GetParentOutcomeCount(parent);
    // Only the length is checked here, and a mismatch raises the positive code 1, unlike the
    // negative codes of the other refusals. For a binary parent [1, 0] and [0, 0] both pass this
    // test; the repeated outcome in the second is left for SetParentOutcomeStrengths to refuse.
    if (static_cast<int>(strengths.size()) != count) {
        RaiseError(1, "Network.SetNoisyParentStrengths\nInvalid parent strength array size for node'" +
                          NodeIdText(node) + "': expected " + std::to_string(count) + " and got " +
                          std::to_string(strengths.size()));
    }
    QUV_intArray order;
    VectorToIntArray(strengths, order);
    // The setter runs inside the lambda so that RaiseOnLoggedStatus can turn its status into an
    // exception. Capturing by reference is enough, since order and def outlive the call.
    RaiseOnLoggedStatus(net, "Network.SetNoisyParentStrengths\nInvalid Parent Strengths",
                        [&] { return def.SetParentOutcomeStrengths(parent, order); });
}

std::vector<int> GetNoisyParentStrengths(QUV_network& net, int handle, int parent) {
    // The position must be validated first, because it is then used as a plain subscript, where a
    // negative value cast to size_t would become a huge index.
    ParentIndexValidation(&net, handle, parent);
    return ToVector(NoisyMaxOf(net, handle).GetParentOutcomeStrengths()[static_cast<size_t>(parent)]);
}

// The full conditional table the parameters imply, in probability-table order: the one inference
// reads, expanded from parameter rows divided by their sums (as set, when a row cannot be divided).
// Only this node's rows are read: another node's row that cannot be divided is no concern here.
std::vector<double> GetNoisyExpandedDefinition(QUV_network& net, int handle) {
    // Fetching the definition also validates the handle and the type, so it has to come before the
    // network is asked for a table. It doubles as the source of the fallback table below.
    const QUV_noisyMAX& def = NoisyMaxOf(net, handle);
    // Owner for a definition that GetEvidenceTable may create. The returned table can point into
    // it, so it must stay alive until the values have been copied out.
    std::unique_ptr<QUV_nodeDef> divided;
    const QUV_doubleMatrix* table = net.GetEvidenceTable(handle, divided);
    // A null table selects the definition's own table, the "as set" case described above. ToVector
    // builds the result before divided is destroyed, so the caller gets values that depend on no
    // temporary.
    return ToVector((table ? table : def.GetTable())->GetValues());
}

// Strengths and tables are always in step: there is nothing to synchronize or expand. The handle is
// not looked at; the identifier forms still resolve the identifier, so an unknown one raises.
bool IsNoisySynchronized(QUV_network&, int) { return true; }
void SetNoisySynchronized(QUV_network&, int, bool) {}
bool IsNoisyExpanded(QUV_network&, int) { return true; }

// ---- DeMorgan ----

void SetDeMorganPriorBelief(QUV_network& net, int handle, double belief) {
    QUV_demorgan& def = DeMorganOf(net, handle);
    // The range of belief is not tested here; SetPriorBelief decides, and its refusal comes back
    // as a status to be raised.
    RaiseOnLoggedStatus(net, "Network.SetDeMorganPriorBelief", [&] { return def.SetPriorBelief(belief); });
}

double GetDeMorganPriorBelief(QUV_network& net, int handle) { return DeMorganOf(net, handle).GetPriorBelief(); }

void SetDeMorganParentType(QUV_network& net, int handle, int parent, Wrp::DeMorganParentType type) {
    // Here the position is checked before the definition type, so for a node of another type with
    // a bad position it is the position that gets reported.
    ParentIndexValidation(&net, handle, parent);
    QUV_demorgan& def = DeMorganOf(net, handle);
    // The enum value goes through as a bare integer, and GetDeMorganParentType casts it back the
    // same way. The enumerators must therefore keep the same numbers as the type codes of the
    // definition.
    RaiseOnLoggedStatus(net, "Network.SetDeMorganParentType",
                        [&] { return def.SetParentType(parent, static_cast<int>(type)); });
}

Wrp::DeMorganParentType GetDeMorganParentType(QUV_network& net, int handle, int parent) {
    // One integer carries either a parent type or an error code, told apart by sign. This works
    // only while every type code is zero or greater.
    const int type = DeMorganOf(net, handle).GetParentType(parent);
    if (type < 0) RaiseError(type, "Network.GetDeMorganParentType", ParentIndexRefusal(net, handle, parent));
    return static_cast<Wrp::DeMorganParentType>(type);
}

void SetDeMorganParentWeight(QUV_network& net, int handle, int parent, double weight) {
    QUV_demorgan& def = DeMorganOf(net, handle);
    // No position check comes first: SetParentWeight judges both position and weight, and its
    // status tells which was refused.
    RaiseOnLoggedStatus(net, "Network.SetDeMorganParentWeight", [&] {
        const int status = def.SetParentWeight(parent, weight);
        // Negative statuses pass through as errors and anything else becomes 0, so a positive
        // return is not mistaken for a failure.
        return status < 0 ? status : 0;
    });
}

double GetDeMorganParentWeight(QUV_network& net, int handle, int parent) {
    const double weight = DeMorganOf(net, handle).GetParentWeight(parent);
    // Valid weights lie within 0 to 1, so a negative value can only be an error code carried in a
    // double; -1.0 becomes code -1. Zero is a real weight and must not be treated as a failure,
    // hence the strict comparison.
    if (weight < 0) {
        RaiseError(static_cast<int>(weight), "Network.GetDeMorganParentWeight",
                   ParentIndexRefusal(net, handle, parent));
    }
    return weight;
}

}  // namespace

// Adds the methods to an existing class binding. Each function pointer fixes the extra Python
// arguments, and pybind11 requires one py::arg per argument once names are given, so a new
// parameter in a function above needs its name added here.
void AddNetworkCiMethods(NetworkClass& cls) {
    DefNodeParentMethod(cls, "set_noisy_parent_strengths", R"doc(Sets noisy parent strengths

Orders a parent's outcomes of a noisy-MAX node by strength: the list names every outcome of the
parent once, from the strongest cause to the distinguished outcome, the one that causes nothing,
last. The node's parameter rows for that parent (get_node_definition) follow this order.

Args:
    node_handle (int) / node_id (str): the noisy-MAX node, by handle or by identifier.
    parent_index (int) / parent_id (str): the parent, by its position among the node's parents
        (from 0) or by identifier.
    strengths (list[int]): the parent's outcome indices, each once.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not noisy-MAX; -2 for
        a parent position out of range; -4 for an identifier that names no parent of the node, and
        for a list that does not name each outcome once; 1 for a list whose length is not the
        parent's number of outcomes.

Example:
    net.set_noisy_parent_strengths("Fever", "Flu", [1, 0])   # outcome 0 is the one causing nothing)doc", &SetNoisyParentStrengths,
                        py::arg("strengths"));
    DefNodeParentMethod(cls, "get_noisy_parent_strengths", R"doc(Returns noisy parent strengths

Args:
    node_handle (int) / node_id (str): the noisy-MAX node, by handle or by identifier.
    parent_index (int) / parent_id (str): the parent, by position (from 0) or by identifier.

Returns:
    list[int]: the parent's outcome indices in strength order, the distinguished outcome last
    ([0, 1] for a new binary parent).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not noisy-MAX; -2 for
        a parent position out of range; -4 for an identifier that names no parent of the node.)doc", &GetNoisyParentStrengths);
    // This method concerns the node as a whole, so it goes through DefNodeMethod, which has no
    // parent argument to resolve.
    DefNodeMethod(cls, "get_noisy_expanded_definition", R"doc(Returns expanded noisy-OR definition

The full conditional probability table that the noisy-MAX parameters imply, the one inference
reads, laid out as a probability table (one row per configuration of the parents, the last
varying fastest), computed from the parameter rows divided by their sums.

Args:
    node_handle (int) / node_id (str): the noisy-MAX node, by handle or by identifier.

Returns:
    list[float]: the expanded table.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not noisy-MAX.)doc",
                  &GetNoisyExpandedDefinition);
    DefNodeMethod(cls, "is_noisy_synchronized", R"doc(Returns true if noisy strengths are synchronized

A noisy-MAX node's parameters and its expanded table are always in step, so this is always True.

Args:
    node_handle (int) / node_id (str): the node, by handle (not checked) or by identifier.

Returns:
    bool: True.

Raises:
    TOLVAException: -3 for an identifier that names no node.)doc",
                  &IsNoisySynchronized);
    DefNodeMethod(cls, "set_noisy_synchronized", R"doc(Synchronizes noisy strengths

Does nothing: a noisy-MAX node's parameters and expanded table are always in step.

Args:
    node_handle (int) / node_id (str): the node, by handle (not checked) or by identifier.
    enable (bool): ignored.

Raises:
    TOLVAException: -3 for an identifier that names no node.)doc", &SetNoisySynchronized,
                  py::arg("enable"));
    DefNodeMethod(cls, "is_noisy_expanded", R"doc(Returns true if noisy OR is expanded

The expanded table of a noisy-MAX node is always available (get_noisy_expanded_definition), so
this is always True.

Args:
    node_handle (int) / node_id (str): the node, by handle (not checked) or by identifier.

Returns:
    bool: True.

Raises:
    TOLVAException: -3 for an identifier that names no node.)doc", &IsNoisyExpanded);

    // An example of the formula below: with prior 0.2, a True CAUSE parent of weight 0.5 gives 0.2
    // + 0.8 * 0.5 = 0.6, and a True INHIBITOR parent of weight 0.25 then gives 0.6 * 0.75 = 0.45.
    DefNodeMethod(cls, "set_de_morgan_prior_belief", R"doc(Sets DeMorgan prior belief

A DeMorgan node (outcomes True, False) computes P(True) from its parents: it starts at the prior
belief; each CAUSE parent that is True and each BARRIER parent that is False raises it by that
parent's weight w, x -> x + (1 - x) * w; then each INHIBITOR parent that is True and each
REQUIREMENT parent that is False lowers it, x -> x * (1 - w).

Args:
    node_handle (int) / node_id (str): the DeMorgan node, by handle or by identifier.
    belief (float): P(True) when no parent acts, within [0, 1].

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not DeMorgan; -4 for a
        belief outside [0, 1].)doc", &SetDeMorganPriorBelief,
                  py::arg("belief"));
    DefNodeMethod(cls, "get_de_morgan_prior_belief", R"doc(Returns DeMorgan prior belief

Args:
    node_handle (int) / node_id (str): the DeMorgan node, by handle or by identifier.

Returns:
    float: P(True) when no parent acts (0.5 in a new node).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not DeMorgan.)doc", &GetDeMorganPriorBelief);
    // The Python enum should be registered before this runs, because pybind11 writes the signature
    // text at definition time and would otherwise show the C++ type name.
    DefNodeParentMethod(cls, "set_de_morgan_parent_type", R"doc(Sets DeMorgan parent type

Sets how a parent acts on the DeMorgan node (see set_de_morgan_prior_belief): CAUSE (the
default) and BARRIER raise P(True), when the parent is True and False respectively; INHIBITOR and
REQUIREMENT lower it, when the parent is True and False respectively.

Args:
    node_handle (int) / node_id (str): the DeMorgan node, by handle or by identifier.
    parent_index (int) / parent_id (str): the parent, by position (from 0) or by identifier.
    parent_type (DeMorganParentType): the parent's role.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not DeMorgan; -2 for a
        parent position out of range; -4 for an identifier that names no parent of the node.)doc", &SetDeMorganParentType,
                        py::arg("parent_type"));
    // A bad position gives -1 here but -2 in the setter: the getter passes on the code returned by
    // GetParentType, while the setter stops at ParentIndexValidation.
    DefNodeParentMethod(cls, "get_de_morgan_parent_type", R"doc(Returns DeMorgan parent type

Args:
    node_handle (int) / node_id (str): the DeMorgan node, by handle or by identifier.
    parent_index (int) / parent_id (str): the parent, by position (from 0) or by identifier.

Returns:
    DeMorganParentType: the parent's role (CAUSE for a new parent).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not DeMorgan, and for
        a parent position out of range; -4 for an identifier that names no parent of the node.)doc", &GetDeMorganParentType);
    DefNodeParentMethod(cls, "set_de_morgan_parent_weight", R"doc(Sets DeMorgan parent weight

How strongly a parent acts on the DeMorgan node (see set_de_morgan_prior_belief): 0 not at all, 1
fully.

Args:
    node_handle (int) / node_id (str): the DeMorgan node, by handle or by identifier.
    parent_index (int) / parent_id (str): the parent, by position (from 0) or by identifier.
    parent_weight (float): the weight, within [0, 1].

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not DeMorgan; -2 for a
        parent position out of range; -4 for a weight outside [0, 1], and for an identifier that
        names no parent of the node.)doc", &SetDeMorganParentWeight,
                        py::arg("parent_weight"));
    // As with the parent type, the code for a bad position comes from the definition's getter, so
    // it differs from the setter's -2.
    DefNodeParentMethod(cls, "get_de_morgan_parent_weight", R"doc(Returns DeMorgan parent weight

Args:
    node_handle (int) / node_id (str): the DeMorgan node, by handle or by identifier.
    parent_index (int) / parent_id (str): the parent, by position (from 0) or by identifier.

Returns:
    float: the weight, within [0, 1] (0 for a new parent).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not DeMorgan, and for
        a parent position out of range; -4 for an identifier that names no parent of the node.)doc",
                        &GetDeMorganParentWeight);
}
