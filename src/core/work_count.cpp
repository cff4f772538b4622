/*
 * Defines the one shared array of step counts; its relaxed reads and resets order no other memory.
 */
#include "core/work_count.h"

namespace quv_detail {
std::atomic<long long> workCounts[QUV_WORK_KIND_COUNT];
}

long long QUV_getWorkCount(QUV_workKind kind) { return quv_detail::workCounts[kind].load(std::memory_order_relaxed); }

void QUV_resetWorkCounts() {
    for (auto& count : quv_detail::workCounts) count.store(0, std::memory_order_relaxed);
}
