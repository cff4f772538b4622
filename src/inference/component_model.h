#pragma once

// Component models: the compiled, algorithm-neutral form of a Bayesian network that the exact and the
// sampling algorithms read. Every live node becomes one record (QUV_samplingNode) holding its
// conditional table (parent dimensions in parent-list order, own outcomes last), its observed outcome
// and links to the records of its parents and children. Records without a node stand for virtual
// evidence (one child per node with likelihoods) and for the groups of a decomposed noisy-MAX node.
//
// A table is either borrowed from the node's definition (never changed) or owned by the record; an
// operation that would change a borrowed table first makes an owned copy of its result.
//
// Marks used by the building steps: 2 evidence propagated from the record, 10 absorbed root,
// 16 placed by a topological sort, 20 barren; after they are cleared, a component number from 1 up.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/double_matrix.h"
#include "definitions/noisy_max.h"

class QUV_network;
class QUV_node;
class QUV_samplingModel;
struct QUV_samplingNodeBlock;

inline constexpr int QUV_RECORD_PROPAGATED = 2;
inline constexpr int QUV_RECORD_ABSORBED = 10;
inline constexpr int QUV_RECORD_PLACED = 16;
inline constexpr int QUV_RECORD_BARREN = 20;

class QUV_samplingNode {
public:
    QUV_node* node = nullptr;  // null for an auxiliary record
    // For the auxiliary record of virtual evidence: the node whose likelihoods it holds.
    const QUV_node* likelihoodsOf = nullptr;
    int evidence = -1;         // observed outcome, -1 when none
    // An observed record's table slice at its evidence, the likelihood of that evidence given the
    // parents, was multiplied by 2^evidenceExponent (ScaleEvidenceSlice); 0 when it is as read.
    int evidenceExponent = 0;
    int mark = 0;
    int modelIndex = -1;  // position in the model that owns the record (set when a component is built)
    QUV_samplingModel* owner = nullptr;
    QUV_samplingNodeBlock* block = nullptr;
    std::vector<QUV_samplingNode*> parents;  // in table dimension order
    std::vector<QUV_samplingNode*> children;

    // 0 no table, 1 owned, 2 borrowed.
    int GetTableKind() const { return table_ == nullptr ? 0 : (owned_ ? 1 : 2); }
    const QUV_doubleMatrix* GetTable() const { return table_; }
    void BorrowTable(const QUV_doubleMatrix* table);
    void OwnTable(std::unique_ptr<QUV_doubleMatrix> table);
    bool IsLive() const { return live_; }
    bool HasEvidence() const { return evidence >= 0; }

    // Size of the last table dimension; 0 without a table.
    // Inline: the join tree asks for it for every member of every clique it plans.
    int GetNumberOfOutcomes() const {
        if (!table_ || table_->GetNumberOfDimensions() == 0) return 0;
        return table_->GetDimensionSize(table_->GetNumberOfDimensions() - 1);
    }
    // The node's value becomes one dimension of n entries.
    void ResizeBeliefs(int n);
    // For a record alone in its component: the node's beliefs become the first outcome-count values of
    // the table, marked valid.
    void CopyTableToBeliefs();
    // -2 for an outcome out of range; otherwise the record is observed at outcome and, with a node,
    // the node's beliefs become its indicator, marked valid. 0.
    int SetEvidence(int outcome);
    // A new owned table over the current parents' outcome counts and the own count; a parentless
    // observed record gets the indicator of its evidence.
    void ResetTable();
    // The table becomes its slice at the parent's evidence (the parent's position in the parent list
    // is the dimension). The caller removes the link. 0 or the table's status.
    int AbsorbParentEvidence(const QUV_samplingNode& parent);
    // root has no parents: its table is a distribution. Its dimension is summed out of this table,
    // weighted by that distribution. 0 or the table's status; 1, the table unchanged, when a product
    // of the sums fell below the smallest normal double and lost digits there.
    int SumOutParent(const QUV_samplingNode& root);
    // An observed record whose likelihood of its evidence is below 2^-64 for every parent state gets
    // that slice of its table multiplied by the power of two that brings its largest entry into
    // [0.5, 1), exactly, and the exponent noted in evidenceExponent. The slice only matters by its
    // ratios to the beliefs; the probability of evidence takes the exponent back out.
    void ScaleEvidenceSlice();
    // Whether every cell with the parent at parentOutcome and the own outcome ownOutcome equals value.
    bool IsSliceConstant(const QUV_samplingNode& parent, int parentOutcome, int ownOutcome, double value) const;
    int FindParent(const QUV_samplingNode* parent) const;
    // Removes the first occurrence of the record from the parent list, order kept.
    void RemoveParent(const QUV_samplingNode* parent);
    void RemoveChild(const QUV_samplingNode* child);
    // Whether the record counts as a target: never for an auxiliary record; always when the network
    // has no targets; else the node's target flag.
    bool CountsAsTarget() const;

    // The building steps of the component list (component_model_list.cpp).
    void RemoveIfBarren();
    void PropagateEvidence();
    void AbsorbIntoChild();
    void MarkComponent(int k);

private:
    friend class QUV_samplingModel;
    friend struct QUV_samplingNodeBlock;
    // Frees the table and the lists; the block keeps the storage.
    void Release();

    const QUV_doubleMatrix* table_ = nullptr;
    std::unique_ptr<QUV_doubleMatrix> owned_;
    bool live_ = false;
};

// All records made by one fill, in one allocation. Models share it; it lives as long as any of them.
struct QUV_samplingNodeBlock {
    explicit QUV_samplingNodeBlock(int capacity) : records(new QUV_samplingNode[capacity]), capacity(capacity) {}
    QUV_samplingNode* Take(QUV_node* node, QUV_samplingModel* owner);
    // Whether a fill may take its records from this block again: nothing holds it but the caller's
    // spare pointer, every record is released, and it is large enough.
    static bool CanRecycle(const std::shared_ptr<QUV_samplingNodeBlock>& block, int capacity) {
        return block && block.use_count() == 1 && block->live == 0 && block->capacity >= capacity;
    }

    std::unique_ptr<QUV_samplingNode[]> records;
    int capacity;
    int used = 0;
    int live = 0;
};

class QUV_samplingModel {
public:
    explicit QUV_samplingModel(int capacity = 0) { records_.reserve(capacity > 0 ? capacity : 0); }
    // Destroys exactly the records this model owns.
    ~QUV_samplingModel();
    QUV_samplingModel(const QUV_samplingModel&) = delete;
    QUV_samplingModel& operator=(const QUV_samplingModel&) = delete;

    int GetSize() const { return static_cast<int>(records_.size()); }
    QUV_samplingNode* operator[](int i) const { return records_[i]; }
    const std::vector<QUV_samplingNode*>& GetRecords() const { return records_; }
    void Append(QUV_samplingNode* record) { records_.push_back(record); }
    void ShareBlock(const std::shared_ptr<QUV_samplingNodeBlock>& block) { block_ = block; }
    const std::shared_ptr<QUV_samplingNodeBlock>& GetBlock() const { return block_; }
    // The network of the first record that has a node; null when none has.
    QUV_network* GetNetwork() const;

    // Fills an empty model with one record per live node (ascending handles) and the auxiliary
    // records; sets tables, evidence and links. Allocation failure throws. A spare block that can be
    // recycled gives the records (and their list storage) instead of a new allocation.
    void Fill(QUV_network& net, bool usePropagatedEvidence, bool decomposeNoisyMax,
              const std::shared_ptr<QUV_samplingNodeBlock>* spare = nullptr);
    // Unlinks the record from its parents and children and destroys it.
    void DestroyRecord(QUV_samplingNode* record);
    // Destroys every record with that mark; the rest keep their order. 0.
    int RemoveMarked(int mark);
    void ClearMarks();
    // The sum of the records' evidence exponents: the model's probability of evidence, computed from
    // its tables, is the true one times 2 to this power.
    int64_t GetEvidenceExponent() const;
    // Parents before children, otherwise the old order.
    void SortTopologically();
    // Observed records first (by ascending share of zeros in their tables), each pulling its
    // ancestors in before the next.
    void SortTopologicallyEvidenceFirst();

    // The tables of the network's equation nodes, built in topological order, so that no table taken
    // later drops one taken before it.
    static void BuildEquationTables(QUV_network& net);

private:
    void AppendWithAncestors(QUV_samplingNode* record);
    void DecomposeNoisyMax(int limit);

    std::vector<QUV_samplingNode*> records_;
    std::shared_ptr<QUV_samplingNodeBlock> block_;
};

// Auxiliary records a noisy-MAX node with n parents gets under decomposition limit f (f >= 2, n > f).
int QUV_noisyMaxAuxiliaryCount(int n, int f);
// A group's full table comes from QUV_noisyMaxExpandParameters (definitions/noisy_max.h).
