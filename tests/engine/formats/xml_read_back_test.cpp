// What a conversion or an edit leaves is written as XML that reads back and writes the same text again,
// or the edit is refused and the network stays as it was: logic kinds, noisy-MAX fits of unnormalised
// tables, outcomes added to interval nodes, cases kept while synchronisation is off, temporal arcs and
// equations after type changes and deletions.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../inference/bn_fixture.h"
#include "core/case_library.h"
#include "definitions/demorgan.h"
#include "definitions/disc_def.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"
#include "formats/logged_text.h"

using namespace tolva_test;
using tolva_test::Log;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The cast result is dereferenced without a test, so the node must hold a definition derived from
// QUV_discDef when this is called. The tests fetch the reference anew after a type change instead
// of keeping an old one.
QUV_discDef& Disc(QUV_network& net, int h) { return *dynamic_cast<QUV_discDef*>(net.GetNode(h)->GetDefinition()); }

// The network's text, after checking that it reads back into a network that writes it again.
std::string ReadsBack(QUV_network& net) {
    // The checks here are EXPECT and not ASSERT because a fatal assertion can only stand in a
    // function returning void. The text is returned even when a check has failed, so callers can
    // still search it, and a failed read prints the copy's log along with the text.
    std::string first;
    EXPECT_EQ(net.WriteString(first), 0);
    QUV_network copy;
    EXPECT_EQ(copy.ReadString(first.c_str()), 0) << Log(copy) << first;
    std::string second;
    EXPECT_EQ(copy.WriteString(second), 0);
    // Comparing the two texts instead of the two networks catches whatever the reader drops or
    // alters, provided the writer puts it into the text.
    EXPECT_EQ(second, first);
    return first;
}

// A definition without an outcome id array gives an empty vector, so a comparison with expected
// ids fails cleanly instead of crashing.
std::vector<std::string> Ids(QUV_network& net, int h) {
    std::vector<std::string> out;
    const QUV_idArray* ids = DefOf(net, h).GetOutcomeIds();
    for (int i = 0; ids != nullptr && i < ids->GetSize(); ++i) out.emplace_back(ids->At(i));
    return out;
}

}  // namespace

// ---- Logic kinds --------------------------------------------------------------------------------------

TEST(XmlReadBack, LogicNodesGetTheOutcomesTheReaderExpects) {
    // One conversion per row: the starting kind, the kind to change to, and an optional edit made
    // before the change. A null prepare leaves the node as AddNode made it.
    struct Case {
        const char* what;
        int from;
        int to;
        std::function<void(QUV_network&, int)> prepare;
    };
    const Case cases[] = {
        {"CPT to DeMorgan", QUV_TYPE_CPT, QUV_TYPE_DEMORGAN, nullptr},
        {"decision to DeMorgan", QUV_TYPE_LIST, QUV_TYPE_DEMORGAN, nullptr},
        {"CPT to CAST", QUV_TYPE_CPT, QUV_TYPE_CAST, nullptr},
        {"decision to CAST", QUV_TYPE_LIST, QUV_TYPE_CAST, nullptr},
        {"CPT with blank interval ids to DeMorgan", QUV_TYPE_CPT, QUV_TYPE_DEMORGAN,
         [](QUV_network& net, int h) { ASSERT_EQ(Disc(net, h).SetIntervals({0.0, 1.0, 2.0}, true), 0); }},
        {"CPT with point values to CAST", QUV_TYPE_CPT, QUV_TYPE_CAST,
         [](QUV_network& net, int h) { ASSERT_EQ(Disc(net, h).SetPointValues({1.0, 2.0}), 0); }},
        {"three outcomes to DeMorgan", QUV_TYPE_CPT, QUV_TYPE_DEMORGAN,
         [](QUV_network& net, int h) { ASSERT_EQ(DefOf(net, h).AddOutcome("third"), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QUV_network net;
        const int h = net.AddNode(c.from, "a");
        // An empty std::function throws when called, hence the test. An ASSERT that fails inside a
        // prepare lambda returns only from the lambda, so the case goes on and the failure is
        // still recorded.
        if (c.prepare) c.prepare(net, h);
        ASSERT_EQ(net.GetNode(h)->ChangeType(c.to), 0);
        // The same two ids are expected from all starting points: blank ids are filled, decision
        // outcomes renamed and a third outcome dropped. The reader expects exactly these names for
        // logic nodes.
        EXPECT_EQ(Ids(net, h), (std::vector<std::string>{"True", "False"}));
        EXPECT_FALSE(Disc(net, h).HasIntervals());
        EXPECT_FALSE(Disc(net, h).HasPointValues());
        // Evidence is entered by index but written by name, so state 1 has to come out as "False".
        // This ties the ids in the case section to those of the definition.
        QUV_case* k = net.AddCase("k");
        ASSERT_NE(k, nullptr);
        ASSERT_EQ(k->AddEvidence(h, 1), 0);
        const std::string text = ReadsBack(net);
        EXPECT_NE(text.find("state=\"False\""), std::string::npos) << text;
    }
}

// Refusal with -51 must leave the node untouched: the ids are still the two logic names and no
// intervals were stored by the rejected call.
TEST(XmlReadBack, LogicNodesRefuseNumericValues) {
    QUV_network net;
    const int h = net.AddNode(QUV_TYPE_DEMORGAN, "a");
    EXPECT_EQ(Disc(net, h).SetIntervals({0.0, 1.0, 2.0}, true), -51);
    EXPECT_EQ(Disc(net, h).SetPointValues({1.0, 2.0}), -51);
    EXPECT_EQ(Ids(net, h), (std::vector<std::string>{"True", "False"}));
    EXPECT_FALSE(Disc(net, h).HasIntervals());
}

// ---- Noisy-MAX from a table whose rows do not sum to 1 ------------------------------------------------

TEST(XmlReadBack, NoisyMaxFitReadsRowsDividedByTheirSums) {
    // Two rows per table, one for each state of p, with the two outcomes of c side by side. The
    // row {3.0, 1.0} stands for 0.75 and 0.25. The others cover a sum that overflows a double, a
    // sum near the smallest magnitudes, and a row of zeros, which has no sum to divide by.
    const std::vector<std::vector<double>> tables = {
        {0.6, 0.7, 0.8, 0.4}, {0.2, 0.2, 3.0, 1.0}, {1e308, 1e308, 1e-300, 1e-300}, {0.0, 0.0, 0.3, 0.1}};
    for (const std::vector<double>& table : tables) {
        SCOPED_TRACE(table[0]);
        // Builds a fresh two-node network and fits it. The network is handed back by pointer since
        // its parameters are read after the lambda ends. The nodes are added in a fixed order, p
        // then c, and the later reads through handle 1 rely on c being the second.
        auto convert = [](const std::vector<double>& values) {
            auto net = std::make_unique<QUV_network>();
            const int p = AddCpt(*net, "p", 2, {}, {0.5, 0.5});
            const int c = AddCpt(*net, "c", 2, {p}, values);
            EXPECT_EQ(net->GetNode(c)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
            return net;
        };
        std::vector<double> divided = table;
        for (size_t r = 0; r < divided.size(); r += 2) {
            // Dividing by the larger entry first keeps the sum finite. For {1e308, 1e308} a plain
            // sum would be infinite and both quotients 0, whereas here the scaled entries are 1
            // and 1, their sum is 2, and each result is 0.5.
            const double top = std::max(divided[r], divided[r + 1]);
            // A row of zeros counts as uniform. Without this branch the division would be 0/0 and
            // the reference table would hold NaN.
            if (top == 0.0) {
                divided[r] = divided[r + 1] = 0.5;
                continue;
            }
            const double sum = divided[r] / top + divided[r + 1] / top;
            divided[r] = divided[r] / top / sum;
            divided[r + 1] = divided[r + 1] / top / sum;
        }
        auto net = convert(table);
        auto reference = convert(divided);
        const QUV_doubleMatrix& fitted = *DefOf(*net, 1).GetParameters();
        const QUV_doubleMatrix& expected = *DefOf(*reference, 1).GetParameters();
        ASSERT_EQ(fitted.GetSize(), expected.GetSize());
        // The range checks do not depend on the reference: if both conversions went wrong in the
        // same way, the comparison alone would pass. A NaN fails them too.
        for (int i = 0; i < fitted.GetSize(); ++i) {
            EXPECT_GE(fitted.GetData()[i], 0.0) << i;
            EXPECT_LE(fitted.GetData()[i], 1.0) << i;
            EXPECT_NEAR(fitted.GetData()[i], expected.GetData()[i], 1e-12) << i;
        }
        ReadsBack(*net);
    }
}

// The opposite direction: noisy parameters that were set without being normalised are turned into
// a full table.
TEST(XmlReadBack, TableFromNoisyMaxReadsParameterRowsDividedByTheirSums) {
    QUV_network net;
    const int p = AddCpt(net, "p", 2, {}, {0.5, 0.5});
    const int c = AddCpt(net, "c", 2, {p}, {});
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    // Parent block (2 columns) then the leak, two outcomes each; rows of huge and of small sums.
    ASSERT_EQ(DefOf(net, c).SetDefinitionVector({1e308, 1e308, 0.0, 1.0, 0.2, 0.2}), 0);
    // The parameters are still unnormalised when the conversion starts. The parent's first row and
    // the leak both count as 0.5 and 0.5, although one sums to more than a double can hold and the
    // other to 0.4.
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_CPT), 0);
    // Parent state 0: 1 - (1 - 0.5)(1 - 0.5) = 0.75 of the first outcome; state 1: the leak, 0.5.
    const QUV_doubleMatrix& table = *DefOf(net, c).GetParameters();
    const std::vector<double> expected = {0.75, 0.25, 0.5, 0.5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(table.GetData()[i], expected[i], 1e-15) << i;
    ReadsBack(net);
}

// ---- Outcomes added to an interval node ---------------------------------------------------------------

TEST(XmlReadBack, NewOutcomesSplitAnIntervalWithIncreasingBounds) {
    // Bounds before the edit, where the outcome goes, and the bounds expected after it. An added
    // outcome brings one new bound, which splits the interval at the insert position, or the last
    // interval when appended.
    struct Case {
        std::vector<double> bounds;
        int position;  // -1: appended
        std::vector<double> after;  // empty: refused
    };
    // A finite interval is halved: 2 to 6 splits at 4, and 1e308 to 1.7e308 at 1.35e308 although
    // the sum of its ends overflows. Towards an infinite end, 0 gives 1, 4 gives 8 and -3 gives 3,
    // with the mirror image on the lower side; doubling 1e308 stops at the largest double. Refused
    // are intervals with no number strictly inside: equal ends, neighbouring doubles, or the
    // largest double up to infinity.
    const Case cases[] = {
        {{-kInf, 0.0, kInf}, -1, {-kInf, 0.0, 1.0, kInf}},
        {{-kInf, 0.0, kInf}, 0, {-kInf, -1.0, 0.0, kInf}},
        {{-kInf, -3.0, kInf}, -1, {-kInf, -3.0, 3.0, kInf}},
        {{-kInf, -3.0, kInf}, 0, {-kInf, -6.0, -3.0, kInf}},
        {{0.0, 4.0, kInf}, -1, {0.0, 4.0, 8.0, kInf}},
        {{-kInf, kInf, kInf}, 0, {-kInf, 0.0, kInf, kInf}},
        {{0.0, 1e308, 1.7e308}, -1, {0.0, 1e308, 1.35e308, 1.7e308}},
        {{0.0, 1e308, kInf}, -1, {0.0, 1e308, std::numeric_limits<double>::max(), kInf}},
        {{0.0, 2.0, 6.0}, 1, {0.0, 2.0, 4.0, 6.0}},
        {{0.0, 5.0, 5.0}, -1, {}},
        {{-kInf, -kInf, 0.0}, 0, {}},
        {{0.0, 1.0, std::nextafter(1.0, 2.0)}, 1, {}},
        {{0.0, std::numeric_limits<double>::max(), kInf}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bounds) + " at " + std::to_string(c.position));
        QUV_network net;
        const int h = AddCpt(net, "e", 2, {}, {});
        // The child's table has a part for each state of e, so a new outcome must enlarge it as
        // well or the text would not read back.
        AddCpt(net, "child", 2, {h}, {});
        ASSERT_EQ(Disc(net, h).SetIntervals(c.bounds, false), 0);
        const std::string before = ReadsBack(net);
        // Taken before the edit, the count is also the index of the next log entry, which is how
        // the refusal's message is found below.
        const int entries = net.GetLogger().GetNumberOfEntries();
        const int status = c.position < 0 ? DefOf(net, h).AddOutcome("n") : DefOf(net, h).InsertOutcome(c.position, "n");
        std::vector<double> bounds;
        ASSERT_EQ(Disc(net, h).GetIntervals(bounds), 0);
        // A refusal must be complete: status -4, the old bounds, exactly one new log entry and a
        // text identical to the one before.
        if (c.after.empty()) {
            EXPECT_EQ(status, -4);
            EXPECT_EQ(bounds, c.bounds);
            ASSERT_EQ(net.GetLogger().GetNumberOfEntries(), entries + 1);
            EXPECT_NE(std::string(net.GetLogger().GetMessage(entries)).find("has no room for the bound of a new outcome"),
                      std::string::npos);
            EXPECT_EQ(ReadsBack(net), before);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(bounds, c.after);
            ReadsBack(net);
        }
    }
}

// An equation node turned into a table gets intervals of its own. The expected bounds are those of
// two appends in a row to {-inf, 0, inf}: 1 is placed above 0, then 2 above 1, so the second split
// has to start from the result of the first.
TEST(XmlReadBack, DiscretizedEquationMadeTableTakesTwoOutcomes) {
    QUV_network net;
    const int e = net.AddNode(QUV_TYPE_EQUATION, "e");
    AddCpt(net, "k", 2, {e}, {});
    ASSERT_EQ(net.GetNode(e)->ChangeType(QUV_TYPE_CPT), 0);
    ASSERT_EQ(DefOf(net, e).AddOutcome("x"), 0);
    ASSERT_EQ(DefOf(net, e).AddOutcome("y"), 0);
    std::vector<double> bounds;
    ASSERT_EQ(Disc(net, e).GetIntervals(bounds), 0);
    EXPECT_EQ(bounds, (std::vector<double>{-kInf, 0.0, 1.0, 2.0, kInf}));
    ReadsBack(net);
}

TEST(XmlReadBack, ZeroWidthIntervalsMadeEquationAreSpreadEvenly) {
    QUV_network net;
    const int h = AddCpt(net, "a", 3, {}, {});
    // The first interval runs from -inf to -inf and has no width. A table accepts that, but the
    // edges of an equation must increase strictly.
    ASSERT_EQ(Disc(net, h).SetIntervals({-kInf, -kInf, 0.0, kInf}, false), 0);
    ASSERT_EQ(net.GetNode(h)->ChangeType(QUV_TYPE_EQUATION), 0);
    auto& eq = static_cast<QUV_equation&>(DefOf(net, h));
    QUV_doubleArray edges;
    eq.GetIntervalEdges(edges);
    // Three intervals have four edges, so the number of intervals survives even though their
    // positions are chosen anew.
    ASSERT_EQ(edges.GetSize(), 4);
    for (int i = 1; i < edges.GetSize(); ++i) EXPECT_LT(edges[i - 1], edges[i]) << i;
    ReadsBack(net);
}

// ---- Cases kept while synchronisation is off ----------------------------------------------------------

TEST(XmlReadBack, CasesWriteOnlyEvidenceTheirNodesCanTake) {
    // Evidence for node a, an edit that may leave it unusable, and whether the written text should
    // still hold it.
    struct Case {
        const char* what;
        std::function<int(QUV_case&, int)> enter;
        std::function<int(QUV_network&, int)> edit;
        bool written;
    };
    // Three likelihoods fit neither two nor four outcomes. State 2 is past the end once two
    // outcomes remain, and 1.5 means nothing without intervals. State 1 stays valid in the last
    // row because only the outcome after it goes.
    const Case cases[] = {
        {"likelihoods, an outcome deleted", [](QUV_case& k, int a) { return k.AddEvidence(a, std::vector<double>{0.2, 0.3, 0.5}); },
         [](QUV_network& net, int a) { return DefOf(net, a).DeleteOutcome(0); }, false},
        {"likelihoods, an outcome added", [](QUV_case& k, int a) { return k.AddEvidence(a, std::vector<double>{0.2, 0.3, 0.5}); },
         [](QUV_network& net, int a) { return DefOf(net, a).AddOutcome("s3"); }, false},
        {"the last state, an outcome deleted", [](QUV_case& k, int a) { return k.AddEvidence(a, 2); },
         [](QUV_network& net, int a) { return DefOf(net, a).DeleteOutcome(1); }, false},
        {"a value, the intervals removed", [](QUV_case& k, int a) { return k.AddEvidence(a, 1.5); },
         [](QUV_network& net, int a) { return Disc(net, a).RemoveIntervals(); }, false},
        {"a state that is still there", [](QUV_case& k, int a) { return k.AddEvidence(a, 1); },
         [](QUV_network& net, int a) { return DefOf(net, a).DeleteOutcome(2); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QUV_network net;
        const int a = AddCpt(net, "a", 3, {}, {});
        ASSERT_EQ(Disc(net, a).SetIntervals({0.0, 1.0, 2.0, 3.0}, false), 0);
        const int b = AddCpt(net, "b", 2, {}, {});
        QUV_case* k = net.AddCase("k");
        ASSERT_EQ(c.enter(*k, a), 0);
        ASSERT_EQ(k->AddEvidence(b, 1), 0);
        // Targets given twice are one target to the reader.
        k->SetTargets({b, a, b});
        // This has to come before the edit, so that the case keeps what was entered instead of
        // following the change.
        net.SetCaseSync(0);
        ASSERT_EQ(c.edit(net, a), 0);
        // Both entries are still held in memory. If a's evidence is absent from the text, it was
        // left out in writing and not removed by the edit.
        ASSERT_EQ(k->GetEvidenceCount(), 2);
        const std::string text = ReadsBack(net);
        // Evidence can be written in either of two elements, so both are searched before a's entry
        // is called missing.
        EXPECT_EQ(text.find("<evidence node=\"a\"") != std::string::npos ||
                      text.find("<virtevidence node=\"a\"") != std::string::npos,
                  c.written)
            << text;
        // The entry for b is expected in all rows, which shows that one unusable entry does not
        // take the rest of the case with it.
        EXPECT_NE(text.find("<evidence node=\"b\" state=\"State1\" />"), std::string::npos) << text;
    }
}

// ---- Temporal structure -------------------------------------------------------------------------------

TEST(XmlReadBack, TemporalArcsOnlyIntoKindsWithTemporalDefinitions) {
    // Decisions and value tables are refused as children of temporal arcs. The arc from x to
    // itself makes x the child, and x is already a plate node, so its kind is what stands in the
    // way.
    const int refused[] = {QUV_TYPE_LIST, QUV_TYPE_TABLE};
    for (int type : refused) {
        QUV_network net;
        const int x = net.AddNode(type, "x");
        const int y = net.AddNode(QUV_TYPE_CPT, "y");
        ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
        ASSERT_EQ(net.SetTemporalType(y, QUV_PLATE), 0);
        const std::string before = ReadsBack(net);
        EXPECT_EQ(net.AddTemporalArc(x, x, 1), -51) << type;
        EXPECT_EQ(ReadsBack(net), before);
    }
    // A DeMorgan parent cannot feed a table, in a slice or across slices.
    QUV_network net;
    const int d = net.AddNode(QUV_TYPE_DEMORGAN, "d");
    const int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.SetTemporalType(d, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(c, QUV_PLATE), 0);
    EXPECT_EQ(net.AddTemporalArc(d, c, 1), -51);
    // The arc from c to itself succeeds, which shows that c can take temporal arcs and that the
    // refusal just above was due to d as the parent.
    EXPECT_EQ(net.AddTemporalArc(c, c, 1), 0);
    ReadsBack(net);
}

TEST(XmlReadBack, TypeChangesDropTemporalDefinitionsTheNewKindCannotHold) {
    struct Case {
        int type;
        bool selfArc;  // x's own order-2 definition is kept
        bool intoY;    // y's order-1 definition naming x is kept
    };
    // Two separate questions are asked of each new kind: can it hold a temporal definition itself,
    // and can it still be a parent in y's. A decision answers no and yes, a noisy-MAX node yes to
    // both, a value table and a DeMorgan node no to both.
    const Case cases[] = {
        {QUV_TYPE_TABLE, false, false}, {QUV_TYPE_LIST, false, true},       {QUV_TYPE_NOISY_MAX, true, true},
        {QUV_TYPE_EQUATION, false, true}, {QUV_TYPE_DEMORGAN, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QUV_network net;
        const int x = AddCpt(net, "x", 2, {}, {});
        const int y = AddCpt(net, "y", 2, {}, {});
        ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
        ASSERT_EQ(net.SetTemporalType(y, QUV_PLATE), 0);
        // The two arcs have different orders, 2 for x and 1 for y, so the definitions can be told
        // apart in the text.
        ASSERT_EQ(net.AddTemporalArc(x, x, 2), 0);
        ASSERT_EQ(net.AddTemporalArc(x, y, 1), 0);
        ASSERT_EQ(net.GetNode(x)->ChangeType(c.type), 0);
        // And back: nothing stale comes back with the old kind.
        for (bool back : {false, true}) {
            SCOPED_TRACE(back ? "made a CPT again" : "changed");
            if (back) {
                ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_CPT), 0);
            }
            const std::string text = ReadsBack(net);
            // The element written for x depends on its kind, so only its id and order are searched
            // for. The node y remains a CPT throughout and can be matched by its whole tag.
            EXPECT_EQ(text.find("id=\"x\" order=\"2\"") != std::string::npos, c.selfArc) << text;
            EXPECT_EQ(text.find("<cpt id=\"y\" order=\"1\">") != std::string::npos, c.intoY) << text;
        }
    }
}

TEST(XmlReadBack, TemporalEquationsOfAnEquationMadeAnotherKindGo) {
    QUV_network net;
    const int x = net.AddNode(QUV_TYPE_EQUATION, "x");
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_CPT), 0);
    ReadsBack(net);
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_EQUATION), 0);
    // The arc gave the first equation temporal equations. After the detour through a table the new
    // equation must start without them, though the node and its id are the same.
    EXPECT_FALSE(net.GetTemporalNetwork()->HasTemporalEquations(static_cast<QUV_equation&>(DefOf(net, x))));
    ReadsBack(net);
}

TEST(XmlReadBack, AnEquationSetBesideTemporalEquationsIsThatOfSliceZero) {
    QUV_network net;
    const int x = net.AddNode(QUV_TYPE_EQUATION, "x");
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    auto& eq = static_cast<QUV_equation&>(DefOf(net, x));
    // The position and message outputs may be null when the caller does not want them. The arc was
    // added first, so temporal equations already exist when this equation is set.
    ASSERT_EQ(eq.SetEquation("x = 2", nullptr, nullptr), 0);
    // The subscript {0} is added to the left side, since without it the equation would not say
    // which slice it belongs to.
    EXPECT_EQ(eq.GetEquation().ToString(), "x{0}=2");
    ReadsBack(net);
}

TEST(XmlReadBack, EquationsNameOnlyNodesThatCanBeTheirParents) {
    QUV_network net;
    const int x = net.AddNode(QUV_TYPE_EQUATION, "x");
    net.AddNode(QUV_TYPE_DEMORGAN, "d");
    const int p = net.AddNode(QUV_TYPE_EQUATION, "p");
    // Here p is in the plate while x is not, which rules it out as a parent of x. The other name,
    // d, is ruled out by its kind.
    ASSERT_EQ(net.SetTemporalType(p, QUV_PLATE), 0);
    auto& eq = static_cast<QUV_equation&>(DefOf(net, x));
    for (const char* text : {"x = d + 1", "x = p + 1"}) {
        std::string message;
        int position = -1;
        EXPECT_EQ(eq.SetEquation(text, &position, &message), -2) << text;
        // The position is the zero-based offset of the offending name: in "x = d + 1" the
        // characters before d take up 0 to 3.
        EXPECT_EQ(position, 4) << text;
        EXPECT_NE(message.find("because it cannot be its parent"), std::string::npos) << message;
        // The equation and the parent list are as they were before the call, so the second text is
        // tried against the same starting state as the first.
        EXPECT_EQ(eq.GetEquation().ToString(), "x=0");
        EXPECT_EQ(net.GetNode(x)->GetParents().GetSize(), 0);
    }
    ReadsBack(net);
}

TEST(XmlReadBack, PlateNodeOutcomeCountFollowsIntoTemporalDefinitions) {
    QUV_network net;
    const int d = AddCpt(net, "d", 3, {}, {});
    ASSERT_EQ(net.SetTemporalType(d, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(d, d, 2), 0);
    // Three bounds make two intervals, so the node goes from three outcomes to two. In the order-2
    // definition the node is both the child and its own parent, so that table has to shrink in
    // both directions to read back.
    ASSERT_EQ(Disc(net, d).SetIntervals({-2.0, 5.0, 5.0}, true), 0);
    EXPECT_EQ(DefOf(net, d).GetNumberOfOutcomes(), 2);
    ReadsBack(net);
}
