#pragma once

// Per-parent parameter arrays (one entry per parent, in parent order) kept in step with the parent list
// of a definition: two arrays grow, shrink and move together.

#include "core/array.h"

// Removes the entry at position, shifting the later ones down.
template <class Array>
void QUV_eraseAt(Array& values, int position) {
    auto* items = values.GetItems();
    const int count = values.GetSize();
    for (int i = position; i + 1 < count; ++i) items[i] = items[i + 1];
    values.SetSize(count - 1);
}

// Inserts firstEntry and secondEntry at position; -2 (nothing inserted) when position lies past the end
// of either array.
template <class First, class Second, class FirstEntry, class SecondEntry>
int QUV_insertParentEntries(int position, First& first, FirstEntry firstEntry, Second& second,
                            SecondEntry secondEntry) {
    if (position > first.GetSize() || position > second.GetSize()) return -2;
    first.Insert(position, firstEntry);
    second.Insert(position, secondEntry);
    return 0;
}

// Removes the entry at position from each array that has one.
template <class First, class Second>
void QUV_eraseParentEntries(int position, First& first, Second& second) {
    if (position < first.GetSize()) QUV_eraseAt(first, position);
    if (position < second.GetSize()) QUV_eraseAt(second, position);
}

// Reorders both arrays by order; false (neither moved) unless order is a permutation as long as both.
template <class First, class Second>
bool QUV_permuteParentEntries(const QUV_intArray& order, First& first, Second& second) {
    if (order.GetSize() != first.GetSize() || order.GetSize() != second.GetSize() || !order.IsPermutation()) {
        return false;
    }
    first.Permute(order);
    second.Permute(order);
    return true;
}
