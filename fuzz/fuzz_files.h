#pragma once

// Files of the text-format harnesses: the input is written to a temporary file of the process, since
// those readers read files only.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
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

inline bool FuzzFileExists(const std::string& path) { return std::ifstream(path).good(); }

// Entries of a read that are not faults of the file: the Netica reader makes a discrete node's arc from
// an equation parent before it reads the parent's levels, and the parent is discretized for the time
// being.
inline bool FuzzIsNotice(const char* message) {
    const std::string text = message ? message : "";
    const std::string notice = " was discretized.";
    return text.size() >= notice.size() && text.substr(text.size() - notice.size()) == notice;
}

inline int FuzzFaultsLogged(const QUV_network& net) {
    int faults = 0;
    for (int i = 0; i < net.GetLogger().GetNumberOfEntries(); ++i) {
        faults += !FuzzIsNotice(net.GetLogger().GetMessage(i));
    }
    return faults;
}

inline void FuzzPrintLog(const QUV_network& net) {
    for (int i = 0; i < net.GetLogger().GetNumberOfEntries(); ++i) {
        std::fprintf(stderr, "%d: %s\n", net.GetLogger().GetCode(i), net.GetLogger().GetMessage(i));
    }
}

// Writes net in the format of the extension, reads the file back and writes it again, `settle` times
// more and once to compare. A writer may refuse a network its format cannot hold: with a message
// and without leaving a file. What it writes must read back without a logged message, and once
// settled be written again to the same text. With a cut point, that text cut short there (modulo its
// length) must be refused, or read as the same network; only formats with a block around the whole
// network can tell every cut. Any other outcome aborts.
inline void FuzzWriteReadWrite(QUV_network& net, const char* extension, int settle = 0,
                               std::optional<std::size_t> cutAt = std::nullopt) {
    const std::string first = FuzzPath("first", extension), second = FuzzPath("second", extension);
    std::remove(first.c_str());
    net.GetLogger().Clear();
    if (net.WriteFile(first.c_str()) != 0) {
        if (net.GetLogger().GetNumberOfEntries() == 0 || FuzzFileExists(first)) {
            std::fprintf(stderr, "refused write without a message, or with a file left behind\n");
            std::abort();
        }
        return;
    }
    for (int round = 0; round <= settle; ++round) {
        QUV_network again;
        if (again.ReadFile(first.c_str()) != 0 || FuzzFaultsLogged(again) != 0) {
            std::fprintf(stderr, "written file does not read back cleanly:\n%s\n", FuzzSlurp(first).c_str());
            FuzzPrintLog(again);
            std::abort();
        }
        if (again.WriteFile(second.c_str()) != 0) {
            FuzzPrintLog(again);
            std::abort();
        }
        const std::string written = FuzzSlurp(first), rewritten = FuzzSlurp(second);
        if (round == settle && written != rewritten) {
            std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", written.c_str(), rewritten.c_str());
            std::abort();
        }
        FuzzWriteInput(first, reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size());
    }
    if (!cutAt) return;
    const std::string written = FuzzSlurp(first), cut = FuzzPath("cut", extension);
    const std::size_t length = written.empty() ? 0 : *cutAt % written.size();
    FuzzWriteInput(cut, reinterpret_cast<const std::uint8_t*>(written.data()), length);
    QUV_network shortened;
    if (shortened.ReadFile(cut.c_str()) == 0) {
        if (shortened.WriteFile(second.c_str()) != 0 || FuzzSlurp(second) != written) {
            std::fprintf(stderr, "a cut of the written text reads as another network:\n%s\n",
                         written.substr(0, length).c_str());
            std::abort();
        }
    }
}

// Reads the input with the reader its extension selects. A refused input must say why with the
// status of a damaged or foreign file: -102 (empty), -127 (not this format), -128 (cut short), -126 (a
// character no token holds), -4 or -2 (a table that does not fit its node), or with any negative
// status when the format's reader ends on more kinds of fault (anyRefusal). An accepted one goes
// through FuzzWriteReadWrite in the older text format (or the format of trip, for readers that make
// nodes the older format does not carry), with a cut point the input chooses, and in its own format
// when that has a writer (own), `settle` rounds being allowed there for a format whose reader changes
// what it reads (turned axes, normalised rows) until it settles.
inline int FuzzReadWriteRead(const std::uint8_t* data, std::size_t size, const char* extension,
                             bool anyRefusal = false, const char* trip = ".quv", bool own = true,
                             int settle = 0) {
    const std::string input = FuzzPath("input", extension);
    FuzzWriteInput(input, data, size);
    QUV_network net;
    const int status = net.ReadFile(input.c_str());
    if (status != 0) {
        const bool damaged = status == -102 || status == -127 || status == -128 || status == -126 || status == -4 ||
                             status == -2;
        if (status > 0 || (!anyRefusal && !damaged)) std::abort();
        return 0;
    }
    std::size_t hash = 0;
    for (std::size_t i = 0; i < size; ++i) hash = hash * 131 + data[i];
    FuzzWriteReadWrite(net, trip, 0, hash);
    if (own && std::string(trip) != extension) FuzzWriteReadWrite(net, extension, settle);
    return 0;
}
