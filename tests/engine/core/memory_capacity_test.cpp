// The check that comes before what a caller's count would build: it refuses with -42 and a message
// that names the count only what the process cannot obtain.

#include "core/memory_capacity.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

TEST(MemoryCapacity, RefusesWhatCannotFitAndNamesIt) {
    const double capacity = static_cast<double>(QUV_memoryCapacity());
    EXPECT_GT(capacity, 64.0 * 1024 * 1024);
    std::string message = "untouched";
    EXPECT_EQ(QUV_checkMemoryFor(1024.0, "a few cells", &message), 0);
    EXPECT_EQ(QUV_checkMemoryFor(capacity / 2, "half of it", &message), 0);
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(QUV_checkMemoryFor(capacity * 2, "2147483647 intervals", &message), -42);
    EXPECT_EQ(message.rfind("2147483647 intervals would need about ", 0), 0u) << message;
    EXPECT_NE(message.find(" MB of memory, more than the "), std::string::npos) << message;
    EXPECT_EQ(QUV_checkMemoryFor(1e40, "a table", &message), -42);
    EXPECT_NE(message.find("a table would need about 9.54e+33 MB"), std::string::npos) << message;
    EXPECT_EQ(QUV_checkMemoryFor(1e40, "no message"), -42);
}

namespace {

// A directory of its own under the temporary one, removed with the object.
class Scratch {
public:
    Scratch() : root_(std::filesystem::temp_directory_path() / ("capacity_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root_);
    }
    ~Scratch() { std::filesystem::remove_all(root_); }
    std::string Write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

private:
    std::filesystem::path root_;
};

constexpr uint64_t kMB = 1024 * 1024;

}  // namespace

// What the machine has free, and what the process's control groups leave, bound the capacity: the
// machine's physical memory would pass a request that fills its swap or ends in the group's killer.
TEST(MemoryCapacity, FollowsTheMemoryAvailableAndTheControlGroupsLimits) {
    Scratch scratch;
    QUV_memorySources sources;
    sources.cgroupList = scratch.Path("none");
    sources.cgroupRoot = scratch.Path("none");
    sources.meminfo = scratch.Write("meminfo", "MemTotal:       8000000 kB\nMemFree:         100000 kB\n"
                                               "MemAvailable:     65536 kB\nBuffers:  10 kB\n");
    EXPECT_EQ(QUV_memoryCapacity(sources), 64 * kMB);

    // cgroup v2: the group's limit less its use, and a lower limit of a group above it.
    sources.meminfo = scratch.Path("none");
    sources.cgroupList = scratch.Write("cgroup2", "0::/outer/inner\n");
    sources.cgroupRoot = scratch.Path("v2");
    scratch.Write("v2/outer/inner/memory.max", "max\n");
    scratch.Write("v2/outer/inner/memory.current", "1000\n");
    scratch.Write("v2/outer/memory.max", std::to_string(300 * kMB) + "\n");
    scratch.Write("v2/outer/memory.current", std::to_string(100 * kMB) + "\n");
    EXPECT_EQ(QUV_memoryCapacity(sources), 200 * kMB);
    scratch.Write("v2/outer/inner/memory.max", std::to_string(150 * kMB) + "\n");
    EXPECT_EQ(QUV_memoryCapacity(sources), 150 * kMB - 1000);
    // A group using more than its limit leaves nothing.
    scratch.Write("v2/outer/memory.current", std::to_string(400 * kMB) + "\n");
    EXPECT_EQ(QUV_memoryCapacity(sources), 0u);

    // cgroup v1, in the memory hierarchy; its "no limit" is a number near 2^63.
    sources.cgroupList = scratch.Write("cgroup1", "5:cpu,cpuacct:/x\n4:memory:/job\n0::/\n");
    sources.cgroupRoot = scratch.Path("v1");
    scratch.Write("v1/memory/job/memory.limit_in_bytes", std::to_string(512 * kMB) + "\n");
    scratch.Write("v1/memory/job/memory.usage_in_bytes", std::to_string(12 * kMB) + "\n");
    scratch.Write("v1/memory/memory.limit_in_bytes", "9223372036854771712\n");
    scratch.Write("v1/memory/memory.usage_in_bytes", "5\n");
    EXPECT_EQ(QUV_memoryCapacity(sources), 500 * kMB);
}

// Limits the calling process's address space to what it maps now plus 256 MB; false where the process
// may not lower its limit.
static bool LimitAddressSpaceToMappedPlus256MB() {
    uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const uint64_t mapped = pages * static_cast<uint64_t>(::sysconf(_SC_PAGE_SIZE));
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mapped + 256 * kMB;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs check in a child process whose address space is limited to what it maps plus 256 MB, and
// expects it to hold. Heap that tests run before in the same process freed counts as obtainable too:
// check gets the amount held free before it started, to take off. A limit the process may not lower
// leaves nothing to see.
template <typename Check>
void ExpectWithAddressRoomOf256MB(Check check) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!LimitAddressSpaceToMappedPlus256MB()) ::_exit(0);
        ::_exit(check(static_cast<int64_t>(mallinfo2().fordblks)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The address-space limit counts what the process has mapped already: only the rest is left.
TEST(MemoryCapacity, LeavesOnlyWhatTheAddressSpaceLimitHasLeft) {
    ExpectWithAddressRoomOf256MB([](int64_t heldFree) {
        const int64_t capacity = static_cast<int64_t>(QUV_memoryCapacity()) - heldFree;
        // What is mapped moves by a few pages between the two readings (buffers come and go).
        return capacity <= int64_t{257 * kMB} && capacity >= int64_t{128 * kMB};
    });
}

// Memory the process freed and its allocator keeps counts as obtainable: the next allocations take it
// first, though every figure of the system counts it as used (here, the address space it still maps).
TEST(MemoryCapacity, CountsTheMemoryTheProcessHoldsFree) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory aside";
#endif
    ExpectWithAddressRoomOf256MB([](int64_t heldFree) {
        // 160 MB of small blocks, which the allocator takes from its heap, freed below a block that
        // stays: the heap cannot shrink past it.
        std::vector<void*> blocks(40960);
        for (void*& b : blocks) b = std::malloc(4000);
        void* kept = std::malloc(64);
        for (void* b : blocks) std::free(b);
        const int64_t capacity = static_cast<int64_t>(QUV_memoryCapacity()) - heldFree;
        std::free(kept);
        return capacity >= int64_t{200 * kMB} && capacity <= int64_t{257 * kMB};
    });
}

// The budget of one operation reads the system once, at the first amount that needs it.
TEST(MemoryCapacity, ABudgetRefusesWhatTheLimitCannotHold) {
    QUV_limitMemoryCapacity(64 * kMB);
    QUV_memoryBudget budget;
    EXPECT_TRUE(budget.Fits(1024.0));
    EXPECT_TRUE(budget.Fits(60.0 * kMB));
    EXPECT_FALSE(budget.Fits(65.0 * kMB));
    EXPECT_LE(budget.GetCapacity(), 64 * kMB);
    QUV_limitMemoryCapacity(0);
    EXPECT_EQ(QUV_describeRefusal(3.5 * kMB, "A clique tree of 458752 entries", 2 * kMB),
              "A clique tree of 458752 entries would need about 4 MB of memory, more than the 2 MB this process can use");
}

namespace {

// The two figures of "the process holds H MB ... and can obtain O MB more", and whether the text names
// memory freed and kept.
bool ReadMemoryUse(const std::string& text, uint64_t& held, uint64_t& obtainable, bool& kept) {
    unsigned long long h = 0, o = 0;
    const size_t at = text.find("the process holds ");
    const size_t more = text.find(" and can obtain ");
    if (at != 0 || more == std::string::npos) return false;
    if (std::sscanf(text.c_str() + at, "the process holds %llu MB", &h) != 1) return false;
    if (std::sscanf(text.c_str() + more, " and can obtain %llu MB more", &o) != 1) return false;
    held = h;
    obtainable = o;
    kept = text.find(" MB of it freed and kept by its allocator)") != std::string::npos;
    return true;
}

}  // namespace

// What the process holds and what it can obtain beside it never add up to more than the limit on its
// address space, the memory it freed and keeps included: that is part of what it holds.
TEST(MemoryCapacity, TheFiguresOfAMemoryMessageAddUpWithinTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory aside";
#endif
    ExpectWithAddressRoomOf256MB([](int64_t) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        const uint64_t limitMB = static_cast<uint64_t>(limit.rlim_cur) / kMB;
        uint64_t held = 0, obtainable = 0;
        bool kept = false;
        if (!ReadMemoryUse(QUV_describeMemoryUse(), held, obtainable, kept) || held + obtainable > limitMB) return false;
        // 160 MB of small blocks freed below the last one made, which stays at the top of the heap: held,
        // free, and not the system's to give.
        std::vector<void*> blocks(40960);
        for (void*& b : blocks) b = std::malloc(4000);
        for (size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
        const std::string text = QUV_describeMemoryUse();
        std::free(blocks.back());
        const bool ok = ReadMemoryUse(text, held, obtainable, kept);
        if (!ok || !kept || held + obtainable > limitMB) std::fprintf(stderr, "%s (limit %llu MB)\n", text.c_str(), static_cast<unsigned long long>(limitMB));
        return ok && kept && held + obtainable <= limitMB;
    });
}

// A limit at or below what the process holds already (set lower while it held more) leaves nothing to
// obtain beside what it holds: the texts say so instead of giving a figure held above the limit next to
// one it can obtain.
TEST(MemoryCapacity, AProcessAtOrAboveItsAddressSpaceLimitIsToldSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory aside";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Heap for the texts below, freed under a block that keeps it from going back to the system.
        std::vector<void*> room(64);
        for (void*& b : room) b = std::malloc(4000);
        void* top = std::malloc(64);
        for (void* b : room) std::free(b);
        uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const uint64_t mapped = pages * static_cast<uint64_t>(::sysconf(_SC_PAGE_SIZE));
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = mapped - 8 * kMB;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        const std::string use = QUV_describeMemoryUse();
        const std::string refusal = QUV_describeRefusal(64.0 * kMB, "A table of 8388608 entries", 0);
        unsigned long long held = 0, limitMB = 0;
        const bool told = std::sscanf(use.c_str(), "the process holds %llu MB, at or above its address-space limit of %llu MB",
                                      &held, &limitMB) == 2 ||
                          std::sscanf(use.c_str(),
                                      "the process holds %llu MB (%*u MB of it freed and kept by its allocator), at or "
                                      "above its address-space limit of %llu MB",
                                      &held, &limitMB) == 2;
        const bool ok = told && held >= limitMB && limitMB == (mapped - 8 * kMB) / kMB &&
                        use.find("can obtain") == std::string::npos &&
                        refusal.rfind("A table of 8388608 entries would need about 64 MB of memory, more than the ", 0) == 0 &&
                        refusal.find(" MB this process can use: the process holds ") != std::string::npos &&
                        refusal.find(", at or above its address-space limit of " + std::to_string(limitMB) + " MB") !=
                            std::string::npos;
        if (!ok) std::fprintf(stderr, "%s\n%s\n", use.c_str(), refusal.c_str());
        std::free(top);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the address-space limit cannot be lowered";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The last small blocks a large structure freed, kept by the C library for the thread (at the top of
// the heap, where the structure's last parts were), go back into the heap's lists with
// QUV_releaseKeptBlocks: the heap below them can then serve, or go back to the system for, one block as
// large as the structure was, where otherwise the address space would not have room for it.
TEST(MemoryCapacity, ReleasingTheKeptBlocksLetsOneLargeBlockUseTheFreedHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory aside";
#endif
    for (const bool release : {false, true}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!LimitAddressSpaceToMappedPlus256MB()) ::_exit(release ? 0 : 3);
            // 150 MB of blocks of 1000 bytes, the size the library keeps per thread; the last few, at
            // the top of the heap, freed first, as the last parts of a structure freed in passing are.
            std::vector<void*> blocks(150000);
            for (void*& b : blocks) b = std::malloc(1000);
            for (size_t i = blocks.size() - 7; i < blocks.size(); ++i) std::free(blocks[i]);
            for (size_t i = 0; i + 7 < blocks.size(); ++i) std::free(blocks[i]);
            if (release) QUV_releaseKeptBlocks();
            void* large = std::malloc(200 * kMB);
            ::_exit(large != nullptr ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Without the release the large block cannot be had: what the test relies on holds here.
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the address-space limit cannot be lowered";
        EXPECT_EQ(WEXITSTATUS(status), release ? 0 : 1) << (release ? "after" : "before") << " the release";
    }
}
