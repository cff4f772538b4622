#pragma once

// The encoding a text file is in, as its first bytes show it. Every reader takes UTF-8 (ASCII
// included), with or without a byte-order mark; a file saved in UTF-16 or UTF-32 would otherwise read
// as characters that form nothing, or as names and numbers with NUL bytes between their letters, and
// the reader would refuse it for a reason that has nothing to do with its content, or read it wrong.
//
// What is recognised: the byte-order marks of UTF-8, UTF-16 and UTF-32 in either byte order, and,
// without a mark, text whose first character is below U+0100 (every file of the formats begins so) in
// UTF-16 or UTF-32, which puts NUL bytes among the first four. A file of another kind (Latin-1, a
// binary file without NUL bytes there) is taken for UTF-8 and left to the reader.

#include <cstddef>
#include <string>

struct QUV_textEncoding {
    enum Kind { kUtf8, kUtf16LittleEndian, kUtf16BigEndian, kUtf32LittleEndian, kUtf32BigEndian };
    Kind kind = kUtf8;
    int byteOrderMark = 0;  // the length of the byte-order mark the file begins with, 0 without one

    bool IsUtf8() const { return kind == kUtf8; }
    bool IsUtf16() const { return kind == kUtf16LittleEndian || kind == kUtf16BigEndian; }
};

// The encoding shown by the first size bytes of a file (at most the first seven are looked at: a
// UTF-8 mark and the four after it, which are judged as the start of a file without the mark).
QUV_textEncoding QUV_detectTextEncoding(const unsigned char* start, size_t size);

// "UTF-16 (little-endian, with a byte-order mark)", "UTF-32 (big-endian, without a byte-order mark)".
std::string QUV_textEncodingName(const QUV_textEncoding& encoding);

// The reason a reader of UTF-8 text gives for a file in another encoding: "The file is encoded in
// <name>, which cannot be read: save it as UTF-8".
std::string QUV_unreadableEncodingText(const QUV_textEncoding& encoding);
