#include "python/bind_em.h"

#include <pybind11/stl.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/logger.h"
#include "python/errors.h"
#include "python/py_dataset.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Core `EM.Learn`: the matches field by field, the fixed handles unchanged (the engine judges them).
// On success the run's score becomes the last score; a failure keeps the old one and raises with the
// explanations this run logged into the network's logger. The logger is not cleared: what it held
// before stays there and is not repeated.
void EmLearn(PyEM* self, PyDataset& data, PyNetwork& net, const std::vector<PyDataMatch>& matching,
             const std::vector<int>& fixed) {
    if (!self) RaiseNullObject();
    std::vector<QUV_dataMatch> matches;
    matches.reserve(matching.size());
    for (const PyDataMatch& m : matching) matches.push_back(QUV_dataMatch{m.node, m.slice, m.column});
    double score = 0.0;
    const QUV_logger& log = net.net.GetLogger();
    const int logged = log.GetNumberOfEntries();
    const int status = self->em.Learn(data.data, net.net, matches, fixed, &score, nullptr);
    if (status != 0) RaiseStatusWithReasons(status, "EM.Learn", log, logged);
    self->lastScore = score;
}

}  // namespace

void AddConstructors(Of<PyEM>) {
    auto cls = BoundClass<PyEM>();
    cls.def(py::init<>());
    cls.def(py::init<const PyEM&>());
}

void AddMethods(Of<PyEM>) {
    auto cls = BoundClass<PyEM>();
    using Matches = const std::vector<PyDataMatch>&;
    cls.def(
        "learn",
        [](PyEM& self, PyDataset& data, PyNetwork& net, Matches matching, const std::vector<int>& fixed) {
            EmLearn(&self, data, net, matching, fixed);
        },
        "Performs EM learning", py::arg("data"), py::arg("net"), py::arg("matching"), py::arg("fixed_nodes"));
    cls.def(
        "learn",
        [](PyEM& self, PyDataset& data, PyNetwork& net, Matches matching, const std::vector<std::string>& fixed) {
            EmLearn(&self, data, net, matching, NodeIdsToHandles(&net.net, fixed));
        },
        "Performs EM learning", py::arg("data"), py::arg("net"), py::arg("matching"), py::arg("fixed_nodes"));
    cls.def(
        "learn",
        [](PyEM& self, PyDataset& data, PyNetwork& net, Matches matching) {
            EmLearn(&self, data, net, matching, std::vector<int>());
        },
        "Performs EM learning", py::arg("data"), py::arg("net"), py::arg("matching"));
    cls.def("get_last_score", [](const PyEM& self) { return self.lastScore; }, "Gets score after last EM run");
    // The engine refuses the size while a switch is on; Python sees no error then. A negative size is the
    // caller's mistake whatever the switches, and is refused here.
    cls.def(
        "set_eq_sample_size",
        [](PyEM& self, int size) {
            if (size < 0) {
                RaiseStatus(1, "EM.SetEqSampleSize", "The equivalent sample size must not be negative");
            }
            self.em.SetEqSampleSize(static_cast<float>(size));
        },
        "Sets equivalent sample size for EM", py::arg("size"));
    cls.def(
        "get_eq_sample_size", [](const PyEM& self) { return static_cast<int>(std::lround(self.em.GetEqSampleSize())); },
        "Gets equivalent sample size for EM");
    cls.def(
        "set_randomize_parameters", [](PyEM& self, bool value) { self.em.SetRandomizeParameters(value); },
        "Enables or disables random parameter initialization", py::arg("value"));
    cls.def(
        "get_randomize_parameters", [](const PyEM& self) { return self.em.GetRandomizeParameters(); },
        "Checks if EM should randomize parameters");
    cls.def(
        "set_seed", [](PyEM& self, int seed) { self.em.SetSeed(seed); }, "Sets random seed for EM", py::arg("seed"));
    cls.def("get_seed", [](const PyEM& self) { return self.em.GetSeed(); }, "Gets random seed for EM");
    cls.def(
        "set_uniformize_parameters", [](PyEM& self, bool value) { self.em.SetUniformizeParameters(value); },
        "Enables or disables parameter uniformization", py::arg("value"));
    cls.def(
        "get_uniformize_parameters", [](const PyEM& self) { return self.em.GetUniformizeParameters(); },
        "Checks if parameters should be uniformized before EM");
    cls.def(
        "set_relevance", [](PyEM& self, bool value) { self.em.SetRelevance(value); }, "Sets relevance factor for EM",
        py::arg("value"));
    cls.def("get_relevance", [](const PyEM& self) { return self.em.GetRelevance(); }, "Gets relevance factor for EM");
    cls.def(
        "set_auto_slices", [](PyEM& self, bool value) { self.em.SetAutoSlices(value); },
        "Enables or disables auto slicing", py::arg("value"));
    cls.def(
        "get_auto_slices", [](const PyEM& self) { return self.em.GetAutoSlices(); },
        "Gets whether auto slicing is enabled");
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
