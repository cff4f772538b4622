// `Network`: construction, copies, identity, inference settings and log redirection.

#include "python/bind_network.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/submodel.h"
#include "core/table_capacity.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// A copy holds every table of the network again: one that cannot fit is refused before the copying
// starts. It takes the log's redirect but none of its entries.
std::unique_ptr<PyNetwork> CopyNetwork(const PyNetwork& other) {
    std::string why;
    if (QUV_checkNetworkTables(other.net, "A copy of the network", sizeof(double), why) != 0) {
        RaiseError(-42, "Network.Copy", why);
    }
    auto copy = std::make_unique<PyNetwork>();
    copy->net.Copy(other.net, QUV_COPY_NO_LOG_ENTRIES);
    return copy;
}

}  // namespace

void AddConstructors(Of<PyNetwork>) {
    BoundClass<PyNetwork>().def(py::init<>()).def(py::init(&CopyNetwork));
}

void AddMethods(Of<PyNetwork>) {
    NetworkClass cls = BoundClass<PyNetwork>();
    AddNetworkLifeCycleMethods(cls);
    AddNetworkFileMethods(cls);
    AddNetworkInferenceMethods(cls);
    AddNetworkNodeMethods(cls);
    AddNetworkEvidenceMethods(cls);
    AddNetworkDefinitionMethods(cls);
    AddNetworkEquationMethods(cls);
    AddNetworkTemporalMethods(cls);
    AddNetworkCiMethods(cls);
    AddNetworkDecisionMethods(cls);
    AddNetworkDiagMethods(cls);
    AddNetworkSensitivityMethods(cls);
    // temporal operations
    AddNetworkLayoutMethods(cls);
    AddNetworkCaseMethods(cls);
    // copy.copy and copy.deepcopy copy as the constructor does.
    cls.def("__copy__", &CopyNetwork);
    cls.def("__deepcopy__", [](const PyNetwork& self, py::handle) { return CopyNetwork(self); }, py::arg("memo"));
}

namespace {

std::string HeaderText(const char* text) {
    return TextOrEmpty(text);
}

PyEPISParams EpisParamsToRecord(const QUV_episParams& p) {
    PyEPISParams r;
    r.propagation_length = p.proplen;
    r.num_state_small = p.numstates1;
    r.num_state_medium = p.numstates2;
    r.num_state_big = p.numstates3;
    r.state_small_epsil = p.eps1;
    r.state_medium_epsil = p.eps2;
    r.state_big_epsil = p.eps3;
    r.state_otherwise = p.eps4;
    return r;
}

QUV_episParams RecordToEpisParams(const PyEPISParams& r) {
    QUV_episParams p;
    p.proplen = r.propagation_length;
    p.numstates1 = r.num_state_small;
    p.numstates2 = r.num_state_medium;
    p.numstates3 = r.num_state_big;
    p.eps1 = r.state_small_epsil;
    p.eps2 = r.state_medium_epsil;
    p.eps3 = r.state_big_epsil;
    p.eps4 = r.state_otherwise;
    return p;
}

}  // namespace

void AddNetworkLifeCycleMethods(NetworkClass& cls) {
    // Identity.
    cls.def(
           "get_id",
           [](PyNetwork& self) { return HeaderText(NetworkValidation(&self.net).GetHeader().GetId()); },
           "Returns network ID")
        .def(
            "set_id",
            [](PyNetwork& self, const std::string& newId) {
                WholeTextValidation(newId, -30, "Network.SetId");
                QUV_network& net = NetworkValidation(&self.net);
                RaiseOnLoggedStatus(net, "Network.SetId", [&] {
                    return net.GetSubmodelTable().SetSubmodelId(QUV_MAIN_SUBMODEL, newId.c_str());
                });
            },
            "Sets network ID", py::arg("new_id"))
        .def(
            "get_name",
            [](PyNetwork& self) { return HeaderText(NetworkValidation(&self.net).GetHeader().GetName()); },
            "Returns network name")
        .def(
            "set_name",
            [](PyNetwork& self, const std::string& newName) {
                WholeTextValidation(newName, -2, "Network.SetName");
                RaiseOnStatus(NetworkValidation(&self.net).GetHeader().SetName(newName.c_str()),
                              "Network.SetName");
            },
            "Sets network name", py::arg("new_name"))
        .def(
            "get_description",
            [](PyNetwork& self) { return HeaderText(NetworkValidation(&self.net).GetHeader().GetComment()); },
            "Returns network description")
        .def(
            "set_description",
            [](PyNetwork& self, const std::string& text) {
                NetworkValidation(&self.net).GetHeader().SetComment(text.c_str());
            },
            "Sets network description", py::arg("new_description"))
        .def(
            "get_library_build",
            [](PyNetwork& self) {
                NetworkValidation(&self.net);
                std::string text;
                QUV_network::GetLibraryBuild(text);
                return text;
            },
            "Returns library build version");

    // Inference settings.
    cls.def(
           "get_bayesian_algorithm",
           [](PyNetwork& self) {
               return static_cast<Wrp::BayesianAlgorithmType>(
                   NetworkValidation(&self.net).GetDefaultBNAlgorithm());
           },
           "Returns the Bayesian algorithm used")
        .def(
            "set_bayesian_algorithm",
            [](PyNetwork& self, Wrp::BayesianAlgorithmType algorithm) {
                NetworkValidation(&self.net).SetDefaultBNAlgorithm(algorithm);
            },
            "Sets the Bayesian inference algorithm", py::arg("bayesian_algorithm"))
        .def(
            "get_influence_diagram_algorithm",
            [](PyNetwork& self) {
                return static_cast<Wrp::InfluenceDiagramAlgorithmType>(
                    NetworkValidation(&self.net).GetDefaultIDAlgorithm());
            },
            "Returns influence diagram algorithm")
        .def(
            "set_influence_diagram_algorithm",
            [](PyNetwork& self, Wrp::InfluenceDiagramAlgorithmType algorithm) {
                NetworkValidation(&self.net).SetDefaultIDAlgorithm(algorithm);
            },
            "Sets influence diagram algorithm", py::arg("influence_diagram_algorithm"))
        .def(
            "is_relevance_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).IsRelevanceOn(); },
            "Returns true if relevance is enabled")
        .def(
            "set_relevance_enabled",
            [](PyNetwork& self, bool enable) { NetworkValidation(&self.net).SetRelevanceEnabled(enable); },
            "Enables relevance propagation", py::arg("enable"))
        .def(
            "get_sample_count", [](PyNetwork& self) { return NetworkValidation(&self.net).GetSampleCount(); },
            "Returns number of samples for inference")
        .def(
            "set_sample_count",
            [](PyNetwork& self, int count) {
                QUV_network& net = NetworkValidation(&self.net);
                RaiseOnLoggedStatus(net, "Network.SetSampleCount", [&] { return net.SetSampleCount(count); });
            },
            "Sets sample count", py::arg("sample_count"))
        .def(
            "is_outlier_rejection_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetOutlierRejection(); },
            "Returns true if outlier rejection is enabled")
        .def(
            "set_outlier_rejection_enabled",
            [](PyNetwork& self, bool enable) { NetworkValidation(&self.net).SetOutlierRejection(enable); },
            "Enables outlier rejection", py::arg("enable"))
        .def(
            "get_discretization_sample_count",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetDiscretizationSampleCount(); },
            "Returns sample count used for discretization")
        .def(
            "set_discretization_sample_count",
            // A count the engine refuses leaves the setting as it was, without an error.
            [](PyNetwork& self, int count) {
                NetworkValidation(&self.net).SetDiscretizationSampleCount(count);
            },
            "Sets sample count for discretization", py::arg("discretization_sample_count"))
        .def(
            "is_zero_avoidance_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetZeroAvoidance(); },
            "Returns true if zero-avoidance is enabled")
        .def(
            "set_zero_avoidance_enabled",
            [](PyNetwork& self, bool enable) { NetworkValidation(&self.net).SetZeroAvoidance(enable); },
            "Enables zero-avoidance", py::arg("enable"))
        .def(
            "is_noisy_decomposition_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetNoisyMaxDecomposition(); },
            "Returns true if noisy decomposition is enabled")
        .def(
            "set_noisy_decomposition_enabled",
            [](PyNetwork& self, bool enabled) {
                NetworkValidation(&self.net).SetNoisyMaxDecomposition(enabled);
            },
            "Enables noisy decomposition", py::arg("enabled"))
        .def(
            "get_noisy_decomposition_limit",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetNoisyMaxDecompositionLimit(); },
            "Returns limit on noisy decomposition")
        .def(
            "set_noisy_decomposition_limit",
            [](PyNetwork& self, int limit) {
                NetworkValidation(&self.net).SetNoisyMaxDecompositionLimit(limit);
            },
            "Sets limit on noisy decomposition", py::arg("limit"))
        .def(
            "get_rand_seed", [](PyNetwork& self) { return NetworkValidation(&self.net).GetRandomSeed(); },
            "Returns the current random seed")
        .def(
            "set_rand_seed",
            [](PyNetwork& self, int seed) { NetworkValidation(&self.net).SetRandomSeed(seed); },
            "Sets the random seed")
        .def(
            "get_epis_params",
            [](PyNetwork& self) { return EpisParamsToRecord(NetworkValidation(&self.net).GetEpisParams()); },
            "Returns the current EPIS sampling parameters")
        .def(
            "set_epis_params",
            [](PyNetwork& self, const PyEPISParams& params) {
                QUV_network& net = NetworkValidation(&self.net);
                RaiseOnLoggedStatus(net, "Network.SetEPISParams",
                                    [&] { return net.SetEPISParams(RecordToEpisParams(params)); });
            },
            "Sets EPIS sampling parameters", py::arg("epis_params"));

    // Log redirection: entries then go to the stream or file and are no longer kept in the log.
    cls.def(
           "redirect_log",
           [](PyNetwork& self, int descriptor) {
               QUV_logger& log = NetworkValidation(&self.net).GetLogger();
               if (descriptor != 1 && descriptor != 2) {
                   RaiseStatus(-2, "Network.RedirectLog",
                               "Invalid file descriptor, only 1 (stdout) or 2 (stderr) are valid");
               }
               log.SetRedirectStream(descriptor == 1 ? stdout : stderr, nullptr, false);
           },
           "Redirects TOLVA log output", py::arg("std_file_descriptor"))
        .def(
            "redirect_log",
            [](PyNetwork& self, const std::string& filename) {
                QUV_logger& log = NetworkValidation(&self.net).GetLogger();
                // Cut at a zero byte, the path would name another file, which would receive the log.
                WholeTextValidation(filename, -103, "Network.RedirectLog");
                // The log cannot carry the reason of its own redirection: the error names the file.
                errno = 0;
                if (log.SetRedirectFile(filename.c_str(), nullptr) != 0) {
                    const int error = errno;
                    RaiseStatus(-103, "Network.RedirectLog",
                                "Cannot open '" + filename + "' for appending" +
                                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
                }
            },
            "Redirects TOLVA log output", py::arg("filename"));
}
