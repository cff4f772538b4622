#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/logger.h"
#include "formats/lexer.h"

namespace {

// "kind:text" for every token of the text, then "#status" when scanning stops on anything but the
// end of input.
std::string Tokens(int mode, const std::string& text, QUV_logger* logger = nullptr) {
    QUV_lexer lexer(mode, logger);
    lexer.SetText(text.c_str());
    std::string out;
    for (int guard = 0; guard < 1000; ++guard) {
        QUV_token token;
        int status = lexer.Peek(token);
        if (status != 0) {
            if (status != -111) out += (out.empty() ? "#" : " #") + std::to_string(status);
            return out;
        }
        if (!out.empty()) out += " ";
        out += std::to_string(token.kind) + ":" + token.text;
        lexer.Consume();
    }
    return out + " #endless";
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
}

std::string FileTokens(int mode, const std::string& content, QUV_logger* logger = nullptr) {
    std::string path = TempPath("_lexer.txt");
    {
        std::ofstream file(path, std::ios::binary);
        file << content;
    }
    QUV_lexer lexer(mode, logger);
    int open = lexer.OpenFile(path.c_str());
    std::string out;
    if (open != 0) out = "open" + std::to_string(open);
    for (int guard = 0; open == 0 && guard < 100000; ++guard) {
        QUV_token token;
        int status = lexer.Peek(token);
        if (status != 0) {
            if (status != -111) out += (out.empty() ? "#" : " #") + std::to_string(status);
            break;
        }
        if (!out.empty()) out += " ";
        out += std::to_string(token.kind) + ":" + token.text;
        lexer.Consume();
    }
    std::remove(path.c_str());
    return out;
}

struct LexCase {
    int mode;
    const char* text;
    const char* tokens;
};

TEST(TextLexer, ModesTokenizeAsTheirTables) {
    const LexCase cases[] = {
        // Mode 1: identifiers, numbers, punctuators.
        {1, "a_1 _b", "1:a_1 8:_ 1:b"},
        {1, "12. x", "7:12. 1:x"},
        {1, ".5 3E-1 1.5e+2 -7 + 12E x", "3:.5 2:3E-1 3:1.5e+2 2:-7 9:+ 2:12E 1:x"},
        {1, "a == b = c", "1:a 6:== 1:b 5:= 1:c"},
        {1, "a === b", "1:a #-126"},
        {1, "x / y", "1:x 4:/ 1:y"},
        {1, "( ) { } ; : , [ ]", "8:( 8:) 8:{ 8:} 8:; 8:: 8:, 8:[ 8:]"},
        {1, "a // comment\nb", "1:a 1:b"},
        {1, "a /* x \n y */ b /*/ c", "1:a 1:b 1:c"},
        {1, "a /# x /# y #/ z #/ b /#/ c", "1:a 1:b 1:c"},
        {1, "a /* never closed", "1:a #-128"},
        {1, "a /# never closed #", "1:a #-128"},
        {1, "\"tab\\there\" \"q\\\"uote\" \"back\\\\slash\" \"keep\\x\"",
         "70:tab\there 70:q\"uote 70:back\\slash 70:keep\\x"},
        {1, "\"unterminated", "#-128"},
        {1, "a\rb\r\n", "1:a 1:b"},
        {1, "a \x01 b", "1:a #-126"},
        {1, "caf\xc3\xa9 \xc3\xa9t\xc3\xa9", "1:caf\xc3\xa9 1:\xc3\xa9t\xc3\xa9"},
        {1, "% x", "8:% 1:x"},
        // Mode 2: words separated by blanks, no quoted text and no comments.
        {2, "ab/cd 12abc / * \"q\" 3.5 -2", "1:ab/cd 1:12abc 8:/ 8:* 1:\"q\" 3:3.5 2:-2"},
        {2, "a // b", "1:a 8:/ 8:/ 1:b"},
        // Mode 3: "%" comments, exponent digits alternate between two states.
        {3, "a % comment\nb 1e55", "1:a 1:b 2:1e55"},
        // Mode 4: commas and bars are blanks.
        {4, "a,b|c ,\nd", "1:a 1:b 1:c 1:d"},
        {4, "x % y", "1:x 8:% 1:y"},
    };
    for (const LexCase& c : cases) {
        EXPECT_EQ(Tokens(c.mode, c.text), c.tokens) << "mode " << c.mode << ": " << c.text;
    }
}

TEST(TextLexer, CarriageReturnsAreBlanksInEveryMode) {
    for (int mode = 1; mode <= 4; ++mode) {
        EXPECT_EQ(FileTokens(mode, "alpha 12\r\nbeta\r\n\r\ngamma\r\n"), "1:alpha 2:12 1:beta 1:gamma") << mode;
    }
}

TEST(TextLexer, QuotedTextContinuesOverLines) {
    // A backslash and a blank end the line; the next line's indentation is dropped; "\|" keeps the
    // blanks after it.
    EXPECT_EQ(FileTokens(1, "\"first \\ \n      second\"\n"), "70:first second");
    EXPECT_EQ(FileTokens(1, "\"first\\ \r\n      \\|  second\"\r\n"), "70:first  second");
    EXPECT_EQ(FileTokens(1, "\"first\\\n   second\""), "70:firstsecond");
    EXPECT_EQ(FileTokens(1, "\"open\\ "), "#-128");
    EXPECT_EQ(FileTokens(1, "\"open\\"), "#-128");
}

TEST(TextLexer, Latin1BytesAreReadAsTheirCharacters) {
    // A file in Latin-1: names and texts come out as UTF-8, whatever the mode; UTF-8 stays as it is.
    for (int mode = 1; mode <= 4; ++mode) {
        const std::string quoted = mode == 2 ? "1:\"n\xc3\xa9in\"" : "70:n\xc3\xa9in";
        EXPECT_EQ(FileTokens(mode, "R\xe9gen \"n\xe9in\"\ncaf\xc3\xa9\n"), "1:R\xc3\xa9gen " + quoted + " 1:caf\xc3\xa9")
            << mode;
    }
    EXPECT_EQ(Tokens(1, "R\xe9gen"), "1:R\xc3\xa9gen");
    // A UTF-8 character that a writer broke over two lines of a quoted text is whole again.
    EXPECT_EQ(FileTokens(1, "\"caf\xc3\\ \n   \xa9 au lait\""), "70:caf\xc3\xa9 au lait");
}

TEST(TextLexer, LongLinesAreReadWhole) {
    // A number that a fixed line buffer would cut in two stays one token.
    std::string line(40000, ' ');
    line += "0.123456789 last";
    EXPECT_EQ(FileTokens(1, line), "3:0.123456789 1:last");
    // Long identifiers and quoted texts are read whole, and the scan goes on after them.
    std::string longId(20000, 'a');
    EXPECT_EQ(FileTokens(1, longId + " b"), "1:" + longId + " 1:b");
    std::string longText(20000, 'q');
    EXPECT_EQ(FileTokens(1, "\"" + longText + "\" b"), "70:" + longText + " 1:b");
    EXPECT_EQ(FileTokens(2, longId + " b"), "1:" + longId + " 1:b");
}

TEST(TextLexer, OpenFileReportsMissingAndEmptyFiles) {
    QUV_logger logger;
    EXPECT_EQ(FileTokens(1, "", &logger), "open-102");
    QUV_lexer lexer(1, &logger);
    EXPECT_EQ(lexer.OpenFile("/nonexistent/dir/file.quv"), -103);
    EXPECT_STREQ(logger.GetLastMessage(), "OPEN FILE FAILED: /nonexistent/dir/file.quv: No such file or directory");
}

TEST(TextLexer, UnknownCharacterIsLoggedWithItsLineAndNotConsumed) {
    QUV_logger logger;
    QUV_lexer lexer(1, &logger);
    std::string path = TempPath("_unknown.txt");
    {
        std::ofstream file(path);
        file << "a\nb\n\x02 c\n";
    }
    ASSERT_EQ(lexer.OpenFile(path.c_str()), 0);
    QUV_token token;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(lexer.Peek(token), 0);
        lexer.Consume();
    }
    EXPECT_EQ(lexer.Peek(token), -126);
    EXPECT_EQ(lexer.Peek(token), -126);
    EXPECT_EQ(logger.GetCode(0), -126);
    EXPECT_STREQ(logger.GetMessage(0),
                 "ERROR: Line 3 : UNKNOWN CHARACTER. The character U+0002 (the byte 0x02) cannot stand there");
    EXPECT_EQ(logger.GetNumberOfEntries(), 1);  // named once, however often it stops a peek
    std::remove(path.c_str());
}

TEST(TextLexer, StepBackReplaysRememberedTokens) {
    QUV_lexer lexer(1, nullptr);
    lexer.SetText("t1 t2 t3 t4 t5 t6");
    QUV_token token;
    std::vector<const char*> texts;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(lexer.Peek(token), 0);
        texts.push_back(token.text);
        lexer.Consume();
    }
    ASSERT_EQ(lexer.StepBack(), 0);
    ASSERT_EQ(lexer.Peek(token), 0);
    EXPECT_STREQ(token.text, "t4");
    EXPECT_STREQ(texts[1], "t2");  // still remembered, still valid
    lexer.Consume();
    ASSERT_EQ(lexer.Peek(token), 0);
    EXPECT_STREQ(token.text, "t5");
    lexer.Consume();
    ASSERT_EQ(lexer.Peek(token), 0);
    EXPECT_STREQ(token.text, "t6");
    // Only five tokens are remembered.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(lexer.StepBack(), 0);
    EXPECT_EQ(lexer.StepBack(), -2);
}

}  // namespace

// A UTF-8 byte-order mark is no part of the first token; text in UTF-16 or UTF-32 is refused at once,
// naming its encoding, rather than read as characters that form no token.
TEST(TextLexer, AByteOrderMarkIsPassedOverAndWideTextRefused) {
    EXPECT_EQ(FileTokens(1, "\xEF\xBB\xBFnet N"), "1:net 1:N");
    EXPECT_EQ(FileTokens(2, "\xEF\xBB\xBF" "3 2"), "2:3 2:2");
    EXPECT_EQ(FileTokens(1, "\xEF\xBB\xBF"), "open-102");
    QUV_logger logger;
    EXPECT_EQ(FileTokens(3, std::string("n\0e\0t\0", 6), &logger), "open-126");
    EXPECT_STREQ(logger.GetLastMessage(), "ERROR: The file is encoded in UTF-16 (little-endian, without a byte-order "
                                          "mark), which cannot be read: save it as UTF-8");
    EXPECT_EQ(FileTokens(1, std::string("\0\0\xFE\xFF\0\0\0n", 8), &logger), "open-126");
    EXPECT_EQ(logger.GetLastCode(), -126);
}

// The blanks between two tokens on one line are delivered as they stand; a line break or a comment
// between them leaves them unknown.
TEST(TextLexer, TheBlanksBeforeATokenAreKept) {
    QUV_lexer lexer(3, nullptr);
    lexer.SetText("a  b\tc/**/d\ne");
    std::vector<std::string> gaps;
    QUV_token token;
    while (lexer.Peek(token) == 0) {
        gaps.push_back(token.gap ? "[" + std::string(token.gap, static_cast<size_t>(token.gapLength)) + "]" : "?");
        lexer.Consume();
    }
    EXPECT_EQ(gaps, (std::vector<std::string>{"?", "[  ]", "[\t]", "?", "?"}));
}

