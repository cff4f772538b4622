#pragma once

// Base of the causal-independence kinds (noisy-MAX, noisy-adder). Instead of a full table the node
// stores a parameter table of two dimensions: dimension 0 runs over the parameter columns (for each
// parent, in parent order, a block of as many columns as the parent has states, then the leak column),
// dimension 1 over the node's m outcomes, so column c, outcome k sits at c * m + k. Distinguished
// columns hold a fixed indicator distribution; all other columns, the leak included, are free.

#include <vector>

#include "definitions/lazy_def.h"

class QUV_ciDef : public QUV_lazyDef {
public:
    // Rewrites the m values of one free column in place.
    class ColumnMutator {
    public:
        virtual ~ColumnMutator() = default;
        virtual void Apply(double* column, int n) = 0;
    };

    // Outcomes "State0", "State1"; the leak column alone, uniform.
    QUV_ciDef(QUV_network* network, int handle);
    // One uniform column per state of every current parent, then the leak column. The kinds put their
    // indicators into the distinguished columns.
    explicit QUV_ciDef(const QUV_conversionData& data);

    // A new parent's block goes just before the leak column.
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    // Free columns only; distinguished columns keep their indicator.
    int MakeUniform() override;
    int MakeRandom(QUV_randomGenerator& generator) override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    const QUV_doubleMatrix* GetParameters() const override { return &parameters_; }
    // Marks the full table stale.
    QUV_doubleMatrix* GetParametersForEdit() override;
    int OnOutcomeInserted(int position) override;
    int OnOutcomeDeleted(int position) override;
    int OnOutcomesReordered(const QUV_intArray& order) override;
    int OnOutcomesReplaced() override;
    // The full table handed on is the one inference reads: that of the parameter rows each divided by
    // its sum.
    void GetConversionData(QUV_conversionData& out) override;

    // Indices of the free columns, ascending, the leak column last.
    virtual void GetFreeColumns(std::vector<int>& out) const = 0;
    // Writes the fixed indicator into every distinguished column.
    virtual void ResetConstrainedColumns() = 0;

    int GetParentStartRow(int parentIndex) const;
    int GetParentOutcomeCount(int parentIndex) const;
    const QUV_doubleMatrix* GetTemporalParameters(int order) const;
    int GetNumberOfColumns() const;
    // Whole-table setters: -4 for other dimensions or another count. The values are not checked.
    int SetParameters(const QUV_doubleMatrix& parameters);
    int SetParametersArray(const QUV_doubleArray& parameters);
    // -2 when the node has no temporal definition of that order.
    int SetTemporalParameters(int order, const QUV_doubleMatrix& parameters);

protected:
    QUV_ciDef(const QUV_ciDef& source, QUV_network& target)
        : QUV_lazyDef(source, target), parameters_(source.parameters_) {}

    // Column c becomes the indicator of outcome k (the last outcome for a negative k).
    void SetColumnIndicator(int column, int outcome);
    // A new column at block position `position` of parent i: uniform, or the indicator of the last
    // outcome. -2 for a position outside the table.
    int InsertParentOutcomeColumn(int parentIndex, int position, bool uniform);
    int RemoveParentOutcomeColumn(int parentIndex, int position);
    // Moves each parent's block with its parent after the parent list was reordered (new position j
    // holds the parent from old position order[j]). -2, nothing changed, unless order is a
    // permutation of the parent positions.
    int MoveParentColumns(const QUV_intArray& order);
    // Permutes the block of columns starting at `start`, as long as order: new column start + j is old
    // column start + order[j]. -2, nothing changed, when the block reaches the leak column or order is
    // not a permutation.
    int ReorderColumnBlock(int start, const QUV_intArray& order);
    void ApplyColumnMutator(ColumnMutator& mutator);
    // Inserts count columns before column `at`, each a copy of fill (m values). -2 for a bad position.
    int InsertColumns(int at, int count, const double* fill);
    // Removes count columns from column `at` on. -2 for a range outside the table.
    int RemoveColumns(int at, int count);
    // Tells the network that the parameters changed (change kind 128).
    void NotifyParametersChanged() { NotifyChanged(QUV_CHANGE_PROBABILITIES); }

    QUV_doubleMatrix parameters_;
};
