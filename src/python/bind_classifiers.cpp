/*
 * Presents two classifier learners to Python, naive Bayes and its tree-augmented form, as objects
 * that keep settings between calls and build a new network on each learn. Every registration step
 * is an overload picked by its Of tag, so the steps for both classes can share the same function
 * names. The setters just store values, without checks; the learner reads them when learn is
 * called, so the class variable has to be set first. Both learn methods go through LearnNetwork,
 * which turns a status code into either a finished network or a Python exception.
 */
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
    // Owned from the start, so the network is freed on every way out: a raised status, or an
    // exception thrown inside the learner.
    auto out = std::make_unique<PyNetwork>();
    const int status = learn(out->net);
    // Any status but 0 counts as failure, such as -2 from naive Bayes for an unknown class
    // variable. The exception has to be raised here, while the network is alive, because the
    // explanations sit in that network's own logger.
    if (status != 0) RaiseStatusWithReasons(status, context, out->net.GetLogger());
    // Returning the unique_ptr moves ownership to the Python object that pybind11 creates, so the
    // network lives as long as Python refers to it.
    return out;
}

}  // namespace

const char* ClassDoc(Of<PyNaiveBayes>) {
    return R"doc(Naive Bayes structure learning

Learns a naive Bayes classifier from discrete data: the class variable the parent of every other
variable, tables counted (or learned by EM where cells are missing). learn returns a new Network.

Constructors:
    NaiveBayes(): no class variable yet.
    NaiveBayes(other): a copy of another's settings (copy.copy is refused).

Example:
    nb = NaiveBayes()
    nb.set_class_variable_id("Disease")
    classifier = nb.learn(data))doc";
}

void AddConstructors(Of<PyNaiveBayes>) {
    auto cls = BoundClass<PyNaiveBayes>();
    cls.def(py::init<>());
    // Copy construction is the one way to duplicate the settings from Python, as the copy module's
    // hooks are refused below.
    cls.def(py::init<const PyNaiveBayes&>());
}

void AddMethods(Of<PyNaiveBayes>) {
    auto cls = BoundClass<PyNaiveBayes>();
    using Self = PyNaiveBayes;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& data) {
            // The lambda captures by reference, which holds because LearnNetwork runs it before
            // returning and does not keep it.
            return LearnNetwork(
                [&](QUV_network& net) {
                    // A fresh learner serves each call; what lasts between calls is the class
                    // variable's name in self.
                    return QUV_naiveBayes().Learn(self.classVariableId, data.data, net, nullptr, nullptr);
                },
                "NaiveBayes.Learn");
        },
        R"doc(Learns a Naive Bayes model

Builds a naive Bayes classifier: the class variable as the only parent of every other variable,
tables counted from the data (by EM from uniform tables where cells are missing), laid out around
the class node. The data set is not changed.

Args:
    data (DataSet): the data, discrete variables only; missing cells are allowed.

Returns:
    Network: the new network.

Raises:
    TOLVAException: -2 when the class variable (set_class_variable_id) is not in the data, or
        was never given (the message says so); -1 for data it refuses (continuous variables
        beside discrete ones, say); the message says why.

Example:
    nb = NaiveBayes()
    nb.set_class_variable_id("Disease")
    classifier = nb.learn(data))doc", py::arg("data"));
    // Without a py::arg the parameter is positional: a keyword call raises TypeError. The name is
    // not compared with any data here, since no data set is known until learn.
    cls.def("set_class_variable_id", [](Self& self, const std::string& id) { self.classVariableId = id; },
            R"doc(Sets class variable ID

The argument goes by position: it has no name.

Args:
    arg0 (str): the name of the data's column to predict.)doc");
    cls.def("get_class_variable_id", [](const Self& self) { return self.classVariableId; }, R"doc(Gets class variable ID

Returns:
    str: the name of the class variable, "" until set.)doc");
    // Defining both hooks makes copy.copy and copy.deepcopy reach these refusals instead of
    // Python's generic copying through the pickle protocol.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}

const char* ClassDoc(Of<PyTAN>) {
    return R"doc(Tree-Augmented Naive Bayes (TAN) learning algorithm

Learns a tree-augmented naive Bayes classifier from complete discrete data: the class variable a
parent of every other variable, which also form a tree of the strongest dependencies given the
class. learn returns a new Network.

Constructors:
    TAN(): no class variable yet, seed 0 (the clock), no time limit.
    TAN(other): a copy of another's settings (copy.copy is refused).

Example:
    tan = TAN()
    tan.set_class_variable_id("Disease")
    classifier = tan.learn(data))doc";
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
            // Unlike naive Bayes, the wrapper holds the learner itself, and the setters below
            // write straight into its fields, so nothing has to be carried over before the call.
            return LearnNetwork([&](QUV_network& net) { return self.tan.Learn(data.data, net, nullptr, nullptr); },
                                "TAN.Learn");
        },
        R"doc(Learns a Tree Augmented Naive Bayes (TAN) model

Builds a tree-augmented naive Bayes classifier: the class variable as a parent of every other
variable, and a tree among those (the maximum spanning tree of their conditional mutual
information given the class, oriented from a root chosen with the seed), tables counted from the
data, laid out around the class node. The data must hold no missing value.

Args:
    data (DataSet): the data, discrete variables only.

Returns:
    Network: the new network.

Raises:
    TOLVAException: -30 when the class variable (set_class_variable_id) is not in the data, or
        was never given (the message says so); -1 for data it refuses (missing values,
        continuous variables); -99 past the time limit; the message says why.

Example:
    tan = TAN()
    tan.set_class_variable_id("Disease")
    tan.set_rand_seed(1)
    classifier = tan.learn(data))doc", py::arg("data"));
    cls.def("set_class_variable_id", [](Self& self, const std::string& id) { self.tan.classVariableId = id; },
            R"doc(Sets class variable ID

The argument goes by position: it has no name.

Args:
    arg0 (str): the name of the data's column to predict.)doc");
    cls.def("get_class_variable_id", [](const Self& self) { return self.tan.classVariableId; },
            R"doc(Gets class variable ID

Returns:
    str: the name of the class variable, "" until set.)doc");
    // With a nonzero seed, such as 1, repeated learns on the same data choose the same root; with
    // 0 the root may differ from run to run.
    cls.def(
        "set_rand_seed", [](Self& self, int seed) { self.tan.seed = seed; }, R"doc(Sets random seed for TAN structure learning

Args:
    seed (int): the seed of the choice of the tree's root; 0 (the default) seeds from the clock.)doc",
        py::arg("seed"));
    cls.def("get_rand_seed", [](const Self& self) { return self.tan.seed; }, R"doc(Gets random seed for TAN structure learning

Returns:
    int: the seed, 0 for the clock.)doc");
    // Python callers see the name search_time, not the lambda's seconds; renaming the py::arg
    // would break keyword calls.
    cls.def(
        "set_max_search_time", [](Self& self, int seconds) { self.tan.maxSearchTime = seconds; },
        R"doc(Sets maximum time allowed for TAN search

Args:
    search_time (int): a time limit in seconds, 0 (the default) for none; a learn that runs past
        it stops and raises (-99).)doc", py::arg("search_time"));
    cls.def("get_max_search_time", [](const Self& self) { return self.tan.maxSearchTime; },
            R"doc(Gets maximum time allowed for TAN search

Returns:
    int: the time limit in seconds, 0 for none.)doc");
    cls.def("__copy__", &refuse_copy);
    // copy.deepcopy passes its memo dictionary, so the hook must accept that argument even though
    // it refuses.
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
