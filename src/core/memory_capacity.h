#pragma once

// What this process can hold. A count that a caller chooses and that sizes what an operation builds
// (intervals, cut points, samples, slices, cells) is checked against it before anything is built: an
// operation that cannot fit is refused at once with -42 and a message that names the count, instead of
// building piece after piece until the allocator, or the system, gives up.

#include <cstdint>
#include <string>

// Bytes this process can expect to hold in all: the machine's physical memory, lowered by the
// address-space and data-size limits when they are set.
uint64_t QUV_memoryCapacity();

// 0 when about `bytes` bytes fit in QUV_memoryCapacity. Otherwise -42, and message (when given) reads
// what + " would need about N MB of memory, more than the M MB this process can use", where `what`
// names the count (such as "2147483647 intervals").
int QUV_checkMemoryFor(double bytes, const std::string& what, std::string* message = nullptr);

// A count that may exceed every integer type, for messages: its digits below 10^18, else "%.3g".
std::string QUV_formatCount(double count);
