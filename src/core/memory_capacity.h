#pragma once

// What this process can hold. A count that a caller chooses and that sizes what an operation builds
// (intervals, cut points, samples, slices, cells) is checked against it before anything is built: an
// operation that cannot fit is refused at once with -42 and a message that names the count, instead of
// building piece after piece until the allocator, or the system, gives up.

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes this process can still obtain: the memory the machine has available now (MemAvailable of
// /proc/meminfo, physical memory where that cannot be read), lowered to what is left below the memory
// limits of the process's control groups and below its address-space and data-size limits, where
// set; raised by what the process holds free (memory freed to its allocator and not given back),
// which its next allocations take first. Physical memory alone would pass a request that fills the
// machine's swap, or that the group's limit ends with the process killed.
uint64_t QUV_memoryCapacity();

// Where QUV_memoryCapacity reads the machine's state (the tests point it at files of their own).
struct QUV_memorySources {
    std::string meminfo = "/proc/meminfo";
    std::string cgroupList = "/proc/self/cgroup";
    std::string cgroupRoot = "/sys/fs/cgroup";  // v1 groups lie under its "memory" directory
};
uint64_t QUV_memoryCapacity(const QUV_memorySources& sources);

// Lowers what QUV_memoryCapacity gives, for the whole process, to at most bytes (0 lifts the bound).
// The tests set it to watch the refusals without filling the machine; with it set, requests of every
// size are checked.
void QUV_limitMemoryCapacity(uint64_t bytes);

// 0 when about `bytes` bytes fit in QUV_memoryCapacity (below 16 MB without asking). Otherwise -42, and message (when given) reads
// what + " would need about N MB of memory, more than the M MB this process can use", where `what`
// names the count (such as "2147483647 intervals").
int QUV_checkMemoryFor(double bytes, const std::string& what, std::string* message = nullptr);

// What one operation may still take, read from the system once (at the first amount that needs it) and
// kept for the operation's many small questions: checking each clique or copy against the system's
// figures would cost a few system calls apiece.
class QUV_memoryBudget {
public:
    // Whether about `bytes` bytes fit in what the process can obtain (below 16 MB without asking).
    bool Fits(double bytes);
    // What the process could obtain when last read (read now when it was not yet).
    uint64_t GetCapacity();

private:
    bool known_ = false;
    uint64_t capacity_ = 0;
};

// what + " would need about N MB of memory, more than the M MB this process can use", for a capacity
// read before (the refusal of a QUV_memoryBudget). Where the process holds as much as its address-space
// (or data-size) limit allows, or more, the limit follows: ": the process holds H MB, at or above its
// address-space limit of L MB" (M is then only what it freed and keeps).
std::string QUV_describeRefusal(double bytes, const std::string& what, uint64_t capacity);

// After memory ran out: "the process holds N MB and can obtain M MB more", for the message that names
// what was being built: its address space, and what the system's figures and limits leave beside it,
// so that the two never add up to more than a limit set on the process. Memory it freed and its
// allocator keeps is part of what it holds, named as such where there is any: "the process holds N MB
// (F MB of it freed and kept by its allocator) and can obtain M MB more". Where it holds as much as
// its address-space limit allows, or more (a limit set below what it held), that is said instead of a
// figure that cannot add up: "the process holds N MB, at or above its address-space limit of L MB"
// (for the data-size limit: "..., its data segment D MB, at or above its data-size limit of L MB").
std::string QUV_describeMemoryUse();
// The same into out (at most size bytes, ended by a zero), with no allocation of its own, for a
// message made where not even that text could be allocated; its length (0 when nothing could be told).
size_t QUV_describeMemoryUseInto(char* out, size_t size) noexcept;

// Hands what the process freed back to the system, as far as its allocator can: after a large network
// or table was freed, the heap it leaves, which a later request of one large block could not take.
// The C library keeps a few freed blocks of each small size for the thread that freed them, outside
// its heap's free lists; the last ones a large build freed, at the top of the heap, would keep all
// of it below them, and they are taken back into those lists first. Cheap next to what was freed,
// and a no-op where there is nothing to give.
void QUV_handBackFreeMemory();
// The first step of that alone, for the network's teardown: the kept small blocks go back into the
// heap's lists; the heap itself is handed back when memory is next estimated or runs short.
void QUV_releaseKeptBlocks();

// A count that may exceed every integer type, for messages: its digits below 10^18, else "%.3g".
std::string QUV_formatCount(double count);
