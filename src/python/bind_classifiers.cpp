#include "python/bind_classifiers.h"

#include <memory>
#include <string>

#include "learning/naive_bayes.h"
#include "python/errors.h"
#include "python/py_dataset.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Learns into a network of the call's own and hands it over as a new `Network`; a failure raises with the
// explanations the learner logged into that network, which is then discarded. Both learners work on a
// private copy of the data set, so the caller's ids, state names and codes stay as they were.
template <class Learn>
std::unique_ptr<PyNetwork> LearnNetwork(Learn learn, const char* context) {
    auto out = std::make_unique<PyNetwork>();
    const int status = learn(out->net);
    if (status != 0) RaiseStatusWithReasons(status, context, out->net.GetLogger());
    return out;
}

}  // namespace

void AddConstructors(Of<PyNaiveBayes>) {
    auto cls = BoundClass<PyNaiveBayes>();
    cls.def(py::init<>());
    cls.def(py::init<const PyNaiveBayes&>());
}

void AddMethods(Of<PyNaiveBayes>) {
    auto cls = BoundClass<PyNaiveBayes>();
    using Self = PyNaiveBayes;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& data) {
            return LearnNetwork(
                [&](QUV_network& net) {
                    return QUV_naiveBayes().Learn(self.classVariableId, data.data, net, nullptr, nullptr);
                },
                "NaiveBayes.Learn");
        },
        "Learns a Naive Bayes model", py::arg("data"));
    cls.def("set_class_variable_id", [](Self& self, const std::string& id) { self.classVariableId = id; },
            "Sets class variable ID");
    cls.def("get_class_variable_id", [](const Self& self) { return self.classVariableId; }, "Gets class variable ID");
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}

void AddConstructors(Of<PyTAN>) {
    auto cls = BoundClass<PyTAN>();
    cls.def(py::init<>());
    cls.def(py::init<const PyTAN&>());
}

void AddMethods(Of<PyTAN>) {
    auto cls = BoundClass<PyTAN>();
    using Self = PyTAN;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& data) {
            return LearnNetwork([&](QUV_network& net) { return self.tan.Learn(data.data, net, nullptr, nullptr); },
                                "TAN.Learn");
        },
        "Learns a Tree Augmented Naive Bayes (TAN) model", py::arg("data"));
    cls.def("set_class_variable_id", [](Self& self, const std::string& id) { self.tan.classVariableId = id; },
            "Sets class variable ID");
    cls.def("get_class_variable_id", [](const Self& self) { return self.tan.classVariableId; },
            "Gets class variable ID");
    cls.def(
        "set_rand_seed", [](Self& self, int seed) { self.tan.seed = seed; }, "Sets random seed for TAN structure learning",
        py::arg("seed"));
    cls.def("get_rand_seed", [](const Self& self) { return self.tan.seed; }, "Gets random seed for TAN structure learning");
    cls.def(
        "set_max_search_time", [](Self& self, int seconds) { self.tan.maxSearchTime = seconds; },
        "Sets maximum time allowed for TAN search", py::arg("search_time"));
    cls.def("get_max_search_time", [](const Self& self) { return self.tan.maxSearchTime; },
            "Gets maximum time allowed for TAN search");
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
