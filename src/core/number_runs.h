#pragma once

// A set of non-negative numbers kept as runs of consecutive ones, so that the first number at or
// above a start that the set does not hold is found in logarithmic time however long the runs are.
// The network keeps the numbers k of the node ids "Node<k>" in one, so that generating an id costs
// the same whatever ids the nodes were given before.

#include <map>

class QUV_numberRuns {
public:
    void Add(long long k);
    void Remove(long long k);
    bool Holds(long long k) const;
    // The least number >= start that is not held.
    long long FirstAbsentFrom(long long start) const;
    void Clear() { runs_.clear(); }

private:
    // First number of each run -> one past its last; runs neither overlap nor touch.
    std::map<long long, long long> runs_;
};

// The k of a text of the form "<prefix><k>" with k written as std::to_string writes a non-negative
// number (no sign, no leading zero, at most 18 digits); -1 for any other text.
long long QUV_numberAfterPrefix(const char* text, const char* prefix);
