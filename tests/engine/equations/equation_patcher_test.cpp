/*
 * Checks passes that rewrite a parsed equation: a test feeds text through a patcher and compares
 * the printed result, which is written without the spaces of the input. The simpler passes need
 * only the equation, while those for plates also read a network, its temporal types and a table of
 * unrolled nodes.
 */
#include "equations/equation_patcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation.h"
#include "equations/equation_def.h"

namespace {

QUV_equationExpr Parse(const std::string& text) {
    QUV_equationExpr equation;
    std::string message;
    int32_t position = -1;
    EXPECT_EQ(equation.Parse(text, &position, &message), 0) << text << ": " << message;
    return equation;
}

// Parses a new equation on every call, so one patcher can serve several texts, but state kept in
// the patcher itself carries over.
std::string Patched(const std::string& text, QUV_equationPatcher& patcher) {
    QUV_equationExpr equation = Parse(text);
    equation.Patch(patcher);
    return equation.ToString();
}

}  // namespace

TEST(EquationPatcher, RemoveVariable) {
    struct Case {
        const char* text;
        const char* name;
        int delay;
        const char* expected;
        std::vector<int32_t> dropped;
    };
    // Where a term goes, the surviving references are joined as a plain sum in their old order, so
    // the 0.9 before x{t-1} goes too. With none left the right side is 0. Delay -1 here goes with
    // references that have no subscript.
    const Case cases[] = {
        {"x{t} = 0.9*x{t-1} + y{t}", "y", 0, "x{t}=x{t-1}", {}},
        {"x{t} = y{t-1} * y{t-1}", "y", 1, "x{t}=y{t-1}*y{t-1}", {1}},
        {"x{0} = y{0}", "y", 0, "x{0}=0", {}},
        {"x{t} = b{t} + a{t-1} + a{t}", "c", -1, "x{t}=b{t}+a{t-1}+a{t}", {}},
        {"x{t} = b{t} + a{t-1} + a{t}", "b", 0, "x{t}=a{t-1}+a{t}", {}},
        {"x{t} = 2*y{t-2} + y{t-1}", "y", 2, "x{t}=y{t-1}", {}},
        {"x = y + z", "y", -1, "x=z", {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> dropped;
        PatchRemoveVariable patcher(c.name, c.delay, &dropped);
        EXPECT_EQ(Patched(c.text, patcher), c.expected) << c.text << " - " << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.text;
    }
}

TEST(EquationPatcher, SubscriptsAndTerms) {
    PatchRemoveSubscripts all("");
    EXPECT_EQ(Patched("x{0} = y{0} + z", all), "x=y+z");
    PatchRemoveSubscripts onlyY("y");
    EXPECT_EQ(Patched("x{0} = y{0} + z", onlyY), "x{0}=y+z");
    // A right side of plain 0 is replaced by the new term, not extended to 0+w.
    PatchAddVariable add("w");
    EXPECT_EQ(Patched("x = 0", add), "x=w");
    EXPECT_EQ(Patched("x = y", add), "x=y+w");
    // The parent takes the subscript of the left side, so an equation without one stays as it is.
    PatchAfterParentMovedIntoPlate moved("y");
    EXPECT_EQ(Patched("x{t} = y + z", moved), "x{t}=y{t}+z");
    EXPECT_EQ(Patched("x = y + z", moved), "x=y+z");
    PatchZeroOrderParent zero("y");
    EXPECT_EQ(Patched("x{t} = y{t-1} + z", zero), "x{t}=y{0}+z");
}

TEST(EquationPatcher, ReplaceEquationCopies) {
    QUV_equationExpr source = Parse("a = Normal(0, 1) + b");
    PatchReplaceEquation replace(&source);
    QUV_equationExpr target = Parse("c = 2");
    // Both sides are replaced and the flags follow; the later rename in the target must not reach
    // the source.
    target.Patch(replace);
    EXPECT_EQ(target.ToString(), "a=Normal(0,1)+b");
    EXPECT_TRUE(target.isRandom);
    target.RenameVariable("b", "q");
    EXPECT_EQ(source.ToString(), "a=Normal(0,1)+b");
}

TEST(EquationPatcher, PlateReferences) {
    QUV_network net;
    const int x = net.AddNode(QUV_TYPE_EQUATION, "x");
    const int y = net.AddNode(QUV_TYPE_EQUATION, "y");
    net.AddNode(QUV_TYPE_EQUATION, "z");
    ASSERT_EQ(net.SetTemporalType(x, 3), 0);
    ASSERT_EQ(net.SetTemporalType(y, 3), 0);
    // Only x and y were given a temporal type, so z stays without a subscript.
    PatchZeroOrder zero(static_cast<QUV_equation*>(net.GetNode(x)->GetDefinition()));
    EXPECT_EQ(Patched("x = y + z", zero), "x{0}=y{0}+z");

    // Unrolled copies: slice k of plate node i at mapping entry k * 2 + i.
    QUV_network unrolled;
    // Slices must be the outer loop for this layout: y in slice 3 is entry 3 * 2 + 1 = 7.
    std::vector<int32_t> mapping;
    for (int slice = 0; slice < 4; ++slice) {
        for (const char* base : {"x", "y"}) {
            const std::string id = slice == 0 ? std::string(base) : std::string(base) + "_" + std::to_string(slice);
            mapping.push_back(unrolled.AddNode(QUV_TYPE_EQUATION, id.c_str()));
        }
    }
    PatchSliceEquation slice(3, &net, &unrolled, &mapping, 2);
    EXPECT_EQ(Patched("x{t} = x{t-1} + y{t} + z", slice), "x_3=x_2+y_3+z");
    // The left {1} lands on slice 3, a shift of two, so {0} lands on slice 2, and so does the bare
    // y.
    EXPECT_EQ(Patched("x{1} = x{0} + y", slice), "x_3=x_2+y_2");
}
