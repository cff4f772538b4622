#pragma once

// Value of a decision node: the expected utility of each alternative, one dimension per indexing
// parent before the alternatives.

#include "definitions/disc_val.h"

class QUV_policyValues : public QUV_discVal {
public:
    QUV_policyValues(QUV_network* network, int handle) : QUV_discVal(network, handle) { MarkAsDecisionValue(); }
    explicit QUV_policyValues(const QUV_evidenceRecord& record) : QUV_discVal(record) { MarkAsDecisionValue(); }

    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const override;
    int GetType() const override { return QUV_VALUE_POLICY_VALUES; }

protected:
    QUV_policyValues(const QUV_policyValues& other, QUV_network& network) : QUV_discVal(other, network) {}
};
