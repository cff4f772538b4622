// Feeds arbitrary bytes to the Hugin reader (.net); the checks are those of FuzzReadWriteRead.

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".net");
}
