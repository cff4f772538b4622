/*
 * Checks the free identifier functions, the string array and the identifier array derived from it,
 * against literal inputs and expected results, with one seeded random run for the repairs. The
 * array tests make an edit, check its return code, 0 for done and -2 for refused, and then compare
 * the whole contents as a vector, so a refused edit that still changed something shows up. The
 * identifier array adds checks on top of the string array, and tests that need bad entries in it
 * call the base class's Add by its qualified name to get past them.
 */
#include "core/string_array.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A null entry is written as "<null>", which keeps it apart from an empty one and avoids building
// a std::string from a null pointer.
std::vector<std::string> Entries(const QUV_stringArray& a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(a.At(i) ? a.At(i) : "<null>");
    return out;
}

TEST(Identifiers, ValidityTable) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Bytes from 0x80 up count as letters, so a lone "\x80" passes although it is not complete
    // UTF-8. Digits and the underscore are accepted after the first character but not as the first
    // one.
    const Case cases[] = {
        {"A", true},          {"a1", true},        {"x_y", true},  {"\xC3\xA9t\xC3\xA9", true},
        {"a\xE2\x82\xAC", true}, {"1a", false},     {"_a", false},  {"a-b", false},
        {"a b", false},       {"", false},         {nullptr, false}, {"a\tb", false},
        {"Z9_", true},        {"\x80", true},      {"a.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(QUV_isValidId(c.text), c.valid) << (c.text ? c.text : "null");
    // The second argument says whether the character stands first: '7' is refused with true and
    // accepted with false.
    EXPECT_TRUE(QUV_isIdChar(0xC3, true));
    EXPECT_FALSE(QUV_isIdChar('7', true));
    EXPECT_TRUE(QUV_isIdChar('7', false));
    EXPECT_TRUE(QUV_isIdChar('_', false));
    EXPECT_FALSE(QUV_isIdChar('-', false));
}

TEST(Identifiers, RepairExamples) {
    struct Case {
        const char* in;
        const char* out;
        bool result;
    };
    // The result says whether the text is valid afterwards, so the untouched "abc" gives true and
    // the empty text, which stays empty, gives false. "123" grows by one character, while "1a-b"
    // and "_k" have their first character overwritten.
    for (Case c : {Case{"123", "x123", true}, Case{"1a-b", "xa_b", true}, Case{"a b", "a_b", true},
                   Case{"_k", "xk", true}, Case{"abc", "abc", true}, Case{"", "", false}}) {
        std::string s = c.in;
        EXPECT_EQ(QUV_makeValidId(s), c.result) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
    // The char* form works inside the caller's buffer and cannot lengthen the text, so "123"
    // becomes "x23" here and not "x123" as above.
    for (Case c : {Case{"123", "x23", true}, Case{"1a-b", "xa_b", true}, Case{"", "", false}}) {
        std::string s = c.in;
        EXPECT_EQ(QUV_makeValidId(s.data()), c.result) << c.in;
        EXPECT_STREQ(s.c_str(), c.out);
    }
    EXPECT_FALSE(QUV_makeValidId(static_cast<char*>(nullptr)));
    // This form puts the prefix in front of a bad first character instead of overwriting it:
    // "1a-b" keeps its 1 and becomes "x1a_b". An empty text becomes the prefix alone.
    for (Case c : {Case{"", "x", true}, Case{"1a-b", "x1a_b", true}, Case{"_k", "x_k", true},
                   Case{"ok", "ok", true}, Case{"\xC3z y", "\xC3z_y", true}}) {
        std::string s = c.in;
        QUV_makeValidIdWithPrefix(s, 'x');
        EXPECT_EQ(s, c.out) << c.in;
    }
    struct IndexCase {
        const char* in;
        int index;
        const char* out;
        bool result;
    };
    // Here the result says that the text needed repair, not that it is now valid: "ok" gives
    // false, and "1abc" with index -1 gives true although it comes back unchanged. A negative
    // index adds no prefix. In the last case the three bytes each become an underscore after
    // "o__12__", so bytes from 0x80 up are replaced here too.
    for (IndexCase c : {IndexCase{"1abc", 3, "o__3__1abc", true}, IndexCase{"", 3, "o__3__", true},
                        IndexCase{"a b", 3, "o__3__a_b", true}, IndexCase{"a b", -1, "a_b", true},
                        IndexCase{"1abc", -1, "1abc", true}, IndexCase{"ok", 3, "ok", false},
                        IndexCase{"\xC3\xA9-", 12, "o__12_____", true}}) {
        std::string s = c.in;
        EXPECT_EQ(QUV_makeValidIdWithIndex(s, c.index), c.result) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
    EXPECT_EQ(QUV_makeId("State", 0), "State0");
    // A null or empty base counts as "x". A negative number is not appended, so "2nd" with -1 only
    // has its first character replaced.
    EXPECT_EQ(QUV_makeId(nullptr, 5), "x5");
    EXPECT_EQ(QUV_makeId("", 5), "x5");
    EXPECT_EQ(QUV_makeId("2nd", -1), "xnd");
    // A long base is kept whole: there is no fixed buffer to cut it to.
    std::string longBase(5000, 'a');
    EXPECT_EQ(QUV_makeId(longBase.c_str(), 12), longBase + "12");
}

// Whatever bytes come in, the repairs give valid identifiers, and valid ones are left alone.
TEST(Identifiers, RepairsAlwaysGiveValidIds) {
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 rng(99);
    const std::string alphabet = std::string("aZ09_ -.#\t") + "\xC3\xA9\x80\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 1 to 6. Zero is left out because QUV_makeValidId returns false for an
        // empty text.
        int length = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
        bool wasValid = QUV_isValidId(text.c_str());

        std::string a = text;
        EXPECT_TRUE(QUV_makeValidId(a));
        EXPECT_TRUE(QUV_isValidId(a.c_str())) << text;
        if (wasValid) {
            EXPECT_EQ(a, text);
        }

        std::string b = text;
        QUV_makeValidIdWithPrefix(b, 'x');
        EXPECT_TRUE(QUV_isValidId(b.c_str())) << text;
        if (wasValid) {
            EXPECT_EQ(b, text);
        }

        std::string c = text;
        EXPECT_EQ(QUV_makeValidIdWithIndex(c, 4), !wasValid);
        EXPECT_TRUE(QUV_isValidId(c.c_str())) << text;

        // The number is -1, 0 or 1, which covers ids made without a number as well as with one.
        std::string d = QUV_makeId(text.c_str(), static_cast<int>(rng() % 3) - 1);
        EXPECT_TRUE(QUV_isValidId(d.c_str())) << text;
    }
}

TEST(StringArray, EditsAndRanges) {
    QUV_stringArray a;
    EXPECT_EQ(a.Add("b"), 0);
    EXPECT_EQ(a.Insert(0, "a"), 0);
    EXPECT_EQ(a.Insert(2, "c"), 0);  // at count: appends
    // With three entries, Insert takes positions 0 to 3, while SetString and Delete take 0 to 2.
    EXPECT_EQ(a.Insert(4, "z"), -2);
    EXPECT_EQ(a.Insert(-1, "z"), -2);
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(a.SetString(3, "z"), -2);
    EXPECT_EQ(a.SetString(1, "B"), 0);
    EXPECT_EQ(a.Delete(3), -2);
    EXPECT_EQ(a.Delete(0), 0);
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"B", "c"}));
    EXPECT_EQ(a.At(2), nullptr);
    EXPECT_EQ(a.At(-1), nullptr);
    EXPECT_EQ(a.DeleteByContent("zz"), -2);
    EXPECT_EQ(a.DeleteByContent(nullptr), -2);
    EXPECT_EQ(a.DeleteByContent("B"), 0);
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"c"}));
}

TEST(StringArray, OwnsCopiesOfItsTexts) {
    char text[] = "abc";
    QUV_stringArray a;
    a.Add(text);
    text[0] = 'X';
    EXPECT_STREQ(a.At(0), "abc");
    QUV_stringArray b(a);
    // Comparing the pointers shows that the copy has storage of its own; equal texts alone would
    // not.
    EXPECT_NE(b.At(0), a.At(0));
    b.SetString(0, "changed");
    EXPECT_STREQ(a.At(0), "abc");
    QUV_stringArray c{"p", nullptr, "q"};
    c = a;
    EXPECT_EQ(Entries(c), (std::vector<std::string>{"abc"}));
    // Self-assignment must not release the entries before they are read.
    c = c;
    EXPECT_EQ(Entries(c), (std::vector<std::string>{"abc"}));
}

TEST(StringArray, FindSkipsNullEntries) {
    QUV_stringArray a{nullptr, "", "x", "x"};
    // The null at position 0 matches neither "" nor a null argument, and of the two "x" entries
    // the first is reported.
    EXPECT_EQ(a.Find(""), 1);
    EXPECT_EQ(a.Find("x"), 2);
    EXPECT_EQ(a.Find(nullptr), -2);
    EXPECT_EQ(a.Find("y"), -2);
    EXPECT_EQ(QUV_stringArray().Find("x"), -2);
}

TEST(StringArray, PermuteMovesEntries) {
    QUV_stringArray a{"a", "b", "c"};
    QUV_intArray order;
    // Position i receives the old entry order[i]: 2, 0, 1 turns a, b, c into c, a, b.
    for (int v : {2, 0, 1}) order.Add(v);
    const char* c = a.At(2);
    EXPECT_EQ(a.Permute(order), 0);
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(a.At(0), c);  // moved, not copied
    // The order is now 2, 2, 1, which repeats 2 and lacks 0. Below it is also cut shorter than the
    // array. Both are refused before an entry moves.
    order[1] = 2;
    EXPECT_EQ(a.Permute(order), -2);
    order.SetSize(2);
    EXPECT_EQ(a.Permute(order), -2);
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(IdArray, ChecksIdentifiersAndDuplicates) {
    QUV_idArray ids;
    EXPECT_EQ(ids.Add("a"), 0);
    EXPECT_EQ(ids.Add("a"), 0);  // duplicates pass through Add
    EXPECT_EQ(ids.Add("b"), 0);
    EXPECT_EQ(ids.Add("1x"), -2);
    EXPECT_EQ(ids.Insert(0, "a-b"), -2);
    EXPECT_EQ(ids.Insert(3, "bad id"), -2);  // at count: still checked
    EXPECT_EQ(ids.SetString(2, "a"), -2);    // held at another position
    EXPECT_EQ(ids.SetString(2, "b"), 0);     // its own position is fine
    EXPECT_EQ(ids.SetString(2, "c"), 0);
    EXPECT_EQ(ids.SetString(7, "d"), -2);
    EXPECT_EQ(ids.Add(""), -2);
    EXPECT_EQ(ids.Add(nullptr), -2);
    EXPECT_EQ(ids.Insert(0, ""), -2);
    EXPECT_EQ(ids.SetString(0, ""), -2);
    EXPECT_EQ(Entries(ids), (std::vector<std::string>{"a", "a", "c"}));

    // Checks go through the virtual slots also when the array is reached as a string array.
    QUV_stringArray& base = ids;
    EXPECT_EQ(base.Add("no good"), -2);
    EXPECT_EQ(base.Insert(3, "9"), -2);
    EXPECT_EQ(ids.GetSize(), 3);
}

TEST(IdArray, AllowEmptyAcceptsEmptyEntries) {
    QUV_idArray ids;
    // FillEmpty also switches on the acceptance of empty entries, which a new array refuses.
    ids.FillEmpty(3);
    EXPECT_TRUE(ids.GetAllowEmpty());
    EXPECT_EQ(Entries(ids), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(ids.Add(""), 0);
    EXPECT_EQ(ids.Insert(0, nullptr), 0);
    EXPECT_EQ(ids.SetString(1, ""), 0);
    EXPECT_EQ(ids.SetString(1, "ok"), 0);
    EXPECT_EQ(ids.Add("bad one"), -2);
    ids.FillEmpty(-1);
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_STREQ(ids.At(i), "");
    QUV_idArray copy(ids);
    EXPECT_TRUE(copy.GetAllowEmpty());
    QUV_idArray assigned;
    // A new array refuses empty entries, so the assignment has to bring over the flag along with
    // the entries.
    assigned.Add("q");
    assigned = ids;
    EXPECT_TRUE(assigned.GetAllowEmpty());
    EXPECT_EQ(assigned.GetSize(), ids.GetSize());
}

TEST(IdArray, GeneratedIds) {
    QUV_idArray ids;
    ids.AddGenerated("State", 0);
    ids.AddGenerated("State", 1);
    // The last argument is the position, the one before it the number in the id.
    EXPECT_EQ(ids.InsertGenerated("Choice", 7, 1), 0);
    EXPECT_EQ(ids.InsertGenerated("Choice", 8, 9), -2);
    EXPECT_EQ(Entries(ids), (std::vector<std::string>{"State0", "Choice7", "State1"}));
}

TEST(IdArray, MakeUniqueRepairsOnlyBadEntries) {
    QUV_idArray source;
    // Names as a foreign file gives them, stored past the identifier checks.
    for (const char* text : {"ok", "1st", "", "ok", "a b", "_u"}) source.QUV_stringArray::Add(text);
    source.QUV_stringArray::Add(nullptr);
    QUV_idArray destination;
    // The two empty entries and the flag set here must both be gone after MakeUnique.
    destination.FillEmpty(2);
    source.MakeUnique(destination);
    EXPECT_FALSE(destination.GetAllowEmpty());
    // Repeated texts stay repeated: "ok" appears twice, and the empty and the null entry both
    // become "x".
    EXPECT_EQ(Entries(destination), (std::vector<std::string>{"ok", "x1st", "x", "ok", "a_b", "x_u", "x"}));
}

TEST(IdArray, FixIdsReplacesBadAndRepeatedEntries) {
    QUV_idArray ids;
    for (const char* text : {"a", "b", "a"}) ASSERT_EQ(ids.Add(text), 0);
    // Entries stored past the checks, as a raw string array may hold them.
    ids.QUV_stringArray::Add("bad id");
    ids.QUV_stringArray::Add("");
    ids.QUV_stringArray::Add("b");
    ids.FixIds();
    // A replaced entry is named "id" plus its own position. The first "a" and "b" keep their
    // names; the later ones are replaced as repeats.
    EXPECT_EQ(Entries(ids), (std::vector<std::string>{"a", "b", "id2", "id3", "id4", "id5"}));

    QUV_idArray loose;
    // A count of 0 adds no entry but still sets the flag, so FixIds leaves the empty entry alone.
    loose.FillEmpty(0);
    for (const char* text : {"a", "", "b"}) ASSERT_EQ(loose.Add(text), 0);
    loose.FixIds();
    EXPECT_EQ(Entries(loose), (std::vector<std::string>{"a", "", "b"}));
    // The second argument is the position the text is meant for: "b" is fine at 2, where it
    // already stands, and refused at 0. With -1 the duplicate check is skipped, but the identifier
    // check still applies.
    EXPECT_TRUE(loose.IsValidEntry("", 0));
    EXPECT_TRUE(loose.IsValidEntry("b", 2));
    EXPECT_FALSE(loose.IsValidEntry("b", 0));
    EXPECT_TRUE(loose.IsValidEntry("b", -1));
    EXPECT_FALSE(loose.IsValidEntry("9", -1));
}

}  // namespace
