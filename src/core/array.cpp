/*
 * Tests and fills identity orders, and steps a multi-index forward or back, changing nothing until
 * a coordinate that can move is found.
 */
#include "core/array.h"

#include <cstdint>

bool QUV_intArray::IsIdentity() const {
    const int* items = GetItems();
    for (int i = 0; i < GetSize(); ++i) {
        if (items[i] != i) return false;
    }
    return true;
}

void QUV_intArray::Assign(int n) {
    if (n < 0) return;
    SetSize(n);
    QUV_fillIdentity(GetItems(), n);
}

int QUV_nextCoordinates(QUV_intArray& coordinates, const QUV_intArray& sizes) {
    int positions = sizes.GetSize();
    if (coordinates.GetSize() < positions) return -2;
    for (int q = positions - 1; q >= 0; --q) {
        // Widened first, since subtracting one from the smallest int would overflow.
        if (static_cast<std::int64_t>(coordinates[q]) < static_cast<std::int64_t>(sizes[q]) - 1) {
            ++coordinates[q];
            // With sizes {2, 3}, {0, 2} steps to {1, 0}.
            for (int r = q + 1; r < positions; ++r) coordinates[r] = 0;
            return 0;
        }
    }
    return -2;
}

int QUV_prevCoordinates(QUV_intArray& coordinates, const QUV_intArray& sizes) {
    int positions = sizes.GetSize();
    if (coordinates.GetSize() < positions) return -2;
    for (int q = positions - 1; q >= 0; --q) {
        if (coordinates[q] > 0) {
            --coordinates[q];
            // With sizes {2, 3}, {1, 0} steps back to {0, 2}; a size of 0 gives 0, not -1.
            for (int r = q + 1; r < positions; ++r) coordinates[r] = sizes[r] > 0 ? sizes[r] - 1 : 0;
            return 0;
        }
    }
    return -2;
}
