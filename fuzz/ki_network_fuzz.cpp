// Feeds arbitrary bytes to the KI reader (.dxp). A file it refuses must say why with -102 (empty) or
// -127 (no KI network); whatever it reads must be written in the older text format, read again and
// written again to the same text.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/network.h"

namespace {

std::string Path(const char* tag, const char* extension) {
    return "/tmp/tolva_fuzz_" + std::to_string(::getpid()) + "_" + tag + extension;
}

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = Path("input", ".dxp"), first = Path("first", ".quv"), second = Path("second", ".quv");
    {
        std::ofstream file(input, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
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
    if (Slurp(first) != Slurp(second)) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", Slurp(first).c_str(), Slurp(second).c_str());
        std::abort();
    }
    return 0;
}
