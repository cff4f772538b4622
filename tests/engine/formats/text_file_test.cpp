#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/text_file.h"

namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

// Writes through the calls and returns the lines of the file.
template <class Calls>
std::vector<std::string> Written(Calls calls) {
    std::string path = TempPath("_textfile.txt");
    QUV_textFile file;
    EXPECT_EQ(file.Open(path.c_str(), QUV_TEXTFILE_WRITE, nullptr), 0);
    calls(file);
    file.Close();
    std::vector<std::string> lines = Lines(path);
    std::remove(path.c_str());
    return lines;
}

TEST(TextFile, WrapsAWordLongerThanTheWidth) {
    std::string text(200, 'a');
    auto lines = Written([&](QUV_textFile& f) {
        f.SetContinuation("\\");
        f.Write(text.c_str());
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(72, 'a') + "\\");
    EXPECT_EQ(lines[1], std::string(72, 'a') + "\\");
    EXPECT_EQ(lines[2], std::string(56, 'a'));
}

TEST(TextFile, BreaksAtTheLastBlankAndIndents) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "word ";
    auto lines = Written([&](QUV_textFile& f) {
        f.Indent();
        f.Indent();
        f.SetIndentStep(2);
        f.WriteAtIndent(text.c_str());
        f.Write("\nnext");
    });
    ASSERT_GE(lines.size(), 3u);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, 4), "    ") << i;
        EXPECT_LE(lines[i].size(), 72u) << i;
        EXPECT_EQ(lines[i].back(), ' ') << i;  // broken after a blank
    }
    EXPECT_EQ(lines.back(), "    next");
}

TEST(TextFile, EscapedContinuationKeepsPairsAndLeadingBlanks) {
    // A run of backslash pairs never splits between the two halves; a continuation line that begins
    // with a blank is guarded.
    std::string pairs;
    for (int i = 0; i < 100; ++i) pairs += "\\\\";
    auto lines = Written([&](QUV_textFile& f) {
        f.SetContinuation("\\ ");
        f.SetEscapedContinuation("\\|");
        f.Write("x");
        f.Write(pairs.c_str());
        f.Write("\n");
        f.Write((std::string(71, 'b') + "  " + std::string(5, 'c')).c_str());
    });
    for (const std::string& line : lines) {
        if (line.size() >= 2 && line.substr(line.size() - 2) == "\\ ") {
            std::string body = line.substr(0, line.size() - 2);
            size_t run = 0;
            while (run < body.size() && body[body.size() - 1 - run] == '\\') ++run;
            EXPECT_EQ(run % 2, 0u) << line;
        }
    }
    bool guarded = false;
    for (const std::string& line : lines) guarded |= line == "\\| ccccc";
    EXPECT_TRUE(guarded);
}

TEST(TextFile, GuardedLineWithoutBlanksIsBrokenAndEnds) {
    // After a break the text resumes with a backspace, so the line gets the guard; the rest has no
    // blank to break at, and the line must still be broken inside the word rather than moved on.
    const std::string text = std::string(72, 'b') + "\b" + std::string(200, 'c');
    auto write = [&](QUV_textFile& f) {
        f.SetContinuation("\\ ");
        f.SetEscapedContinuation("\\|");
        f.Write(text.c_str());
    };
    {
        QUV_textFile sink;  // a broken loop here would spin, not fill a disk
        ASSERT_EQ(sink.Open("/dev/null", QUV_TEXTFILE_WRITE, nullptr), 0);
        write(sink);
    }
    auto lines = Written(write);
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        EXPECT_LE(line.size(), 75u) << i;
        if (i + 1 < lines.size()) {
            ASSERT_EQ(line.substr(line.size() - 2), "\\ ") << i;
            line.resize(line.size() - 2);
        }
        if (i > 0 && line.compare(0, 2, "\\|") == 0) line.erase(0, 2);
        joined += line;
    }
    EXPECT_EQ(joined, text);
}

TEST(TextFile, IndentationAndWidthLimits) {
    QUV_textFile file;
    EXPECT_EQ(file.Unindent(), -2);
    EXPECT_EQ(file.SetIndentStep(70), -2);
    EXPECT_EQ(file.SetIndentStep(1018), -2);
    EXPECT_EQ(file.SetWidth(1), -2);
    EXPECT_EQ(file.SetWidth(5000), 0);
    EXPECT_EQ(file.GetWidth(), 1019);
    ASSERT_EQ(file.SetIndentStep(1018), 0);
    EXPECT_EQ(file.Indent(), 0);
    EXPECT_EQ(file.Indent(), 0);
    EXPECT_EQ(file.Indent(), -2);
    EXPECT_EQ(file.Write("x"), -103);  // closed
    EXPECT_EQ(file.Open("/tmp/x", 7, nullptr), -103);
}

}  // namespace
