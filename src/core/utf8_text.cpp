#include "core/utf8_text.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

int QUV_utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    const long available = end - p;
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
    std::string out(text, 0, static_cast<size_t>(p - begin));
    out.reserve(text.size() + 16);
    while (p < end) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
        } else if (const int n = QUV_utf8SequenceLength(p, end); n > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
            p += n;
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
            ++p;
        }
    }
    text = std::move(out);
    return true;
}
