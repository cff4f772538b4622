#pragma once

// Writing a fixture to a file of the process and reading it with the reader its extension selects.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"

inline std::string FormatTestPath(const char* extension) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_format_test" + extension)).string();
}

inline int ReadFormatText(QUV_network& net, const std::string& text, const char* extension) {
    const std::string path = FormatTestPath(extension);
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    const int status = net.ReadFile(path.c_str());
    std::remove(path.c_str());
    return status;
}

// Every logged entry as "code message", one a line.
inline std::string FormatTestLog(const QUV_network& net) {
    std::string all;
    for (int i = 0; i < net.GetLogger().GetNumberOfEntries(); ++i) {
        all += std::to_string(net.GetLogger().GetCode(i)) + " " + net.GetLogger().GetMessage(i) + "\n";
    }
    return all;
}

inline std::vector<double> FormatTestTable(QUV_network& net, const char* id) {
    const QUV_doubleMatrix* table = net.GetNode(net.FindNode(id))->GetDefinition()->GetTable();
    return std::vector<double>(table->GetData(), table->GetData() + table->GetSize());
}

// The node's outcome ids, separated by blanks.
inline std::string FormatTestOutcomes(QUV_network& net, const char* id) {
    std::string out;
    const QUV_idArray* ids = net.GetNode(net.FindNode(id))->GetDefinition()->GetOutcomeIds();
    for (int i = 0; i < ids->GetSize(); ++i) out += std::string(i ? " " : "") + ids->At(i);
    return out;
}
