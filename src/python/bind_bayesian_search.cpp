/*
 * Exposes two structure learners to Python over one settings type: the random-restart search and
 * the greedy one, which is picked by a flag set when it learns. Setters write into the wrapper's
 * bs member and learn reads it, so a setting acts from the next learn on and stays for later ones.
 * Both learn methods go through LearnNetwork, which turns a failed status into an exception and a
 * good one into a new network owned by Python. Background knowledge goes in and comes out by copy,
 * so a learner and the script share no knowledge object.
 */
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
    // The search fills this local network, so whatever a failed run left in it goes away with the
    // throw and no half-built network reaches Python.
    QUV_network net;
    // score may be null, as the greedy learner asks for none. The settings come in as a const
    // reference: a run does not alter the seed or the knowledge held by the wrapper, and the next
    // learn starts from the same values.
    const int status = settings.Learn(data, net, nullptr, score, nullptr, nullptr);
    // Zero is success. Any other status, such as -1 for missing values, has to throw here, while
    // net is still alive to hand over its log and before the copy below.
    if (status != 0) RaiseStatusWithReasons(status, context, net.GetLogger());
    auto out = std::make_unique<PyNetwork>();
    out->net.Copy(net, 0);
    return out;
}

// A template because both wrappers keep their settings in a member named bs. Each call builds a
// separate object, which stays usable after the learner is gone. To change the knowledge, get it,
// edit it and pass it back to set_bk_knowledge.
template <class W>
PyBkKnowledge GetKnowledge(const W& self) {
    PyBkKnowledge out;
    out.bk = self.bs.bkKnowledge;
    return out;
}

}  // namespace

const char* ClassDoc(Of<PyBayesianSearch>) {
    return R"doc(Bayesian network structure learning using Bayesian scoring

Learns a network's structure and tables from complete discrete data by score-based search: hill
climbing under the BDeu score with a prior on arcs, from random starting graphs, restarted
iteration_count times (or for max_search_time seconds), within background knowledge. Its settings
are kept by the object; learn returns a new Network.

Constructors:
    BayesianSearch(): the defaults: 5 parents at most, 20 restarts, no time limit, link
        probability 0.1, prior link probability 0.001, prior sample size 50, seed 0 (the clock).
    BayesianSearch(other): a copy of another's settings and last score (copy.copy is refused).

Example:
    search = BayesianSearch()
    search.set_rand_seed(1)
    net = search.learn(data)
    for node in net.get_all_node_ids():
        print(node, "<-", net.get_parent_ids(node)))doc";
}

// The overloads differ in their number of arguments, so their order does not matter. The
// one-argument form is how a script duplicates a learner, since the copy protocol refuses; None
// does not bind to its reference and raises TypeError.
void AddConstructors(Of<PyBayesianSearch>) {
    auto cls = BoundClass<PyBayesianSearch>();
    cls.def(py::init<>());
    cls.def(py::init<const PyBayesianSearch&>());
}

// Setters store what they get without a range check. Integer settings go through index_caster: 5,
// True (as 1) and numpy integers are taken, while 5.0, np.float32(5) and an integer too large for
// an int raise TypeError. Keyword names come from py::arg, not from the lambda's parameter, so
// renaming an arg breaks scripts that pass it by keyword.
void AddMethods(Of<PyBayesianSearch>) {
    auto cls = BoundClass<PyBayesianSearch>();
    using Self = PyBayesianSearch;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& dataset) {
            // The score goes to a local first and is stored once LearnNetwork has returned. If one
            // learn scored -1200.5 and the next one throws, get_last_score still gives -1200.5.
            double score = 0.0;
            auto net = LearnNetwork(self.bs, dataset.data, "BayesianSearch.Learn", &score);
            self.lastScore = score;
            return net;
        },
        R"doc(Performs Bayesian structure learning

Searches for the structure of highest BDeu score (with the link prior) by hill climbing from
random starting graphs, iteration_count restarts (or until max_search_time), within the
background knowledge, and returns a new network with those arcs, its tables counted from the data
and its nodes laid out. Each distinct value of a column becomes an outcome, its identifier the
value made an identifier (5 becomes x5). The data must hold no missing value.

Args:
    dataset (DataSet): the data, discrete variables only.

Returns:
    Network: the learned network; get_last_score then gives its score.

Raises:
    TOLVAException: -1 for data the search refuses (missing values, continuous variables, fewer
        than 3 records) or forced arcs that form a directed cycle, the message saying why. The last
        score is then unchanged.

Example:
    search = BayesianSearch()
    search.set_rand_seed(1)          # repeatable; 0 seeds from the clock
    net = search.learn(data))doc", py::arg("dataset"));
    cls.def(
        "set_max_parents", [](Self& self, int value) { self.bs.maxParents = value; },
        R"doc(Sets the maximum number of parents for any node

Args:
    max_parents (int): the largest number of parents a node may get (5 by default).)doc", py::arg("max_parents"));
    cls.def(
        "get_max_parents", [](const Self& self) { return self.bs.maxParents; },
        R"doc(Gets the maximum number of parents for any node

Returns:
    int: the largest number of parents a node may get (5 by default).)doc");
    // The time limit and the iteration count are stored apart, and the limit wins while it is
    // above 0: with a count of 100 and a limit of 2, restarts go on for about 2 seconds whatever
    // the count, and setting the limit back to 0 puts the 100 in force again. The unit is whole
    // seconds, so 0.5 raises TypeError.
    cls.def(
        "set_max_search_time", [](Self& self, int value) { self.bs.maxSearchTime = value; },
        R"doc(Sets the maximum search time

Args:
    max_search_time (int): seconds of search: while above 0, restarts go on (one at least) until
        that much time has passed, in place of the iteration count; 0 (the default) for none.)doc", py::arg("max_search_time"));
    cls.def("get_max_search_time", [](const Self& self) { return self.bs.maxSearchTime; }, R"doc(Gets the maximum search time

Returns:
    int: the time limit in seconds, 0 for none.)doc");
    // The seed is a stored setting that learning does not advance, so with seed 1 two calls of
    // learn on the same object start from the same seed.
    cls.def(
        "set_rand_seed", [](Self& self, int value) { self.bs.seed = value; }, R"doc(Sets the random seed used in search

Args:
    rand_seed (int): the seed of the random restarts; 0 (the default) seeds them from the clock, so
        two runs may learn different networks; any other value repeats a run exactly.)doc",
        py::arg("rand_seed"));
    cls.def("get_rand_seed", [](const Self& self) { return self.bs.seed; }, R"doc(Gets the random seed used in search

Returns:
    int: the seed, 0 for the clock.)doc");
    cls.def(
        "set_iteration_count", [](Self& self, int value) { self.bs.iterationCount = value; },
        R"doc(Sets the number of search iterations

Args:
    iteration_count (int): the number of random restarts of the hill climbing (20 by default).)doc", py::arg("iteration_count"));
    cls.def(
        "get_iteration_count", [](const Self& self) { return self.bs.iterationCount; },
        R"doc(Gets the number of search iterations

Returns:
    int: the number of random restarts (20 by default).)doc");
    cls.def(
        "set_prior_sample_size", [](Self& self, int value) { self.bs.priorSampleSize = value; }, R"doc(Sets prior sample size

Args:
    prior_sample_size (int): the equivalent sample size of the BDeu score's prior (50 by default):
        larger values favour fewer arcs less.)doc",
        py::arg("prior_sample_size"));
    cls.def("get_prior_sample_size", [](const Self& self) { return self.bs.priorSampleSize; }, R"doc(Gets prior sample size

Returns:
    int: the BDeu equivalent sample size (50 by default).)doc");
    // Not to be confused with set_link_probability below: this value enters the score and so
    // changes which network counts as best, while the other shapes the graphs a restart begins
    // from. Both are doubles, which index_caster does not cover, so a Python int such as 1 is
    // accepted and becomes 1.0.
    cls.def(
        "set_prior_link_probability", [](Self& self, double value) { self.bs.priorLinkProbability = value; },
        R"doc(Sets prior probability for link existence

Args:
    link_probability (float): the prior probability of an arc, which the score weighs every arc by
        (0.001 by default).)doc", py::arg("link_probability"));
    cls.def(
        "get_prior_link_probability", [](const Self& self) { return self.bs.priorLinkProbability; },
        R"doc(Gets prior probability for link existence

Returns:
    float: the prior probability of an arc (0.001 by default).)doc");
    // The assignment replaces the knowledge held before; nothing is merged. Passing an empty
    // BkKnowledge() therefore lifts the constraints.
    cls.def(
        "set_bk_knowledge", [](Self& self, const PyBkKnowledge& bk) { self.bs.bkKnowledge = bk.bk; },
        R"doc(Sets background knowledge object

Copies the background knowledge in: forced and forbidden arcs and tiers the search keeps to.
Later changes to the object do not reach the learner.

Args:
    bk_knowledge (BkKnowledge): the knowledge. Its variables are matched to the data's columns by name
        when learning, in whatever order they were added (those of no column are left out); a
        knowledge without named variables, or matched already with match_data, names columns by
        index.)doc", py::arg("bk_knowledge"));
    cls.def("get_bk_knowledge", &GetKnowledge<Self>, R"doc(Gets background knowledge object

Returns:
    BkKnowledge: a copy of the learner's knowledge; changing it changes nothing until given back
    with set_bk_knowledge.)doc");
    cls.def(
        "set_link_probability", [](Self& self, double value) { self.bs.linkProbability = value; },
        R"doc(Sets the link probability prior

Args:
    link_probability (float): the probability that a starting graph of a restart holds a given arc
        (0.1 by default).)doc", py::arg("link_probability"));
    cls.def(
        "get_link_probability", [](const Self& self) { return self.bs.linkProbability; }, R"doc(Gets the link probability prior

Returns:
    float: the arc probability of the random starting graphs (0.1 by default).)doc");
    cls.def(
        "get_last_score", [](const Self& self) { return self.lastScore; }, R"doc(Gets the score of the last learned structure

Returns:
    float: the score (the log of the BDeu score with the link prior) of the network the last
    successful learn returned; 0.0 before one.)doc");
    // copy.copy and copy.deepcopy look for these names on the class, so both end in the refusal;
    // memo is the dictionary that copy.deepcopy passes along.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}

const char* ClassDoc(Of<PyGreedyThickThinning>) {
    return R"doc(Greedy Thick-Thinning algorithm for structure learning

Learns a network's structure and tables from complete discrete data: from an empty graph it adds
the arc that raises the BDeu score most while one does, then removes arcs while that raises it,
within background knowledge. Without background knowledge it draws nothing at random and always
learns the same network. learn returns a new Network.

Constructors:
    GreedyThickThinning(): the defaults (5 parents at most, no background knowledge).
    GreedyThickThinning(other): a copy of another's settings (copy.copy is refused).

Example:
    net = GreedyThickThinning().learn(data))doc";
}

void AddConstructors(Of<PyGreedyThickThinning>) {
    auto cls = BoundClass<PyGreedyThickThinning>();
    cls.def(py::init<>());
    cls.def(py::init<const PyGreedyThickThinning&>());
}

// The parent limit and the background knowledge are the settings offered here; other fields of bs,
// such as priorSampleSize, keep what construction gave them. Keyword names differ from those of
// BayesianSearch: learn takes data here and dataset there, so learn(dataset=d) raises TypeError on
// this class.
void AddMethods(Of<PyGreedyThickThinning>) {
    auto cls = BoundClass<PyGreedyThickThinning>();
    using Self = PyGreedyThickThinning;
    cls.def(
        "learn",
        [](Self& self, const PyDataset& data) {
            // Set at every call, before the search reads it, so the choice of algorithm holds
            // however the object was constructed. The BayesianSearch binding leaves the flag
            // alone. This write is also why self is not const.
            self.bs.greedyThickThinning = true;
            return LearnNetwork(self.bs, data.data, "GreedyThickThinning.Learn", nullptr);
        },
        R"doc(Performs greedy thick thinning structure learning

Adds, one at a time, the arc that raises the BDeu score most until none does (thickening), then
removes arcs while that raises it (thinning), within the background knowledge; returns a new
network with those arcs, its tables counted from the data and its nodes laid out. Without
background knowledge the result is the same each run. The data must hold no missing value.

Args:
    data (DataSet): the data, discrete variables only.

Returns:
    Network: the learned network.

Raises:
    TOLVAException: -1 for data the search refuses (missing values, continuous variables, too few
        records) or forced arcs that form a directed cycle, the message saying why.

Example:
    net = GreedyThickThinning().learn(data))doc", py::arg("data"));
    cls.def(
        "set_max_parents", [](Self& self, int count) { self.bs.maxParents = count; },
        R"doc(Sets maximum number of parents per node

Args:
    count (int): the largest number of parents a node may get (5 by default).)doc", py::arg("count"));
    cls.def(
        "get_max_parents", [](const Self& self) { return self.bs.maxParents; }, R"doc(Gets maximum number of parents per node

Returns:
    int: the largest number of parents a node may get (5 by default).)doc");
    cls.def("get_bk_knowledge", &GetKnowledge<Self>, R"doc(Gets background knowledge object

Returns:
    BkKnowledge: a copy of the learner's knowledge; changing it changes nothing until given back
    with set_bk_knowledge.)doc");
    cls.def(
        "set_bk_knowledge", [](Self& self, const PyBkKnowledge& bkk) { self.bs.bkKnowledge = bkk.bk; },
        R"doc(Sets background knowledge object

Copies the background knowledge in: forced and forbidden arcs and tiers the search keeps to.
Later changes to the object do not reach the learner.

Args:
    bkk (BkKnowledge): the knowledge. Its variables are matched to the data's columns by name
        when learning, in whatever order they were added (those of no column are left out); a
        knowledge without named variables, or matched already with match_data, names columns by
        index.)doc", py::arg("bkk"));
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
