#pragma once

// Noisy-adder node (type code 274, "NOISY_ADDER"): the parents' columns are combined by weighted
// average or single fault. Column b_i + x of parent i's block holds the parameters of parent outcome
// x; the column of the parent's distinguished state d_i holds the indicator of the node's
// distinguished state and is never read by the combination rules.
//
// Weighted average, with weights w_i (w_L the leak's) and L the leak column, for a configuration x:
//     P(k | x) = (w_L · L[k] + Σ_{i: x_i != d_i} w_i · C[b_i + x_i, k]) / (w_L + Σ_{i: x_i != d_i} w_i)
// Single fault: the column of the one parent out of its distinguished state, or the leak column when
// none or several are out of theirs.

#include <vector>

#include "definitions/ci_def.h"

class QUV_noisyAdder : public QUV_ciDef {
public:
    enum Function { kWeightedAverage = 0, kSingleFault = 1 };

    QUV_noisyAdder(QUV_network* network, int handle);
    explicit QUV_noisyAdder(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    int GetType() const override { return QUV_TYPE_NOISY_ADDER; }
    const char* GetTypeName() const override { return "NOISY_ADDER"; }
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    int OnOutcomeInserted(int position) override;
    int OnOutcomeDeleted(int position) override;
    int OnOutcomesReordered(const QUV_intArray& order) override;
    int OnOutcomesReplaced() override;
    // -2 (table unchanged) for a function code other than 0 and 1.
    int CalculateTable() override;
    void GetFreeColumns(std::vector<int>& out) const override;
    void ResetConstrainedColumns() override;

    int GetDistinguishedState() const { return distinguished_; }
    // -2 for an outcome outside the node's.
    int SetDistinguishedState(int outcome);
    const QUV_intArray& GetParentDistinguishedStates() const { return parentDistinguished_; }
    // -2 for a parent index or state out of range.
    int SetParentDistinguishedState(int parentIndex, int state);
    // Index n (the number of parents) is the leak's weight.
    const QUV_doubleArray& GetWeights() const { return weights_; }
    // -2 for an index outside 0 ... n or a weight that is not a positive finite number.
    int SetParentWeight(int index, double weight);
    int GetFunction() const { return function_; }
    // -2 for a code other than kWeightedAverage and kSingleFault.
    int SetFunction(int code);

protected:
    QUV_noisyAdder(const QUV_noisyAdder& source, QUV_network& target)
        : QUV_ciDef(source, target),
          distinguished_(source.distinguished_),
          parentDistinguished_(source.parentDistinguished_),
          weights_(source.weights_),
          function_(source.function_) {}

    int CalculateAverage();
    int CalculateSingleFault();

    int distinguished_ = 1;
    QUV_intArray parentDistinguished_;
    QUV_doubleArray weights_;
    int function_ = kWeightedAverage;
};
