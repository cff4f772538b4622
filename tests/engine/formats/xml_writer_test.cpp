/*
 * Exercises the XML writer by comparing its exact output bytes with expected text. Layout and list
 * tests go through StringWriter, which joins a writer to a string, while the escaping and number
 * tests call the static append functions directly. One test sends written text back through the
 * XML reader, so writer and reader must agree on both text modes. The last test writes to outputs
 * that refuse data and checks where the failure shows up: in the writer or at the close.
 */
#include "formats/xml_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/logger.h"
#include "formats/xml_reader.h"

namespace {

// The members point at each other: output holds the address of text, and writer is given the
// address of output. Declaring text first means it is built before output and destroyed after it.
struct StringWriter {
    StringWriter() : output(&text) {
        writer.SetOutput(&output);
        // With false the start adds nothing to the text, which is why the expected strings below
        // begin directly with their first element.
        writer.StartDocument(false);
    }
    std::string text;
    XmlWriterStringOutput output;
    XmlWriter writer;
};

TEST(XmlWriter, ElementsNestAndAttributesGoOnTheNextTag) {
    StringWriter w;
    // Attributes are set before the element that carries them; both wait here until OpenElement
    // writes the outer tag.
    w.writer.AddAttribute("id", "a<b");
    w.writer.AddIntAttribute("n", -3);
    w.writer.OpenElement("outer");
    {
        // The guard closes "inner" when this block ends, so its end tag comes before the explicit
        // close of "outer".
        XmlElementGuard guard(w.writer, "inner");
        w.writer.AddBoolAttribute("on", true);
        w.writer.AddDoubleAttribute("x", 0.1);
        // Null and empty text differ: null gives a self-closing tag, here with the two waiting
        // attributes, while "" on the next line gives a start and end tag with nothing between.
        w.writer.WriteTextElement("empty", nullptr, false);
        w.writer.WriteTextElement("blank", "", false);
        w.writer.WriteComment("note & <raw>");
    }
    w.writer.CloseElement("outer");
    EXPECT_EQ(w.text,
              "<outer id=\"a&lt;b\" n=\"-3\">\n"
              "\t<inner>\n"
              "\t\t<empty on=\"true\" x=\"0.1\" />\n"
              "\t\t<blank></blank>\n"
              "\t\t<!-- note & <raw> -->\n"
              "\t</inner>\n"
              "</outer>\n");
    EXPECT_FALSE(w.writer.HasFailed());
}

TEST(XmlWriter, DocumentStarts) {
    StringWriter a;
    // This is a second start, after the one in the constructor; the expected text holds a single
    // declaration because the first wrote none.
    a.writer.StartDocument(true);
    EXPECT_EQ(a.text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    StringWriter b;
    b.writer.StartDocumentWithStylesheet("s.xsl");
    EXPECT_EQ(b.text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n");
    StringWriter c;
    c.writer.StartDocumentWithDoctype("r", "r.dtd");
    EXPECT_EQ(c.text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\">\n");
}

TEST(XmlWriter, EscapingByMode) {
    struct Case {
        const char* input;
        const char* attribute;
        const char* text;
        // The escaped mode writes newline and tab as backslash sequences and therefore doubles a
        // real backslash, so that the two can be told apart on reading. A carriage return stays a
        // character reference in all three modes.
        const char* escaped;
    };
    // A stray byte becomes two UTF-8 bytes: 0xEB gives 0xC0 | (0xEB >> 6) = 0xC3 and 0x80 | (0xEB
    // & 0x3F) = 0xAB. A cut-off or forbidden sequence is converted byte by byte, so the three
    // bytes of U+FFFF, which XML does not allow, turn into six.
    const Case cases[] = {
        {"<&\"'>", "&lt;&amp;&quot;&apos;&gt;", "&lt;&amp;&quot;&apos;&gt;", "&lt;&amp;&quot;&apos;&gt;"},
        // In an attribute a literal tab, newline or carriage return would read as a blank.
        {"a\nb", "a&#10;b", "a&#10;b", "a\\nb"},
        {"a\tb", "a&#9;b", "a&#9;b", "a\\tb"},
        {"a\r\nb", "a&#13;&#10;b", "a&#13;&#10;b", "a&#13;\\nb"},
        {"a\\b", "a\\b", "a\\b", "a\\\\b"},
        {"\x01", ".", ".", "."},
        // Well-formed UTF-8 passes unchanged; a byte outside it is taken as Latin-1.
        {"\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80"},
        {"\xc3\xa9\x80", "\xc3\xa9\xc2\x80", "\xc3\xa9\xc2\x80", "\xc3\xa9\xc2\x80"},
        {"\xebS", "\xc3\xabS", "\xc3\xabS", "\xc3\xabS"},
        {"\xe2\x82", "\xc3\xa2\xc2\x82", "\xc3\xa2\xc2\x82", "\xc3\xa2\xc2\x82"},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf"},  // overlong "/"
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // surrogate
        {"\xef\xbf\xbf", "\xc3\xaf\xc2\xbf\xc2\xbf", "\xc3\xaf\xc2\xbf\xc2\xbf", "\xc3\xaf\xc2\xbf\xc2\xbf"},
    };
    for (const Case& c : cases) {
        std::string a, t, e;
        XmlWriter::AppendEscaped(a, c.input, XmlWriter::EscapeMode::kAttribute);
        XmlWriter::AppendEscaped(t, c.input, XmlWriter::EscapeMode::kText);
        XmlWriter::AppendEscaped(e, c.input, XmlWriter::EscapeMode::kEscapedText);
        EXPECT_EQ(a, c.attribute) << c.input;
        EXPECT_EQ(t, c.text) << c.input;
        EXPECT_EQ(e, c.escaped) << c.input;
    }
}

// Element text written in either mode comes back unchanged through the reader.
TEST(XmlWriter, TextElementsReadBackUnchanged) {
    // The loader is reader, error handler and result store in one. Its two child handlers differ
    // in how they fetch text: "p" takes it as parsed, while "e" also has the backslash sequences
    // decoded.
    class TextLoader : public XmlReader, public XmlErrorHandler {
    public:
        TextLoader()
            : root(this, "r", nullptr, nullptr, nullptr, 0),
              plain(this, "p", nullptr, &TextLoader::OnPlain, nullptr, 4),
              escaped(this, "e", nullptr, &TextLoader::OnEscaped, nullptr, 4) {
            root.AddChild(&plain, 0);
            root.AddChild(&escaped, 0);
            Init(nullptr, &log);
        }
        void OnPlain(IXmlReader& reader) { plainText = reader.GetElementText(); }
        void OnEscaped(IXmlReader& reader) { reader.GetDecodedText(escapedText); }
        QUV_logger log;
        XmlHandler<TextLoader> root, plain, escaped;
        std::string plainText, escapedText;
    };
    // These are the fragile inputs: a literal "\r\n" would be read as "\n" by an XML parser, outer
    // blanks could be trimmed, a backslash before an n must not become a newline, and a final
    // backslash has nothing after it.
    const char* samples[] = {"line one\nline two\r\n\tindented \\ back", "  padded  ", "\\n literal", "x\\"};
    for (const char* sample : samples) {
        StringWriter w;
        w.writer.OpenElement("r");
        w.writer.WriteTextElement("p", sample, false);
        w.writer.WriteTextElement("e", sample, true);
        w.writer.CloseElement("r");
        // A new loader per sample keeps text from the previous round from passing the comparison.
        TextLoader loader;
        ASSERT_TRUE(loader.ParseString(w.text.c_str(), &loader.root, &loader)) << w.text;
        EXPECT_EQ(loader.plainText, sample);
        EXPECT_EQ(loader.escapedText, sample);
    }
}

TEST(XmlWriter, DoublesUseSixteenDigitsAndSeventeenWhenNeeded) {
    struct Case {
        double value;
        const char* text;
    };
    // Sixteen digits are kept when they read back to the same double, even if fewer would do:
    // 1e-20 comes out as 9.999999999999999e-21. For 0.1 + 0.2 sixteen digits would give 0.3, a
    // different double, so a seventeenth is used.
    const Case cases[] = {{0.1, "0.1"},
                          {1.0 / 3.0, "0.3333333333333333"},
                          {0.0, "0"},
                          {-0.0, "-0"},
                          {1e-20, "9.999999999999999e-21"},
                          {2.0 / 3.0, "0.6666666666666666"},
                          {0.1 + 0.2, "0.30000000000000004"},
                          {1e300, "1e+300"},
                          {std::numeric_limits<double>::infinity(), "inf"}};
    for (const Case& c : cases) {
        std::string out;
        XmlWriter::AppendDouble(out, c.value);
        EXPECT_EQ(out, c.text);
    }
    // Every double reads back bit for bit.
    std::mt19937_64 random(7);
    // Random bit patterns spread over the whole exponent range, unlike random values from an
    // interval. The fixed seed repeats the same patterns on each run.
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        // Text does not carry the payload bits of a NaN, so a bitwise comparison could not hold.
        if (std::isnan(x)) continue;
        std::string out;
        XmlWriter::AppendDouble(out, x);
        double back = std::strtod(out.c_str(), nullptr);
        // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &x, sizeof x), 0) << out;
    }
}

TEST(XmlWriter, ListElements) {
    StringWriter w;
    const double values[] = {0.5, 2.0, 0.25, std::nan("")};
    // Values equal to the last argument are replaced by the given text, so 2.0 is written as n/a.
    w.writer.WriteDoubleListElement("d", values, 4, "n/a", 2.0);
    // NaN equals nothing, itself included, so a NaN as the special value replaces no entry and the
    // list's own NaN is still written as nan.
    w.writer.WriteDoubleListElement("nan", values, 4, "never", std::nan(""));
    w.writer.WriteDoubleListElement("none", values, 0, nullptr, 0);
    const int ints[] = {3, -1, 0};
    w.writer.WriteIntListElement("i", ints, 3);
    const char* strings[] = {"a", "b&c"};
    w.writer.WriteStringListElement("s", strings, 2);
    EXPECT_EQ(w.text,
              "<d>0.5 n/a 0.25 nan</d>\n<nan>0.5 2 0.25 nan</nan>\n<none></none>\n<i>3 -1 0</i>\n<s>a b&amp;c</s>\n");
}

TEST(XmlWriter, FailedWritesAreReported) {
    XmlWriterFileOutput full;
    // The device opens normally but refuses the data written to it, which imitates a full disk.
    if (!full.Open("/dev/full")) GTEST_SKIP() << "no /dev/full";
    XmlWriter writer;
    writer.SetOutput(&full);
    writer.StartDocument(true);
    // Enough output to pass the C library's buffer.
    std::string big(100000, 'x');
    writer.WriteTextElement("t", big.c_str(), false);
    // The failure must be visible in the writer before the file is closed.
    EXPECT_TRUE(writer.HasFailed());
    full.Close();

    // A small document stays in the C library's buffer until the close, which must then fail.
    XmlWriterFileOutput small;
    ASSERT_TRUE(small.Open("/dev/full"));
    XmlWriter quiet;
    quiet.SetOutput(&small);
    quiet.WriteTextElement("t", "x", false);
    // Here the result of Close is what reveals the loss, so a caller has to check it as well as
    // HasFailed.
    EXPECT_FALSE(small.Close());

    XmlWriterFileOutput closedOutput;  // never opened
    XmlWriter orphan;
    orphan.SetOutput(&closedOutput);
    orphan.WriteTextElement("t", "x", false);
    EXPECT_TRUE(orphan.HasFailed());
}

}  // namespace
