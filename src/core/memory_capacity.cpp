#include "core/memory_capacity.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

void LowerToLimit(uint64_t& capacity, int resource) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    capacity = std::min<uint64_t>(capacity, static_cast<uint64_t>(limit.rlim_cur));
}

}  // namespace

uint64_t QUV_memoryCapacity() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t capacity = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                                  : UINT64_MAX;
    LowerToLimit(capacity, RLIMIT_AS);
    LowerToLimit(capacity, RLIMIT_DATA);
    return capacity;
}

std::string QUV_formatCount(double count) {
    if (count < 1e18) return std::to_string(static_cast<long long>(count));
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", count);
    return text;
}

int QUV_checkMemoryFor(double bytes, const std::string& what, std::string* message) {
    const uint64_t capacity = QUV_memoryCapacity();
    if (!(bytes > static_cast<double>(capacity))) return 0;
    if (message != nullptr) {
        const double need = std::ceil(bytes / kMegabyte);
        *message = what + " would need about " + QUV_formatCount(need) + " MB of memory, more than the " +
                   std::to_string(capacity / (1024 * 1024)) + " MB this process can use";
    }
    return -42;
}
