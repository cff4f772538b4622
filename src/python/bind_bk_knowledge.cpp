#include "python/bind_bk_knowledge.h"

#include <pybind11/stl.h>

#include "python/bk_knowledge_core.h"
#include "python/py_dataset.h"

namespace py = pybind11;

const char* ClassDoc(Of<PyBkKnowledge>) {
    return R"doc(Background knowledge constraints for structure learning)doc";
}

void AddConstructors(Of<PyBkKnowledge>) {
    auto cls = BoundClass<PyBkKnowledge>();
    cls.def(py::init<>());
    cls.def(py::init<const PyBkKnowledge&>());
}

void AddMethods(Of<PyBkKnowledge>) {
    auto cls = BoundClass<PyBkKnowledge>();
    using Str = const std::string&;
    cls.def(
        "read_file", [](PyBkKnowledge& self, Str filename) { BkKnowledgeReadFile(&self.bk, filename); },
        "Reads background knowledge from a file", py::arg("filename"));
    cls.def(
        "write_file", [](PyBkKnowledge& self, Str filename) { BkKnowledgeWriteFile(&self.bk, filename); },
        "Writes background knowledge to a file", py::arg("filename"));
    cls.def(
        "match_data", [](PyBkKnowledge& self, const PyDataset& dataset) { BkKnowledgeMatchData(&self.bk, dataset.data); },
        "Matches the knowledge with a dataset", py::arg("dataset"));
    cls.def(
        "add_variable", [](PyBkKnowledge& self, Str id) { BkKnowledgeAddVariable(&self.bk, id); },
        "Adds a variable to background knowledge", py::arg("id"));
    cls.def(
        "get_variable_count", [](const PyBkKnowledge& self) { return static_cast<int>(self.bk.variables.size()); },
        "Gets the number of variables");
    cls.def(
        "find_variable", [](const PyBkKnowledge& self, Str id) { return self.bk.FindVariable(id); },
        "Finds a variable by name", py::arg("id"));
    cls.def(
        "get_variable_id", [](const PyBkKnowledge& self, int variable) { return BkKnowledgeGetVariableId(&self.bk, variable); },
        "Gets the ID of a variable", py::arg("variable"));
    cls.def(
        "get_tier", [](const PyBkKnowledge& self, int var) { return BkKnowledgeGetTier(&self.bk, var); },
        "Gets the tier of a variable", py::arg("var"));
    cls.def(
        "get_tier", [](const PyBkKnowledge& self, Str var) { return BkKnowledgeGetTier(&self.bk, self.bk.FindVariable(var)); },
        "Gets the tier of a variable", py::arg("var"));
    cls.def(
        "set_tier", [](PyBkKnowledge& self, int var, int tier) { BkKnowledgeSetTier(&self.bk, var, tier); },
        "Sets the tier of a variable", py::arg("var"), py::arg("tier"));
    cls.def(
        "set_tier",
        [](PyBkKnowledge& self, Str var, int tier) { BkKnowledgeSetTier(&self.bk, self.bk.FindVariable(var), tier); },
        "Sets the tier of a variable", py::arg("var"), py::arg("tier"));
    cls.def(
        "add_forced_arc", [](PyBkKnowledge& self, int from, int to) { BkArcAddition(self.bk, self.bk.forcedArcs, from, to); },
        "Adds a forced arc between two variables", py::arg("from"), py::arg("to"));
    cls.def(
        "add_forced_arc",
        [](PyBkKnowledge& self, Str from, Str to) {
            BkArcAddition(self.bk, self.bk.forcedArcs, self.bk.FindVariable(from), self.bk.FindVariable(to));
        },
        "Adds a forced arc between two variables", py::arg("from"), py::arg("to"));
    cls.def(
        "add_forbidden_arc",
        [](PyBkKnowledge& self, int from, int to) { BkArcAddition(self.bk, self.bk.forbiddenArcs, from, to); },
        "Adds a forbidden arc between two variables", py::arg("from"), py::arg("to"));
    cls.def(
        "add_forbidden_arc",
        [](PyBkKnowledge& self, Str from, Str to) {
            BkArcAddition(self.bk, self.bk.forbiddenArcs, self.bk.FindVariable(from), self.bk.FindVariable(to));
        },
        "Adds a forbidden arc between two variables", py::arg("from"), py::arg("to"));
    cls.def(
        "get_forced_children",
        [](const PyBkKnowledge& self, int var) { return BkChildrenLookup(self.bk, self.bk.forcedArcs, var); },
        "Gets forced children of a variable", py::arg("var"));
    cls.def(
        "get_forbidden_children",
        [](const PyBkKnowledge& self, int var) { return BkChildrenLookup(self.bk, self.bk.forbiddenArcs, var); },
        "Gets forbidden children of a variable", py::arg("var"));
    AddValueCopyProtocol(cls);
}
