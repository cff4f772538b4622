#pragma once

// What a test lets one operation cost, counted rather than timed, so that a slow or busy machine
// cannot fail a test that a fast one passes.
//
// AllocationMeter counts the bytes the process holds on the heap (every operator new of the test
// binary, the engine's included, goes through allocation_counter.cpp): the most held at once since the
// meter began is exact whatever the machine, where resident memory sampled by a watcher could miss a
// table built and freed between two looks.
//
// CostGuard holds a test to a number of bytes held at once, counted by that meter.

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tolva_test {

// Bytes held on the heap now, and the most held at once since ResetHeapPeak.
long long HeapBytesHeld();
long long HeapPeakBytes();
// Makes the peak the bytes held now.
void ResetHeapPeak();
// Allocations and releases made on threads other than the one that started the test binary.
long long HeapCallsOffMainThread();
// The bytes of every allocation made since the binary started, released since or not: work counted by
// what it allocates, as a table copied anew at each step is.
long long HeapBytesAllocated();
// Ends the process, naming `what`, as soon as more than `bytes` are held (0: no limit). `what` must
// outlive the limit.
void SetHeapLimit(const char* what, long long bytes);

class AllocationMeter {
public:
    AllocationMeter() : base_(HeapBytesHeld()) { ResetHeapPeak(); }

    // The most bytes held at once since the meter began, beyond what was held then.
    long long PeakGrowth() const { return HeapPeakBytes() - base_; }

private:
    long long base_;
};

// A budget of heap bytes held at once for the scope: the process ends as soon as it is passed, naming
// the test, and the peak is checked when the scope ends.
class CostGuard {
public:
    CostGuard(std::string what, long megabytes) : what_(std::move(what)), bytes_(megabytes * 1024 * 1024) {
        SetHeapLimit(what_.c_str(), HeapBytesHeld() + bytes_);
    }
    ~CostGuard() {
        SetHeapLimit("", 0);
        const long long grown = meter_.PeakGrowth();
        EXPECT_LE(grown, bytes_) << what_ << ": held " << (grown >> 20) << " MB of heap at once, over its budget of "
                                 << (bytes_ >> 20) << " MB";
    }
    long long PeakGrowth() const { return meter_.PeakGrowth(); }

private:
    std::string what_;
    long long bytes_;
    AllocationMeter meter_;
};

}  // namespace tolva_test
