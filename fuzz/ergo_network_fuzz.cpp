// Feeds arbitrary bytes to the Ergo reader (.erg); the checks are those of FuzzReadWriteRead, where
// any negative status may refuse an input, since the positional format ends its read on many faults.

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".erg", true);
}
