#pragma once

// A node's full table that cannot be built: its entry count leaves the int range that every table
// size is held in. The definitions whose full table is computed on demand (noisy-MAX, noisy-adder,
// CAST, DeMorgan) throw it in place of the bare overflow error of the size multiplication, so that
// whoever catches it can say which node failed and how large its table would have been. It is still an
// std::overflow_error: code that knows nothing of nodes catches it as before.

#include <cstdint>
#include <stdexcept>
#include <string>

class QUV_tableOverflow : public std::overflow_error {
public:
    // entries: the product of the table's dimension sizes, INT64_MAX when even that overflows.
    QUV_tableOverflow(int handle, const char* nodeId, std::int64_t entries);

    int GetHandle() const { return handle_; }
    const std::string& GetNodeId() const { return nodeId_; }
    std::int64_t GetEntries() const { return entries_; }

    // "the table of node 'X' has N entries, over the limit of 2147483647 entries" (N written "more
    // than 9223372036854775807" when the count itself overflowed).
    static std::string Describe(const std::string& nodeId, std::int64_t entries);

private:
    int handle_;
    std::string nodeId_;
    std::int64_t entries_;
};

// The last table overflow on this thread that a step of belief updating caught and turned into a
// failure status (the component-model build does, so that relevance decomposition can still restore
// the targets). The belief-updating frame resets it before the algorithm runs and names the node in
// its log when the algorithm fails. handle is -1 when there was none.
struct QUV_tableOverflowNote {
    int handle = -1;
    std::string nodeId;
    std::int64_t entries = 0;
};
QUV_tableOverflowNote& QUV_lastTableOverflow();
