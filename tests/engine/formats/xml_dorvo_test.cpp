// The layout extension element: a hand-written element read as the format says and written back by
// its rules, rectangles, colours and fonts, and the failures.

#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "core/work_count.h"
#include "definitions/disc_def.h"
#include "cost_guard.h"
#include "formats/logged_text.h"
#include "formats/xml_writer.h"

using tolva_test::Log;

namespace {

// Nodes a (three outcomes, plate node) and b (two outcomes), then the given extension content.
std::string Document(const std::string& dorvo) {
    return R"(<?xml version="1.0"?>
<tolva version="1.0" id="N">
<nodes>
<cpt id="a" dynamic="plate"><state id="s0"/><state id="s1"/><state id="s2"/><probabilities>0.2 0.3 0.5</probabilities></cpt>
<cpt id="b"><state id="t0"/><state id="t1"/><probabilities>0.5 0.5</probabilities></cpt>
</nodes>
<extensions>
)" + dorvo + "\n</extensions>\n</tolva>\n";
}

const char* kNodeB = R"(<node id="b"><name>B</name><interior color="ffffff"/><outline color="000000"/>
<font color="000000" name="Arial" size="8"/><position>0 0 10 10</position></node>)";

std::string Dorvo(const std::string& content) {
    return R"(<dorvo version="1.0" name="Net">)" + content + "</dorvo>";
}

const QUV_screenInfo& Screen(const QUV_network& net, int h) { return net.GetNode(h)->GetHeader().GetScreenInfo(); }

}  // namespace

TEST(XmlDorvo, HandWrittenElementReadsAndWritesBack) {
    const std::string content = R"(<plate leftwidth="20" rightwidth="30">10 20 110 60</plate>
<comment>net\ncomment</comment>
<arcformat parent="a" child="b" width="2" color="ff0000"/>
<qualcolors left="1" center="2" right="3"/>
<unknownthing/>
<submodel id="Outer">
<name>Outer name</name><interior color="FFFFFF"/><outline color="00ff00" width="3"/>
<font color="0000ff" name="Times" size="12" bold="true"/><position>-5 0 0 0</position>
<window>0 0 5 3</window>
<submodel id="Inner"><name>In</name><interior color="aabbcc"/><outline color="000000"/>
<font color="000000" name="Arial" size="8"/><position>10 20 110 60</position>
<node id="a" faultnameformat="x"><name>Node A</name><comment>line1\nline2</comment>
<interior color="123456"/><outline color="654321"/><font color="abcdef" name="Times" size="12" bold="true"/>
<position>60 40 0 0</position><barchart active="true" width="100" height="50"/>
<state id="s1"><fix>do\tthis</fix><comment>why</comment><link title="T" path="p"/></state>
<state id="s2"/>
<question>Is it?</question><link title="Manual" path="m.pdf"/><defcomment row="1" col="2"/>
</node>
<textbox><caption>box\ntext</caption><font color="000000" name="Arial" size="8" align="center"/><position>0 0 40 20</position></textbox>
<textbox><caption>left</caption><font color="000000" name="Arial" size="8" align="left"/><position>0 0 40 20</position></textbox>
</submodel>
</submodel>
)" + std::string(kNodeB);
    QUV_network net;
    ASSERT_EQ(net.ReadString(Document(Dorvo(content)).c_str()), 0) << Log(net);
    EXPECT_NE(Log(net).find("unknown"), std::string::npos);  // warned, not failed
    EXPECT_STREQ(net.GetHeader().GetName(), "Net");
    EXPECT_STREQ(net.GetHeader().GetComment(), "net\ncomment");

    QUV_submodelTable& table = net.GetSubmodelTable();
    const int outer = table.FindSubmodel("Outer");
    const int inner = table.FindSubmodel("Inner");
    ASSERT_GE(outer, 0);
    ASSERT_GE(inner, 0);
    EXPECT_EQ(table.GetParent(inner), outer);
    const QUV_submodel& o = *table.GetSubmodel(outer);
    EXPECT_STREQ(o.header.GetName(), "Outer name");
    EXPECT_EQ(o.box.centerX, -3);  // -5 0 0 0: halved toward minus infinity
    EXPECT_EQ(o.box.width, 5);
    EXPECT_EQ(o.box.borderThickness, 3);
    EXPECT_EQ(o.box.borderColor, 0x00ff00);
    EXPECT_EQ(o.box.fontColor, 0xff0000);  // rrggbb 0000ff is stored as 0x00bbggrr
    EXPECT_EQ(std::vector<int>(o.window, o.window + 4), (std::vector<int>{2, 1, 5, 3}));
    const QUV_font* font = net.GetFont(o.box.font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name, "Times");
    EXPECT_TRUE(font->bold);

    const int a = net.FindNode("a");
    EXPECT_EQ(net.GetNode(a)->GetSubmodel(), inner);
    EXPECT_EQ(net.GetNode(net.FindNode("b"))->GetSubmodel(), QUV_MAIN_SUBMODEL);
    EXPECT_STREQ(net.GetNode(a)->GetHeader().GetName(), "Node A");
    EXPECT_STREQ(net.GetNode(a)->GetHeader().GetComment(), "line1\nline2");
    const QUV_screenInfo& s = Screen(net, a);
    EXPECT_EQ(s.color, 0x563412);
    EXPECT_EQ(s.font, o.box.font);  // an equal font is found, not added again
    // Corners in reverse order are a negative size, and are written back as they stood.
    EXPECT_EQ((std::vector<int>{s.centerX, s.centerY, s.width, s.height}),
              (std::vector<int>{30, 20, -60, -40}));
    EXPECT_TRUE(s.barChart);
    EXPECT_EQ(s.barChartWidth, 100);
    auto& disc = dynamic_cast<QUV_discDef&>(*net.GetNode(a)->GetDefinition());
    EXPECT_STREQ(disc.GetOutcomeFix(1), "do\tthis");
    EXPECT_STREQ(disc.GetOutcomeDescription(1), "why");
    ASSERT_EQ(disc.GetOutcomeDocumentation(1)->GetCount(), 1);
    EXPECT_STREQ(net.GetNode(a)->GetQuestion(), "Is it?");
    EXPECT_EQ(net.GetNode(a)->GetHeader().GetDocumentation().GetCount(), 1);
    const QUV_submodel& in = *table.GetSubmodel(inner);
    ASSERT_EQ(in.textBoxes.size(), 2u);
    EXPECT_EQ(in.textBoxes[0].caption, "box\ntext");
    EXPECT_EQ(in.textBoxes[0].box.align, 2);
    EXPECT_EQ(in.textBoxes[1].box.align, 1);
    int rect[4], left = 0, right = 0;
    net.GetPlatePosition(rect, left, right);
    EXPECT_EQ((std::vector<int>{rect[0], rect[1], rect[2], rect[3], left, right}),
              (std::vector<int>{60, 40, 100, 40, 20, 30}));

    std::string first;
    ASSERT_EQ(net.WriteString(first), 0);
    for (const char* expected :
         {"<plate leftwidth=\"20\" rightwidth=\"30\">10 20 110 60</plate>", "<position>-5 0 0 0</position>",
          "<position>60 40 0 0</position>",
          "<window>0 0 5 3</window>", "<outline color=\"00ff00\" width=\"3\" />", "<fix>do\\tthis</fix>",
          "<font color=\"000000\" name=\"Arial\" size=\"8\" align=\"center\" />", "<barchart active=\"true\"",
          "<comment>net\\ncomment</comment>", "<interior color=\"123456\" />"}) {
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
    }
    EXPECT_EQ(first.find("arcformat"), std::string::npos);
    const std::string layout = first.substr(first.find("<dorvo"));
    EXPECT_EQ(layout.find("<state id=\"s2\""), std::string::npos);  // no data: not written
    EXPECT_NE(layout.find("<state id=\"s1\""), std::string::npos);
    EXPECT_EQ(first.find("align=\"left\""), std::string::npos);
    QUV_network back;
    ASSERT_EQ(back.ReadString(first.c_str()), 0) << Log(back);
    std::string second;
    ASSERT_EQ(back.WriteString(second), 0);
    EXPECT_EQ(first, second);
}

TEST(XmlDorvo, FailuresNameWhatWasWrong) {
    auto node = [](const std::string& inside) {
        return R"(<node id="a"><name>A</name><interior color="ffffff"/><outline color="000000"/>
<font color="000000" name="Arial" size="8"/>)" + inside + "</node>";
    };
    struct Row {
        std::string dorvo;
        const char* message;
    };
    const Row rows[] = {
        {Dorvo(R"(<node id="zz"/>)"), "Node 'zz' doesn't exist in TOLVA network"},
        {Dorvo(node("<position>1 2 3 4 5</position>")), "Exactly 4 integers expected"},
        {Dorvo(node("<position>1 2 x 4</position>")), "Can't read list of integers, failed at element 3"},
        {Dorvo(node("<position>1 2 3</position>")), "Error while reading object position"},
        // Corners no box has, near the ends of the 64-bit range.
        {Dorvo(node("<position>-9223372036854775807 0 9223372036854775807 1</position>")),
         "Error while reading object position"},
        // A width no int holds, and a box past the range whose near corner is no int either.
        {Dorvo(node("<position>0 0 2147483648 1</position>")), "Error while reading object position"},
        {Dorvo(node("<position>2147483648 0 2147483724 36</position>")), "Error while reading object position"},
        {Dorvo(R"(<node id="a"><name>A</name><interior color="fff"/></node>)"),
         "Color specification 'rrggbb' expected"},
        {Dorvo(R"(<node id="a"><name>A</name><interior color="ffffff"/><outline color="000000" width="0"/></node>)"),
         "Invalid width attribute"},
        {Dorvo(node(R"(<position>0 0 1 1</position><state id="nope"/>)")), "Invalid state id: 'nope'"},
        {Dorvo(R"(<textbox><caption>c</caption><font color="000000" name="A" size="8" align="middle"/></textbox>)"),
         "Invalid align attribute, 'left', 'right' or 'center' expected, 'middle' encountered"},
        {Dorvo(R"(<submodel id="S"><name>x</name><interior color="ffffff"/><outline color="000000"/>
<font color="000000" name="Arial" size="8"/><position>0 0 1 1</position></submodel><submodel id="S"/>)"),
         "Can't add submodel 'S'"},
        {R"(<dorvo version="2.0" name="x"/>)", "Invalid version number '2.0'"},
        {"", "dorvo"},
    };
    for (const Row& r : rows) {
        QUV_network net;
        EXPECT_EQ(net.ReadString(Document(r.dorvo).c_str()), -103) << r.dorvo;
        EXPECT_NE(Log(net).find(r.message), std::string::npos) << r.dorvo << "\n" << Log(net);
    }
}

// A box at the edge of the int range is written from its near corner, the far one past the range, and
// read back as the box callers placed, its stored centre wrapped as theirs is. A file that holds the
// wrapped centre instead, as files written before did, reads as the same box.
TEST(XmlDorvo, ABoxPastTheEdgeOfTheIntRangeIsWrittenWhereItIs) {
    QUV_network net;
    ASSERT_EQ(net.ReadString(Document(Dorvo(kNodeB)).c_str()), 0) << Log(net);
    QUV_screenInfo& s = net.GetNode(net.FindNode("b"))->GetHeader().GetScreenInfo();
    s.width = 76;
    s.height = 36;
    s.centerX = QUV_centreOfCorner(INT_MAX, 76);
    s.centerY = QUV_centreOfCorner(INT_MIN, 36);
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    EXPECT_NE(text.find("<position>2147483647 -2147483648 2147483723 -2147483612</position>"), std::string::npos)
        << text;
    for (const std::string& written :
         {text, std::string(text).replace(text.find("<position>2147483647 -2147483648 2147483723"), 43,
                                            "<position>-2147483649 -2147483648 -2147483573")}) {
        QUV_network back;
        ASSERT_EQ(back.ReadString(written.c_str()), 0) << Log(back);
        const QUV_screenInfo& r = Screen(back, back.FindNode("b"));
        EXPECT_EQ((std::vector<int>{r.centerX, r.centerY, r.width, r.height}),
                  (std::vector<int>{s.centerX, s.centerY, 76, 36}));
        EXPECT_EQ(QUV_boxCorner(r.centerX, r.width), INT_MAX);
    }
}

// Centre and size survive a write and a read for odd and even sizes on both sides of zero.
TEST(XmlDorvo, RectanglesReadBackUnchanged) {
    QUV_network net;
    ASSERT_EQ(net.ReadString(Document(Dorvo(kNodeB)).c_str()), 0) << Log(net);
    const int b = net.FindNode("b");
    for (int cx : {-7, -2, 0, 3}) {
        for (int w : {0, 1, 5, 6}) {
            QUV_screenInfo& s = net.GetNode(b)->GetHeader().GetScreenInfo();
            s.centerX = cx;
            s.centerY = -cx;
            s.width = w;
            s.height = w + 1;
            std::string text;
            ASSERT_EQ(net.WriteString(text), 0);
            QUV_network back;
            ASSERT_EQ(back.ReadString(text.c_str()), 0) << Log(back);
            const QUV_screenInfo& r = Screen(back, back.FindNode("b"));
            EXPECT_EQ((std::vector<int>{r.centerX, r.centerY, r.width, r.height}),
                      (std::vector<int>{cx, -cx, w, w + 1}));
        }
    }
}

// A child made before its parent is written after it in the nodes element; the layout element must
// follow the same order, or the network read back writes a different text.
TEST(XmlDorvo, NodesFollowTheOrderOfTheNodesElement) {
    QUV_network net;
    const int child = net.AddNode(QUV_TYPE_CPT, "Child");
    const int parent = net.AddNode(QUV_TYPE_CPT, "Parent");
    ASSERT_EQ(net.AddArc(parent, child), 0);
    std::string first;
    ASSERT_EQ(net.WriteString(first), 0);
    EXPECT_LT(first.find("<node id=\"Parent\""), first.find("<node id=\"Child\""));
    QUV_network back;
    ASSERT_EQ(back.ReadString(first.c_str()), 0) << Log(back);
    std::string second;
    ASSERT_EQ(back.WriteString(second), 0);
    EXPECT_EQ(first, second);
}

// Names are written as plain text: their backslashes, tabs and line breaks come back unchanged,
// while captions and comments keep their escapes.
TEST(XmlDorvo, NamesWithBackslashesReadBackUnchanged) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const char* names[] = {"\\ung cancer", "a\\nb", "tab\there", "two\nlines", "end\\"};
    for (const char* name : names) {
        ASSERT_EQ(net.GetNode(a)->GetHeader().SetName(name), 0);
        ASSERT_EQ(net.GetNode(a)->GetHeader().SetComment(name), 0);
        std::string text;
        ASSERT_EQ(net.WriteString(text), 0);
        QUV_network back;
        ASSERT_EQ(back.ReadString(text.c_str()), 0) << Log(back);
        EXPECT_STREQ(back.GetNode(0)->GetHeader().GetName(), name) << text;
        EXPECT_STREQ(back.GetNode(0)->GetHeader().GetComment(), name) << text;
    }
}

// Outcomes known by their intervals alone have no id to find them by: their `state` elements stand in
// outcome order, one for each outcome up to the last that has data, and are read by position.
TEST(XmlDorvo, OutcomesWithoutIdsKeepTheirDataInPlace) {
    QUV_network net;
    const int h = net.AddNode(QUV_TYPE_CPT, "f");
    auto& def = static_cast<QUV_discDef&>(*net.GetNode(h)->GetDefinition());
    ASSERT_EQ(def.SetIntervals({0, 1, 2, 3, 4}, true), 0);
    ASSERT_EQ(def.SetOutcomeFix(1, "recalibrate"), 0);
    ASSERT_EQ(def.SetOutcomeFix(3, "replace"), 0);
    ASSERT_EQ(def.SetOutcomeDescription(3, "worn"), 0);
    std::string text;
    ASSERT_EQ(net.WriteString(text, nullptr), 0);
    const size_t first = text.find("<state id=\"\"", text.find("<dorvo"));
    ASSERT_NE(first, std::string::npos) << text;
    // Outcomes 0 and 2 carry nothing but stand in their places.
    size_t states = 0;
    for (size_t at = first; (at = text.find("<state id=\"\"", at)) != std::string::npos; ++at) ++states;
    EXPECT_EQ(states, 4u) << text;

    QUV_network back;
    ASSERT_EQ(back.ReadString(text.c_str()), 0) << Log(back);
    const auto& read = static_cast<const QUV_discDef&>(*back.GetNode(0)->GetDefinition());
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(read.GetOutcomeFix(i) ? read.GetOutcomeFix(i) : "", i == 1 ? "recalibrate" : i == 3 ? "replace" : "")
            << i;
        EXPECT_STREQ(read.GetOutcomeDescription(i) ? read.GetOutcomeDescription(i) : "", i == 3 ? "worn" : "") << i;
    }
    std::string again;
    ASSERT_EQ(back.WriteString(again, nullptr), 0);
    EXPECT_EQ(again, text);

    // One `state` more than there are outcomes names none.
    const std::string unnamed = R"(<?xml version="1.0"?>
<tolva version="1.0" id="N">
<nodes><cpt id="f"><state id=""/><state id=""/><intervals>0 1 2</intervals><probabilities>0.5 0.5</probabilities></cpt></nodes>
<extensions>)" + Dorvo(R"(<node id="f"><name>F</name><interior color="ffffff"/><outline color="000000"/>
<font color="000000" name="Arial" size="8"/><position>0 0 1 1</position><state id=""/><state id=""><fix>b</fix></state>
<state id=""><fix>c</fix></state></node>)") + "\n</extensions>\n</tolva>\n";
    QUV_network extra;
    EXPECT_EQ(extra.ReadString(unnamed.c_str()), -103);
    EXPECT_NE(Log(extra).find("Invalid state id: ''"), std::string::npos) << Log(extra);
}

// A submodel tree as deep as a file or a caller makes it: written on the saver's own stack, with the
// indentation stopping at its cap so that the text grows with the number of submodels rather than with
// the square of the depth, and read back to the same tree and the same text. Building, writing and
// reading it look at each submodel a few times, where a free slot, an id or a child list looked up by
// walking the table would look at every submodel for each one (some 1e9 steps).
TEST(XmlDorvo, DeepSubmodelTreesWriteAndReadBack) {
    const int depth = 30000;
    tolva_test::CostGuard guard("XmlDorvo.DeepSubmodelTreesWriteAndReadBack", 1024);
    QUV_resetWorkCounts();
    QUV_network net;
    QUV_submodelTable& table = net.GetSubmodelTable();
    int inner = QUV_MAIN_SUBMODEL;
    for (int i = 0; i < depth; ++i) {
        inner = table.AddSubmodel(inner, ("S" + std::to_string(i)).c_str());
        ASSERT_GE(inner, 0) << i;
    }
    const int node = net.AddNode(QUV_TYPE_CPT, "Deep");
    ASSERT_EQ(net.GetNode(node)->SetSubmodel(inner), 0);
    std::string first;
    ASSERT_EQ(net.WriteString(first), 0);
    // About ten lines per level, none indented past the cap.
    EXPECT_LT(first.size(), static_cast<size_t>(depth) * 10 * (XmlWriter::kMaxIndentation + 60));
    const std::string capped = "\n" + std::string(XmlWriter::kMaxIndentation, '\t');
    EXPECT_NE(first.find(capped + "<submodel id=\"S" + std::to_string(depth - 1) + "\">"), std::string::npos);
    EXPECT_EQ(first.find(capped + "\t"), std::string::npos);

    QUV_network back;
    ASSERT_EQ(back.ReadString(first.c_str()), 0) << Log(back);
    const QUV_submodelTable& read = back.GetSubmodelTable();
    int levels = 0;
    for (int s = back.GetNode(back.FindNode("Deep"))->GetSubmodel(); s != QUV_MAIN_SUBMODEL; s = read.GetParent(s)) {
        ASSERT_GE(s, 0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    std::string second;
    ASSERT_EQ(back.WriteString(second), 0);
    EXPECT_EQ(first, second);
    // Built, written, read and written again: a few looks at each submodel in each.
    // A submodel is looked up by its id at least once when it is built and once when it is read.
    EXPECT_GE(QUV_getWorkCount(QUV_WORK_SUBMODEL_STEP), 2 * depth);
    EXPECT_LE(QUV_getWorkCount(QUV_WORK_SUBMODEL_STEP), 40 * depth);
}
