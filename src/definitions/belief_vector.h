#pragma once

// The value of a discrete chance or deterministic node: its beliefs over the outcomes.

#include "definitions/disc_val.h"

class QUV_beliefVector : public QUV_discVal {
public:
    QUV_beliefVector(QUV_network* network, int handle) : QUV_discVal(network, handle) {}
    explicit QUV_beliefVector(const QUV_evidenceRecord& record) : QUV_discVal(record) {}

    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const override;
    int GetType() const override { return QUV_VALUE_BELIEF_VECTOR; }

protected:
    QUV_beliefVector(const QUV_beliefVector& other, QUV_network& network) : QUV_discVal(other, network) {}
};
