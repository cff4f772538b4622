#pragma once

// Noisy-MAX node (type code 146, "NOISY_MAX"). Outcomes run from the strongest (0) to the
// distinguished one (m - 1, no effect). Each parent has a strength order: entry j names the parent
// outcome whose parameters sit in column j of its block; the last entry is the parent's distinguished
// state, whose column holds the indicator of outcome m - 1.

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
    // Influential when some column of the parent's block is not certain of the last outcome.
    int IsParentInfluential(int parentPosition, bool& influential, double epsilon) const override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    int CalculateTable() override;
    void GetFreeColumns(std::vector<int>& out) const override;
    void ResetConstrainedColumns() override;

    const std::vector<QUV_intArray>& GetParentOutcomeStrengths() const { return strengths_; }
    // -2 for another length, -4 for an order that is not a permutation.
    int SetParentOutcomeStrengths(int parentIndex, const QUV_intArray& order);
    void AssignParentOutcomeStrengths(int parentIndex, const QUV_intArray& order);
    // Moves the block's columns with their outcomes; -2 for an order that is not a permutation.
    int ReorderParentOutcomes(int parentIndex, const QUV_intArray& order);
    int GetTemporalParentOutcomeStrengths(int order, std::vector<QUV_intArray>& out) const;
    int SetTemporalParentOutcomeStrengths(int order, const std::vector<QUV_intArray>& strengths);

    // Parameter forms.
    int GetCompoundParameters(QUV_doubleMatrix& out) const;
    int SetCompoundParameters(const QUV_doubleMatrix& compound);
    int GetReducedParameters(QUV_doubleArray& out) const;
    int SetReducedParameters(const QUV_doubleArray& reduced);
    int ExpandParameters(QUV_doubleMatrix& parameters, QUV_doubleMatrix& table) const;
    // Least-squares fit of the parameters to the current full table.
    int FitParametersToTable(QUV_doubleMatrix& parameters, double initialStep, double stopStep);
    double TrialError(const QUV_doubleMatrix& parameters, int valueIndex, double step) const;

protected:
    QUV_noisyMAX(const QUV_noisyMAX& source, QUV_network& target)
        : QUV_ciDef(source, target), strengths_(source.strengths_) {}

    std::vector<QUV_intArray> strengths_;
};
