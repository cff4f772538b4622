#pragma once

#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"

// Reference addressing for dense tables, written without strides: the linear index of a cell is
// formed by Horner's rule over the sizes (last dimension fastest), and its inverse by repeated
// division from the last dimension. Tests compare the table against it.
struct TableOracle {
    std::vector<int> sizes;

    int Count() const {
        if (sizes.empty()) return 0;
        int count = 1;
        for (int s : sizes) count *= s;
        return count;
    }
    int Index(const std::vector<int>& c) const {
        int k = 0;
        for (size_t i = 0; i < sizes.size(); ++i) k = k * sizes[i] + c[i];
        return k;
    }
    std::vector<int> Coordinates(int k) const {
        std::vector<int> c(sizes.size());
        for (size_t i = sizes.size(); i-- > 0;) {
            c[i] = k % sizes[i];
            k /= sizes[i];
        }
        return c;
    }
    // Calls f(coordinates) for every cell in increasing linear order.
    void ForEach(const std::function<void(const std::vector<int>&)>& f) const {
        for (int k = 0, n = Count(); k < n; ++k) f(Coordinates(k));
    }
};

inline QUV_intArray Ints(std::initializer_list<int> items) {
    QUV_intArray a;
    for (int x : items) a.Add(x);
    return a;
}
inline QUV_intArray Ints(const std::vector<int>& items) {
    QUV_intArray a;
    for (int x : items) a.Add(x);
    return a;
}
inline QUV_doubleArray Doubles(std::initializer_list<double> items) {
    QUV_doubleArray a;
    for (double x : items) a.Add(x);
    return a;
}
inline std::vector<int> Vec(const QUV_intArray& a) {
    return std::vector<int>(a.begin(), a.end());
}
inline std::vector<double> Values(const QUV_doubleMatrix& t) {
    return std::vector<double>(t.GetData(), t.GetData() + t.GetSize());
}
inline std::vector<int> Sizes(const QUV_doubleMatrix& t) {
    return Vec(t.GetDimensions());
}

// A table of the given sizes holding the given values in storage order.
inline QUV_doubleMatrix Table(std::initializer_list<int> sizes, const std::vector<double>& values) {
    QUV_doubleMatrix t(Ints(sizes));
    t.SetValues(values);
    return t;
}
// The table (2, 3) holding 1 … 6: rows (1, 2, 3) and (4, 5, 6).
inline QUV_doubleMatrix TwoByThree() {
    return Table({2, 3}, {1, 2, 3, 4, 5, 6});
}

// Cell of a table read through the oracle's coordinates (independent of the table's strides).
inline double Cell(const QUV_doubleMatrix& t, const TableOracle& o, const std::vector<int>& c) {
    return t.GetData()[o.Index(c)];
}

// A random shape of 1 … maxDims dimensions with sizes 1 … maxSize, and a table on it holding
// distinct random values.
inline std::vector<int> RandomShape(std::mt19937& rng, int maxDims, int maxSize) {
    std::vector<int> sizes(std::uniform_int_distribution<int>(1, maxDims)(rng));
    for (int& s : sizes) s = std::uniform_int_distribution<int>(1, maxSize)(rng);
    return sizes;
}
inline QUV_doubleMatrix RandomTable(std::mt19937& rng, const std::vector<int>& sizes) {
    QUV_doubleMatrix t(Ints(sizes));
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int k = 0; k < t.GetSize(); ++k) t.At(k) = u(rng);
    return t;
}
