#pragma once

// Small data sets for the classifier and validator tests, and the counting oracle they share.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "learning/dataset.h"
#include "learning_fixture.h"

namespace tolva_test {

// One discrete variable per id with states s0, s1, ... (states[v] of them); codes[v][r] is the cell.
inline QUV_dataset MakeData(const std::vector<std::string>& ids, const std::vector<int>& states,
                            const std::vector<std::vector<int>>& codes) {
    QUV_dataset data;
    for (size_t v = 0; v < ids.size(); ++v) {
        EXPECT_EQ(data.AddIntVariable(ids[v]), 0);
        std::vector<std::string> names;
        for (int s = 0; s < states[v]; ++s) names.push_back("s" + std::to_string(s));
        data.SetStateNames(static_cast<int>(v), names);
    }
    data.SetNumberOfRecords(codes.empty() ? 0 : static_cast<int>(codes[0].size()));
    for (size_t v = 0; v < codes.size(); ++v) {
        for (size_t r = 0; r < codes[v].size(); ++r) data.SetInt(static_cast<int>(v), static_cast<int>(r), codes[v][r]);
    }
    return data;
}

// The table of a node with the given parent columns, counted from the data as the learners do with
// prior 0: relative frequencies, except that a parent configuration with a zero count somewhere gets
// 1/r added to every cell (so an unseen configuration is uniform). Parents' states lead, own outcomes
// last. Records listed in `skip` are left out.
inline std::vector<double> CountedTable(const QUV_dataset& data, int column, const std::vector<int>& parents,
                                        const std::vector<int>& skip = {}) {
    const int r = static_cast<int>(data.GetStateNames(column).size());
    int q = 1;
    for (int p : parents) q *= static_cast<int>(data.GetStateNames(p).size());
    std::vector<double> n(static_cast<size_t>(q * r), 0.0);
    for (int rec = 0; rec < data.GetNumberOfRecords(); ++rec) {
        if (std::find(skip.begin(), skip.end(), rec) != skip.end()) continue;
        int j = 0;
        for (int p : parents) j = j * static_cast<int>(data.GetStateNames(p).size()) + data.GetInt(p, rec);
        n[static_cast<size_t>(j * r + data.GetInt(column, rec))] += 1.0;
    }
    for (int j = 0; j < q; ++j) {
        double total = 0.0;
        bool zero = false;
        for (int k = 0; k < r; ++k) {
            total += n[static_cast<size_t>(j * r + k)];
            zero = zero || n[static_cast<size_t>(j * r + k)] == 0.0;
        }
        for (int k = 0; k < r; ++k) {
            double& cell = n[static_cast<size_t>(j * r + k)];
            cell = zero ? (cell + 1.0 / r) / (total + 1.0) : cell / total;
        }
    }
    return n;
}

inline std::vector<double> TableOf(QUV_network& net, int h) {
    const QUV_doubleMatrix* t = DefOf(net, h).GetTable();
    return std::vector<double>(t->GetData(), t->GetData() + t->GetSize());
}

inline std::vector<int> ParentsOf(QUV_network& net, int h) {
    const QUV_intArray& p = net.GetNode(h)->GetParents();
    return std::vector<int>(p.begin(), p.end());
}

inline void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                       const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " cell " << i;
}

// Variables, state names and every cell, for "the data set is untouched".
inline void ExpectSameData(const QUV_dataset& a, const QUV_dataset& b) {
    ASSERT_EQ(a.GetNumberOfVariables(), b.GetNumberOfVariables());
    ASSERT_EQ(a.GetNumberOfRecords(), b.GetNumberOfRecords());
    EXPECT_EQ(a.GetRecordSubset() == nullptr, b.GetRecordSubset() == nullptr);
    for (int v = 0; v < a.GetNumberOfVariables(); ++v) {
        EXPECT_EQ(a.GetVariableId(v), b.GetVariableId(v));
        EXPECT_EQ(a.GetStateNames(v), b.GetStateNames(v));
        for (int r = 0; r < a.GetNumberOfRecords(); ++r) EXPECT_EQ(a.GetInt(v, r), b.GetInt(v, r)) << v << "," << r;
    }
}

}  // namespace tolva_test
