#pragma once

// The likelihoods a solver's working copy took over from the caller's network. A value holds either
// an outcome or likelihoods, so a scenario that sets a node's outcome drops the node's likelihoods:
// they are put back whenever that outcome is cleared again, as the caller's hard evidence stays.

#include <map>
#include <vector>

class QUV_network;

class QUV_keptLikelihoods {
public:
    // Records the likelihoods of every node of net.
    void Record(const QUV_network& net);
    bool Has(int handle) const { return likelihoods_.count(handle) > 0; }
    // Whether the likelihoods give outcome o of the node weight 0: with that outcome set the evidence
    // cannot happen.
    bool RulesOut(int handle, int outcome) const;
    // Clears the node's entered evidence (when it holds any) and puts its likelihoods back.
    void ClearOutcome(QUV_network& net, int handle) const;
    // Whether some node's likelihoods give an outcome weight 0.
    bool HoldZero() const;

private:
    std::map<int, std::vector<double>> likelihoods_;
};
