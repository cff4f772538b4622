// Feeds arbitrary bytes to the KI reader (.dxp); the checks are those of FuzzReadWriteRead. The format
// is read only.

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".dxp", false, ".quv", false);
}
