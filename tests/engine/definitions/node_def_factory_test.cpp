/*
 * Checks two rules on node type codes: which parent kind may have an arc to which child kind, and
 * which codes name a kind at all. Both are functions of plain integers, so no network is built.
 */
#include <gtest/gtest.h>

#include "definitions/node_def.h"
#include "definitions/node_def_visitor.h"
#include "definitions/node_val.h"

namespace {

struct ArcCase {
    int parent;
    int child;
    bool allowed;
};

TEST(ArcTypeRule, JoinsOnlyCompatibleKinds) {
    // Direction matters: 18 -> 8 is allowed while 8 -> 18 is refused, so a swapped argument pair
    // shows up.
    const ArcCase cases[] = {
        {50, 50, true},   {18, 50, false},  {50, 18, false}, {82, 82, true},   {50, 82, false},
        {17, 520, true},  {18, 520, false}, {8, 520, true},  {520, 520, true}, {4, 8, false},
        {4, 17, false},   {4, 18, true},    {17, 4, false},  {17, 18, true},   {8, 18, false},
        {520, 8, false},  {18, 8, true},    {20, 17, true},  {146, 274, true}, {274, 18, true},
        {999, 18, true},  {18, 4, true},
    };
    for (const ArcCase& c : cases) {
        EXPECT_EQ(QUV_isArcTypeAllowed(c.parent, c.child), c.allowed) << c.parent << " -> " << c.child;
    }
}

TEST(NodeTypeCodes, UnknownCodesAreNotValid) {
    for (int code : {0, 19, 1, 2, 16, -18, 1000}) EXPECT_FALSE(QUV_isValidNodeType(code)) << code;
    EXPECT_TRUE(QUV_isValidNodeType(18));
    EXPECT_TRUE(QUV_isValidNodeType(20));
}

}  // namespace
