// Feeds arbitrary bytes to the Hugin reader (.net); the checks are those of FuzzReadWriteRead, where
// any negative status may refuse an input (positions that turned over no int holds end the read with
// -2). The writer and the reader each turn the vertical axis over against their own top of the
// drawing, so a network's positions settle after one reading of what was written.

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".net", true, ".quv", true, 1);
}
