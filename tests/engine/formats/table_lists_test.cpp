#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "formats/foreign_files.h"

namespace {

// The text formats, each a file of A (no parents) and B (a child of A) whose table for B is left open
// at "@": the cases fill it with a list that breaks off where a value is due.
struct Format {
    const char* extension;
    const char* file;
    const char* whole;  // B's table as a whole file gives it
};

std::string Fill(const Format& format, const char* table) {
    std::string text = format.file;
    return text.replace(text.find('@'), 1, table);
}

const Format kQuv = {"quv",
                     "net N { node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.25, 0.75); }; }; "
                     "node B { PARENTS = (A); DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = @; }; }; };",
                     "(0.9, 0.1, 0.125, 0.875)"};
const Format kDne = {"dne",
                     "bnet N { node A { states = (a, b); probs = (0.25, 0.75); }; "
                     "node B { states = (a, b); parents = (A); probs = @; }; };",
                     "((0.9, 0.1), (0.125, 0.875))"};
const Format kDsc = {"dsc",
                     "belief network \"n\"\nnode A { type : discrete[2] = { \"a\", \"b\" }; }\n"
                     "node B { type : discrete[2] = { \"a\", \"b\" }; }\n"
                     "probability(A) { 0.25, 0.75; }\nprobability(B | A) { (0) : 0.9, 0.1; @ }\n",
                     "(1) : 0.125, 0.875;"};
const Format kNet = {"net",
                     "net { }\nnode A { states = (\"a\" \"b\"); }\nnode B { states = (\"a\" \"b\"); }\n"
                     "potential (A) { data = (0.25 0.75); }\npotential (B | A) { data = @; }\n",
                     "((0.9 0.1) (0.125 0.875))"};
// Ergo names its nodes only after the tables: B is still Node1 there.
const Format kErg = {"erg", "2 2 2 0 1 1 /* P */ 2 0.25 0.75 4 @ /* N */ A B", "0.9 0.1 0.125 0.875"};

TEST(TextTableLists, AListThatBreaksOffFailsTheReadNamingTheNode) {
    // A token that is no value, a list that ends where a value is due, or a stray word among the values
    // used to be skipped with its statement (or, in Ergo, stop the read without a word), leaving B a
    // uniform or half-filled table. The read fails now, the network keeps what it held, and the log
    // names the node.
    struct Case {
        const Format& format;
        const char* table;
        const char* message;
    };
    const Case cases[] = {
        {kQuv, "(0.9, 0.1, x, 0.875)", "Invalid probability at element 3 of node 'B'"},
        {kQuv, "(0.9, 0.1, 0.125, )", "Invalid probability at element 4 of node 'B'"},
        {kQuv, "(0.9, 0.1, 0.125 junk, 0.875)", "Invalid probability at element 4 of node 'B'"},
        {kQuv, "(0.9, 0.1, 0.125, 0.875 junk)", "Invalid probability at element 5 of node 'B'"},
        {kDne, "((0.9, 0.1), (x, 0.875))", "Invalid probability at element 3 of node 'B'"},
        {kDne, "((0.9, 0.1), (0.125, ))", "Invalid probability at element 4 of node 'B'"},
        {kDne, "((0.9, 0.1), (0.125 junk, 0.875))", "Invalid probability at element 4 of node 'B'"},
        {kDne, "((0.9, 0.1), (0.125, 0.875 junk))", "Invalid probability at element 5 of node 'B'"},
        {kDne, "((0.9, 0.1), (@maybe, 0.875))", "Invalid probability at element 3 of node 'B'"},
        {kDsc, "(1) : x, 0.875;", "Invalid probability at element 3 of node 'B'"},
        {kDsc, "(1) : 0.125, ;", "Invalid definition array size for node 'B': expected 2 and got 1"},
        {kDsc, "(1) : 0.125 junk, 0.875;", "Invalid probability at element 4 of node 'B'"},
        {kDsc, "(1) : 0.125, 0.875 junk;", "Invalid probability at element 5 of node 'B'"},
        {kNet, "((0.9 0.1) (x 0.875))", "Invalid probability at element 3 of node 'B'"},
        {kNet, "((0.9 0.1) (0.125 ;))", "Invalid probability at element 4 of node 'B'"},
        {kNet, "((0.9 0.1) (0.125 junk 0.875))", "Invalid probability at element 4 of node 'B'"},
        {kNet, "((0.9 0.1) (0.125 0.875 junk))", "Invalid probability at element 5 of node 'B'"},
        {kErg, "0.9 0.1 x 0.875", "Invalid probability at element 3 of node 'Node1'"},
        {kErg, "0.9 0.1 0.125", "Invalid probability at element 4 of node 'Node1'"},
        {kErg, "0.9 0.1 0.125 junk 0.875", "Invalid probability at element 4 of node 'Node1'"},
    };
    for (const Case& c : cases) {
        const std::string text = Fill(c.format, c.table);
        QUV_network net;
        ASSERT_GE(net.AddNode(QUV_TYPE_CPT, "Held"), 0);
        EXPECT_EQ(foreign::ReadText(net, text, c.format.extension), -4) << text << "\n" << foreign::Log(net);
        EXPECT_NE(foreign::Log(net).find(c.message), std::string::npos) << text << "\n" << foreign::Log(net);
        EXPECT_GE(net.FindNode("Held"), 0) << text;
        EXPECT_LT(net.FindNode("B"), 0) << text;
    }
    // The same files with the table whole read as they are.
    for (const Format* format : {&kQuv, &kDne, &kDsc, &kNet, &kErg}) {
        const std::string text = Fill(*format, format->whole);
        QUV_network net;
        ASSERT_EQ(foreign::ReadText(net, text, format->extension), 0) << text << "\n" << foreign::Log(net);
        EXPECT_EQ(foreign::Log(net), "") << text;
        EXPECT_EQ(foreign::Values(net, "B"), (std::vector<double>{0.9, 0.1, 0.125, 0.875})) << text;
    }
}

}  // namespace
