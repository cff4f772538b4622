/*
 * Checks text for well-formed UTF-8, rewrites stray bytes as Latin-1 characters and finds
 * characters to be reported. QUV_utf8SequenceLength is the one judge of sequences of several
 * bytes, and both passes over text rely on it. The position and length found by
 * QUV_findUnheldCharacter are what QUV_unheldCharacterText turns into words.
 */
#include "core/utf8_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Needs p before end, as the first byte is read unchecked. ASCII also gives 0, so callers must
// handle bytes below 0x80 before they take 0 to mean malformed.
int QUV_utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    const long available = end - p;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return available >= 2 && IsContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (available < 3) return 0;
        // E0 needs a second byte from A0 (no overlong form), ED one up to 9F (no surrogate).
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && IsContinuation(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (available < 4) return 0;
        // F0 needs a second byte from 90 (no overlong form), F4 one up to 8F (nothing past U+10FFFF).
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && IsContinuation(p[2]) && IsContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

bool QUV_latin1WhereNotUtf8(std::string& text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    // Most text is ASCII or UTF-8 already: nothing is copied unless a byte needs rewriting.
    const unsigned char* p = begin;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
        } else if (const int n = QUV_utf8SequenceLength(p, end); n > 0) {
            p += n;
        } else {
            break;
        }
    }
    if (p == end) return false;
    // Everything before p has passed the check and is copied as it stands.
    std::string out(text, 0, static_cast<size_t>(p - begin));
    out.reserve(text.size() + 16);
    while (p < end) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
        } else if (const int n = QUV_utf8SequenceLength(p, end); n > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
            p += n;
        } else {
            // A byte from 0x80 up becomes the two-byte form of the same code point: E9 gives C0 |
            // 3 = C3 and 80 | 29 = A9. Valid sequences are kept above, so they are not encoded
            // twice.
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
            ++p;
        }
    }
    // p and end point into text, so it is replaced only after the loop.
    text = std::move(out);
    return true;
}

// length is written only when a position is returned.
const char* QUV_findUnheldCharacter(const char* text, int* length, bool malformedToo) {
    if (!text) return nullptr;
    // The end matters only to a sequence of several bytes: found once, when the first one comes.
    const unsigned char* end = nullptr;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 32 && c < 0x80) continue;
        if (c < 32) {
            if (c == '\t' || c == '\n' || c == '\r') continue;
            *length = 1;
            return p;
        }
        if (end == nullptr) end = reinterpret_cast<const unsigned char*>(p + std::strlen(p));
        const auto* at = reinterpret_cast<const unsigned char*>(p);
        const int n = QUV_utf8SequenceLength(at, end);
        if (n == 0) {
            // Only this one byte is skipped, and the next is judged afresh.
            if (!malformedToo) continue;
            *length = 1;
            return p;
        }
        // EF BF BE and EF BF BF encode U+FFFE and U+FFFF.
        if (n == 3 && at[0] == 0xEF && at[1] == 0xBF && (at[2] == 0xBE || at[2] == 0xBF)) {
            *length = 3;
            return p;
        }
        // The loop's own step supplies the last byte of the sequence.
        p += n - 1;
    }
    return nullptr;
}

std::string QUV_unheldCharacterText(const char* at, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    char text[96];
    // Length 1 stands for both a control character and a malformed byte; the byte's value tells
    // them apart.
    if (length == 1 && bytes[0] < 0x80) {
        std::snprintf(text, sizeof text, "the control character U+%04X", bytes[0]);
    } else if (length == 3) {
        // For EF BF BE the parts are F000, FC0 and 3E, which make FFFE.
        const unsigned code = ((bytes[0] & 0x0Fu) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
        std::snprintf(text, sizeof text, "the non-character U+%04X", code);
    } else {
        std::snprintf(text, sizeof text, "the byte 0x%02X, which is no UTF-8,", bytes[0]);
    }
    return text;
}
