#include "python/bind_bayesian_search.h"

#include <memory>

#include "python/errors.h"
#include "python/py_bk_knowledge.h"
#include "python/py_dataset.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Learns into a network of the call's own and returns a full copy of it as a new `Network`; a failure
// raises with the explanations the learner logged into that network, which is then discarded.
std::unique_ptr<PyNetwork> LearnNetwork(const QUV_bayesianSearch& settings, const QUV_dataset& data,
                                        const char* context, double* score) {
    QUV_network net;
    const int status = settings.Learn(data, net, nullptr, score, nullptr, nullptr);
    if (status != 0) RaiseStatusWithReasons(status, context, net.GetLogger());
    auto out = std::make_unique<PyNetwork>();
    out->net.Copy(net, 0);
    return out;
}

template <class W>
PyBkKnowledge GetKnowledge(const W& self) {
    PyBkKnowledge out;
    out.bk = self.bs.bkKnowledge;
    return out;
}

}  // namespace

void AddConstructors(Of<PyBayesianSearch>) {
    auto cls = BoundClass<PyBayesianSearch>();
    cls.def(py::init<>());
    cls.def(py::init<const PyBayesianSearch&>());
}

void AddMethods(Of<PyBayesianSearch>) {
    auto cls = BoundClass<PyBayesianSearch>();
    using Self = PyBayesianSearch;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& dataset) {
            double score = 0.0;
            auto net = LearnNetwork(self.bs, dataset.data, "BayesianSearch.Learn", &score);
            self.lastScore = score;
            return net;
        },
        "Performs Bayesian structure learning", py::arg("dataset"));
    cls.def(
        "set_max_parents", [](Self& self, int value) { self.bs.maxParents = value; },
        "Sets the maximum number of parents for any node", py::arg("max_parents"));
    cls.def(
        "get_max_parents", [](const Self& self) { return self.bs.maxParents; },
        "Gets the maximum number of parents for any node");
    cls.def(
        "set_max_search_time", [](Self& self, int value) { self.bs.maxSearchTime = value; },
        "Sets the maximum search time", py::arg("max_search_time"));
    cls.def("get_max_search_time", [](const Self& self) { return self.bs.maxSearchTime; }, "Gets the maximum search time");
    cls.def(
        "set_rand_seed", [](Self& self, int value) { self.bs.seed = value; }, "Sets the random seed used in search",
        py::arg("rand_seed"));
    cls.def("get_rand_seed", [](const Self& self) { return self.bs.seed; }, "Gets the random seed used in search");
    cls.def(
        "set_iteration_count", [](Self& self, int value) { self.bs.iterationCount = value; },
        "Sets the number of search iterations", py::arg("iteration_count"));
    cls.def(
        "get_iteration_count", [](const Self& self) { return self.bs.iterationCount; },
        "Gets the number of search iterations");
    cls.def(
        "set_prior_sample_size", [](Self& self, int value) { self.bs.priorSampleSize = value; }, "Sets prior sample size",
        py::arg("prior_sample_size"));
    cls.def("get_prior_sample_size", [](const Self& self) { return self.bs.priorSampleSize; }, "Gets prior sample size");
    cls.def(
        "set_prior_link_probability", [](Self& self, double value) { self.bs.priorLinkProbability = value; },
        "Sets prior probability for link existence", py::arg("link_probability"));
    cls.def(
        "get_prior_link_probability", [](const Self& self) { return self.bs.priorLinkProbability; },
        "Gets prior probability for link existence");
    cls.def(
        "set_bk_knowledge", [](Self& self, const PyBkKnowledge& bk) { self.bs.bkKnowledge = bk.bk; },
        "Sets background knowledge object", py::arg("bk_knowledge"));
    cls.def("get_bk_knowledge", &GetKnowledge<Self>, "Gets background knowledge object");
    cls.def(
        "set_link_probability", [](Self& self, double value) { self.bs.linkProbability = value; },
        "Sets the link probability prior", py::arg("link_probability"));
    cls.def(
        "get_link_probability", [](const Self& self) { return self.bs.linkProbability; }, "Gets the link probability prior");
    cls.def(
        "get_last_score", [](const Self& self) { return self.lastScore; }, "Gets the score of the last learned structure");
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}

void AddConstructors(Of<PyGreedyThickThinning>) {
    auto cls = BoundClass<PyGreedyThickThinning>();
    cls.def(py::init<>());
    cls.def(py::init<const PyGreedyThickThinning&>());
}

void AddMethods(Of<PyGreedyThickThinning>) {
    auto cls = BoundClass<PyGreedyThickThinning>();
    using Self = PyGreedyThickThinning;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& data) {
            self.bs.greedyThickThinning = true;
            return LearnNetwork(self.bs, data.data, "GreedyThickThinning.Learn", nullptr);
        },
        "Performs greedy thick thinning structure learning", py::arg("data"));
    cls.def(
        "set_max_parents", [](Self& self, int count) { self.bs.maxParents = count; },
        "Sets maximum number of parents per node", py::arg("count"));
    cls.def(
        "get_max_parents", [](const Self& self) { return self.bs.maxParents; }, "Gets maximum number of parents per node");
    cls.def("get_bk_knowledge", &GetKnowledge<Self>, "Gets background knowledge object");
    cls.def(
        "set_bk_knowledge", [](Self& self, const PyBkKnowledge& bkk) { self.bs.bkKnowledge = bkk.bk; },
        "Sets background knowledge object", py::arg("bkk"));
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
