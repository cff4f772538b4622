/*
 * Exposes the background-knowledge object to Python as a thin layer: the lambdas unwrap self.bk
 * and mostly hand it to helpers that check the arguments and raise. Arcs and tiers are given to
 * those helpers by variable index; a name is turned into an index by FindVariable at the moment of
 * the call, so a variable has to be added before an arc or tier can name it. The usual order is
 * variables, then arcs and tiers, then a learner's set_bk_knowledge, which takes a copy.
 */
#include "python/bind_bk_knowledge.h"

#include <pybind11/stl.h>

#include "python/bk_knowledge_core.h"
#include "python/py_dataset.h"

namespace py = pybind11;

const char* ClassDoc(Of<PyBkKnowledge>) {
    return R"doc(Background knowledge constraints for structure learning

What a structure learner must respect: forced arcs, forbidden arcs and tiers (a variable of a
later tier is never a parent of one of an earlier tier), over named variables that learners match
to the data's columns by name. Read from and written to an XML file. Give it to BayesianSearch,
GreedyThickThinning or PC with set_bk_knowledge. Variables are given by index from 0 (the order
they were added) or by name.

Constructors:
    BkKnowledge(): empty knowledge.
    BkKnowledge(other): an independent copy (copy.copy and copy.deepcopy give one too).

Example:
    bk = BkKnowledge()
    for name in ("Age", "Smoking", "Cancer"):
        bk.add_variable(name)
    bk.add_forced_arc("Smoking", "Cancer")
    bk.set_tier("Age", 0)
    search = BayesianSearch()
    search.set_bk_knowledge(bk))doc";
}

void AddConstructors(Of<PyBkKnowledge>) {
    auto cls = BoundClass<PyBkKnowledge>();
    cls.def(py::init<>());
    cls.def(py::init<const PyBkKnowledge&>());
}

// pybind11 tries overloads in the order registered. Where a method takes an int or a str, the
// integer form comes first; index_caster refuses a str, so the call falls through to the name
// form. The integer form carries kDocBelow and the full text stands on the name form, so edit the
// text there.
void AddMethods(Of<PyBkKnowledge>) {
    auto cls = BoundClass<PyBkKnowledge>();
    using Str = const std::string&;
    // The path has to be a str (or bytes); a pathlib.Path does not convert to std::string and
    // raises TypeError, so callers wrap it in str().
    cls.def(
        "read_file", [](PyBkKnowledge& self, Str filename) { BkKnowledgeReadFile(&self.bk, filename); },
        R"doc(Reads background knowledge from a file

Replaces the whole knowledge by the XML background-knowledge file's: variables, tiers, forced and
forbidden arcs.

Args:
    filename (str): the path of the file.

Raises:
    TOLVAException: -103 for a file that cannot be opened or is not valid background knowledge
        (the message names the line and the reason).)doc", py::arg("filename"));
    cls.def(
        "write_file", [](PyBkKnowledge& self, Str filename) { BkKnowledgeWriteFile(&self.bk, filename); },
        R"doc(Writes background knowledge to a file

Writes the knowledge as an XML background-knowledge file, which read_file reads back. Arcs and
tiers set by index beyond the named variables get variables named var2, var3, ...

Args:
    filename (str): the path to write; an existing file is replaced.

Raises:
    TOLVAException: -2 for knowledge the file cannot hold (a negative tier or one above 99,999, a
        variable index of 100,000 or more beyond the named variables; the message says which),
        before the file is opened; -103 for a file that cannot be written.)doc", py::arg("filename"));
    // After this call the indices in arcs and tiers mean data columns, no longer places in the
    // variable list. With variables Smoking (0) and Cancer (1), a forced arc 0 to 1 and columns
    // Age, Cancer, Smoking, the arc becomes 2 to 1, while get_variable_id(0) still gives Smoking.
    cls.def(
        "match_data", [](PyBkKnowledge& self, const PyDataset& dataset) { BkKnowledgeMatchData(&self.bk, dataset.data); },
        R"doc(Matches the knowledge with a dataset

Rewrites the knowledge in terms of the data set's variables. Without variables of its own, the
knowledge takes the data set's. Otherwise each of its variables is paired with the data-set
variable of the same name, and its arcs and tiers are rewritten with data-set variable indices
(those of unmatched variables dropped); its variable list stays as it was. Learners match the
knowledge themselves, on a copy, unless it was matched already (a knowledge none of whose
names is a column is then taken by index); this serves to check it.

Args:
    dataset (DataSet): the data set.

Raises:
    TOLVAException: -2 when no variable of the knowledge is in the data set; the knowledge is then
        unchanged.)doc", py::arg("dataset"));
    // The new variable's index equals get_variable_count() before the call: adding Age, Smoking
    // and Cancer to empty knowledge gives them 0, 1 and 2.
    cls.def(
        "add_variable", [](PyBkKnowledge& self, Str id) { BkKnowledgeAddVariable(&self.bk, id); },
        R"doc(Adds a variable to background knowledge

Appends a named variable (laid out below the others, as a drawing of the knowledge shows it).
Arcs and tiers name variables by their index, from 0 in the order added.

Args:
    id (str): its name, as the data set's column is named; not checked for syntax.

Raises:
    TOLVAException: -4 for a name another variable has.)doc", py::arg("id"));
    cls.def(
        "get_variable_count", [](const PyBkKnowledge& self) { return static_cast<int>(self.bk.variables.size()); },
        R"doc(Gets the number of variables

Returns:
    int: the number of named variables.)doc");
    // A missing name is an ordinary answer here, not an error. The -1 is no shorthand for the last
    // variable as in a Python list: passed on to get_variable_id, it is out of range and raises.
    cls.def(
        "find_variable", [](const PyBkKnowledge& self, Str id) { return self.bk.FindVariable(id); },
        R"doc(Finds a variable by name

Args:
    id (str): the variable's name.

Returns:
    int: its index, -1 when no variable has the name.)doc", py::arg("id"));
    cls.def(
        "get_variable_id", [](const PyBkKnowledge& self, int variable) { return BkKnowledgeGetVariableId(&self.bk, variable); },
        R"doc(Gets the ID of a variable

Args:
    variable (int): the variable's index, from 0.

Returns:
    str: its name.

Raises:
    TOLVAException: -2 for an index out of range.)doc", py::arg("variable"));
    cls.def(
        "get_tier", [](const PyBkKnowledge& self, int var) { return BkKnowledgeGetTier(&self.bk, var); },
        kDocBelow, py::arg("var"));
    // An unknown name needs no check of its own: FindVariable gives -1, which the index lookup
    // refuses like any other index out of range. The error therefore speaks of status -2 in both
    // forms.
    cls.def(
        "get_tier", [](const PyBkKnowledge& self, Str var) { return BkKnowledgeGetTier(&self.bk, self.bk.FindVariable(var)); },
        R"doc(Gets the tier of a variable

Tiers order the variables in time: a structure learner never draws an arc from a variable of a
later tier to one of an earlier tier.

Args:
    var (int | str): the variable, by index from 0 or by name.

Returns:
    int: its tier, 0 when none was set.

Raises:
    TOLVAException: -2 for an index out of range, or a name no variable has.)doc", py::arg("var"));
    cls.def(
        "set_tier", [](PyBkKnowledge& self, int var, int tier) { BkKnowledgeSetTier(&self.bk, var, tier); },
        kDocBelow, py::arg("var"), py::arg("tier"));
    // The name is resolved once, now, and the tier is set for the resulting index, the same as
    // calling the integer form with find_variable's answer.
    cls.def(
        "set_tier",
        [](PyBkKnowledge& self, Str var, int tier) { BkKnowledgeSetTier(&self.bk, self.bk.FindVariable(var), tier); },
        R"doc(Sets the tier of a variable

Args:
    var (int | str): the variable, by index from 0 or by name.
    tier (int): the tier (0 first), unchecked here; write_file refuses a negative one or one above
        99,999.

Raises:
    TOLVAException: -2 for an index out of range, or a name no variable has.

Example:
    bk.set_tier("Age", 0)
    bk.set_tier("Disease", 1)     # no arc from Disease to Age)doc", py::arg("var"), py::arg("tier"));
    // Both ends must be of one kind. add_forced_arc(0, "Cancer") matches neither this overload nor
    // the name form and raises TypeError; find_variable turns the name into an index when the two
    // have to be mixed.
    cls.def(
        "add_forced_arc", [](PyBkKnowledge& self, int from, int to) { BkArcAddition(self.bk, self.bk.forcedArcs, from, to); },
        kDocBelow, py::arg("from"), py::arg("to"));
    cls.def(
        "add_forced_arc",
        [](PyBkKnowledge& self, Str from, Str to) {
            // With Age, Smoking and Cancer added in that order, ("Smoking", "Cancer") becomes the
            // arc 1 to 2. The two lookups only read, so the order in which C++ evaluates them
            // makes no difference. A name not found arrives as -1 and is refused with -4, not the
            // -2 of the tier methods.
            BkArcAddition(self.bk, self.bk.forcedArcs, self.bk.FindVariable(from), self.bk.FindVariable(to));
        },
        R"doc(Adds a forced arc between two variables

Requires an arc from one variable to another in every structure learned: the network of
BayesianSearch and GreedyThickThinning, and PC's pattern and the network make_network builds of it.
A forbidden arc, or a tier order, wins over a forced one; of two forced arcs in opposite directions
one is learned; forced arcs that close a directed cycle are refused when learning.

Args:
    from (int | str): the arc's start, by index from 0 or by name.
    to (int | str): its end, given the same way.

Raises:
    TOLVAException: -4 for an index out of range (any index is taken while the knowledge has no
        named variables), a name no variable has, or an arc given already.

Example:
    bk.add_forced_arc("Smoking", "Cancer"))doc", py::arg("from"), py::arg("to"));
    // The same helper as for forced arcs; the list passed to it is what makes the arc a forbidden
    // one. An arc has a direction, so keeping two variables unlinked takes two calls, one each
    // way.
    cls.def(
        "add_forbidden_arc",
        [](PyBkKnowledge& self, int from, int to) { BkArcAddition(self.bk, self.bk.forbiddenArcs, from, to); },
        kDocBelow, py::arg("from"), py::arg("to"));
    cls.def(
        "add_forbidden_arc",
        [](PyBkKnowledge& self, Str from, Str to) {
            BkArcAddition(self.bk, self.bk.forbiddenArcs, self.bk.FindVariable(from), self.bk.FindVariable(to));
        },
        R"doc(Adds a forbidden arc between two variables

Forbids an arc from one variable to another in every structure learned (the opposite arc stays
allowed): PC directs an edge between the two the other way, or drops it when both ways are
forbidden.

Args:
    from (int | str): the arc's start, by index from 0 or by name.
    to (int | str): its end, given the same way.

Raises:
    TOLVAException: -4 for an index out of range (any index is taken while the knowledge has no
        named variables), a name no variable has, or an arc given already.)doc", py::arg("from"), py::arg("to"));
    // Takes an index only; for a name, pass find_variable's answer. Arcs are followed from their
    // start: after adding 1 to 2 and then 1 to 0, asking for 1 gives [2, 0], and asking for 2
    // gives an empty list. The include of pybind11/stl.h is what lets a standard container be
    // returned as a Python list.
    cls.def(
        "get_forced_children",
        [](const PyBkKnowledge& self, int var) { return BkChildrenLookup(self.bk, self.bk.forcedArcs, var); },
        R"doc(Gets forced children of a variable

Args:
    var (int): the variable's index, from 0.

Returns:
    list[int]: the indices of the variables the forced arcs from it lead to, in the order added.

Raises:
    TOLVAException: -2 for an index out of range.)doc", py::arg("var"));
    // Reads the forbidden list alone, so a forced arc from the same variable does not show up
    // here.
    cls.def(
        "get_forbidden_children",
        [](const PyBkKnowledge& self, int var) { return BkChildrenLookup(self.bk, self.bk.forbiddenArcs, var); },
        R"doc(Gets forbidden children of a variable

Args:
    var (int): the variable's index, from 0.

Returns:
    list[int]: the indices of the variables the forbidden arcs from it lead to, in the order added.

Raises:
    TOLVAException: -2 for an index out of range.)doc", py::arg("var"));
    // Unlike the learners, which refuse both, this class supports copy.copy and copy.deepcopy, and
    // each gives knowledge that can be edited without touching the source.
    AddValueCopyProtocol(cls);
}
