/*
 * Climbs from a given graph to a better-scoring one by applying the best single-arc change again
 * and again. Init prepares a run, SetGraph then builds one family record per variable, and Climb
 * needs both to have run. Each pass of Climb asks Evaluate for the moves whose gain is not yet
 * known, picks the best child and swaps in the family records prepared for that move. The graph
 * matrix, the family records and the legality tables describe the same graph and must change
 * together.
 */
#include "learning/structure_search.h"

#include <algorithm>
#include <limits>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/dataset.h"

namespace {

constexpr double kLowest = std::numeric_limits<double>::lowest();

}  // namespace

// Folds the elements in one by one, so their order matters. The map still compares whole keys, so
// a collision costs time but cannot return the wrong score.
size_t QUV_structureSearch::KeyHash::operator()(const std::vector<int>& key) const {
    uint64_t h = 1469598103934665603ull;
    for (int v : key) {
        h ^= static_cast<uint32_t>(v);
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

QUV_structureSearch::QUV_structureSearch() : generator_(1) {}

QUV_structureSearch::~QUV_structureSearch() = default;

void QUV_structureSearch::Init(QUV_network& network, const QUV_dataset& data,
                               const std::vector<QUV_dataMatch>& matches, int iterationCount,
                               const std::vector<uint8_t>* constraints, double linkProbability,
                               double priorLinkProbability, int maxParents, int priorSampleSize, int seed,
                               int maxSearchTime, uint64_t cacheLimit) {
    (void)matches;
    n_ = network.GetNumberOfNodes();
    iterationCount_ = iterationCount;
    constraints_ = constraints;
    linkProbability_ = linkProbability;
    priorLinkProbability_ = priorLinkProbability;
    maxParents_ = maxParents;
    priorSampleSize_ = priorSampleSize;
    seed_ = seed;
    maxSearchTime_ = maxSearchTime;
    handles_ = QUV_intArray();
    network.GetAllNodes(handles_);
    graph_.Init(n_, maxParents);
    generator_.Seed(seed);
    const size_t cells = static_cast<size_t>(n_) * static_cast<size_t>(n_);
    current_.assign(cells, 0);
    arities_.assign(static_cast<size_t>(n_), 0);
    for (int i = 0; i < n_ && i < handles_.GetSize(); ++i) {
        // The number of states comes from the node definition and not from the data, so states
        // that no record shows are counted too.
        arities_[static_cast<size_t>(i)] = network.GetNode(handles_[i])->GetDefinition()->GetNumberOfOutcomes();
    }
    counts_ = std::make_unique<QUV_countCache>(data);
    if (cacheLimit != 0) counts_->limit = cacheLimit;
    // Scores depend on the data and the prior settings, so none may survive into a new run.
    memo_.clear();
    families_.clear();
    families_.resize(static_cast<size_t>(n_));
    candidates_.clear();
    candidates_.resize(static_cast<size_t>(n_));
    otherCandidates_.clear();
    otherCandidates_.resize(static_cast<size_t>(n_));
    bestOther_.assign(static_cast<size_t>(n_), -1);
    bestIsCurrent_.assign(static_cast<size_t>(n_), 0);
    bestGain_.assign(static_cast<size_t>(n_), kLowest);
    bestOperator_.assign(static_cast<size_t>(n_), QUV_searchGraph::kNone);
    evaluated_.assign(cells, 0);
    // This must follow graph_.Init, which clears the constraints.
    if (constraints_ && !constraints_->empty()) graph_.SetConstraints(*constraints_);
}

double QUV_structureSearch::ScoreFamily(int node, const std::vector<int>& parents) {
    // The key is the node followed by its parents: node 3 with parents 0 and 2 gives {3, 0, 2}.
    // Parents must be ascending, or the same family would be stored and scored under several keys.
    key_.assign(1, node);
    key_.insert(key_.end(), parents.begin(), parents.end());
    auto found = memo_.find(key_);
    if (found != memo_.end()) return found->second;
    QUV_familyScore family(n_, node, parents, &arities_, counts_.get(), priorLinkProbability_, priorSampleSize_);
    const double score = family.GetScore();
    memo_.emplace(key_, score);
    return score;
}

std::unique_ptr<QUV_familyScore> QUV_structureSearch::MakeFamily(int node, std::vector<int> parents) {
    // Scoring comes first because the parent list is moved away below. The record then receives
    // the remembered score and need not compute it again.
    const double score = ScoreFamily(node, parents);
    auto family = std::make_unique<QUV_familyScore>(n_, node, std::move(parents), &arities_, counts_.get(),
                                                    priorLinkProbability_, priorSampleSize_);
    family->SetScore(score);
    return family;
}

// Clears the records and the evaluated bits together; a bit left set would make Climb skip a pair
// whose gain is no longer recorded.
void QUV_structureSearch::ResetMoveCache() {
    std::fill(bestIsCurrent_.begin(), bestIsCurrent_.end(), 0);
    std::fill(bestOther_.begin(), bestOther_.end(), -1);
    std::fill(bestGain_.begin(), bestGain_.end(), kLowest);
    std::fill(bestOperator_.begin(), bestOperator_.end(), static_cast<int>(QUV_searchGraph::kNone));
    std::fill(evaluated_.begin(), evaluated_.end(), 0);
    for (auto& c : candidates_) c.reset();
    for (auto& c : otherCandidates_) c.reset();
}

void QUV_structureSearch::SetGraph(const std::vector<int16_t>& graph) {
    for (auto& f : families_) f.reset();
    current_ = graph;
    ResetMoveCache();
    graph_.Update(current_);
    const size_t n = static_cast<size_t>(n_);
    for (size_t i = 0; i < n; ++i) {
        // Scanning j upwards leaves the parents ascending, the order that the memo key and the
        // sorted insertion in Evaluate rely on.
        std::vector<int> parents;
        for (size_t j = 0; j < n; ++j) {
            if (current_[j * n + i] != 0) parents.push_back(static_cast<int>(j));
        }
        families_[i] = MakeFamily(static_cast<int>(i), std::move(parents));
    }
}

int QUV_structureSearch::OperatorFor(int j, int i) const {
    const size_t n = static_cast<size_t>(n_);
    const bool ji = current_[static_cast<size_t>(j) * n + static_cast<size_t>(i)] != 0;
    const bool ij = current_[static_cast<size_t>(i) * n + static_cast<size_t>(j)] != 0;
    // Arcs in both directions have no valid move; IsLegal refuses this operator.
    if (ji && ij) return QUV_searchGraph::kNone;
    if (ji) return QUV_searchGraph::kDelete;
    if (ij) return QUV_searchGraph::kReverse;
    return QUV_searchGraph::kAdd;
}

bool QUV_structureSearch::Evaluate(int j, int i) {
    const int op = OperatorFor(j, i);
    if (!graph_.IsLegal(j, i, op)) return false;
    const size_t si = static_cast<size_t>(i), sj = static_cast<size_t>(j);
    std::vector<int> parents = families_[si]->GetParents();
    if (op == QUV_searchGraph::kDelete) {
        // OperatorFor returned delete because the matrix holds j -> i, and the family matches the
        // matrix, so find succeeds. Erasing at end() would be undefined.
        parents.erase(std::find(parents.begin(), parents.end(), j));
    } else {
        parents.insert(std::upper_bound(parents.begin(), parents.end(), j), j);
    }
    double gain = ScoreFamily(i, parents) - families_[si]->GetScore();
    std::vector<int> otherParents;
    // A reversal changes two families, so both differences count. If child i goes from -120 to
    // -110 and j, on losing i, from -80 to -85, the gain is 10 - 5 = 5.
    if (op == QUV_searchGraph::kReverse) {
        otherParents = families_[sj]->GetParents();
        otherParents.erase(std::find(otherParents.begin(), otherParents.end(), i));
        gain += ScoreFamily(j, otherParents) - families_[sj]->GetScore();
    }
    // The strict comparison keeps the earlier move on a tie. The records are built only for a new
    // best, and their scores are already in the memo.
    if (gain > bestGain_[si]) {
        bestGain_[si] = gain;
        bestOther_[si] = j;
        bestOperator_[si] = op;
        candidates_[si] = MakeFamily(i, std::move(parents));
        otherCandidates_[si] = op == QUV_searchGraph::kReverse ? MakeFamily(j, std::move(otherParents)) : nullptr;
    }
    return true;
}

void QUV_structureSearch::Climb(const std::vector<int>& excluded) {
    if (n_ == 0) return;
    currentScore_ = 0.0;
    // Dereferences every family, so SetGraph must have filled them after Init.
    for (auto& f : families_) currentScore_ += f->GetScore();
    const size_t n = static_cast<size_t>(n_);
    for (;;) {
        double passBestGain = kLowest;
        int passBestNode = -1;
        for (int i = 0; i < n_; ++i) {
            const size_t si = static_cast<size_t>(i);
            bool found = false;
            const int other = bestOther_[si];
            // The recorded best can be kept only if the child's family is unchanged, the pair's
            // gain is still valid and the move is still legal. Then only pairs without a bit are
            // tried and compete against it.
            if (bestIsCurrent_[si] && other >= 0 && EvaluatedBit(other, i) &&
                graph_.IsLegal(other, i, bestOperator_[si])) {
                for (int j = 0; j < n_; ++j) {
                    if (j == i || EvaluatedBit(j, i)) continue;
                    const bool allowed = Evaluate(j, i);
                    // A refused pair keeps a zero bit and is tried again in the next pass, since a
                    // later change elsewhere in the graph may make it legal.
                    EvaluatedBit(j, i) = allowed;
                    found = found || allowed;
                }
            } else {
                // The old best no longer holds, so its gain is dropped; otherwise it could outrank
                // every move that is still possible.
                bestGain_[si] = kLowest;
                for (int j = 0; j < n_; ++j) {
                    if (j == i) continue;
                    const bool allowed = Evaluate(j, i);
                    EvaluatedBit(j, i) = allowed;
                    found = found || allowed;
                }
            }
            bestIsCurrent_[si] = found || bestIsCurrent_[si];
            if (bestGain_[si] > passBestGain &&
                std::find(excluded.begin(), excluded.end(), bestOperator_[si]) == excluded.end()) {
                passBestGain = bestGain_[si];
                passBestNode = i;
            }
        }
        // Requiring a strict gain keeps the climb from circling among graphs of equal score. It
        // also ends the climb when no child has a move, as the best is then still kLowest.
        if (!(passBestGain > 0.0)) return;

        const int a = passBestNode;
        const int b = bestOther_[static_cast<size_t>(a)];
        const int op = bestOperator_[static_cast<size_t>(a)];
        auto applyFamily = [&](int child, int from, std::unique_ptr<QUV_familyScore> family) {
            families_[static_cast<size_t>(child)] = std::move(family);
            bestIsCurrent_[static_cast<size_t>(child)] = 0;
            int16_t& cell = current_[static_cast<size_t>(from) * n + static_cast<size_t>(child)];
            // Each call flips one arc. Reversing a -> b sets b -> a in the first call and clears a
            // -> b in the second.
            cell = cell ? 0 : 1;
            // For a parent c of the changed child, the pair (child, c) stands for reversing c ->
            // child, and that gain includes the child's own family score.
            for (int c : families_[static_cast<size_t>(child)]->GetParents()) EvaluatedBit(child, c) = 0;
            // Covers a deleted arc too: from is then no longer among the parents, and the pair has
            // turned from a reversal into an addition.
            EvaluatedBit(child, from) = 0;
        };
        std::unique_ptr<QUV_familyScore> other = std::move(otherCandidates_[static_cast<size_t>(a)]);
        applyFamily(a, b, std::move(candidates_[static_cast<size_t>(a)]));
        if (op == QUV_searchGraph::kReverse) applyFamily(b, a, std::move(other));
        // Runs after both flips, because between them a reversal has arcs in both directions and
        // would look cyclic.
        graph_.Update(current_);
        currentScore_ += passBestGain;
    }
}
