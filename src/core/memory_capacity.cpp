#include "core/memory_capacity.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kUncheckedBytes = 16 * kMegabyte;

std::atomic<uint64_t> g_limit{0};

// A limit of the count given lowers the capacity to what is left of it beside what is used.
void LowerToRemainder(uint64_t& capacity, uint64_t limit, uint64_t used) {
    capacity = std::min(capacity, limit > used ? limit - used : 0);
}

// The start of a small file, read into buf without allocating (the figures are read when memory ran
// out); false when it cannot be read.
bool ReadStart(const char* path, char* buf, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    while (got + 1 < size) {
        const ssize_t n = ::read(fd, buf + got, size - 1 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buf[got] = '\0';
    return got > 0;
}

// The process's address space and data segment so far, in bytes (0 when unknown).
void CurrentSizes(uint64_t& addressSpace, uint64_t& data) {
    addressSpace = data = 0;
    char text[256];
    unsigned long long size = 0, resident = 0, shared = 0, code = 0, library = 0, dataPages = 0;
    if (!ReadStart("/proc/self/statm", text, sizeof text) ||
        std::sscanf(text, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &code, &library, &dataPages) != 6) {
        return;
    }
    const long page = sysconf(_SC_PAGE_SIZE);
    if (page <= 0) return;
    addressSpace = size * static_cast<uint64_t>(page);
    data = dataPages * static_cast<uint64_t>(page);
}

void LowerToLimit(uint64_t& capacity, int resource, uint64_t used) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    LowerToRemainder(capacity, static_cast<uint64_t>(limit.rlim_cur), used);
}

// The "MemAvailable" line of /proc/meminfo: what the machine can give without swapping.
void LowerToAvailable(uint64_t& capacity, const std::string& path) {
    char text[8192];
    if (!ReadStart(path.c_str(), text, sizeof text)) return;
    const char* line = std::strstr(text, "MemAvailable:");
    unsigned long long kilobytes = 0;
    if (line && std::sscanf(line, "MemAvailable: %llu", &kilobytes) == 1) {
        capacity = std::min<uint64_t>(capacity, kilobytes * 1024);
    }
}

bool ReadNumber(const std::string& path, uint64_t& out) {
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return true;
}

void LowerToEachControlGroup(uint64_t& capacity, const QUV_memorySources& sources);

// The memory limit of the control group the process runs in, and of each group above it, less what
// the group uses: cgroup v2 (memory.max, memory.current) or v1 (memory.limit_in_bytes,
// memory.usage_in_bytes). A group whose files cannot be read (another namespace) is passed over.
void LowerToControlGroups(uint64_t& capacity, const QUV_memorySources& sources) {
    try {
        LowerToEachControlGroup(capacity, sources);
    } catch (const std::bad_alloc&) {
        // Read when memory ran out: what cannot be read lowers nothing.
    }
}

void LowerToEachControlGroup(uint64_t& capacity, const QUV_memorySources& sources) {
    std::ifstream groups(sources.cgroupList);
    std::string line;
    while (std::getline(groups, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        std::string path = line.substr(second + 1);
        const bool v2 = controllers == ",,";
        if (!v2 && controllers.find(",memory,") == std::string::npos) continue;
        const std::string root = v2 ? sources.cgroupRoot : sources.cgroupRoot + "/memory";
        const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
        const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
        for (;;) {
            const std::string dir = root + (path == "/" ? "" : path);
            uint64_t limit = 0, used = 0;
            // v1 writes "no limit" as a number near 2^63.
            if (ReadNumber(dir + limitFile, limit) && ReadNumber(dir + usageFile, used) && limit < (1ULL << 62)) {
                LowerToRemainder(capacity, limit, used);
            }
            if (path.empty() || path == "/") break;
            const size_t cut = path.rfind('/');
            path = cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
        }
    }
}

uint64_t CapacityBeside(const QUV_memorySources& sources, uint64_t addressSpace, uint64_t data);

// The system's own sources, made when the library is loaded: the figures are also read where memory
// ran out, when not even their names could be allocated.
const QUV_memorySources g_systemSources;

#if defined(__GLIBC__)
// The C library's allocator keeps, for each thread, up to seven freed blocks of each small size (24 to
// 1032 bytes asked, in steps of 16) apart from its heap's free lists, served first to the next request
// of that size, and fills them from the first blocks freed while there is room. A large network's last
// blocks freed so lie at the top of the heap and keep the whole heap below them from going back to the
// system. Seven blocks of each size, made when the library is loaded, low in the heap, take their
// place for a moment: the kept blocks are asked for (so taken out), these freed in their room, the
// taken ones freed after them (into the heap's lists, where they merge with their neighbours), and
// these asked for again.
constexpr size_t kSmallestKept = 24;
constexpr size_t kLargestKept = 1032;
constexpr size_t kKeptStep = 16;
constexpr int kKeptSizes = static_cast<int>((kLargestKept - kSmallestKept) / kKeptStep) + 1;
constexpr int kKeptPerSize = 7;

class StandIns {
public:
    StandIns() {
        for (int k = 0; k < kKeptSizes; ++k) {
            for (void*& block : blocks_[k]) block = std::malloc(SizeOf(k));
        }
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    void TakeBackKeptBlocks() {
        const std::lock_guard<std::mutex> guard(lock_);
        for (int k = 0; k < kKeptSizes; ++k) {
            void* taken[kKeptPerSize];
            for (void*& block : taken) block = std::malloc(SizeOf(k));
            for (void*& block : blocks_[k]) std::free(block);
            for (void* block : taken) std::free(block);
            for (void*& block : blocks_[k]) block = std::malloc(SizeOf(k));
        }
    }

private:
    static size_t SizeOf(int k) { return kSmallestKept + static_cast<size_t>(k) * kKeptStep; }

    std::mutex lock_;
    void* blocks_[kKeptSizes][kKeptPerSize] = {};
};

StandIns g_standIns;
#endif

// What the allocator holds free after a hand back, beyond which the next growth hands back again.
std::atomic<uint64_t> g_keptAfterHandBack{0};
constexpr uint64_t kHandBackGrowth = 32ull << 20;

// Memory the process freed and its allocator keeps: a large free heap (a large network built and
// dropped leaves one) is handed back first, so that what the figures count as held is what the
// process cannot give back.
uint64_t KeptFree() {
    uint64_t kept = static_cast<uint64_t>(mallinfo2().fordblks);
    if (kept > g_keptAfterHandBack.load(std::memory_order_relaxed) + kHandBackGrowth) {
        QUV_handBackFreeMemory();
        kept = static_cast<uint64_t>(mallinfo2().fordblks);
    }
    return kept;
}

uint64_t CappedByTestLimit(uint64_t capacity) {
    const uint64_t limit = g_limit.load(std::memory_order_relaxed);
    return limit != 0 ? std::min(capacity, limit) : capacity;
}

}  // namespace

void QUV_releaseKeptBlocks() {
#if defined(__GLIBC__)
    g_standIns.TakeBackKeptBlocks();
#endif
}

void QUV_handBackFreeMemory() {
#if defined(__GLIBC__)
    g_standIns.TakeBackKeptBlocks();
    malloc_trim(0);
    g_keptAfterHandBack.store(static_cast<uint64_t>(mallinfo2().fordblks), std::memory_order_relaxed);
#endif
}

uint64_t QUV_memoryCapacity() {
    // Memory the process freed but its allocator keeps is counted as used by every figure above, yet
    // the next allocations take it first (those that fit in its pieces).
    const uint64_t kept = KeptFree();
    uint64_t capacity = QUV_memoryCapacity(g_systemSources);
    if (__builtin_add_overflow(capacity, kept, &capacity)) capacity = UINT64_MAX;
    return CappedByTestLimit(capacity);
}

void QUV_limitMemoryCapacity(uint64_t bytes) { g_limit.store(bytes, std::memory_order_relaxed); }

uint64_t QUV_memoryCapacity(const QUV_memorySources& sources) {
    uint64_t addressSpace = 0, data = 0;
    CurrentSizes(addressSpace, data);
    return CapacityBeside(sources, addressSpace, data);
}

namespace {

uint64_t CapacityBeside(const QUV_memorySources& sources, uint64_t addressSpace, uint64_t data) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t capacity = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                                  : UINT64_MAX;
    LowerToAvailable(capacity, sources.meminfo);
    LowerToControlGroups(capacity, sources);
    LowerToLimit(capacity, RLIMIT_AS, addressSpace);
    LowerToLimit(capacity, RLIMIT_DATA, data);
    return capacity;
}

}  // namespace

bool QUV_memoryBudget::Fits(double bytes) {
    if (bytes < kUncheckedBytes && g_limit.load(std::memory_order_relaxed) == 0) return true;
    return !(bytes > static_cast<double>(GetCapacity()));
}

uint64_t QUV_memoryBudget::GetCapacity() {
    if (!known_) {
        capacity_ = QUV_memoryCapacity();
        known_ = true;
    }
    return capacity_;
}

std::string QUV_formatCount(double count) {
    if (count < 1e18) return std::to_string(static_cast<long long>(count));
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", count);
    return text;
}

int QUV_checkMemoryFor(double bytes, const std::string& what, std::string* message) {
    // Reading the system's figures costs a few system calls: a request too small to matter is let
    // through without them, so that a check on every arc or table costs nothing.
    if (bytes < kUncheckedBytes && g_limit.load(std::memory_order_relaxed) == 0) return 0;
    const uint64_t capacity = QUV_memoryCapacity();
    if (!(bytes > static_cast<double>(capacity))) return 0;
    if (message != nullptr) *message = QUV_describeRefusal(bytes, what, capacity);
    return -42;
}

namespace {

// Where the process holds as much as a limit set on it allows, or more (a limit lowered below what
// it held), it can obtain nothing more, and what it holds is no room left beside a figure: the limit
// is named instead. Writes " MB, at or above its address-space limit of L MB" (or data-size limit,
// with the data segment's size) after what it holds and returns true; false, writing nothing, when
// no limit is reached.
bool DescribeLimitReached(char* out, size_t size, uint64_t addressSpace, uint64_t data) noexcept {
    constexpr uint64_t kMB = 1024 * 1024;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && addressSpace > 0 &&
        addressSpace >= static_cast<uint64_t>(limit.rlim_cur)) {
        std::snprintf(out, size, ", at or above its address-space limit of %llu MB",
                      static_cast<unsigned long long>(limit.rlim_cur / kMB));
        return true;
    }
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && data > 0 &&
        data >= static_cast<uint64_t>(limit.rlim_cur)) {
        std::snprintf(out, size, ", its data segment %llu MB, at or above its data-size limit of %llu MB",
                      static_cast<unsigned long long>(data / kMB), static_cast<unsigned long long>(limit.rlim_cur / kMB));
        return true;
    }
    return false;
}

}  // namespace

std::string QUV_describeRefusal(double bytes, const std::string& what, uint64_t capacity) {
    const double need = std::ceil(bytes / kMegabyte);
    std::string text = what + " would need about " + QUV_formatCount(need) + " MB of memory, more than the " +
                       std::to_string(capacity / (1024 * 1024)) + " MB this process can use";
    uint64_t addressSpace = 0, data = 0;
    CurrentSizes(addressSpace, data);
    char reached[128];
    if (DescribeLimitReached(reached, sizeof reached, addressSpace, data)) {
        text += ": the process holds " + std::to_string(addressSpace / (1024 * 1024)) + " MB" + reached;
    }
    return text;
}

size_t QUV_describeMemoryUseInto(char* out, size_t size) noexcept {
    if (size == 0) return 0;
    out[0] = '\0';
    try {
        const uint64_t kept = KeptFree();
        // What the system leaves beside what the process holds, read with it at once, its kept memory
        // not added: that is part of what it holds, and a limit counts it there.
        uint64_t addressSpace = 0, data = 0;
        CurrentSizes(addressSpace, data);
        const uint64_t obtainable = CappedByTestLimit(CapacityBeside(g_systemSources, addressSpace, data));
        constexpr uint64_t kMB = 1024 * 1024;
        char keptText[64] = "";
        if (kept >= kMB && kept <= addressSpace) {
            std::snprintf(keptText, sizeof keptText, " (%llu MB of it freed and kept by its allocator)",
                          static_cast<unsigned long long>(kept / kMB));
        }
        char reached[128];
        const int n = DescribeLimitReached(reached, sizeof reached, addressSpace, data)
                          ? std::snprintf(out, size, "the process holds %llu MB%s%s",
                                          static_cast<unsigned long long>(addressSpace / kMB), keptText, reached)
                          : std::snprintf(out, size, "the process holds %llu MB%s and can obtain %llu MB more",
                                          static_cast<unsigned long long>(addressSpace / kMB), keptText,
                                          static_cast<unsigned long long>(obtainable / kMB));
        return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
    } catch (...) {
        return 0;
    }
}

std::string QUV_describeMemoryUse() {
    char text[256];
    QUV_describeMemoryUseInto(text, sizeof text);
    return text;
}
