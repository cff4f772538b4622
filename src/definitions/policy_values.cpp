/*
 * Copies policy values for the given network through the protected copying constructor.
 */
#include "definitions/policy_values.h"

std::unique_ptr<QUV_nodeVal> QUV_policyValues::Clone(QUV_network& network) const {
    return std::unique_ptr<QUV_nodeVal>(new QUV_policyValues(*this, network));
}
