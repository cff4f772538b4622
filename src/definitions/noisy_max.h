#pragma once

// Noisy-MAX node (type code 146, "NOISY_MAX"). Outcomes run from the strongest (0) to the
// distinguished one (m - 1, no effect). Each parent has a strength order: entry j names the parent
// outcome whose parameters sit in column j of its block; the last entry is the parent's distinguished
// state, whose column holds the indicator of outcome m - 1.
//
// Combination rule. With C the parameter columns turned into cumulative sums from the right
// (C[c, k] = P(outcome >= k) for column c), the full table is, for a parent configuration x,
//     P(Y >= k | x) = C[leak, k] · Π_i C[b_i + pos_i(x_i), k]
// where b_i is the first column of parent i's block and pos_i(x_i) the block position that the
// strength order gives parent outcome x_i; P(Y = k | x) is the difference of neighbouring cumulatives
// (clamped at 0), taken as a sum of non-negative terms so that small parameters keep their digits
// (QUV_noisyMaxExpander). Y is the strongest outcome produced independently by the leak and every
// parent.
//
// Parameter forms. Net form (stored): each parent column is the effect of that parent state alone.
// Compound form: each free parent column holds the node's distribution with that state active, every
// other parent distinguished and the leak acting. Reduced form: the compound form without the
// distinguished columns, flattened (the file formats' form).

#include <vector>

#include "definitions/ci_def.h"

class QUV_noisyMAX : public QUV_ciDef {
public:
    QUV_noisyMAX(QUV_network* network, int handle);
    // Identity strength orders; parameters fitted to the record's table when it has one.
    explicit QUV_noisyMAX(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    int GetType() const override { return QUV_TYPE_NOISY_MAX; }
    const char* GetTypeName() const override { return "NOISY_MAX"; }
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    // Influential when some column of the parent's block is not certain of the last outcome: its last
    // entry is not exactly 1, or another is not exactly 0 (epsilon unused). -2 for a position that is
    // not a parent's.
    int IsParentInfluential(int parentPosition, bool& influential, double epsilon) const override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    int CalculateTable() override;
    void GetFreeColumns(std::vector<int>& out) const override;
    void ResetConstrainedColumns() override;

    const std::vector<QUV_intArray>& GetParentOutcomeStrengths() const { return strengths_; }
    // The first entry of the full table (computed first when stale) that is positive in exact arithmetic
    // over the parameters but below the smallest subnormal double, so that the table holds 0 there;
    // -1 when there is none.
    int GetLostTableEntry() const {
        EnsureTable();
        return lostEntry_;
    }
    // Whether some product of parameters that the full table is made of may fall below the smallest
    // normal double, computed from the parameters alone: false means GetLostTableEntry is -1 without
    // expanding the table (every positive product of one factor per source is at least the product of
    // each source's smallest positive cumulative sum or parameter).
    bool MayLoseTableEntries() const;
    // -2 for a parent index out of range or an order of another length, -4 for an order that is not
    // a permutation. The columns stay: each now stands for the outcome the new order names there.
    int SetParentOutcomeStrengths(int parentIndex, const QUV_intArray& order);
    // As SetParentOutcomeStrengths without a change scope (undoing a decomposition).
    int AssignParentOutcomeStrengths(int parentIndex, const QUV_intArray& order);
    // Moves the block's columns with their outcomes (new block column j = old column order[j]), then
    // the strength order the same way; the new last column becomes the indicator. -2 for a bad parent
    // index or an order that is not a permutation of the block.
    int ReorderParentOutcomes(int parentIndex, const QUV_intArray& order);
    // -51 when the node has no temporal definition of that order.
    int GetTemporalParentOutcomeStrengths(int order, std::vector<QUV_intArray>& out) const;
    // -51 without a temporal definition of that order, -4 for any mismatch.
    int SetTemporalParentOutcomeStrengths(int order, const std::vector<QUV_intArray>& strengths);

    // ---- Parameter forms and fitting (noisy_max_forms.cpp) ----
    int GetCompoundParameters(QUV_doubleMatrix& out) const;
    // -2 for other dimensions or a distinguished column (current or given) that is not (0, ..., 0, 1).
    int SetCompoundParameters(const QUV_doubleMatrix& compound);
    int GetReducedParameters(QUV_doubleArray& out) const;
    // -2 unless the array holds m values for every non-distinguished column.
    int SetReducedParameters(const QUV_doubleArray& reduced);
    // table = the full table that the parameter matrix implies under the current strength orders.
    // The matrix is left exactly as it was. -2 when its shape does not fit the orders.
    int ExpandParameters(QUV_doubleMatrix& parameters, QUV_doubleMatrix& table) const;
    // Replaces the parameters by a least-squares fit of noisy-MAX parameters to the current full
    // table: coordinate moves of size h, halved while no move helps, until h <= stopStep or the fit
    // is exact. -2 when the full table is not shaped for the node.
    int FitParametersToTable(QUV_doubleMatrix& parameters, double initialStep, double stopStep);
    // Sum of squared differences to the full table after moving value v by step (the column keeps its
    // sum); the parameters are restored before it returns.
    double TrialError(QUV_doubleMatrix& parameters, int valueIndex, double step) const;

protected:
    QUV_noisyMAX(const QUV_noisyMAX& source, QUV_network& target)
        : QUV_ciDef(source, target), strengths_(source.strengths_), lostEntry_(source.lostEntry_) {}

    // First column of every parent's block, from the strength order lengths.
    void GetBlockStarts(QUV_intArray& out) const;
    // Whether column c is the last column of some parent block.
    void GetDistinguishedFlags(std::vector<char>& out) const;

    std::vector<QUV_intArray> strengths_;
    // Of the table as last computed (GetLostTableEntry).
    int lostEntry_ = -1;
};

// Turns every column of a (columns x outcomes) table into cumulative sums from the right, in place:
// v[k] = max(0, v[k] + v[k + 1]) for k = m - 2 down to 0. Nothing for m < 2.
void QUV_noisyMaxCumulate(QUV_doubleMatrix& parameters);
// Undoes QUV_noisyMaxCumulate for columns of non-negative values: v[k] = max(0, v[k] - v[k + 1]) for
// k = 0 ... m - 2 with v[k + 1] still cumulative.
void QUV_noisyMaxDifference(QUV_doubleMatrix& parameters);
// Writes the full table implied by parameters (as stored, not cumulated), the strength orders and the
// block start columns into out (dimensions: the orders' lengths, then m), to a few roundings of every
// entry however small (QUV_noisyMaxExpander). -2 when the blocks do not fit the parameter table; out
// is then unchanged. With lostEntry, *lostEntry is the first entry positive in exact arithmetic over
// the parameters that no double holds (0 in out), -1 when there is none.
int QUV_noisyMaxExpandParameters(const QUV_doubleMatrix& parameters, const std::vector<QUV_intArray>& orders,
                                 const QUV_intArray& starts, QUV_doubleMatrix& out, int* lostEntry = nullptr);
// The same from cumulative parameters. A parameter far below its column's cumulative sum is already
// lost in the sum, so the expansions of this engine start from the parameters themselves.
int QUV_noisyMaxExpand(const QUV_doubleMatrix& cumulative, const std::vector<QUV_intArray>& orders,
                       const QUV_intArray& starts, QUV_doubleMatrix& out);
