#pragma once

// QUV_familyScore: the score of one node with one parent set, the unit of score-based structure search.
//
// With k parents, n variables, prior arc probability p, r states of the node, q parent configurations,
// alpha = ESS / (r q), N_jk the records with parents in configuration j and the node in state k and
// N_j = sum_k N_jk:
//
//   score = k ln p + (n - 1 - k) ln(1 - p)
//         + sum_jk [lnGamma(alpha + N_jk) - lnGamma(alpha)]
//         - sum_j  [lnGamma(alpha r + N_j) - lnGamma(alpha r)]
//
// the log BDeu marginal likelihood of the family (equivalent sample size ESS) plus the log of a
// structure prior under which each of the n - 1 possible parents is present with probability p. Cells
// and configurations without records add 0, so only those some record has are visited; q is taken in
// floating point, so no parent set overflows it. The score of a graph is the sum of its families'.
//
// A record is made once for a parent set and never changed; the score is computed on first use.

#include <vector>

class QUV_countCache;

class QUV_familyScore {
public:
    // parents ascending, without the node; arities and counts stay owned by the caller.
    QUV_familyScore(int variableCount, int node, std::vector<int> parents, const std::vector<int>* arities,
                    QUV_countCache* counts, double priorLinkProbability, int priorSampleSize);

    double GetScore();
    // For a record whose score is already known (the search keeps a memo of scores).
    void SetScore(double score) {
        score_ = score;
        dirty_ = false;
    }
    int GetNode() const { return node_; }
    const std::vector<int>& GetParents() const { return parents_; }

private:
    int variableCount_;
    int node_;
    std::vector<int> parents_;
    const std::vector<int>* arities_;
    int priorSampleSize_;
    double priorLinkProbability_;
    QUV_countCache* counts_;
    double score_ = 0.0;
    bool dirty_ = true;
};
