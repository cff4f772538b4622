#pragma once

// Base of the values of discrete nodes: an evidence outcome and a values table whose last dimension
// runs over the node's outcomes (earlier dimensions, one per indexing parent, in the order added).

#include "core/double_matrix.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

class QUV_discVal : public QUV_nodeVal {
public:
    QUV_discVal(QUV_network* network, int handle) : QUV_nodeVal(network, handle) {}
    // Restores outcome evidence (kinds 1 and 2) from the record when the definition has that outcome;
    // the values table starts without dimensions and the value is not valid.
    explicit QUV_discVal(const QUV_evidenceRecord& record);

    void Reset() override;
    const QUV_doubleMatrix* GetMatrix() const override { return &values_; }
    QUV_doubleMatrix* GetMatrixForEdit() override { return &values_; }
    int GetEvidence() const override;
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override;

protected:
    QUV_discVal(const QUV_discVal& other, QUV_network& network);

    // One dimension over the node's outcomes, every value 0.
    void ReshapeToOutcomes();

    int evidenceOutcome_ = -1;
    double contEvidence_ = 0.0;
    bool evidenceFromValue_ = false;
    QUV_doubleMatrix values_;
};
