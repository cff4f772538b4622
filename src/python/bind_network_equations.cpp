// `Network`: equations, bounds and discretization of equation nodes.

#include <string>
#include <vector>

#include "core/network.h"
#include "equations/equation_def.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

// Lets Python read and change the equation, the bounds and the discretization of an equation node.
// The functions that take a handle reach the node's definition through Equation, which resolves
// the handle and refuses a definition of another type; the static_cast relies on that check having
// passed. Setters hand their values to the engine, and getters copy what it holds into strings,
// numbers and vectors. An explicit discretization is laid over the bounds held at that moment, so
// a caller sets the bounds first and the intervals after. AddNetworkEquationMethods ties these
// functions to their Python names.
QUV_equation& Equation(QUV_network& net, int handle) {
    return static_cast<QUV_equation&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_EQUATION, "Equation"));
}

// The node is resolved before the text is looked at, so a wrong handle or node type is reported
// ahead of a faulty equation. Text that passes the check goes to the engine's parser, whose status
// decides between returning and raising.
void SetNodeEquation(QUV_network& net, int handle, std::string text) {
    QUV_equation& def = Equation(net, handle);
    WholeTextValidation(text, -2, "Network.SetEquation");
    // SetEquation fills position and message through these pointers, and they are read only in the
    // failure branch below.
    int position = 0;
    std::string message;
    const int status = def.SetEquation(text, &position, &message);
    // Zero is the one accepted status. Otherwise the engine's code is kept and the text is built
    // from both outputs: position 4 with message "unknown function" reads "Invalid equation, error
    // at position 4: unknown function".
    if (status != 0) {
        RaiseStatus(status, "Network.SetEquation",
                    "Invalid equation, error at position " + std::to_string(position) + ": " + message);
    }
}

// The text is produced from the equation object at the time of the call; the binding keeps no copy
// of the string that was passed to the setter.
std::string GetNodeEquation(QUV_network& net, int handle) { return Equation(net, handle).GetEquation().ToString(); }

// A refused pair leaves the node as it was without an error.
void SetNodeEquationBounds(QUV_network& net, int handle, double lo, double hi) { Equation(net, handle).SetBounds(lo, hi); }

// Lower bound first, then upper, in a new vector, so editing the Python list does not touch the
// node. Since the setter is silent about a refused pair, reading the bounds back is how a caller
// learns whether they took effect.
std::vector<double> GetNodeEquationBounds(QUV_network& net, int handle) {
    const QUV_equation& def = Equation(net, handle);
    return {def.GetLowerBound(), def.GetUpperBound()};
}

// Works in two stages: the Python records are checked and copied into engine records, then the
// finished list goes to the definition in one call. An empty list skips the loop and reaches the
// engine as an empty vector.
void SetNodeEquationDiscretization(QUV_network& net, int handle, std::vector<PyDiscretizationInterval> intervals) {
    std::vector<QUV_equationInterval> engine;
    engine.reserve(intervals.size());
    for (const PyDiscretizationInterval& interval : intervals) {
        // Labels are checked while the list is still local. If the third label is refused, the
        // first two have not reached the node, and its old intervals remain.
        HeldTextValidation(interval.id, -2, "Network.SetNodeEquationDiscretization");
        engine.push_back({interval.id, interval.boundary});
    }
    QUV_equation& def = Equation(net, handle);
    // The engine call is passed as a lambda so that the helper runs it itself and can pair a
    // failing status with the reason the engine logs on this network.
    RaiseOnLoggedStatus(net, "Network.SetNodeEquationDiscretization", [&] {
        // The node's present bounds are passed back in, so the call does not ask for another
        // range. With bounds 0 and 40, the records ("cold", 10) and ("warm", 40) stand for 0 to 10
        // and 10 to 40.
        return def.SetDiscIntervals(engine, def.GetLowerBound(), def.GetUpperBound());
    });
}

// A record carries just the upper end of its interval. The lower end is the boundary of the record
// before it or, for the first record, the lower bound given by GetNodeEquationBounds.
std::vector<PyDiscretizationInterval> GetNodeEquationDiscretization(QUV_network& net, int handle) {
    std::vector<PyDiscretizationInterval> out;
    for (const QUV_equationInterval& interval : Equation(net, handle).GetDiscIntervals()) {
        PyDiscretizationInterval record;
        record.id = interval.id;
        record.boundary = interval.boundary;
        out.push_back(std::move(record));
    }
    return out;
}

// The count goes to the engine unchecked, and its status brings back a refusal. No bounds are
// passed here, because the definition divides its own range: with bounds -1 and 1, a count of 4
// gives intervals ending at -0.5, 0, 0.5 and 1.
void SetNodeEquationUniformDiscretization(QUV_network& net, int handle, int count) {
    QUV_equation& def = Equation(net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeEquationUniformDiscretization",
                        [&] { return def.SetUniformDiscretization(count); });
}

// Reads a flag kept on the equation and evaluates nothing; GetNodeEquationConstant is the call
// that works out the number.
bool IsNodeEquationConstant(QUV_network& net, int handle) { return Equation(net, handle).GetEquation().isConstant; }

// The engine flags randomness, so the answer is its negation. "W=3+4" is both deterministic and
// constant, while "Y=2*X" is deterministic but not constant.
bool IsNodeEquationDeterministic(QUV_network& net, int handle) { return !Equation(net, handle).GetEquation().isRandom; }

double GetNodeEquationConstant(QUV_network& net, int handle) {
    double value = 0.0;
    // Success is judged by the status, because 0.0 is also a possible constant. On failure the
    // local value is dropped, since the branch raises.
    if (const int status = Equation(net, handle).GetConstant(value); status != 0) {
        const std::string equation = Equation(net, handle).GetEquation().ToString();
        // The engine's status is raised unchanged and only selects the wording: -51 says the
        // equation is not a constant, another code says it cannot be solved for its value.
        RaiseError(status, "Network.GetNodeEquationConstant",
                   status == -51 ? "The equation " + equation + " of node '" +
                                       NodeIdText(*net.GetNode(handle)) + "' is not a constant"
                                 : "The equation " + equation + " of node '" +
                                       NodeIdText(*net.GetNode(handle)) + "' cannot be solved for its value");
    }
    return value;
}

}  // namespace

// The strings and py::arg names below are what Python callers write, so renaming one breaks
// scripts even when the C++ function stays the same.
void AddNetworkEquationMethods(NetworkClass& cls) {
    DefNodeMethod(cls, "set_node_equation", R"doc(Sets node equation

Gives an equation node its equation, "Node=expression", in the engine's expression language:
arithmetic, comparisons and logic, standard functions (Normal(mu, sigma), Uniform(a, b), Exp, Ln,
If, Max, ...), user-defined functions (set_ext_functions) and the identifiers of other nodes. The
nodes the expression names become the node's parents: arcs are added as needed.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.
    equation (str): the equation.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node;
        -2 for an equation that does not parse or is not an equation of the node (an unknown
        function, a wrong number of arguments, no "=", another node on the left), the message
        giving the position of the error and the reason. The equation is then unchanged.

Example:
    net.set_node_equation("Y", "Y = 2*X + Normal(0, 0.5)"))doc", &SetNodeEquation, py::arg("equation"));
    DefNodeMethod(cls, "get_node_equation", R"doc(Returns node equation

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    str: the equation as text, both sides joined by "=" ("Y=0" in a new node).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc", &GetNodeEquation);
    // The py::arg entries name the parameters that follow the handle, in the order of the C++
    // signature. Swapping "lo" and "hi" here would compile and silently exchange the bounds of
    // keyword calls.
    DefNodeMethod(cls, "set_node_equation_bounds", R"doc(Sets bounds for node equation

Sets the range the node's values are expected to lie in ([-1, 1] in a new node): its automatic
discretization covers it, and outlier rejection (set_outlier_rejection_enabled) drops samples
outside it. Bounds with lo above hi are ignored, without an error.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.
    lo (float): the lower bound.
    hi (float): the upper bound.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc", &SetNodeEquationBounds,
                  py::arg("lo"), py::arg("hi"));
    DefNodeMethod(cls, "get_node_equation_bounds", R"doc(Returns bounds of the node equation

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    list[float]: [lower bound, upper bound].

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc", &GetNodeEquationBounds);
    // The intervals arrive as a vector of PyDiscretizationInterval, so pybind11 must know that
    // type before a Python list of records can be converted.
    DefNodeMethod(cls, "set_node_equation_discretization", R"doc(Sets discretization method

Gives the equation node explicit discretization intervals, used where it is solved over tables
(evidence on a discrete child, or a discrete child's table over it). The first interval starts at
the node's lower bound; each record gives an interval's label and its upper bound, in order. An
empty list removes them: the node is then discretized automatically.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.
    intervals (list[DiscretizationInterval]): the intervals, each with its id (a label) and its
        boundary (the interval's upper bound), in increasing order.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node;
        the engine's refusal of the intervals, with its reason.

Example:
    net.set_node_equation_discretization("T", [DiscretizationInterval("cold", 10.0),
                                               DiscretizationInterval("warm", 40.0)]))doc", &SetNodeEquationDiscretization,
                  py::arg("intervals"));
    DefNodeMethod(cls, "get_node_equation_discretization", R"doc(Returns discretization for node equation

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    list[DiscretizationInterval]: the intervals in order, each with its label (id) and upper
    bound (boundary); an empty list when none were set.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc",
                  &GetNodeEquationDiscretization);
    // Python sees the parameter as interval_count, although the C++ function calls it count; the
    // py::arg name is the one keyword calls use.
    DefNodeMethod(cls, "set_node_equation_uniform_discretization",
                  R"doc(Discretizes a continuous equation node using uniform intervals

Divides the node's range (its bounds) into interval_count intervals of equal width, without
labels, replacing its intervals.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.
    interval_count (int): the number of intervals, 2 or more.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node;
        -19 for fewer than 2 intervals; -2 when a bound is not finite; -42 for a count whose
        intervals would need more memory than the machine has.

Example:
    net.set_node_equation_bounds("T", 0.0, 1.0)
    net.set_node_equation_uniform_discretization("T", 4)   # intervals ending at .25, .5, .75, 1)doc",
                  &SetNodeEquationUniformDiscretization, py::arg("interval_count"));
    DefNodeMethod(cls, "is_node_equation_constant", R"doc(Returns true if node equation is constant

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    bool: True when the equation gives the node a constant, naming no node and drawing nothing
    (get_node_equation_constant then gives it).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc",
                  &IsNodeEquationConstant);
    DefNodeMethod(cls, "is_node_equation_deterministic", R"doc(Returns true if node equation is deterministic

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    bool: True when the equation draws nothing at random (no Normal, Uniform or other random
    function), so that the node's value is fixed by its parents'.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc",
                  &IsNodeEquationDeterministic);
    DefNodeMethod(cls, "get_node_equation_constant", R"doc(Returns constant flag for node equation

Despite the summary, returns the constant's value, not a flag.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    float: the value the equation gives the node ("W=3+4" gives 7.0).

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node;
        -51 when the equation is not a constant (is_node_equation_constant is False); -6 when it
        cannot be solved for the value.)doc",
                  &GetNodeEquationConstant);
}
