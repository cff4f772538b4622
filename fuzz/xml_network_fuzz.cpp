// Feeds arbitrary bytes to the XML network reader. Whatever it accepts must be written, read again
// and written again to the same text; whatever it refuses must be reported as -103.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    QUV_network net;
    int status = net.ReadString(text.c_str());
    if (status != 0) {
        if (status != -103) std::abort();
        return 0;
    }
    std::string first;
    if (net.WriteString(first) != 0) std::abort();
    QUV_network again;
    if (again.ReadString(first.c_str()) != 0) {
        std::fprintf(stderr, "written text does not read back:\n%s\n", first.c_str());
        std::abort();
    }
    std::string second;
    again.WriteString(second);
    if (first != second) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
