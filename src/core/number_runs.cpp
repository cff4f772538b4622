/*
 * Keeps a set of numbers as half-open runs in an ordered map, joining runs on Add and splitting
 * them on Remove, and reads the number that follows a prefix in a text.
 */
#include "core/number_runs.h"

#include <cstring>
#include <iterator>

namespace {

// The run that holds k, or end.
template <class Map>
auto RunHolding(Map& runs, long long k) {
    // Runs are disjoint, so only the last one starting at or before k can hold it.
    auto next = runs.upper_bound(k);
    if (next == runs.begin()) return runs.end();
    auto run = std::prev(next);
    return k < run->second ? run : runs.end();
}

}  // namespace

bool QUV_numberRuns::Holds(long long k) const { return RunHolding(runs_, k) != runs_.end(); }

void QUV_numberRuns::Add(long long k) {
    if (Holds(k)) return;
    auto next = runs_.upper_bound(k);
    long long first = k, end = k + 1;
    if (next != runs_.begin()) {
        auto before = std::prev(next);
        // Joining on both sides keeps runs from touching: adding 5 to [3, 5) and [6, 8) leaves the
        // single run [3, 8).
        if (before->second == k) {
            first = before->first;
            runs_.erase(before);
        }
    }
    if (next != runs_.end() && next->first == end) {
        end = next->second;
        runs_.erase(next);
    }
    runs_.emplace(first, end);
}

void QUV_numberRuns::Remove(long long k) {
    auto run = RunHolding(runs_, k);
    if (run == runs_.end()) return;
    // Copied out because erasing the run invalidates the iterator.
    const long long first = run->first, end = run->second;
    runs_.erase(run);
    if (first < k) runs_.emplace(first, k);
    if (k + 1 < end) runs_.emplace(k + 1, end);
}

long long QUV_numberRuns::FirstAbsentFrom(long long start) const {
    auto run = RunHolding(runs_, start);
    // The end of a run is itself absent, since runs never touch.
    return run == runs_.end() ? start : run->second;
}

long long QUV_numberAfterPrefix(const char* text, const char* prefix) {
    // Every node added or copied asks: most names differ from the prefix at their first character.
    if (!text || (prefix[0] != '\0' && text[0] != prefix[0])) return -1;
    const size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length) != 0) return -1;
    const char* digits = text + length;
    const size_t count = std::strlen(digits);
    // Eighteen digits always fit in a long long, so the loop below cannot overflow.
    if (count == 0 || count > 18 || (digits[0] == '0' && count > 1)) return -1;
    long long k = 0;
    for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return -1;
        k = k * 10 + (digits[i] - '0');
    }
    return k;
}
