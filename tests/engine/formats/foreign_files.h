#pragma once

// Helpers of the tests of the other tools' formats: temporary files, the log as one text, and the
// parts of a node the round trips compare.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/node_def.h"
#include "logged_text.h"

namespace foreign {

inline std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

inline std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes text to a temporary file with the extension, reads it into net, removes the file.
inline int ReadText(QUV_network& net, const std::string& text, const std::string& extension) {
    const std::string path = TempPath("fixture." + extension);
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    const int status = net.ReadFile(path.c_str());
    std::remove(path.c_str());
    return status;
}

using tolva_test::Log;

inline QUV_node& Node(QUV_network& net, const char* id) {
    const int handle = net.FindNode(id);
    EXPECT_GE(handle, 0) << id;
    static QUV_network empty;
    static int placeholder = empty.AddNode(QUV_TYPE_CPT, "missing");
    return handle >= 0 ? *net.GetNode(handle) : *empty.GetNode(placeholder);
}

inline std::vector<double> Values(QUV_network& net, const char* id) {
    const QUV_doubleMatrix* table = Node(net, id).GetDefinition()->GetParameters();
    if (!table) return {};
    return std::vector<double>(table->GetData(), table->GetData() + table->GetSize());
}

inline std::string Outcomes(QUV_network& net, const char* id) {
    std::string out;
    const QUV_idArray* ids = Node(net, id).GetDefinition()->GetOutcomeIds();
    for (int i = 0; ids && i < ids->GetSize(); ++i) out += std::string(i ? " " : "") + ids->At(i);
    return out;
}

inline std::string Parents(QUV_network& net, const char* id) {
    std::string out;
    for (int parent : Node(net, id).GetParents()) out += std::string(out.empty() ? "" : " ") + net.GetNode(parent)->GetId();
    return out;
}

// A path that cannot be opened gives -103 with the open failure logged, and so does a device that
// takes no data, through the failed writes.
inline void ExpectWriteFailuresReported(const std::string& extension) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    const std::string missing = "/nonexistent/dir/x." + extension;
    EXPECT_EQ(net.WriteFile(missing.c_str()), -103);
    EXPECT_EQ(net.GetLogger().GetLastMessage(), "OPEN FILE FAILED: " + missing + ": No such file or directory");
    if (std::filesystem::exists("/dev/full")) {
        const std::string link = TempPath("full." + extension);
        std::filesystem::create_symlink("/dev/full", link);
        EXPECT_EQ(net.WriteFile(link.c_str()), -103);
        std::filesystem::remove(link);
    }
}

inline QUV_intArray Ints(std::initializer_list<int> values) {
    QUV_intArray out;
    for (int v : values) out.Add(v);
    return out;
}

inline QUV_doubleArray Doubles(std::initializer_list<double> values) {
    QUV_doubleArray out;
    for (double v : values) out.Add(v);
    return out;
}

inline QUV_idArray Ids(std::initializer_list<const char*> values) {
    QUV_idArray out;
    for (const char* v : values) out.Add(v);
    return out;
}

}  // namespace foreign
