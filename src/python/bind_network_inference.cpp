// `Network`: belief updating, the probability of evidence and reading the node values that belief
// updating leaves.

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/equation_evaluation.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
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
        if (table == nullptr) RaiseError(-51, "Network.GetValue");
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
    if (eq == nullptr) RaiseError(-51, context);
    return *eq;
}

bool IsDiscretized(const QUV_equationEvaluation& eq) { return eq.GetMatrix()->GetNumberOfDimensions() > 0; }

bool IsValueDiscretized(QUV_network& net, int handle) { return IsDiscretized(EquationValue(net, handle, "Network.IsValueDiscretized")); }

std::vector<double> GetNodeSampleStats(QUV_network& net, int handle) {
    const QUV_equationEvaluation& eq = EquationValue(net, handle, "Network.GetNodeSampleStats");
    if (!eq.IsFlagSet(QUV_VALUE_VALID) || IsDiscretized(eq)) RaiseError(1, "Network.GetNodeSampleStats");
    double mean = 0.0, deviation = 0.0, minimum = 0.0, maximum = 0.0;
    eq.GetSampleStats(mean, deviation, minimum, maximum);
    return {mean, deviation, minimum, maximum};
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
                double p = 0.0;
                RaiseOnStatus(NetworkValidation(&self.net).CalcProbEvidence(p, 0), "Network.ProbEvidence");
                return p;
            },
            "Returns probability of evidence");
    DefNodeMethod(cls, "get_node_value", "Returns belief value of node", &GetValue);
    DefNodeMethod(cls, "is_value_discretized", "Returns true if node values are discretized", &IsValueDiscretized);
    DefNodeMethod(cls, "get_node_sample_stats", "Returns sample statistics for node", &GetNodeSampleStats);
}
