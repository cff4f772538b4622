#pragma once

// QUV_structureSearch: one run of greedy hill climbing over directed acyclic graphs under the family
// score (family_score.h), with the move rules of QUV_searchGraph.
//
// Variables are numbered 0 .. n-1: variable i is column i of the data set and the i-th live node of the
// network in handle order. A climb repeatedly applies the best legal single-arc change (the highest
// gain over every pair (j, i)) until no change raises the score.
//
// What is cached, so that a pass costs about n evaluations instead of n^2:
// - every family score ever computed, by (node, parent set): a family is scored once per run;
// - per child i, its best move with its gain and the family records it would produce, and per pair
//   (j, i) whether its result is in that record (`evaluated`). Applying a move clears the record of each
//   child whose family changed and the bits of exactly the pairs whose result depends on a changed
//   family; a recorded best that a move made illegal fails the legality check and the child is evaluated
//   in full again. The choice is therefore that of a full evaluation: among equal gains the
//   lowest-numbered child wins, and within a child the move found first (lowest j).

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/array.h"
#include "inference/random_generator.h"
#include "learning/count_cache.h"
#include "learning/data_match.h"
#include "learning/family_score.h"
#include "learning/search_graph.h"

class QUV_network;
class QUV_dataset;

class QUV_structureSearch {
public:
    QUV_structureSearch();
    ~QUV_structureSearch();
    QUV_structureSearch(const QUV_structureSearch&) = delete;
    QUV_structureSearch& operator=(const QUV_structureSearch&) = delete;

    // n is the network's node count; the cache counts `data` under the budget when it is not 0.
    // Constraints (n x n, or empty) stay owned by the caller. The number of states of each variable is
    // that of its node.
    void Init(QUV_network& network, const QUV_dataset& data, const std::vector<QUV_dataMatch>& matches,
              int iterationCount, const std::vector<uint8_t>* constraints, double linkProbability,
              double priorLinkProbability, int maxParents, int priorSampleSize, int seed, int maxSearchTime,
              uint64_t cacheLimit);

    // Makes the graph current: families from its columns, move records forgotten.
    void SetGraph(const std::vector<int16_t>& graph);
    // Climbs from the current graph, never applying an operator of the excluded list; on return the
    // current graph is a local optimum and GetCurrentScore its score.
    void Climb(const std::vector<int>& excluded);
    void ResetMoveCache();

    int GetVariableCount() const { return n_; }
    const std::vector<int16_t>& GetCurrent() const { return current_; }
    double GetCurrentScore() const { return currentScore_; }
    const QUV_intArray& GetHandles() const { return handles_; }
    QUV_randomGenerator& GetGenerator() { return generator_; }
    int GetMaxParents() const { return maxParents_; }
    // The score of a node with a parent set (ascending), from the memo when it was scored before.
    double ScoreFamily(int node, const std::vector<int>& parents);

private:
    struct KeyHash {
        size_t operator()(const std::vector<int>& key) const;
    };

    int OperatorFor(int j, int i) const;
    // Evaluates the move of pair (j, i); false when it is not allowed.
    bool Evaluate(int j, int i);
    std::unique_ptr<QUV_familyScore> MakeFamily(int node, std::vector<int> parents);
    uint8_t& EvaluatedBit(int j, int i) { return evaluated_[static_cast<size_t>(j) * n_ + i]; }

    int n_ = 0;
    int iterationCount_ = 0;
    const std::vector<uint8_t>* constraints_ = nullptr;
    int priorSampleSize_ = 50;
    double linkProbability_ = 0.1;
    double priorLinkProbability_ = 0.001;
    int seed_ = 0;
    int maxSearchTime_ = 0;
    int maxParents_ = 5;
    double currentScore_ = 0.0;
    QUV_intArray handles_;
    QUV_searchGraph graph_;
    QUV_randomGenerator generator_;
    std::vector<int16_t> current_;
    std::vector<uint8_t> evaluated_;
    std::vector<std::unique_ptr<QUV_familyScore>> families_;
    std::vector<std::unique_ptr<QUV_familyScore>> candidates_;
    std::vector<std::unique_ptr<QUV_familyScore>> otherCandidates_;
    std::vector<int> arities_;
    std::vector<int> bestOther_;
    std::vector<uint8_t> bestIsCurrent_;
    std::vector<double> bestGain_;
    std::vector<int> bestOperator_;
    std::unique_ptr<QUV_countCache> counts_;
    std::unordered_map<std::vector<int>, double, KeyHash> memo_;
    std::vector<int> key_;
};
