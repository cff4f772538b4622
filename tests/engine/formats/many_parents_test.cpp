// A short file whose node names many parents and gives a few values: every reader refuses it before
// it builds a table of the parents' size (27 binary parents: 2^28 entries, 2 GB), and reads the same
// file with few parents, or with a table past the large size that the file does fill.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "cost_guard.h"
#include "formats/foreign_files.h"

using foreign::Log;
using foreign::Parents;

namespace {

// Each file has the parents P0 .. P(count-1), nodes of two outcomes, and a child X of two outcomes whose
// table gets the values given (separated as the format separates them).

std::string Names(int count, const char* separator) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? separator : "") + ("P" + std::to_string(i));
    return out;
}

// count values 0.5 (the first of each pair 0.25 and the second 0.75 when pairs), separated.
std::string Values(long long count, const char* separator) {
    std::string out;
    out.reserve(static_cast<size_t>(count) * 5);
    for (long long i = 0; i < count; ++i) {
        if (i) out += separator;
        out += i % 2 ? "0.75" : "0.25";
    }
    return out;
}

std::string Hugin(int count, const std::string& data, const char* kind = "node") {
    std::string text = "net\n{\n}\n";
    for (int i = 0; i < count; ++i) text += "node P" + std::to_string(i) + "\n{\n states = (\"a\" \"b\");\n}\n";
    text += std::string(kind) + " X\n{\n" + (std::string(kind) == "utility" ? "" : " states = (\"a\" \"b\");\n") + "}\n";
    for (int i = 0; i < count; ++i) text += "potential (P" + std::to_string(i) + ") { data = (0.5 0.5); }\n";
    return text + "potential (X | " + Names(count, " ") + ") {" + data + "}\n";
}

std::string Msbn(int count, const std::string& body, const std::string& before = "") {
    std::string text = "belief network \"n\"\n";
    for (int i = 0; i <= count; ++i) {
        text += "node " + (i < count ? "P" + std::to_string(i) : std::string("X")) +
                " { type : discrete [ 2 ] = { \"a\", \"b\" }; }\n";
    }
    for (int i = 0; i < count; ++i) text += "probability ( P" + std::to_string(i) + " ) { 0.5, 0.5; }\n";
    return text + before + "probability ( X | " + Names(count, ", ") + " ) " + body + "\n";
}

std::string Netica(int count, const std::string& fields) {
    std::string text = "bnet n {\n";
    for (int i = 0; i < count; ++i) {
        text += "node P" + std::to_string(i) + " { discrete = TRUE; states = (a, b); parents = (); probs = (0.5, 0.5); };\n";
    }
    return text + "node X { discrete = TRUE; states = (a, b); parents = (" + Names(count, ", ") + "); " + fields +
           " };\n};\n";
}

std::string Xmlbif(int count, const std::string& values) {
    std::string text = "<BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME>\n";
    for (int i = 0; i <= count; ++i) {
        text += "<VARIABLE TYPE=\"nature\"><NAME>" + (i < count ? "P" + std::to_string(i) : std::string("X")) +
                "</NAME><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME></VARIABLE>\n";
    }
    for (int i = 0; i < count; ++i) text += "<DEFINITION><FOR>P" + std::to_string(i) + "</FOR><TABLE>0.5 0.5</TABLE></DEFINITION>\n";
    text += "<DEFINITION><FOR>X</FOR>";
    for (int i = 0; i < count; ++i) text += "<GIVEN>P" + std::to_string(i) + "</GIVEN>";
    return text + "<TABLE>" + values + "</TABLE></DEFINITION>\n</NETWORK></BIF>\n";
}

std::string Ergo(int count, const std::string& values, long long listed) {
    std::string text = std::to_string(count + 1) + "\n";
    for (int i = 0; i <= count; ++i) text += "2 ";
    text += "\n";
    for (int i = 0; i < count; ++i) text += "0\n";
    text += std::to_string(count);
    for (int i = 1; i <= count; ++i) text += " " + std::to_string(i);
    text += "\n/* Probabilities */\n";
    for (int i = 0; i < count; ++i) text += "2 0.5 0.5\n";
    return text + std::to_string(listed) + " " + values + "\n/* Names */\n" + Names(count, " ") + " X\n";
}

std::string Quv(int count, const std::string& fields, const std::string& costs = "") {
    std::string text = "net n\n{\n";
    for (int i = 0; i < count; ++i) {
        text += " node P" + std::to_string(i) +
                " { TYPE = CPT; DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.5, 0.5); }; };\n";
    }
    text += " node X { " + fields + " };\n";
    if (!costs.empty()) text += " OBSERVATION_COST = { node X { PARENTS = (" + Names(count, ", ") + "); " + costs + " }; };\n";
    return text + "};\n";
}

std::string Ki(int count, const std::string& rows) {
    std::string text = "diagnostic network \"n\"\nkb { NOTES : \"x\"; }\nnodes {\n";
    for (int i = 0; i <= count; ++i) {
        text += " standard " + (i < count ? "P" + std::to_string(i) : std::string("X")) +
                " { type : discrete [ 2 ] = 3 D { standard s0 { NAME : \"a\"; } standard s1 { NAME : \"b\"; } }; }\n";
    }
    text += "}\nnetwork {\n";
    for (int i = 0; i < count; ++i) {
        text += " standard P" + std::to_string(i) + " parent ( ) { PROB : { ( 0 ) ; 0.5, 0.5 ; } }\n";
    }
    return text + " standard X parent ( " + Names(count, ", ") + " ) { PROB : { " + rows + " } }\n}\n";
}

// n rows of the two probabilities of X.
std::string KiRows(long long n) {
    std::string out;
    for (long long i = 0; i < n; ++i) out += "( 0 ) ; 0.25, 0.75 ; ";
    return out;
}

struct Case {
    const char* what;
    const char* extension;
    // The file for a number of parents and the number of X's values it gives; null where the variant
    // has no such reading.
    std::function<std::string(int parents, long long values)> file;
    int refusal;          // the status of the short file with 27 parents
    const char* message;  // the first entry of its log, past the line
};

const std::string kQuvNode = "TYPE = CPT; PARENTS = (";

const Case kCases[] = {
    {"Hugin probabilities", "net", [](int p, long long v) { return Hugin(p, " data = (" + Values(v, " ") + ");"); }, -4,
     "Invalid definition array size for node 'X': expected 268435456 and got 8"},
    {"Hugin utilities", "net",
     [](int p, long long v) { return Hugin(p, " data = (" + Values(v / 2, " ") + ");", "utility"); }, -4,
     "Invalid definition array size for node 'X': expected 134217728 and got 4"},
    {"Hugin without data", "net", [](int p, long long) { return Hugin(p, ""); }, -4,
     "Invalid definition array size for node 'X': expected 268435456 and got 0"},
    {"MSBN rows", "dsc", [](int p, long long v) { return Msbn(p, "{ " + Values(v, ", ") + "; }"); }, -4,
     "The parents of node 'X' give it a table of 268435456 entries, more than the file can fill"},
    {"MSBN utilities", "dsc",
     [](int p, long long v) {
         std::string text = Msbn(p, "{ " + Values(v / 2, ", ") + "; }");
         return text.replace(text.rfind("probability ( X"), std::string("probability").size(), "utility");
     },
     -4, "The parents of node 'X' give it a table of 134217728 entries, more than the file can fill"},
    {"Netica probabilities", "dne", [](int p, long long v) { return Netica(p, "probs = (" + Values(v, ", ") + ");"); },
     -4, "Invalid definition array size for node 'X': expected 268435456 and got 8"},
    {"Netica without probabilities", "dne", [](int p, long long) { return Netica(p, ""); }, -4,
     "Invalid definition array size for node 'X': expected 268435456 and got 0"},
    {"XMLBIF", "bif", [](int p, long long v) { return Xmlbif(p, Values(v, " ")); }, -103,
     "Invalid definition array size for node 'X': expected 268435456 and got 8"},
    {"Ergo", "erg", [](int p, long long v) { return Ergo(p, Values(v, " "), v); }, -2,
     "ERROR:'8' : Invalid table size. The table of node 'Node27' has 268435456 entries"},
    // The count that comes before the values names the whole table: it is not built for a few values.
    // The node has its name only once the names that end the file are read.
    {"Ergo counting the whole table", "erg",
     [](int p, long long v) { return Ergo(p, Values(v, " "), 2LL << p); }, -4,
     "The parents of node 'Node27' give it a table of 268435456 entries, more than the file can fill"},
    {"QUV parents", "quv",
     [](int p, long long v) {
         return Quv(p, kQuvNode + Names(p, ", ") + "); DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (" +
                           Values(v, ", ") + "); };");
     },
     -4, "The parents of node 'X' give it a table of 268435456 entries, more than the file can fill"},
    // Noisy-MAX parameters grow with each parent's outcomes only; a probability table with all of them.
    {"QUV type after parents", "quv",
     [](int p, long long v) {
         return Quv(p, "TYPE = NOISY_MAX; PARENTS = (" + Names(p, ", ") +
                           "); TYPE = CPT; DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (" + Values(v, ", ") +
                           "); };");
     },
     -4, "The parents of node 'X' give it a table of 268435456 entries, more than the file can fill"},
    {"QUV cost parents", "quv",
     [](int p, long long v) {
         return Quv(p, "TYPE = CPT; DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.5, 0.5); };",
                    "COSTS = (" + Values(v / 2, ", ") + ");");
     },
     -4, "The cost parents of node 'X' give it a cost table of 134217728 entries, more than the file can fill"},
    {"KI", "dxp", [](int p, long long v) { return Ki(p, KiRows(v / 2)); }, -4,
     "The parents of node 'X' give it a table of 268435456 entries, more than the file can fill"},
};

// The first entry of the log without the line the text readers put in front.
std::string FirstMessage(const QUV_network& net) {
    if (net.GetLogger().GetNumberOfEntries() == 0) return "";
    std::string first = net.GetLogger().GetMessage(0);
    if (first.rfind("(line ", 0) == 0) first = first.substr(first.find(") : ") + 4);
    if (first.rfind("Error at ", 0) == 0) first = first.substr(first.find(": ") + 2);
    return first;
}

TEST(ManyParents, AShortFileNamingManyParentsIsRefusedBeforeItsTableIsBuilt) {
    // A table of the parents' size would take far more than the budget, or far longer.
    tolva_test::CostGuard guard("ManyParents.AShortFileNamingManyParents...", 64);
    for (const Case& c : kCases) {
        const std::string text = c.file(27, 8);
        ASSERT_LT(text.size(), 6000u) << c.what;
        QUV_network net;
        net.AddNode(QUV_TYPE_CPT, "Kept");
        EXPECT_EQ(foreign::ReadText(net, text, c.extension), c.refusal) << c.what << "\n" << Log(net);
        EXPECT_EQ(FirstMessage(net), c.message) << c.what << "\n" << Log(net);
        EXPECT_EQ(net.GetLogger().GetCode(0), c.refusal == -103 ? -103 : c.refusal == -2 ? -2 : -4) << c.what;
        EXPECT_EQ(net.FindNode("Kept"), 0) << c.what;
    }
}

TEST(ManyParents, FewParentsAreReadAsTheFileGivesThem) {
    for (const Case& c : kCases) {
        const std::string text = c.file(2, 8);
        QUV_network net;
        // A file without a table for X gives it the default one.
        ASSERT_EQ(foreign::ReadText(net, text, c.extension), 0) << c.what << "\n" << Log(net);
        const std::string& name = c.what;
        if (name == "QUV cost parents") {
            EXPECT_EQ(net.GetNode(net.FindNode("X"))->GetCostParents().GetSize(), 2) << c.what;
        } else {
            EXPECT_EQ(Parents(net, "X"), "P0 P1") << c.what;
        }
    }
}

// Netica counts a table with the states its block gives each node, here three each (named, or
// intervals that levels alone give), not the two a new node holds, which would count 2^20 entries and
// let a table past the int range be built.
TEST(ManyParents, NeticaCountsTheStatesItsNodesWillHave) {
    std::string text = "bnet n {\n";
    for (int i = 0; i < 19; ++i) {
        text += "node P" + std::to_string(i) + " { discrete = TRUE; " +
                (i % 2 ? "levels = (0, 1, 2, 3);" : "states = (a, b, c);") + " parents = (); };\n";
    }
    text += "node X { discrete = TRUE; states = (a, b); parents = (" + Names(19, ", ") + "); probs = (" +
            Values(8, ", ") + "); };\n};\n";
    tolva_test::CostGuard guard("ManyParents.NeticaCountsTheStatesItsNodesWillHave", 64);
    QUV_network net;
    EXPECT_EQ(foreign::ReadText(net, text, "dne"), -4) << Log(net);
    EXPECT_EQ(FirstMessage(net), "Invalid definition array size for node 'X': expected more than 2147483647 and got 8")
        << Log(net);
    // The same parents with few enough of them: their states and intervals are the file's.
    QUV_network few;
    const std::string fewText = text.substr(0, text.find("node P4 ")) + "node X { discrete = TRUE; states = (a, b); "
                               "parents = (P0, P1, P2, P3); };\n};\n";
    ASSERT_EQ(foreign::ReadText(few, fewText, "dne"), 0) << Log(few);
    EXPECT_EQ(few.GetNode(few.FindNode("X"))->GetDefinition()->GetParameters()->GetSize(), 2 * 81);
}

// In the older text format a node's outcomes follow its parents: they multiply the table the parents
// gave it, and are counted as well. The file is long enough for the parents' table, not for the
// table a thousand outcomes would make of it.
TEST(ManyParents, OutcomesNamedAfterTheParentsAreCountedToo) {
    std::string states;
    for (int i = 0; i < 1000; ++i) states += (i ? ", s" : "s") + std::to_string(i);
    const std::string text = "// " + std::string(5 << 20, 'x') + "\n" +
                             Quv(20, kQuvNode + Names(20, ", ") + "); DEFINITION = { NAMESTATES = (" + states +
                                         "); PROBABILITIES = (0.5, 0.5); };");
    tolva_test::CostGuard guard("ManyParents.OutcomesNamedAfterTheParents...", 128);
    QUV_network net;
    EXPECT_EQ(foreign::ReadText(net, text, "quv"), -4) << Log(net);
    EXPECT_EQ(FirstMessage(net), "The parents of node 'X' give it a table of 1048576000 entries, more than the file can fill")
        << Log(net);
}

// Files of many children, each with the parents P0 .. P(parents-1) and two outcomes, whose tables are
// given `values` values each (none when negative), after `padding` bytes of comment lines.
std::string ManyChildren(const std::string& extension, int parents, int children, long long values,
                         size_t padding) {
    const bool given = values >= 0;
    std::string text;
    const std::string line = std::string(extension == "net" ? "%" : "//") + std::string(98, 'x') + "\n";
    for (size_t n = 0; n < padding; n += line.size()) text += line;
    auto each = [](int count, const std::function<std::string(const std::string&)>& item) {
        std::string out;
        for (int i = 0; i < count; ++i) out += item(std::to_string(i));
        return out;
    };
    const std::string twoStates = "{ type : discrete [ 2 ] = 3 D { standard s0 { NAME : \"a\"; } standard s1 "
                                  "{ NAME : \"b\"; } }; }\n";
    if (extension == "net") {
        text += "net\n{\n}\n" + each(parents, [](auto i) { return "node P" + i + " { states = (\"a\" \"b\"); }\n"; }) +
                each(children, [](auto i) { return "node C" + i + " { states = (\"a\" \"b\"); }\n"; }) +
                each(parents, [](auto i) { return "potential (P" + i + ") { data = (0.5 0.5); }\n"; });
        return text + each(children, [&](auto i) {
                   return "potential (C" + i + " | " + Names(parents, " ") + ") {" +
                          (given ? " data = (" + Values(values, " ") + ");" : "") + " }\n";
               });
    }
    if (extension == "dsc") {
        text += "belief network \"n\"\n" +
                each(parents, [](auto i) { return "node P" + i + " { type : discrete [ 2 ] = { \"a\", \"b\" }; }\n"; }) +
                each(children, [](auto i) { return "node C" + i + " { type : discrete [ 2 ] = { \"a\", \"b\" }; }\n"; }) +
                each(parents, [](auto i) { return "probability ( P" + i + " ) { 0.5, 0.5; }\n"; });
        return text + each(children, [&](auto i) {
                   return "probability ( C" + i + " | " + Names(parents, ", ") + " )" +
                          (given ? " { " + Values(values, ", ") + "; }\n" : ";\n");
               });
    }
    if (extension == "dne") {
        text += "bnet n {\n" + each(parents, [](auto i) {
                    return "node P" + i + " { discrete = TRUE; states = (a, b); parents = (); probs = (0.5, 0.5); };\n";
                });
        return text + each(children, [&](auto i) {
                   return "node C" + i + " { discrete = TRUE; states = (a, b); parents = (" + Names(parents, ", ") + "); " +
                          (given ? "probs = (" + Values(values, ", ") + "); " : "") + "};\n";
               }) + "};\n";
    }
    if (extension == "quv") {
        text += "net n\n{\n" + each(parents, [](auto i) {
                    return " node P" + i + " { TYPE = CPT; DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.5, 0.5); }; };\n";
                });
        return text + each(children, [&](auto i) {
                   return " node C" + i + " { TYPE = CPT; PARENTS = (" + Names(parents, ", ") +
                          "); DEFINITION = { NAMESTATES = (a, b); " +
                          (given ? "PROBABILITIES = (" + Values(values, ", ") + "); " : "") + "}; };\n";
               }) + "};\n";
    }
    // KI
    text += "diagnostic network \"n\"\nkb { NOTES : \"x\"; }\nnodes {\n" +
            each(parents, [&](auto i) { return " standard P" + i + " " + twoStates; }) +
            each(children, [&](auto i) { return " standard C" + i + " " + twoStates; }) + "}\nnetwork {\n" +
            each(parents, [](auto i) { return " standard P" + i + " parent ( ) { PROB : { ( 0 ) ; 0.5, 0.5 ; } }\n"; });
    return text + each(children, [&](auto i) {
               return " standard C" + i + " parent ( " + Names(parents, ", ") + " ) { " +
                      (given ? "PROB : { " + KiRows(values / 2) + "} " : "") + "}\n";
           }) + "}\n";
}

const char* const kTextFormats[] = {"net", "dsc", "dne", "quv", "dxp"};

// The limit of a single table holds for all of them together: a short file of sixteen children, each
// with a table of 2^20 entries (128 MB in all), for which it gives eight values each, fails as soon
// as the first of them does, and builds nothing more.
TEST(ManyParents, ChildrenEachWithinTheLimitAreNotBuiltPastTheFirstFailure) {
    for (const char* extension : kTextFormats) {
        // Per format: the sanitizers hold on to what earlier reads freed.
        tolva_test::CostGuard guard("ManyParents.ChildrenEachWithinTheLimit...", 96);
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, ManyChildren(extension, 19, 16, 8, 0), extension), -4) << extension << "\n"
                                                                                               << Log(net);
        // The first child is refused for its eight values, or, where the arcs are added once every node
        // is read (DNE), the second for the tables of both (2^21 entries and the parents' 19 * 2); the
        // others are read past.
        EXPECT_EQ(FirstMessage(net),
                  std::string(extension) == "dne"
                      ? "The tables read up to node 'C1' would hold 2097190 entries in all, more than the file can fill"
                      : "Invalid definition array size for node 'C0': expected 1048576 and got 8")
            << extension << "\n" << Log(net);
        for (int i = 2; i < 16; ++i) {
            EXPECT_EQ(Log(net).find("'C" + std::to_string(i) + "'"), std::string::npos) << extension << "\n" << Log(net);
        }
    }
}

// Tables the file gives no values for are built to their defaults, within the limit of one table in
// all past what the file can fill: sixteen children of 2^17 entries each (2^21 in all) from a file
// of a few kilobytes are refused, naming the child that goes past; padded to hold values for them
// (two bytes each), the same file is read with every table.
TEST(ManyParents, TablesWithoutValuesAreCountedAgainstTheFileSize) {
    for (const char* extension : kTextFormats) {
        tolva_test::CostGuard guard("ManyParents.TablesWithoutValuesAreCounted...", 128);
        QUV_network net;
        const std::string text = ManyChildren(extension, 16, 16, -1, 0);
        EXPECT_EQ(foreign::ReadText(net, text, extension), -4) << extension << "\n" << Log(net);
        int child = -1;
        long long entries = 0;
        int used = 0;
        const std::string first = FirstMessage(net);
        ASSERT_EQ(std::sscanf(first.c_str(), "The tables read up to node 'C%d' would hold %lld entries in all, more "
                              "than the file can fill%n", &child, &entries, &used), 2)
            << extension << "\n" << Log(net);
        EXPECT_EQ(static_cast<size_t>(used), first.size()) << first;
        EXPECT_GT(entries, (1LL << 20) + static_cast<long long>(text.size()) / 2) << extension;
        // The children before it fit with the parents' tables: eight of them.
        EXPECT_EQ(child, 8) << extension;

        QUV_network padded;
        ASSERT_EQ(foreign::ReadText(padded, ManyChildren(extension, 16, 16, -1, 2u << 20), extension), 0)
            << extension << "\n" << Log(padded);
        for (int i = 0; i < 16; ++i) {
            const std::string id = "C" + std::to_string(i);
            const int handle = padded.FindNode(id.c_str());
            ASSERT_GE(handle, 0) << extension << " " << id;
            EXPECT_EQ(padded.GetNode(handle)->GetDefinition()->GetParameters()->GetSize(), 1 << 17)
                << extension << " " << id;
        }
    }
}

// A table past the large size that the file fills is read whole: the guard counts, it does not cap.
TEST(ManyParents, ALargeTableTheFileFillsIsRead) {
    const long long entries = 1LL << 21;  // 20 parents of two outcomes and X's own two
    for (const Case& c : kCases) {
        const std::string name = c.what;
        if (name.find("without") != std::string::npos || name.find("utilit") != std::string::npos ||
            name.find("cost") != std::string::npos) {
            continue;  // no values to give, or a table of 2^20 entries
        }
        QUV_network net;
        ASSERT_EQ(foreign::ReadText(net, c.file(20, entries), c.extension), 0) << c.what << "\n" << Log(net);
        ASSERT_GE(net.FindNode("X"), 0) << c.what;
        const QUV_doubleMatrix* table = net.GetNode(net.FindNode("X"))->GetDefinition()->GetParameters();
        ASSERT_EQ(table->GetSize(), entries) << c.what;
        // KI rounds every parameter to five decimals, which 0.75 holds but for the last bits.
        EXPECT_DOUBLE_EQ(table->GetData()[entries - 1], 0.75) << c.what;
    }
}

}  // namespace
