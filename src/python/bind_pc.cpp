/*
 * Exposes the constraint-based learner to Python by filling in one class object, fetched with
 * BoundClass, in separate registration steps. The wrapped object carries its settings as plain
 * fields of `pc`: the setters write them, the getters read them back, and learn uses whatever they
 * hold when it is called. The setters check nothing, so an unusable setting surfaces as a failing
 * status from learn, which is turned into a Python exception with the learner's own text.
 * Background knowledge crosses the border by copy in both directions, and learn hands over a new
 * pattern that is not tied to the learner.
 */
#include "python/bind_pc.h"

#include <memory>
#include <string>

#include "python/errors.h"
#include "python/py_bk_knowledge.h"
#include "python/py_dataset.h"
#include "python/py_pattern.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

const char* ClassDoc(Of<PyPC>) {
    return R"doc(PC (Peter-Clark) algorithm for constraint-based structure learning

Learns a Pattern from complete data by tests of conditional independence (G-squared on discrete
data, Fisher's z on continuous data), within background knowledge.

Constructors:
    PC(): the defaults: conditioning sets of 8 at most, significance 0.05, no time limit.
    PC(other): a copy of another's settings (copy.copy is refused).

Example:
    pattern = PC().learn(data)
    net = pattern.make_network(data))doc";
}

// PC(other) goes through the C++ copy constructor and is the one way to duplicate a learner from
// Python, since AddMethods registers copy hooks that refuse.
void AddConstructors(Of<PyPC>) {
    auto cls = BoundClass<PyPC>();
    cls.def(py::init<>());
    cls.def(py::init<const PyPC&>());
}

void AddMethods(Of<PyPC>) {
    auto cls = BoundClass<PyPC>();
    using Self = PyPC;
    // The learner is taken as const and results go into a new pattern, so one object can learn
    // from several data sets in turn. The binding does not release the GIL, so other Python
    // threads do not change the data or the settings during the search.
    cls.def(
        "learn",
        [](const Self& self, const PyDataset& data) {
            // A refusal carries the learner's reason, as the other learners' failures carry theirs.
            auto out = std::make_unique<PyPattern>();
            std::string reason;
            const int status = self.pc.Learn(data.data, out->pattern, nullptr, &reason);
            // The status is tested before the pattern is returned, so a failed run hands out no
            // half-filled pattern: the exception unwinds through the unique_ptr, which frees it.
            // On success pybind11 takes the pointer over and Python owns the pattern.
            RaiseOnStatusWithText(status, "PC.Learn", reason);
            return out;
        },
        R"doc(Performs PC structure learning

Learns a pattern by tests of conditional independence (G-squared on discrete data, Fisher's z on
continuous data): it removes the edge between two variables that some set of at most
max_adjacency neighbours makes independent at the significance level, then orients the
v-structures and what follows from them, within the background knowledge. Edges the data leave
unoriented stay undirected; Pattern.make_network makes a network of it. The data must hold no
missing value. A column of integers has its distinct values as states, as the other learners read
it. The pattern, and the network made of it, keep the background knowledge: forced arcs directed,
no forbidden arc or arc into an earlier tier, an edge allowed one way only directed that way.

Args:
    data (DataSet): the data.

Returns:
    Pattern: the learned pattern, one node per variable of the data, in column order.

Raises:
    TOLVAException: -1 for data it refuses (missing values, too few records), a significance level
        of 0 or less, or background knowledge that does not fit the data or that no structure
        without a directed cycle can keep (forced arcs in a cycle, also through a pair forced both
        ways, or a forced arc from a variable to itself, as BayesianSearch refuses them; or
        knowledge that orients the learned edges into one; the message naming it), the message
        saying why.

Example:
    pattern = PC().learn(data)
    net = pattern.make_network(data))doc", py::arg("data"));
    // Python callers see the keyword `adjacency`, taken from py::arg and not from the lambda's
    // parameter, so changing that string breaks calls that pass it by name.
    cls.def(
        "set_max_adjacency", [](Self& self, int value) { self.pc.maxAdjacency = value; },
        R"doc(Sets maximum adjacency constraint

Args:
    adjacency (int): the largest conditioning set the independence tests use (8 by default). Any
        int is taken: 0 or a negative one tests with the empty set alone.)doc", py::arg("adjacency"));
    cls.def("get_max_adjacency", [](const Self& self) { return self.pc.maxAdjacency; }, R"doc(Gets maximum adjacency constraint

Returns:
    int: the largest conditioning set the tests use (8 by default).)doc");
    // A Python int is accepted too, as pybind11 converts it to double: 1 is stored as 1.0, the
    // level at which no edge is removed.
    cls.def(
        "set_significance", [](Self& self, double value) { self.pc.significance = value; },
        R"doc(Sets significance level for conditional independence tests

Args:
    sig (float): the significance level, such as 0.05 (the default): an edge is removed when a test
        cannot reject independence at this level (its p-value is above it). Any number above 0 is
        taken: at 1 or more no edge is removed, and the pattern is the complete undirected graph.
        learn refuses (-1) a level of 0 or less, or NaN, which no test can be decided by.)doc", py::arg("sig"));
    cls.def(
        "get_significance", [](const Self& self) { return self.pc.significance; },
        R"doc(Gets significance level for conditional independence tests

Returns:
    float: the significance level (0.05 by default).)doc");
    // Whole seconds only: pybind11 does not convert a Python float to int, so 0.5 raises a
    // TypeError instead of being cut to 0, which would mean no limit.
    cls.def(
        "set_max_search_time", [](Self& self, int value) { self.pc.maxSearchTime = value; }, R"doc(Sets the maximum search time

Args:
    search_time (int): seconds after which the tests stop and the pattern found so far is
        oriented; 0 (the default) for no limit.)doc",
        py::arg("search_time"));
    cls.def("get_max_search_time", [](const Self& self) { return self.pc.maxSearchTime; }, R"doc(Gets the maximum search time

Returns:
    int: the time limit in seconds, 0 for none.)doc");
    cls.def(
        "get_bk_knowledge",
        [](const Self& self) {
            // A new wrapper is filled and returned by value. A reference into the learner would
            // let Python edit the settings without set_bk_knowledge, and the learner would have to
            // outlive the reader.
            PyBkKnowledge out;
            out.bk = self.pc.bkKnowledge;
            return out;
        },
        R"doc(Gets background knowledge object

Returns:
    BkKnowledge: a copy of the learner's knowledge; changing it changes nothing until given back
    with set_bk_knowledge.)doc");
    // The assignment replaces the knowledge as a whole and merges nothing. To add one arc, read
    // the knowledge with get_bk_knowledge, add the arc to that copy and set it back.
    cls.def(
        "set_bk_knowledge", [](Self& self, const PyBkKnowledge& bkk) { self.pc.bkKnowledge = bkk.bk; },
        R"doc(Sets background knowledge object

Copies the background knowledge in: forced and forbidden arcs and tiers the learner keeps to.
Later changes to the object do not reach the learner.

Args:
    bkk (BkKnowledge): the knowledge. Its variables are matched to the data's columns by name
        when learning, in whatever order they were added (those of no column are left out); a
        knowledge without named variables, or matched already with match_data, names columns by
        index.)doc", py::arg("bkk"));
    // Registering hooks that refuse keeps the copy module from trying its generic fallback.
    // copy.deepcopy passes its memo dictionary, so the second hook has to accept one argument.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
