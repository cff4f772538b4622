/*
 * Gives Python the EM learner: its constructors, its class text and its methods, attached to an
 * already declared class through BoundClass. The three `learn` overloads differ only in how fixed
 * nodes are given and all end in EmLearn, which converts the matches, refuses stale ones, runs the
 * engine and then either raises or stores the score. The settings live in the engine object `em`
 * inside PyEM and are read by a later `learn`, so they have to be set before it. Two of them
 * interact: choosing random or uniform start tables resets the equivalent sample size, so that
 * size is set last.
 */
#include "python/bind_em.h"

#include <pybind11/stl.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/logger.h"
#include "python/bind_records.h"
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
    // Has to come first, since `self->em` and `self->lastScore` are dereferenced further down.
    if (!self) RaiseNullObject();
    // The engine's struct takes only node, slice and column. The staleness check below therefore
    // reads `matching`, not this copy. Both keep the caller's order, so an index means the same in
    // each.
    std::vector<QUV_dataMatch> matches;
    matches.reserve(matching.size());
    for (const PyDataMatch& m : matching) matches.push_back(QUV_dataMatch{m.node, m.slice, m.column});
    // A local, so that a run that fails halfway cannot disturb `lastScore`.
    double score = 0.0;
    QUV_logger& log = net.net.GetLogger();
    // Taken before this call logs anything, because it marks where this run's entries begin. With
    // 3 entries already present `logged` is 3, and the exception quotes from entry 3 (counting
    // from 0) onwards.
    const int logged = log.GetNumberOfEntries();
    // The data's states were counted by the outcomes the node had when it was matched.
    for (size_t i = 0; i < matching.size(); ++i) {
        // The whole list is checked before the engine runs, so a stale match leaves the network's
        // tables untouched. An empty reason means the match still fits its node.
        const std::string why = StaleDataMatchReason(matching[i], net.net);
        if (why.empty()) continue;
        // Logged first, raised second: the exception takes its explanation from the entries after
        // `logged`, so without this entry it would have no reason to show. The index counts from
        // 0, so the second match is reported as index 1.
        log.Log(-2, ("EM: invalid match at index " + std::to_string(i) + ": " + why).c_str());
        // The first stale match ends the call. The loop depends on this not returning, otherwise
        // the engine would still run with the bad match.
        RaiseStatusWithReasons(-2, "EM.Learn", log, logged);
    }
    // Learning changes `net` in place and writes the log-likelihood to `score`; 0 means success.
    const int status = self->em.Learn(data.data, net.net, matches, fixed, &score, nullptr);
    if (status != 0) RaiseStatusWithReasons(status, "EM.Learn", log, logged);
    // Reached only with status 0. If one run scores -120.5 and the next one fails,
    // `get_last_score` still gives -120.5.
    self->lastScore = score;
}

}  // namespace

// The unnamed `Of<PyEM>` argument carries no data; its type picks this overload among the ClassDoc
// functions of other classes. The returned pointer is to a string literal, so it stays valid for
// the life of the program and nobody frees it.
const char* ClassDoc(Of<PyEM>) {
    return R"doc(Expectation-Maximization (EM) algorithm for parameter learning

Learns the tables of a given network from data in which values may be missing, in place: counting
on complete data, expectation-maximization otherwise, from random, uniform or the network's own
start tables. Its settings are kept by the object; Validator takes one for cross-validation.

Constructors:
    EM(): the defaults: random start tables seeded from the clock (seed 0), equivalent sample size
        0, relevance off, automatic slices on.
    EM(other): a copy of another's settings and last score (copy.copy is refused).

Example:
    em = EM()
    em.set_seed(1)
    em.set_uniformize_parameters(True)    # start from uniform tables
    em.learn(data, net, data.match_network(net)))doc";
}

void AddConstructors(Of<PyEM>) {
    auto cls = BoundClass<PyEM>();
    cls.def(py::init<>());
    // Copying is explicit: `EM(other)` goes through PyEM's copy constructor, while `copy.copy` is
    // turned away by the methods registered at the end of AddMethods.
    cls.def(py::init<const PyEM&>());
}

void AddMethods(Of<PyEM>) {
    auto cls = BoundClass<PyEM>();
    using Matches = const std::vector<PyDataMatch>&;
    // pybind11 tries overloads in the order they are registered, so handles come before
    // identifiers. An empty `fixed_nodes` list fits both and lands here, which fixes no node. A
    // list of strings does not convert to ints and falls through to the next overload.
    cls.def(
        "learn",
        [](PyEM& self, PyDataset& data, PyNetwork& net, Matches matching, const std::vector<int>& fixed) {
            EmLearn(&self, data, net, matching, fixed);
        },
        kDocBelow, py::arg("data"), py::arg("net"), py::arg("matching"), py::arg("fixed_nodes"));
    // The identifiers are turned into handles while the arguments are evaluated, before EmLearn's
    // body starts. An unknown identifier therefore raises before any match is checked or any table
    // changed.
    cls.def(
        "learn",
        [](PyEM& self, PyDataset& data, PyNetwork& net, Matches matching, const std::vector<std::string>& fixed) {
            EmLearn(&self, data, net, matching, NodeIdsToHandles(&net.net, fixed, "EM.Learn as a fixed node"));
        },
        kDocBelow, py::arg("data"), py::arg("net"), py::arg("matching"), py::arg("fixed_nodes"));
    // The full text hangs on this last overload; the two above carry only `kDocBelow`. A change in
    // what `learn` does with fixed nodes has to be described here.
    cls.def(
        "learn",
        [](PyEM& self, PyDataset& data, PyNetwork& net, Matches matching) {
            EmLearn(&self, data, net, matching, std::vector<int>());
        },
        R"doc(Performs EM learning

Learns the tables of the network's nodes from the data, in place, by expectation-maximization:
each iteration takes the expected counts of every family under each record's evidence (an E step
over all records) and sets the tables from them (an M step). It starts from random tables (the
default, seeded by set_seed), from uniform ones (set_uniformize_parameters(True)) or from the
network's own (both off), and stops as soon as the data's log-likelihood grows by less than
0.01 % from one iteration to the next (or stops growing); there is no limit on the number of
iterations. On complete data of a static network, without fixed nodes, it does not iterate: it
counts. A row no record reaches (no expected count) keeps the values the iterations started from:
random ones by default, uniform ones, or the network's own. Where it counts, such a row becomes
uniform, or keeps the network's own with an equivalent sample size above 0 and both switches off.
In a dynamic network every temporal table is learned from sequences (a record per sequence, a
column per node and slice).

Args:
    data (DataSet): the data; missing cells are allowed.
    net (Network): the network whose tables are learned.
    matching (list[DataMatch]): which column goes with which node (DataSet.match_network gives it).
    fixed_nodes (list[int] | list[str]): nodes whose tables stay as they are, as handles or as
        identifiers; none when left out.

Raises:
    TOLVAException: -3 for an identifier that names no node (the message names it); -2 for a fixed
        handle that names no node, a match that names no node or column, or a match made by
        DataSet.match_network whose node has changed since (deleted and its handle given to another,
        an outcome inserted, deleted or moved), since the data's states were made its outcome
        indices then; -42 for a record whose probability cannot be computed or comes out as no
        number in [0, 1] (the message names the record and why), or whose counts no join tree can
        hold; -43 for a family no record's count reaches
        ("EM: please run with relevance enabled" with relevance off, "EM: not all counts updated"
        with it on, then the node and why); -51 for a node kind EM does not learn (a decision,
        say); the message says why. The last score is then unchanged. Records next to
        deterministic nodes (a truth table, or a row of 0s and a 1), fixed or learned, are counted
        with relevance on and off alike.

Example:
    em = EM()
    em.set_seed(1)
    em.learn(data, net, data.match_network(net))
    em.get_last_score())doc", py::arg("data"), py::arg("net"), py::arg("matching"));
    // Reads the wrapper's own field, not the engine, which is why a failed `learn` does not show
    // in it.
    cls.def("get_last_score", [](const PyEM& self) { return self.lastScore; }, R"doc(Gets score after last EM run

Returns:
    float: the data's log-likelihood under the tables the last iteration of the last successful
    learn started from (under the counted tables, when it counted); 0.0 before one.)doc");
    // The engine refuses the size while a switch is on; Python sees no error then. A negative size is the
    // caller's mistake whatever the switches, and is refused here.
    cls.def(
        "set_eq_sample_size",
        [](PyEM& self, int size) {
            // Tested on the int, before the engine sees it; 0 passes and means no prior weight.
            if (size < 0) {
                RaiseStatus(1, "EM.SetEqSampleSize", "The equivalent sample size must not be negative");
            }
            // The float holds whole numbers exactly up to 16777216; 16777217 would be stored as
            // 16777216. Order matters for callers: on a new object random tables are on, so a size
            // of 5 is dropped, but after `set_randomize_parameters(False)` it is kept.
            self.em.SetEqSampleSize(static_cast<float>(size));
        },
        R"doc(Sets equivalent sample size for EM

Sets how many records the network's own tables count as, a prior that learning adds to the data's
counts. It takes effect only while neither randomized nor uniformized start tables are chosen
(both switches off: the tables are then the prior); otherwise it is ignored, without an error.

Args:
    size (int): the equivalent sample size, 0 or more (0 by default: the data alone).

Raises:
    TOLVAException: 1 for a negative size.)doc", py::arg("size"));
    // Rounds to the nearest whole number, where a plain cast would cut 2.9999 down to 2. `lround`
    // returns a long, hence the second conversion.
    cls.def(
        "get_eq_sample_size", [](const PyEM& self) { return static_cast<int>(std::lround(self.em.GetEqSampleSize())); },
        R"doc(Gets equivalent sample size for EM

Returns:
    int: the equivalent sample size (0 by default; 1 once randomized or uniformized start tables
    were chosen).)doc");
    // Only forwards the value; the link to the other switch and to the sample size is the
    // engine's. Turning this on after setting a size of 5 loses the 5, and `get_eq_sample_size`
    // then gives 1.
    cls.def(
        "set_randomize_parameters", [](PyEM& self, bool value) { self.em.SetRandomizeParameters(value); },
        R"doc(Enables or disables random parameter initialization

Args:
    value (bool): True (the default) to start from random tables, drawn with the seed of set_seed;
        this also turns uniformized tables off and sets the equivalent sample size to 1. False
        changes nothing else.)doc", py::arg("value"));
    cls.def(
        "get_randomize_parameters", [](const PyEM& self) { return self.em.GetRandomizeParameters(); },
        R"doc(Checks if EM should randomize parameters

Returns:
    bool: whether EM starts from random tables (True by default).)doc");
    // A Python integer outside the range of a C++ int is refused by pybind11 with a TypeError
    // before the lambda runs.
    cls.def(
        "set_seed", [](PyEM& self, int seed) { self.em.SetSeed(seed); }, R"doc(Sets random seed for EM

Args:
    seed (int): the seed of the random start tables; 0 (the default) seeds from the clock, any other
        value repeats a run.)doc", py::arg("seed"));
    cls.def("get_seed", [](const PyEM& self) { return self.em.GetSeed(); }, R"doc(Gets random seed for EM

Returns:
    int: the seed, 0 for the clock.)doc");
    // Of two calls with True, the later one wins: random then uniform leaves uniform on and random
    // off. To start from the network's own tables, both switches have to be off.
    cls.def(
        "set_uniformize_parameters", [](PyEM& self, bool value) { self.em.SetUniformizeParameters(value); },
        R"doc(Enables or disables parameter uniformization

Args:
    value (bool): True to start from uniform tables (forgetting the network's); this also turns
        random tables off and sets the equivalent sample size to 1. False changes nothing else.

Example:
    em.set_uniformize_parameters(True))doc", py::arg("value"));
    cls.def(
        "get_uniformize_parameters", [](const PyEM& self) { return self.em.GetUniformizeParameters(); },
        R"doc(Checks if parameters should be uniformized before EM

Returns:
    bool: whether EM starts from uniform tables (False by default).)doc");
    cls.def(
        "set_relevance", [](PyEM& self, bool value) { self.em.SetRelevance(value); }, R"doc(Sets relevance factor for EM

Args:
    value (bool): True to let the E step's belief updates use relevance (skip what a record's
        evidence cannot change), False (the default) to update whole networks. The counts of records
        that can happen are the same either way, records next to a deterministic node (a truth
        table, or a row of 0s and a 1) included; the setting chooses the text of learn's -43
        refusal.)doc",
        py::arg("value"));
    cls.def("get_relevance", [](const PyEM& self) { return self.em.GetRelevance(); }, R"doc(Gets relevance factor for EM

Returns:
    bool: whether the E step uses relevance (False by default).)doc");
    cls.def(
        "set_auto_slices", [](PyEM& self, bool value) { self.em.SetAutoSlices(value); },
        R"doc(Enables or disables auto slicing

Args:
    value (bool): True (the default) to give each record of a dynamic network's data (one
        sequence) as many slices as its columns reach, so that sequences of different lengths
        learn together; False to keep the network's slice count (grown where a column names a
        later slice).)doc", py::arg("value"));
    cls.def(
        "get_auto_slices", [](const PyEM& self) { return self.em.GetAutoSlices(); },
        R"doc(Gets whether auto slicing is enabled

Returns:
    bool: whether each sequence of a dynamic network's data gets as many slices as its columns
    reach (True by default).)doc");
    // Python's `copy` module looks for these two methods before it falls back on the pickling
    // protocol, so the refusal is what the caller meets. `memo` is the dictionary that
    // `copy.deepcopy` hands over.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
