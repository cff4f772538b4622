/*
 * Checks a repair that rewrites a string in place, and the function that measures one UTF-8
 * sequence. Each test walks a table of byte strings, and the label or bytes streamed into an
 * expectation identify the failing row. The repair must also leave its own output alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/utf8_text.h"

namespace {

struct Repair {
    const char* what;
    std::string in;
    std::string out;  // the text after the repair; the same text when nothing is rewritten
};

TEST(Utf8Text, BytesThatFormNoUtf8AreTakenAsLatin1) {
    // A byte outside any well-formed sequence becomes two: 0xC0 | b >> 6, then 0x80 | b & 0x3F, so
    // E9 gives C3 A9. A refused sequence is converted byte by byte: E2 82 becomes four bytes.
    const Repair cases[] = {
        {"ASCII", "Regen_1", "Regen_1"},
        {"UTF-8 of two, three and four bytes", "R\xc3\xa9gen \xe2\x82\xac \xf0\x9f\x98\x80", "R\xc3\xa9gen \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"Latin-1 letter", "R\xe9gen", "R\xc3\xa9gen"},
        {"Latin-1 beside UTF-8", "\xc3\xa9\xe9", "\xc3\xa9\xc3\xa9"},
        {"lone continuation byte", "a\x80z", "a\xc2\x80z"},
        {"byte 0xFF", "\xff", "\xc3\xbf"},
        {"sequence cut by the end", "a\xc3", "a\xc3\x83"},
        {"three-byte sequence cut by the end", "\xe2\x82", "\xc3\xa2\xc2\x82"},
        {"lead byte before an ASCII byte", "\xc3z", "\xc3\x83z"},
        {"overlong form", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"overlong three-byte form", "\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"empty", "", ""},
    };
    for (const Repair& c : cases) {
        // The call changes its argument, so c.in is kept for the comparison.
        std::string text = c.in;
        EXPECT_EQ(QUV_latin1WhereNotUtf8(text), c.in != c.out) << c.what;
        EXPECT_EQ(text, c.out) << c.what;
        // What the repair gives is UTF-8: a second repair changes nothing.
        EXPECT_FALSE(QUV_latin1WhereNotUtf8(text)) << c.what;
    }
}

TEST(Utf8Text, SequenceLengthsStopAtTheEndGiven) {
    const struct {
        std::string bytes;
        long available;  // bytes of the text from its first
        // 0 when no well-formed sequence fits: C3 A9 gives 2, but 0 with one byte available,
        // though A9 still follows in memory.
        int length;
    } cases[] = {
        {"\xc3\xa9", 2, 2}, {"\xc3\xa9", 1, 0}, {"\xe2\x82\xac", 3, 3}, {"\xe2\x82\xac", 2, 0},
        {"\xf0\x9f\x98\x80", 4, 4}, {"\xf0\x9f\x98\x80", 3, 0}, {"\xf4\x8f\xbf\xbf", 4, 4}, {"\xc1\xbf", 2, 0},
        {"\xef\xbf\xbf", 3, 3}, {"\xbf", 1, 0},
    };
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(QUV_utf8SequenceLength(p, p + c.available), c.length) << c.bytes << " " << c.available;
    }
}

}  // namespace
