// Feeds arbitrary bytes to the KI reader (.dxp). A file it refuses must say why with -102 (empty) or
// -127 (no KI network); whatever it reads must be written in the older text format, read again and
// written again to the same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/network.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = FuzzPath("input", ".dxp"), first = FuzzPath("first", ".quv"),
                      second = FuzzPath("second", ".quv");
    FuzzWriteInput(input, data, size);
    QUV_network net;
    int status = net.ReadFile(input.c_str());
    if (status != 0) {
        if (status != -102 && status != -127) std::abort();
        return 0;
    }
    if (net.WriteFile(first.c_str()) != 0) std::abort();
    QUV_network again;
    if (again.ReadFile(first.c_str()) != 0) std::abort();
    if (again.WriteFile(second.c_str()) != 0) std::abort();
    if (FuzzSlurp(first) != FuzzSlurp(second)) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", FuzzSlurp(first).c_str(), FuzzSlurp(second).c_str());
        std::abort();
    }
    return 0;
}
