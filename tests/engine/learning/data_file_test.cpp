#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "learning/dataset.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string TempPath(const std::string& name) {
    // The process id keeps concurrent runs of the suite from sharing files.
    return ::testing::TempDir() + "tolva_data_" + std::to_string(getpid()) + "_" + name;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

struct ReadResult {
    int status;
    std::string error;
};

ReadResult ReadString(QUV_dataset& data, const std::string& text,
                      const QUV_datasetReadOptions* options = nullptr) {
    const std::string path = TempPath("read.txt");
    WriteText(path, text);
    ReadResult result{0, "unset"};
    result.status = data.ReadFile(path, options, &result.error);
    return result;
}

std::string WriteString(const QUV_dataset& data, const QUV_datasetWriteOptions* options = nullptr) {
    const std::string path = TempPath("write.txt");
    std::string error;
    EXPECT_EQ(data.WriteFile(path, options, &error), 0) << error;
    return ReadText(path);
}

// The whole data set as text, one cell at a time, for comparing reads of equivalent files.
std::string Dump(const QUV_dataset& data) {
    std::ostringstream out;
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
        const QUV_datasetVariable& variable = data.GetVariable(v);
        out << "[" << variable.id << "] " << (variable.discrete ? "int " : "float ") << variable.missingInt
            << " {";
        for (const std::string& name : variable.stateNames) out << name << "|";
        out << "}:";
        for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
            if (variable.discrete) {
                out << " " << data.GetInt(v, r);
            } else {
                char text[40];
                std::snprintf(text, sizeof text, " %.9g", static_cast<double>(data.GetFloat(v, r)));
                out << text;
            }
        }
        out << "\n";
    }
    return out.str();
}

std::vector<int32_t> Ints(const QUV_dataset& data, int v) {
    std::vector<int32_t> cells;
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) cells.push_back(data.GetInt(v, r));
    return cells;
}

TEST(DataFile, FieldSplittingAndSeparatorDetection) {
    struct Case {
        const char* text;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"a;b,c\n1;2,3\n", {"a;b", "c"}},
        {"a,b\tc\n1,2\t3\n", {"a,b", "c"}},
        {"a;b c\n1;2 3\n", {"a", "b c"}},
        {"a b\n1 2\n", {"a", "b"}},
        {"one\n1\n", {"one"}},
        {"\"x\ty\"\tz\n1\t2\n", {"x\ty", "z"}},  // a quoted tab still picks the tab
        {"\"q\"\"r\",s\n1,2\n", {"q\"r", "s"}},  // doubled quote
        {"p\"q,  r\n1,2\n", {"p\"q", "r"}},      // quote inside an unquoted field; leading blanks removed
        {"\"\"\"\"\n1\n", {"\""}},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        const ReadResult result = ReadString(data, c.text);
        ASSERT_EQ(result.status, 0) << c.text << ": " << result.error;
        ASSERT_EQ(data.GetNumberOfVariables(), static_cast<int>(c.ids.size())) << c.text;
        for (size_t v = 0; v < c.ids.size(); ++v)
            EXPECT_EQ(data.GetVariableId(static_cast<int>(v)), c.ids[v]);
        EXPECT_EQ(data.GetNumberOfRecords(), 1) << c.text;
        EXPECT_EQ(result.error, "unset");  // only failures write the message
    }
}

TEST(DataFile, ReadFailuresReportTheirMessage) {
    struct Case {
        std::string text;
        bool idsPresent;
        std::string message;
    };
    const std::string longLine(129, 'x');
    const std::vector<Case> cases = {
        {"", true, "Can't read first line of file"},
        {longLine + "\n1\n", true, "First line has more than 128 characters and no separators were found"},
        {"\n1\n", true, "The header line is empty"},
        {"\n", false, "The header line is empty"},
        {"a,b,\n1,2,3\n", true, "Trailing separator found in the header line"},
        {"1,2,\n", false, "Trailing separator found in the header line"},
        {"a, ,c\n", true, "Column name 2 is empty"},
        {"a,b,a\n", true, "Duplicated column name: a"},
        {"a,b\n1,2\n\n3,4\n", true, "Line 3: expected 2 columns of data but found 1"},
        {"a,b\n1,2,3\n", true, "Line 2: expected 2 columns of data but found 3"},
        {"1,2\n3\n", false, "Line 2: expected 2 columns of data but found 1"},
        {"a,b\n\"x\"y,2\n", true, "Unexpected character in the quoted string"},
        {"a,b\n\"x,2\n", true, "Unexpected endline in the quoted string"},
        {"a,b\n1,\"x\"\"\n", true, "Unexpected endline in the quoted string"},
        {"\"a\"b\n", true, "Unexpected character in the quoted string"},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        QUV_datasetReadOptions options;
        options.columnIdsPresent = c.idsPresent;
        const ReadResult result = ReadString(data, c.text, &options);
        EXPECT_EQ(result.status, -103) << c.text;
        EXPECT_EQ(result.error, c.message) << c.text;
    }
    QUV_dataset ok;
    EXPECT_EQ(ReadString(ok, std::string(128, 'x') + "\n1\n").status, 0);
}

TEST(DataFile, AFailedReadLeavesTheDataSetAsItWas) {
    QUV_dataset data;
    ASSERT_EQ(ReadString(data, "X,Y,Z\n1,a,0.5\n2,b,*\n3,a,1.5\n").status, 0);
    ASSERT_EQ(data.SetRecordSubset({2, 0}), 0);
    const std::string before = Dump(data), written = WriteString(data);
    ASSERT_EQ(data.GetNumberOfRecords(), 2);

    const std::vector<std::string> damaged = {
        "A,B\n1,2\n3,4,5\n",          // one column too many on the third line
        "A,B\n1,x\n2,y\n3\n",          // a text column not yet named when the read fails
        "A,B\n1.5,2\n\"open,3\n",      // a float column, then an open quote
        "",                           // no first line
        "A,A\n1,2\n",                 // a duplicated identifier
    };
    for (const std::string& text : damaged) {
        EXPECT_EQ(ReadString(data, text).status, -103) << text;
        EXPECT_EQ(Dump(data), before) << text;
        EXPECT_EQ(WriteString(data), written) << text;
    }
    std::string error;
    const std::string path = TempPath("no_such_dir/none.txt");
    EXPECT_EQ(data.ReadFile(path, nullptr, &error), -103);
    EXPECT_EQ(error, "Can't open data file: " + path + ": No such file or directory");
    EXPECT_EQ(data.ReadFile(path), -103);  // no error string given
    EXPECT_EQ(Dump(data), before);
    EXPECT_EQ(WriteString(data), written);

    // A read that succeeds replaces everything, the record subset included.
    ASSERT_EQ(ReadString(data, "A\n7\n").status, 0);
    EXPECT_EQ(data.GetRecordSubset(), nullptr);
    EXPECT_EQ(Dump(data), "[A] int -1 {}: 7\n");
}

TEST(DataFile, ColumnKindsFollowTheValues) {
    QUV_dataset data;
    ASSERT_EQ(ReadString(data, "i,f,t,w,m\n1,1,2,0.1,0\n2,2.5,x,word,1\n3,3,10,0.1,*\n").status, 0);
    EXPECT_TRUE(data.IsDiscrete(0));
    EXPECT_TRUE(data.GetStateNames(0).empty());
    EXPECT_EQ(Ints(data, 0), (std::vector<int32_t>{1, 2, 3}));

    EXPECT_FALSE(data.IsDiscrete(1));
    EXPECT_EQ(data.GetFloat(1, 0), 1.0f);
    EXPECT_EQ(data.GetFloat(1, 1), 2.5f);
    EXPECT_EQ(data.GetFloat(1, 2), 3.0f);

    EXPECT_TRUE(data.IsDiscrete(2));
    EXPECT_EQ(data.GetStateNames(2), (std::vector<std::string>{"10", "2", "x"}));
    EXPECT_EQ(Ints(data, 2), (std::vector<int32_t>{1, 2, 0}));

    // A float column turned text keeps its earlier numbers as their float values printed in full.
    EXPECT_EQ(data.GetStateNames(3), (std::vector<std::string>{"0.1", "0.1000000014901161", "word"}));
    EXPECT_EQ(Ints(data, 3), (std::vector<int32_t>{1, 2, 0}));

    EXPECT_EQ(Ints(data, 4), (std::vector<int32_t>{0, 1, -1}));
    EXPECT_EQ(data.GetVariable(4).missingInt, -1);
}

TEST(DataFile, MissingTokensAndMarkers) {
    QUV_dataset data;
    // The token matches in any letter case and after leading blanks, never when quoted, never with a
    // trailing blank.
    QUV_datasetReadOptions options;
    options.missingValueToken = "NA";
    options.missingInt = -9;
    options.missingFloat = 0.0f;
    ASSERT_EQ(ReadString(data, "a,b,c,d\n na,1,1,1\n5,nA,-9,\"NA\"\n-9,2.5,2,\"na \"\n", &options).status, 0);
    EXPECT_EQ(Ints(data, 0), (std::vector<int32_t>{-9, 5, -9}));  // -9 read as a number is missing too
    EXPECT_EQ(data.GetVariable(0).missingInt, -9);
    ASSERT_FALSE(data.IsDiscrete(1));
    EXPECT_EQ(data.GetVariable(1).missingFloat, 0.0f);
    EXPECT_EQ(data.GetFloat(1, 0), 1.0f);
    EXPECT_EQ(data.GetFloat(1, 1), 0.0f);  // the int marker became the float marker
    EXPECT_TRUE(data.IsMissing(1, 1));
    EXPECT_EQ(Ints(data, 2), (std::vector<int32_t>{1, -9, 2}));
    EXPECT_EQ(data.GetStateNames(3), (std::vector<std::string>{"1", "NA", "na "}));

    // An integer column turned text: the marker becomes -1 and missing cells stay missing.
    QUV_dataset text;
    ASSERT_EQ(ReadString(text, "a\n7\n*\n* \n", &options).status, 0);
    EXPECT_EQ(text.GetStateNames(0), (std::vector<std::string>{"*", "* ", "7"}));
    QUV_datasetReadOptions star;
    star.missingInt = -9;
    ASSERT_EQ(ReadString(text, "a\n7\n*\n* \n", &star).status, 0);
    EXPECT_EQ(text.GetStateNames(0), (std::vector<std::string>{"* ", "7"}));
    EXPECT_EQ(Ints(text, 0), (std::vector<int32_t>{1, -1, 0}));
    EXPECT_EQ(text.GetVariable(0).missingInt, -1);

    // A float column turned text: missing floats become -1.
    ASSERT_EQ(ReadString(text, "a\n1.5\n*\nz\n").status, 0);
    EXPECT_EQ(text.GetStateNames(0), (std::vector<std::string>{"1.5", "z"}));
    EXPECT_EQ(Ints(text, 0), (std::vector<int32_t>{0, -1, 1}));
}

TEST(DataFile, NumberForms) {
    struct Case {
        const char* field;
        bool integer;
        double value;  // for integer and float results
        bool text;
    };
    const std::vector<Case> cases = {
        {" 2", true, 2, false},
        {"2 ", true, 2, false},
        {"+7", true, 7, false},
        {"-0", true, 0, false},
        {"1e3", true, 1000, false},
        {"0x10", true, 16, false},
        {"2147483647", true, 2147483647.0, false},
        {"-2147483648", true, -2147483648.0, false},
        {"2147483648", false, 2147483648.0, false},
        {"1.25", false, 1.25, false},
        {".5", false, 0.5, false},
        // A whole number with a point is a decimal.
        {"5.", false, 5, false},
        {"-2.0", false, -2, false},
        {"2 x", false, 0, true},
        {"x2", false, 0, true},
        {"--1", false, 0, true},
        {"+-1", false, 0, true},
        {"1e", false, 0, true},
        {"\t3", true, 3, false},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        const std::string text = std::string("h\n") + c.field + "\n";
        ASSERT_EQ(ReadString(data, text).status, 0) << c.field;
        if (c.text) {
            EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{c.field})) << c.field;
        } else if (c.integer) {
            ASSERT_TRUE(data.IsDiscrete(0)) << c.field;
            EXPECT_EQ(data.GetInt(0, 0), static_cast<int32_t>(c.value)) << c.field;
        } else {
            ASSERT_FALSE(data.IsDiscrete(0)) << c.field;
            EXPECT_EQ(data.GetFloat(0, 0), static_cast<float>(c.value)) << c.field;
        }
    }
}

// A finite number single precision cannot hold would become an infinity, and an infinity reads as
// missing under a marker that is not finite: such a read is refused, naming the line and the column,
// whatever the marker (the cell would not hold the number). An infinity the file gives is read as one:
// missing under such a marker, as every infinite cell is, and kept under a finite one. Up to the
// rounding midpoint a number becomes the largest float.
TEST(DataFile, NumbersSinglePrecisionCannotHoldAreRefused) {
    const float largest = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        bool idsPresent;
        float marker;
        const char* refusal;  // null: read, the last cell of column 1 being `cell`
        float cell;
        bool missing = false;  // and that cell missing
    };
    const std::vector<Case> cases = {
        {"i,f\n1,0.5\n2,3.5e38\n", true, kNaN, "Line 3: value 3.5e38 in column 'f' is outside the 32-bit float range", 0},
        {"i,f\n1,1e39\n", true, kNaN, "Line 2: value 1e39 in column 'f' is outside the 32-bit float range", 0},
        {"i,f\n1,2\n2,-1e39 \n", true, kNaN, "Line 3: value -1e39  in column 'f' is outside the 32-bit float range", 0},
        {"i,f\n1,1e300\n", true, 0.0f, "Line 2: value 1e300 in column 'f' is outside the 32-bit float range", 0},
        {"i,f\n1,0x1p128\n", true, kNaN, "Line 2: value 0x1p128 in column 'f' is outside the 32-bit float range", 0},
        {"i,f\n1,340282356779733661637539395458142568448\n", true, kNaN,
         "Line 2: value 340282356779733661637539395458142568448 in column 'f' is outside the 32-bit float range", 0},
        {"i,f\n1,1e39\n", true, -1.0f, "Line 2: value 1e39 in column 'f' is outside the 32-bit float range", 0},
        // Infinities, missing under a marker that is not finite, and numbers that round to the largest float.
        {"1,2.5\n2,inf\n", false, kNaN, nullptr, inf, true},
        {"i,f\n1,-Infinity\n", true, kNaN, nullptr, -inf, true},
        {"i,f\n1,2\n2, INF\n3,4\n4,-inf\n", true, kNaN, nullptr, -inf, true},
        {"i,f\n1,inf\n", true, inf, nullptr, inf, true},
        {"i,f\n1,inf\n", true, 0.0f, nullptr, inf},
        {"i,f\n1,3.4028235e38\n", true, kNaN, nullptr, largest},
        {"i,f\n1,0x1.fffffefffffffp+127\n", true, kNaN, nullptr, largest},
        {"i,f\n1,-3.4028235e38\n", true, kNaN, nullptr, -largest},
        // A number other than 0 that single precision would hold as 0 is refused as well; one just above
        // that is held as the nearest subnormal.
        {"i,f\n1,1e-60\n", true, kNaN,
         "Line 2: value 1e-60 in column 'f' is too close to 0 for a 32-bit float, which would hold 0", 0},
        {"i,f\n1,2\n2,-7e-46\n3,4\n", true, kNaN,
         "Line 3: value -7e-46 in column 'f' is too close to 0 for a 32-bit float, which would hold 0", 0},
        {"i,f\n1,1e-45\n", true, kNaN, nullptr, std::numeric_limits<float>::denorm_min()},
        // Once a column holds text, a number is a text like any other, before that text as after it.
        {"i,f\n1,word\n2,1e39\n", true, kNaN, nullptr, 0},
        {"i,f\n1,1e39\n2,word\n", true, kNaN, nullptr, 0},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        QUV_datasetReadOptions options;
        options.columnIdsPresent = c.idsPresent;
        options.missingFloat = c.marker;
        const ReadResult result = ReadString(data, c.text, &options);
        if (c.refusal != nullptr) {
            EXPECT_EQ(result.status, -103) << c.text;
            EXPECT_EQ(result.error, c.refusal) << c.text;
            EXPECT_EQ(data.GetNumberOfVariables(), 0) << c.text;
            continue;
        }
        ASSERT_EQ(result.status, 0) << c.text << ": " << result.error;
        const int last = data.GetNumberOfRecords() - 1;
        if (data.IsDiscrete(1)) {
            EXPECT_EQ(data.GetStateNames(1), (std::vector<std::string>{"1e39", "word"})) << c.text;
            continue;
        }
        EXPECT_EQ(data.GetFloat(1, last), c.cell) << c.text;
        EXPECT_EQ(data.IsMissing(1, last), c.missing) << c.text;
        // Only the infinities are missing.
        for (int r = 0; r < last; ++r) EXPECT_EQ(data.IsMissing(1, r), std::isinf(data.GetFloat(1, r))) << c.text;
    }
}

// The number test agrees with strtod, bit for bit, on random fields of number-like characters.
TEST(DataFile, NumberTestMatchesStrtod) {
    std::mt19937 random(12345);
    const std::string alphabet = "0123456789012345678901234567890123456789.-+eE x";
    for (int trial = 0; trial < 200000; ++trial) {
        std::string field;
        const int length = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) field += alphabet[random() % alphabet.size()];
        char* end = nullptr;
        const double expected = std::strtod(field.c_str(), &end);
        bool expectNumber = end != field.c_str();
        for (const char* p = end; expectNumber && *p != '\0'; ++p) expectNumber = *p == ' ';
        double value = 0.0;
        const bool isNumber = QUV_parseDataNumber(field.c_str(), field.size(), value);
        ASSERT_EQ(isNumber, expectNumber) << "'" << field << "'";
        if (isNumber) {
            ASSERT_EQ(std::signbit(value), std::signbit(expected)) << "'" << field << "'";
            ASSERT_TRUE(value == expected || (std::isnan(value) && std::isnan(expected)))
                << "'" << field << "'";
        }
    }
}

TEST(DataFile, CrLfFilesReadLikeLfFiles) {
    const std::string lf = "a,b,c\n1,x,2.5\n\"q,\"\"\",*,3\n-4,y,\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    QUV_dataset fromLf, fromCrLf, noFinalNewline;
    ASSERT_EQ(ReadString(fromLf, lf).status, 0);
    ASSERT_EQ(ReadString(fromCrLf, crlf).status, 0);
    ASSERT_EQ(ReadString(noFinalNewline, crlf.substr(0, crlf.size() - 1)).status, 0);  // ends in a lone CR
    EXPECT_EQ(Dump(fromLf), Dump(fromCrLf));
    EXPECT_EQ(Dump(fromLf), Dump(noFinalNewline));
    EXPECT_EQ(fromLf.GetStateNames(0), (std::vector<std::string>{"-4", "1", "q,\""}));
    EXPECT_EQ(fromLf.GetVariableId(2), "c");
    // Only one carriage return is taken off.
    QUV_dataset doubled;
    ASSERT_EQ(ReadString(doubled, "a\r\r\nb\r\n").status, 0);
    EXPECT_EQ(doubled.GetVariableId(0), "a\r");
}

// Spreadsheet programs start UTF-8 files with a byte-order mark: it is no part of the first field, with
// or without an identifier line; elsewhere the same bytes are text like any other.
TEST(DataFile, AByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    QUV_datasetReadOptions noIds;
    noIds.columnIdsPresent = false;
    struct Case {
        std::string text;
        const QUV_datasetReadOptions* options;
    };
    const std::vector<Case> cases = {
        {"A,b\n1,x\n2,y\n", nullptr},
        {"\"A\",b\n1,x\n2,y\n", nullptr},  // a quoted first field opens after the mark
        {"A\n1\n2\n", nullptr},              // one column, no separator
        {"1,x\n2,y\n", &noIds},              // the first record's first cell stays a number
        {std::string(128, 'A') + "\n1\n", nullptr},  // the mark does not count towards the 128 bytes
    };
    for (const Case& c : cases) {
        QUV_dataset plain, marked;
        ASSERT_EQ(ReadString(plain, c.text, c.options).status, 0) << c.text;
        const ReadResult result = ReadString(marked, bom + c.text, c.options);
        ASSERT_EQ(result.status, 0) << c.text << ": " << result.error;
        EXPECT_EQ(Dump(marked), Dump(plain)) << c.text;
    }
    QUV_dataset data;
    ASSERT_EQ(ReadString(data, bom + "A,b\n1,x\n" + bom + "2,y\n").status, 0);
    EXPECT_EQ(data.GetVariableId(0), "A");
    EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{"1", bom + "2"}));
    // Writing adds no mark: the file read is written back without it.
    QUV_dataset numbers;
    ASSERT_EQ(ReadString(numbers, bom + "A\tb\n1\t2\n").status, 0);
    EXPECT_EQ(WriteString(numbers), "A\tb\n1\t2\n");
    // A name that itself starts with those bytes, as the first field of the file, is written so that it
    // comes back whole.
    for (bool ids : {true, false}) {
        QUV_dataset named;
        named.AddIntVariable(bom + "A");
        named.AddIntVariable("b");
        named.SetNumberOfRecords(1);
        named.SetStateNames(0, {bom + "x"});
        named.SetInt(0, 0, 0);
        QUV_datasetWriteOptions write;
        write.columnIdsPresent = ids;
        QUV_datasetReadOptions read;
        read.columnIdsPresent = ids;
        QUV_dataset back;
        const std::string text = WriteString(named, &write);
        const ReadResult result = ReadString(back, text, &read);
        ASSERT_EQ(result.status, 0) << result.error << "\n" << text;
        if (ids) {
            EXPECT_EQ(back.GetVariableId(0), bom + "A") << text;
        }
        EXPECT_EQ(back.GetStateNames(0), (std::vector<std::string>{bom + "x"})) << text;
    }
}

// Bytes that form no UTF-8 (a file written in Latin-1) are read as the Latin-1 characters of those bytes,
// in identifiers and states, quoted or not; UTF-8 stands as it is. A name written either way is one name.
TEST(DataFile, BytesThatFormNoUtf8AreReadAsLatin1) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
        std::vector<std::string> states;  // of the last column
        std::vector<int32_t> cells;       // of the last column
    };
    const std::vector<Case> cases = {
        {"R\xe9gen;Gr\xfc\xdf" "e\nja;gro\xdf\n", {"R\xc3\xa9gen", "Gr\xc3\xbc\xc3\x9f" "e"}, {"gro\xc3\x9f"}, {0}},
        {"a,b\n1,st\xe9\n2,st\xc3\xa9\n3,\"\xe9t\xe9\"\n4,\xff\n", {"a", "b"},
         {"st\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xbf"}, {0, 0, 1, 2}},
        // A lone continuation byte, a sequence cut short and an overlong form are no UTF-8.
        {"x\n\x80\n\xe2\x82\n\xc0\xaf\n\xe2\x82\xac\n", {"x"},
         {"\xc2\x80", "\xc3\x80\xc2\xaf", "\xc3\xa2\xc2\x82", "\xe2\x82\xac"}, {0, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        const ReadResult result = ReadString(data, c.text);
        ASSERT_EQ(result.status, 0) << c.text << ": " << result.error;
        ASSERT_EQ(data.GetNumberOfVariables(), static_cast<int>(c.ids.size())) << c.text;
        for (size_t v = 0; v < c.ids.size(); ++v) EXPECT_EQ(data.GetVariableId(static_cast<int>(v)), c.ids[v]) << c.text;
        const int last = static_cast<int>(c.ids.size()) - 1;
        EXPECT_EQ(data.GetStateNames(last), c.states) << c.text;
        EXPECT_EQ(Ints(data, last), c.cells) << c.text;
    }
    QUV_dataset twice;
    EXPECT_EQ(ReadString(twice, "st\xe9,st\xc3\xa9\n1,2\n").error, "Duplicated column name: st\xc3\xa9");
}

TEST(DataFile, WithoutIdentifiersTheFirstLineIsARecord) {
    QUV_dataset data;
    QUV_datasetReadOptions options;
    options.columnIdsPresent = false;
    ASSERT_EQ(ReadString(data, "\"1\",a\n2,b\n", &options).status, 0);
    ASSERT_EQ(data.GetNumberOfVariables(), 2);
    EXPECT_EQ(data.GetVariableId(0), "");
    EXPECT_EQ(data.GetVariableId(1), "");
    EXPECT_EQ(Ints(data, 0), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(data.GetStateNames(1), (std::vector<std::string>{"a", "b"}));
}

TEST(DataFile, LongLinesAndManyRecordsCrossReadBlocks) {
    std::string text = "a\tb\n";
    const std::string longText(200000, 'z');
    text += longText + "\t1\n";
    for (int r = 0; r < 30000; ++r) text += std::to_string(r % 7) + "\t" + std::to_string(r) + "\n";
    QUV_dataset data;
    ASSERT_EQ(ReadString(data, text).status, 0);
    ASSERT_EQ(data.GetNumberOfRecords(), 30001);
    EXPECT_EQ(data.GetStateNames(0).back(), longText);
    EXPECT_EQ(data.GetInt(1, 30000), 29999);
    EXPECT_EQ(data.GetStateNames(0)[static_cast<size_t>(data.GetInt(0, 30000))], "4");
}

TEST(DataFile, WritingQuotesWhatWouldNotReadBack) {
    QUV_dataset data;
    data.AddIntVariable("plain");
    data.AddIntVariable("with\ttab");
    data.AddFloatVariable("say \"hi\"");
    data.SetNumberOfRecords(3);
    data.SetStateNames(0, {"a\tb", "c\"d", "e,f"});
    data.SetInt(0, 0, 0);
    data.SetInt(0, 1, 1);
    data.SetInt(0, 2, 2);
    data.SetInt(1, 0, 7);
    data.SetFloat(2, 0, 0.1f);
    data.SetFloat(2, 1, 1234567.0f);
    EXPECT_EQ(WriteString(data),
              "plain\t\"with\ttab\"\t\"say \"\"hi\"\"\"\n"
              "\"a\tb\"\t7\t0.100000001\n"
              "\"c\"\"d\"\t*\t1234567.0\n"
              "e,f\t*\t*\n");

    QUV_datasetWriteOptions options;
    options.separator = ',';
    options.missingValueText = "?";
    options.columnIdsPresent = false;
    // A tab in the first line would be the reader's separator; past it, a tab is a character.
    std::string error;
    EXPECT_EQ(data.WriteFile(TempPath("tab_first.txt"), &options, &error), -103);
    EXPECT_EQ(error, "The first record of column 1 (\"plain\") holds tab, which the reader would take for the "
                     "separator before ','");
    data.SetInt(0, 0, 1);
    data.SetInt(0, 1, 0);
    EXPECT_EQ(WriteString(data, &options), "\"c\"\"d\",7,0.100000001\na\tb,?,1234567.0\n\"e,f\",?,?\n");

    // Cells outside the state names are written as numbers.
    data.SetInt(0, 2, 5);
    data.SetInt(0, 1, -3);
    EXPECT_EQ(WriteString(data, &options), "\"c\"\"d\",7,0.100000001\n-3,?,1234567.0\n5,?,?\n");
}

// Texts the reader would split (a file of one column picks its separator from the first line), strip
// (leading blanks, a carriage return at the end of a line) or take for the missing-value mark are
// quoted; a line break, which no field can hold, is refused before the file is opened.
TEST(DataFile, WritingQuotesWhatTheReaderWouldSplitDropOrMiss) {
    const std::vector<std::string> states = {"x y", "*", " lead", "p,q", "r;s", "t\tu", "end\r", "MiSsInG"};
    for (int columns : {1, 2}) {
        for (bool ids : {true, false}) {
            QUV_dataset data;
            data.AddIntVariable(columns == 1 ? "a b" : " lead");
            if (columns == 2) data.AddIntVariable("*");
            const int records = static_cast<int>(states.size());
            data.SetNumberOfRecords(records);
            data.SetStateNames(0, states);
            for (int r = 0; r < records; ++r) data.SetInt(0, r, r);
            if (columns == 2) {
                data.SetStateNames(1, {"k", "l"});
                for (int r = 0; r < records; ++r) data.SetInt(1, r, r % 2);
            }
            QUV_datasetWriteOptions write;
            write.columnIdsPresent = ids;
            write.missingValueText = "missing";
            const std::string text = WriteString(data, &write);
            QUV_datasetReadOptions read;
            read.columnIdsPresent = ids;
            read.missingValueToken = "missing";
            QUV_dataset back;
            const ReadResult result = ReadString(back, text, &read);
            ASSERT_EQ(result.status, 0) << result.error << "\n" << text;
            ASSERT_EQ(back.GetNumberOfVariables(), columns) << text;
            ASSERT_EQ(back.GetNumberOfRecords(), records) << text;
            if (ids) {
                EXPECT_EQ(back.GetVariable(0).id, data.GetVariable(0).id) << text;
            }
            std::vector<std::string> cells;
            for (int r = 0; r < records; ++r) cells.push_back(back.GetVariable(0).stateNames.at(back.GetInt(0, r)));
            EXPECT_EQ(cells, states) << text;
        }
    }
}

TEST(DataFile, LineBreaksInNamesAreRefusedBeforeWriting) {
    for (bool inId : {true, false}) {
        QUV_dataset data;
        data.AddIntVariable(inId ? "two\nlines" : "a");
        data.AddIntVariable("b");
        if (!inId) data.SetStateNames(1, {"ok", "bad\nstate"});
        const std::string path = TempPath("line_break.txt");
        std::remove(path.c_str());
        std::string error;
        EXPECT_EQ(data.WriteFile(path, nullptr, &error), -103);
        EXPECT_EQ(error, std::string("Column ") + (inId ? "1" : "2") + " has a name or state name holding a line break");
        EXPECT_FALSE(std::ifstream(path).good());
    }
}

// Writes data with `write` into the temporary file `file`: refused before the file is made, with -103
// and the text `fault`, when fault is given (false); else read back with `read` into back (true, and
// false after a failed expectation).
bool WrittenAndReadBack(const QUV_dataset& data, const QUV_datasetWriteOptions& write, const QUV_datasetReadOptions& read,
                        const char* fault, const std::string& file, const std::string& label, QUV_dataset& back) {
    const std::string path = TempPath(file);
    std::remove(path.c_str());
    std::string error;
    const int status = data.WriteFile(path, &write, &error);
    if (fault != nullptr) {
        EXPECT_EQ(status, -103) << label;
        EXPECT_EQ(error, fault) << label;
        EXPECT_FALSE(std::ifstream(path).good()) << label;
        return false;
    }
    EXPECT_EQ(status, 0) << label << ": " << error;
    if (status != 0) return false;
    const int readStatus = back.ReadFile(path, &read, &error);
    EXPECT_EQ(readStatus, 0) << label << ": " << error;
    return readStatus == 0;
}

TEST(DataFile, SeparatorsAndMissingTextsTheReaderCannotTakeBackAreRefusedBeforeWriting) {
    // Two columns a, b (or a alone); the last record's b (or a) is missing.
    struct Case {
        char separator;
        std::string missing;
        bool ids;
        int columns;
        const char* fault;  // null: written, and the missing cell reads back missing
    };
    const Case cases[] = {
        {',', ",", true, 2, "The missing-value text holds the separator"},
        {'\t', "\t", true, 2, "The missing-value text holds the separator"},
        {',', "n,a", true, 2, "The missing-value text holds the separator"},
        {' ', "n a", true, 2, "The missing-value text holds the separator"},
        // One column: the reader picks its separator from the first line, so any of the four counts.
        {'\t', "n;a", true, 1, "The missing-value text holds the separator"},
        {',', "\n", true, 2, "The missing-value text holds a line break"},
        {',', "na\r", true, 2, "The missing-value text holds a line break"},
        {',', " na", true, 2, "The missing-value text starts with a blank or a double quote"},
        {',', "\"", true, 2, "The missing-value text starts with a blank or a double quote"},
        {',', "\"na\"", true, 2, "The missing-value text starts with a blank or a double quote"},
        {',', "", false, 2, "The missing-value text is empty"},
        {'\n', "*", true, 2, "The separator cannot be a NUL, a line break or a double quote"},
        {'\r', "*", true, 2, "The separator cannot be a NUL, a line break or a double quote"},
        {'"', "*", true, 2, "The separator cannot be a NUL, a line break or a double quote"},
        {'\0', "*", true, 2, "The separator cannot be a NUL, a line break or a double quote"},
        // Neighbours that read back.
        {',', "NA", true, 2, nullptr},
        {'\t', "n a", true, 2, nullptr},
        {',', "n\"a", true, 2, nullptr},
        {',', "na ", true, 2, nullptr},
        {',', "", true, 2, nullptr},
        {'\t', "n|a", true, 1, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = "separator " + std::to_string(c.separator) + " missing [" + c.missing + "]";
        QUV_dataset data;
        data.AddIntVariable("a");
        if (c.columns == 2) data.AddIntVariable("b");
        data.SetNumberOfRecords(2);
        for (int v = 0; v < c.columns; ++v) {
            data.SetStateNames(v, {"x", "y"});
            data.SetInt(v, 0, 1);
        }
        data.SetInt(0, 1, 0);
        data.SetMissing(c.columns - 1, 1);
        QUV_datasetWriteOptions write;
        write.separator = c.separator;
        write.missingValueText = c.missing;
        write.columnIdsPresent = c.ids;
        QUV_datasetReadOptions read;
        read.missingValueToken = c.missing;
        QUV_dataset back;
        if (!WrittenAndReadBack(data, write, read, c.fault, "settings.txt", label, back)) continue;
        ASSERT_EQ(back.GetNumberOfVariables(), c.columns) << label;
        ASSERT_EQ(back.GetNumberOfRecords(), 2) << label;
        EXPECT_TRUE(back.IsMissing(c.columns - 1, 1)) << label;
        EXPECT_FALSE(back.IsMissing(c.columns - 1, 0)) << label;
    }
}

TEST(DataFile, AFirstLineHoldingASeparatorTriedEarlierIsNotWritten) {
    // The reader takes the first of tab, ',', ';' and ' ' in the first line, quoted parts included:
    // a name holding one tried before the separator written would split the file elsewhere.
    struct Case {
        char separator;
        std::string name;   // of the second column
        std::string state;  // of the second column's only record
        bool ids;
        const char* fault;  // null: written and read back as it was
    };
    const Case cases[] = {
        {';', "Wind, km/h", "calm", true,
         "The name of column 2 (\"Wind, km/h\") holds ',', which the reader would take for the separator before ';'"},
        {' ', "Wind;speed", "calm", true,
         "The name of column 2 (\"Wind;speed\") holds ';', which the reader would take for the separator before ' '"},
        {',', "odd\tid", "calm", true,
         "The name of column 2 (\"odd\tid\") holds tab, which the reader would take for the separator before ','"},
        {';', "wind", "a,b", false,
         "The first record of column 2 (\"wind\") holds ',', which the reader would take for the separator before ';'"},
        {'|', "wind", "calm", true,
         "The separator '|' is none the reader finds (tab, ',', ';' or ' '), so the file would read as one column"},
        // Neighbours that read back: a later separator in the first line, an earlier one past it.
        {',', "Wind; km/h", "calm", true, nullptr},
        {'\t', "Wind, km/h", "a;b", true, nullptr},
        {';', "wind", "a,b", true, nullptr},
        {';', "Wind, km/h", "calm", false, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = std::string("separator [") + c.separator + "] name [" + c.name + "]";
        QUV_dataset data;
        data.AddIntVariable("a");
        data.AddIntVariable(c.name);
        data.SetNumberOfRecords(1);
        data.SetStateNames(1, {c.state});
        data.SetInt(0, 0, 7);
        data.SetInt(1, 0, 0);
        QUV_datasetWriteOptions write;
        write.separator = c.separator;
        write.columnIdsPresent = c.ids;
        QUV_datasetReadOptions read;
        read.columnIdsPresent = c.ids;
        QUV_dataset back;
        if (!WrittenAndReadBack(data, write, read, c.fault, "earlier_separator.txt", label, back)) continue;
        ASSERT_EQ(back.GetNumberOfVariables(), 2) << label;
        if (c.ids) {
            EXPECT_EQ(back.GetVariable(1).id, c.name) << label;
        }
        EXPECT_EQ(back.GetInt(0, 0), 7) << label;
        EXPECT_EQ(back.GetVariable(1).stateNames, std::vector<std::string>{c.state}) << label;
    }
}

TEST(DataFile, AFirstLineTheReaderWouldRefuseIsNotWritten) {
    // One column: no separator in the line, so the reader takes at most 128 characters.
    struct Case {
        std::string text;
        bool ids;
        bool written;
    };
    const Case cases[] = {
        {std::string(128, 'a'), true, true},
        {std::string(129, 'a'), true, false},
        {std::string(129, 'a'), false, false},
        {std::string(126, 'a') + "\"", false, false},  // quoting makes it 130
        {std::string(64, 'a') + " " + std::string(64, 'b'), true, true},  // a blank is a separator
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        data.AddIntVariable(c.ids ? c.text : "v");
        data.SetNumberOfRecords(1);
        data.SetStateNames(0, {c.ids ? "s" : c.text});
        data.SetInt(0, 0, 0);
        QUV_datasetWriteOptions write;
        write.columnIdsPresent = c.ids;
        const std::string path = TempPath("first_line.txt");
        std::remove(path.c_str());
        std::string error;
        const int status = data.WriteFile(path, &write, &error);
        if (!c.written) {
            EXPECT_EQ(status, -103) << c.text;
            EXPECT_EQ(error, "First line would have more than 128 characters and no separators");
            EXPECT_FALSE(std::ifstream(path).good());
            continue;
        }
        ASSERT_EQ(status, 0) << error;
        QUV_datasetReadOptions read;
        read.columnIdsPresent = c.ids;
        QUV_dataset back;
        ASSERT_EQ(back.ReadFile(path, &read, &error), 0) << error;
        EXPECT_EQ(back.GetVariable(0).id, c.text);
    }
}

TEST(DataFile, WritingEmptyShapes) {
    QUV_dataset data;
    EXPECT_EQ(WriteString(data), "");
    data.AddIntVariable("a");
    data.AddFloatVariable("b");
    EXPECT_EQ(WriteString(data), "a\tb\n");
    QUV_datasetWriteOptions options;
    options.columnIdsPresent = false;
    EXPECT_EQ(WriteString(data, &options), "");
}

TEST(DataFile, WritingAppliesTheRecordSubset) {
    QUV_dataset data;
    data.AddIntVariable("a");
    data.SetNumberOfRecords(3);
    for (int r = 0; r < 3; ++r) data.SetInt(0, r, r + 10);
    data.SetRecordSubset({2, 2, 0});
    EXPECT_EQ(WriteString(data), "a\n12\n12\n10\n");
}

TEST(DataFile, WriteFailures) {
    QUV_dataset data;
    data.AddIntVariable("a");
    data.SetNumberOfRecords(1);
    std::string error;
    const std::string path = TempPath("no_such_dir/out.txt");
    EXPECT_EQ(data.WriteFile(path, nullptr, &error), -103);
    EXPECT_EQ(error, "Can't open data file: " + path + ": No such file or directory");
    // A device that refuses every byte: the failure is reported, not hidden.
    if (std::FILE* probe = std::fopen("/dev/full", "w")) {
        std::fclose(probe);
        error.clear();
        EXPECT_EQ(data.WriteFile("/dev/full", nullptr, &error), -103);
        EXPECT_EQ(error, "Can't write data file: /dev/full");
    }
}

// Random data sets written and read back: the texts and numbers survive, and writing the read-back data
// gives the same bytes again.
TEST(DataFile, WrittenFilesReadBackExactly) {
    std::mt19937 random(99);
    const std::vector<std::string> pieces = {"a", "B", "\t", ",", "\"", ";", " ", "x y", "7", "-"};
    for (int trial = 0; trial < 40; ++trial) {
        QUV_dataset data;
        // Two variables at least: a lone identifier holding ',' ';' or ' ' would choose the separator.
        const int variables = 2 + static_cast<int>(random() % 3);
        const int records = 1 + static_cast<int>(random() % 6);
        for (int v = 0; v < variables; ++v) {
            std::string id = "v" + std::to_string(v);
            id += pieces[random() % pieces.size()];
            if (random() % 2 == 0) {
                data.AddIntVariable(id);
            } else {
                data.AddFloatVariable(id);
            }
        }
        data.SetNumberOfRecords(records);
        for (int v = 0; v < variables; ++v) {
            if (data.IsDiscrete(v) && random() % 2 == 0) {
                std::vector<std::string> names;
                for (int s = 0; s < 3; ++s) {
                    names.push_back("s" + std::to_string(s) + pieces[random() % pieces.size()] +
                                    pieces[random() % pieces.size()]);
                }
                data.SetStateNames(v, names);
            }
            for (int r = 0; r < records; ++r) {
                if (random() % 5 == 0) continue;
                if (data.IsDiscrete(v)) {
                    data.SetInt(v, r, static_cast<int32_t>(random() % 3));
                } else {
                    data.SetFloat(v, r, static_cast<float>(static_cast<int>(random() % 2000) - 1000) / 8.0f);
                }
            }
        }
        const std::string written = WriteString(data);
        const std::string path = TempPath("roundtrip.txt");
        WriteText(path, written);
        QUV_dataset back;
        std::string error;
        ASSERT_EQ(back.ReadFile(path, nullptr, &error), 0) << error << "\n" << written;
        ASSERT_EQ(back.GetNumberOfVariables(), variables) << written;
        ASSERT_EQ(back.GetNumberOfRecords(), records);
        for (int v = 0; v < variables; ++v) {
            EXPECT_EQ(back.GetVariableId(v), data.GetVariableId(v));
            for (int r = 0; r < records; ++r) {
                ASSERT_EQ(back.IsMissing(v, r), data.IsMissing(v, r)) << written;
                if (data.IsMissing(v, r)) continue;
                if (data.IsDiscrete(v) && !data.GetStateNames(v).empty()) {
                    const std::string& name = data.GetStateNames(v)[static_cast<size_t>(data.GetInt(v, r))];
                    EXPECT_EQ(back.GetStateNames(v)[static_cast<size_t>(back.GetInt(v, r))], name);
                } else {
                    const double expected =
                        data.IsDiscrete(v) ? data.GetInt(v, r) : static_cast<double>(data.GetFloat(v, r));
                    const double actual =
                        back.IsDiscrete(v) ? back.GetInt(v, r) : static_cast<double>(back.GetFloat(v, r));
                    EXPECT_EQ(actual, expected);
                }
            }
        }
        EXPECT_EQ(WriteString(back), written);
    }
}

}  // namespace

// A header of 100,000 columns and a column of 100,000 states: identifiers are checked against a set
// and states interned through one, so reading stays linear in the file (an identifier check that scans
// the columns read before makes the header alone take minutes). Columns before a duplicate are kept.
TEST(DataFile, WideHeadersAndManyStatesReadWhole) {
    const int n = 100000;
    std::string header, record;
    for (int c = 0; c < n; ++c) {
        header += (c > 0 ? ",c" : "c") + std::to_string(c);
        record += (c > 0 ? "," : "") + std::to_string(c % 10);
    }
    QUV_dataset wide;
    ASSERT_EQ(ReadString(wide, header + "\n" + record + "\n" + record + "\n").status, 0);
    ASSERT_EQ(wide.GetNumberOfVariables(), n);
    EXPECT_EQ(wide.GetNumberOfRecords(), 2);
    EXPECT_EQ(wide.GetVariable(n - 1).id, "c" + std::to_string(n - 1));
    EXPECT_EQ(wide.FindVariable("c77777"), 77777);
    EXPECT_EQ(wide.GetInt(n - 1, 1), (n - 1) % 10);

    QUV_dataset duplicated;
    const ReadResult refused = ReadString(duplicated, header + ",c12345\n" + record + ",1\n");
    EXPECT_EQ(refused.status, -103);
    EXPECT_EQ(refused.error, "Duplicated column name: c12345");
    EXPECT_EQ(duplicated.GetNumberOfVariables(), 0);  // a refused file leaves the data set as it was

    std::string states = "s,k\n";
    for (int r = 0; r < n; ++r) states += "v" + std::to_string(n - 1 - r) + "," + std::to_string(r) + "\n";
    QUV_dataset many;
    ASSERT_EQ(ReadString(many, states).status, 0);
    const std::vector<std::string>& names = many.GetStateNames(0);
    ASSERT_EQ(names.size(), static_cast<size_t>(n));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (int r : {0, 1, 4242, n - 1}) {
        EXPECT_EQ(names[static_cast<size_t>(many.GetInt(0, r))], "v" + std::to_string(n - 1 - r));
        EXPECT_EQ(many.GetInt(1, r), r);
    }
}
