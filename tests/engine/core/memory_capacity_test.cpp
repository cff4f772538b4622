// The check that comes before what a caller's count would build: it refuses with -42 and a message
// that names the count only what the process cannot hold.

#include "core/memory_capacity.h"

#include <gtest/gtest.h>

#include <string>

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
