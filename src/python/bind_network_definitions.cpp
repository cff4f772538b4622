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
    DefNodeMethod(cls, "set_node_definition", R"doc(Sets node definition table

Replaces the node's table, given as one flat list in the order get_node_definition returns:

- probability table (CPT) and truth table: one row per configuration of the parents (the parents
  in the order their arcs were added, the last varying fastest), each row the node's distribution
  over its own outcomes. The entry for parent outcomes (p1, p2) and own outcome x sits at
  (p1 * outcomes(parent2) + p2) * outcomes(node) + x. A truth table's rows make one outcome
  certain (1 there, 0 elsewhere);
- utility table: one utility per configuration of the parents; one value without parents;
- noisy-MAX and noisy-adder: for each parent in order, one row per outcome of that parent (for
  noisy-MAX in the order of its strengths, get_noisy_parent_strengths, the last row being the
  parent's distinguished outcome, fixed at 1 for the node's last outcome but still given), then
  one leak row; each row a distribution over the node's outcomes;
- multi-attribute utility (MAU): the weights of its utility parents, one set per configuration of
  its decision parents.

Rows need not sum to 1: the table keeps the values as given and every algorithm reads a row divided
by its sum; a row whose sum is zero is refused at the next update. Decision, CAST, DeMorgan and
equation nodes have no such table.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    node_definition (list[float]): the table, as long as get_node_definition's list.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a list of the wrong length (the
        message gives both sizes) or a value that is negative or not finite where a probability
        is due (not finite, for a utility); 1 for a kind without a table.

Example:
    # WetGrass with parents Sprinkler (T, F) and Rain (T, F), outcomes (T, F):
    net.set_node_definition("WetGrass", [0.99, 0.01,   # Sprinkler=T, Rain=T
                                         0.90, 0.10,   # Sprinkler=T, Rain=F
                                         0.90, 0.10,   # Sprinkler=F, Rain=T
                                         0.00, 1.00])  # Sprinkler=F, Rain=F)doc", &SetNodeDefinition,
                  py::arg("node_definition"));
    DefNodeMethod(cls, "get_node_definition", R"doc(Returns definition table of node

The node's table as one flat list, laid out as set_node_definition describes: for a probability
table one row per configuration of the parents (in the order of get_parent_ids, the last varying
fastest), each row the distribution over the node's outcomes. For a noisy-MAX node these are its
parameters; get_noisy_expanded_definition gives the full table they imply.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[float]: the table, the last dimension varying fastest.

Raises:
    TOLVAException: -3 for a node that does not exist; 1 for a decision, CAST, DeMorgan or
        equation node, which has no such table.)doc", &GetNodeDefinition);
    cls.def("set_ext_functions", &SetExtFunctions, R"doc(Sets external functions

Installs user-defined functions that the equations of this network's nodes may call, each given
as a definition "Name(arguments)=expression", which may call the functions defined before it.
The list replaces the functions installed before; an empty list removes them all.

Args:
    external_functions (list[str]): the definitions, in order.

Raises:
    TOLVAException: for a definition that does not parse, or whose calls nest too deeply, with the
        index of the failing definition, the position of the error and the parser's message; the
        functions installed before then stay.

Example:
    net.set_ext_functions(["Half(x)=x/2", "Quarter(x)=Half(Half(x))"]))doc", py::arg("external_functions"));
    cls.def("get_ext_functions", &GetExtFunctions, R"doc(Returns external functions

Returns:
    list[str]: the definitions of the user-defined functions (set_ext_functions), in order; an
    empty list when there are none.)doc");
}
