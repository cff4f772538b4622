// `Network`: definition tables.

#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

// Kinds without a parameter table (decision, CAST, DeMorgan, equation) are reported with code 1 and the
// whole explanation in the context.
[[noreturn]] void RaiseNoTable(QUV_node& node, const char* operation) {
    // The kind as messages name it (DECISION, UTILITY), not as files store it (LIST, TABLE).
    RaiseError(1, std::string(operation) + "\nCannot get node definition '" +
                      QUV_kindName(node.GetDefinition()->GetType()) + "' of node '" + NodeIdText(node) +
                      "' as an array of doubles");
}

// Values are not validated: probabilities need not sum to 1. The definition's own status is not
// examined, since the size was checked against its table just before.
void SetNodeDefinition(QUV_network& net, int handle, std::vector<double> values) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const QUV_doubleMatrix* table = DefinitionArrayLookup(node);
    if (table == nullptr) {
        RaiseNoTable(node, "Network.SetNodeDefinition");
    }
    DefinitionArraySizeValidation(node, *table, values.size());
    DefinitionValuesValidation(node, values, "Network.SetNodeDefinition");
    RaiseOnStatus(node.GetDefinition()->SetDefinitionVector(values), "Network.SetNodeDefinition");
}

std::vector<double> GetNodeDefinition(QUV_network& net, int handle) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const QUV_doubleMatrix* table = DefinitionArrayLookup(node);
    if (table == nullptr) {
        RaiseNoTable(node, "Network.GetNodeDefinition");
    }
    return ToVector(table->GetValues());
}

void SetExtFunctions(PyNetwork& self, const std::vector<std::string>& texts) {
    QUV_network& net = NetworkValidation(&self.net);
    WholeTextsValidation(texts, -2, "Network.SetExtFunctions");
    int index = 0, position = 0;
    std::string message;
    const int status = net.SetExtFunctions(texts, index, position, message);
    if (status != 0) {
        RaiseStatus(status, "Network.SetExtFunctions",
                    "Error in function #" + std::to_string(index) + " at position " + std::to_string(position) +
                        ": " + message);
    }
}

std::vector<std::string> GetExtFunctions(PyNetwork& self) {
    std::vector<std::string> texts;
    NetworkValidation(&self.net).GetExtFunctions(texts, true);
    return texts;
}

}  // namespace

void AddNetworkDefinitionMethods(NetworkClass& cls) {
    DefNodeMethod(cls, "set_node_definition", "Sets node definition table", &SetNodeDefinition,
                  py::arg("node_definition"));
    DefNodeMethod(cls, "get_node_definition", "Returns definition table of node", &GetNodeDefinition);
    cls.def("set_ext_functions", &SetExtFunctions, "Sets external functions", py::arg("external_functions"));
    cls.def("get_ext_functions", &GetExtFunctions, "Returns external functions");
}
