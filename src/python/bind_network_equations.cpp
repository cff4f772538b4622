// `Network`: equations, bounds and discretization of equation nodes.

#include <string>
#include <vector>

#include "core/network.h"
#include "equations/equation_def.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

QUV_equation& Equation(QUV_network& net, int handle) {
    return static_cast<QUV_equation&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_EQUATION, "Equation"));
}

void SetNodeEquation(QUV_network& net, int handle, std::string text) {
    QUV_equation& def = Equation(net, handle);
    int position = 0;
    std::string message;
    const int status = def.SetEquation(text, &position, &message);
    if (status != 0) {
        RaiseStatus(status, "Network.SetEquation",
                    "Invalid equation, error at position " + std::to_string(position) + ": " + message);
    }
}

std::string GetNodeEquation(QUV_network& net, int handle) { return Equation(net, handle).GetEquation().ToString(); }

// A refused pair leaves the node as it was without an error.
void SetNodeEquationBounds(QUV_network& net, int handle, double lo, double hi) { Equation(net, handle).SetBounds(lo, hi); }

std::vector<double> GetNodeEquationBounds(QUV_network& net, int handle) {
    const QUV_equation& def = Equation(net, handle);
    return {def.GetLowerBound(), def.GetUpperBound()};
}

void SetNodeEquationDiscretization(QUV_network& net, int handle, std::vector<PyDiscretizationInterval> intervals) {
    std::vector<QUV_equationInterval> engine;
    engine.reserve(intervals.size());
    for (const PyDiscretizationInterval& interval : intervals) engine.push_back({interval.id, interval.boundary});
    QUV_equation& def = Equation(net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeEquationDiscretization", [&] {
        return def.SetDiscIntervals(engine, def.GetLowerBound(), def.GetUpperBound());
    });
}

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

void SetNodeEquationUniformDiscretization(QUV_network& net, int handle, int count) {
    QUV_equation& def = Equation(net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeEquationUniformDiscretization",
                        [&] { return def.SetUniformDiscretization(count); });
}

bool IsNodeEquationConstant(QUV_network& net, int handle) { return Equation(net, handle).GetEquation().isConstant; }

bool IsNodeEquationDeterministic(QUV_network& net, int handle) { return !Equation(net, handle).GetEquation().isRandom; }

double GetNodeEquationConstant(QUV_network& net, int handle) {
    double value = 0.0;
    if (const int status = Equation(net, handle).GetConstant(value); status != 0) {
        const std::string equation = Equation(net, handle).GetEquation().ToString();
        RaiseError(status, "Network.GetNodeEquationConstant",
                   status == -51 ? "The equation " + equation + " of node '" +
                                       NodeIdText(*net.GetNode(handle)) + "' is not a constant"
                                 : "The equation " + equation + " of node '" +
                                       NodeIdText(*net.GetNode(handle)) + "' cannot be solved for its value");
    }
    return value;
}

}  // namespace

void AddNetworkEquationMethods(NetworkClass& cls) {
    DefNodeMethod(cls, "set_node_equation", "Sets node equation", &SetNodeEquation, py::arg("equation"));
    DefNodeMethod(cls, "get_node_equation", "Returns node equation", &GetNodeEquation);
    DefNodeMethod(cls, "set_node_equation_bounds", "Sets bounds for node equation", &SetNodeEquationBounds,
                  py::arg("lo"), py::arg("hi"));
    DefNodeMethod(cls, "get_node_equation_bounds", "Returns bounds of the node equation", &GetNodeEquationBounds);
    DefNodeMethod(cls, "set_node_equation_discretization", "Sets discretization method", &SetNodeEquationDiscretization,
                  py::arg("intervals"));
    DefNodeMethod(cls, "get_node_equation_discretization", "Returns discretization for node equation",
                  &GetNodeEquationDiscretization);
    DefNodeMethod(cls, "set_node_equation_uniform_discretization",
                  "Discretizes a continuous equation node using uniform intervals",
                  &SetNodeEquationUniformDiscretization, py::arg("interval_count"));
    DefNodeMethod(cls, "is_node_equation_constant", "Returns true if node equation is constant",
                  &IsNodeEquationConstant);
    DefNodeMethod(cls, "is_node_equation_deterministic", "Returns true if node equation is deterministic",
                  &IsNodeEquationDeterministic);
    DefNodeMethod(cls, "get_node_equation_constant", "Returns constant flag for node equation",
                  &GetNodeEquationConstant);
}
