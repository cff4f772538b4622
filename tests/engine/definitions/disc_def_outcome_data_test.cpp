// Diagnostic data and numeric values of the outcomes of a discrete definition.

#include <gtest/gtest.h>

#include <cmath>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/disc_def.h"

namespace {

// The cast yields null for a definition that is not discrete, and the tests use the result
// unchecked, so h must name a node of a discrete kind such as CPT.
QUV_discDef* Def(QUV_network& net, int h) { return dynamic_cast<QUV_discDef*>(net.GetNode(h)->GetDefinition()); }

// Builds a one-dimensional table with one cell per probability; its length is what the statistics
// compare with the outcome count.
QUV_doubleMatrix Distribution(std::vector<double> p) {
    QUV_doubleMatrix m;
    m.AddDimension(static_cast<int>(p.size()));
    for (size_t i = 0; i < p.size(); ++i) m.GetData()[i] = p[i];
    return m;
}

TEST(OutcomeData, DiagnosticRecordsAndDefault) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    QUV_discDef* d = Def(net, a);
    EXPECT_EQ(d->GetDefaultOutcome(), -1);
    EXPECT_EQ(d->SetDefaultOutcome(-1), 0);
    EXPECT_EQ(d->GetDiagBlock(), nullptr);
    EXPECT_EQ(d->SetDefaultOutcome(2), -2);
    // Clearing a flag that was never set stores nothing, so the block stays null until the first
    // real datum, the fault flag set below.
    EXPECT_EQ(d->SetFaultOutcome(0, false), 0);
    EXPECT_EQ(d->GetDiagBlock(), nullptr);
    EXPECT_EQ(d->SetFaultOutcome(1, true), 0);
    ASSERT_NE(d->GetDiagBlock(), nullptr);
    // The block holds one record per outcome of the two-outcome node, though just outcome 1 was
    // marked.
    EXPECT_EQ(d->GetDiagBlock()->records.size(), 2u);
    EXPECT_TRUE(d->IsFaultOutcome(1));
    // An index past the end answers false here, while the setters refuse one with -2.
    EXPECT_FALSE(d->IsFaultOutcome(5));
    EXPECT_EQ(d->GetOutcomeLabel(1), nullptr);
    EXPECT_EQ(d->GetOutcomeFix(1), nullptr);
    EXPECT_EQ(d->SetOutcomeFix(1, "replace"), 0);
    EXPECT_STREQ(d->GetOutcomeFix(1), "replace");
    // An empty text clears the fix, and an absent text reads back as null.
    EXPECT_EQ(d->SetOutcomeFix(1, ""), 0);
    EXPECT_EQ(d->GetOutcomeFix(1), nullptr);
    EXPECT_EQ(d->SetOutcomeDescription(2, "x"), -2);
}

TEST(OutcomeData, FaultLabelsAreUniqueOutsideReading) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_CPT, "B");
    EXPECT_EQ(Def(net, a)->SetOutcomeLabel(0, "a"), 0);
    // Repeating an outcome's own label is no clash; the same text on another node or on a sibling
    // outcome gives -32.
    EXPECT_EQ(Def(net, a)->SetOutcomeLabel(0, "a"), 0);
    EXPECT_EQ(Def(net, b)->SetOutcomeLabel(1, "a"), -32);
    EXPECT_EQ(Def(net, a)->SetOutcomeLabel(1, "a"), -32);
    EXPECT_EQ(Def(net, b)->GetOutcomeLabel(1), nullptr);
    // While the reading flag is set the uniqueness check is off, so the label refused above is now
    // accepted.
    net.SetLoadingFlags(QUV_LOADING_READING);
    EXPECT_EQ(Def(net, b)->SetOutcomeLabel(1, "a"), 0);
    net.SetLoadingFlags(0);
    EXPECT_EQ(Def(net, a)->SetOutcomeLabel(0, nullptr), 0);
    EXPECT_EQ(Def(net, a)->GetOutcomeLabel(0), nullptr);
}

// n bounds describe n - 1 outcomes, and accepting them resizes the node: four bounds turn two
// outcomes into three. A bound may occur twice, which gives an interval of zero width, but not
// three times.
TEST(OutcomeData, IntervalBounds) {
    struct Case {
        std::vector<double> bounds;
        int status;
        int outcomesAfter;
    };
    const std::vector<Case> cases = {
        {{0, 10}, -2, 2},
        {{0, 5, 5, 10}, 0, 3},
        {{0, 5, 5, 5, 10}, -4, 2},  // a refusal leaves the count as it was
        {{0, 10, 20, 15}, -4, 2},
        {{0, 10, 5}, -4, 2},
        {{0, 1, 2, 3}, 0, 3},
        {{-INFINITY, 0, INFINITY}, 0, 2},
        {{0, NAN, 2}, -4, 2},
        {{NAN, 1, 2}, -4, 2},
    };
    for (const Case& k : cases) {
        QUV_network net;
        const int a = net.AddNode(QUV_TYPE_CPT, "A");
        QUV_discDef* d = Def(net, a);
        EXPECT_EQ(d->SetIntervals(k.bounds, false), k.status);
        EXPECT_EQ(d->GetNumberOfOutcomes(), k.outcomesAfter);
        EXPECT_EQ(d->HasIntervals(), k.status == 0);
        std::vector<double> back;
        if (k.status == 0) {
            ASSERT_EQ(d->GetIntervals(back), 0);
            EXPECT_EQ(back, k.bounds);
        } else {
            EXPECT_EQ(d->GetIntervals(back), -3);
        }
    }
}

TEST(OutcomeData, StatisticsAndLookups) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    QUV_discDef* d = Def(net, a);
    double x = 0;
    EXPECT_EQ(d->ExpectedValue(Distribution({0.5, 0.5}), x), -3);
    ASSERT_EQ(d->SetIntervals({0, 10, 20}, false), 0);
    // Intervals count by their midpoints: 0.5 * 5 + 0.5 * 15 = 10.
    ASSERT_EQ(d->ExpectedValue(Distribution({0.5, 0.5}), x), 0);
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(d->ExpectedValue(Distribution({0.2, 0.3, 0.5}), x), -2);
    // The outcome value is 1 here, not the midpoint 15 of interval 1.
    EXPECT_EQ(d->GetOutcomeValue(1), 1.0);
    EXPECT_TRUE(std::isnan(d->GetOutcomeValue(2)));
    // The topmost bound belongs to the last interval; 25 and NaN lie in none.
    EXPECT_EQ(d->FindInterval(20), 1);
    EXPECT_EQ(d->FindInterval(25), -2);
    EXPECT_EQ(d->FindInterval(NAN), -2);
    double lo = 0, hi = 0;
    EXPECT_EQ(d->GetInterval(2, lo, hi), -2);
    EXPECT_EQ(d->GetInterval(1, lo, hi), 0);
    EXPECT_EQ(hi, 20.0);
    EXPECT_EQ(d->GetPointValue(0, x), -3);

    ASSERT_EQ(d->SetNumberOfOutcomes(3), 0);
    EXPECT_EQ(d->SetPointValues({1, 2}), -2);
    std::vector<double> kept, now;
    // Keeps the status of this read, whichever it is, to show that the refused NaN changes neither
    // the status nor the values.
    const int had = d->GetPointValues(kept);
    EXPECT_EQ(d->SetPointValues({1, NAN, 4}), -4);
    EXPECT_EQ(d->GetPointValues(now), had);
    EXPECT_EQ(now, kept);
    ASSERT_EQ(d->SetPointValues({1, 2, 4}), 0);
    // 0.5 * 1 + 0.25 * 2 + 0.25 * 4 = 2, and the variance below is 0.5 * 1 + 0.25 * 0 + 0.25 * 4 =
    // 1.5.
    ASSERT_EQ(d->ExpectedValue(Distribution({0.5, 0.25, 0.25}), x), 0);
    EXPECT_EQ(x, 2.0);
    ASSERT_EQ(d->StdDeviation(Distribution({0.5, 0.25, 0.25}), x), 0);
    EXPECT_DOUBLE_EQ(x, std::sqrt(1.5));
    EXPECT_EQ(d->FindPointValue(4), 2);
    EXPECT_EQ(d->FindPointValue(3), -3);
    EXPECT_EQ(d->GetOutcomeValue(2), 4.0);
    // The node holds point values by now, so there are no intervals to remove.
    EXPECT_EQ(d->RemoveIntervals(), -3);
    EXPECT_EQ(d->RemovePointValues(), 0);
    EXPECT_EQ(d->RemovePointValues(), -3);
}

TEST(OutcomeData, BlankIdsComeBackGenerated) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    QUV_discDef* d = Def(net, a);
    // Passing true blanks the ids, leaving the outcomes known by their intervals. Once those are
    // removed nothing would tell the outcomes apart, so ids are generated again.
    ASSERT_EQ(d->SetIntervals({0, 1, 2}, true), 0);
    EXPECT_FALSE(d->HasOutcomeIds());
    ASSERT_EQ(d->RemoveIntervals(), 0);
    EXPECT_TRUE(d->HasOutcomeIds());
    EXPECT_STREQ(d->GetOutcomeIds()->At(1), "State1");
}

}  // namespace
