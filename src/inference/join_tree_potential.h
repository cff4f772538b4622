#pragma once

// Dense potentials of the join tree and the index maps that walk a large potential in storage order
// while following the matching entries of a sub-table.
//
// QUV_jtPotential stores its first dimension fastest: the entry at coordinates (c0, c1, ...) sits at
// c0 + n0 * (c1 + n1 * (c2 + ...)). A clique potential has one dimension per unobserved member in
// ascending model index; a potential without dimensions is a scalar with one entry.
//
// QUV_jtIndexMap: for a large table whose dimension d has size n_d and whose sub-table moves by
// s_d per step of d (0 when d is not in the sub-table), the map gives for entry i of the large table
// the sub-table offset m(i) = sum_d c_d(i) * s_d. Consecutive dimensions that move the sub-table
// contiguously (s_{d+1} = s_d * n_d, or both 0) share one level, so the innermost loop is one plain
// strided run; higher levels are odometer counters kept on the stack. A map is built once per
// clique/separator pair and walked any number of times without allocating.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

inline constexpr int QUV_JT_MAX_MEMBERS = 30;

// A potential holds its entries in doubles, or in long double for a propagation whose products left the
// range of doubles (QUV_joinTree::WidenIfLost); one kind at a time.
class QUV_jtPotential {
public:
    QUV_jtPotential() = default;
    QUV_jtPotential(const QUV_jtPotential&) = delete;
    QUV_jtPotential& operator=(const QUV_jtPotential&) = delete;

    // Sets the dimensions (count entries) of owned storage of doubles, or with wide of long double;
    // the entry count is their product, overflow-checked (an overflow error is thrown). Storage is
    // reallocated only when it grows; values are not cleared.
    void Reshape(const int* sizes, int count, bool wide = false);
    // Uses storage of doubles or of long double that someone else owns (a tree-wide arena) for the
    // given dimensions; the caller sized it to their product.
    template <class T>
    void Attach(T* storage, const int* sizes, int count) {
        Free();
        SetShape(sizes, count);
        allocated_ = count_;
        if constexpr (std::is_same_v<T, double>) {
            data_ = storage;
        } else {
            wide_ = storage;
        }
    }
    void Swap(QUV_jtPotential& other);
    void Free();
    // The sum of the entries in doubles (a potential in doubles only); in long double.
    double Sum() const;
    long double WideSum() const;
    void Fill(double x);

    // The entries in doubles: null while they are held in long double.
    double* Data() { return data_; }
    const double* Data() const { return data_; }
    // The entries in long double: null while they are held in doubles.
    long double* WideData() { return wide_; }
    const long double* WideData() const { return wide_; }
    template <class T>
    T* Values() {
        if constexpr (std::is_same_v<T, double>) {
            return data_;
        } else {
            return wide_;
        }
    }
    template <class T>
    const T* Values() const {
        if constexpr (std::is_same_v<T, double>) {
            return data_;
        } else {
            return wide_;
        }
    }
    bool IsWide() const { return wide_ != nullptr; }
    int64_t GetCount() const { return count_; }
    bool HasValues() const { return (data_ != nullptr || wide_ != nullptr) && count_ > 0; }
    int GetDimensionCount() const { return dimCount_; }
    int GetDimensionSize(int d) const { return dims_[d]; }

private:
    void SetShape(const int* sizes, int count);

    std::unique_ptr<double[]> owned_;
    std::unique_ptr<long double[]> ownedWide_;
    double* data_ = nullptr;
    long double* wide_ = nullptr;
    int64_t count_ = 0;
    int64_t allocated_ = 0;
    int dimCount_ = 0;
    int dims_[QUV_JT_MAX_MEMBERS] = {0};
};

struct QUV_jtIndexMap {
    int levelCount = 0;
    int64_t count[QUV_JT_MAX_MEMBERS + 1];
    int64_t stride[QUV_JT_MAX_MEMBERS + 1];
    // Offset change when level k advances and every level below it wraps to 0 (level 0's own run is
    // not added to the running offset, so it is not rewound).
    int64_t carry[QUV_JT_MAX_MEMBERS + 1];

    void Clear() { levelCount = 0; }
    // Appends the next dimension of the large table (sizes of 1 are skipped).
    void AddDimension(int64_t size, int64_t subStride) {
        if (size <= 1) return;
        if (levelCount > 0) {
            const int last = levelCount - 1;
            if (subStride == stride[last] * count[last]) {
                count[last] *= size;
                return;
            }
        }
        count[levelCount] = size;
        stride[levelCount] = subStride;
        ++levelCount;
    }
    void Finish() {
        int64_t rewind = 0;
        for (int k = 1; k < levelCount; ++k) {
            carry[k] = stride[k] - rewind;
            rewind += (count[k] - 1) * stride[k];
        }
    }
    bool IsEmpty() const { return levelCount == 0; }
};

// The entry count of dimensions, overflow-checked (an overflow error is thrown).
int64_t QUV_jtEntryCount(const int* sizes, int count);

// Calls op(i, m(i)) for every entry i of a large table of n entries, in storage order.
template <class Op>
inline void QUV_jtWalk(const QUV_jtIndexMap& map, int64_t n, Op op) {
    if (map.levelCount == 0) {
        for (int64_t i = 0; i < n; ++i) op(i, 0);
        return;
    }
    int64_t counters[QUV_JT_MAX_MEMBERS + 1] = {0};
    const int levels = map.levelCount;
    const int64_t run = map.count[0];
    const int64_t step = map.stride[0];
    int64_t s = 0;
    for (int64_t i = 0; i < n; i += run) {
        if (step == 1) {
            for (int64_t t = 0; t < run; ++t) op(i + t, s + t);
        } else if (step == 0) {
            for (int64_t t = 0; t < run; ++t) op(i + t, s);
        } else {
            for (int64_t t = 0; t < run; ++t) op(i + t, s + t * step);
        }
        for (int k = 1; k < levels; ++k) {
            if (++counters[k] < map.count[k]) {
                s += map.carry[k];
                break;
            }
            counters[k] = 0;
        }
    }
}

// The entries [begin, end) of the large table as runs: run(i, length, s, step) for each stretch of
// consecutive entries i .. i + length - 1 whose sub-table offsets are s, s + step, s + 2 * step, ...; the
// odometer starts at begin's own coordinates, so that a table can be walked in pieces (blocks,
// threads) with the same m(i).
template <class Run>
inline void QUV_jtWalkRuns(const QUV_jtIndexMap& map, int64_t begin, int64_t end, Run run) {
    if (begin >= end) return;
    if (map.levelCount == 0) {
        run(begin, end - begin, int64_t{0}, int64_t{0});
        return;
    }
    const int levels = map.levelCount;
    const int64_t length = map.count[0];
    const int64_t step = map.stride[0];
    int64_t counters[QUV_JT_MAX_MEMBERS + 1] = {0};
    int64_t rest = begin / length;
    int64_t t = begin - rest * length;
    int64_t s = 0;
    for (int k = 1; k < levels; ++k) {
        counters[k] = rest % map.count[k];
        rest /= map.count[k];
        s += counters[k] * map.stride[k];
    }
    int64_t i = begin;
    while (true) {
        const int64_t n = std::min(length - t, end - i);
        run(i, n, s + t * step, step);
        i += n;
        if (i >= end) return;
        t = 0;
        for (int k = 1; k < levels; ++k) {
            if (++counters[k] < map.count[k]) {
                s += map.carry[k];
                break;
            }
            counters[k] = 0;
        }
    }
}

// op(i, m(i)) for the entries [begin, end) of the large table, in storage order.
template <class Op>
inline void QUV_jtWalkRange(const QUV_jtIndexMap& map, int64_t begin, int64_t end, Op op) {
    QUV_jtWalkRuns(map, begin, end, [&](int64_t i, int64_t n, int64_t s, int64_t step) {
        if (step == 1) {
            for (int64_t t = 0; t < n; ++t) op(i + t, s + t);
        } else if (step == 0) {
            for (int64_t t = 0; t < n; ++t) op(i + t, s);
        } else {
            for (int64_t t = 0; t < n; ++t) op(i + t, s + t * step);
        }
    });
}

// Kernels over one run: n consecutive entries x[0 .. n) of a large table whose sub-table entries are
// sub[0], sub[step], sub[2 * step], ... (step 0: one entry for the whole run).

// sub[t * step] += x[t]. A run onto one entry is summed apart first, in eight interleaved sums, so that
// the additions do not each wait for the one before.
template <class T, class S>
[[gnu::always_inline]] inline void QUV_jtRunSum(const T* __restrict x, int64_t n, S* __restrict sub, int64_t step) {
    if (step == 0) {
        S a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int64_t t = 0;
        for (; t + 8 <= n; t += 8) {
            for (int j = 0; j < 8; ++j) a[j] += x[t + j];
        }
        for (; t < n; ++t) a[0] += x[t];
        *sub += ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
    } else if (step == 1) {
        for (int64_t t = 0; t < n; ++t) sub[t] += x[t];
    } else {
        for (int64_t t = 0; t < n; ++t) sub[t * step] += x[t];
    }
}

// x[t] *= sub[t * step]
template <class T, class S>
[[gnu::always_inline]] inline void QUV_jtRunMultiply(T* __restrict x, int64_t n, const S* __restrict sub, int64_t step) {
    if (step == 0) {
        const T f = *sub;
        for (int64_t t = 0; t < n; ++t) x[t] *= f;
    } else if (step == 1) {
        for (int64_t t = 0; t < n; ++t) x[t] *= sub[t];
    } else {
        for (int64_t t = 0; t < n; ++t) x[t] *= sub[t * step];
    }
}

// x[t] = sub[t * step] * scale
template <class T>
[[gnu::always_inline]] inline void QUV_jtRunScaledCopy(T* __restrict x, int64_t n, const double* __restrict sub, int64_t step, T scale) {
    if (step == 0) {
        const T f = *sub * scale;
        for (int64_t t = 0; t < n; ++t) x[t] = f;
    } else if (step == 1) {
        for (int64_t t = 0; t < n; ++t) x[t] = sub[t] * scale;
    } else {
        for (int64_t t = 0; t < n; ++t) x[t] = sub[t * step] * scale;
    }
}

// x[t] = (a[t * sa] * scale) * b[t * sb]: a scaled copy and a multiply in one pass, each product rounded
// as the two passes round it.
template <class T, class A, class B>
[[gnu::always_inline]] inline void QUV_jtRunScaledProduct(T* __restrict x, int64_t n, const A* __restrict a, int64_t sa,
                                                          T scale, const B* __restrict b, int64_t sb) {
    if (sb == 0) {
        const T f = *b;
        if (sa == 1) {
            for (int64_t t = 0; t < n; ++t) x[t] = (a[t] * scale) * f;
        } else if (sa == 0) {
            const T v = (*a * scale) * f;
            for (int64_t t = 0; t < n; ++t) x[t] = v;
        } else {
            for (int64_t t = 0; t < n; ++t) x[t] = (a[t * sa] * scale) * f;
        }
    } else if (sa == 1 && sb == 1) {
        for (int64_t t = 0; t < n; ++t) x[t] = (a[t] * scale) * b[t];
    } else if (sa == 0 && sb == 1) {
        const T v = *a * scale;
        for (int64_t t = 0; t < n; ++t) x[t] = v * b[t];
    } else {
        for (int64_t t = 0; t < n; ++t) x[t] = (a[t * sa] * scale) * b[t * sb];
    }
}

// sink[t * ss] += (a[t * sa] * scale) * b[t * sb]: QUV_jtRunScaledProduct and QUV_jtRunSum in one pass,
// each product rounded and summed as the two passes do it, without storing it in between.
template <class T, class A, class B>
[[gnu::always_inline]] inline void QUV_jtRunScaledProductSum(T* __restrict sink, int64_t ss, int64_t n, const A* __restrict a,
                                                             int64_t sa, T scale, const B* __restrict b, int64_t sb) {
    if (ss == 0) {
        T s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int64_t t = 0;
        if (sa == 1 && sb == 1) {
            // The same sums, in loops the compiler can keep in vector registers.
            for (; t + 8 <= n; t += 8) {
                for (int j = 0; j < 8; ++j) s[j] += (a[t + j] * scale) * b[t + j];
            }
        }
        for (; t + 8 <= n; t += 8) {
            for (int j = 0; j < 8; ++j) s[j] += (a[(t + j) * sa] * scale) * b[(t + j) * sb];
        }
        for (; t < n; ++t) s[0] += (a[t * sa] * scale) * b[t * sb];
        *sink += ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    } else if (ss == 1 && sa == 1 && sb == 0) {
        const T f = *b;
        for (int64_t t = 0; t < n; ++t) sink[t] += (a[t] * scale) * f;
    } else if (ss == 1 && sa == 1 && sb == 1) {
        for (int64_t t = 0; t < n; ++t) sink[t] += (a[t] * scale) * b[t];
    } else {
        for (int64_t t = 0; t < n; ++t) sink[t * ss] += (a[t * sa] * scale) * b[t * sb];
    }
}

// out[t] = x[t] / mu[t * step], 0 where mu is 0 (out may be x).
template <class T>
[[gnu::always_inline]] inline void QUV_jtRunDivide(T* out, const T* x, int64_t n, const T* __restrict mu, int64_t step) {
    if (step == 0) {
        const T m = *mu;
        if (m == T(0)) {
            for (int64_t t = 0; t < n; ++t) out[t] = T(0);
        } else {
            for (int64_t t = 0; t < n; ++t) out[t] = x[t] / m;
        }
    } else {
        for (int64_t t = 0; t < n; ++t) {
            const T m = mu[t * step];
            out[t] = m != T(0) ? x[t] / m : T(0);
        }
    }
}

// x[t] = (x[t] * kept[t * step]) * nu[t * step] where kept holds reciprocals (inverted), else
// (x[t] / kept[t * step]) * nu[t * step], 0 where kept is 0: a division by a message and a product with
// another in one pass, rounded as the two passes round them.
template <class T>
[[gnu::always_inline]] inline void QUV_jtRunDivideMultiply(T* __restrict x, int64_t n, const T* __restrict kept,
                                                           bool inverted, const T* __restrict nu, int64_t step) {
    if (step == 0) {
        const T f = *kept;
        const T g = *nu;
        if (inverted) {
            for (int64_t t = 0; t < n; ++t) x[t] = (x[t] * f) * g;
        } else if (f == T(0)) {
            for (int64_t t = 0; t < n; ++t) x[t] = T(0);
        } else {
            for (int64_t t = 0; t < n; ++t) x[t] = (x[t] / f) * g;
        }
    } else if (inverted) {
        for (int64_t t = 0; t < n; ++t) x[t] = (x[t] * kept[t * step]) * nu[t * step];
    } else {
        for (int64_t t = 0; t < n; ++t) {
            const T m = kept[t * step];
            x[t] = m != T(0) ? (x[t] / m) * nu[t * step] : T(0);
        }
    }
}

// The reciprocals of a message in place, 0 for 0, when every one is a normal number (the message's
// entries then divide the clique as products with them); false, the message unchanged, when some
// entry is subnormal or its reciprocal would overflow: that message divides the clique entry by entry.
template <class T>
inline bool QUV_jtInvert(T* message, int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
        const T m = message[k];
        if (m != T(0) && (!std::isnormal(m) || !std::isnormal(T(1) / m))) return false;
    }
    for (int64_t k = 0; k < n; ++k) message[k] = message[k] != T(0) ? T(1) / message[k] : T(0);
    return true;
}

// After QUV_jtInvert: the message divided by total, taken back from its reciprocals (0 stays 0).
template <class T>
inline void QUV_jtRevert(T* message, int64_t n, T total) {
    for (int64_t k = 0; k < n; ++k) message[k] = message[k] != T(0) ? T(1) / (message[k] * total) : T(0);
}

// sub[m(i)] += large[i - offset] for the entries [begin, end) of the large table (large holds them from
// entry offset on).
template <class T, class S>
inline void QUV_jtSumRange(const QUV_jtIndexMap& map, int64_t begin, int64_t end, const T* large, int64_t offset,
                           S* sub) {
    QUV_jtWalkRuns(map, begin, end,
                   [&](int64_t i, int64_t n, int64_t s, int64_t step) { QUV_jtRunSum(large + (i - offset), n, sub + s, step); });
}

// The levels of an index map, wherever they are kept: in a QUV_jtIndexMap, or packed (count, stride and
// carry of each level in turn) where many maps are kept at once.
struct QUV_jtLevels {
    int levelCount = 0;
    const int64_t* count = nullptr;
    const int64_t* stride = nullptr;
    const int64_t* carry = nullptr;

    QUV_jtLevels() = default;
    explicit QUV_jtLevels(const QUV_jtIndexMap& map)
        : levelCount(map.levelCount), count(map.count), stride(map.stride), carry(map.carry) {}
    // Levels packed at `at`: levelCount counts, then as many strides, then as many carries.
    QUV_jtLevels(const int64_t* at, int levels)
        : levelCount(levels), count(at), stride(at + levels), carry(at + 2 * levels) {}
};

// Appends the levels of map to a packed store (see QUV_jtLevels).
inline void QUV_jtPackLevels(const QUV_jtIndexMap& map, std::vector<int64_t>& store, size_t& used) {
    // store's size is what it holds room for, kept from one plan to the next, and used what is taken
    // of it: a plan packs a few levels per clique, where growing a vector each time costs more.
    const size_t n = static_cast<size_t>(map.levelCount);
    if (used + 3 * n > store.size()) store.resize(std::max(2 * store.size(), used + 3 * n));
    int64_t* out = store.data() + used;
    for (size_t k = 0; k < n; ++k) {
        out[k] = map.count[k];
        out[n + k] = map.stride[k];
        out[2 * n + k] = map.carry[k];
    }
    used += 3 * n;
}

// A walk of an index map that goes on where it stopped: started at an entry of the large table, it hands
// out the runs of the next n entries, then of the n after them, and so on, so that a pass cut into
// blocks finds each map's place without computing it again. The levels must stay where they are while
// the cursor walks them.
class QUV_jtCursor {
public:
    void Start(const QUV_jtIndexMap& map, int64_t begin) { Start(QUV_jtLevels(map), begin); }
    void Start(const QUV_jtLevels& levels, int64_t begin) {
        map_ = levels;
        s_ = 0;
        t_ = 0;
        if (map_.levelCount == 0) return;
        int64_t rest = begin / map_.count[0];
        t_ = begin - rest * map_.count[0];
        for (int k = 1; k < map_.levelCount; ++k) {
            counters_[k] = rest % map_.count[k];
            rest /= map_.count[k];
            s_ += counters_[k] * map_.stride[k];
        }
    }
    // run(k, length, s, step) for the runs of the next n entries, k counting from 0 at the first. Short
    // runs that follow one another along the next level are handed out in one loop, without the odometer
    // between them, so that a map whose innermost dimension is small costs little more per entry.
    template <class Run>
    void Next(int64_t n, Run&& run) {
        if (map_.levelCount == 0) {
            run(int64_t{0}, n, int64_t{0}, int64_t{0});
            return;
        }
        const int64_t length = map_.count[0];
        const int64_t step = map_.stride[0];
        int64_t k = 0;
        while (k < n) {
            if (t_ == 0 && length < 64 && map_.levelCount > 1) {
                const int64_t repeats = std::min((n - k) / length, map_.count[1] - counters_[1]);
                if (repeats > 1) {
                    const int64_t next = map_.stride[1];
                    for (int64_t r = 0; r < repeats; ++r) run(k + r * length, length, s_ + r * next, step);
                    k += repeats * length;
                    counters_[1] += repeats - 1;
                    s_ += (repeats - 1) * map_.stride[1];
                    Advance();
                    continue;
                }
            }
            const int64_t len = std::min(length - t_, n - k);
            run(k, len, s_ + t_ * step, step);
            k += len;
            t_ += len;
            if (t_ < length) return;
            t_ = 0;
            Advance();
        }
    }

private:
    // One step of the levels above the innermost.
    void Advance() {
        for (int j = 1; j < map_.levelCount; ++j) {
            if (++counters_[j] < map_.count[j]) {
                s_ += map_.carry[j];
                return;
            }
            counters_[j] = 0;
        }
    }

    QUV_jtLevels map_;
    int64_t counters_[QUV_JT_MAX_MEMBERS + 1] = {0};
    int64_t t_ = 0;
    int64_t s_ = 0;
};

// One run of a cursor: entries [k, k + len) of its walk read entries s + t * step of their table.
struct QUV_jtRun {
    int64_t k, len, s, step;
};

// The runs of the cursor's next n entries, into runs (room for n, one per entry at worst), so that
// another table's walk can meet them.
inline void QUV_jtCollectRuns(QUV_jtCursor& cursor, int64_t n, QUV_jtRun* runs) {
    cursor.Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) { *runs++ = QUV_jtRun{k, len, s, step}; });
}

// out[t] = (a[t] * scale) * b[t] over the next n entries, a and b read through their cursors: the first
// two tables of a product in one pass instead of a scaled copy and a multiply, with the same roundings.
// runs has room for n runs (one per entry at worst).
template <class T, class A, class B>
void QUV_jtScaledProductNext(T* out, int64_t n, QUV_jtCursor& ca, const A* a, QUV_jtCursor& cb, const B* b, T scale,
                             QUV_jtRun* runs) {
    QUV_jtCollectRuns(cb, n, runs);
    const QUV_jtRun* r = runs;
    ca.Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) {
        for (int64_t i = k, end = k + len; i < end;) {
            while (r->k + r->len <= i) ++r;
            const int64_t stop = std::min(end, r->k + r->len);
            QUV_jtRunScaledProduct(out + i, stop - i, a + s + (i - k) * step, step, scale, b + r->s + (i - r->k) * r->step,
                                   r->step);
            i = stop;
        }
    });
}

// sink[m(t)] += (a[t] * scale) * b[t] over the next n entries, a, b and the sink read through their
// cursors: a product that goes to one sum only is added there as it is made. runs and sinkRuns have room
// for n runs each.
template <class T, class A, class B>
void QUV_jtScaledProductSumNext(T* sink, int64_t n, QUV_jtCursor& cs, QUV_jtCursor& ca, const A* a, QUV_jtCursor& cb,
                                const B* b, T scale, QUV_jtRun* runs, QUV_jtRun* sinkRuns) {
    QUV_jtCollectRuns(cb, n, runs);
    QUV_jtCollectRuns(cs, n, sinkRuns);
    const QUV_jtRun* r = runs;
    const QUV_jtRun* q = sinkRuns;
    ca.Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) {
        for (int64_t i = k, end = k + len; i < end;) {
            while (r->k + r->len <= i) ++r;
            while (q->k + q->len <= i) ++q;
            const int64_t stop = std::min({end, r->k + r->len, q->k + q->len});
            QUV_jtRunScaledProductSum(sink + q->s + (i - q->k) * q->step, q->step, stop - i, a + s + (i - k) * step, step,
                                      scale, b + r->s + (i - r->k) * r->step, r->step);
            i = stop;
        }
    });
}

// sink[t * ss] += ((((a[t * sa] * scale) * b[t * sb]) * kept[t * sk]) * nu[t * sk]), where kept holds
// reciprocals (inverted), else with a division by kept, 0 where kept is 0: QUV_jtRunScaledProduct,
// QUV_jtRunDivideMultiply and QUV_jtRunSum in one pass, each entry rounded as they round it.
template <class T, class A, class B>
[[gnu::always_inline]] inline void QUV_jtRunStreamSum(T* __restrict sink, int64_t ss, int64_t n, const A* __restrict a,
                                                      int64_t sa, T scale, const B* __restrict b, int64_t sb,
                                                      const T* __restrict kept, bool inverted, const T* __restrict nu,
                                                      int64_t sk) {
    auto entry = [&](int64_t t) {
        const T x = (a[t * sa] * scale) * b[t * sb];
        if (inverted) return (x * kept[t * sk]) * nu[t * sk];
        const T m = kept[t * sk];
        return m != T(0) ? (x / m) * nu[t * sk] : T(0);
    };
    if (ss != 0) {
        for (int64_t t = 0; t < n; ++t) sink[t * ss] += entry(t);
        return;
    }
    T s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t t = 0;
    if (inverted && sa == 1 && sb == 0 && sk == 1) {
        // The same sums, in loops the compiler can keep in vector registers.
        const T f = *b;
        for (; t + 8 <= n; t += 8) {
            for (int j = 0; j < 8; ++j) s[j] += (((a[t + j] * scale) * f) * kept[t + j]) * nu[t + j];
        }
    }
    for (; t + 8 <= n; t += 8) {
        for (int j = 0; j < 8; ++j) s[j] += entry(t + j);
    }
    for (; t < n; ++t) s[0] += entry(t);
    *sink += ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// The entries of a streamed clique made from two tables a and b, divided by kept and multiplied by nu
// (both read through ck), summed onto the sink: the next n entries. runs has room for 3n runs.
template <class T, class A, class B>
void QUV_jtStreamSumNext(T* sink, int64_t n, QUV_jtCursor& cs, QUV_jtCursor& ca, const A* a, QUV_jtCursor& cb,
                         const B* b, QUV_jtCursor& ck, const T* kept, bool inverted, const T* nu, T scale,
                         QUV_jtRun* runs) {
    QUV_jtCollectRuns(cb, n, runs);
    QUV_jtCollectRuns(ck, n, runs + n);
    QUV_jtCollectRuns(cs, n, runs + 2 * n);
    const QUV_jtRun* r = runs;
    const QUV_jtRun* k = runs + n;
    const QUV_jtRun* q = runs + 2 * n;
    ca.Next(n, [&](int64_t ka, int64_t len, int64_t s, int64_t step) {
        for (int64_t i = ka, end = ka + len; i < end;) {
            while (r->k + r->len <= i) ++r;
            while (k->k + k->len <= i) ++k;
            while (q->k + q->len <= i) ++q;
            const int64_t stop = std::min({end, r->k + r->len, k->k + k->len, q->k + q->len});
            const int64_t kAt = k->s + (i - k->k) * k->step;
            QUV_jtRunStreamSum(sink + q->s + (i - q->k) * q->step, q->step, stop - i, a + s + (i - ka) * step, step,
                               scale, b + r->s + (i - r->k) * r->step, r->step, kept + kAt, inverted, nu + kAt,
                               k->step);
            i = stop;
        }
    });
}

// The kernels take the large table's and the sub-table's entries in doubles or in long double.

// large[i] = sub[m(i)]
template <class T, class S>
inline void QUV_jtCopyMapped(T* large, int64_t n, const QUV_jtIndexMap& map, const S* sub) {
    QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { large[i] = sub[s]; });
}
// large[i] *= sub[m(i)]
template <class T, class S>
inline void QUV_jtMultiplyMapped(T* large, int64_t n, const QUV_jtIndexMap& map, const S* sub) {
    QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { large[i] *= sub[s]; });
}
// sub[m(i)] += large[i]
template <class T, class S>
inline void QUV_jtSumOutMapped(const T* large, int64_t n, const QUV_jtIndexMap& map, S* sub) {
    QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { sub[s] += large[i]; });
}
// sub[m(i)] = max(sub[m(i)], large[i])
template <class T, class S>
inline void QUV_jtMaxOutMapped(const T* large, int64_t n, const QUV_jtIndexMap& map, S* sub) {
    QUV_jtWalk(map, n, [&](int64_t i, int64_t s) {
        if (large[i] > sub[s]) sub[s] = large[i];
    });
}
// sub[m(i)] = large[i]
template <class T, class S>
inline void QUV_jtScatterMapped(const T* large, int64_t n, const QUV_jtIndexMap& map, S* sub) {
    QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { sub[s] = static_cast<S>(large[i]); });
}
// sub[m(i)] += large[i] / x, taken in the large table's type: as a product with 1 / x, or, where x is
// so small that its reciprocal is infinite (a subnormal total), as the quotient itself.
template <class T>
inline void QUV_jtAddScaledMapped(const T* large, int64_t n, const QUV_jtIndexMap& map, double* sub, T x) {
    const T r = T(1) / x;
    if (r <= std::numeric_limits<T>::max()) {
        QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { sub[s] += static_cast<double>(large[i] * r); });
    } else {
        QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { sub[s] += static_cast<double>(large[i] / x); });
    }
}
