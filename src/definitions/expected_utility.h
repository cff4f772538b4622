#pragma once

// Value of a utility node: the expected utility, one dimension per indexing parent, then one of size
// 1. Cells without an expected utility hold the undefined special value.

#include "core/double_matrix.h"
#include "definitions/node_val.h"

class QUV_expectedUtility : public QUV_nodeVal {
public:
    QUV_expectedUtility(QUV_network* network, int handle);
    explicit QUV_expectedUtility(const QUV_evidenceRecord& record);

    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const override;
    int GetType() const override { return QUV_VALUE_EXPECTED_UTILITY; }
    void Reset() override;
    const QUV_doubleMatrix* GetMatrix() const override { return &values_; }
    QUV_doubleMatrix* GetMatrixForEdit() override { return &values_; }
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override;

    // Maps the expected utilities linearly from [sourceLow, sourceHigh] onto [targetLow, targetHigh].
    int Rescale(double sourceLow, double sourceHigh, double targetLow, double targetHigh);

protected:
    QUV_expectedUtility(const QUV_expectedUtility& other, QUV_network& network)
        : QUV_nodeVal(other, network), values_(other.values_) {}

    QUV_doubleMatrix values_;
};

// Value of a multi-attribute utility node; the same table as an expected utility.
class QUV_mauExpectedUtility : public QUV_nodeVal {
public:
    QUV_mauExpectedUtility(QUV_network* network, int handle);
    explicit QUV_mauExpectedUtility(const QUV_evidenceRecord& record);

    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const override;
    int GetType() const override { return QUV_VALUE_MAU_EXPECTED_UTILITY; }
    void Reset() override;
    const QUV_doubleMatrix* GetMatrix() const override { return &values_; }
    QUV_doubleMatrix* GetMatrixForEdit() override { return &values_; }
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override;

    // Recomputes every cell from the parents' expected utilities.
    int ComputeFromParents();

protected:
    QUV_mauExpectedUtility(const QUV_mauExpectedUtility& other, QUV_network& network)
        : QUV_nodeVal(other, network), values_(other.values_) {}

    QUV_doubleMatrix values_;
};
