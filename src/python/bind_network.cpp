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

// Builds the Python class `Network`: its docstring, its constructors and its methods, of which the
// identity, inference setting and log redirection family is defined here. AddMethods fetches the
// bound class and hands the same class object to one function per method family, so that they
// extend one Python type. In this family a call typically passes its network through
// NetworkValidation, hands the argument to the engine and turns a refusing status into a Python
// exception; some setters report no refusal, and the new value then has to be read back. Text
// arguments are checked before they reach the engine as C strings. The copy constructor,
// `__copy__` and `__deepcopy__` share CopyNetwork, and the EPIS parameters cross the border
// through a pair of mirrored converters.
const char* ClassDoc(Of<PyNetwork>) {
    return R"doc(Bayesian network structure and inference engine

A model and everything asked of it: nodes (chance nodes with probability tables, truth tables,
noisy-MAX and other parametric kinds, decisions, utilities, equation nodes), arcs, outcomes,
evidence, settings, and the values that update_beliefs computes. It also holds influence diagrams,
dynamic networks (nodes repeated over time slices) and diagnostic networks, and reads and writes
its own XML format and the file formats of other tools.

Nodes and outcomes: a method that takes a node takes its handle (an int, kept while the node
lives; a deleted node's handle is taken by the next new node) or its identifier (a str); one that
takes an outcome takes its index from 0 or its identifier. A new node has two outcomes, State0 and
State1.

Tables: set_node_definition takes a node's table as one flat list, one row per configuration of
the parents (in the order their arcs were added, the last parent varying fastest), each row the
node's distribution over its own outcomes. Values (get_node_value) are laid out the same way.

Errors: a refused call raises TOLVAException, whose error_code holds the engine's status code and
whose text names the operation and the reason. Nothing updates by itself: after a change, call
update_beliefs before reading values.

Constructors:
    Network(): an empty network, identifier "Unnamed", default settings.
    Network(other): an independent copy of another network: nodes, tables, evidence, values,
        settings, cases and submodels; the log's redirect but none of its
        messages.

Example:
    net = Network()
    for name in ("Rain", "WetGrass"):
        net.add_node(NodeType.CPT, name)
        net.set_outcome_id(name, 0, "yes")
        net.set_outcome_id(name, 1, "no")
    net.add_arc("Rain", "WetGrass")
    net.set_node_definition("Rain", [0.2, 0.8])
    net.set_node_definition("WetGrass", [0.9, 0.1,  0.1, 0.9])   # one row per outcome of Rain
    net.set_evidence("WetGrass", "yes")
    net.update_beliefs()
    net.get_node_value("Rain")                                   # [0.6923..., 0.3076...])doc";
}

namespace {

// A copy holds every table of the network again: one that cannot fit is refused before the copying
// starts. It takes the log's redirect but none of its entries.
std::unique_ptr<PyNetwork> CopyNetwork(const PyNetwork& other) {
    std::string why;
    // The source is measured with the size of a double per table entry, before anything is
    // allocated for the copy. A result other than 0 means refusal, with the reason in `why`, and
    // the caller gets code -42 while the source network stays untouched.
    if (QUV_checkNetworkTables(other.net, "A copy of the network", sizeof(double), why) != 0) {
        RaiseError(-42, "Network.Copy", why);
    }
    // The copy begins as a default network that Copy then fills. The unique_ptr owns it meanwhile,
    // so an exception during the copying frees the partly filled network; on success ownership
    // passes to the caller and from there to the Python object.
    auto copy = std::make_unique<PyNetwork>();
    copy->net.Copy(other.net, QUV_COPY_NO_LOG_ENTRIES);
    return copy;
}

}  // namespace

// pybind11 tries the overloads in the order they are registered: no argument first, then one
// existing network. The second form is a factory: pybind11 takes over the unique_ptr that
// CopyNetwork returns, so the returned pointer type must stay one that the class's holder accepts.
// An exception raised in the factory reaches Python and no object is made.
void AddConstructors(Of<PyNetwork>) {
    BoundClass<PyNetwork>().def(py::init<>()).def(py::init(&CopyNetwork));
}

// The class object is a counted reference to a Python type that exists already, so passing it on
// by reference adds to that one type. A new method family needs its own call here, otherwise it
// compiles but never appears on `Network`. Where a name is registered more than once, the order of
// registration is also the order in which pybind11 tries the overloads.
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
    // Python's copy module calls `__deepcopy__` with its memo dictionary, so the parameter must
    // exist although it is not used. `copy.deepcopy` enters the result in the memo itself, which
    // is why two references to one network inside a copied structure still end up as one copy.
    cls.def("__deepcopy__", [](const PyNetwork& self, py::handle) { return CopyNetwork(self); }, py::arg("memo"));
}

namespace {

// Shared by the getters of identifier, name and description. Building a std::string straight from
// a null pointer is undefined behaviour, so the header's pointer goes through TextOrEmpty first.
// The text is returned by value, so the Python string does not depend on the header's buffer
// staying as it is.
std::string HeaderText(const char* text) {
    return TextOrEmpty(text);
}

// Gives the engine's numbered fields their Python names. The pairing matters: state limit 1
// belongs with epsilon 1, 2 with 2 and 3 with 3, while epsilon 4 has no limit because it serves
// the nodes beyond the third. With the defaults 5, 8 and 20, a node of 6 outcomes is above 5 but
// not above 8 and so falls under state_medium_epsil, 0.0001. RecordToEpisParams must stay the
// exact inverse, or reading the parameters and setting them again would change them.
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

// Inverse of EpisParamsToRecord, field by field. It checks nothing: the order of the limits and
// epsilons is judged by SetEPISParams, which receives the finished structure. A field added to the
// parameters has to be added in both converters, otherwise a value set from Python is lost on the
// way.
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

// Registers the family as chains of `def`, which returns the class again. The lambdas capture
// nothing; whatever they work on arrives as `self`, so one registration serves any number of
// networks. Setters come in three kinds: those that raise with a reason taken from the engine's
// log, those that raise on a bare status, and those without an error. Moving a setter from one
// kind to another changes what Python callers see.
void AddNetworkLifeCycleMethods(NetworkClass& cls) {
    // Identity.
    cls.def(
           "get_id",
           [](PyNetwork& self) { return HeaderText(NetworkValidation(&self.net).GetHeader().GetId()); },
           R"doc(Returns network ID

The network's identifier: "Unnamed" in a new network, or what a file read gave it. It is also the
identifier of the main submodel (get_main_submodel_id).

Returns:
    str: the identifier.)doc")
        .def(
            "set_id",
            [](PyNetwork& self, const std::string& newId) {
                // A Python string may contain a zero byte, at which the C string passed below
                // would end: "Net\0A" would be stored as "Net" without a word. Refusing it first,
                // with the code used for a malformed identifier, keeps the stored text equal to
                // the given one.
                WholeTextValidation(newId, -30, "Network.SetId");
                QUV_network& net = NetworkValidation(&self.net);
                // The engine call is handed over as a lambda so that the helper runs it itself and
                // can tie the log entries it makes to the status it returns. Calling the engine
                // first and passing on just the number would lose that reason.
                RaiseOnLoggedStatus(net, "Network.SetId", [&] {
                    // The identifier is written through the submodel table, as that of the main
                    // submodel, while get_id reads it from the header: the two are one identifier.
                    // The table's status also reports a clash with a node or another submodel,
                    // since they share the name space.
                    return net.GetSubmodelTable().SetSubmodelId(QUV_MAIN_SUBMODEL, newId.c_str());
                });
            },
            R"doc(Sets network ID

Renames the network. The network, its submodels and its nodes share one name space.

Args:
    new_id (str): an identifier: a letter, then letters, digits and underscores.

Raises:
    TOLVAException: -30 if new_id is not an identifier (or holds a zero byte); -32 if a node or a
        submodel has it already. The identifier is then unchanged.

Example:
    net.set_id("Sprinkler"))doc", py::arg("new_id"))
        .def(
            "get_name",
            [](PyNetwork& self) { return HeaderText(NetworkValidation(&self.net).GetHeader().GetName()); },
            R"doc(Returns network name

The network's name, a free text ("Unnamed" in a new network), unlike the identifier.

Returns:
    str: the name, "" when it has none.)doc")
        .def(
            "set_name",
            [](PyNetwork& self, const std::string& newName) {
                // Stricter than the check in set_id: it also refuses characters that an XML file
                // cannot hold, so that a name accepted now can still be saved later. It runs
                // before the header is touched, so a refused text leaves the old name in place.
                HeldTextValidation(newName, -2, "Network.SetName");
                // SetName gives back a bare status, so the plain helper is used here and not the
                // one that runs the call and looks for a logged reason.
                RaiseOnStatus(NetworkValidation(&self.net).GetHeader().SetName(newName.c_str()),
                              "Network.SetName");
            },
            R"doc(Sets network name

Sets the network's name, a free text (files that hold names keep it), which may hold any character
but those no XML file can hold.

Args:
    new_name (str): the name.

Raises:
    TOLVAException: -2 if the text holds a zero byte, or a character no XML file can hold (a
        control character other than tab, newline and carriage return, U+FFFE, U+FFFF).)doc",
            py::arg("new_name"))
        .def(
            "get_description",
            [](PyNetwork& self) { return HeaderText(NetworkValidation(&self.net).GetHeader().GetComment()); },
            R"doc(Returns network description

Returns:
    str: the network's description, "" when it has none.)doc")
        .def(
            "set_description",
            [](PyNetwork& self, const std::string& text) {
                // This check is the one place where set_description can refuse a text, because the
                // engine call after it gives no status that is looked at. Without it a description
                // holding a zero byte would be cut there.
                HeldTextValidation(text, -2, "Network.SetDescription");
                // What Python calls the description is the comment of the engine's header, the
                // same field that get_description reads. An empty text is passed on like any other
                // and leaves the network without a description.
                NetworkValidation(&self.net).GetHeader().SetComment(text.c_str());
            },
            R"doc(Sets network description

Args:
    new_description (str): the description, a free text; "" removes it.)doc", py::arg("new_description"))
        .def(
            "get_library_build",
            [](PyNetwork& self) {
                // The build text comes from a static function and needs no network. The validation
                // is called just for its effect, so that this method treats an invalid network as
                // its neighbours do.
                NetworkValidation(&self.net);
                std::string text;
                QUV_network::GetLibraryBuild(text);
                return text;
            },
            R"doc(Returns library build version

The engine's version and build, as "TOLVA 2.4.7@" followed by the build id and a blank.

Returns:
    str: the build text.)doc");

    // Inference settings.
    cls.def(
           "get_bayesian_algorithm",
           [](PyNetwork& self) {
               // The cast carries the engine's number over unchanged, also when the enumeration
               // has no member for it. Codes 10 to 12 therefore reach Python as unnamed values
               // that can be given back to set_bayesian_algorithm.
               return static_cast<Wrp::BayesianAlgorithmType>(
                   NetworkValidation(&self.net).GetDefaultBNAlgorithm());
           },
           R"doc(Returns the Bayesian algorithm used

The algorithm update_beliefs uses on a Bayesian network (one without decision and utility
nodes): LAURITZEN (exact, by join trees) in a new network.

Returns:
    BayesianAlgorithmType: the algorithm. The exact algorithms 10, 11 and 12, which the enumeration
    does not name, read as BayesianAlgorithmType(10) and so on.)doc")
        .def(
            "set_bayesian_algorithm",
            [](PyNetwork& self, Wrp::BayesianAlgorithmType algorithm) {
                // No status comes back from here, so a code the engine does not take looks like a
                // success to the caller. To find out whether the setting changed, read it again:
                // after BayesianAlgorithmType(13), get_bayesian_algorithm still gives the former
                // algorithm.
                NetworkValidation(&self.net).SetDefaultBNAlgorithm(algorithm);
            },
            R"doc(Sets the Bayesian inference algorithm

Chooses how update_beliefs solves a Bayesian network: LAURITZEN (exact, join trees, the
default), PEARL (exact on singly connected networks only), LBP (loopy belief propagation,
propagation_length passes of get_epis_params()), or a sampler drawing get_sample_count()
samples: HENRION (logic sampling), L_SAMPLING and HEURISTIC_IMPORTANCE (likelihood weighting),
SELF_IMPORTANCE, BACK_SAMPLING, AIS_SAMPLING, EPIS_SAMPLING. The exact algorithms without a name
are reached as BayesianAlgorithmType(10) (clique potentials), (11) and (12) (relevance
decomposition). Influence diagrams use set_influence_diagram_algorithm instead. No file format
keeps the setting: a network read from a file or a text uses LAURITZEN until it is set again.

Args:
    bayesian_algorithm (BayesianAlgorithmType): the algorithm. A code outside 0..12 is ignored:
        the setting stays as it was.

Example:
    net.set_bayesian_algorithm(BayesianAlgorithmType.EPIS_SAMPLING))doc", py::arg("bayesian_algorithm"))
        .def(
            "get_influence_diagram_algorithm",
            [](PyNetwork& self) {
                // This setting is kept apart from the Bayesian one. Which of the two an update
                // follows depends on whether the network has decision or utility nodes, so
                // changing one leaves the other as it was.
                return static_cast<Wrp::InfluenceDiagramAlgorithmType>(
                    NetworkValidation(&self.net).GetDefaultIDAlgorithm());
            },
            R"doc(Returns influence diagram algorithm

Returns:
    InfluenceDiagramAlgorithmType: how update_beliefs solves an influence diagram,
    POLICY_EVALUATION in a new network.)doc")
        .def(
            "set_influence_diagram_algorithm",
            [](PyNetwork& self, Wrp::InfluenceDiagramAlgorithmType algorithm) {
                // As with the Bayesian algorithm, a refused code raises nothing, and reading the
                // setting back is the way to notice it.
                NetworkValidation(&self.net).SetDefaultIDAlgorithm(algorithm);
            },
            R"doc(Sets influence diagram algorithm

Chooses how update_beliefs solves a network with decision or utility nodes: POLICY_EVALUATION
(the default) gives every node its value, indexed by the decisions and observations it depends
on; FIND_BEST_POLICY finds the best alternative of the first decision without evidence and
gives that decision an indicator value (1 at the best alternative, 0 elsewhere), computing no
other node's value. The search needs every parent of that decision observed; enter the chosen
alternative as evidence and update again for the next decision.

Args:
    influence_diagram_algorithm (InfluenceDiagramAlgorithmType): the algorithm. A code other than
        0 and 1 is ignored.)doc", py::arg("influence_diagram_algorithm"))
        .def(
            "is_relevance_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).IsRelevanceOn(); },
            R"doc(Returns true if relevance is enabled

Returns:
    bool: whether updates may leave out the parts of the network that cannot change the values
    they compute (on in a new network).)doc")
        .def(
            "set_relevance_enabled",
            [](PyNetwork& self, bool enable) { NetworkValidation(&self.net).SetRelevanceEnabled(enable); },
            R"doc(Enables relevance propagation

Relevance lets an update skip what cannot change the values it computes (barren nodes, nodes
d-separated from the targets by the evidence), and lets evidence be checked and propagated as it
is entered. The values an update computes are the same either way. With relevance off, evidence is
taken unchecked (contradictory evidence is refused by the next update instead) and entering or
clearing evidence leaves no value valid. Switching relevance off drops the outcomes that evidence
forced on other nodes; switching it on derives them again from the evidence entered. Either
change leaves no value valid until the next update.

Args:
    enable (bool): True to use relevance (the default), False to solve the whole network.)doc", py::arg("enable"))
        .def(
            "get_sample_count", [](PyNetwork& self) { return NetworkValidation(&self.net).GetSampleCount(); },
            R"doc(Returns number of samples for inference

Returns:
    int: the number of samples the sampling algorithms draw and equation nodes are simulated with
    (10000 in a new network).)doc")
        .def(
            "set_sample_count",
            [](PyNetwork& self, int count) {
                // The reference is kept because the helper needs the network for its log and the
                // lambda needs it for the call. A count of 0 gives a refusing status here and
                // raises -2, unlike set_discretization_sample_count, which lets the same value
                // pass without an error.
                QUV_network& net = NetworkValidation(&self.net);
                RaiseOnLoggedStatus(net, "Network.SetSampleCount", [&] { return net.SetSampleCount(count); });
            },
            R"doc(Sets sample count

Sets how many samples the sampling algorithms draw, and how many the forward simulation of
equation nodes keeps per node.

Args:
    sample_count (int): the count, 1 or more.

Raises:
    TOLVAException: -2 if sample_count is below 1; the count is then unchanged.)doc", py::arg("sample_count"))
        .def(
            "is_outlier_rejection_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetOutlierRejection(); },
            R"doc(Returns true if outlier rejection is enabled

Returns:
    bool: whether the simulation of equation nodes drops the samples that fall outside a node's
    bounds (off in a new network).)doc")
        .def(
            "set_outlier_rejection_enabled",
            [](PyNetwork& self, bool enable) { NetworkValidation(&self.net).SetOutlierRejection(enable); },
            R"doc(Enables outlier rejection

When on, forward simulation of equation nodes drops a sample whose value is not finite or lies
outside the node's bounds (set_node_equation_bounds), and the same sample of the node's
descendants with it.

Args:
    enable (bool): True to drop such samples, False to keep them (the default).)doc", py::arg("enable"))
        .def(
            "get_discretization_sample_count",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetDiscretizationSampleCount(); },
            R"doc(Returns sample count used for discretization

Returns:
    int: the number of samples drawn for each configuration of an equation node's parents when its
    table over its intervals is computed (10000 in a new network).)doc")
        .def(
            "set_discretization_sample_count",
            // A count the engine refuses leaves the setting as it was, without an error.
            [](PyNetwork& self, int count) {
                // The call looks the same from Python for 0 and for 500;
                // get_discretization_sample_count tells whether the count was taken. Raising here
                // would break callers that rely on the documented silence.
                NetworkValidation(&self.net).SetDiscretizationSampleCount(count);
            },
            R"doc(Sets sample count for discretization

Sets how many samples are drawn for each parent configuration when an equation node is
discretized into a table over its intervals. A changed count drops the discretized tables of
every equation node; they are computed again when next needed.

Args:
    discretization_sample_count (int): the count, 1 or more. A count below 1 is ignored, without
        an error: the setting stays as it was.)doc", py::arg("discretization_sample_count"))
        .def(
            "is_zero_avoidance_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetZeroAvoidance(); },
            R"doc(Returns true if zero-avoidance is enabled

Returns:
    bool: whether discretized equation tables avoid zero probabilities (on in a new network).)doc")
        .def(
            "set_zero_avoidance_enabled",
            [](PyNetwork& self, bool enable) { NetworkValidation(&self.net).SetZeroAvoidance(enable); },
            R"doc(Enables zero-avoidance

When on, the discretized table of an equation node that is not deterministic gives an interval
that no sample fell into the count of one sample instead of none, so that no interval is
impossible. A change drops the discretized tables of every equation node.

Args:
    enable (bool): True to avoid zeros (the default), False to keep the counts as drawn.)doc", py::arg("enable"))
        .def(
            "is_noisy_decomposition_enabled",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetNoisyMaxDecomposition(); },
            R"doc(Returns true if noisy decomposition is enabled

Returns:
    bool: whether exact updating decomposes noisy-MAX nodes with many parents (off in a new
    network).)doc")
        .def(
            "set_noisy_decomposition_enabled",
            [](PyNetwork& self, bool enabled) {
                // The switch and the limit are separate settings that work together. With
                // decomposition on and the limit at 4, a noisy-MAX node with 4 parents stays whole
                // and one with 5 is split, since the parents must exceed the limit.
                NetworkValidation(&self.net).SetNoisyMaxDecomposition(enabled);
            },
            R"doc(Enables noisy decomposition

When on, the join trees of exact updating split every noisy-MAX node with more parents than
get_noisy_decomposition_limit() into auxiliary nodes of fewer parents each, which keeps the
cliques small. The beliefs are the same either way.

Args:
    enabled (bool): True to decompose, False not to (the default).)doc", py::arg("enabled"))
        .def(
            "get_noisy_decomposition_limit",
            [](PyNetwork& self) { return NetworkValidation(&self.net).GetNoisyMaxDecompositionLimit(); },
            R"doc(Returns limit on noisy decomposition

Returns:
    int: the number of parents above which a noisy-MAX node is decomposed, while decomposition is
    enabled (4 in a new network).)doc")
        .def(
            "set_noisy_decomposition_limit",
            [](PyNetwork& self, int limit) {
                // Sets the threshold without switching decomposition on; in a new network that is
                // off, so the limit has no effect until set_noisy_decomposition_enabled(True). No
                // range is checked here.
                NetworkValidation(&self.net).SetNoisyMaxDecompositionLimit(limit);
            },
            R"doc(Sets limit on noisy decomposition

Args:
    limit (int): the number of parents above which a noisy-MAX node is decomposed; any value is
        kept, and a limit below 2 decomposes nothing.)doc", py::arg("limit"))
        .def(
            "get_rand_seed", [](PyNetwork& self) { return NetworkValidation(&self.net).GetRandomSeed(); },
            R"doc(Returns the current random seed

Returns:
    int: the seed of the network's random generator (0 in a new network: seeded from the clock).)doc")
        .def(
            "set_rand_seed",
            [](PyNetwork& self, int seed) { NetworkValidation(&self.net).SetRandomSeed(seed); },
            R"doc(Sets the random seed

Seeds the generator that the sampling algorithms and the simulation of equation nodes draw from.
With a seed other than 0 a sampling update gives the same values each time; with 0 the generator
seeds itself from the clock.

Args:
    arg0 (int): the seed, passed by position (the argument has no name).

Example:
    net.set_rand_seed(42))doc")
        .def(
            "get_epis_params",
            [](PyNetwork& self) { return EpisParamsToRecord(NetworkValidation(&self.net).GetEpisParams()); },
            R"doc(Returns the current EPIS sampling parameters

A copy of the network's EPIS parameters. propagation_length is also the number of passes of
loopy belief propagation (LBP). A new network holds propagation_length 5, state counts 5, 8 and
20, and epsilons 0.006, 0.0001, 5e-05 and 5e-05.

Returns:
    EPISParams: a new record; change it and give it back with set_epis_params.

Example:
    params = net.get_epis_params()
    params.propagation_length = 50   # at least the number of nodes on the longest path
    net.set_epis_params(params))doc")
        .def(
            "set_epis_params",
            [](PyNetwork& self, const PyEPISParams& params) {
                // The record is converted and handed over in one call, so the parameters are
                // judged together and a bad field cannot leave half of them changed. The state
                // limits must rise strictly, so 5, 8, 8 is refused, while neighbouring epsilons
                // may be equal, as the defaults 5e-05 and 5e-05 are.
                QUV_network& net = NetworkValidation(&self.net);
                RaiseOnLoggedStatus(net, "Network.SetEPISParams",
                                    [&] { return net.SetEPISParams(RecordToEpisParams(params)); });
            },
            R"doc(Sets EPIS sampling parameters

EPIS_SAMPLING takes its importance tables from propagation_length passes of loopy belief
propagation, then raises every importance probability that is positive but below an epsilon to
it: state_small_epsil for nodes of at most num_state_small outcomes, state_medium_epsil up to
num_state_medium, state_big_epsil up to num_state_big, state_otherwise beyond. LBP runs exactly
propagation_length passes. Start from get_epis_params(), whose values are the defaults.

Args:
    epis_params (EPISParams): the parameters.

Raises:
    TOLVAException: -2 unless propagation_length is 1 or more, num_state_small < num_state_medium
        < num_state_big and state_small_epsil >= state_medium_epsil >= state_big_epsil; the
        parameters are then unchanged.)doc", py::arg("epis_params"));

    // Log redirection: entries then go to the stream or file and are no longer kept in the log.
    cls.def(
           "redirect_log",
           [](PyNetwork& self, int descriptor) {
               // First of two overloads under one name: pybind11 picks this one for an int and the
               // next for a str, as neither type converts to the other. The docstring is left to
               // the later overload.
               QUV_logger& log = NetworkValidation(&self.net).GetLogger();
               // The descriptor is judged before the log is touched, so a refused number leaves
               // the present redirection working. The line after this block relies on RaiseStatus
               // not returning: it treats anything but 1 as standard error, so a 3 getting that
               // far would be redirected there.
               if (descriptor != 1 && descriptor != 2) {
                   RaiseStatus(-2, "Network.RedirectLog",
                               "Invalid file descriptor, only 1 (stdout) or 2 (stderr) are valid");
               }
               // These are the C library's streams of the process, not Python's objects. Assigning
               // another object to `sys.stdout` therefore does not move the log with it.
               log.SetRedirectStream(descriptor == 1 ? stdout : stderr, nullptr, false);
           },
           kDocBelow, py::arg("std_file_descriptor"))
        .def(
            "redirect_log",
            [](PyNetwork& self, const std::string& filename) {
                QUV_logger& log = NetworkValidation(&self.net).GetLogger();
                // Cut at a zero byte, the path would name another file, which would receive the log.
                WholeTextValidation(filename, -103, "Network.RedirectLog");
                // The log cannot carry the reason of its own redirection: the error names the file.
                errno = 0;
                // errno is set to 0 just before this call because successful library calls do not
                // clear it: an error left from earlier work would otherwise be reported as the
                // cause of this one.
                if (log.SetRedirectFile(filename.c_str(), nullptr) != 0) {
                    // Saved at once, because building the message allocates memory and may call
                    // functions that change errno.
                    const int error = errno;
                    // With errno set, the message ends in the system's text, for instance "Cannot
                    // open 'logs/a.txt' for appending: No such file or directory". When errno is
                    // still 0, the colon and the text after it are left out, so that the message
                    // does not claim a cause that is not known.
                    RaiseStatus(-103, "Network.RedirectLog",
                                "Cannot open '" + filename + "' for appending" +
                                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
                }
            },
            R"doc(Redirects TOLVA log output

From now on the network's log entries (the errors and warnings of reading, writing, updating and
other operations) go to standard output, standard error or the end of a file, each as its code,
": " and its message on a line of its own, instead of being kept in the network. Each entry is
written out when it is logged, so the file holds every entry of the calls made so far, also when
the process ends abruptly (os._exit). An error raised meanwhile carries no reason taken from the
log, since the log keeps none. Warnings, which never raise, are seen this way. A new redirection
replaces the last one.

Args:
    std_file_descriptor (int): 1 for standard output, 2 for standard error.
    filename (str): a file to append to (made when it does not exist).

Raises:
    TOLVAException: -2 for a descriptor other than 1 and 2; -103 if the file cannot be opened for
        appending (or the path holds a zero byte). The log then stays as it was.

Example:
    net.redirect_log(2)          # warnings of the next read_file go to standard error)doc", py::arg("filename"));
}
