// Validation of handle lists that callers pass in bulk (fixed nodes of learning and the like).

#include "core/network.h"

bool QUV_network::CheckHandles(const int* handles, int count, int& position) const {
    for (int i = 0; i < count; ++i) {
        if (!IsValidHandle(handles[i])) {
            position = i;
            return false;
        }
    }
    return true;
}
