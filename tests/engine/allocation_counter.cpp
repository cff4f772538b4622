// The heap count behind tolva_test::AllocationMeter: every allocation of the test binary, the engine's
// included, adds its usable size to the bytes held, and to the bytes allocated in all, and every release
// takes it off the bytes held again. Under the
// address sanitizer its own allocator calls hooks for each allocation and release, which count the
// same way and leave its checks of new and delete as they are; elsewhere the global operator new and
// delete of the binary are replaced. Calls made on other threads than the binary's first are counted
// apart too.

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "cost_guard.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLVA_COUNT_BY_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVA_COUNT_BY_SANITIZER_HOOKS 1
#endif
#endif

namespace {

std::atomic<long long> g_held{0};
std::atomic<long long> g_offMain{0};
// Set while the binary starts, on its first thread (calls before that count as off it).
const pthread_t g_mainThread = pthread_self();

void CountThread() {
    if (!pthread_equal(pthread_self(), g_mainThread)) g_offMain.fetch_add(1, std::memory_order_relaxed);
}
std::atomic<long long> g_peak{0};
std::atomic<long long> g_allocated{0};  // every allocation's bytes, released or not
std::atomic<long long> g_limit{0};  // 0: none
std::atomic<const char*> g_limitOf{""};

void Add(long long bytes) {
    CountThread();
    g_allocated.fetch_add(bytes, std::memory_order_relaxed);
    const long long now = g_held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    const long long limit = g_limit.load(std::memory_order_relaxed);
    if (limit > 0 && now > limit) {
        // A table of gigabytes or a read without end would take the machine's memory before the test
        // could check it; the count says at once that the budget is gone.
        // Written without allocating, as the count may be taken inside the allocator.
        char text[512];
        const int length = std::snprintf(text, sizeof text, "%s: over its heap budget (%lld MB held)\n",
                                         g_limitOf.load(), now >> 20);
        if (length > 0) (void)!::write(2, text, static_cast<size_t>(std::min<int>(length, sizeof text - 1)));
        std::_Exit(3);
    }
}

void Take(long long bytes) {
    CountThread();
    g_held.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace

namespace tolva_test {

long long HeapBytesHeld() { return g_held.load(std::memory_order_relaxed); }
long long HeapPeakBytes() { return g_peak.load(std::memory_order_relaxed); }
void ResetHeapPeak() { g_peak.store(g_held.load(std::memory_order_relaxed), std::memory_order_relaxed); }
long long HeapCallsOffMainThread() { return g_offMain.load(std::memory_order_relaxed); }
long long HeapBytesAllocated() { return g_allocated.load(std::memory_order_relaxed); }

void SetHeapLimit(const char* what, long long bytes) {
    g_limitOf.store(what);
    g_limit.store(bytes, std::memory_order_relaxed);
}

}  // namespace tolva_test

#ifdef TOLVA_COUNT_BY_SANITIZER_HOOKS

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// Some compilers ship the sanitizer runtimes without their headers; these two entry points are all
// the counter needs of them.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace {

void OnAllocation(const volatile void*, std::size_t size) { Add(static_cast<long long>(size)); }
void OnRelease(const volatile void* p) {
    if (p != nullptr) Take(static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
}

[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease);

}  // namespace

#else

namespace {

void* Allocate(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    Add(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void* AllocateNoThrow(std::size_t size) noexcept {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p != nullptr) Add(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    Take(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

#endif
