/*
 * Lets Python compute what it is worth to observe chosen nodes of an influence diagram before a
 * decision. The caller chooses nodes, a decision and, if wanted, a point of view; update then has
 * the network fill the analysis object, whose values are read together with the nodes that index
 * them. The analysis keeps node handles, so the getters that return handles or identifiers first
 * ask it whether those still name the same nodes. Changes to the choices pass through one helper
 * that validates the handle, calls the engine and words the refusal, and the identifier forms join
 * the handle forms before it.
 */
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

// Tests the wrapper alone and says nothing about the network pointer, which update tests for
// itself before using it.
QUV_valueOfInfo& Analysis(PyValueOfInfo* self) {
    if (!self) RaiseNullObject();
    return self->voi;
}

// Only reads a field, so it makes no difference whether it is evaluated before or after Current
// when both stand in one argument list.
QUV_network* NetworkOf(PyValueOfInfo& self) { return self.net; }

constexpr const char* kStale =
    "A node the analysis names was deleted, or its place taken by another, since it was given";

// A list of kept handles, once each still names the node it named when kept: a node deleted since,
// or replaced by a new node in its slot, refuses the read with -2 under the context.
const QUV_intArray& Current(PyValueOfInfo& self, QUV_voiList which, const char* context) {
    // The result refers to a list inside the analysis, so callers copy it or turn it into
    // identifiers at once instead of keeping the reference across a later change or update.
    QUV_valueOfInfo& voi = Analysis(&self);
    if (!voi.IsCurrent(which)) RaiseError(-2, context, kStale);
    switch (which) {
        case QUV_voiList::Nodes:
            return voi.GetNodes();
        case QUV_voiList::Decisions:
            return voi.GetDecisions();
        case QUV_voiList::Actions:
            return voi.GetActions();
        // IndexingNodes arrives here, as would any value without a case of its own, so a new list
        // needs a case above. The single handles, Decision and PointOfView, belong to
        // CurrentHandle.
        default:
            return voi.GetIndexingNodes();
    }
}

// Serves the two single handles: Decision reads the decision and any other value reads the point
// of view, so it must be called with one of these two. While none is set, the -1 leaves here as an
// ordinary result and not as an error.
int CurrentHandle(PyValueOfInfo& self, QUV_voiList which, const char* context) {
    QUV_valueOfInfo& voi = Analysis(&self);
    if (!voi.IsCurrent(which)) RaiseError(-2, context, kStale);
    return which == QUV_voiList::Decision ? voi.GetDecision() : voi.GetPointOfView();
}

// Copies the handles into a vector, which pybind11 turns into a Python list, so changing that list
// in Python leaves the analysis as it is.
std::vector<int> Handles(const QUV_intArray& list) { return std::vector<int>(list.begin(), list.end()); }

// One node operation by handle: the check, the engine call, the error under the context the caller
// builds from the node's identifier.
// After the context, the reason (the analysis keeps its lists and logs nothing).
template <class Op, class Context, class Reason>
void NodeOperation(PyValueOfInfo& self, int handle, Op op, Context context, Reason reason) {
    QUV_valueOfInfo& voi = Analysis(&self);
    // Validated before op runs, so a handle without a node is refused here and the status of op is
    // left to speak about the analysis. The node is kept because the failure texts need its
    // identifier.
    const QUV_node& node = NodeHandleValidation(NetworkOf(self), handle);
    const int status = op(voi, handle);
    if (status != 0) {
        // Both texts are composed only on failure. reason receives the analysis as well as the
        // quoted name, so it can search the lists when one status has several causes.
        RaiseError(status, context(NodeIdText(node)), reason(voi, "Node '" + NodeIdText(node) + "'"));
    }
}

// The test includes 0 because a handle found in the first place has position 0; a negative
// position means the list does not hold it.
bool Holds(const QUV_intArray& list, int handle) {
    return list.FindPosition(handle) >= 0;
}

// With the handle already validated, a non-zero status is worded as a node chosen before. Adding
// "Weather" twice thus fails the second time instead of being ignored.
void AddNode(PyValueOfInfo& self, int h) {
    NodeOperation(
        self, h, [](QUV_valueOfInfo& v, int x) { return v.AddNode(x); },
        [](const std::string& id) {
            return "ValueOfInfo.AddNode. Cannot add node " + id + " to ValueOfInfo object";
        },
        [](QUV_valueOfInfo&, const std::string& node) { return node + " is in the analysis already"; });
}

// Removing a node that was not chosen is likewise an error and not a no-op, so a caller who is
// unsure has to look at get_all_nodes first.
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
            // One status covers two causes, and the list of decisions tells them apart. With
            // decisions D1 then D2 and the point of view at D2, setting D1 finds it in the list
            // and blames the order; a chance node is not in the list and is told it is no
            // decision.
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
            // The same test on the wider list of actions, which holds observations as well as
            // decisions. A node in it must have failed by coming after the decision; a node
            // outside it cannot be a point of view at all.
            return Holds(v.GetActions(), h)
                       ? node + " comes after the decision, which must not precede it"
                       : node + " is no decision or observation the decisions are made in";
        });
}

// Registers op under name twice: by node handle and by node identifier, which carries the docstring.
void DefNode(py::class_<PyValueOfInfo>& cls, const char* name, const char* doc, void (*op)(PyValueOfInfo&, int)) {
    // The argument's type picks the form, as an int does not convert to std::string nor a str to
    // int. op is a plain function pointer captured by value, because the lambda outlives this
    // call.
    cls.def(name, [op](PyValueOfInfo& self, int handle) { op(self, handle); }, kDocBelow, py::arg("node_handle"));
    cls.def(
        name,
        [op](PyValueOfInfo& self, const std::string& id) {
            // Called for its null check only, ahead of the lookup that reads self.net; op fetches
            // the analysis again for itself.
            Analysis(&self);
            op(self, NodeIdToHandle(NetworkOf(self), id));
        },
        doc, py::arg("node_id"));
}

// The validation does more than guard the lookup: while no decision or point of view is set, the
// handle is -1, and this is where it becomes the -3 that the identifier getters document. The
// handle getters return the -1 itself.
std::string IdOf(PyValueOfInfo& self, int handle) {
    return NodeIdText(NodeHandleValidation(NetworkOf(self), handle));
}

}  // namespace

const char* ClassDoc(Of<PyValueOfInfo>) {
    return R"doc(Value of Information analysis results

The expected value of perfect information in an influence diagram: how much the best expected
utility of a decision grows when chosen nodes are observed before it. Choose the nodes (add_node)
and the decision (set_decision), then update and read get_values, laid out over
get_indexing_nodes. The analysis works on a private copy of the network at each update; the
Network it was made from is kept alive.

Constructors:
    ValueOfInfo(network): an analysis of the network: no nodes chosen, no decision, no results.
    ValueOfInfo(other): an independent copy of another analysis of the same network.

Example:
    voi = ValueOfInfo(net)
    voi.add_node("Weather")        # what would seeing the weather be worth ...
    voi.set_decision("Umbrella")   # ... before this decision?
    voi.update()
    voi.get_indexing_node_ids()    # ['Forecast']
    voi.get_values()               # one value per outcome of Forecast)doc";
}

void AddConstructors(Of<PyValueOfInfo>) {
    auto cls = BoundClass<PyValueOfInfo>();
    cls.def(py::init([](PyNetwork& network) {
                PyValueOfInfo w;
                // The cast finds the existing Python Network and adds a reference without copying
                // it. That reference keeps the network alive for the raw pointer in w.net and for
                // the one given to the analysis below.
                w.owner = py::cast(&network, py::return_value_policy::reference);
                w.net = &network.net;
                // Replaces the default analysis with one tied to the network. The decisions it
                // lists are those of this moment, so one added to the network later calls for a
                // new analysis.
                w.voi = QUV_valueOfInfo(&network.net);
                return w;
            }));
    // The copy shares the Python network, with one more reference to it, but has its own analysis:
    // nodes chosen or results computed on one do not appear in the other.
    cls.def(py::init([](const PyValueOfInfo& other) { return PyValueOfInfo(other); }));
}

void AddMethods(Of<PyValueOfInfo>) {
    auto cls = BoundClass<PyValueOfInfo>();
    cls.def(
        "update",
        [](PyValueOfInfo& self) {
            QUV_valueOfInfo& voi = Analysis(&self);
            // Analysis has checked the wrapper only, so the pointer held by the engine object is
            // tested here before it is dereferenced on the next line.
            if (!voi.GetNetwork()) RaiseNullObject();
            QUV_network& net = *voi.GetNetwork();
            // The computing is done by the network, which writes the results into the analysis
            // held by the wrapper. The call is passed as a callable so that the helper runs it
            // itself with the network at hand; the second callable gives a general text whatever
            // the status is.
            RaiseOnLoggedStatus(
                net, "ValueOfInformation.Update", [&] { return net.UpdateValueOfInfo(voi); },
                [](int) { return std::string("The values of information could not be computed"); });
        },
        R"doc(Updates VOI analysis

Computes the value of information of the chosen nodes (add_node) for the decision (set_decision)
from its point of view, on a private copy of the network (the network itself is not changed),
replacing the results that get_values and get_indexing_nodes give. Choose the decision first. A
dynamic influence diagram answers as its unrolled diagram (Network.unroll) does, a plate node
standing for its copy in slice 0 and each decision observing what it observes there.

Raises:
    TOLVAException: -2 for a network without a utility node, no decision chosen (set_decision),
        the decision, the point of view or a chosen node deleted (or replaced) since (the
        message names it), or a dynamic diagram whose values depend on a node of a later slice,
        or whose point of view its unrolled diagram refuses (the message names it); the engine's
        codes for a diagram it cannot solve (-43 for evidence that cannot happen).)doc");
    // The chosen nodes are valued as one joint observation. With A and B chosen, the result need
    // not be the sum of what two analyses give for A alone and B alone, since one may make the
    // other redundant.
    DefNode(cls, "add_node", R"doc(Adds a node to value of information analysis

Chooses a node whose observation before the decision is valued; with several nodes chosen, the
value is that of observing them all.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if it is chosen already.)doc", &AddNode);
    DefNode(cls, "remove_node", R"doc(Removes a node from VOI

Args:
    node_handle (int) / node_id (str): a chosen node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 if it is not chosen.)doc", &RemoveNode);
    // The four lists each have a handle form and an identifier form, both read through Current.
    // Each passes its own context string, so an error names the method that was called.
    cls.def(
        "get_all_nodes",
        [](PyValueOfInfo& self) { return Handles(Current(self, QUV_voiList::Nodes, "ValueOfInfo.GetAllNodes")); },
        R"doc(Gets all nodes in VOI

Returns:
    list[int]: the handles of the chosen nodes, in the order they were added.

Raises:
    TOLVAException: -2 if a chosen node was deleted (or replaced) since.)doc");
    cls.def(
        "get_all_node_ids",
        [](PyValueOfInfo& self) {
            // Current is an argument, so its check is finished before HandlesToNodeIds starts; a
            // handle whose node was replaced raises instead of giving the identifier of the new
            // node.
            return HandlesToNodeIds(NetworkOf(self), Current(self, QUV_voiList::Nodes, "ValueOfInfo.GetAllNodeIds"));
        },
        R"doc(Gets IDs of all nodes in VOI

Returns:
    list[str]: the identifiers of the chosen nodes, in the order they were added.

Raises:
    TOLVAException: -2 if a chosen node was deleted (or replaced) since.)doc");
    // The point of view set along with the first decision also limits later changes. After
    // set_decision(D2) on a fresh analysis, set_decision(D1) with D1 made earlier is refused,
    // because D1 now comes before the point of view; move the point of view to D1 first.
    DefNode(cls, "set_decision", R"doc(Sets a decision node

Chooses the decision before which observing the chosen nodes is valued. On a fresh analysis it
also sets the point of view to the decision.

Args:
    node_handle (int) / node_id (str): a decision node, by handle or by identifier
        (get_all_decisions lists them).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node that is no decision of the
        network, or one that comes before the point of view.)doc", &SetDecision);
    cls.def(
        "get_decision",
        [](PyValueOfInfo& self) { return CurrentHandle(self, QUV_voiList::Decision, "ValueOfInfo.GetDecision"); },
        R"doc(Gets a specific decision node

Returns:
    int: the handle of the decision set, -1 while none is.

Raises:
    TOLVAException: -2 if it was deleted (or replaced) since.)doc");
    cls.def(
        "get_decision_id",
        [](PyValueOfInfo& self) {
            return IdOf(self, CurrentHandle(self, QUV_voiList::Decision, "ValueOfInfo.GetDecisionId"));
        },
        R"doc(Gets the ID of a decision node

Returns:
    str: the identifier of the decision set.

Raises:
    TOLVAException: -3 while no decision is set; -2 if it was deleted (or replaced) since.)doc");
    cls.def(
        "get_all_decisions",
        [](PyValueOfInfo& self) {
            return Handles(Current(self, QUV_voiList::Decisions, "ValueOfInfo.GetAllDecisions"));
        },
        R"doc(Gets all decision nodes

Returns:
    list[int]: the handles of the network's decision nodes, in the order the decisions are made,
    as they were when the analysis was made.

Raises:
    TOLVAException: -2 if one was deleted (or replaced) since.)doc");
    cls.def(
        "get_all_decision_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self),
                                    Current(self, QUV_voiList::Decisions, "ValueOfInfo.GetAllDecisionIds"));
        },
        R"doc(Gets IDs of all decision nodes

Returns:
    list[str]: the identifiers of the network's decision nodes, in the order the decisions are made.

Raises:
    TOLVAException: -2 if one was deleted (or replaced) since.)doc");
    // If a Forecast is seen before the decision Umbrella and a report arrives after it, with no
    // further decision, the list is Forecast, Umbrella: the report comes too late to inform a
    // decision.
    cls.def(
        "get_all_actions",
        [](PyValueOfInfo& self) { return Handles(Current(self, QUV_voiList::Actions, "ValueOfInfo.GetAllActions")); },
        R"doc(Gets all action nodes

Returns:
    list[int]: the decisions and the observations made before them, in the order they are made or
    seen, up to the last decision: the nodes a point of view may be set to.

Raises:
    TOLVAException: -2 if one was deleted (or replaced) since.)doc");
    cls.def(
        "get_all_action_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self),
                                    Current(self, QUV_voiList::Actions, "ValueOfInfo.GetAllActionIds"));
        },
        R"doc(Gets IDs of all actions

Returns:
    list[str]: the identifiers of the decisions and the observations made before them, in order.

Raises:
    TOLVAException: -2 if one was deleted (or replaced) since.)doc");
    // Moving the point of view back leaves fewer nodes to index by. With the order A, D1, B, D2
    // and the decision at D2, a point of view at D2 has A, D1 and B before it, while one at D1 has
    // only A.
    DefNode(cls, "set_point_of_view", R"doc(Sets point of view node

Sets the moment from which the value of information is judged: the decisions and observations
before the point of view are known and index the values (get_indexing_nodes); those after it are
not yet. By default (set_decision on a fresh analysis) it is the decision itself, so everything
seen before the decision indexes the values. Set the decision first: on a fresh analysis this call
fills the decision too.

Args:
    node_handle (int) / node_id (str): one of get_all_actions, by handle or by identifier, not after
        the decision.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node that is no decision or
        observation the decisions are made in, or one that comes after the decision.)doc", &SetPointOfView);
    cls.def(
        "get_point_of_view",
        [](PyValueOfInfo& self) {
            return CurrentHandle(self, QUV_voiList::PointOfView, "ValueOfInfo.GetPointOfView");
        },
        R"doc(Gets current point of view node

Returns:
    int: the handle of the point of view, -1 while none is set.

Raises:
    TOLVAException: -2 if it was deleted (or replaced) since.)doc");
    cls.def(
        "get_point_of_view_id",
        [](PyValueOfInfo& self) {
            return IdOf(self, CurrentHandle(self, QUV_voiList::PointOfView, "ValueOfInfo.GetPointOfViewId"));
        },
        R"doc(Gets ID of current point of view

Returns:
    str: the identifier of the point of view.

Raises:
    TOLVAException: -3 while none is set; -2 if it was deleted (or replaced) since.)doc");
    // These nodes describe the last update and not the present choices, so read them with the
    // values of that same update; their order is needed to tell which value belongs to which
    // configuration.
    cls.def(
        "get_indexing_nodes",
        [](PyValueOfInfo& self) {
            return Handles(Current(self, QUV_voiList::IndexingNodes, "ValueOfInfo.GetIndexingNodes"));
        },
        R"doc(Gets indexing nodes

Returns:
    list[int]: the handles of the nodes the last update's values are indexed by (the observations
    and decisions known at the point of view), in the order of the values' dimensions; empty
    before the first update.

Raises:
    TOLVAException: -2 if one was deleted (or replaced) since.)doc");
    cls.def(
        "get_indexing_node_ids",
        [](PyValueOfInfo& self) {
            return HandlesToNodeIds(NetworkOf(self),
                                    Current(self, QUV_voiList::IndexingNodes, "ValueOfInfo.GetIndexingNodeIds"));
        },
        R"doc(Gets IDs of indexing nodes

Returns:
    list[str]: the identifiers of the nodes the values are indexed by, in the order of the
    dimensions of get_values' table.

Raises:
    TOLVAException: -2 if one was deleted (or replaced) since.)doc");
    cls.def(
        "get_values",
        [](PyValueOfInfo& self) {
            // No handle is read here, so there is no check for deleted nodes as in the other
            // getters.
            const QUV_doubleMatrix& values = Analysis(&self).GetValues();
            // Copies the matrix as one flat run in storage order. With two indexing nodes of 2 and
            // 3 outcomes there are 6 values, and configuration (i, j) stands at i * 3 + j, so (1,
            // 2) is at position 5. A size of 0 gives an empty list.
            return std::vector<double>(values.GetData(), values.GetData() + values.GetSize());
        },
        R"doc(Gets computed VOI values

The expected value of perfect information: how much the best expected utility of the decision
grows when the chosen nodes are observed before it, for each configuration of the indexing nodes.
A value can be negative where evidence below a later decision depends on it; a configuration that
cannot happen holds the undefined value 2**-1021.

Returns:
    list[float]: one value per configuration of get_indexing_nodes(), the last varying fastest (a
    single value when there are none); an empty list before the first update.

Example:
    voi.get_indexing_node_ids()     # ['Forecast']
    voi.get_values()                # [18.06, 6.09]: after a rainy, after a sunny forecast)doc");
    // Binding the hooks makes copy.copy and copy.deepcopy meet the refusal; ValueOfInfo(other) is
    // the way to a second analysis.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
