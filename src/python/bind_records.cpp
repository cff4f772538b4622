// Record classes: plain values with one read-write property per field. Constructors take their
// arguments by position only; every class also has a copying constructor.

#include "python/bind_records.h"

#include <pybind11/stl.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/table_capacity.h"
#include "definitions/node_def.h"
#include "python/errors.h"

namespace py = pybind11;

using IntList = std::vector<int>;
using FloatList = std::vector<double>;

// ---- constructors ----

const char* ClassDoc(Of<PyAnnealedMapResults>) {
    return R"doc(Results of the annealed MAP algorithm

What Network.annealed_map found: the most probable joint outcome of the nodes it was given, and
its probability.

Constructors:
    AnnealedMapResults(prob_m1e, prob_e, map_states): a record of these values (float, float,
        list[int]), given by position.
    AnnealedMapResults(other): a copy.)doc";
}

// The factory fills a default record and returns it by value, and pybind11 moves it into the new
// Python object. As no argument has a name, the order of the lambda's parameters is the public
// signature: swapping the two doubles would still compile and would silently exchange the
// probabilities for existing callers.
void AddConstructors(Of<PyAnnealedMapResults>) {
    using W = PyAnnealedMapResults;
    BoundClass<W>()
        .def(py::init([](double probM1e, double probE, IntList mapStates) {
            W r;
            r.prob_m1e = probM1e;
            r.prob_e = probE;
            // pybind11 has already converted the Python list into a vector owned by this call, so
            // it can be moved instead of copied again. Later changes to the caller's list do not
            // reach the record.
            r.map_states = std::move(mapStates);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyMpeResults>) {
    return R"doc(Results of the Most Probable Explanation (MPE) inference

What Network.most_probable_explanation found: the most probable joint outcome of every node
without evidence, and its probability.

Constructors:
    MpeResults(prob_m1e, prob_e, mpe_nodes, mpe_states): a record of these values (float, float,
        list[int], list[int]), given by position.
    MpeResults(other): a copy.

Example:
    mpe = net.most_probable_explanation()
    {net.get_node_id(h): net.get_outcome_id(h, s) for h, s in zip(mpe.mpe_nodes, mpe.mpe_states)})doc";
}

// The two lists are parallel, and their lengths are not compared here, so the caller has to keep
// them equal. Nodes [3, 5] with states [1, 0] mean outcome 1 for node 3 and outcome 0 for node 5.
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
    return R"doc(Tuning parameters for the annealed MAP algorithm

The schedule of Network.annealed_map's simulated annealing. A new record holds zeros in every
field, which annealed_map refuses: fill every field (a network's default tuning is speed 0.8,
t_min 0.001, t_init 0.99, k_reheat 0.1, num_cycle 1, i_reheat_steps 10, i_stop_steps 20). The
fields are checked when annealed_map takes the record.

Constructors:
    AnnealedMapTuning(): every field 0.
    AnnealedMapTuning(other): a copy.

Example:
    tuning = AnnealedMapTuning()
    tuning.speed, tuning.t_min, tuning.t_init, tuning.k_reheat = 0.8, 0.001, 0.99, 0.1
    tuning.num_cycle, tuning.i_reheat_steps, tuning.i_stop_steps = 1, 10, 20
    tuning.rand_seed = 7
    result = net.annealed_map(["A", "B"], tuning))doc";
}

// There is no form that takes values: the fields are filled one by one through the properties that
// AddMembers registers, which also spares callers a long row of unnamed numbers.
void AddConstructors(Of<PyAnnealedMapTuning>) {
    using W = PyAnnealedMapTuning;
    BoundClass<W>().def(py::init<>()).def(py::init<const W&>());
}

const char* ClassDoc(Of<PyDiagResults>) {
    return R"doc(Results of diagnostic reasoning

What DiagNetwork.update returns: the tests not yet performed with their measures, the faults with
their probabilities, and (when enabled) the measures of the observations already made.

Constructors:
    DiagResults(observations, faults, past_observations): a record of these lists (of
        ObservationInfo, FaultInfo and ObservationInfo), given by position; past_observations is
        None when the third list is empty.
    DiagResults(other): a copy.)doc";
}

// The record keeps a flag beside the past list because Python tells None from an empty list. This
// constructor cannot make that distinction: its third argument must be a list, and an empty one is
// read back as None. To get a record whose past list is present but empty, assign [] to
// past_observations afterwards.
void AddConstructors(Of<PyDiagResults>) {
    using W = PyDiagResults;
    BoundClass<W>()
        .def(py::init([](std::vector<PyObservationInfo> observations, std::vector<PyFaultInfo> faults,
                         std::vector<PyObservationInfo> pastObservations) {
            W r;
            r.observations = std::move(observations);
            r.faults = std::move(faults);
            // This must come before the move on the next line, as a moved-from vector no longer
            // tells whether records were passed. One record gives true; an empty list gives false.
            r.hasPastObservations = !pastObservations.empty();
            r.pastObservations = std::move(pastObservations);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyDiscretizationInterval>) {
    return R"doc(Information about a discretization interval

One interval of an equation node's discretization (Network.set_node_equation_discretization): a
label and an upper bound; the interval starts where the previous one ends (the first at the
node's lower bound).

Constructors:
    DiscretizationInterval(id, boundary): an interval of that label (str) and upper bound (float),
        given by position.
    DiscretizationInterval(other): a copy.)doc";
}

// The label and bound are stored as given, without a look at neighbouring intervals, which the
// record does not know. With a node's lower bound at 0, the pair ("low", 10) and ("high", 20)
// stands for 0 to 10 and 10 to 20.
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
    return R"doc(Information about a documentation item

A documentation link of a node or an outcome (Network.set_node_documentation,
set_outcome_documentation): a title and a path.

Constructors:
    DocItemInfo(title, path): a link (two str), given by position.
    DocItemInfo(other): a copy.)doc";
}

// Both arguments are strings, so a title and a path given the wrong way round are accepted without
// an error; the order here has to stay as callers know it.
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
    return R"doc(Information about a fault in diagnostic analysis

One fault as DiagNetwork reports it (DiagResults.faults, DiagNetwork.get_fault): a fault outcome
of a fault node, with its probability.

Constructors:
    FaultInfo(index, node, outcome, probability, is_pursued): a record of these values (int, int,
        int, float, bool), given by position; the probability comes before the flag.
    FaultInfo(other): a copy.)doc";
}

// Position matters more than it seems, because pybind11 converts between bool and float in both
// directions. FaultInfo(0, 4, 1, True, 0.3) is accepted, and gives a probability of 1.0 and a
// pursued flag of True.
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
    return R"doc(Information about an observation in diagnostic reasoning

One test as DiagNetwork.update ranks it (DiagResults.observations): what it is expected to tell
about the pursued faults, what it costs, and the two weighed together.

Constructors:
    ObservationInfo(node, measure, cost, info_gain, observation_priors, fault_posteriors): a
        record of these values (int, float, float, float, list[float], list[float]), by position.
    ObservationInfo(other): a copy.)doc";
}

// Three doubles follow one another, so their order is all that tells measure, cost and gain apart.
// The gain is stored as passed and not computed from the other two, and the lengths of the lists
// are not compared with each other.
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
            // The list is flat, one block per outcome of the test. With 2 outcomes and 3 pursued
            // faults it has 6 entries, and the entry of fault 2 after outcome 1 is at 1 * 3 + 2 =
            // 5.
            r.fault_posteriors = std::move(faultPosteriors);
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyTemporalInfo>) {
    return R"doc(Temporal configuration information for dynamic networks

One temporal relative of a plate node (Network.get_temporal_parents, get_temporal_children,
get_unrolled_parents): a node and the order of the arc that joins them.

Constructors:
    TemporalInfo(handle, id, order): a record of these values (int, str, int), by position.
    TemporalInfo(other): a copy.)doc";
}

// The handle and the identifier are stored side by side with no network at hand to compare them,
// so a caller that builds a record itself must see that they name the same node.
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
    return R"doc(Results of temporal unrolling of a dynamic network

What Network.unroll returns: the static network a dynamic one stands for, and where each plate
node's copies are in it.

Constructors:
    UnrollResults(network, mapping): a record holding a full copy of the network and the list of
        handles, by position.
    UnrollResults(other): a copy, with its own copy of the network.
    Each copy of a network is refused with -42 (TOLVAException) where it cannot fit in memory,
    before it is made; the message names the node of the largest table and the memory.

Example:
    result = net.unroll()
    plates = len(result.mapping) // net.get_slice_count()       # P, the number of plate nodes
    result.unrolled.get_node_id(result.mapping[1 * plates + 0])  # plate node 0 in slice 1: "X_1")doc";
}

namespace {

// A copy of a network into the record's own: refused before it is made where the network's nodes and
// tables certainly cannot fit (a node of the network takes 1 KB at the least beside its table), and
// where memory runs out while it is made, with what was copied released.
void CopyIntoRecord(QUV_network& into, const QUV_network& from, const char* context) {
    std::string why;
    // This text is the subject of the refusal message, and it gives the node count so that the
    // reader can tell which network was too large.
    const std::string what = "A copy of the network of " + std::to_string(from.GetNumberOfNodes()) + " nodes";
    // Tables are reckoned at the size of a double per entry, with 1024 bytes per node beside them,
    // so 1000 nodes count for about 1 MB before any table. The check comes before the assignment
    // so that a refusal leaves `into` untouched: a record whose `unrolled` was being replaced
    // keeps its old network.
    if (QUV_checkNetworkTables(from, what, sizeof(double), why, 1024.0) != 0) RaiseError(-42, context, why);
    try {
        into = from;
    } catch (const std::bad_alloc&) {
        // What was copied so far is dropped before the message is put together, which gives memory
        // back for the strings it needs and leaves no partial network in the record. Unlike a
        // refusal by the check above, this path loses the content `into` had before.
        into.Clear();
        RaiseError(-42, context, "memory ran out while a copy of the network of " +
                                     std::to_string(from.GetNumberOfNodes()) + " nodes was made: " +
                                     QUV_describeMemoryUse());
    }
}

// Shared by the copying constructor, `__copy__` and `__deepcopy__`, so the three have the same
// memory check and the same error. The record is built on the heap and handed over by pointer, so
// the large network is copied once and not again on the way to Python.
std::unique_ptr<PyUnrollResults> CopyUnrollResults(const PyUnrollResults& other) {
    auto r = std::make_unique<PyUnrollResults>();
    CopyIntoRecord(r->unrolled.net, other.unrolled.net, "UnrollResults.Copy");
    r->mapping = other.mapping;
    return r;
}

}  // namespace

// Both forms copy the network through CopyIntoRecord. A plain py::init<const W&>(), as the other
// records have, would copy it without the check made beforehand and without the message that
// explains a refusal.
void AddConstructors(Of<PyUnrollResults>) {
    using W = PyUnrollResults;
    BoundClass<W>()
        .def(py::init([](const PyNetwork& network, IntList mapping) {
            // If the copy is refused, the exception leaves the factory and the unique_ptr frees
            // the record, so Python gets no object without its network.
            auto r = std::make_unique<W>();
            CopyIntoRecord(r->unrolled.net, network.net, "UnrollResults.Copy");
            // The handles are taken as given and not looked up in the network, so a mapping that
            // belongs to another network is not noticed here.
            r->mapping = std::move(mapping);
            return r;
        }))
        .def(py::init(&CopyUnrollResults));
}

const char* ClassDoc(Of<PyDataMatch>) {
    return R"doc(Data and node matching information

One pairing of a data set's column with a network's node (DataSet.match_network), as EM.learn
and Validator take them.

Constructors:
    DataMatch(): column, node and slice 0.
    DataMatch(other): a copy.
    DataMatch(column, node, slice): a record of these values (three int), by position.)doc";
}

// The form with three values sets the indices and leaves the stamp fields alone: it has no network
// from which to take a node identifier or outcome names. Stamping is the work of StampDataMatch.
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
    return R"doc(ROC or precision-recall curve data

A curve of a validation (Validator.get_roc, get_calibration_curve_b, get_calibration_curve_ma),
as its points and one statistic.

Constructors:
    Curve(x, y, stat): a curve of these points (two list[float]) and statistic (float), by
        position.
    Curve(other): a copy.)doc";
}

// Point k of the curve is (x[k], y[k]), and the lengths are not compared here. The statistic is
// stored as passed and not worked out from the points, so assigning x or y later leaves it as it
// was.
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
    return R"doc(User-defined property attached to a network or node

A (name, value) pair of text kept with a network or a node (Network.set_user_properties,
set_node_user_properties) and saved in files.

Constructors:
    UserProperty(): an empty name and value.
    UserProperty(name, value): a property (two str), by position.
    UserProperty(other): a copy.)doc";
}

// The three forms take none, two and one argument, so pybind11 can tell them apart by count. The
// name is stored without testing that it is an identifier.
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
    return R"doc(Sensitivity of a node to evidence changes

How one target outcome's posterior depends on the entries of one node's table
(SensitivityResults.get_node_sensitivity). For entry i of the table, in the order of
get_node_definition, when that entry moves to x and the other entries of its row keep their
ratios, the posterior is (coeff_a[i] * x + coeff_b[i]) / (coeff_c[i] * x + coeff_d[i]).

Constructors:
    NodeSensitivity(coeff_a, coeff_b, coeff_c, coeff_d, sensitivity): a record of these five
        lists of float, by position.
    NodeSensitivity(other): a copy.)doc";
}

// Five lists of the same type in a row: exchanging two of them compiles and raises no error, so
// the order a, b, c, d, sensitivity must be kept. Index i means the same table entry in all of
// them, and their lengths are not compared here.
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
    return R"doc(Information about a specific case of evidence

One piece of evidence stored in a case (Network.set_case_evidence, get_case_evidence, and their
temporal forms): an outcome, a value or likelihoods, and the slice it is for. Only the field of
its type counts.

Constructors:
    CaseEvidenceInfo(): type -1, discrete -1, continuous 0.0, virtual empty, slice -1.
    CaseEvidenceInfo(type, discrete, continuous, virtual, slice): a record of these values (int,
        int, float, list[float], int), by position.
    CaseEvidenceInfo(other): a copy.

Example:
    net.set_case_evidence("c1", "Rain", CaseEvidenceInfo(CaseEvidenceType.DISCRETE, 0, 0.0, [], 0)))doc";
}

// All the values are stored, also those that the type does not select, and the type itself is not
// checked here. A record can therefore hold, say, likelihoods that have no effect while its type
// says discrete.
void AddConstructors(Of<PyCaseEvidenceInfo>) {
    using W = PyCaseEvidenceInfo;
    BoundClass<W>()
        .def(py::init<>())
        .def(py::init([](int type, int discrete, double continuous, FloatList virtualEvidence, int slice) {
            W r;
            r.type = type;
            r.discrete = discrete;
            r.continuous = continuous;
            // `virtual` is a C++ keyword, hence the member's trailing underscore and the longer
            // parameter name. Python sees the plain name, which AddMembers gives it.
            r.virtual_ = std::move(virtualEvidence);
            r.slice = slice;
            return r;
        }))
        .def(py::init<const W&>());
}

const char* ClassDoc(Of<PyEPISParams>) {
    return R"doc(Parameters for EPIS (Evidence Pre-propagation Importance Sampling)

The parameters of EPIS_SAMPLING, read with Network.get_epis_params and set with set_epis_params.
EPIS takes its importance tables from propagation_length passes of loopy belief propagation (LBP
runs that many passes too), then raises every importance probability that is positive but below an
epsilon to it, the epsilon chosen by the node's number of outcomes. A new record holds zeros, which
set_epis_params refuses: start from get_epis_params().

Constructors:
    EPISParams(): every field 0.
    EPISParams(propagation_length, num_state_small, num_state_medium, num_state_big,
        state_small_epsil, state_medium_epsil, state_big_epsil, state_otherwise): these values
        (four int, four float), by position.
    EPISParams(other): a copy.)doc";
}

// Four ints come before four doubles, the limits and the epsilons each from small to large node
// size. pybind11 refuses a Python float in one of the first four places, but numbers out of order
// within either group pass unnoticed here.
void AddConstructors(Of<PyEPISParams>) {
    using W = PyEPISParams;
    BoundClass<W>()
        .def(py::init<>())
        .def(py::init([](int propagationLength, int small, int medium, int big, double smallEpsilon,
                         double mediumEpsilon, double bigEpsilon, double otherwise) {
            W r;
            r.propagation_length = propagationLength;
            // The limits split nodes by their number of outcomes. With 5, 8 and 20, a node of 5
            // outcomes is small, one of 6 is medium, one of 9 is big, and one of 21 falls under
            // state_otherwise.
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
    // This fetches the same class object that AddConstructors extends, so constructors and
    // properties end up on one Python type.
    auto cls = BoundClass<W>();
    // A vector field is converted to a new Python list at each read, through pybind11/stl.h. So
    // r.map_states.append(1) changes a temporary list and not the record; to change the record,
    // assign a whole list. The same holds for the other list fields bound with def_readwrite
    // below.
    cls.def_readwrite("prob_m1e", &W::prob_m1e, R"doc(P(m|e)

float: the probability of the joint outcome found, given the evidence.)doc")
        .def_readwrite("prob_e", &W::prob_e, R"doc(P(e)

float: the probability of the evidence.)doc")
        .def_readwrite("map_states", &W::map_states, R"doc(Most likely states of specified map nodes

list[int]: one outcome index per node given to annealed_map, in the same order.)doc");
    // The record holds just numbers and a vector, so copying it in C++ already gives a fully
    // separate one, and a shallow and a deep copy come to the same.
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyMpeResults>) {
    using W = PyMpeResults;
    auto cls = BoundClass<W>();
    // The nodes and states are separate properties and can be assigned only one after the other,
    // so the lists may disagree in between. No setter compares them; whoever replaces one has to
    // replace the other to match.
    cls.def_readwrite("prob_m1e", &W::prob_m1e, R"doc(P(m|e)

float: the probability of the explanation (the joint outcome of the nodes without evidence)
given the evidence.)doc")
        .def_readwrite("prob_e", &W::prob_e, R"doc(P(e)

float: the probability of the evidence.)doc")
        .def_readwrite("mpe_nodes", &W::mpe_nodes, R"doc(List of nodes included in the MPE result

list[int]: the handles of the nodes without evidence, in ascending order.)doc")
        .def_readwrite("mpe_states", &W::mpe_states, R"doc(Most probable states assigned to the nodes

list[int]: the outcome index of each node of mpe_nodes, in the same order.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyAnnealedMapTuning>) {
    using W = PyAnnealedMapTuning;
    auto cls = BoundClass<W>();
    // The setters check nothing, and could not well do so: the rules tie fields together, such as
    // t_min below t_init and i_stop_steps no less than i_reheat_steps, and these fail midway while
    // a zeroed record is being filled. As an example of the schedule, from 0.99 at speed 0.8 the
    // temperature goes to 0.792, then 0.6336, and without reheats falls below 0.001 after 31
    // rounds.
    cls.def_readwrite("speed", &W::speed, R"doc(Annealing speed

float: the factor the temperature is multiplied by after each round of moves, within
[0.5, 0.99].)doc")
        .def_readwrite("t_min", &W::t_min, R"doc(Minimum temperature

float: the lowest temperature of the schedule, above 0 and below t_init.)doc")
        .def_readwrite("t_init", &W::t_init, R"doc(Initial temperature

float: the temperature the search starts at, and the most a reheat may raise it to; above
t_min.)doc")
        .def_readwrite("k_reheat", &W::k_reheat, R"doc(Scaling factor for reheating

float: how far a reheat raises the temperature above the one at which the search was most
active, above 0.)doc")
        .def_readwrite("k_map", &W::k_map, R"doc(Scaling parameter for MAP

int: kept with the tuning; not checked.)doc")
        .def_readwrite("k_rfc", &W::k_rfc, R"doc(Reheating frequency control parameter

float: kept with the tuning; not checked.)doc")
        .def_readwrite("num_cycle", &W::num_cycle, R"doc(Number of annealing cycles

int: how many sweeps over the nodes make one round of moves, 1 or more.)doc")
        .def_readwrite("i_reheat_steps", &W::i_reheat_steps, R"doc(Number of reheating steps in annealing

int: the number of rounds without a better answer after which the search reheats, 1 or
more.)doc")
        .def_readwrite("i_stop_steps", &W::i_stop_steps, R"doc(Number of stopping steps

int: the number of rounds without a better answer after which the search stops, at least
i_reheat_steps.)doc")
        .def_readwrite("rand_seed", &W::rand_seed, R"doc(Random seed used in annealing

int: the seed of the search; 0 seeds it from the clock, any other value repeats a search
exactly.)doc");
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
           [](W& r, Observations v) { r.observations = std::move(v); }, R"doc(List of observations

list[ObservationInfo]: one record per test not yet performed, by the absolute value of its
info_gain, largest first. Reading gives a new list of copies.)doc")
        .def_property(
            "faults", [](const W& r) { return Faults(r.faults); },
            [](W& r, Faults v) { r.faults = std::move(v); }, R"doc(List of diagnosed faults

list[FaultInfo]: one record per fault, the most probable first (pursued faults first among equal
probabilities). Reading gives a new list of copies.)doc")
        .def_property(
            "past_observations",
            [](const W& r) -> std::optional<Observations> {
                // The flag alone decides between None and a list, so a present but empty list
                // comes back as []. The lambda states its return type because std::nullopt and a
                // vector are different types, from which none could be deduced.
                if (!r.hasPastObservations) {
                    return std::nullopt;
                }
                // The record is const here, so the list is copied into the optional, which gives
                // the same separation from the record's storage as the two getters above.
                return r.pastObservations;
            },
            [](W& r, std::optional<Observations> v) {
                // Any list sets the flag, an empty one included: assigning [] reads back as [],
                // whereas assigning None reads back as None.
                r.hasPastObservations = v.has_value();
                // On None the stored list is replaced by an empty one, so no old records stay
                // behind a flag that says there are none.
                r.pastObservations = v ? std::move(*v) : Observations();
            },
            R"doc(List of past observations (if enabled)

list[ObservationInfo] or None: the measures of the observations already made, ordered as
observations; None unless DiagNetwork.set_past_observations_measure_enabled(True) was in force at
the update. Assigning None clears it.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyDiscretizationInterval>) {
    using W = PyDiscretizationInterval;
    auto cls = BoundClass<W>();
    cls.def_readwrite("id", &W::id, R"doc(Interval identifier

str: the interval's label, "" for none.)doc")
        .def_readwrite("boundary", &W::boundary, R"doc(Interval boundary value

float: the interval's upper bound.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyDocItemInfo>) {
    using W = PyDocItemInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("title", &W::title, R"doc(Document title

str: the text shown for the link.)doc").def_readwrite("path", &W::path, R"doc(Document path

str: where it leads: a file path or a URL, kept as given.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyFaultInfo>) {
    using W = PyFaultInfo;
    auto cls = BoundClass<W>();
    // Properties are found by name, so their order here is free, whereas the order in the
    // constructor is part of its signature. Assigning a node or an outcome does not refresh the
    // probability, which stays what it was.
    cls.def_readwrite("index", &W::index, R"doc(Index of the fault

int: the fault's index in the diagnosis, from 0.)doc")
        .def_readwrite("node", &W::node, R"doc(Associated fault node

int: the handle of the fault's node.)doc")
        .def_readwrite("outcome", &W::outcome, R"doc(Outcome of the fault

int: the index of the fault's outcome in its node.)doc")
        .def_readwrite("is_pursued", &W::is_pursued, R"doc(Whether the fault is pursued

bool: True when the tests are ranked for this fault.)doc")
        .def_readwrite("probability", &W::probability, R"doc(Probability of the fault

float: its probability under the evidence; a tiny mark (below 1e-306) when the node's value was
not valid.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyObservationInfo>) {
    using W = PyObservationInfo;
    auto cls = BoundClass<W>();
    // `measure` and `entropy` are bound to one member, so there is no second value to keep in
    // step. `info_gain` is a field of its own and is not recomputed when measure or cost is
    // assigned. As an example of how they relate, a measure of 0.5 with a ratio of 0.1 gives 0.3
    // at cost 2 and -0.3 at cost 8.
    cls.def_readwrite("node", &W::node, R"doc(Node associated with observation

int: the handle of the test's node.)doc")
        .def_readwrite("measure", &W::measure, R"doc(Observation measure

float: what the test is expected to tell about the pursued faults, by the ranking's measure. Only
the two cross-entropy measures report it apart from the cost; under the others it equals
info_gain. The same field as entropy.)doc")
        .def_readwrite("entropy", &W::measure, R"doc(Observation measure

float: a second name for measure: reading either gives the same value, assigning either changes
both.)doc")
        .def_readwrite("cost", &W::cost, R"doc(Observation cost

float: the test's cost at the current evidence (Network.set_node_cost); a negative cost counts as
0.)doc")
        .def_readwrite("info_gain", &W::info_gain, R"doc(Information gain from observation

float: the test's worth against its cost, the measure less the entropy/cost ratio times the cost
(the measure alone at cost 0); negative for a test that costs more than it tells.)doc")
        .def_readwrite("observation_priors", &W::observation_priors, R"doc(Prior probabilities for observation

list[float]: the probability of each outcome of the test, under the current evidence.)doc")
        .def_readwrite("fault_posteriors", &W::fault_posteriors, R"doc(Posterior probabilities of faults

list[float]: the pursued faults' probabilities after each outcome of the test, one block per
outcome of the test.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyTemporalInfo>) {
    using W = PyTemporalInfo;
    auto cls = BoundClass<W>();
    cls.def_readwrite("handle", &W::handle, R"doc(Temporal handle

int: the relative's node handle.)doc")
        .def_readwrite("id", &W::id, R"doc(Temporal ID

str: the relative's node identifier.)doc")
        .def_readwrite("order", &W::order, R"doc(Temporal order

int: how many slices apart the two nodes are: the arc's order, 0 for an ordinary parent.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyUnrollResults>) {
    using W = PyUnrollResults;
    // The getter for `unrolled` returns a reference, and pybind11's default policy for property
    // getters, reference_internal, keeps the record alive while that reference is in use.
    // Returning by value would copy the whole network at each read. Assigning `unrolled` does not
    // touch `mapping`, so a caller that replaces the network must supply handles to match. With 3
    // plate nodes, the copy of plate node 1 in slice 2 is at entry 2 * 3 + 1 = 7.
    auto cls = BoundClass<W>();
    // The Network read from `unrolled` is the record's own network, kept alive by the record; assigning
    // replaces that network's content by a full copy, which earlier readers then see.
    cls.def_property(
           "unrolled", [](W& r) -> PyNetwork& { return r.unrolled; },
           [](W& r, const PyNetwork& network) { CopyIntoRecord(r.unrolled.net, network.net, "UnrollResults.Copy"); },
           R"doc(List of unrolled nodes

Network: the unrolled network, one node per plate node and slice (despite the summary, a whole
network). Reading gives the record's own network, not a copy: changes made through it change the
record. Assigning a Network replaces it by a full copy of that network.)doc")
        .def_readwrite("mapping", &W::mapping, R"doc(Mapping of unrolled nodes

list[int]: handles in the unrolled network: with P plate nodes taken in ascending handle order,
entry t * P + i is the copy of plate node i in slice t (the first P entries are the plate nodes'
own handles).)doc");
    // CopyUnrollResults is bound directly in place of the AddValueCopyProtocol helper the other
    // records use, so that copies made by the copy module pass the memory check too.
    cls.def("__copy__", &CopyUnrollResults);
    // The lambda exists to accept the memo that copy.deepcopy passes, which CopyUnrollResults has
    // no parameter for. The memo can be ignored, as the copy already has its own network and its
    // own list of handles.
    cls.def("__deepcopy__", [](const W& self, py::handle) { return CopyUnrollResults(self); }, py::arg("memo"));
}

void AddMembers(Of<PyUserProperty>) {
    using W = PyUserProperty;
    auto cls = BoundClass<W>();
    // Any text is accepted as a name at this point; the identifier rule applies when the property
    // is set on a network or node, so a bad name shows up there and not at the assignment.
    cls.def_readwrite("name", &W::name, R"doc(Property name

str: the name, an identifier (a letter, then letters, digits and underscores) when the property
is set on a network or node.)doc").def_readwrite("value", &W::value, R"doc(Property value

str: the value, any text.)doc");
    AddValueCopyProtocol(cls);
}

// Records in a match what its node handle stood for at this moment: the node's identifier and its
// outcome names in order. A handle is only a number and may stand for another node later, so
// StaleDataMatchReason compares these texts with the network as it is then. A handle that names no
// node leaves the match unchanged, with whatever stamp it had.
void StampDataMatch(PyDataMatch& match, const QUV_network& net) {
    const QUV_node* node = net.GetNode(match.node);
    if (!node) return;
    match.stamped = true;
    // A null identifier is stored as an empty string, because building a std::string from a null
    // pointer is undefined.
    match.nodeId = node->GetId() ? node->GetId() : "";
    // Emptied first so that stamping the same match again replaces the names instead of adding a
    // second set after the first.
    match.outcomeIds.clear();
    if (const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds()) {
        // A null name is kept as an empty string and not skipped, so that position i in the list
        // remains outcome i.
        for (int i = 0; i < ids->GetSize(); ++i) match.outcomeIds.emplace_back(ids->At(i) ? ids->At(i) : "");
    }
}

// Returns an empty string when it finds nothing to object to, and otherwise a sentence for the
// error message. The node is compared first, and the outcomes only when the identifier still
// agrees, since the outcome names of a different node would say nothing about this match.
std::string StaleDataMatchReason(const PyDataMatch& match, const QUV_network& net) {
    const QUV_node* node = net.GetNode(match.node);
    // A match without a stamp has nothing to be compared with, so it passes. A handle that names
    // no node also gives an empty result, so that result does not prove that the node exists.
    if (!match.stamped || !node) return {};
    const std::string id = node->GetId() ? node->GetId() : "";
    const std::string made = "the match was made for node '" + match.nodeId + "'";
    if (id != match.nodeId) {
        // For a match stamped on node 2 as 'Rain' where handle 2 is now 'Wind', the text reads:
        // node 2 is now 'Wind', and the match was made for node 'Rain' (deleted since); match the
        // data again.
        return "node " + std::to_string(match.node) + " is now '" + id + "', and " + made +
               " (deleted since); match the data again";
    }
    // The current names are gathered just as StampDataMatch gathers them, with an empty string for
    // a null name and an empty list where there is no array. The two must stay alike, or an
    // unchanged node would be reported as changed.
    std::vector<std::string> now;
    if (const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds()) {
        for (int i = 0; i < ids->GetSize(); ++i) now.emplace_back(ids->At(i) ? ids->At(i) : "");
    }
    // Vector equality covers count, spelling and order. Order matters because data states are
    // outcome indices: if (Yes, No) has become (No, Yes), state 0 in the data would now be counted
    // as the other outcome.
    if (now == match.outcomeIds) return {};
    auto list = [](const std::vector<std::string>& ids) {
        std::string text;
        for (const std::string& s : ids) text += (text.empty() ? "" : ", ") + s;
        return "(" + text + ")";
    };
    return "the outcomes of node '" + id + "' are now " + list(now) + ", and " + made + " with the outcomes " +
           list(match.outcomeIds) + ", by whose indices the data's states are counted; match the data again";
}

void AddMembers(Of<PyDataMatch>) {
    using W = PyDataMatch;
    auto cls = BoundClass<W>();
    // A field set from Python makes the record the caller's own: it carries no stamp of a match.
    auto field = [&cls](const char* name, int W::*member, const char* doc) {
        // The accessors capture the member pointer by value because they live on in the Python
        // class after this function has returned. The outer lambda may hold `cls` by reference, as
        // it is called only within this function.
        cls.def_property(
            name, [member](const W& self) { return self.*member; },
            [member](W& self, int value) {
                // An assignment drops the stamp even when the value is unchanged or the field is
                // the slice. The recorded names stay in the record but no longer count, as
                // StaleDataMatchReason looks at the flag before it compares them.
                self.*member = value;
                self.stamped = false;
            },
            doc);
    };
    field("column", &W::column, R"doc(Gets column index in data

int: the variable's index in the data set, from 0.)doc");
    field("node", &W::node, R"doc(Gets matched node ID

int: the node's handle (despite the summary, not its identifier).)doc");
    field("slice", &W::slice, R"doc(Gets data slice index

int: the time slice the column is for, for a plate node of a dynamic network (a record per
sequence, a column per node and slice); 0 otherwise.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyCurve>) {
    using W = PyCurve;
    auto cls = BoundClass<W>();
    // Replacing a curve takes separate assignments to x, y and stat, and none of them checks or
    // updates the others.
    cls.def_readwrite("x", &W::x, R"doc(X-coordinates of the curve

list[float]: the points' first coordinates: the false positive rate of an ROC curve, the
predicted probability of a calibration curve.)doc")
        .def_readwrite("y", &W::y, R"doc(Y-coordinates of the curve

list[float]: the points' second coordinates: the true positive rate of an ROC curve, the observed
frequency of a calibration curve.)doc")
        .def_readwrite("stat", &W::stat, R"doc(Summary statistic of the curve (area under the curve)

float: the area under an ROC curve; the Hosmer-Lemeshow statistic of a binned calibration curve;
0.0 for the moving average.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyEPISParams>) {
    using W = PyEPISParams;
    auto cls = BoundClass<W>();
    // No rule is checked on assignment, neither that the limits rise nor that the epsilons do not
    // grow with node size. With the default values a node of 6 outcomes has a positive importance
    // probability of 0.00002 raised to 0.0001, while one of 0.01 stays as it is.
    cls.def_readwrite("propagation_length", &W::propagation_length,
                      R"doc(Number of steps for evidence propagation (sampling depth)

int: the number of loopy belief propagation passes, 1 or more (5 by default); at least the number
of nodes on the longest path lets the messages settle.)doc")
        .def_readwrite("num_state_small", &W::num_state_small, R"doc(Maximum number of states considered 'small'

int: nodes of at most this many outcomes use state_small_epsil (5 by default).)doc")
        .def_readwrite("num_state_medium", &W::num_state_medium,
                       R"doc(Maximum number of states considered 'medium'

int: nodes of at most this many outcomes (and more than num_state_small) use state_medium_epsil
(8 by default).)doc")
        .def_readwrite("num_state_big", &W::num_state_big, R"doc(Maximum number of states considered 'big'

int: nodes of at most this many outcomes (and more than num_state_medium) use state_big_epsil (20
by default); larger ones use state_otherwise.)doc")
        .def_readwrite("state_small_epsil", &W::state_small_epsil, R"doc(Epsilon threshold for small state groups

float: the smallest importance probability of a positive outcome of a small node (0.006 by
default).)doc")
        .def_readwrite("state_medium_epsil", &W::state_medium_epsil,
                       R"doc(Epsilon threshold for medium state groups

float: the same for medium nodes, at most state_small_epsil (0.0001 by default).)doc")
        .def_readwrite("state_big_epsil", &W::state_big_epsil, R"doc(Epsilon threshold for big state groups

float: the same for big nodes, at most state_medium_epsil (5e-05 by default).)doc")
        .def_readwrite("state_otherwise", &W::state_otherwise,
                       R"doc(Epsilon threshold for all other state groups

float: the same for nodes of more than num_state_big outcomes (5e-05 by default).)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyNodeSensitivity>) {
    using W = PyNodeSensitivity;
    auto cls = BoundClass<W>();
    // The derivative is a stored list, not worked out from the coefficients at each read, so
    // assigning a coefficient leaves it as it was. For a = 0.5, b = 0.1, c = 0.2, d = 0.9 and an
    // entry at 0.5, the posterior is 0.35 / 1.0 = 0.35 and the derivative is (a * d - b * c) / 1.0
    // squared = 0.43.
    cls.def_readwrite("sensitivity", &W::sensitivity, R"doc(Overall node sensitivity

list[float]: the derivative of the posterior with respect to each entry of the table, in the
table's order (NaN for an entry that is exactly 0, or 1 alone in its row).)doc")
        .def_readwrite("coeff_a", &W::coeff_a, R"doc(Sensitivity coefficient A

list[float]: a, one per entry of the table, of the posterior (a * x + b) / (c * x + d).)doc")
        .def_readwrite("coeff_b", &W::coeff_b, R"doc(Sensitivity coefficient B

list[float]: b, one per entry of the table, of the posterior (a * x + b) / (c * x + d).)doc")
        .def_readwrite("coeff_c", &W::coeff_c, R"doc(Sensitivity coefficient C

list[float]: c, one per entry of the table; empty where the target moves linearly (a utility
node's own table, a * x + b).)doc")
        .def_readwrite("coeff_d", &W::coeff_d, R"doc(Sensitivity coefficient D

list[float]: d, one per entry of the table; empty where the target moves linearly.)doc");
    AddValueCopyProtocol(cls);
}

void AddMembers(Of<PyCaseEvidenceInfo>) {
    using W = PyCaseEvidenceInfo;
    auto cls = BoundClass<W>();
    // Assigning a value does not choose the type. On a record made without arguments, setting
    // `discrete` to 1 leaves the type at -1, so `type` has to be assigned as well before the value
    // counts.
    cls.def_readwrite("type", &W::type, R"doc(Type of evidence (discrete, continuous, or virtual)

int: a CaseEvidenceType value: 0 an outcome (discrete), 1 a value (continuous), 2 likelihoods
(virtual).)doc")
        .def_readwrite("discrete", &W::discrete, R"doc(Discrete evidence value

int: the observed outcome's index, for type 0.)doc")
        .def_readwrite("continuous", &W::continuous, R"doc(Continuous evidence value

float: the observed value, for type 1.)doc")
        .def_readwrite("virtual", &W::virtual_, R"doc(Virtual evidence vector (likelihoods over outcomes)

list[float]: one likelihood per outcome of the node, for type 2.)doc")
        .def_readwrite("slice", &W::slice, R"doc(Time slice index for temporal evidence

int: the slice the evidence is for (0 outside a dynamic network; read only by the temporal
methods).)doc");
    AddValueCopyProtocol(cls);
}
