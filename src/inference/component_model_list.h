#pragma once

// The list of component models of a network: one QUV_samplingModel per connected component of the
// part of the network that matters for the current targets and evidence. Each pruning step removes or
// simplifies only what leaves the posterior of every target under the evidence unchanged.
//
// Mode bits: 0 root absorption, 1 evidence propagation (propagated evidence counts as evidence),
// 2 noisy-MAX decomposition. Modes in use: 1 probability of evidence, 2 sensitivity and the most
// probable explanation, 3 sampling, clique potentials and EM, 7 LAURITZEN, and 10 loopy propagation:
// sampling mode without root absorption (bit 3 only tells it from mode 2, whose tables keep their own
// scale). A root summed into its child reaches it one pass sooner, and a fixed number of passes then
// gives other beliefs; without targets no root is absorbed, so with them none may be.

#include <memory>
#include <utility>
#include <vector>

#include "inference/component_model.h"

class QUV_network;

inline constexpr int QUV_MODE_PROB_EVIDENCE = 1;
inline constexpr int QUV_MODE_SENSITIVITY = 2;
inline constexpr int QUV_MODE_EXPLANATION = 2;
inline constexpr int QUV_MODE_SAMPLING = 3;
inline constexpr int QUV_MODE_LAURITZEN = 7;
inline constexpr int QUV_MODE_LOOPY = 10;

// What a build given a zero count checks for impossible evidence (bits): the observed records and the
// likelihoods it settles on their own, and the evidence of the components in which no belief is
// solved (those it drops for holding no target, and those whose targets are all observed).
inline constexpr int QUV_CHECK_SETTLED = 1;
inline constexpr int QUV_CHECK_UNSOLVED = 2;
inline constexpr int QUV_CHECK_ALL = QUV_CHECK_SETTLED | QUV_CHECK_UNSOLVED;

class QUV_samplingModelList {
public:
    QUV_samplingModelList() = default;
    QUV_samplingModelList(const QUV_samplingModelList&) = delete;
    QUV_samplingModelList& operator=(const QUV_samplingModelList&) = delete;

    // A new list for the network, or null when Build answers false. zeroCount, when given, receives
    // the check of settled observed records (see Build). Memory exhaustion and overflow pass through.
    static std::unique_ptr<QUV_samplingModelList> Create(QUV_network& net, int mode, int* zeroCount = nullptr);
    // False only for a network without live nodes, or with targets none of which is live.
    // With zeroCount given, impossible evidence is logged with -43 per node and counted, as checks asks:
    // QUV_CHECK_SETTLED, an observed record settled on its own whose table gives its evidence
    // probability 0, or likelihoods that are 0 at the outcome evidence fixes on their node (that node);
    // QUV_CHECK_UNSOLVED, the evidence of a component in which no belief is solved: one that holds no
    // target (it is dropped) or whose targets are all observed. Impossible evidence leaves no
    // posterior defined, the targets' included, wherever it lies. Only such a component whose tables
    // hold a 0 where they can rule its evidence out is solved for that (by a join tree within the
    // default size limit; one that does not fit is taken as possible), so networks without zeros pay
    // nothing for it; its unobserved nodes are logged, or its observed ones when it has none.
    static bool Build(QUV_network& net, int mode, QUV_samplingModelList& list, int* zeroCount = nullptr,
                      const std::shared_ptr<QUV_samplingNodeBlock>* spare = nullptr, int checks = QUV_CHECK_ALL);
    // The record block the list's models share (null for an empty list).
    std::shared_ptr<QUV_samplingNodeBlock> GetBlock() const { return block_; }

    int GetSize() const { return static_cast<int>(models_.size()); }
    QUV_samplingModel* Get(int i) const { return models_[i].get(); }
    void Release(int i) { models_[i].reset(); }
    // Destroys the model and removes it from the list; the others keep their order.
    void Erase(int i) { models_.erase(models_.begin() + i); }
    // The product, over the observed records that Build settled on their own (left out of the list),
    // of their tables' entries at their evidence, times the likelihoods at the outcomes that evidence
    // fixes: with the components' evidence probabilities it makes the probability of the whole
    // evidence. NaN when a settled record's table is not a single distribution.
    double GetSettledProbability() const { return settledProbability_; }
    // The (handle, outcome) of every node whose observed record Build settled on its own, in record
    // order: the only nodes of the network whose records are in no model when every node is a target.
    const std::vector<std::pair<int, int>>& GetSettled() const { return settled_; }
    // The (handle, outcome) of every node whose record the build left observed, in record order: by
    // its evidence, or found certain through deterministic entries or likelihoods that rule out every
    // other outcome; those of components settled or dropped included.
    const std::vector<std::pair<int, int>>& GetObserved() const { return observed_; }

private:
    std::vector<std::unique_ptr<QUV_samplingModel>> models_;
    double settledProbability_ = 1.0;
    std::vector<std::pair<int, int>> settled_;
    std::vector<std::pair<int, int>> observed_;
    std::shared_ptr<QUV_samplingNodeBlock> block_;
};

// The owning holder through which the join tree, the probability of evidence and EM use the list.
class QUV_componentModels {
public:
    // Stores the list (possibly null) and answers true; false when building threw a standard
    // exception, the holder then empty. A holder built again (EM builds one per record) fills the
    // record block of its previous list again instead of allocating a new one.
    // checks as for QUV_samplingModelList::Build.
    bool Build(QUV_network& net, int mode, int* zeroCount = nullptr, int checks = QUV_CHECK_ALL);
    QUV_samplingModelList* GetList() const { return list_.get(); }
    int GetCount() const { return list_ ? list_->GetSize() : 0; }
    QUV_samplingModel* Get(int i) const { return list_->Get(i); }
    void ReleaseComponent(int i) {
        if (list_) list_->Release(i);
    }
    // A record block for the next Build to fill again where it can (a holder made for one update
    // takes the block its network kept from the last), and the block of the last Build, for the
    // caller to keep once this holder, and with it every record, is gone.
    void SetSpare(std::shared_ptr<QUV_samplingNodeBlock> spare) { spare_ = std::move(spare); }
    std::shared_ptr<QUV_samplingNodeBlock> GetBlock() const { return list_ ? list_->GetBlock() : spare_; }

private:
    std::unique_ptr<QUV_samplingModelList> list_;
    std::shared_ptr<QUV_samplingNodeBlock> spare_;
};

// Whether the evidence of a component cannot happen: no configuration of its records that agrees with
// the evidence has a positive entry in every table. A witness search (evidence_witness.h) decides
// most components; one it leaves undecided is solved by a join tree within the default size limit,
// and taken as possible when that does not fit.
bool QUV_componentEvidenceImpossible(QUV_samplingModel& model);
// Whether the component holds evidence and a table entry 0 that could rule it out (at an observed
// record's evidence, anywhere in an unobserved one's table): without both, its evidence is possible.
bool QUV_componentMayRuleOutEvidence(const QUV_samplingModel& model);

// Logs "All potential entries are zeros for node " and the node's identifier (or "with handle " and
// the handle) with -43 into the network's logger and counts it when counter is given.
void QUV_reportZeroPotential(QUV_network& net, int handle, int* counter);
