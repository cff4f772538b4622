/*
 * Gives Python the pattern class: its constructors, its edge-mark enum and the methods that read,
 * edit and test the marks or turn the pattern into a network. The bound lambdas check their
 * arguments first and then forward to the wrapped pattern, so bad indexes, marks and sizes are
 * reported before anything is read or changed. Building a network takes the longest path: a copy
 * of the pattern is oriented to work out the table sizes, the memory check runs on that copy, and
 * then the real pattern is handed to the builder. If the builder gives up, the cause is worked out
 * afterwards from the pattern's size and the data set's columns.
 */
#include "python/bind_pattern.h"

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/memory_capacity.h"
#include "core/table_capacity.h"
#include "core/string_array.h"
#include "python/enums.h"
#include "python/errors.h"
#include "python/py_dataset.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Valid indexes run from 0 to size - 1, so a pattern of size 0 refuses every index. Callers run
// this on both ends of an edge before touching the cell.
void PatternEdgeIndexValidation(const QUV_pattern& pattern, int index) {
    if (index < 0 || index >= pattern.GetSize()) RaiseCheck(-2, "Invalid Pattern edge index: " + std::to_string(index));
}

void PatternEdgeTypeValidation(Wrp::EdgeType type) {
    // The cast to unsigned lets one comparison refuse both sides of the range 0 to 2: a mark of -1
    // becomes a huge positive number and fails just as 3 does. The message casts back to int so
    // that it shows the number as it was given.
    if (static_cast<unsigned>(type) > 2u) {
        RaiseCheck(-4, "Invalid Pattern edge type: " + std::to_string(static_cast<int>(type)));
    }
}

// The network is built on the call's own and returned as a full copy; the pattern keeps the extension
// to a DAG that building may have made.
// Why a pattern made no network: too few variables, two variables that give one node id, or edges
// no graph without cycles can hold.
std::string MakeNetworkRefusal(const QUV_pattern& pattern, const QUV_dataset& data) {
    // The cause is found by elimination, so the order of the tests matters. The size test comes
    // first because the loop below asks the data set for a column per pattern node, and those
    // columns must exist.
    const int n = pattern.GetSize();
    if (data.GetNumberOfVariables() < n) {
        return "The data set has " + std::to_string(data.GetNumberOfVariables()) +
               " variables, fewer than the " + std::to_string(n) + " of the pattern";
    }
    // Maps each node id to the first variable that gave it.
    std::map<std::string, int> ids;
    for (int i = 0; i < n; ++i) {
        std::string id = data.GetVariableId(i);
        // Ids are compared after this conversion, not as raw column names, because two different
        // names can end up as the same identifier.
        QUV_makeValidIdWithPrefix(id, 'x');
        // A failed emplace leaves the stored entry alone, so at->second is the earlier variable:
        // if columns 0 and 2 collide, the message names 0 and then 2.
        if (const auto [at, fresh] = ids.emplace(id, i); !fresh) {
            return "Variables " + std::to_string(at->second) + " and " + std::to_string(i) +
                   " both give the node id '" + id + "'";
        }
    }
    return "The pattern's edges cannot be oriented into a graph without cycles";
}

// The tables the network of an oriented pattern would hold (a node's outcomes are its column's states,
// two where the column has fewer or is continuous; a data set without discrete columns gives equation
// nodes, which hold none) must fit before the first node is made: -42 otherwise, naming the node with
// the largest table, the entries and the memory.
int CheckPatternTables(const QUV_pattern& pattern, const QUV_dataset& data, std::string& why) {
    // Expects a pattern that is already oriented, since only then are the parent sets final, and
    // one with no more nodes than the data set has variables, since node i reads column i.
    const int n = pattern.GetSize();
    bool discrete = false;
    // Looks at every column of the data set, including those past the pattern's last node, so a
    // single discrete column anywhere is enough for tables to be counted.
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) discrete = discrete || data.IsDiscrete(v);
    if (!discrete) return 0;
    auto outcomes = [&](int i) {
        const size_t states = data.GetStateNames(i).size();
        return data.IsDiscrete(i) && states >= 2 ? static_cast<int64_t>(states) : int64_t{2};
    };
    int64_t total = 0, largestEntries = 0;
    int largest = -1;
    std::vector<int> parents;
    for (int i = 0; i < n; ++i) {
        pattern.GetParents(i, parents);
        // A table has one entry per outcome of the node for each combination of parent outcomes. A
        // node of 3 outcomes with parents of 2 and 4 has 3 * 2 * 4 = 24 entries.
        int64_t entries = outcomes(i);
        for (int p : parents) entries = QUV_multiplyEntries(entries, outcomes(p));
        // The strict comparison keeps the first node when several tie for the largest table.
        if (entries > largestEntries) {
            largest = i;
            largestEntries = entries;
        }
        // On overflow the sum is pinned at INT64_MAX instead of wrapping to a negative number,
        // which would pass the memory check as a tiny need.
        if (__builtin_add_overflow(total, entries, &total)) total = INT64_MAX;
    }
    // No node was counted, as for a pattern of size 0, so there is no column to name and nothing
    // to refuse.
    if (largest < 0) return 0;
    std::string id = data.GetVariableId(largest);
    QUV_makeValidIdWithPrefix(id, 'x');
    // One table beyond INT_MAX entries is reported for that node alone. Otherwise the limit that
    // counts is the memory for all the tables together, checked below.
    if (largestEntries > INT_MAX) return QUV_checkNodeTable(id.c_str(), largestEntries, 1.0, why);
    const std::string what = "The network of the pattern, whose tables hold " + std::to_string(total) + " entries (" +
                             std::to_string(largestEntries) + " of them in the table of node '" + id + "'),";
    // The product is taken in double, so even a total pinned at INT64_MAX can be turned into bytes
    // without integer overflow.
    return QUV_checkMemoryFor(static_cast<double>(total) * sizeof(double), what, &why);
}

// The network is built in the one returned: a copy would need its tables twice.
std::unique_ptr<PyNetwork> PatternMakeNetwork(QUV_pattern& pattern, const QUV_dataset& data) {
    // A copy oriented as building orients the pattern, so that its tables are known; a refusal leaves
    // the pattern as it was.
    QUV_pattern oriented = pattern;
    // The size test must come first, as the table check reads one column per node. ToDAG runs only
    // when the copy is not a DAG already. If the sizes do not fit or the copy cannot be oriented,
    // the table check is skipped and the outcome is left to MakeNetwork below.
    if (pattern.GetSize() <= data.GetNumberOfVariables() && (oriented.IsDAG() || oriented.ToDAG())) {
        std::string why;
        if (CheckPatternTables(oriented, data, why) != 0) RaiseError(-42, "Pattern.MakeNetwork", why);
    }
    auto out = std::make_unique<PyNetwork>();
    bool made = false;
    try {
        made = pattern.MakeNetwork(data, out->net);
    } catch (const std::bad_alloc&) {
        // Frees the partly built network first, so that composing the message has memory to work
        // with and the memory use it describes no longer includes that network.
        out.reset();
        RaiseError(-42, "Pattern.MakeNetwork",
                   "memory ran out while the network of " + std::to_string(pattern.GetSize()) +
                       " nodes was built: " + QUV_describeMemoryUse());
    }
    // The explanation reads the pattern's size and the data set, not the edges, so it does not
    // depend on how far building got in orienting them.
    if (!made) RaiseError(1, "Pattern.MakeNetwork", MakeNetworkRefusal(pattern, data));
    return out;
}

}  // namespace

const char* ClassDoc(Of<PyPattern>) {
    return R"doc(Pattern structure for specifying dependencies

A graph over a data set's variables (node i is column i) with undirected, directed and bidirected
edges, as PC learns it: the edges the data leave unoriented stay undirected. Each ordered pair of
nodes holds a mark (Pattern.EdgeType): cell (i, j) DIRECTED is an arrowhead at j, both cells
UNDIRECTED an undirected edge, both cells DIRECTED a bidirected one. make_network turns it into a
Network.

Constructors:
    Pattern(): an empty pattern (size 0).
    Pattern(other): an independent copy (copy.copy and copy.deepcopy give one too).

Example:
    pattern = PC().learn(data)
    names = [data.get_variable_id(i) for i in range(pattern.get_size())]
    for i in range(pattern.get_size()):
        for j in range(pattern.get_size()):
            if (pattern.get_edge(i, j) == Pattern.EdgeType.DIRECTED
                    and pattern.get_edge(j, i) == Pattern.EdgeType.NONE):
                print(names[i], "->", names[j]))doc";
}

void AddConstructors(Of<PyPattern>) {
    auto cls = BoundClass<PyPattern>();
    cls.def(py::init<>());
    cls.def(py::init<const PyPattern&>());
}

void AddNestedEnums(Of<PyPattern>) {
    auto cls = BoundClass<PyPattern>();
    // Registered before the methods that use it, pybind11 can show the Python name of the enum in
    // their signatures. The values are not exported into the class, so Python reaches them as
    // Pattern.EdgeType.DIRECTED, not Pattern.DIRECTED.
    py::enum_<Wrp::EdgeType>(cls, "EdgeType", R"doc(The mark of one ordered pair of nodes in a Pattern

Cell (i, j) DIRECTED is an arrowhead at j: with NONE at (j, i) an edge i -> j, with DIRECTED at
(j, i) a bidirected edge. UNDIRECTED in both cells is an undirected edge, NONE in both no edge.)doc")
        .value("DIRECTED", Wrp::DIRECTED, "Directed edge")
        .value("UNDIRECTED", Wrp::UNDIRECTED, "Undirected edge")
        .value("NONE", Wrp::NONE, "No edge between nodes");
}

void AddMethods(Of<PyPattern>) {
    auto cls = BoundClass<PyPattern>();
    using Self = PyPattern;
    cls.def("get_size", [](const Self& self) { return self.pattern.GetSize(); }, R"doc(Gets the number of nodes in the pattern

Returns:
    int: the number of nodes (one per variable of the data it was learned from).)doc");
    cls.def(
        "set_size",
        [](Self& self, int size) {
            // A negative size would ask the row table for an impossible length; refuse it before
            // anything changes.
            if (size < 0) throw std::invalid_argument("Pattern size cannot be negative: " + std::to_string(size));
            // One cell per ordered pair of nodes: a size past a few tens of thousands cannot fit.
            std::string why;
            // Multiplied as doubles because the count soon leaves the range of int: 50000 nodes
            // make 2500000000 cells, or about 10 GB at 4 bytes each.
            const double cells = static_cast<double>(size) * static_cast<double>(size);
            if (QUV_checkMemoryFor(cells * sizeof(int), "A pattern of " + std::to_string(size) + " nodes", &why) != 0) {
                RaiseStatus(-42, "Pattern.SetSize", why);
            }
            self.pattern.SetSize(size);
        },
        R"doc(Sets the number of nodes in the pattern

Resizes the pattern to size nodes: edges among the nodes kept stay, new cells hold no edge.

Args:
    size (int): the number of nodes, 0 or more.

Raises:
    ValueError: for a negative size.
    TOLVAException: -42 when the size × size cells would need more memory than the machine has.)doc", py::arg("size"));
    cls.def(
        "get_edge",
        [](const Self& self, int from, int to) {
            // Both ends are checked before the cell is read; when both are out of range, the error
            // names the first.
            PatternEdgeIndexValidation(self.pattern, from);
            PatternEdgeIndexValidation(self.pattern, to);
            return static_cast<Wrp::EdgeType>(self.pattern.GetEdge(from, to));
        },
        R"doc(Gets the edge type between two nodes

Reads the mark at cell (from, to): DIRECTED means an arrowhead at `to`. An undirected edge marks
both cells UNDIRECTED; DIRECTED in both cells is a bidirected edge.

Args:
    from (int): the first node, from 0.
    to (int): the second node, from 0.

Returns:
    Pattern.EdgeType: NONE, UNDIRECTED or DIRECTED.

Raises:
    TOLVAException: -2 for an index out of range.

Example:
    if pattern.get_edge(i, j) == Pattern.EdgeType.DIRECTED:
        print(i, "->", j))doc", py::arg("from"), py::arg("to"));
    cls.def(
        "set_edge",
        [](Self& self, int from, int to, Wrp::EdgeType type) {
            PatternEdgeIndexValidation(self.pattern, from);
            PatternEdgeIndexValidation(self.pattern, to);
            // The enum type alone does not guarantee a known mark, since a pybind11 enum can be
            // constructed from a plain integer: Pattern.EdgeType(7) gets this far and is refused
            // here. All three checks come before SetEdge, so a refused call leaves the pattern
            // unchanged.
            PatternEdgeTypeValidation(type);
            self.pattern.SetEdge(from, to, static_cast<int>(type));
        },
        R"doc(Sets the edge type between two nodes

Writes the mark at cell (from, to) only: an undirected edge needs UNDIRECTED in both cells, a
directed edge from i to j DIRECTED at (i, j) and NONE at (j, i).

Args:
    from (int): the first node, from 0.
    to (int): the second node, from 0.
    type (Pattern.EdgeType): the mark.

Raises:
    TOLVAException: -2 for an index out of range; -4 for a type that is no edge type.)doc", py::arg("from"), py::arg("to"), py::arg("type"));
    cls.def("has_cycle", [](const Self& self) { return self.pattern.HasCycle(); }, R"doc(Checks if the pattern contains a cycle

Returns:
    bool: True when its directed edges form a directed cycle.)doc");
    // Not simply the opposite of has_cycle: a pattern whose only edge is undirected has no
    // directed cycle, yet is no DAG either.
    cls.def("is_dag", [](const Self& self) { return self.pattern.IsDAG(); }, R"doc(Checks if the pattern is a DAG

Returns:
    bool: True when every edge is directed (one way) and there is no directed cycle.)doc");
    // Self is taken by non-const reference because building may orient the pattern in place, while
    // the data set is only read. The unique_ptr returned hands ownership of the new network to the
    // Python object.
    cls.def(
        "make_network", [](Self& self, const PyDataset& ds) { return PatternMakeNetwork(self.pattern, ds.data); },
        R"doc(Creates a network from the pattern

Extends the pattern to a directed acyclic graph (the pattern keeps that extension) and returns a
new network of it: one node per variable of the data set (its name the column's, its id that name
made an identifier, its outcomes the column's states, those of a column of integers its distinct
values), an arc per directed edge, default (uniform)
tables and every node at the same place; learn the tables with EM.

A pattern of directed and undirected edges keeps its skeleton and v-structures in the extension.
A bidirected pair (arrowheads at both ends, which PC leaves where two orientations contradict) is
set aside while the undirected edges are oriented and then restored, directed along the order of
the layers of the result: it may come back in either direction, so a v-structure the pattern
shows at one end of it may be lost and one it does not show made at the other.

Args:
    ds (DataSet): the data set the pattern was learned from.

Returns:
    Network: the new network.

Raises:
    TOLVAException: 1 when no such network can be made (the data set has fewer variables than the
        pattern nodes, two variables give one node identifier, or the edges cannot be oriented
        without a cycle); the message says which. -42, before any node is made, when a node's
        parents would give it a table of more than 2147483647 entries or the tables cannot fit in
        memory (the message names the node and the memory).)doc", py::arg("ds"));
    AddValueCopyProtocol(cls);
}
