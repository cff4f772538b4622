#pragma once

// What a test lets one operation cost, counted rather than timed, so that a slow or busy machine
// cannot fail a test that a fast one passes.
//
// AllocationMeter counts the bytes the process holds on the heap (every operator new of the test
// binary, the engine's included, goes through allocation_counter.cpp): the most held at once since the
// meter began is exact whatever the machine, where resident memory sampled by a watcher could miss a
// table built and freed between two looks.
//
// CostGuard holds a test to a number of bytes held at once, and keeps a watchdog for what no count
// can see: a reader that regresses into reading a device to its end or waiting on a FIFO never
// returns to be counted. The watchdog allows minutes; a passing run never comes near it, and it ends
// the process, naming the test, only when the test has hung.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tolva_test {

// Bytes held on the heap now, and the most held at once since ResetHeapPeak.
long long HeapBytesHeld();
long long HeapPeakBytes();
// Makes the peak the bytes held now.
void ResetHeapPeak();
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

// Ends the process when the test has not finished within the given minutes: a hang, never a slow run.
class HangWatchdog {
public:
    HangWatchdog(std::string what, int minutes)
        : what_(std::move(what)), minutes_(minutes), watcher_([this] { Watch(); }) {}
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;
    ~HangWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::minutes(minutes_), [this] { return done_; })) {
            std::fprintf(stderr, "%s: still running after %d minutes, taken for a hang\n", what_.c_str(), minutes_);
            std::fflush(stderr);
            // The test thread may be blocked for good; only ending the process ends it.
            std::_Exit(3);
        }
    }

    std::string what_;
    int minutes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

// A budget of heap bytes held at once for the scope: the process ends as soon as it is passed, naming
// the test, and the peak is checked when the scope ends. A watchdog of kHangMinutes stands against a
// hang.
class CostGuard {
public:
    static constexpr int kHangMinutes = 5;

    CostGuard(std::string what, long megabytes)
        : what_(what), bytes_(megabytes * 1024 * 1024), watchdog_(what, kHangMinutes) {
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
    HangWatchdog watchdog_;
    AllocationMeter meter_;
};

}  // namespace tolva_test
