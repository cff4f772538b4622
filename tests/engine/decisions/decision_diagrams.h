#pragma once

// Influence diagrams that more than one solver's tests read.

#include <gtest/gtest.h>

#include "../inference/bn_fixture.h"

namespace tolva_test {

// H -> O <- D1, O -> D2, H -> U <- D2, with H surely h0 and O = o0 impossible after D1 = d1.
struct JointlyImpossibleDiagram {
    QUV_network net;
    int h, d1, o, d2, u;
    JointlyImpossibleDiagram() {
        h = AddCpt(net, "H", 2, {}, {1.0, 0.0});
        d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        o = AddCpt(net, "O", 2, {h, d1}, {0.8, 0.2, 0.0, 1.0, 0.5, 0.5, 0.5, 0.5});
        d2 = net.AddNode(QUV_TYPE_LIST, "D2");
        EXPECT_EQ(net.AddArc(o, d2), 0);
        u = net.AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net.AddArc(h, u), 0);
        EXPECT_EQ(net.AddArc(d2, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector({7.0, -12.0, 6.0, 12.0}), 0);
    }
};

}  // namespace tolva_test
