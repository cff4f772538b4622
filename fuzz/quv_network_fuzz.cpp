// Feeds arbitrary bytes to the older text format reader (.quv). Whatever it reads must be written,
// read again and written again to the same text; a file it refuses must say why with -102 (empty)
// or -127 (no net block).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/network.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = FuzzPath("input", ".quv"), first = FuzzPath("first", ".quv"),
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
    if (again.ReadFile(first.c_str()) != 0 || again.GetLogger().GetNumberOfEntries() != 0) {
        std::fprintf(stderr, "written file does not read back cleanly:\n%s\n", FuzzSlurp(first).c_str());
        for (int i = 0; i < again.GetLogger().GetNumberOfEntries(); ++i) {
            std::fprintf(stderr, "%d: %s\n", again.GetLogger().GetCode(i), again.GetLogger().GetMessage(i));
        }
        std::abort();
    }
    if (again.WriteFile(second.c_str()) != 0) std::abort();
    if (FuzzSlurp(first) != FuzzSlurp(second)) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", FuzzSlurp(first).c_str(), FuzzSlurp(second).c_str());
        std::abort();
    }
    return 0;
}
