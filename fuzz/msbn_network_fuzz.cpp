// Feeds arbitrary bytes to the MSBN reader (.dsc); the checks are those of FuzzReadWriteRead.

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".dsc");
}
