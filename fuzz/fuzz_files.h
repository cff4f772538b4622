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

// Reads the input with the reader its extension selects. A refused input must say why with the
// status of a damaged or foreign file: -102 (empty), -127 (not this format), -128 (cut short), -126 (a
// character no token holds), -4 or -2 (a table that does not fit its node), or with any negative
// status when the format's reader ends on more kinds of fault (anyRefusal). An accepted one must be
// written in the older text format (or the format of trip, for readers that make nodes the older
// format does not carry), read back without a logged message and written again to the same text; and
// that text cut short at a point the input chooses must be refused, or read as the same network.
// Any other outcome aborts.
inline int FuzzReadWriteRead(const std::uint8_t* data, std::size_t size, const char* extension,
                             bool anyRefusal = false, const char* trip = ".quv") {
    const std::string input = FuzzPath("input", extension), first = FuzzPath("first", trip),
                      second = FuzzPath("second", trip), cut = FuzzPath("cut", trip);
    FuzzWriteInput(input, data, size);
    QUV_network net;
    const int status = net.ReadFile(input.c_str());
    if (status != 0) {
        const bool damaged = status == -102 || status == -127 || status == -128 || status == -126 || status == -4 ||
                             status == -2;
        if (status > 0 || (!anyRefusal && !damaged)) std::abort();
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
    const std::string written = FuzzSlurp(first);
    if (written != FuzzSlurp(second)) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", written.c_str(), FuzzSlurp(second).c_str());
        std::abort();
    }
    std::size_t hash = 0;
    for (std::size_t i = 0; i < size; ++i) hash = hash * 131 + data[i];
    const std::size_t length = written.empty() ? 0 : hash % written.size();
    FuzzWriteInput(cut, reinterpret_cast<const std::uint8_t*>(written.data()), length);
    QUV_network shortened;
    if (shortened.ReadFile(cut.c_str()) == 0) {
        if (shortened.WriteFile(second.c_str()) != 0 || FuzzSlurp(second) != written) {
            std::fprintf(stderr, "a cut of the written text reads as another network:\n%s\n", written.substr(0, length).c_str());
            std::abort();
        }
    }
    return 0;
}
