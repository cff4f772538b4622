#include "core/text_encoding.h"

QUV_textEncoding QUV_detectTextEncoding(const unsigned char* s, size_t size) {
    using E = QUV_textEncoding;
    auto starts = [&](std::initializer_list<unsigned char> bytes) {
        if (size < bytes.size()) return false;
        size_t i = 0;
        for (unsigned char b : bytes) {
            if (s[i++] != b) return false;
        }
        return true;
    };
    // The UTF-32 little-endian mark begins with the UTF-16 one, so it is tried first.
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return {E::kUtf32LittleEndian, 4};
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return {E::kUtf32BigEndian, 4};
    if (starts({0xEF, 0xBB, 0xBF})) {
        // What follows the mark is judged as a file without it would be: NUL bytes among the first
        // characters are no UTF-8 text either way.
        const E rest = QUV_detectTextEncoding(s + 3, size - 3);
        return rest.IsUtf8() ? E{E::kUtf8, 3} : rest;
    }
    if (starts({0xFF, 0xFE})) return {E::kUtf16LittleEndian, 2};
    if (starts({0xFE, 0xFF})) return {E::kUtf16BigEndian, 2};
    // Without a mark: a first character below U+0100, which no text file holds as NUL.
    if (size >= 4 && s[0] != 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) return {E::kUtf32LittleEndian, 0};
    if (size >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] != 0) return {E::kUtf32BigEndian, 0};
    if (size >= 2 && s[0] != 0 && s[1] == 0) return {E::kUtf16LittleEndian, 0};
    if (size >= 2 && s[0] == 0 && s[1] != 0) return {E::kUtf16BigEndian, 0};
    return {};
}

std::string QUV_textEncodingName(const QUV_textEncoding& encoding) {
    using E = QUV_textEncoding;
    std::string name;
    switch (encoding.kind) {
        case E::kUtf8: name = "UTF-8 ("; break;
        case E::kUtf16LittleEndian: name = "UTF-16 (little-endian, "; break;
        case E::kUtf16BigEndian: name = "UTF-16 (big-endian, "; break;
        case E::kUtf32LittleEndian: name = "UTF-32 (little-endian, "; break;
        case E::kUtf32BigEndian: name = "UTF-32 (big-endian, "; break;
    }
    name += encoding.byteOrderMark > 0 ? "with a byte-order mark)" : "without a byte-order mark)";
    return name;
}

std::string QUV_unreadableEncodingText(const QUV_textEncoding& encoding) {
    return "The file is encoded in " + QUV_textEncodingName(encoding) + ", which cannot be read: save it as UTF-8";
}
