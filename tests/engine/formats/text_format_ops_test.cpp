/*
 * Checks the token and writing operations that a text format inherits from QUV_fileFormat. A small
 * subclass is bound to a network, and the errors it reports are read back from that network's
 * logger. The reading tests load text with SetLexerText, or a file with OpenLexer, and look at
 * statuses, values and the token left next in line. The writing tests call Open, write, then Close
 * before they read the file back. Statuses are 0 for success and negative for failure, while the
 * peek tests answer 1 for a match.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/network.h"
#include "core/string_array.h"
#include "formats/logged_text.h"
#include "formats/network_format.h"

using tolva_test::Log;

namespace {

// The base's text operations on their own, as a text format uses them.
class TokenSpeaker : public QUV_fileFormat {
public:
    explicit TokenSpeaker(QUV_network* net) : QUV_fileFormat(net) {}
    // Read and Write are stubs: the tests call the base's operations directly and never go through
    // a whole-file read or write.
    int Read(const char*) override { return 0; }
    int Write(const char*) override { return 0; }
    int Open(const char* path) { return OpenOutput(path); }
    int Close() { return CloseOutput(); }
};

// The process id in the name keeps test processes that run at the same time from sharing a file;
// within one process each test passes its own suffix.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
}

// Binary mode leaves the bytes untranslated, so the comparison covers the line ends too.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kinds are the lexer's numbers, such as 1 for an identifier, 8 for a punctuator and 70 for
// quoted text. A null text asks for the kind alone.
struct ExpectCase {
    const char* input;
    int kind;
    const char* text;
    int status;
    const char* log;  // the logged line, "" for none
};

TEST(TextFormatTokens, ExpectTokenMatchesAndReports) {
    const ExpectCase cases[] = {
        {";", 8, ";", 0, ""},
        {"", 8, ";", -127, "-127 (line 0) : ERROR: End of File : Expecting ';'\n"},
        {"", 1, nullptr, -127, "-127 (line 0) : ERROR: End of File : Expecting Identifier\n"},
        {"", 4, nullptr, -127, "-127 (line 0) : ERROR: Unexpected End of File\n"},
        {"{", 1, nullptr, -127, "-127 (line 0) : ERROR: '{' : Identifier expected\n"},
        {"x", 8, "=", -127, "-127 (line 0) : ERROR: 'x' : '=' expected\n"},
        {"=", 8, "=", 0, ""},    // a lone "=" is kind 5, yet meets the punctuator
        {"=", 8, "==", 0, ""},   // and so does an expected "=="
        {"NET", 1, "net", 0, ""},  // any case
        {"12", 70, nullptr, -127, "-127 (line 0) : ERROR: '12' : String expected\n"},
        {"x", 4, "/", -127, "-127 (line 0) : ERROR: 'x' : Unexpected\n"},
    };
    for (const ExpectCase& c : cases) {
        QUV_network net;
        TokenSpeaker speaker(&net);
        speaker.SetLexerText(1, c.input);
        EXPECT_EQ(speaker.ExpectToken(c.kind, c.text), c.status) << c.input;
        EXPECT_EQ(Log(net), c.log) << c.input;
    }
    // With no text or file given to the lexer, ExpectToken fails with a message that has no line
    // prefix, and AcceptToken returns -2.
    QUV_network net;
    TokenSpeaker speaker(&net);
    EXPECT_EQ(speaker.ExpectToken(8, ";"), -127);
    EXPECT_EQ(Log(net), "-127 ERROR: Unable to parse file\n");
    EXPECT_EQ(speaker.AcceptToken(8, ";"), -2);
}

// Peeking compares case exactly, so "node" does not match NODE, whereas AcceptToken ignores case
// and takes it. Peeking consumes nothing, which is why the same token is still there to accept.
TEST(TextFormatTokens, PeekTestsFollowTheCaseRule) {
    QUV_network net;
    TokenSpeaker speaker(&net);
    speaker.SetLexerText(1, "NODE \"}\"");
    EXPECT_EQ(speaker.PeekIs("node"), 0);
    EXPECT_EQ(speaker.PeekOneOf({"net", "NODE"}), 1);
    EXPECT_EQ(speaker.PeekOneOf({}), 0);
    EXPECT_EQ(speaker.AcceptToken(1, "node"), 0);
    EXPECT_TRUE(speaker.AtBlockEnd());  // a quoted "}" ends a block too
    EXPECT_EQ(speaker.PeekQuotedText(), 1);
    // Taking the quoted text leaves the input empty: PeekIdentifier then gives -111, and the end
    // of input counts as the end of a block.
    speaker.AcceptToken(70, nullptr);
    EXPECT_EQ(speaker.PeekIdentifier(), -111);
    EXPECT_TRUE(speaker.AtBlockEnd());
}

TEST(TextFormatTokens, SkipStatementStopsAtTheSemicolonOutsideBraces) {
    QUV_network net;
    TokenSpeaker speaker(&net);
    speaker.SetLexerText(1, "x = { a ; b } ; y");
    // The ";" after "a" lies inside the braces and is passed over. The skip stops in front of the
    // ";" after "}", without consuming it, so the caller has to accept it.
    EXPECT_EQ(speaker.SkipStatement(), 0);
    EXPECT_EQ(speaker.PeekIs(";"), 1);
    speaker.AcceptToken(8, ";");
    EXPECT_EQ(speaker.PeekIs("y"), 1);
    // A "}" at depth 0 makes the skip run past the enclosing block.
    speaker.SetLexerText(1, "a } ; b { ; c");
    // Counting from 0, "}" brings the depth to -1, so the first ";" does not stop the skip. "{"
    // brings it back to 0 and the second ";" does, leaving "c" after it.
    EXPECT_EQ(speaker.SkipStatement(), 0);
    speaker.AcceptToken(8, ";");
    EXPECT_EQ(speaker.PeekIs("c"), 1);
    // The end of input is logged with its standard text and no line prefix.
    speaker.SetLexerText(1, "a b");
    EXPECT_EQ(speaker.SkipStatement(), -111);
    EXPECT_EQ(net.GetLogger().GetLastCode(), -111);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), QUV_logger::GetStandardText(-111));
}

// The size counts the items stored before the failure: a list that breaks off keeps what it had
// read.
struct ListCase {
    const char* input;
    int status;
    int size;
    const char* next;  // the next token's text afterwards, "" at the end
};

TEST(TextFormatTokens, ListReaders) {
    const ListCase cases[] = {
        {"(a, b, c) z", 0, 3, "z"},
        {"() z", 0, 0, "z"},
        {"(a,) z", -127, 1, ")"},   // a comma without an item: -127 at once, ")" left unread
        {"(a b) z", -127, 1, "b"},
        {"(1, b)", -127, 0, "1"},
        {"a", -127, 0, "a"},
    };
    for (const ListCase& c : cases) {
        QUV_network net;
        TokenSpeaker speaker(&net);
        speaker.SetLexerText(1, c.input);
        QUV_idArray ids;
        EXPECT_EQ(speaker.ReadIdList(ids), c.status) << c.input;
        EXPECT_EQ(ids.GetSize(), c.size) << c.input;
        // The peek loads the next token whatever its kind, so its text can be read even where it
        // is no identifier, as with ")". Only -111 means that there is none.
        int peek = speaker.PeekIdentifier();
        EXPECT_STREQ(peek == -111 ? "" : speaker.GetTokenText(), c.next) << c.input;
    }
    QUV_network net;
    TokenSpeaker speaker(&net);
    // Four lists in one text: each reader stops just after its ")", so the next one starts at the
    // following "(".
    speaker.SetLexerText(1, "(1, -2.5, .5, 3E-1, 0.0E-2) (7, 8) (\"a\", \"\") (1, 2.5)");
    QUV_doubleArray doubles;
    ASSERT_EQ(speaker.ReadDoubleList(doubles), 0);
    ASSERT_EQ(doubles.GetSize(), 5);
    EXPECT_EQ(doubles[1], -2.5);
    EXPECT_EQ(doubles[3], 0.3);
    // The spelling 0.0E-2 is read as the undefined marker, not as zero.
    EXPECT_EQ(doubles[4], QUV_UNDEFINED_VALUE);
    QUV_intArray ints;
    ASSERT_EQ(speaker.ReadIntList(ints), 0);
    EXPECT_EQ(ints[1], 8);
    QUV_stringArray strings;
    ASSERT_EQ(speaker.ReadStringList(strings), 0);
    EXPECT_STREQ(strings.At(1), "");
    // Emptied first, so that the size below counts the last list alone: 1 is stored before 2.5
    // fails.
    ints.Flush();
    EXPECT_EQ(speaker.ReadIntList(ints), -127);  // a real in an integer list
    EXPECT_EQ(ints.GetSize(), 1);
}

TEST(TextFormatTokens, FieldReaders) {
    QUV_network net;
    TokenSpeaker speaker(&net);
    speaker.SetLexerText(1, "COUNT = 12; count = 1E5; FLAG = TRUE; FLAG = maybe; other = 1;");
    int value = 0;
    EXPECT_EQ(speaker.ReadIntField("COUNT", value), 0);
    EXPECT_EQ(value, 12);
    speaker.AcceptToken(8, ";");
    // The lexer gives 1E5 the integer kind, so the failure comes from converting its text and the
    // status is -2, not -127.
    EXPECT_EQ(speaker.ReadIntField("COUNT", value), -2);  // an integer token that is not all digits
    speaker.AcceptToken(8, ";");
    // The next token is FLAG, and the ReadBoolField that follows can still read it.
    EXPECT_EQ(speaker.ReadIntField("NUMBER", value), -129);  // another keyword: nothing consumed
    EXPECT_EQ(speaker.ReadBoolField("FLAG", value), 0);
    EXPECT_EQ(value, 1);
    speaker.AcceptToken(8, ";");
    EXPECT_EQ(speaker.ReadBoolField("FLAG", value), -127);
    EXPECT_EQ(Log(net), "-127 (line 0) : ERROR: (\"maybe\") : int Expected\n");
    EXPECT_EQ(speaker.ReadKeywordValue(nullptr, 1), -2);
}

TEST(TextFormatTokens, ReportErrorWithAndWithoutLexer) {
    std::string path = TempPath("_report.txt");
    {
        std::ofstream file(path);
        for (int i = 1; i < 12; ++i) file << "line" << i << "\n";
        file << "twelve\n";
    }
    QUV_network net;
    TokenSpeaker speaker(&net);
    // Code 0 is no error: it is handed back and leaves no line in the log, as the full comparison
    // below shows.
    EXPECT_EQ(speaker.ReportError(0, "nothing"), 0);
    EXPECT_EQ(speaker.ReportError(-2, "while writing"), -2);
    // A null message is replaced by the logger's standard text for the code.
    EXPECT_EQ(speaker.ReportError(-19, nullptr), -19);
    ASSERT_EQ(speaker.OpenLexer(1, path.c_str()), 0);
    std::string word;
    for (int i = 0; i < 12; ++i) ASSERT_EQ(speaker.ReadIdentifier(word), 0);
    EXPECT_EQ(speaker.ReportError(-127, "while reading"), -127);
    EXPECT_EQ(speaker.ReportErrorFormat(-127, "ERROR: '%s' : x", word.c_str()), -127);
    std::string huge(5000, 'w');
    EXPECT_EQ(speaker.ReportErrorFormat(-127, "ERROR: '%s'", huge.c_str()), -127);
    // The last entry is cut off before comparing, since its long text is checked by length alone.
    EXPECT_EQ(Log(net).substr(0, Log(net).rfind("-127 (line 12) : ERROR: 'www")),
              "-2 while writing\n-19 " + std::string(QUV_logger::GetStandardText(-19)) +
                  "\n-127 (line 12) : while reading\n-127 (line 12) : ERROR: 'twelve' : x\n");
    // The formatted message is cut to the message buffer.
    EXPECT_EQ(std::string(net.GetLogger().GetLastMessage()).size(), QUV_fileFormat::kMessageSize - 1u);
    std::remove(path.c_str());
}

TEST(TextFormatWriting, FieldsListsAndEscapes) {
    std::string path = TempPath("_fields.txt");
    QUV_network net;
    TokenSpeaker speaker(&net);
    ASSERT_EQ(speaker.Open(path.c_str()), 0);
    speaker.WriteStringField("NAME", "tab\there \"q\" back\\ cr\r nl\n");
    speaker.WriteIntField("COUNT", -3);
    speaker.WriteBoolField("FLAG", 0);
    speaker.WriteField("ID", "abc", 0, 0);
    // A null value writes no field at all, so the file has one ID line.
    speaker.WriteField("ID", nullptr, 0, 0);
    QUV_doubleArray values;
    // QUV_NOT_AVAILABLE_VALUE is written as the marker 0.0E-4, negative zero keeps its sign as -0,
    // and a third gets sixteen digits.
    for (double v : {0.1, 1e-9, QUV_NOT_AVAILABLE_VALUE, -0.0, 1.0 / 3.0}) values.Add(v);
    speaker.WriteDoubleListField("P", values);
    QUV_intArray ints;
    ints.Add(1);
    ints.Add(-2);
    speaker.WriteIntListField("I", ints);
    speaker.WriteIdListField("IDS", {"a", "b"});
    speaker.WriteStringListField("S", {"x", ""});
    ASSERT_EQ(speaker.Close(), 0);
    EXPECT_EQ(ReadAll(path),
              "NAME = \"tab\\there \\\"q\\\" back\\\\ cr\\r nl\\n\";\n"
              "COUNT = -3;\n"
              "FLAG = FALSE;\n"
              "ID = abc;\n"
              "P = (0.1, 1e-09, 0.0E-4, -0, 0.3333333333333333);\n"
              "I = (1, -2);\n"
              "IDS = (a, b);\n"
              "S = (\"x\", \"\");\n");
    std::remove(path.c_str());
}

TEST(TextFormatWriting, LongTextsAreWrittenWhole) {
    std::string path = TempPath("_cut.txt");
    QUV_network net;
    TokenSpeaker speaker(&net);
    ASSERT_EQ(speaker.Open(path.c_str()), 0);
    ASSERT_EQ(speaker.SetLineWidth(1019), 0);
    // Well past the line buffer and any length a token ever had to fit.
    std::string name(30000, 'n');
    speaker.WriteIndented(name.c_str(), 0);
    ASSERT_EQ(speaker.Close(), 0);
    std::string written = ReadAll(path);
    // Only the letters are counted, because a name longer than the line width is broken over lines
    // and the breaks may add characters of their own.
    size_t letters = 0;
    for (char c : written) letters += c == 'n';
    EXPECT_EQ(letters, name.size());
    std::remove(path.c_str());
}

TEST(TextFormatWriting, FailedWritesAreReported) {
    QUV_network net;
    TokenSpeaker speaker(&net);
    // On Linux this device opens normally but fails every write for lack of space. The result of
    // the write itself is not looked at: Close has to return the failure and leave it in the log.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(speaker.Open("/dev/full"), 0);
    std::string text(100000, 'x');
    speaker.WriteIndented(text.c_str(), 0);
    EXPECT_EQ(speaker.Close(), -103);
    EXPECT_EQ(net.GetLogger().GetLastCode(), -103);
}

}  // namespace
