/*
 * Builds a network in which one class node is the sole parent of all the other nodes, and learns
 * its tables. The data are checked, the network is rebuilt from a private copy, arcs are drawn
 * from the class node and the columns are matched to the nodes; then the tables are counted or,
 * when values are missing, fitted by EM. A nonzero status from the checks, an arc, the match or
 * the learning ends the run at once.
 */
#include "learning/naive_bayes.h"

#include <string>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning/parameter_estimation.h"

namespace {

int CheckInput(const QUV_dataset& data, QUV_logger& log) {
    if (data.GetNumberOfRecords() < 3) return log.Log(-1, "NaiveBayes: too few data points (at least 3 needed)");
    if (data.GetNumberOfVariables() < 2) return log.Log(-1, "NaiveBayes: too few variables (at least 2 needed)");
    bool seenDiscrete = false;
    bool seenContinuous = false;
    // The kinds seen accumulate over the columns, so a mixture is reported at the first variable
    // that differs from those before it: discrete, discrete, continuous names the third. For a
    // variable that is constant as well, the constant is the reason given.
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
        (data.IsDiscrete(v) ? seenDiscrete : seenContinuous) = true;
        const char* reason = nullptr;
        if (data.IsConstant(v)) {
            reason = "constant variables are not allowed";
        } else if (seenDiscrete && seenContinuous) {
            reason = "mixture of discrete and continuous variables is not allowed";
        }
        if (reason) {
            const std::string text = std::string("Naive Bayes: ") + reason + "; variable: " + data.GetVariableId(v);
            return log.Log(-1, text.c_str());
        }
    }
    return 0;
}

}  // namespace

int QUV_naiveBayes::Learn(const std::string& classVariableId, const QUV_dataset& data, QUV_network& net,
                          QUV_progress* progress, double* score) const {
    int status = CheckInput(data, net.GetLogger());
    if (status != 0) return status;
    const int classVariable = data.FindVariable(classVariableId);
    if (classVariable < 0) {
        // An empty id is the class variable never given, not a variable of that name.
        const std::string text = classVariableId.empty()
                                     ? "NaiveBayes: class variable not found. No class variable was given"
                                     : "NaiveBayes: class variable not found: " + classVariableId;
        return net.GetLogger().Log(-2, text.c_str());
    }

    // Unusable ids are refused here, while the caller's network still has its old content.
    if (const std::string why = data.NodeIdRefusal(); !why.empty()) {
        return net.GetLogger().Log(-2, ("NaiveBayes: " + why).c_str());
    }
    QUV_dataset copy(data);
    copy.PrepareNetwork(net);
    // Rebuilding replaced the network's content, its logger included.
    QUV_logger& log = net.GetLogger();
    // The index found in the caller's data still picks the class column in the copy, but the id
    // must come from the copy, which preparing may have renamed.
    const int classNode = net.FindNode(copy.GetVariableId(classVariable).c_str());
    if (classNode < 0) return log.Log(-2, "NaiveBayes: could not find specified class node in dataset");
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (h == classNode) continue;
        status = net.AddArc(classNode, h);
        if (status != 0) return status;
    }

    std::vector<QUV_dataMatch> matches;
    std::string message;
    status = copy.MatchNetwork(net, matches, message);
    if (status != 0) return log.Log(status, message.c_str());

    bool missing = false;
    // Stops at the first gap: one incomplete column, the class included, sends the whole data set
    // to EM.
    for (int v = 0; v < copy.GetNumberOfVariables() && !missing; ++v) missing = copy.HasMissingValues(v);
    if (missing) {
        QUV_em em;
        em.SetUniformizeParameters(true);
        status = em.Learn(copy, net, matches, std::vector<int>(), score, progress);
    } else {
        status = QUV_estimateParameters(net, copy, matches, score, 0.0);
    }
    if (status != 0) return status;
    net.ArrangeAroundNode(classNode);
    return 0;
}
