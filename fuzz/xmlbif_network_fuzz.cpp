// Feeds arbitrary bytes to the XMLBIF reader (.bif); the checks are those of FuzzReadWriteRead, a
// refused document failing with its own status (-103).

#include <cstdint>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzReadWriteRead(data, size, ".bif", true);
}
