#pragma once

#include <cassert>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/numeric.h"

// Growable arrays with inline room for a few elements.
//
// Most parent lists, coordinates and small tables of a model fit in the inline room, so creating and
// copying them costs no allocation. The storage is either the inline room or one heap block owned by
// the array; it grows (Add doubles it, SetSize and copies allocate exactly) but never shrinks, and
// only Swap and Permute can bring an array back to its inline room.
//
// Element access is unchecked (asserted in debug builds). Elements past GetSize() are not
// meaningful: growing never initialises them.
//
// Status codes: -2 for a position out of range, an absent element, or an order that is not a
// permutation; a failed operation leaves the array unchanged.
template <class T, int InlineRoom>
class QUV_smallArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied bytewise");
    static_assert(InlineRoom > 0);

public:
    QUV_smallArray() = default;

    // Inline when the other's elements fit in the inline room, else a heap block of exactly
    // their count.
    QUV_smallArray(const QUV_smallArray& other) {
        Reserve(other.count_);
        CopyElements(items_, other.items_, other.count_);
        count_ = other.count_;
    }

    // Takes over the other's heap block, or copies its inline elements; the other is left empty.
    QUV_smallArray(QUV_smallArray&& other) noexcept { TakeOver(other); }

    QUV_smallArray& operator=(const QUV_smallArray& other) {
        if (this != &other) {
            SetSize(other.count_);
            CopyElements(items_, other.items_, other.count_);
        }
        return *this;
    }

    QUV_smallArray& operator=(QUV_smallArray&& other) noexcept {
        if (this != &other) {
            ReleaseHeap();
            TakeOver(other);
        }
        return *this;
    }

    ~QUV_smallArray() { ReleaseHeap(); }

    int GetSize() const { return count_; }
    int GetCapacity() const { return capacity_; }
    bool IsInline() const { return items_ == inline_; }

    T& operator[](int i) {
        assert(i >= 0 && i < capacity_);
        return items_[i];
    }
    const T& operator[](int i) const {
        assert(i >= 0 && i < capacity_);
        return items_[i];
    }

    T* GetItems() { return items_; }
    const T* GetItems() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    // The count becomes n. A storage smaller than n is replaced by a block of exactly n elements
    // (the elements in use are kept); the storage never shrinks; new elements are left unset.
    // A negative n is refused and changes nothing.
    void SetSize(int n) {
        if (n < 0) return;
        Reserve(n);
        count_ = n;
    }

    // Appends x; a full array first moves to a block of twice its count.
    void Add(T x) {
        if (count_ == capacity_) Grow();
        items_[count_++] = x;
    }

    // Stores x before position (position == count appends). 0, or -2 for a position outside
    // 0 ... count.
    int Insert(int position, T x) {
        if (position < 0 || position > count_) return -2;
        if (position == count_) {
            Add(x);
            return 0;
        }
        if (count_ == capacity_) {
            int newCapacity = QUV_smulThrowOnOverflow(count_, 2);
            auto block = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(newCapacity));
            CopyElements(block.get(), items_, position);
            CopyElements(block.get() + position + 1, items_ + position, count_ - position);
            Adopt(block.release(), newCapacity);
        } else {
            std::memmove(items_ + position + 1, items_ + position,
                         sizeof(T) * static_cast<size_t>(count_ - position));
        }
        items_[position] = x;
        ++count_;
        return 0;
    }

    // Position of the first element equal to x, -2 when absent.
    int FindPosition(T x) const {
        for (int i = 0; i < count_; ++i) {
            if (items_[i] == x) return i;
        }
        return -2;
    }

    // Position of the last element equal to x, -2 when absent: a search that finds an element near the
    // end at once.
    int FindLastPosition(T x) const {
        for (int i = count_ - 1; i >= 0; --i) {
            if (items_[i] == x) return i;
        }
        return -2;
    }

    // Removes the last element equal to x; 0, or -2 when absent. The capacity is unchanged.
    int DeleteLastByContent(T x) {
        int position = FindLastPosition(x);
        if (position < 0) return -2;
        std::memmove(items_ + position, items_ + position + 1,
                     sizeof(T) * static_cast<size_t>(count_ - position - 1));
        --count_;
        return 0;
    }

    // Removes the first element equal to x; 0, or -2 when absent. The capacity is unchanged.
    int DeleteByContent(T x) {
        int position = FindPosition(x);
        if (position < 0) return -2;
        std::memmove(items_ + position, items_ + position + 1,
                     sizeof(T) * static_cast<size_t>(count_ - position - 1));
        --count_;
        return 0;
    }

    // Empties the array and keeps its storage.
    void Flush() { count_ = 0; }

    // Exchanges the contents. An inline room belongs to its array, so an array that gives away a
    // heap block receives the other's elements into its own inline room.
    void Swap(QUV_smallArray& other) {
        if (this == &other) return;
        bool thisInline = IsInline();
        bool otherInline = other.IsInline();
        if (!thisInline && !otherInline) {
            std::swap(items_, other.items_);
            std::swap(capacity_, other.capacity_);
        } else if (!thisInline) {
            other.GiveInlineTo(*this);
        } else if (!otherInline) {
            GiveInlineTo(other);
        } else {
            int longer = count_ > other.count_ ? count_ : other.count_;
            for (int i = 0; i < longer; ++i) std::swap(inline_[i], other.inline_[i]);
        }
        std::swap(count_, other.count_);
    }

protected:
    // New element i = old element order[i]. 0, or -2 when n differs from the count or the order is
    // not a permutation of 0 ... count-1.
    int PermuteBy(const int* order, int n) {
        if (n != count_ || !QUV_isPermutation(order, n)) return -2;
        QUV_smallArray reordered;
        reordered.Reserve(n);
        for (int i = 0; i < n; ++i) reordered.items_[i] = items_[order[i]];
        reordered.count_ = n;
        Swap(reordered);
        return 0;
    }

private:
    static void CopyElements(T* to, const T* from, int n) {
        if (n > 0) std::memcpy(to, from, sizeof(T) * static_cast<size_t>(n));
    }

    // Ensures room for n elements; a new block holds exactly n and keeps the elements in use.
    void Reserve(int n) {
        // n <= 0 is already covered by the capacity test; said again so the optimiser sees that the
        // new block is never empty.
        if (n <= capacity_ || n <= 0) return;
        auto block = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(n));
        CopyElements(block.get(), items_, count_);
        Adopt(block.release(), n);
    }

    void Grow() {
        // A heap array always holds at least one element here, since capacity > 0 always.
        int newCapacity = QUV_smulThrowOnOverflow(count_, 2);
        auto block = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(newCapacity));
        CopyElements(block.get(), items_, count_);
        Adopt(block.release(), newCapacity);
    }

    // Installs a heap block already filled with the elements in use.
    void Adopt(T* block, int capacity) {
        ReleaseHeap();
        items_ = block;
        capacity_ = capacity;
    }

    void ReleaseHeap() {
        if (items_ != inline_) delete[] items_;
        items_ = inline_;
        capacity_ = InlineRoom;
    }

    // This array is inline and the other on the heap: this takes the heap block, the other takes
    // this array's elements into its own inline room. Counts are exchanged by the caller.
    void GiveInlineTo(QUV_smallArray& other) {
        CopyElements(other.inline_, inline_, count_);
        items_ = other.items_;
        capacity_ = other.capacity_;
        other.items_ = other.inline_;
        other.capacity_ = InlineRoom;
    }

    void TakeOver(QUV_smallArray& other) {
        if (other.IsInline()) {
            CopyElements(inline_, other.inline_, other.count_);
        } else {
            items_ = other.items_;
            capacity_ = other.capacity_;
            other.items_ = other.inline_;
            other.capacity_ = InlineRoom;
        }
        count_ = other.count_;
        other.count_ = 0;
    }

    T inline_[InlineRoom];
    T* items_ = inline_;
    int capacity_ = InlineRoom;
    int count_ = 0;
};

class QUV_intArray : public QUV_smallArray<int, 8> {
public:
    // Reorders the elements: new element i = old element order[i]. 0, or -2 (unchanged) when the
    // order's count differs or it is not a permutation of 0 ... count-1.
    int Permute(const QUV_intArray& order) { return PermuteBy(order.GetItems(), order.GetSize()); }

    // Every value 0 ... count-1 occurs (hence exactly once); true for an empty array.
    bool IsPermutation() const { return QUV_isPermutation(GetItems(), GetSize()); }

    // Element i equals i for every i; true for an empty array.
    bool IsIdentity() const;

    // The array becomes 0, 1, ..., n-1; a negative n leaves it unchanged.
    void Assign(int n);

    // Shuffles in place with the generator's Fisher-Yates shuffle.
    template <class Generator>
    void Shuffle(Generator& generator) {
        generator.Shuffle(GetItems(), GetSize());
    }

    // Reads the array as an increasing k-subset of 0 ... n-1 (k = count) and steps it to the next
    // subset in lexicographic order; false after the last one.
    bool NextCombination(int n) { return QUV_nextCombination(GetItems(), n, GetSize()); }
};

class QUV_doubleArray : public QUV_smallArray<double, 4> {
public:
    // Reorders the elements: new element i = old element order[i]. 0, or -2 (unchanged) when the
    // order's count differs or it is not a permutation of 0 ... count-1.
    int Permute(const QUV_intArray& order) { return PermuteBy(order.GetItems(), order.GetSize()); }
};

// Odometer step forward over a multi-index, the last position fastest: the rightmost coordinate
// below its size minus one grows by one and every later one becomes 0. 0, or -2 (unchanged) after
// the last combination or when the coordinates have fewer positions than the sizes.
int QUV_nextCoordinates(QUV_intArray& coordinates, const QUV_intArray& sizes);

// Odometer step backward: the rightmost positive coordinate shrinks by one and every later one
// becomes its size minus one. 0, or -2 (unchanged) before the first combination or when the
// coordinates have fewer positions than the sizes.
int QUV_prevCoordinates(QUV_intArray& coordinates, const QUV_intArray& sizes);
