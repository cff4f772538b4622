#include <gtest/gtest.h>

#include <string>

#include "core/text_encoding.h"

namespace {

std::string Detected(const std::string& bytes) {
    const QUV_textEncoding e = QUV_detectTextEncoding(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return QUV_textEncodingName(e);
}

}  // namespace

// The marks of every encoding, and text without one whose first character is below U+0100; the
// UTF-32 little-endian mark begins with the UTF-16 one and wins over it.
TEST(TextEncoding, MarksAndTheNulBytesOfWideTextAreRecognised) {
    const std::string nul(1, '\0');
    const struct {
        std::string bytes;
        const char* name;
    } cases[] = {
        {"net {", "UTF-8 (without a byte-order mark)"},
        {"\xEF\xBB\xBFnet", "UTF-8 (with a byte-order mark)"},
        {"\xFF\xFEn" + nul, "UTF-16 (little-endian, with a byte-order mark)"},
        {"\xFE\xFF" + nul + "n", "UTF-16 (big-endian, with a byte-order mark)"},
        {"\xFF\xFE" + nul + nul + "n" + nul + nul + nul, "UTF-32 (little-endian, with a byte-order mark)"},
        {nul + nul + "\xFE\xFF", "UTF-32 (big-endian, with a byte-order mark)"},
        {"n" + nul + "e" + nul, "UTF-16 (little-endian, without a byte-order mark)"},
        {nul + "n" + nul + "e", "UTF-16 (big-endian, without a byte-order mark)"},
        {"n" + nul + nul + nul, "UTF-32 (little-endian, without a byte-order mark)"},
        {nul + nul + nul + "n", "UTF-32 (big-endian, without a byte-order mark)"},
        {"1" + nul, "UTF-16 (little-endian, without a byte-order mark)"},
        // Too short to show anything, or bytes no wide text begins with: taken for UTF-8.
        {"", "UTF-8 (without a byte-order mark)"},
        {"\xFF", "UTF-8 (without a byte-order mark)"},
        {"\xEF\xBB", "UTF-8 (without a byte-order mark)"},
        {nul + nul + "ab", "UTF-8 (without a byte-order mark)"},
        {"caf\xE9", "UTF-8 (without a byte-order mark)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Detected(c.bytes), c.name) << c.name;
    const QUV_textEncoding mark = QUV_detectTextEncoding(reinterpret_cast<const unsigned char*>("\xEF\xBB\xBF"), 3);
    EXPECT_TRUE(mark.IsUtf8());
    EXPECT_EQ(mark.byteOrderMark, 3);
    EXPECT_EQ(QUV_unreadableEncodingText({QUV_textEncoding::kUtf16BigEndian, 2}),
              "The file is encoded in UTF-16 (big-endian, with a byte-order mark), which cannot be read: save it as UTF-8");
}
