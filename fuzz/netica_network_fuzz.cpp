// Feeds arbitrary bytes to the Netica reader (.dne); the checks are those of FuzzReadWriteRead, where
// any negative status may refuse an input (a network block without identifier or "{" ends the read).
// The round trip goes through the XML format, which carries the equation nodes this reader makes,
// and through the format itself.

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".dne", true, ".xquv");
}
