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
    QUV_node& node = NodeHandleValidation(&net, handle);
    const QUV_nodeVal& value = NodeValueValidation(node);
    if (value.GetType() != QUV_VALUE_EQUATION_SAMPLES) {
        const QUV_doubleMatrix* table = value.GetMatrix();
        if (table == nullptr) RaiseError(-51, "Network.GetValue", NodeKindText(node) + ", whose value holds no table");
        return std::vector<double>(table->GetData(), table->GetData() + table->GetSize());
    }
    const auto& eq = static_cast<const QUV_equationEvaluation&>(value);
    const QUV_doubleMatrix* discretized = eq.GetMatrix();
    if (discretized->GetNumberOfDimensions() > 0) {
        return std::vector<double>(discretized->GetData(), discretized->GetData() + discretized->GetSize());
    }
    const auto& samples = eq.GetSamples();
    if (node.GetTemporalType() == QUV_PLATE) {
        std::vector<double> all;
        const int slices = eq.GetSliceCount();
        for (int s = 0; s < slices && s < static_cast<int>(samples.size()); ++s) {
            all.insert(all.end(), samples[s].begin(), samples[s].end());
        }
        return all;
    }
    if (eq.GetStdDev() == 0.0) return {eq.GetMean()};
    return samples.empty() ? std::vector<double>() : samples[0];
}

const QUV_equationEvaluation& EquationValue(QUV_network& net, int handle, const char* context) {
    DefinitionTypeValidation(&net, handle, QUV_TYPE_EQUATION, "Equation");
    const QUV_nodeVal& value = *NodeHandleValidation(&net, handle).GetValue();
    const auto* eq = dynamic_cast<const QUV_equationEvaluation*>(&value);
    // An equation definition always carries sample values; the guard keeps a broken network from crashing.
    if (eq == nullptr) RaiseError(-51, context, "The value of node '" + NodeIdText(*net.GetNode(handle)) + "' holds no samples");
    return *eq;
}

bool IsDiscretized(const QUV_equationEvaluation& eq) { return eq.GetMatrix()->GetNumberOfDimensions() > 0; }

bool IsValueDiscretized(QUV_network& net, int handle) { return IsDiscretized(EquationValue(net, handle, "Network.IsValueDiscretized")); }

std::vector<double> GetNodeSampleStats(QUV_network& net, int handle) {
    const QUV_equationEvaluation& eq = EquationValue(net, handle, "Network.GetNodeSampleStats");
    if (!eq.IsFlagSet(QUV_VALUE_VALID) || IsDiscretized(eq)) {
        const std::string id = NodeIdText(*net.GetNode(handle));
        RaiseError(
            1, "Network.GetNodeSampleStats",
            !eq.IsFlagSet(QUV_VALUE_VALID)
                ? "Value of node '" + id + "' is not valid: update the beliefs first"
                : "Node '" + id + "' holds discretized beliefs, not samples: its value came from tables");
    }
    double mean = 0.0, deviation = 0.0, minimum = 0.0, maximum = 0.0;
    eq.GetSampleStats(mean, deviation, minimum, maximum);
    return {mean, deviation, minimum, maximum};
}

PyMpeResults MostProbableExplanation(QUV_network& net) {
    std::vector<std::pair<int, int>> pairs;
    PyMpeResults results;
    const LogMark mark(net.GetLogger());
    mark.RaiseOnStatus(net.CalcMostProbableExplanation(pairs, results.prob_m1e, results.prob_e, 0, nullptr),
                       "Network.MostProbableExplanation");
    for (const auto& [node, state] : pairs) {
        results.mpe_nodes.push_back(node);
        results.mpe_states.push_back(state);
    }
    return results;
}

PyAnnealedMapResults AnnealedMap(QUV_network& net, const std::vector<int>& mapNodes, const PyAnnealedMapTuning* tuning) {
    int seed = 0;
    if (tuning) {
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
        RaiseOnLoggedStatus(net, "Network.AnnealedMap - invalid AnnealedMapTuning",
                            [&] { return net.SetAnnealedMapTuning(t); });
        seed = tuning->rand_seed;
    }
    std::vector<std::pair<int, int>> evidence;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_nodeVal* value = net.GetNode(h)->GetValue();
        if (value->HasEvidence()) evidence.emplace_back(h, value->GetEvidence());
    }
    QUV_intArray nodes, states;
    for (int h : mapNodes) nodes.Add(h);
    PyAnnealedMapResults results;
    // The search refuses the network or its evidence, never results: the log says what it refused.
    const LogMark mark(net.GetLogger());
    mark.RaiseOnStatus(net.CalcAnnealedMap(evidence, nodes, states, results.prob_m1e, results.prob_e, seed, nullptr),
                       "Network.AnnealedMap");
    results.map_states.assign(states.begin(), states.end());
    return results;
}

void MarginalizeNode(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.MarginalizeNode", [&] { return net.MarginalizeNode(handle, nullptr); });
}

// Every node's count tables in ascending handle order; a plate node's tables of temporal orders follow
// its own table, ascending by order.
std::vector<double> DistributedHelperEm(QUV_network& net) {
    NodeHandleValidation(&net, net.GetLastNode());
    std::vector<std::vector<QUV_doubleMatrix>> counts;
    RaiseOnLoggedStatus(net, "Network.DistributedHelperEM",
                        [&] { return QUV_distributedHelperEMAllOrders(net, false, counts); });
    std::vector<double> out;
    for (const std::vector<QUV_doubleMatrix>& orders : counts) {
        for (const QUV_doubleMatrix& m : orders) out.insert(out.end(), m.GetData(), m.GetData() + m.GetSize());
    }
    return out;
}

}  // namespace

void AddNetworkInferenceMethods(NetworkClass& cls) {
    cls.def(
           "update_beliefs",
           [](PyNetwork& self) {
               QUV_network& net = NetworkValidation(&self.net);
               net.GetLogger().Clear();
               const int status = net.UpdateBeliefs();
               if (status != 0) RaiseStatusWithLog(status, "Network.UpdateBeliefs", net.GetLogger());
           },
           "Updates all node beliefs")
        .def(
            "prob_evidence",
            [](PyNetwork& self) {
                QUV_network& net = NetworkValidation(&self.net);
                double p = 0.0;
                const LogMark mark(net.GetLogger());
                mark.RaiseOnStatus(net.CalcProbEvidence(p, 0), "Network.ProbEvidence");
                return p;
            },
            "Returns probability of evidence");
    cls.def(
           "most_probable_explanation",
           [](PyNetwork& self) { return MostProbableExplanation(NetworkValidation(&self.net)); },
           "Computes the Most Probable Explanation (MPE) for the current evidence")
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<int>& mapNodes, const PyAnnealedMapTuning& tuning) {
                return AnnealedMap(NetworkValidation(&self.net), mapNodes, &tuning);
            },
            "Performs MAP inference using simulated annealing", py::arg("map_nodes"), py::arg("tuning"))
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<std::string>& mapNodes, const PyAnnealedMapTuning& tuning) {
                return AnnealedMap(NetworkValidation(&self.net), NodeIdsToHandles(&self.net, mapNodes), &tuning);
            },
            "Performs MAP inference using simulated annealing", py::arg("map_nodes"), py::arg("tuning"))
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<int>& mapNodes) {
                return AnnealedMap(NetworkValidation(&self.net), mapNodes, nullptr);
            },
            "Performs MAP inference using simulated annealing", py::arg("map_nodes"))
        .def(
            "annealed_map",
            [](PyNetwork& self, const std::vector<std::string>& mapNodes) {
                return AnnealedMap(NetworkValidation(&self.net), NodeIdsToHandles(&self.net, mapNodes), nullptr);
            },
            "Performs MAP inference using simulated annealing", py::arg("map_nodes"))
        .def(
            "distributed_helper_em",
            [](PyNetwork& self) { return DistributedHelperEm(NetworkValidation(&self.net)); },
            "Creates distributed EM helper");
    DefNodeMethod(cls, "marginalize_node",
                  "Remove node from the network, and modify the definitions of the remaining nodes, so that the joint "
                  "probability distribution over the remaining variables in the network is unchanged",
                  &MarginalizeNode);
    DefNodeMethod(cls, "get_node_value", "Returns belief value of node", &GetValue);
    DefNodeMethod(cls, "is_value_discretized", "Returns true if node values are discretized", &IsValueDiscretized);
    DefNodeMethod(cls, "get_node_sample_stats", "Returns sample statistics for node", &GetNodeSampleStats);
}
