#pragma once

// Files of the text-format harnesses: the input is written to a temporary file of the process, since
// those readers read files only.

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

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
