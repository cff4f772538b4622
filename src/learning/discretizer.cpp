#include "learning/discretizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <queue>
#include <string>

#include "core/memory_capacity.h"
#include "learning/dataset.h"

namespace {

// Ascending, every NaN after all numbers: a strict weak order even when NaNs are present.
bool NumberBefore(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// A candidate merge of group `left` with its right neighbour `right`, valid while both groups still have
// the versions they had when it was made.
struct Candidate {
    double difference;
    int left;
    int right;
    unsigned leftVersion;
    unsigned rightVersion;
};

// The priority queue's "less" puts the best candidate on top: the smallest difference (NaN last), then
// the leftmost pair.
struct WorseCandidate {
    bool operator()(const Candidate& a, const Candidate& b) const {
        if (NumberBefore(a.difference, b.difference)) return false;
        if (NumberBefore(b.difference, a.difference)) return true;
        return a.left > b.left;
    }
};

// "%.16g" with every byte that is not a letter or digit turned into '_'.
std::string CutPointText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.16g", value);
    std::string result(text);
    for (char& c : result) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return result;
}

}  // namespace

int32_t QUV_discretizer::IntervalOf(const std::vector<double>& cutPoints, double value) {
    return static_cast<int32_t>(std::upper_bound(cutPoints.begin(), cutPoints.end(), value) -
                                cutPoints.begin());
}

std::vector<double> QUV_discretizer::SortedValues() const {
    std::vector<double> sorted(count_);
    for (size_t i = 0; i < count_; ++i) sorted[i] = ValueAt(i);
    std::sort(sorted.begin(), sorted.end(), NumberBefore);
    return sorted;
}

int QUV_discretizer::Run(int algorithm, int intervals, std::vector<double>* cutPoints,
                         std::vector<int32_t>* intervalOfValue) const {
    if (count_ < 2) return -3;
    if (intervals < 2) return -19;
    if (algorithm != HIERARCHICAL && algorithm != UNIFORM_WIDTH && algorithm != UNIFORM_COUNT) return -30;
    std::vector<double> cuts;
    int status = algorithm == HIERARCHICAL    ? Hierarchical(intervals, cuts)
                 : algorithm == UNIFORM_WIDTH ? UniformWidth(intervals, cuts)
                                              : UniformCount(intervals, cuts);
    if (status != 0) return status;
    if (intervalOfValue != nullptr) {
        intervalOfValue->resize(count_);
        for (size_t i = 0; i < count_; ++i) (*intervalOfValue)[i] = IntervalOf(cuts, ValueAt(i));
    }
    if (cutPoints != nullptr) *cutPoints = std::move(cuts);
    return 0;
}

int QUV_discretizer::UniformCount(int intervals, std::vector<double>& cuts) const {
    const std::vector<double> sorted = SortedValues();
    if (sorted.front() == sorted.back()) return -2;
    cuts.resize(static_cast<size_t>(intervals) - 1);
    const int64_t n = static_cast<int64_t>(count_);
    for (int64_t j = 1; j < intervals; ++j) {
        cuts[static_cast<size_t>(j - 1)] = sorted[static_cast<size_t>(j * n / intervals)];
    }
    return 0;
}

int QUV_discretizer::UniformWidth(int intervals, std::vector<double>& cuts) const {
    double range = 0.0;
    double min = 0.0;
    if (ints_ != nullptr) {
        const auto [low, high] = std::minmax_element(ints_, ints_ + count_);
        if (*low == *high) return -2;
        // The difference of two int32 values needs 33 bits.
        range = static_cast<double>(static_cast<int64_t>(*high) - static_cast<int64_t>(*low));
        min = static_cast<double>(*low);
    } else {
        float low = 0.0f;
        float high = 0.0f;
        bool seen = false;
        for (size_t i = 0; i < count_; ++i) {
            const float x = floats_[i];
            if (std::isnan(x)) continue;
            if (!seen || x < low) low = x;
            if (!seen || x > high) high = x;
            seen = true;
        }
        if (!seen || low == high) return -2;
        range = static_cast<double>(high - low);
        min = static_cast<double>(low);
    }
    const double width = 1.0 / intervals;
    cuts.resize(static_cast<size_t>(intervals) - 1);
    for (int j = 1; j < intervals; ++j) {
        cuts[static_cast<size_t>(j - 1)] = (j * range) * width + min;
    }
    return 0;
}

int QUV_discretizer::Hierarchical(int intervals, std::vector<double>& cuts) const {
    const std::vector<double> sorted = SortedValues();
    // Groups in order: the initial ones are the runs of equal values.
    std::vector<double> first, last, sum;
    std::vector<int64_t> size;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        double total = 0.0;
        while (j < sorted.size() && sorted[j] == sorted[i]) total += sorted[j++];
        if (j == i) total += sorted[j++];  // a NaN equals nothing, itself included
        first.push_back(sorted[i]);
        last.push_back(sorted[j - 1]);
        sum.push_back(total);
        size.push_back(static_cast<int64_t>(j - i));
        i = j;
    }
    const int groups = static_cast<int>(first.size());
    if (groups < intervals) return -2;

    // Merging by a queue of candidate pairs costs O(g log g) instead of a scan of all pairs per merge.
    std::vector<int> next(static_cast<size_t>(groups)), previous(static_cast<size_t>(groups));
    std::vector<unsigned> version(static_cast<size_t>(groups), 0);
    for (int g = 0; g < groups; ++g) {
        next[static_cast<size_t>(g)] = g + 1 < groups ? g + 1 : -1;
        previous[static_cast<size_t>(g)] = g - 1;
    }
    auto mean = [&](int g) {
        return sum[static_cast<size_t>(g)] / static_cast<double>(size[static_cast<size_t>(g)]);
    };
    auto candidate = [&](int left) {
        const int right = next[static_cast<size_t>(left)];
        return Candidate{mean(right) - mean(left), left, right, version[static_cast<size_t>(left)],
                         version[static_cast<size_t>(right)]};
    };
    std::priority_queue<Candidate, std::vector<Candidate>, WorseCandidate> queue;
    for (int g = 0; g + 1 < groups; ++g) queue.push(candidate(g));

    int remaining = groups;
    while (remaining > intervals && !queue.empty()) {
        const Candidate best = queue.top();
        queue.pop();
        const size_t l = static_cast<size_t>(best.left);
        const size_t r = static_cast<size_t>(best.right);
        if (next[l] != best.right || version[l] != best.leftVersion || version[r] != best.rightVersion) {
            continue;  // one of the groups has changed since
        }
        size[l] += size[r];
        sum[l] += sum[r];
        last[l] = last[r];
        next[l] = next[r];
        if (next[l] >= 0) previous[static_cast<size_t>(next[l])] = best.left;
        ++version[l];
        ++version[r];
        --remaining;
        if (previous[l] >= 0) queue.push(candidate(previous[l]));
        if (next[l] >= 0) queue.push(candidate(best.left));
    }

    cuts.clear();
    cuts.reserve(static_cast<size_t>(intervals) - 1);
    for (int g = 0; next[static_cast<size_t>(g)] >= 0; g = next[static_cast<size_t>(g)]) {
        cuts.push_back(
            (last[static_cast<size_t>(g)] + first[static_cast<size_t>(next[static_cast<size_t>(g)])]) * 0.5);
    }
    return 0;
}

// Cut points come from the data set's records (the record subset applied); every stored cell is then
// binned by them, so records outside a subset are never left holding stale values.
int QUV_dataset::Discretize(int v, int algorithm, int intervals, const std::string& statePrefix,
                            std::vector<double>* cutPoints, std::string* error) {
    if (v < 0 || v >= GetNumberOfVariables()) return -2;
    QUV_datasetVariable& variable = variables_[static_cast<size_t>(v)];
    Column& column = columns_[static_cast<size_t>(v)];
    const int records = GetNumberOfRecords();
    // The uniform algorithms make k - 1 cut points whatever the data (the hierarchical one refuses more
    // intervals than distinct values): with the caller's copy of them and the state names, they must
    // fit before any is made.
    auto fits = [&](size_t valueCount) {
        if (valueCount < 2 || intervals < 2) return 0;
        if (algorithm != QUV_discretizer::UNIFORM_WIDTH && algorithm != QUV_discretizer::UNIFORM_COUNT) return 0;
        const double perInterval = 48.0 + (statePrefix.empty() ? 0.0 : 96.0 + static_cast<double>(statePrefix.size()));
        return QUV_checkMemoryFor(perInterval * intervals, std::to_string(intervals) + " intervals", error);
    };
    std::vector<double> cuts;
    int status = 0;
    // A NaN cell that is not missing (a finite marker) has no interval either: it is treated as missing.
    if (variable.discrete) {
        std::vector<int32_t> values;
        values.reserve(static_cast<size_t>(records));
        for (int r = 0; r < records; ++r) {
            if (!IsMissing(v, r)) values.push_back(GetInt(v, r));
        }
        status = fits(values.size());
        if (status == 0) {
            status = QUV_discretizer(values.data(), values.size()).Run(algorithm, intervals, &cuts, nullptr);
        }
    } else {
        std::vector<float> values;
        values.reserve(static_cast<size_t>(records));
        for (int r = 0; r < records; ++r) {
            const float cell = GetFloat(v, r);
            if (!IsMissing(v, r) && !std::isnan(cell)) values.push_back(cell);
        }
        status = fits(values.size());
        if (status == 0) {
            status = QUV_discretizer(values.data(), values.size()).Run(algorithm, intervals, &cuts, nullptr);
        }
    }
    if (status != 0) return status;

    // Names are made before anything changes, so that running out of memory leaves the data set as it was.
    std::vector<std::string> names;
    if (!statePrefix.empty()) {
        names.reserve(static_cast<size_t>(intervals));
        for (int i = 0; i < intervals; ++i) {
            std::string name = statePrefix + std::to_string(i + 1);
            if (i == 0) {
                name += "_below_" + CutPointText(cuts.front());
            } else if (i == intervals - 1) {
                name += "_" + CutPointText(cuts.back()) + "_up";
            } else {
                name += "_" + CutPointText(cuts[static_cast<size_t>(i - 1)]) + "_" +
                        CutPointText(cuts[static_cast<size_t>(i)]);
            }
            names.push_back(std::move(name));
        }
    }

    if (variable.discrete) {
        for (int32_t& cell : column.ints) {
            if (cell != variable.missingInt)
                cell = QUV_discretizer::IntervalOf(cuts, static_cast<double>(cell));
        }
    } else {
        std::vector<int32_t> ints(column.floats.size(), -1);
        for (size_t r = 0; r < ints.size(); ++r) {
            const float cell = column.floats[r];
            if (!IsMissingFloatValue(cell, variable.missingFloat) && !std::isnan(cell)) {
                ints[r] = QUV_discretizer::IntervalOf(cuts, static_cast<double>(cell));
            }
        }
        column.ints = std::move(ints);
        std::vector<float>().swap(column.floats);
        variable.discrete = true;
        variable.missingInt = -1;
    }
    variable.stateNames = std::move(names);
    if (cutPoints != nullptr) *cutPoints = std::move(cuts);
    return 0;
}
