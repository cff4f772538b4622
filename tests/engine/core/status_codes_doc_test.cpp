// The status-code reference in docs/ must agree with the logger's standard texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/logger.h"

namespace {

// The logger's answer for a code without a standard text; the reader below stores the same string
// for table rows marked with a dash.
const std::string kUnknown = "UNKNOWN ERROR CODE";

// Code -> standard-text column of every table row "| code | text | ...".
std::map<int, std::string> ReadReference() {
    std::ifstream in(std::string(TOLVA_SOURCE_DIR) + "/docs/status-codes.md");
    std::map<int, std::string> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[0] != '|') continue;
        std::istringstream cells(line.substr(1));
        std::string code, text;
        if (!std::getline(cells, code, '|') || !std::getline(cells, text, '|')) continue;
        // A cell of blanks only becomes empty: the first erase removes everything and the second
        // then starts at 0.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        code = trim(code);
        text = trim(text);
        const size_t digits = !code.empty() && code[0] == '-' ? 1 : 0;
        // Skips header and separator rows, so stoi sees only digits after an optional minus. For
        // "---" the characters after the first are not digits.
        if (code.size() <= digits || code.find_first_not_of("0123456789", digits) != std::string::npos) continue;
        rows[std::stoi(code)] = text == "—" ? kUnknown : text;
    }
    return rows;
}

TEST(StatusCodeReference, ListsEveryStandardTextAsTheLoggerHasIt) {
    const std::map<int, std::string> rows = ReadReference();
    // An unreadable file yields an empty map, which stops the test here.
    ASSERT_GT(rows.size(), 20u) << "docs/status-codes.md not found or not parsed";
    for (int code = -300; code <= 300; ++code) {
        const std::string text = QUV_logger::GetStandardText(code);
        if (text != kUnknown) {
            ASSERT_EQ(rows.count(code), 1u) << "code " << code << " (" << text << ") is missing";
        }
        // Checks the other direction too: a row whose code the logger does not know must carry the
        // dash.
        if (rows.count(code)) {
            EXPECT_EQ(rows.at(code), text) << "code " << code;
        }
    }
}

}  // namespace
