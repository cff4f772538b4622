#include "python/bind_pattern.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/memory_capacity.h"
#include "core/string_array.h"
#include "python/enums.h"
#include "python/errors.h"
#include "python/py_dataset.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

void PatternEdgeIndexValidation(const QUV_pattern& pattern, int index) {
    if (index < 0 || index >= pattern.GetSize()) RaiseCheck(-2, "Invalid Pattern edge index: " + std::to_string(index));
}

void PatternEdgeTypeValidation(Wrp::EdgeType type) {
    if (static_cast<unsigned>(type) > 2u) {
        RaiseCheck(-4, "Invalid Pattern edge type: " + std::to_string(static_cast<int>(type)));
    }
}

// The network is built on the call's own and returned as a full copy; the pattern keeps the extension
// to a DAG that building may have made.
// Why a pattern made no network: too few variables, two variables that give one node id, or edges
// no graph without cycles can hold.
std::string MakeNetworkRefusal(const QUV_pattern& pattern, const QUV_dataset& data) {
    const int n = pattern.GetSize();
    if (data.GetNumberOfVariables() < n) {
        return "The data set has " + std::to_string(data.GetNumberOfVariables()) +
               " variables, fewer than the " + std::to_string(n) + " of the pattern";
    }
    std::map<std::string, int> ids;
    for (int i = 0; i < n; ++i) {
        std::string id = data.GetVariableId(i);
        QUV_makeValidIdWithPrefix(id, 'x');
        if (const auto [at, fresh] = ids.emplace(id, i); !fresh) {
            return "Variables " + std::to_string(at->second) + " and " + std::to_string(i) +
                   " both give the node id '" + id + "'";
        }
    }
    return "The pattern's edges cannot be oriented into a graph without cycles";
}

std::unique_ptr<PyNetwork> PatternMakeNetwork(QUV_pattern& pattern, const QUV_dataset& data) {
    QUV_network net;
    if (!pattern.MakeNetwork(data, net)) {
        RaiseError(1, "Pattern.MakeNetwork", MakeNetworkRefusal(pattern, data));
    }
    auto out = std::make_unique<PyNetwork>();
    out->net.Copy(net, 0);
    return out;
}

}  // namespace

const char* ClassDoc(Of<PyPattern>) {
    return R"doc(Pattern structure for specifying dependencies)doc";
}

void AddConstructors(Of<PyPattern>) {
    auto cls = BoundClass<PyPattern>();
    cls.def(py::init<>());
    cls.def(py::init<const PyPattern&>());
}

void AddNestedEnums(Of<PyPattern>) {
    auto cls = BoundClass<PyPattern>();
    py::enum_<Wrp::EdgeType>(cls, "EdgeType")
        .value("DIRECTED", Wrp::DIRECTED, "Directed edge")
        .value("UNDIRECTED", Wrp::UNDIRECTED, "Undirected edge")
        .value("NONE", Wrp::NONE, "No edge between nodes");
}

void AddMethods(Of<PyPattern>) {
    auto cls = BoundClass<PyPattern>();
    using Self = PyPattern;
    cls.def("get_size", [](const Self& self) { return self.pattern.GetSize(); }, "Gets the number of nodes in the pattern");
    cls.def(
        "set_size",
        [](Self& self, int size) {
            // A negative size would ask the row table for an impossible length; refuse it before
            // anything changes.
            if (size < 0) throw std::invalid_argument("Pattern size cannot be negative: " + std::to_string(size));
            // One cell per ordered pair of nodes: a size past a few tens of thousands cannot fit.
            std::string why;
            const double cells = static_cast<double>(size) * static_cast<double>(size);
            if (QUV_checkMemoryFor(cells * sizeof(int), "A pattern of " + std::to_string(size) + " nodes", &why) != 0) {
                RaiseStatus(-42, "Pattern.SetSize", why);
            }
            self.pattern.SetSize(size);
        },
        "Sets the number of nodes in the pattern", py::arg("size"));
    cls.def(
        "get_edge",
        [](const Self& self, int from, int to) {
            PatternEdgeIndexValidation(self.pattern, from);
            PatternEdgeIndexValidation(self.pattern, to);
            return static_cast<Wrp::EdgeType>(self.pattern.GetEdge(from, to));
        },
        "Gets the edge type between two nodes", py::arg("from"), py::arg("to"));
    cls.def(
        "set_edge",
        [](Self& self, int from, int to, Wrp::EdgeType type) {
            PatternEdgeIndexValidation(self.pattern, from);
            PatternEdgeIndexValidation(self.pattern, to);
            PatternEdgeTypeValidation(type);
            self.pattern.SetEdge(from, to, static_cast<int>(type));
        },
        "Sets the edge type between two nodes", py::arg("from"), py::arg("to"), py::arg("type"));
    cls.def("has_cycle", [](const Self& self) { return self.pattern.HasCycle(); }, "Checks if the pattern contains a cycle");
    cls.def("is_dag", [](const Self& self) { return self.pattern.IsDAG(); }, "Checks if the pattern is a DAG");
    cls.def(
        "make_network", [](Self& self, const PyDataset& ds) { return PatternMakeNetwork(self.pattern, ds.data); },
        "Creates a network from the pattern", py::arg("ds"));
    AddValueCopyProtocol(cls);
}
