/*
 * Feeds short XML strings to the reader through a loader that records what reaches it, then
 * compares the recorded events and the logged lines with exact expectations. The loader ties a
 * small tree of element handlers to its own methods; the reader walks the input, checks it against
 * that tree and calls the methods in document order, while errors and warnings go to the loader's
 * log. Events and log entries only accumulate, so a fresh loader is made for each input. The
 * inputs cover normal delivery, chunk boundaries, malformed or unexpected content, attribute
 * conversion and entities.
 */
#include "formats/xml_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/logger.h"

namespace {

// A loader over <root a="" b=""><item n=""><list/><text/></item><leaf/></root> that records what its
// handlers see.
class RecordingLoader : public XmlReader, public XmlErrorHandler {
public:
    // The three callbacks of a handler are, in order, for the start, the end and the separate
    // tokens of an element. OnText sits in the end slot because the text is complete only there.
    // With root flags of 3 unknown attributes and elements are errors; with 0 they are skipped
    // with a warning.
    explicit RecordingLoader(unsigned rootFlags = 3, unsigned itemFlags = 4)
        : root(this, "root", &RecordingLoader::OnRoot, nullptr, nullptr, rootFlags),
          item(this, "item", &RecordingLoader::OnItem, &RecordingLoader::OnItemEnd, nullptr, itemFlags),
          list(this, "list", nullptr, &RecordingLoader::OnListEnd, &RecordingLoader::OnToken, 4),
          text(this, "text", nullptr, &RecordingLoader::OnText, nullptr, 4),
          leaf(this, "leaf", nullptr, nullptr, nullptr, 4) {
        // The second argument says whether the attribute is required: a document without a is
        // refused, one without b is not.
        root.AddAttribute("a", true);
        root.AddAttribute("b", false);
        // The number sets how often a child may occur: 2 lets item repeat or be absent, 0 lets
        // leaf and list be absent but leaf not repeat, and 1 makes text required.
        root.AddChild(&item, 2);
        root.AddChild(&leaf, 0);
        item.AddAttribute("n", false);
        item.AddChild(&list, 0);
        item.AddChild(&text, 1);
        // No file name is given, so messages carry only a line and column. The log has to be set
        // before the first parse.
        Init(nullptr, &log);
    }

    bool Run(const std::string& xml) { return ParseString(xml.c_str(), &root, this); }

    void OnRoot(IXmlReader& reader) {
        std::string b;
        reader.ReadStringAttribute("b", b);
        events.push_back("root b=" + b);
    }
    void OnItem(IXmlReader& reader) {
        int n = -1;
        // When n is absent the value is 42. When it cannot be converted the reader has already
        // reported the error, and returning at once keeps the item out of the events.
        if (!reader.ReadIntAttribute("n", n, 42)) return;
        events.push_back("item " + std::to_string(n));
        // The event is recorded before the failure is raised, so a test can see that this handler
        // was the last one to run.
        if (n == 13) reader.Fail("thirteen");
    }
    void OnItemEnd(IXmlReader&) { events.push_back("item end"); }
    void OnToken(IXmlReader& reader) {
        events.push_back("token " + reader.GetElementText());
        if (reader.GetElementText() == "bad") reader.Fail("bad token");
    }
    void OnListEnd(IXmlReader&) { events.push_back("list end"); }
    // Records both forms of the text: as it stands in the XML and with its backslash escapes
    // resolved.
    void OnText(IXmlReader& reader) {
        std::string decoded;
        reader.GetDecodedText(decoded);
        events.push_back("text [" + reader.GetElementText() + "] [" + decoded + "]");
    }

    // One line per entry, code first. Comparing the whole string therefore checks the codes, the
    // wording, the order and that nothing else was logged.
    std::string Messages() const {
        std::string all;
        for (int i = 0; i < log.GetNumberOfEntries(); ++i) {
            all += std::to_string(log.GetCode(i)) + " " + log.GetMessage(i) + "\n";
        }
        return all;
    }

    QUV_logger log;
    std::vector<std::string> events;
    XmlHandler<RecordingLoader> root, item, list, text, leaf;
};

TEST(XmlReader, DeliversTokensTextAndAttributes) {
    RecordingLoader loader;
    // In the first text, backslash-t becomes a tab and a double backslash a single one, while the
    // lone backslash at the end is kept. The leading blank also survives. The second item has no
    // attribute and an empty text, which still reaches its handler, as "text [] []".
    ASSERT_TRUE(loader.Run("<root a='1' b='x'><item n='7'><list>1 2\n 3</list><text> a\\tb \\\\ c\\</text></item>"
                           "<item><text/></item></root>"));
    std::vector<std::string> expected = {"root b=x", "item 7",   "token 1",  "token 2",
                                         "token 3",  "list end", "text [ a\\tb \\\\ c\\] [ a\tb \\ c\\]",
                                         "item end", "item 42",  "text [] []",
                                         "item end"};
    EXPECT_EQ(loader.events, expected);
    EXPECT_EQ(loader.log.GetNumberOfEntries(), 0);
}

TEST(XmlReader, TokenSplitAcrossChunksArrivesWhole) {
    // Place a long token across the 4096-byte chunk boundary.
    std::string head = "<root a='1'><item><text/><list>";
    // The head and padding together fill 4093 bytes, so "123" ends the first chunk and "456" opens
    // the second. The reader must join them into one token instead of delivering two.
    std::string pad(4096 - head.size() - 3, ' ');
    std::string xml = head + pad + "123456 7</list></item></root>";
    RecordingLoader loader;
    ASSERT_TRUE(loader.Run(xml));
    std::vector<std::string> tokens;
    for (const auto& e : loader.events) {
        if (e.rfind("token", 0) == 0) tokens.push_back(e);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"token 123456", "token 7"}));
}

// Tokens are cut at blanks, tabs, line feeds and carriage returns, whatever their length and wherever
// they start (the scanner tests eight bytes at a time); bytes above 127, punctuation just above the
// blank and characters from references belong to the tokens.
TEST(XmlReader, TokensSplitAtEverySpaceWhateverTheirLengthAndBytes) {
    std::vector<std::string> expected;
    std::string list;
    const char* separators[] = {" ", "\t", "\n", "\r\n", "  \t\n "};
    const std::vector<std::string> alphabet = {"!", "\"", "#", "0", "1", "7", "9", "a", "b", "z", "~",
                                               "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x99\x82"};
    for (int length = 1; length <= 40; ++length) {
        std::string token;
        // The index steps by 7 through 14 entries, so a token alternates between two of them,
        // chosen by its length: length 2 takes entries 2 and 9 and gives "#z". Length counts
        // entries and not bytes, and whole entries are appended, so multi-byte characters stay
        // intact.
        for (int i = 0; i < length; ++i) token += alphabet[static_cast<size_t>((i * 7 + length) % alphabet.size())];
        expected.push_back("token " + token);
        std::string escaped;
        // The quote is written as a reference although plain text could hold it, so that
        // characters from references turn up within tokens and have to be joined to their
        // neighbours.
        for (char c : token) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
        list += escaped + separators[length % 5];
    }
    // A blank or tab written as a character reference separates tokens just like a literal one, so
    // this gives a, b and c. The last token is ended by the closing tag alone.
    list += "a&#32;b&#x9;c";
    expected.push_back("token a");
    expected.push_back("token b");
    expected.push_back("token c");
    RecordingLoader loader;
    ASSERT_TRUE(loader.Run("<root a='1'><item><text/><list>" + list + "</list></item></root>"));
    std::vector<std::string> tokens;
    for (const auto& e : loader.events) {
        if (e.rfind("token", 0) == 0) tokens.push_back(e);
    }
    EXPECT_EQ(tokens, expected);
}

TEST(XmlReader, InputOfExactlyOneChunkIsParsed) {
    std::string head = "<root a='1'>";
    std::string tail = "</root>";
    // The padding makes the end of the input coincide with the end of the first chunk, so no
    // shorter chunk follows to show that the input is over.
    std::string xml = head + std::string(4096 - head.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(xml.size(), 4096u);
    RecordingLoader loader;
    EXPECT_TRUE(loader.Run(xml));
}

TEST(XmlReader, FailuresAreLoggedWithPosition) {
    struct Case {
        const char* xml;
        const char* message;
    };
    // Lines count from 1 and columns from 0. The root tag is 12 characters long, so its first
    // child is reported at 12 and a second leaf, 7 characters later, at 19. A missing child is
    // noticed only when its parent ends, also 19 for an empty item. A mismatched end tag is
    // reported at its name: 12 + 6 + 2 = 20.
    const Case cases[] = {
        {"", "-103 Error at 1, 0: no element found\n"},
        {"<?xml version='1.0'?>", "-103 Error at 1, 21: no element found\n"},
        {"<other/>", "-103 Error at 1, 0: Unknown root element 'other', expected 'root'\n"},
        {"<root b='1'/>", "-103 Error at 1, 0: Required attribute 'a' not found in element 'root'\n"},
        {"<root a='1' z='2'/>", "-103 Error at 1, 0: Unknown attribute 'z' in element 'root'\n"},
        {"<root a='1'><bogus/></root>", "-103 Error at 1, 12: Unknown element 'bogus' in 'root'\n"},
        {"<root a='1'><leaf/><leaf/></root>",
         "-103 Error at 1, 19: Multiple occurences of 'leaf' not allowed in 'root'\n"},
        {"<root a='1'><item/></root>",
         "-103 Error at 1, 19: Required element 'text' not present in element 'item'\n"},
        {"<root a='1'><item n='x'/></root>", "-103 Error at 1, 12: Integer value expected for attribute 'n'\n"},
        {"<root a='1'><item n='99999999999'/></root>",
         "-103 Error at 1, 12: Integer value expected for attribute 'n'\n"},
        {"<root a='1'><item", "-103 Error at 1, 12: unclosed token\n"},
        {"<root a='1'><item></root>", "-103 Error at 1, 20: mismatched tag\n"},
    };
    for (const Case& c : cases) {
        RecordingLoader loader;
        EXPECT_FALSE(loader.Run(c.xml)) << c.xml;
        EXPECT_EQ(loader.Messages(), c.message) << c.xml;
    }
}

TEST(XmlReader, LoaderFailureThenMalformedInputLogsBoth) {
    RecordingLoader loader;
    // After a handler fails, the rest of the input is still checked for being well formed, but no
    // more handlers are called. That is why the mismatched tag at column 53 gives a second line.
    EXPECT_FALSE(loader.Run("<root a='1'><item n='13'><text/></item><item n='2'></root>"));
    EXPECT_EQ(loader.Messages(), "-103 Error at 1, 12: thirteen\n-103 Error at 1, 53: mismatched tag\n");
    // Nothing after the failure reached a handler.
    EXPECT_EQ(loader.events.back(), "item 13");
}

TEST(XmlReader, FailedLastTokenSkipsTheEndHandler) {
    struct Case {
        const char* list;
        bool endRuns;
    };
    // A token is complete only when a separator or the closing tag follows. In "1 bad" the last
    // token is therefore delivered on the closing tag, and its failure has to be noticed before
    // the end handler is called in that same step.
    const Case cases[] = {{"<list>1 bad</list>", false}, {"<list>bad 1</list>", false}, {"<list>1 2</list>", true}};
    for (const Case& c : cases) {
        RecordingLoader loader;
        loader.Run(std::string("<root a='1'><item><text/>") + c.list + "</item></root>");
        bool ended = std::find(loader.events.begin(), loader.events.end(), "list end") != loader.events.end();
        EXPECT_EQ(ended, c.endRuns) << c.list;
    }
}

TEST(XmlReader, LenientBindingsWarnOncePerSkippedThing) {
    RecordingLoader loader(0, 4);
    // The skipped element has an attribute, a child and text of its own, none of which adds a
    // warning. The leaf after it shows that normal handling resumes.
    ASSERT_TRUE(loader.Run("<root a='1' x='1' y='2'><skip q='1'><deeper/>text</skip><leaf/></root>"));
    EXPECT_EQ(loader.Messages(),
              "-100 Warning: Ignored unknown attribute 'x' in 'root' at 1, 0\n"
              "-100 Warning: Ignored unknown attribute 'y' in 'root' at 1, 0\n"
              "-100 Warning: Ignored unknown element 'skip' at 1, 24\n");
    // The loader remembers that something was skipped, and the summary is logged only when
    // ReportUnknownContent is called.
    EXPECT_TRUE(loader.HasUnknownContent());
    loader.ReportUnknownContent();
    EXPECT_EQ(loader.log.GetLastMessage(),
              std::string("XML contains unknown elements and/or attributes. ") + GetDownloadNotice());
    // A lenient element still requires its attributes and refuses repeats.
    RecordingLoader strictInLenient(0, 4);
    EXPECT_FALSE(strictInLenient.Run("<root/>"));
    EXPECT_FALSE(strictInLenient.Run("<root a='1'><leaf/><leaf/></root>"));
}

TEST(XmlReader, TypedAttributeReaders) {
    struct Case {
        const char* value;
        bool ok;
        int intValue;
    };
    // Only a zero result is checked for trailing text.
    const Case ints[] = {{"0", true, 0}, {"0x10", false, 0}, {"7abc", true, 7}, {"", true, 0}, {" 5", true, 5},
                         {"-12", true, -12}, {"2147483648", false, 0}};
    for (const Case& c : ints) {
        RecordingLoader loader;
        loader.Run(std::string("<root a='1'><item n='") + c.value + "'><text/></item></root>");
        // The root's event is always first, so the item's is at index 1. After a failed conversion
        // the root's event is the only one.
        if (c.ok) {
            EXPECT_EQ(loader.events.at(1), "item " + std::to_string(c.intValue)) << c.value;
        } else {
            EXPECT_EQ(loader.events.size(), 1u) << c.value;
        }
    }

    // Keeps the results and values of the two reads in members so that they can be examined after
    // parsing. Both attributes have a default, true and -1.0, for when they are absent.
    class AttributeProbe : public XmlReader, public XmlErrorHandler {
    public:
        AttributeProbe() : root(this, "r", &AttributeProbe::OnStart, nullptr, nullptr, 0) { Init(nullptr, &log); }
        void OnStart(IXmlReader& reader) {
            boolOk = reader.ReadBoolAttribute("b", flag, true);
            doubleOk = reader.ReadDoubleAttribute("d", number, -1.0);
        }
        QUV_logger log;
        XmlHandler<AttributeProbe> root;
        bool flag = false, boolOk = false, doubleOk = false;
        double number = 0;
    };
    struct BoolCase {
        const char* xml;
        bool ok;
        bool flag;
    };
    // An absent attribute gives the default, and the spelling is case-sensitive, so "True" is
    // refused. The flag is compared only when the read succeeded.
    const BoolCase bools[] = {{"<r/>", true, true}, {"<r b='false'/>", true, false}, {"<r b='True'/>", false, false}};
    for (const BoolCase& c : bools) {
        AttributeProbe probe;
        probe.ParseString(c.xml, &probe.root, &probe);
        EXPECT_EQ(probe.boolOk, c.ok) << c.xml;
        if (c.ok) {
            EXPECT_EQ(probe.flag, c.flag) << c.xml;
        }
    }
    AttributeProbe probe;
    // As with integers, text after a nonzero number is ignored, so this reads as 0.0025.
    probe.ParseString("<r d='2.5e-3xyz'/>", &probe.root, &probe);
    EXPECT_TRUE(probe.doubleOk);
    EXPECT_EQ(probe.number, 2.5e-3);
    AttributeProbe bad;
    EXPECT_FALSE(bad.ParseString("<r d='zero'/>", &bad.root, &bad));
    EXPECT_EQ(bad.log.GetLastMessage(), std::string("Error at 1, 0: Floating point value expected for attribute 'd'"));
}

TEST(XmlReader, MissingFileNamesTheFileTwice) {
    RecordingLoader loader;
    // The name given to Init appears in the "while loading" part and the one given to ParseFile in
    // the reason, hence the repetition. The position is 0, 0 because no input was read.
    loader.Init("/nonexistent/dir/file.xquv", &loader.log);
    EXPECT_FALSE(loader.ParseFile("/nonexistent/dir/file.xquv", &loader.root, &loader));
    EXPECT_EQ(loader.Messages(),
              "-103 Error at 0, 0 while loading /nonexistent/dir/file.xquv: Can't open file "
              "/nonexistent/dir/file.xquv: No such file or directory\n");
}

TEST(XmlReader, EntityAmplificationIsRefused) {
    std::string xml = "<?xml version='1.0'?><!DOCTYPE root [<!ENTITY a0 'xxxxxxxxxxxxxxxx'>";
    // Each entity holds ten references to the one before, so the last would expand to 16 times 10
    // to the 11th characters from a very short document. The parse must fail early instead of
    // building that text.
    for (int i = 1; i < 12; ++i) {
        std::string prev = "&a" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += prev;
        xml += "<!ENTITY a" + std::to_string(i) + " '" + body + "'>";
    }
    xml += "]><root a='1'><item><text>&a11;</text></item></root>";
    RecordingLoader loader;
    EXPECT_FALSE(loader.Run(xml));
    EXPECT_NE(loader.Messages().find("-103 Error at"), std::string::npos);
}

TEST(XmlReader, ExternalEntitiesAreNeverLoaded) {
    char path[] = "/tmp/tolva_xml_secretXXXXXX";
    // mkstemp writes the chosen name over the X characters, so path must be a writable array, and
    // it can be put into the XML only after this call.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "SECRET", 6), 6);
    close(fd);
    std::string xml = std::string("<?xml version='1.0'?><!DOCTYPE root [<!ENTITY e SYSTEM 'file://") + path +
                      "'>]><root a='1'><item><text>&e;</text></item></root>";
    RecordingLoader loader;
    // The result is left unchecked on purpose: the parse may fail or skip the entity, as long as
    // the file's content does not show up in an event.
    loader.Run(xml);
    for (const auto& e : loader.events) EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
    unlink(path);
}

}  // namespace
