#pragma once

// Files of the text-format harnesses: the input is written to a temporary file of the process, since
// those readers read files only.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/network.h"

inline std::string FuzzPath(const char* tag, const char* extension) {
    return "/tmp/tolva_fuzz_" + std::to_string(::getpid()) + "_" + tag + extension;
}

inline std::string FuzzSlurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void FuzzWriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads the input with the reader its extension selects. A refused input must say why with -102
// (empty) or -127 (not this format), or with any negative status when the format's reader ends on
// more kinds of fault (anyRefusal); an accepted one must be written in the older text format (or the
// format of trip, for readers that make nodes the older format does not carry), read back without a
// logged message and written again to the same text. Any other outcome aborts.
inline int FuzzReadWriteRead(const std::uint8_t* data, std::size_t size, const char* extension,
                             bool anyRefusal = false, const char* trip = ".quv") {
    const std::string input = FuzzPath("input", extension), first = FuzzPath("first", trip),
                      second = FuzzPath("second", trip);
    FuzzWriteInput(input, data, size);
    QUV_network net;
    const int status = net.ReadFile(input.c_str());
    if (status != 0) {
        if (status > 0 || (!anyRefusal && status != -102 && status != -127)) std::abort();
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
