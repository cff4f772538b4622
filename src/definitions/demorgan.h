#pragma once

// DeMorgan node (type code 82, "DEMORGAN"): each parent is an inhibitor, requirement, cause or barrier
// with a weight in [0, 1]; the prior belief is the probability of "True" before any parent acts.

#include "definitions/qual_def.h"

enum QUV_deMorganParentType { QUV_DEMORGAN_INHIBITOR = 0, QUV_DEMORGAN_REQUIREMENT = 1, QUV_DEMORGAN_CAUSE = 2, QUV_DEMORGAN_BARRIER = 3 };

class QUV_demorgan : public QUV_qualDef {
public:
    QUV_demorgan(QUV_network* network, int handle);
    explicit QUV_demorgan(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    int GetType() const override { return QUV_TYPE_DEMORGAN; }
    const char* GetTypeName() const override { return "DEMORGAN"; }
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    double GetTrueProbability(const QUV_intArray& coordinates) const override;

    // -1 for an invalid index.
    int GetParentType(int index) const;
    double GetParentWeight(int index) const;
    const QUV_intArray& GetParentTypes() const { return types_; }
    const QUV_doubleArray& GetParentWeights() const { return weights_; }
    int SetParentType(int index, int type);
    int SetParentTypes(const QUV_intArray& types);
    int SetParentWeight(int index, double weight);
    int SetParentWeights(const QUV_doubleArray& weights);
    double GetPriorBelief() const { return prior_; }
    // -4 outside [0, 1].
    int SetPriorBelief(double prior);

protected:
    QUV_demorgan(const QUV_demorgan& source, QUV_network& target)
        : QUV_qualDef(source, target), types_(source.types_), weights_(source.weights_), prior_(source.prior_) {}

    QUV_intArray types_;
    QUV_doubleArray weights_;
    double prior_ = 0.5;
};
