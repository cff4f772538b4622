#pragma once

// Helpers shared by the tests of the kinds whose full table is computed from compact parameters:
// small network builders, table readers and random parameter sets.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"

namespace tolva_test {

inline QUV_nodeDef& Def(QUV_network& net, int handle) { return *net.GetNode(handle)->GetDefinition(); }

template <class Kind>
Kind& DefAs(QUV_network& net, int handle) {
    auto* def = dynamic_cast<Kind*>(net.GetNode(handle)->GetDefinition());
    EXPECT_NE(def, nullptr);
    return *def;
}

inline std::vector<double> Values(const QUV_doubleMatrix& table) {
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

inline std::vector<int> Sizes(const QUV_doubleMatrix& table) {
    std::vector<int> sizes;
    for (int i = 0; i < table.GetNumberOfDimensions(); ++i) sizes.push_back(table.GetDimensionSize(i));
    return sizes;
}

inline std::vector<double> TableOf(QUV_network& net, int handle) { return Values(*Def(net, handle).GetTable()); }

inline std::vector<double> ParametersOf(QUV_network& net, int handle) {
    return Values(*Def(net, handle).GetParameters());
}

// A node of the given kind with `outcomes` outcomes (kinds with fixed outcomes keep theirs).
inline int AddNode(QUV_network& net, int type, const char* id, int outcomes = 2) {
    const int h = net.AddNode(type, id);
    EXPECT_GE(h, 0) << id;
    if (outcomes != 2) {
        EXPECT_EQ(Def(net, h).SetNumberOfOutcomes(outcomes), 0) << id;
    }
    return h;
}

inline QUV_intArray IntArray(std::initializer_list<int> items) {
    QUV_intArray array;
    for (int x : items) array.Add(x);
    return array;
}

inline QUV_doubleArray DoubleArray(const std::vector<double>& items) {
    QUV_doubleArray array;
    for (double x : items) array.Add(x);
    return array;
}

// A distribution over n outcomes, every value positive.
inline std::vector<double> RandomDistribution(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(0.05, 1.0);
    std::vector<double> p(static_cast<size_t>(n));
    double sum = 0.0;
    for (double& x : p) sum += (x = u(rng));
    for (double& x : p) x /= sum;
    return p;
}

// Visits every configuration of the given sizes in storage order (last fastest).
template <class Visit>
void ForEachConfiguration(const std::vector<int>& sizes, Visit visit) {
    std::vector<int> x(sizes.size(), 0);
    for (;;) {
        visit(x);
        int i = static_cast<int>(sizes.size()) - 1;
        while (i >= 0 && ++x[static_cast<size_t>(i)] == sizes[static_cast<size_t>(i)]) x[static_cast<size_t>(i--)] = 0;
        if (i < 0) return;
    }
}

inline void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

}  // namespace tolva_test
