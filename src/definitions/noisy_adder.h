#pragma once

// Noisy-adder node (type code 274, "NOISY_ADDER"): the parents' columns are combined by weighted
// average or single fault. Column b_i + x of parent i's block holds the parameters of parent outcome
// x; the column of the parent's distinguished state holds the indicator of the node's distinguished
// state.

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
    int CalculateTable() override;
    void GetFreeColumns(std::vector<int>& out) const override;
    void ResetConstrainedColumns() override;

    int GetDistinguishedState() const { return distinguished_; }
    int SetDistinguishedState(int outcome);
    const QUV_intArray& GetParentDistinguishedStates() const { return parentDistinguished_; }
    int SetParentDistinguishedState(int parentIndex, int state);
    // Index n (the number of parents) is the leak's weight.
    const QUV_doubleArray& GetWeights() const { return weights_; }
    int SetParentWeight(int index, double weight);
    int GetFunction() const { return function_; }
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
