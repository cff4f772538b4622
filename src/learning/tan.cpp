/*
 * Learns a tree-augmented naive Bayes network, in which the class variable is a parent of every
 * other variable and a tree links those others. Learn checks the data, rebuilds the network from
 * it, weighs each pair of non-class variables by their dependence given the class, reduces the
 * pairs to a spanning tree and directs it away from a random root. Parameters are estimated last,
 * since they need the finished arcs. Progress and time are checked between these stages, not
 * inside them.
 */
#include "learning/tan.h"

#include <cmath>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "inference/random_generator.h"
#include "learning/count_cache.h"
#include "learning/dataset.h"
#include "learning/parameter_estimation.h"
#include "learning/progress.h"

namespace {

// Reports the first problem found and stops. Learn goes on only when the result is 0, so the later
// stages can count on a valid class index, at least two variables and discrete, complete columns.
int CheckInput(const QUV_dataset& data, const std::string& classVariableId, QUV_logger& log) {
    if (data.FindVariable(classVariableId) < 0) {
        // An empty id is the class variable never given, not a variable of that name.
        const std::string text = classVariableId.empty() ? "TAN: class variable not found. No class variable was given"
                                                         : "TAN: class variable not found - " + classVariableId;
        return log.Log(-30, text.c_str());
    }
    if (data.GetNumberOfRecords() < 3) return log.Log(-1, "TAN: too few data points (at least 3 needed)\n");
    if (data.GetNumberOfVariables() < 2) return log.Log(-1, "TAN: too few variables (at least 2 needed)\n");
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
        const char* reason = nullptr;
        if (data.HasMissingValues(v)) {
            reason = "missing values not allowed";
        } else if (!data.IsDiscrete(v)) {
            reason = "continous variables not allowed";
        } else if (data.IsConstant(v)) {
            reason = "constant values not allowed";
        }
        if (reason) {
            const std::string text = std::string("TAN: ") + reason + "; variable: " + data.GetVariableId(v);
            return log.Log(-1, text.c_str());
        }
    }
    return 0;
}

// Walks the tree outwards from the root: each edge, taken in the tree's order once one of its ends is
// reached, becomes an arc from the reached end to the other.
int OrientTree(QUV_network& net, std::list<QUV_mstEdge> edges, int root, int classVariable, int variableCount) {
    std::vector<char> visited(static_cast<size_t>(variableCount), 0);
    visited[static_cast<size_t>(root)] = 1;
    while (!edges.empty()) {
        auto it = edges.begin();
        // Skips edges that touch no reached variable yet. With edges (1, 2) and (2, 3) and root 3,
        // the first is passed over, 3 -> 2 is added, and the next round starts again at the front
        // and adds 2 -> 1.
        while (it != edges.end() && !visited[static_cast<size_t>(it->first)] && !visited[static_cast<size_t>(it->second)]) {
            ++it;
        }
        // A forest: the rest is not reachable from the root (cannot happen for a spanning tree).
        if (it == edges.end()) break;
        const bool fromFirst = visited[static_cast<size_t>(it->first)] != 0;
        const int from = fromFirst ? it->first : it->second;
        const int to = fromFirst ? it->second : it->first;
        // Variable indices serve directly as node handles, so the network must number its nodes in
        // the order of the data columns.
        const int status = net.AddArc(from, to);
        if (status != 0) return status;
        visited[static_cast<size_t>(to)] = 1;
        edges.erase(it);
    }
    // The class is added as a parent here because it takes no part in the weighted edges. With
    // only two variables there are no edges at all, and this loop adds the single arc.
    for (int v = 0; v < variableCount; ++v) {
        if (v == classVariable) continue;
        const int status = net.AddArc(classVariable, v);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

// The weight is the conditional mutual information of x and y given the class, in bits, times the
// number of records. If a class state has 4 records and two binary variables always agree, 2
// records each way, each cell adds 2 * log2(4 * 2 / (2 * 2)) = 2, so that state adds 4.
std::vector<QUV_mstEdge> QUV_tan::ComputeEdgeWeights(QUV_countCache& counts, int classVariable) {
    const int n = counts.variableCount;
    const int classStates = counts.arities[static_cast<size_t>(classVariable)];
    std::vector<double> classCount(static_cast<size_t>(classStates));
    for (int c = 0; c < classStates; ++c) classCount[static_cast<size_t>(c)] = counts.GetCount({{classVariable, c}});

    std::vector<QUV_mstEdge> edges;
    std::vector<double> xc, yc;
    for (int x = 0; x < n; ++x) {
        if (x == classVariable) continue;
        const int rx = counts.arities[static_cast<size_t>(x)];
        // Runs over ordered pairs, so each pair of variables yields two edges, (x, y) and (y, x).
        for (int y = 0; y < n; ++y) {
            if (y == classVariable || y == x) continue;
            const int ry = counts.arities[static_cast<size_t>(y)];
            xc.assign(static_cast<size_t>(rx) * classStates, 0.0);
            yc.assign(static_cast<size_t>(ry) * classStates, 0.0);
            for (int c = 0; c < classStates; ++c) {
                for (int i = 0; i < rx; ++i) xc[static_cast<size_t>(i) * classStates + c] = counts.GetCount({{x, i}, {classVariable, c}});
                for (int j = 0; j < ry; ++j) yc[static_cast<size_t>(j) * classStates + c] = counts.GetCount({{y, j}, {classVariable, c}});
            }
            double w = 0.0;
            for (int i = 0; i < rx; ++i) {
                for (int c = 0; c < classStates; ++c) {
                    const double nxc = xc[static_cast<size_t>(i) * classStates + c];
                    // An empty cell contributes nothing. Skipping it here and below avoids
                    // dividing by zero and taking the logarithm of zero, which would turn the sum
                    // into NaN.
                    if (nxc == 0.0) continue;
                    for (int j = 0; j < ry; ++j) {
                        const double nxyc = counts.GetCount({{x, i}, {y, j}, {classVariable, c}});
                        if (nxyc == 0.0) continue;
                        // Integer products stay exact in a double, so exactly independent pairs give log2(1) = 0.
                        w += nxyc * std::log2(classCount[static_cast<size_t>(c)] * nxyc /
                                              (nxc * yc[static_cast<size_t>(j) * classStates + c]));
                    }
                }
            }
            edges.push_back(QUV_mstEdge{w, x, y});
        }
    }
    return edges;
}

int QUV_tan::Learn(const QUV_dataset& data, QUV_network& net, QUV_progress* progress, double* score) const {
    const std::time_t start = std::time(nullptr);
    int status = CheckInput(data, classVariableId, net.GetLogger());
    if (status != 0) return status;
    const int classVariable = data.FindVariable(classVariableId);
    const int variableCount = data.GetNumberOfVariables();

    // Checked before PrepareNetwork, so refused data leaves the caller's network as it was.
    if (const std::string why = data.NodeIdRefusal(); !why.empty()) {
        return net.GetLogger().Log(-2, ("TAN: " + why).c_str());
    }
    // The caller's data set is const, so preparing the network and matching are done on a local
    // copy.
    QUV_dataset copy(data);
    copy.PrepareNetwork(net);
    // Rebuilding replaced the network's content, its logger included.
    QUV_logger& log = net.GetLogger();
    // Matching checks every cell against its node's outcomes, so it runs before counting: the count
    // cache indexes by cell value and must never see a code outside the states.
    std::vector<QUV_dataMatch> matches;
    std::string message;
    status = copy.MatchNetwork(net, matches, message);
    if (status != 0) return log.Log(status, message.c_str());
    // Returns false when the run has to end, either because the hook asked for it or because
    // maxSearchTime seconds have passed. A limit of 0 or less means no time limit.
    auto checkpoint = [&]() {
        if (progress && !progress->Tick(nullptr, -1)) return false;
        return !(maxSearchTime > 0 && std::difftime(std::time(nullptr), start) > maxSearchTime);
    };
    if (!checkpoint()) return -99;

    std::vector<QUV_mstEdge> edges;
    {
        // The scope frees the cached counts as soon as the weights are known, before the tree and
        // the parameters are worked out.
        QUV_countCache counts(copy);
        if (countLimit != 0) counts.limit = countLimit;
        edges = ComputeEdgeWeights(counts, classVariable);
    }
    if (!checkpoint()) return -99;
    const std::vector<QUV_mstEdge> tree = QUV_mst_kruskal().Compute(edges, false);
    if (!checkpoint()) return -99;

    QUV_randomGenerator generator(seed);
    // The class cannot be the root because it is not in the tree: no edge would touch it and no
    // tree arc would be added. CheckInput guarantees a second variable, so the draw can succeed.
    int root = classVariable;
    while (root == classVariable) root = generator.UniformInt(static_cast<uint32_t>(variableCount));
    status = OrientTree(net, std::list<QUV_mstEdge>(tree.begin(), tree.end()), root, classVariable, variableCount);
    if (status != 0) return status;
    if (!checkpoint()) return -99;

    status = QUV_estimateParameters(net, copy, matches, score, 0.0);
    if (status != 0) return status;
    net.ArrangeAroundNode(classVariable);
    return 0;
}
