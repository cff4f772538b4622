// Record classes: plain values with one read-write property per field. Constructors take their
// arguments by position only; every class also has a copying constructor.

#include "python/bind_records.h"

#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

using IntList = std::vector<int>;
using FloatList = std::vector<double>;

// ---- constructors ----

const char* ClassDoc(Of<PyAnnealedMapResults>) {
    return R"doc(Results of the annealed MAP algorithm)doc";
}

void AddConstructors(Of<PyAnnealedMapResults>) {
    using W = PyAnnealedMapResults;
    BoundClass<W>()
        .def(py::init([](double probM1e, double probE, IntList mapStates) {
            W r;
            r.prob_m1e = probM1e;
            r.prob_e = probE;
            r.map_states = std::move(mapStates);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyMpeResults>) {
    return R"doc(Results of the Most Probable Explanation (MPE) inference)doc";
}

void AddConstructors(Of<PyMpeResults>) {
    using W = PyMpeResults;
    BoundClass<W>()
        .def(py::init([](double probM1e, double probE, IntList mpeNodes, IntList mpeStates) {
            W r;
            r.prob_m1e = probM1e;
            r.prob_e = probE;
            r.mpe_nodes = std::move(mpeNodes);
            r.mpe_states = std::move(mpeStates);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyAnnealedMapTuning>) {
    return R"doc(Tuning parameters for the annealed MAP algorithm)doc";
}

void AddConstructors(Of<PyAnnealedMapTuning>) {
    using W = PyAnnealedMapTuning;
    BoundClass<W>().def(py::init<>()).def(py::init<const W&>());
}

const char* ClassDoc(Of<PyDiagResults>) {
    return R"doc(Results of diagnostic reasoning)doc";
}

void AddConstructors(Of<PyDiagResults>) {
    using W = PyDiagResults;
    BoundClass<W>()
        .def(py::init([](std::vector<PyObservationInfo> observations, std::vector<PyFaultInfo> faults,
                         std::vector<PyObservationInfo> pastObservations) {
            W r;
            r.observations = std::move(observations);
            r.faults = std::move(faults);
            r.hasPastObservations = !pastObservations.empty();
            r.pastObservations = std::move(pastObservations);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyDiscretizationInterval>) {
    return R"doc(Information about a discretization interval)doc";
}

void AddConstructors(Of<PyDiscretizationInterval>) {
    using W = PyDiscretizationInterval;
    BoundClass<W>()
        .def(py::init([](std::string id, double boundary) {
            W r;
            r.id = std::move(id);
            r.boundary = boundary;
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyDocItemInfo>) {
    return R"doc(Information about a documentation item)doc";
}

void AddConstructors(Of<PyDocItemInfo>) {
    using W = PyDocItemInfo;
    BoundClass<W>()
        .def(py::init([](std::string title, std::string path) {
            W r;
            r.title = std::move(title);
            r.path = std::move(path);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyFaultInfo>) {
    return R"doc(Information about a fault in diagnostic analysis)doc";
}

void AddConstructors(Of<PyFaultInfo>) {
    using W = PyFaultInfo;
    // The probability comes before the pursued flag here, unlike the field order.
    BoundClass<W>()
        .def(py::init([](int index, int node, int outcome, double probability, bool isPursued) {
            W r;
            r.index = index;
            r.node = node;
            r.outcome = outcome;
            r.probability = probability;
            r.is_pursued = isPursued;
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyObservationInfo>) {
    return R"doc(Information about an observation in diagnostic reasoning)doc";
}

void AddConstructors(Of<PyObservationInfo>) {
    using W = PyObservationInfo;
    BoundClass<W>()
        .def(py::init([](int node, double measure, double cost, double infoGain, FloatList observationPriors,
                         FloatList faultPosteriors) {
            W r;
            r.node = node;
            r.measure = measure;
            r.cost = cost;
            r.info_gain = infoGain;
            r.observation_priors = std::move(observationPriors);
            r.fault_posteriors = std::move(faultPosteriors);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyTemporalInfo>) {
    return R"doc(Temporal configuration information for dynamic networks)doc";
}

void AddConstructors(Of<PyTemporalInfo>) {
    using W = PyTemporalInfo;
    BoundClass<W>()
        .def(py::init([](int handle, std::string id, int order) {
            W r;
            r.handle = handle;
            r.id = std::move(id);
            r.order = order;
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyUnrollResults>) {
    return R"doc(Results of temporal unrolling of a dynamic network)doc";
}

void AddConstructors(Of<PyUnrollResults>) {
    using W = PyUnrollResults;
    BoundClass<W>()
        .def(py::init([](const PyNetwork& network, IntList mapping) {
            auto r = std::make_unique<W>();
            r->unrolled.net = network.net;
            r->mapping = std::move(mapping);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyDataMatch>) {
    return R"doc(Data and node matching information)doc";
}

void AddConstructors(Of<PyDataMatch>) {
    using W = PyDataMatch;
    BoundClass<W>()
        .def(py::init<>())
        .def(py::init<const W&>())
        .def(py::init([](int column, int node, int slice) {
            W r;
            r.column = column;
            r.node = node;
            r.slice = slice;
            return r;
        }));
}

const char* ClassDoc(Of<PyCurve>) {
    return R"doc(ROC or precision-recall curve data)doc";
}

void AddConstructors(Of<PyCurve>) {
    using W = PyCurve;
    BoundClass<W>()
        .def(py::init([](FloatList x, FloatList y, double stat) {
            W r;
            r.x = std::move(x);
            r.y = std::move(y);
            r.stat = stat;
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyUserProperty>) {
    return R"doc(User-defined property attached to a network or node)doc";
}

void AddConstructors(Of<PyUserProperty>) {
    using W = PyUserProperty;
    BoundClass<W>()
        .def(py::init<>())
        .def(py::init([](std::string name, std::string value) {
            W r;
            r.name = std::move(name);
            r.value = std::move(value);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyNodeSensitivity>) {
    return R"doc(Sensitivity of a node to evidence changes)doc";
}

void AddConstructors(Of<PyNodeSensitivity>) {
    using W = PyNodeSensitivity;
    BoundClass<W>()
        .def(py::init([](FloatList a, FloatList b, FloatList c, FloatList d, FloatList sensitivity) {
            W r;
            r.coeff_a = std::move(a);
            r.coeff_b = std::move(b);
            r.coeff_c = std::move(c);
            r.coeff_d = std::move(d);
            r.sensitivity = std::move(sensitivity);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyCaseEvidenceInfo>) {
    return R"doc(Information about a specific case of evidence)doc";
}

void AddConstructors(Of<PyCaseEvidenceInfo>) {
    using W = PyCaseEvidenceInfo;
    BoundClass<W>()
        .def(py::init<>())
        .def(py::init([](int type, int discrete, double continuous, FloatList virtualEvidence, int slice) {
            W r;
            r.type = type;
            r.discrete = discrete;
            r.continuous = continuous;
            r.virtual_ = std::move(virtualEvidence);
            r.slice = slice;
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyEPISParams>) {
    return R"doc(Parameters for EPIS (Evidence Pre-propagation Importance Sampling))doc";
}

void AddConstructors(Of<PyEPISParams>) {
    using W = PyEPISParams;
    BoundClass<W>()
        .def(py::init<>())
        .def(py::init([](int propagationLength, int small, int medium, int big, double smallEpsilon,
                         double mediumEpsilon, double bigEpsilon, double otherwise) {
            W r;
            r.propagation_length = propagationLength;
            r.num_state_small = small;
            r.num_state_medium = medium;
            r.num_state_big = big;
            r.state_small_epsil = smallEpsilon;
            r.state_medium_epsil = mediumEpsilon;
            r.state_big_epsil = bigEpsilon;
            r.state_otherwise = otherwise;
            return r;
        }))
        .def(py::init<const W&>());
}

// ---- properties and copies ----

void AddMembers(Of<PyAnnealedMapResults>) {
    using W = PyAnnealedMapResults;
    auto cls = BoundClass<W>();
    cls.def_readwrite("prob_m1e", &W::prob_m1e, "P(m|e)")
        .def_readwrite("prob_e", &W::prob_e, "P(e)")
        .def_readwrite("map_states", &W::map_states, "Most likely states of specified map nodes");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyMpeResults>) {
    using W = PyMpeResults;
    auto cls = BoundClass<W>();
    cls.def_readwrite("prob_m1e", &W::prob_m1e, "P(m|e)")
        .def_readwrite("prob_e", &W::prob_e, "P(e)")
        .def_readwrite("mpe_nodes", &W::mpe_nodes, "List of nodes included in the MPE result")
        .def_readwrite("mpe_states", &W::mpe_states, "Most probable states assigned to the nodes");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyAnnealedMapTuning>) {
    using W = PyAnnealedMapTuning;
    auto cls = BoundClass<W>();
    cls.def_readwrite("speed", &W::speed, "Annealing speed")
        .def_readwrite("t_min", &W::t_min, "Minimum temperature")
        .def_readwrite("t_init", &W::t_init, "Initial temperature")
        .def_readwrite("k_reheat", &W::k_reheat, "Scaling factor for reheating")
        .def_readwrite("k_map", &W::k_map, "Scaling parameter for MAP")
        .def_readwrite("k_rfc", &W::k_rfc, "Reheating frequency control parameter")
        .def_readwrite("num_cycle", &W::num_cycle, "Number of annealing cycles")
        .def_readwrite("i_reheat_steps", &W::i_reheat_steps, "Number of reheating steps in annealing")
        .def_readwrite("i_stop_steps", &W::i_stop_steps, "Number of stopping steps")
        .def_readwrite("rand_seed", &W::rand_seed, "Random seed used in annealing");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyDiagResults>) {
    using W = PyDiagResults;
    using Observations = std::vector<PyObservationInfo>;
    using Faults = std::vector<PyFaultInfo>;
    auto cls = BoundClass<W>();
    // Lists of records are read as lists of copies: an element must not point into storage that a
    // later assignment of the property replaces.
    cls.def_property(
           "observations", [](const W& r) { return Observations(r.observations); },
           [](W& r, Observations v) { r.observations = std::move(v); }, "List of observations")
        .def_property(
            "faults", [](const W& r) { return Faults(r.faults); },
            [](W& r, Faults v) { r.faults = std::move(v); }, "List of diagnosed faults")
        .def_property(
            "past_observations",
            [](const W& r) -> std::optional<Observations> {
                if (!r.hasPastObservations) {
                    return std::nullopt;
                }
                return r.pastObservations;
            },
            [](W& r, std::optional<Observations> v) {
                r.hasPastObservations = v.has_value();
                r.pastObservations = v ? std::move(*v) : Observations();
            },
            "List of past observations (if enabled)");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyDiscretizationInterval>) {
    using W = PyDiscretizationInterval;
    auto cls = BoundClass<W>();
    cls.def_readwrite("id", &W::id, "Interval identifier")
        .def_readwrite("boundary", &W::boundary, "Interval boundary value");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyDocItemInfo>) {
    using W = PyDocItemInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("title", &W::title, "Document title").def_readwrite("path", &W::path, "Document path");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyFaultInfo>) {
    using W = PyFaultInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("index", &W::index, "Index of the fault")
        .def_readwrite("node", &W::node, "Associated fault node")
        .def_readwrite("outcome", &W::outcome, "Outcome of the fault")
        .def_readwrite("is_pursued", &W::is_pursued, "Whether the fault is pursued")
        .def_readwrite("probability", &W::probability, "Probability of the fault");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyObservationInfo>) {
    using W = PyObservationInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("node", &W::node, "Node associated with observation")
        .def_readwrite("measure", &W::measure, "Observation measure")
        .def_readwrite("entropy", &W::measure, "Observation measure")
        .def_readwrite("cost", &W::cost, "Observation cost")
        .def_readwrite("info_gain", &W::info_gain, "Information gain from observation")
        .def_readwrite("observation_priors", &W::observation_priors, "Prior probabilities for observation")
        .def_readwrite("fault_posteriors", &W::fault_posteriors, "Posterior probabilities of faults");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyTemporalInfo>) {
    using W = PyTemporalInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("handle", &W::handle, "Temporal handle")
        .def_readwrite("id", &W::id, "Temporal ID")
        .def_readwrite("order", &W::order, "Temporal order");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyUnrollResults>) {
    using W = PyUnrollResults;
    auto cls = BoundClass<W>();
    // The Network read from `unrolled` is the record's own network, kept alive by the record; assigning
    // replaces that network's content by a full copy, which earlier readers then see.
    cls.def_property(
           "unrolled", [](W& r) -> PyNetwork& { return r.unrolled; },
           [](W& r, const PyNetwork& network) { r.unrolled.net = network.net; }, "List of unrolled nodes")
        .def_readwrite("mapping", &W::mapping, "Mapping of unrolled nodes");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyUserProperty>) {
    using W = PyUserProperty;
    auto cls = BoundClass<W>();
    cls.def_readwrite("name", &W::name, "Property name").def_readwrite("value", &W::value, "Property value");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyDataMatch>) {
    using W = PyDataMatch;
    auto cls = BoundClass<W>();
    cls.def_readwrite("column", &W::column, "Gets column index in data")
        .def_readwrite("node", &W::node, "Gets matched node ID")
        .def_readwrite("slice", &W::slice, "Gets data slice index");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyCurve>) {
    using W = PyCurve;
    auto cls = BoundClass<W>();
    cls.def_readwrite("x", &W::x, "X-coordinates of the curve")
        .def_readwrite("y", &W::y, "Y-coordinates of the curve")
        .def_readwrite("stat", &W::stat, "Summary statistic of the curve (area under the curve)");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyEPISParams>) {
    using W = PyEPISParams;
    auto cls = BoundClass<W>();
    cls.def_readwrite("propagation_length", &W::propagation_length,
                      "Number of steps for evidence propagation (sampling depth)")
        .def_readwrite("num_state_small", &W::num_state_small, "Maximum number of states considered 'small'")
        .def_readwrite("num_state_medium", &W::num_state_medium,
                       "Maximum number of states considered 'medium'")
        .def_readwrite("num_state_big", &W::num_state_big, "Maximum number of states considered 'big'")
        .def_readwrite("state_small_epsil", &W::state_small_epsil, "Epsilon threshold for small state groups")
        .def_readwrite("state_medium_epsil", &W::state_medium_epsil,
                       "Epsilon threshold for medium state groups")
        .def_readwrite("state_big_epsil", &W::state_big_epsil, "Epsilon threshold for big state groups")
        .def_readwrite("state_otherwise", &W::state_otherwise,
                       "Epsilon threshold for all other state groups");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyNodeSensitivity>) {
    using W = PyNodeSensitivity;
    auto cls = BoundClass<W>();
    cls.def_readwrite("sensitivity", &W::sensitivity, "Overall node sensitivity")
        .def_readwrite("coeff_a", &W::coeff_a, "Sensitivity coefficient A")
        .def_readwrite("coeff_b", &W::coeff_b, "Sensitivity coefficient B")
        .def_readwrite("coeff_c", &W::coeff_c, "Sensitivity coefficient C")
        .def_readwrite("coeff_d", &W::coeff_d, "Sensitivity coefficient D");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyCaseEvidenceInfo>) {
    using W = PyCaseEvidenceInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("type", &W::type, "Type of evidence (discrete, continuous, or virtual)")
        .def_readwrite("discrete", &W::discrete, "Discrete evidence value")
        .def_readwrite("continuous", &W::continuous, "Continuous evidence value")
        .def_readwrite("virtual", &W::virtual_, "Virtual evidence vector (likelihoods over outcomes)")
        .def_readwrite("slice", &W::slice, "Time slice index for temporal evidence");
    AddValueCopyProtocol(cls);
}
