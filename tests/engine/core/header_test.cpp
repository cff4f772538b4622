/*
 * Exercises small value classes that hold text and display data: an identifier with name and
 * comment, ordered name/value properties, titled links, and screen settings. Every test builds its
 * own objects, so tests share no state and can run in any order. Inside a test the calls build on
 * each other, and an index or count checked late depends on the adds, inserts and deletes before
 * it. Refusals are matched by exact negative code, often followed by a check that the object did
 * not change.
 */
#include "core/header.h"

#include <gtest/gtest.h>

#include <string>

#include "core/documentation.h"
#include "core/screen_info.h"
#include "core/user_properties.h"

namespace {

TEST(Header, ConstructionAndIdCheck) {
    QUV_header h("Node1");
    EXPECT_STREQ(h.GetId(), "Node1");
    EXPECT_STREQ(h.GetName(), "Node1");
    EXPECT_EQ(h.GetComment(), nullptr);
    // Null and empty text are refused with the same code as malformed text, and the id is read
    // back each time because a refused SetId must leave the old one in place.
    for (const char* bad : {"9z", "", static_cast<const char*>(nullptr), "a b"}) {
        EXPECT_EQ(h.SetId(bad), -30);
        EXPECT_STREQ(h.GetId(), "Node1");
    }
    EXPECT_EQ(h.SetId("Other"), 0);
    EXPECT_STREQ(h.GetId(), "Other");
    EXPECT_STREQ(h.GetName(), "Node1");  // the name is separate from the id
    h.ReplaceId("not checked");
    EXPECT_STREQ(h.GetId(), "not checked");
}

TEST(Header, CopiesAreIndependent) {
    QUV_header h("A");
    h.SetComment("note");
    h.SetName(nullptr);
    QUV_header copy(h);
    EXPECT_STREQ(copy.GetComment(), "note");
    EXPECT_EQ(copy.GetName(), nullptr);
    // Equal text at a different address shows that the copy has its own buffer, so the later
    // change to h cannot reach it.
    EXPECT_NE(copy.GetComment(), h.GetComment());
    h.SetComment("changed");
    EXPECT_STREQ(copy.GetComment(), "note");
    QUV_header other("B");
    other = h;
    EXPECT_STREQ(other.GetId(), "A");
    EXPECT_STREQ(other.GetComment(), "changed");
}

// A derived header can tighten SetId; the base calls reach it through the virtual slot.
class StrictHeader : public QUV_header {
public:
    using QUV_header::QUV_header;
    // Null is tested first so that text[0] is never read through it. Empty text fails the
    // comparison with 'N', so both give -32 without reaching the base check.
    int SetId(const char* text) override { return text && text[0] == 'N' ? QUV_header::SetId(text) : -32; }
};

TEST(Header, SetIdIsOverridable) {
    StrictHeader strict("N1");
    QUV_header& base = strict;
    EXPECT_EQ(base.SetId("M1"), -32);
    EXPECT_EQ(base.SetId("N2"), 0);
    EXPECT_STREQ(base.GetId(), "N2");
}

TEST(UserProperties, AddMovesChangedPropertyToTheEnd) {
    QUV_userProperties p;
    EXPECT_EQ(p.AddProperty("A", "1"), 0);
    EXPECT_EQ(p.AddProperty("B", "2"), 0);
    // A leaves index 0 and is appended with its new value, so B slides down to 0 and the count
    // stays at 2.
    EXPECT_EQ(p.AddProperty("A", "3"), 0);
    ASSERT_EQ(p.GetNumberOfItems(), 2);
    EXPECT_STREQ(p.GetName(0), "B");
    EXPECT_STREQ(p.GetValue(0), "2");
    EXPECT_STREQ(p.GetName(1), "A");
    EXPECT_STREQ(p.GetValue(1), "3");
    EXPECT_EQ(p.AddProperty("bad name", "x"), -2);
    EXPECT_EQ(p.GetNumberOfItems(), 2);
    EXPECT_EQ(p.FindProperty("A"), 1);
    EXPECT_EQ(p.FindProperty("C"), -2);
}

TEST(UserProperties, IntPropertiesReadWholeNumbersOnly) {
    QUV_userProperties p;
    p.AddProperty("Whole", " 42");
    p.AddProperty("Trailing", "12x");
    p.AddProperty("Empty", "");
    p.AddProperty("Later", nullptr);  // readers fill values in afterwards
    p.AddProperty("Huge", "99999999999");
    EXPECT_EQ(p.GetIntProperty("Whole", -1), 42);
    EXPECT_EQ(p.GetIntProperty("Trailing", -1), -1);
    // Empty text reads as 0, whereas a null value counts as no value and yields the caller's
    // default.
    EXPECT_EQ(p.GetIntProperty("Empty", -1), 0);
    EXPECT_EQ(p.GetIntProperty("Later", -1), -1);
    EXPECT_EQ(p.GetIntProperty("Huge", -1), -1);
    EXPECT_EQ(p.GetIntProperty("Missing", 7), 7);
    EXPECT_EQ(p.ChangePropertyValue(3, "5"), 0);
    EXPECT_EQ(p.GetIntProperty("Later", -1), 5);
    EXPECT_EQ(p.ChangePropertyValue(9, "5"), -2);
}

TEST(UserProperties, InsertDeleteAndRename) {
    QUV_userProperties p;
    for (const char* name : {"A", "B", "C"}) p.AddProperty(name, name);
    EXPECT_EQ(p.InsertProperty(1, "B", "b"), 0);  // held at index: value only
    EXPECT_STREQ(p.GetValue(1), "b");
    // Removing A from A, B, C turns index 3 into 2, which gives B, C, A. An index equal to the
    // count is accepted and means the end.
    EXPECT_EQ(p.InsertProperty(3, "A", "a"), 0);  // held before index: index shifts down
    EXPECT_STREQ(p.GetName(2), "A");
    EXPECT_STREQ(p.GetName(0), "B");
    EXPECT_EQ(p.InsertProperty(0, "D", "d"), 0);
    EXPECT_STREQ(p.GetName(0), "D");
    EXPECT_EQ(p.GetNumberOfItems(), 4);
    EXPECT_EQ(p.InsertProperty(9, "E", "e"), -2);
    EXPECT_EQ(p.ChangePropertyName(0, "B"), -2);  // duplicate
    EXPECT_EQ(p.ChangePropertyName(0, "E"), 0);
    EXPECT_EQ(p.DeleteProperty(4), -2);
    EXPECT_EQ(p.DeleteProperty(0), 0);
    EXPECT_EQ(p.GetNumberOfItems(), 3);
    EXPECT_EQ(p.GetNames().GetSize(), p.GetValues().GetSize());
    p.Clear();
    EXPECT_EQ(p.GetNumberOfItems(), 0);
}

TEST(Documentation, LinksKeepTitlesAndPathsTogether) {
    QUV_documentation d;
    EXPECT_EQ(d.Add("Manual", nullptr), 0);
    EXPECT_EQ(d.SetPath(0, "/doc/manual.pdf"), 0);
    EXPECT_EQ(d.Insert(0, "Intro", "intro.html"), 0);
    EXPECT_EQ(d.Insert(5, "X", "x"), -2);
    EXPECT_EQ(d.GetCount(), 2);
    EXPECT_EQ(d.FindTitle("Manual"), 1);
    // Inserting Intro at 0 moved Manual to 1, and its path had to move with it.
    EXPECT_STREQ(d.GetPath(1), "/doc/manual.pdf");
    EXPECT_EQ(d.SetTitle(2, "x"), -2);
    EXPECT_EQ(d.Delete(0), 0);
    EXPECT_STREQ(d.GetTitle(0), "Manual");
    EXPECT_EQ(d.Delete(3), -2);
    d.Clear();
    EXPECT_EQ(d.GetCount(), 0);
}

TEST(ScreenInfo, FillUnsetTakesOnlyWhatIsMissing) {
    QUV_screenInfo fresh;
    EXPECT_EQ(fresh.color, static_cast<int>(0x80000001u));
    QUV_screenInfo defaults;
    defaults.centerX = 500;
    defaults.centerY = 600;
    defaults.width = 76;
    defaults.height = 36;
    defaults.color = 0xE5F6F7;
    defaults.font = 1;
    defaults.align = 2;
    defaults.barChart = true;
    defaults.barChartWidth = 128;

    QUV_screenInfo node;
    node.color = 0x0000FF;
    node.height = 50;
    node.FillUnset(defaults);
    // Position is not inherited: the node keeps 0, 0 although the defaults hold 500, 600.
    EXPECT_EQ(node.centerX, 0);
    EXPECT_EQ(node.centerY, 0);
    EXPECT_EQ(node.width, 76);
    EXPECT_EQ(node.height, 50);
    EXPECT_EQ(node.color, 0x0000FF);
    EXPECT_EQ(node.font, 1);
    EXPECT_EQ(node.align, 2);
    EXPECT_TRUE(node.barChart);
    EXPECT_EQ(node.barChartWidth, 128);
    // The defaults never set this field themselves, so there is nothing to take and the marker
    // remains.
    EXPECT_EQ(node.barChartHeight, QUV_screenInfo::Unset);
    EXPECT_EQ(node.selectionColor, QUV_screenInfo::Unset);

    QUV_screenInfo sized;
    sized.FillUnsetSize(defaults);
    EXPECT_EQ(sized.width, 76);
    EXPECT_EQ(sized.height, 36);
    EXPECT_EQ(sized.color, QUV_screenInfo::Unset);
    EXPECT_FALSE(sized.barChart);
}

}  // namespace
