// Every reader of a caller's file refuses what is not a regular file (a directory, a character device,
// a FIFO) at once, naming the path, and still reads a regular file reached through a symbolic link.

#include "core/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/network_files.h"
#include "cost_guard.h"
#include "definitions/node_def.h"
#include "formats/logged_text.h"
#include "learning/bk_knowledge.h"
#include "learning/dataset.h"

namespace {

namespace fs = std::filesystem;

const char* kKi = "diagnostic network \"N\"\n"
                  "kb { }\n"
                  "nodes {\n"
                  "  standard A { type : discrete[2] = 3d { standard a0 { NAME : \"x\"; } standard a1 { NAME : \"y\"; } }; }\n"
                  "}\n"
                  "network {\n"
                  "  standard A parent () { PROB : { (0) ; 0.25, 0.75 ; } }\n"
                  "}\n";

const char* kKnowledge = "<?xml version=\"1.0\"?>\n<knowledge version=\"1.0\"><tier index=\"0\" width=\"5\"/>"
                         "<variable id=\"A\" position=\"1 2 3 4\"/></knowledge>";

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A reader under test: reads path (as format `code` where the reader needs one, for a path without
// the extension), giving its status and every message it produced.
struct Reader {
    std::string name;       // the extension that selects the reader, or "data" / "knowledge"
    std::function<void(const std::string& path)> makeGood;
    std::function<int(const std::string& path, std::string& messages)> read;
};

std::vector<Reader> Readers() {
    std::vector<Reader> readers;
    const std::vector<std::string> networkFormats = {"xquv", "qquv", "erg", "dne", "dsc", "quv", "net", "dxp", "bif"};
    for (const std::string& extension : networkFormats) {
        Reader r;
        r.name = extension;
        r.makeGood = [extension](const std::string& path) {
            if (extension == "dxp") return WriteText(path, kKi);
            QUV_network net;
            const int a = net.AddNode(QUV_TYPE_CPT, "A");
            const int b = net.AddNode(QUV_TYPE_CPT, "B");
            ASSERT_EQ(0, net.AddArc(a, b));
            ASSERT_EQ(0, net.WriteFile(path.c_str())) << tolva_test::Log(net);
        };
        r.read = [extension](const std::string& path, std::string& messages) {
            QUV_network net;
            const int status = net.ReadFile(path.c_str(), QUV_formatFromFileName(("x." + extension).c_str()));
            messages = tolva_test::Log(net);
            return status;
        };
        readers.push_back(r);
    }
    readers.push_back({"data", [](const std::string& path) { WriteText(path, "a,b\n1,2\n"); },
                       [](const std::string& path, std::string& messages) {
                           QUV_dataset data;
                           return data.ReadFile(path, nullptr, &messages);
                       }});
    readers.push_back({"knowledge", [](const std::string& path) { WriteText(path, kKnowledge); },
                       [](const std::string& path, std::string& messages) {
                           QUV_bkKnowledge knowledge;
                           return knowledge.ReadFile(path, &messages);
                       }});
    return readers;
}

TEST(InputFile, EveryReaderRefusesWhatIsNotARegularFileAndFollowsLinks) {
    // A regression would block on the FIFO or read /dev/zero until memory runs out.
    tolva_test::CostGuard guard("InputFile.EveryReader...", 512);
    const fs::path dir = fs::path(::testing::TempDir()) / ("input_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const Reader& reader : Readers()) {
        const std::string base = (dir / reader.name).string();
        const std::string good = base + "_good." + reader.name, link = base + "_link." + reader.name,
                          fifo = base + "_fifo." + reader.name, folder = base + "_dir." + reader.name;
        reader.makeGood(good);
        fs::create_symlink(good, link);
        ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
        fs::create_directory(folder);

        std::string messages;
        EXPECT_EQ(0, reader.read(link, messages)) << reader.name << ": " << messages;
        for (const std::string& path : {folder, std::string("/dev/zero"), fifo}) {
            messages.clear();
            EXPECT_EQ(-103, reader.read(path, messages)) << reader.name << " " << path;
            EXPECT_NE(std::string::npos, messages.find(path + ": not a regular file"))
                << reader.name << " " << path << ": " << messages;
        }
    }
    fs::remove_all(dir);
}

TEST(InputFile, OpensRegularFilesOnlyAndSaysWhy) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("input_open_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "f.txt").string();
    WriteText(file, "xyz");
    bool notRegular = true;
    std::FILE* stream = QUV_openInputFile(file.c_str(), "r", &notRegular);
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(notRegular);
    EXPECT_EQ('x', std::fgetc(stream));
    std::fclose(stream);
    // A missing file is no refusal of kind: the callers keep their plain "cannot open" text.
    EXPECT_EQ(nullptr, QUV_openInputFile((dir / "absent").c_str(), "r", &notRegular));
    EXPECT_FALSE(notRegular);
    EXPECT_EQ(nullptr, QUV_openInputFile(dir.c_str(), "r", &notRegular));
    EXPECT_TRUE(notRegular);
    EXPECT_EQ(nullptr, QUV_openInputFile(nullptr, "r", &notRegular));
    EXPECT_FALSE(notRegular);
    fs::remove_all(dir);
}

}  // namespace
