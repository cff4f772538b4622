#pragma once

// A budget of time and memory for one test. A reader that regresses into reading a device to its end,
// waiting on a FIFO, or making a far index dense would otherwise hang the run or take the machine's
// memory; the guard ends the test process instead, naming the test and what ran over.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace tolva_test {

class CostGuard {
public:
    CostGuard(std::string what, int seconds, long megabytes)
        : what_(std::move(what)), seconds_(seconds), bytes_(megabytes * 1024 * 1024), base_(Resident()),
          watcher_([this] { Watch(); }) {}
    CostGuard(const CostGuard&) = delete;
    CostGuard& operator=(const CostGuard&) = delete;
    ~CostGuard() {
        done_ = true;
        watcher_.join();
    }

private:
    static long Resident() {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * ::sysconf(_SC_PAGESIZE);
    }

    void Watch() {
        const auto start = std::chrono::steady_clock::now();
        while (!done_) {
            const long grown = Resident() - base_;
            const auto spent = std::chrono::steady_clock::now() - start;
            if (grown > bytes_ || spent > std::chrono::seconds(seconds_)) {
                std::fprintf(stderr, "%s: over budget (%ld MB grown, %lld ms spent)\n", what_.c_str(), grown >> 20,
                             static_cast<long long>(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
                std::fflush(stderr);
                // The test thread may be blocked for good; only ending the process ends it.
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string what_;
    int seconds_;
    long bytes_;
    long base_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace tolva_test
