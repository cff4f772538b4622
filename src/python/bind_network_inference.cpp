// `Network`: belief updating, the probability of evidence and reading the node values that belief
// updating leaves.

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/equation_evaluation.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "learning/em_counts.h"
#include "python/bind_network.h"
#include "python/errors.h"

namespace py = pybind11;

namespace {

// The value's cells in storage order; for equation samples the discretized beliefs, the samples of
// every slice of a plate node, the mean alone when the samples do not vary, or the sample vector.
std::vector<double> GetValue(QUV_network& net, int handle) {
    // Raises for a handle that names no node, so the reference can be used below without a further
    // test.
    QUV_node& node = NodeHandleValidation(&net, handle);
    // Stops a value that the last update did not leave valid, which the method's documentation
    // gives as code -4. The cells must not be read before this passes.
    const QUV_nodeVal& value = NodeValueValidation(node);
    // The type tag decides the layout: every other kind of value is one matrix, while equation
    // samples need the case analysis further down. The static_cast below relies on this branch
    // having returned.
    if (value.GetType() != QUV_VALUE_EQUATION_SAMPLES) {
        const QUV_doubleMatrix* table = value.GetMatrix();
        // A value can pass the validity check and still have no matrix, so the pointer is tested
        // before its size and data are read.
        if (table == nullptr) RaiseError(-51, "Network.GetValue", NodeKindText(node) + ", whose value holds no table");
        // Copies the cells into a new vector, so the list Python gets does not change with a later
        // update. The order is that of storage: a 2 x 3 table gives six numbers, the three of row
        // 0 and then the three of row 1.
        return std::vector<double>(table->GetData(), table->GetData() + table->GetSize());
    }
    // No dynamic_cast is needed because the type tag was tested above. EquationValue starts from
    // the definition's type instead and therefore does test the cast.
    const auto& eq = static_cast<const QUV_equationEvaluation&>(value);
    const QUV_doubleMatrix* discretized = eq.GetMatrix();
    // A matrix with no dimensions is the mark of a value held as samples; one or more dimensions
    // mean interval probabilities. IsDiscretized makes the same test, and the two must agree, or
    // is_value_discretized would misreport what this function returns.
    if (discretized->GetNumberOfDimensions() > 0) {
        return std::vector<double>(discretized->GetData(), discretized->GetData() + discretized->GetSize());
    }
    // Samples are held as one vector per slice: the first index is the slice, the second the
    // sample. A node outside the plate uses slice 0 alone.
    const auto& samples = eq.GetSamples();
    // Plate nodes are handled before the test for constant samples, so they return the samples of
    // their slices even when none of them vary. The length then still tells how the list divides
    // into slices.
    if (node.GetTemporalType() == QUV_PLATE) {
        std::vector<double> all;
        const int slices = eq.GetSliceCount();
        // Both limits matter. The slice count leaves out vectors beyond the current slices, and
        // the size test prevents reading past the end when fewer vectors are stored: with 10
        // slices and 4 vectors the loop stops after 4.
        for (int s = 0; s < slices && s < static_cast<int>(samples.size()); ++s) {
            // Slices are appended in ascending order with nothing between them. With 3 slices of
            // 1000 samples the result has 3000 numbers, and slice 1 starts at index 1000.
            all.insert(all.end(), samples[s].begin(), samples[s].end());
        }
        return all;
    }
    // Constant samples collapse to a list of one number, so a caller cannot take the length as the
    // sample count: samples all equal to 2.5 give [2.5]. The comparison is exact, and a NaN
    // deviation is not equal to zero, so such a node goes on to return its samples.
    if (eq.GetStdDev() == 0.0) return {eq.GetMean()};
    // The test for an empty outer vector comes first because samples[0] would otherwise read an
    // element that does not exist; the caller then gets an empty list.
    return samples.empty() ? std::vector<double>() : samples[0];
}

// Common entry of IsValueDiscretized and GetNodeSampleStats: it turns a handle into the equation
// value behind it or raises under the caller's context. It does not test whether the value is
// valid, so a caller that reads numbers must do so itself. The reference points into the network
// and should not be kept past a change to it.
const QUV_equationEvaluation& EquationValue(QUV_network& net, int handle, const char* context) {
    // The definition's type is checked before the value is fetched, so a node of another kind is
    // reported as the wrong type and not as a value without samples.
    DefinitionTypeValidation(&net, handle, QUV_TYPE_EQUATION, "Equation");
    const QUV_nodeVal& value = *NodeHandleValidation(&net, handle).GetValue();
    // The pointer form of dynamic_cast gives null when the value is of another class, which the
    // test below turns into an exception.
    const auto* eq = dynamic_cast<const QUV_equationEvaluation*>(&value);
    // An equation definition always carries sample values; the guard keeps a broken network from crashing.
    if (eq == nullptr) RaiseError(-51, context, "The value of node '" + NodeIdText(*net.GetNode(handle)) + "' holds no samples");
    return *eq;
}

// Looks only at the number of dimensions, never at the cells, so the answer does not depend on
// whether the value is valid.
bool IsDiscretized(const QUV_equationEvaluation& eq) { return eq.GetMatrix()->GetNumberOfDimensions() > 0; }

// Unlike GetNodeSampleStats, this does not test QUV_VALUE_VALID. It reports the form of the value
// as it stands, also when that value is out of date.
bool IsValueDiscretized(QUV_network& net, int handle) { return IsDiscretized(EquationValue(net, handle, "Network.IsValueDiscretized")); }

// Returns four numbers in a fixed order: mean, deviation, minimum, maximum. Python code reads them
// by position, so reordering them would change results without an error.
std::vector<double> GetNodeSampleStats(QUV_network& net, int handle) {
    const QUV_equationEvaluation& eq = EquationValue(net, handle, "Network.GetNodeSampleStats");
    // Both conditions must be excluded before the statistics are asked for: a value that is not
    // valid has no current samples to describe, and a discretized one holds probabilities.
    if (!eq.IsFlagSet(QUV_VALUE_VALID) || IsDiscretized(eq)) {
        const std::string id = NodeIdText(*net.GetNode(handle));
        // One raise serves both cases and chooses its text by testing validity first. A value that
        // is both invalid and discretized therefore gets the advice to update the beliefs, as its
        // present form may change with that update.
        RaiseError(
            1, "Network.GetNodeSampleStats",
            !eq.IsFlagSet(QUV_VALUE_VALID)
                ? "Value of node '" + id + "' is not valid: update the beliefs first"
                : "Node '" + id + "' holds discretized beliefs, not samples: its value came from tables");
    }
    double mean = 0.0, deviation = 0.0, minimum = 0.0, maximum = 0.0;
    // The engine writes its results through the four references, so their order here must match
    // its parameters. Two swapped arguments would still compile, all being doubles.
    eq.GetSampleStats(mean, deviation, minimum, maximum);
    return {mean, deviation, minimum, maximum};
}

// Runs the engine's search and splits its list of (node, state) pairs into two parallel lists.
// Entry i of mpe_states belongs to entry i of mpe_nodes, and both keep the order in which the
// engine returned the pairs.
PyMpeResults MostProbableExplanation(QUV_network& net) {
    std::vector<std::pair<int, int>> pairs;
    PyMpeResults results;
    // The mark has to exist before the engine call whose messages it reports. Nothing here clears
    // the log, in contrast to update_beliefs.
    const LogMark mark(net.GetLogger());
    // The engine call is an argument, so it finishes before RaiseOnStatus looks at the status.
    // Both probabilities are written straight into results, which is discarded if the status
    // raises.
    mark.RaiseOnStatus(net.CalcMostProbableExplanation(pairs, results.prob_m1e, results.prob_e, 0, nullptr),
                       "Network.MostProbableExplanation");
    // Pushing to both lists in the same step keeps them equal in length. The pairs (0, 1) and (3,
    // 0) give mpe_nodes [0, 3] and mpe_states [1, 0].
    for (const auto& [node, state] : pairs) {
        results.mpe_nodes.push_back(node);
        results.mpe_states.push_back(state);
    }
    return results;
}

// Works in three steps: store the tuning if one is given, collect the evidence from the nodes,
// then run the search. A null tuning skips the first step, so the search uses the schedule already
// in the network. The four Python overloads all end here, those with identifiers after turning
// them into handles.
PyAnnealedMapResults AnnealedMap(QUV_network& net, const std::vector<int>& mapNodes, const PyAnnealedMapTuning* tuning) {
    // Stays 0 when no tuning is given, which by the method's documentation means a seed taken from
    // the clock, so two such calls may give different answers.
    int seed = 0;
    if (tuning) {
        // The fields are copied one by one from the Python record into the engine's own struct. A
        // field added to both must be copied here too, or the value set in Python would have no
        // effect.
        QUV_annealedMapTuning t;
        t.speed = tuning->speed;
        t.t_min = tuning->t_min;
        t.t_init = tuning->t_init;
        t.k_reheat = tuning->k_reheat;
        t.k_map = tuning->k_map;
        t.k_rfc = tuning->k_rfc;
        t.num_cycle = tuning->num_cycle;
        t.i_reheat_steps = tuning->i_reheat_steps;
        t.i_stop_steps = tuning->i_stop_steps;
        // The tuning is stored in the network before the search and is not put back afterwards, so
        // it also holds for later calls without a tuning, even if this search fails. A refused
        // tuning raises here, before any evidence is collected.
        RaiseOnLoggedStatus(net, "Network.AnnealedMap - invalid AnnealedMapTuning",
                            [&] { return net.SetAnnealedMapTuning(t); });
        // The seed is no part of the stored schedule; it goes to this search alone. A later call
        // without a tuning reuses the schedule but starts again from seed 0.
        seed = tuning->rand_seed;
    }
    std::vector<std::pair<int, int>> evidence;
    // A negative handle ends the walk. In a network without nodes the first handle is already
    // negative, so the body does not run and the evidence list stays empty.
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_nodeVal* value = net.GetNode(h)->GetValue();
        // GetEvidence is asked only where HasEvidence holds. Each pair is (node handle, outcome
        // index): outcome 1 observed at node 4 is passed as (4, 1).
        if (value->HasEvidence()) evidence.emplace_back(h, value->GetEvidence());
    }
    QUV_intArray nodes, states;
    // Handles go over in the caller's order, without sorting or removing repeats, because the
    // states come back by position. They are not checked here; a bad one shows up as the status of
    // the engine call.
    for (int h : mapNodes) nodes.Add(h);
    PyAnnealedMapResults results;
    // The search refuses the network or its evidence, never results: the log says what it refused.
    const LogMark mark(net.GetLogger());
    // The search fills states and both probabilities by reference. If the status raises, the
    // function ends before the states are copied, so no partial result gets out.
    mark.RaiseOnStatus(net.CalcAnnealedMap(evidence, nodes, states, results.prob_m1e, results.prob_e, seed, nullptr),
                       "Network.AnnealedMap");
    // Moves from the engine's array to a std::vector, which pybind11 can turn into a Python list.
    // For map nodes [7, 2], entry 0 is the outcome of node 7 and entry 1 that of node 2.
    results.map_states.assign(states.begin(), states.end());
    return results;
}

// Once this succeeds the node no longer exists, so its handle must not be used again. Nothing here
// undoes a failure: as the method's documentation says, one that comes part way leaves the network
// partly changed, and a caller who needs the old network should keep a copy.
void MarginalizeNode(QUV_network& net, int handle) {
    // Called for its exception alone; the returned node is not needed. A handle that names no node
    // is thus refused before the engine starts to change the network.
    NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.MarginalizeNode", [&] { return net.MarginalizeNode(handle, nullptr); });
}

// Every node's count tables in ascending handle order; a plate node's tables of temporal orders follow
// its own table, ascending by order.
std::vector<double> DistributedHelperEm(QUV_network& net) {
    // Serves as the test for an empty network: with no nodes there is no last handle to validate,
    // so this raises before any counting. In a network that has nodes it passes.
    NodeHandleValidation(&net, net.GetLastNode());
    // The outer index runs over the nodes, the inner one over a node's tables, with its own table
    // first and those of its temporal orders after it.
    std::vector<std::vector<QUV_doubleMatrix>> counts;
    RaiseOnLoggedStatus(net, "Network.DistributedHelperEM",
                        [&] { return QUV_distributedHelperEMAllOrders(net, false, counts); });
    std::vector<double> out;
    for (const std::vector<QUV_doubleMatrix>& orders : counts) {
        // Tables are joined with no sizes or separators, so a reader has to work out the offsets
        // from the definitions. If the first node has 2 cells and the second 4, the second table
        // takes indices 2 to 5. Lists from several records can be added cell by cell only when
        // they come from networks of the same structure.
        for (const QUV_doubleMatrix& m : orders) out.insert(out.end(), m.GetData(), m.GetData() + m.GetSize());
    }
    return out;
}

}  // namespace

// Methods on the whole network are bound with cls.def and check the network in their lambdas.
// Those on a single node go through DefNodeMethod, which takes one function on a handle and offers
// it for handles and identifiers alike.
void AddNetworkInferenceMethods(NetworkClass& cls) {
    cls.def(
           "update_beliefs",
           [](PyNetwork& self) {
               QUV_network& net = NetworkValidation(&self.net);
               // Clears the log so that the exception below carries the messages of this update
               // alone. This must come before UpdateBeliefs; placed after it, the reasons for a
               // failure would be lost.
               net.GetLogger().Clear();
               const int status = net.UpdateBeliefs();
               // A failure raises, but values are not restored: the update may already have marked
               // them as not valid, so the previous beliefs cannot be counted on after an
               // exception.
               if (status != 0) RaiseStatusWithLog(status, "Network.UpdateBeliefs", net.GetLogger());
           },
           R"doc(Updates all node beliefs

Solves the network under its current evidence and leaves the results in the node values, which
get_node_value reads. A Bayesian network is solved by the algorithm of set_bayesian_algorithm
(exact join trees by default), a network with decision or utility nodes by the influence-diagram
algorithm of set_influence_diagram_algorithm, a network of equation nodes by simulation (or over
discretized tables where evidence needs them), and a dynamic network over its slices. With
targets set (set_target) only the values the targets need are computed; the values computed are
those computed without targets. Nothing updates by itself: call it again after any change.

Raises:
    TOLVAException: the message says why and names the node; among the codes: -43 for evidence
        that cannot happen; -4 for a table row whose sum is zero, negative or not finite; -5 when
        a sampling algorithm has no usable samples, and under LBP for evidence that cannot happen;
        -42 when the join tree or a count would need more memory than the machine has; -1 for an
        algorithm that does not apply (PEARL on a network with loops); -2 for an influence diagram the solver refuses. A failed update leaves
        no value valid but those of nodes that hold evidence, and for -43 the values of the parts
        of the network the impossible evidence does not reach; a failed update of an influence
        diagram leaves not even the observed nodes valid (solving starts by marking every value
        not valid).

Example:
    net.set_evidence("WetGrass", "yes")
    net.update_beliefs()
    net.get_node_value("Rain"))doc")
        .def(
            "prob_evidence",
            [](PyNetwork& self) {
                QUV_network& net = NetworkValidation(&self.net);
                double p = 0.0;
                const LogMark mark(net.GetLogger());
                // The probability is written to p by reference and returned only if the status did
                // not raise, so the initial 0.0 cannot be mistaken for the answer of a failed
                // call.
                mark.RaiseOnStatus(net.CalcProbEvidence(p, 0), "Network.ProbEvidence");
                return p;
            },
            R"doc(Returns probability of evidence

The probability of the current evidence, every likelihood (set_virtual_evidence) weighed in,
computed exactly; 1.0 without evidence, 0.0 for evidence that cannot happen. In a dynamic network,
the evidence of every slice, as unroll gives the network. A probability below about 1e-308 comes
back as the nearest subnormal double, with fewer digits.

Returns:
    float: P(evidence).

Raises:
    TOLVAException: -51 for a network holding a decision, utility or equation node (the message
        names it); -42 for possible evidence whose probability lies below the smallest double;
        -4 for a table row that cannot be read (its sum zero, negative or not finite).

Example:
    net.set_evidence("WetGrass", "yes")
    net.prob_evidence()          # 0.26)doc");
    cls.def(
           "most_probable_explanation",
           [](PyNetwork& self) { return MostProbableExplanation(NetworkValidation(&self.net)); },
           R"doc(Computes the Most Probable Explanation (MPE) for the current evidence

The most probable joint outcome of every node without evidence, given the evidence: exact, by
max-product over join trees, where they fit within the size limit of exact updating, and by an
annealed search beyond it (from a fixed seed: the same network and evidence give the same
explanation). A dynamic network is explained as unroll gives it, every slice's nodes included.

Returns:
    MpeResults: mpe_nodes, the handles of the nodes without evidence in ascending order (in a
    dynamic network, handles of the unrolled network: UnrollResults.mapping names the copies);
    mpe_states, the outcome index of each, in the same order; prob_m1e, the probability of that
    joint outcome given the evidence; prob_e, the probability of the evidence.

Raises:
    TOLVAException: -43 for evidence that cannot happen; -51 for a network holding a decision,
        utility or equation node; -42 for evidence whose probability lies below the smallest
        double.

Example:
    mpe = net.most_probable_explanation()
    dict(zip(mpe.mpe_nodes, mpe.mpe_states)))doc")
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<int>& mapNodes, const PyAnnealedMapTuning& tuning) {
                // pybind11 tries overloads in the order they are registered. A list of integers
                // matches here, a list of strings fails to convert and falls to the next one, and
                // a call without a tuning passes on to the last two. An empty list fits both
                // element types, so the handle form takes it.
                return AnnealedMap(NetworkValidation(&self.net), mapNodes, &tuning);
            },
            kDocBelow, py::arg("map_nodes"), py::arg("tuning"))
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<std::string>& mapNodes, const PyAnnealedMapTuning& tuning) {
                // Identifiers are turned into handles in the same order before AnnealedMap starts.
                // An unknown identifier therefore raises before the tuning is stored in the
                // network.
                return AnnealedMap(NetworkValidation(&self.net), NodeIdsToHandles(&self.net, mapNodes, "Network.AnnealedMap as a MAP node"), &tuning);
            },
            kDocBelow, py::arg("map_nodes"), py::arg("tuning"))
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<int>& mapNodes) {
                // The null pointer, not a default-built tuning, stands for no tuning: by the
                // documentation below, a default record holds zeros, which the engine refuses.
                return AnnealedMap(NetworkValidation(&self.net), mapNodes, nullptr);
            },
            kDocBelow, py::arg("map_nodes"))
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<std::string>& mapNodes) {
                // Registered last and carrying the full text for all four forms. pybind11 joins
                // the texts of overloads into one docstring, so the others only need to point
                // below.
                return AnnealedMap(NetworkValidation(&self.net), NodeIdsToHandles(&self.net, mapNodes, "Network.AnnealedMap as a MAP node"), nullptr);
            },
            R"doc(Performs MAP inference using simulated annealing

Searches, by simulated annealing, for the most probable joint outcome of the given nodes under the
current evidence (every other node without evidence summed out). A node among them whose outcome
the evidence gives (observed, forced by other evidence, or controlled) holds that outcome; the
search moves the others. The search is approximate: its answer may fall short of the best one on
hard problems. In a dynamic network the evidence of every slice counts, and a plate node's copy in
a later slice is named by its handle in the unrolled network (UnrollResults.mapping).

Args:
    map_nodes (list[int] | list[str]): the nodes to explain, as handles or as identifiers.
    tuning (AnnealedMapTuning): the search's schedule, stored in the network for later searches
        (start from a record filled field by field: AnnealedMapTuning() holds zeros, which are
        refused). Its rand_seed seeds the search; 0 seeds it from the clock. Without it the search
        uses the network's stored tuning and a seed from the clock.

Returns:
    AnnealedMapResults: map_states, the outcome index of each node of map_nodes, in the same
    order; prob_m1e, the probability of that joint outcome given the evidence; prob_e, the
    probability of the evidence.

Raises:
    TOLVAException: -2 for a tuning outside its ranges (0.5 <= speed <= 0.99; t_min, t_init,
        k_reheat, num_cycle and i_reheat_steps above 0; t_min < t_init; i_stop_steps >=
        i_reheat_steps), which is then not stored, or for a handle that names no node; -3 for an
        identifier that names no node; -43 for evidence that cannot happen; -51 for a network
        holding a decision, utility or equation node.

Example:
    result = net.annealed_map(["Rain", "Sprinkler"])
    result.map_states            # one outcome index per node, in the order given)doc", py::arg("map_nodes"))
        .def(
            "distributed_helper_em",
            [](PyNetwork& self) { return DistributedHelperEm(NetworkValidation(&self.net)); },
            R"doc(Creates distributed EM helper

The expected counts of every family under the current evidence, as one E step of EM over a single
record: for each node, in ascending handle order, a table shaped as its definition table (one row
per configuration of its parents, the last parent varying fastest, the node's outcomes fastest of
all) holding the posterior probability of each family configuration. A dynamic network is counted
over every slice, each slice into the table its copy of a plate node reads: a plate node's own
table is followed by one table per temporal order it has, ascending, each shaped as that order's
temporal definition (all zeros for an order no slice reaches, as with fewer slices than the order).
Every family is counted, whatever the targets. Summing these lists over
records gives the counts EM would.

Returns:
    list[float]: the tables of all nodes, concatenated, node after node.

Raises:
    TOLVAException: -3 on a network without nodes; -43 for evidence that cannot happen (the
        message names the nodes), and for a family no count can reach, as that of a node with a
        controlled value and two or more parents, which the control cuts from them ("EM: please
        run with relevance enabled", then the node and why); -42 when a count cannot be computed; -51 for an influence
        diagram (the message names a decision or utility node), and in a dynamic network where a
        slice's copy of a plate node has no table to count into (a plate node with anchor parents,
        in the slices before its lowest temporal order).)doc");
    // Unlike the other node methods bound below, this one changes the network, so handles and
    // values read earlier should be fetched again after it.
    DefNodeMethod(cls, "marginalize_node",
                  R"doc(Remove node from the network, and modify the definitions of the remaining nodes, so that the joint probability distribution over the remaining variables in the network is unchanged

Deletes the node and folds its table into its children's, reversing arcs where needed, so that
the remaining nodes keep the joint distribution they had; the children become CPT nodes. A row
over parent outcomes that cannot occur is the one the tables give, as a control on those parents
reads it. The node's own evidence goes with it, as with delete_node (an observation, likelihoods,
a control, a number, the evidence of every slice of a plate node); every other node keeps its
evidence, so the beliefs left are those of the network with that node's evidence cleared.

Each row of a new table is read off a belief update by the network's algorithm, with the row's
parent outcomes entered: under a sampling algorithm, under LBP on a network with loops, and in a
network with equation nodes (which updates by sampling), the new tables are approximate.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node whose controlled child would
        become a parent of another child (the message says which); the code of an update that
        fails for a row whose parent outcomes can occur (-5 where sampling drew no useful sample;
        the message names the child and the outcomes); -51 for a decision or utility node, or a parent of one, whose
        children cannot take a probability table, for a child that would become a CPT node
        beside a CAST or DeMorgan node, and in a dynamic network where the plate cannot hold the
        result (the message says which).
        When it fails part way, the log says the network was left partly changed.)doc",
                  &MarginalizeNode);
    // The length of the list depends on the node and on how it was solved, as the branches of
    // GetValue show, so callers should not assume one number per outcome.
    DefNodeMethod(cls, "get_node_value", R"doc(Returns belief value of node

The value that the last update_beliefs left in the node, as one flat list:

- a chance node: its posterior probability of each outcome, in outcome order;
- in an influence diagram, a value has one block per configuration of the nodes that index it
  (get_value_indexing_parent_ids), the last varying fastest: for a chance node its beliefs given
  that configuration, for a decision the expected utility of each alternative, for a utility node
  one expected utility. Cells of configurations that cannot happen hold the undefined value
  2**-1021. Under FIND_BEST_POLICY the first decision without evidence holds an indicator, 1 at
  its best alternative and 0 elsewhere, and no other value is computed;
- a plate node of a dynamic network: one such row per time slice, slice 0 first;
- an equation node: the probabilities of its discretization intervals when its value was
  computed over tables (is_value_discretized), else its samples (those of every slice, slice 0
  first, for a plate node), or their mean alone when the samples do not vary.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[float]: the value's cells, the last dimension varying fastest.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 when its value is not valid (before the
        first update, after a change it depends on, or a node the last update did not compute):
        is_value_valid tells beforehand.

Example:
    net.update_beliefs()
    p_yes = net.get_node_value("Rain")[0])doc", &GetValue);
    // Useful before get_node_value on an equation node, since that method returns interval
    // probabilities and samples in the same kind of flat list.
    DefNodeMethod(cls, "is_value_discretized", R"doc(Returns true if node values are discretized

Whether the equation node's value holds probabilities of its discretization intervals (the
network was solved over tables, as evidence on a discrete child requires) rather than samples.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    bool: True for interval probabilities, False for samples.

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node.)doc", &IsValueDiscretized);
    // Raises for discretized beliefs, where get_node_value would return them; is_value_discretized
    // tells the two cases apart beforehand.
    DefNodeMethod(cls, "get_node_sample_stats", R"doc(Returns sample statistics for node

The statistics of an equation node's samples from the last update, over the finite samples of
every slice; NaN for each when no sample is finite.

Args:
    node_handle (int) / node_id (str): the equation node, by handle or by identifier.

Returns:
    list[float]: [mean, standard deviation (n - 1 denominator, 0 for fewer than two samples),
    minimum, maximum].

Raises:
    TOLVAException: -3 for a node that does not exist; -1 for a node that is not an equation node;
        1 when its value is not valid, or holds interval probabilities instead of samples.)doc", &GetNodeSampleStats);
}
