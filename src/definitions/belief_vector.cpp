#include "definitions/belief_vector.h"

std::unique_ptr<QUV_nodeVal> QUV_beliefVector::Clone(QUV_network& network) const {
    return std::unique_ptr<QUV_nodeVal>(new QUV_beliefVector(*this, network));
}
