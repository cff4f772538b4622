/*
 * Binds sensitivity analysis to Python: one call runs the analysis on a network and wraps the
 * outcome, and later calls read the derivatives and coefficients for a source node and a target
 * outcome. The wrapper holds the computed results, a plain pointer to the network and a reference
 * to the Python object owning that network. Every read goes back to the live network to validate
 * handles and to check that the stored numbers still describe it, so editing the network can turn
 * a read that worked into an error. The Python overloads differ only in how nodes and outcomes are
 * named; they reduce identifiers to handles and indices and share one core routine.
 */
#include "python/bind_sensitivity.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/node_def.h"
#include "equations/equation_def.h"
#include "python/errors.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Flattens a matrix into a list in its storage order, so a matrix of 6 cells gives 6 doubles. A
// null pointer or a matrix of size 0 gives an empty list, which lets callers pass the result of a
// lookup without testing it first. The values are copied, so the returned list does not depend on
// the matrix staying alive.
std::vector<double> Cells(const QUV_doubleMatrix* m) {
    if (!m || m->GetSize() == 0) return {};
    return std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

// A discretized equation node's posterior is over its intervals, which stand for its outcomes here.
const QUV_equation* EquationOf(const QUV_node& node) {
    // The type test is what makes the cast valid. Null means "not an equation node", and both
    // callers use it to choose between intervals and ordinary outcomes.
    return node.GetDefinition()->GetType() == QUV_TYPE_EQUATION ? static_cast<const QUV_equation*>(node.GetDefinition())
                                                                 : nullptr;
}

// The index of the destination's outcome (an equation node's interval) with that identifier.
int DestinationOutcome(QUV_network* net, int dst, const std::string& id) {
    // Validates the handle before the definition is read through the node.
    const QUV_node& node = NodeHandleValidation(net, dst);
    const QUV_equation* equation = EquationOf(node);
    if (!equation) return OutcomeIdToIndex(net, dst, id);
    const auto& intervals = equation->GetDiscIntervals();
    for (size_t i = 0; i < intervals.size(); ++i) {
        // The match is exact and the first one wins: with intervals "low", "mid" and "high", "mid"
        // gives 1. The position returned is the outcome index that GetNodeSensitivity range-checks
        // for an equation node.
        if (intervals[i].id == id) return static_cast<int>(i);
    }
    // Nothing is returned after the loop, so this call has to throw.
    RaiseCheck(-4, "TOLVA Error Occured. Invalid outcome identifier '" + id + "' for node '" + NodeIdText(node) +
                       "', whose intervals are its outcomes");
}

// Core `Sensitivity.GetNodeSensitivity`.
PyNodeSensitivity GetNodeSensitivity(PySensitivityResults& self, int src, int dst, int outcome) {
    // The checks run from general to specific: handles and outcome first, then whether the results
    // still fit the network, then whether they hold anything for this pair. Each later step relies
    // on the earlier ones, and the order decides which error a caller sees when several apply.
    if (!self.results) RaiseNullObject();
    QUV_network* net = self.net;
    const QUV_node& destination = NodeHandleValidation(net, dst);
    // A utility or MAU node has one expected utility, read as outcome 0.
    const bool utility = (destination.GetDefinition()->GetType() & QUV_TYPE_BIT_UTILITY) != 0;
    // Equation nodes are range-checked here against their interval count: with 3 intervals, 0 to 2
    // pass, while -1 and 3 are refused.
    if (const QUV_equation* equation = EquationOf(destination)) {
        const int count = equation->GetNumberOfStates();
        if (outcome < 0 || outcome >= count) {
            RaiseCheck(-2, "TOLVA Error Occured. Invalid outcome index " + std::to_string(outcome) + " for node '" +
                               NodeIdText(destination) + "', whose " + std::to_string(count) +
                               " intervals are its outcomes");
        }
    } else if (!utility || outcome != 0) {
        // Reached by ordinary nodes with any index and by utility nodes with a nonzero one.
        // Outcome 0 of a utility node skips this check, since such a node has no outcome list to
        // test it against.
        OutcomeIndexValidation(net, dst, outcome);
    }
    NodeHandleValidation(net, src);
    // Results kept for a node deleted since must not pass for the node that took its slot.
    if (self.results->IsStale(*net, dst) || self.results->IsStale(*net, src)) {
        RaiseError(-2, "Sensitivity.GetNodeSensitivity",
                   "A node the results were computed for was deleted, or its place taken by another, since");
    }
    // Unlike the test above, this one concerns nodes that are still in place but whose shape
    // differs from the one analysed, which would make the stored cells line up with the wrong
    // entries. LayoutChanged fills in the reason that the message quotes.
    if (std::string why; self.results->LayoutChanged(*net, dst, src, why)) {
        RaiseError(-2, "Sensitivity.GetNodeSensitivity",
                   "The results describe the network as it was at the analysis, and " + why +
                       ": call calc_sensitivity again");
    }
    // This asks the network as it is now, not the results: a node whose target mark was removed
    // after the analysis is refused even if coefficients for it are stored.
    if (net->IsTarget(dst) == 0) {
        RaiseError(1, "Cannot get Sensitivity Analisis.\nDestination node '" + NodeIdText(destination) + "' is not a target");
    }
    // A refusal recorded for the source is reported before the lookup, so the caller gets the
    // specific reason instead of the general message about an empty array.
    if (const std::string* why = self.results->GetRefusal(src)) RaiseError(-51, "Sensitivity.GetNodeSensitivity", *why);
    // The same key selects the coefficient tables and the derivatives below, so all the lists
    // returned describe one target outcome.
    const int64_t key = QUV_sensitivityKey(dst, outcome);
    std::vector<const QUV_doubleMatrix*> tables;
    self.results->GetNodeSensitivity(src, key, tables);
    if (tables.empty()) {
        // An empty lookup has two explanations. A reason stored for the target itself is
        // preferred; otherwise the message names the source and target pair.
        if (const std::string* dropped = self.results->GetDropReason(dst)) {
            RaiseError(1, "Sensitivity Analisis Coefficient array is empty",
                       "The results hold no coefficients for target '" + NodeIdText(destination) +
                           "': at the analysis " + *dropped + ", so its posterior cannot move");
        }
        RaiseError(1, "Sensitivity Analisis Coefficient array is empty",
                   "The results hold no coefficients of node '" + NodeIdText(*net->GetNode(src)) +
                       "' for node '" + NodeIdText(destination) +
                       "': they cover the nodes whose tables its beliefs depend on");
    }
    PyNodeSensitivity out;
    out.sensitivity = Cells(self.results->FindCoefficients(src, key));
    out.coeff_a = Cells(tables[0]);
    out.coeff_b = Cells(tables[1]);
    // Two tables mean a linear dependence, and coeff_c and coeff_d stay empty: with a = 10 and b =
    // 5, an entry of 0.4 gives 10 * 0.4 + 5 = 9. Four tables mean a quotient: with a = 0.3, b =
    // 0.1, c = 0.5 and d = 0.5, the same entry gives 0.22 / 0.7, about 0.314.
    if (tables.size() == 4) {
        out.coeff_c = Cells(tables[2]);
        out.coeff_d = Cells(tables[3]);
    }
    return out;
}

}  // namespace

// Adds to the Network class it is handed. The results class must be registered before the method
// is called from Python, because pybind11 needs it to convert the return value.
void AddNetworkSensitivityMethods(NetworkClass& cls) {
    cls.def(
        "calc_sensitivity",
        [](PyNetwork& network) {
            // Taking the wrapper itself lets pybind11 refuse another kind of object with its TypeError;
            // the Python object that keeps the network alive is the instance registered for it.
            PySensitivityResults results;
            // A plain pointer that keeps nothing alive; the owner set below does that, so the two
            // must be set together.
            results.net = &NetworkValidation(&network.net);
            results.results = std::make_shared<QUV_sensitivityResults>();
            results.owner = py::cast(&network, py::return_value_policy::reference);
            // The mark is taken on the logger before Calculate runs, and the status then goes
            // through it. When it raises, the local results are dropped and Python never receives
            // a partly filled object.
            const LogMark mark(network.net.GetLogger());
            mark.RaiseOnStatus(results.results->Calculate(network.net, true), "Sensitivity Analisis Calculation failed");
            return results;
        },
        R"doc(Performs sensitivity analysis for every target

Analyses how the posteriors of the targets (set_target) depend on every entry of the tables they
depend on, under the current evidence; in an influence diagram, how the expected utilities of the
utility nodes set as targets do (the diagram is solved by policy evaluation on the network, which
then holds the values an update gives under POLICY_EVALUATION and no valid value under
FIND_BEST_POLICY). A dynamic network is analysed over every slice, as unroll gives it. The results
hold the state of the network at the call: they are never recomputed, so after new evidence or
tables call it again.

Returns:
    SensitivityResults: the results; read them with get_node_sensitivity.

Raises:
    TOLVAException: -3 when no target's posterior can move (none set, or every target holding
        evidence, a controlled value or an outcome the evidence makes certain: the message names
        each target and why), and for an influence diagram without utility nodes or without a
        decision scenario that gives a result (the message names the first that failed and why); -43 for evidence that cannot happen; -42 for a
        coefficient no double can hold.

Example:
    net.set_evidence("WetGrass", "yes")
    net.set_target("Rain", True)
    results = net.calc_sensitivity()
    s = results.get_node_sensitivity("WetGrass", "Rain", "yes")
    # A utility target has no outcome identifiers: its handle, with outcome 0.
    # u = results.get_node_sensitivity("X", net.get_node("U"), 0))doc");
}

// Lists copying as the sole constructor, matching what AddConstructors registers below; a change
// to one needs a change to the other.
const char* ClassDoc(Of<PySensitivityResults>) {
    return R"doc(Results of sensitivity analysis

What Network.calc_sensitivity computed: for each target outcome (or utility target) and each
entry of each table it depends on, the derivative of the posterior and the coefficients of the
posterior as a function of that entry. Read them with get_node_sensitivity. They describe the
network as it was at the call and are never recomputed; the Network is kept alive.

Constructors:
    SensitivityResults(other): a copy of other results (new results come from
        Network.calc_sensitivity).

Example:
    net.set_target("Rain", True)
    results = net.calc_sensitivity()
    results.get_node_sensitivity("WetGrass", "Rain", "yes").sensitivity)doc";
}

void AddConstructors(Of<PySensitivityResults>) {
    // With no default constructor registered, Python code cannot make a results object that was
    // never computed.
    BoundClass<PySensitivityResults>().def(py::init([](const PySensitivityResults& other) { return PySensitivityResults(other); }));
}

// The class must already have been created, since BoundClass looks it up by its C++ type. The text
// on the last overload documents them all, so an overload added after it would break that
// arrangement.
void AddMethods(Of<PySensitivityResults>) {
    auto cls = BoundClass<PySensitivityResults>();
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, int src, int dst, int outcome) { return GetNodeSensitivity(self, src, dst, outcome); },
        kDocBelow, py::arg("src_handle"), py::arg("dst_handle"),
        py::arg("dst_outcome_index"));
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, int src, const std::string& dst, const std::string& outcome) {
            // The target is resolved first because an outcome identifier has meaning only within
            // its node.
            const int d = NodeIdToHandle(self.net, dst);
            return GetNodeSensitivity(self, src, d, DestinationOutcome(self.net, d, outcome));
        },
        kDocBelow, py::arg("src_handle"), py::arg("dst_id"), py::arg("dst_outcome_id"));
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, const std::string& src, const std::string& dst, const std::string& outcome) {
            const int s = NodeIdToHandle(self.net, src);
            const int d = NodeIdToHandle(self.net, dst);
            return GetNodeSensitivity(self, s, d, DestinationOutcome(self.net, d, outcome));
        },
        kDocBelow, py::arg("src_id"), py::arg("dst_id"), py::arg("dst_outcome_id"));
    cls.def(
        "get_node_sensitivity",
        [](PySensitivityResults& self, const std::string& src, int dst, int outcome) {
            // Here the target comes as a handle, so the outcome is already an index and needs no
            // translation. This is the form that reaches a utility target while naming the source
            // by identifier.
            return GetNodeSensitivity(self, NodeIdToHandle(self.net, src), dst, outcome);
        },
        R"doc(Gets sensitivity data for a node

How one target outcome's posterior (or a utility target's expected utility) depends on each entry
of one node's table. For each entry x of the source's table, in the order of its
get_node_definition list, the results give the derivative of the posterior with respect to x and
coefficients a, b, c, d such that, when x alone moves and the other entries of its row keep their
ratios to one another, the posterior is (a * x + b) / (c * x + d).

Args:
    src_handle (int) / src_id (str): the node whose table is varied, by handle or by identifier.
    dst_handle (int) / dst_id (str): the target, by handle or by identifier.
    dst_outcome_index (int) / dst_outcome_id (str): the target's outcome, by index with a target
        handle, by identifier with a target identifier (an equation node's interval, by its index
        or identifier). A utility or MAU target has one expected utility and no outcome
        identifiers: give its handle and 0, as in get_node_sensitivity("X", net.get_node("U"), 0).

Returns:
    NodeSensitivity: the lists sensitivity (the derivatives), coeff_a, coeff_b, coeff_c and coeff_d,
    each with one element per entry of the source's table, in the table's order. That is the table
    inference reads: for a noisy-MAX, noisy-adder, DeMorgan or CAST source its full table, laid out
    as a CPT with the same parents (get_noisy_expanded_definition for noisy-MAX), not its
    parameters; for an equation node its discretized table. For a utility
    node's own table, which moves the expected utility linearly (a * x + b), coeff_c and coeff_d
    are empty; for a node whose table cannot move the target, every list is empty. An entry that is
    exactly 0, or 1 alone in its row, gets NaN: its row has nothing to rescale. In a dynamic
    network a plate target has one posterior per slice: each list holds one block per slice, slice
    0 first, each laid out as above (in a slice the source cannot move, derivative 0, a = 0, b = the
    posterior, c = 0, d = 1).

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an outcome index out of range, a
        node deleted (or replaced) since the analysis, or a change since of the target's outcomes
        or of the source's outcomes, parents or parents' outcomes (the message says which); -4 for
        an outcome identifier the target does not have; 1 for a destination that is not a target,
        or one the results hold nothing for (for a target that held evidence, a controlled value or
        a certain outcome at the analysis, the message says so);
        -51 for a plate node whose own table several slices of a dynamic network read (each cell is
        then a parameter of every such slice, and no coefficients describe the posterior).

Example:
    s = results.get_node_sensitivity("WetGrass", "Rain", "yes")
    a, b, c, d = s.coeff_a[2], s.coeff_b[2], s.coeff_c[2], s.coeff_d[2]
    posterior_at = lambda x: (a * x + b) / (c * x + d)    # entry 2 of WetGrass's table set to x)doc", py::arg("src_id"), py::arg("dst_handle"),
        py::arg("dst_outcome_index"));
    // Python's copy module looks for these two names first, so defining them keeps it from falling
    // back on the pickling protocol. Copying through the constructor remains available.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
