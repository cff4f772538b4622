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
    return R"doc(PC (Peter-Clark) algorithm for constraint-based structure learning)doc";
}

void AddConstructors(Of<PyPC>) {
    auto cls = BoundClass<PyPC>();
    cls.def(py::init<>());
    cls.def(py::init<const PyPC&>());
}

void AddMethods(Of<PyPC>) {
    auto cls = BoundClass<PyPC>();
    using Self = PyPC;
    cls.def(
        "learn",
        [](const Self& self, const PyDataset& data) {
            // A refusal carries the learner's reason, as the other learners' failures carry theirs.
            auto out = std::make_unique<PyPattern>();
            std::string reason;
            const int status = self.pc.Learn(data.data, out->pattern, nullptr, &reason);
            RaiseOnStatusWithText(status, "PC.Learn", reason);
            return out;
        },
        "Performs PC structure learning", py::arg("data"));
    cls.def(
        "set_max_adjacency", [](Self& self, int value) { self.pc.maxAdjacency = value; },
        "Sets maximum adjacency constraint", py::arg("adjacency"));
    cls.def("get_max_adjacency", [](const Self& self) { return self.pc.maxAdjacency; }, "Gets maximum adjacency constraint");
    cls.def(
        "set_significance", [](Self& self, double value) { self.pc.significance = value; },
        "Sets significance level for conditional independence tests", py::arg("sig"));
    cls.def(
        "get_significance", [](const Self& self) { return self.pc.significance; },
        "Gets significance level for conditional independence tests");
    cls.def(
        "set_max_search_time", [](Self& self, int value) { self.pc.maxSearchTime = value; }, "Sets the maximum search time",
        py::arg("search_time"));
    cls.def("get_max_search_time", [](const Self& self) { return self.pc.maxSearchTime; }, "Gets the maximum search time");
    cls.def(
        "get_bk_knowledge",
        [](const Self& self) {
            PyBkKnowledge out;
            out.bk = self.pc.bkKnowledge;
            return out;
        },
        "Gets background knowledge object");
    cls.def(
        "set_bk_knowledge", [](Self& self, const PyBkKnowledge& bkk) { self.pc.bkKnowledge = bkk.bk; },
        "Sets background knowledge object", py::arg("bkk"));
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
