#pragma once

// CAST node (type code 50, "CAST"): each parent's influence, by its state, pushes the probability of
// "True" up or down from a baseline. Influences lie in [-1, 1].

#include "definitions/qual_def.h"

class QUV_cast : public QUV_qualDef {
public:
    QUV_cast(QUV_network* network, int handle);
    explicit QUV_cast(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    int GetType() const override { return QUV_TYPE_CAST; }
    const char* GetTypeName() const override { return "CAST"; }
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    double GetTrueProbability(const QUV_intArray& coordinates) const override;

    const QUV_doubleArray& GetPositiveWeights() const { return positive_; }
    const QUV_doubleArray& GetNegativeWeights() const { return negative_; }
    double GetBaseline() const { return baseline_; }
    int SetPositiveWeights(const QUV_doubleArray& weights);
    int SetNegativeWeights(const QUV_doubleArray& weights);
    // -4 outside [0, 1].
    int SetBaseline(double baseline);

protected:
    QUV_cast(const QUV_cast& source, QUV_network& target)
        : QUV_qualDef(source, target),
          positive_(source.positive_),
          negative_(source.negative_),
          baseline_(source.baseline_) {}

    QUV_doubleArray positive_;  // one per parent: influence while the parent is "True"
    QUV_doubleArray negative_;  // one per parent: influence while the parent is "False"
    double baseline_ = 0.5;
};
