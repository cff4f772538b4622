#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/network.h"
#include "core/string_array.h"
#include "definitions/cast.h"
#include "definitions/cpt.h"
#include "definitions/demorgan.h"
#include "definitions/node_val.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "definitions/table_overflow.h"
#include "lazy_kinds_support.h"

using namespace tolva_test;

namespace {

// A lazy kind whose computation fails or succeeds as the test says, counting its runs.
class ScriptedLazy : public QUV_lazyDef {
public:
    // Null network and handle -1: the caching can be tested without any node.
    ScriptedLazy() : QUV_lazyDef(nullptr, -1, nullptr) {}
    // These tests never copy the definition, so there is nothing to clone.
    std::unique_ptr<QUV_nodeDef> Clone(QUV_network&) const override { return nullptr; }
    int GetType() const override { return QUV_TYPE_CPT; }
    const char* GetTypeName() const override { return "SCRIPTED"; }
    const QUV_doubleMatrix* GetParameters() const override { return nullptr; }
    QUV_doubleMatrix* GetParametersForEdit() override { return nullptr; }
    int OnOutcomesReplaced() override { return 0; }
    // The base class runs this when the table is read while stale; a nonzero result reports
    // failure.
    int CalculateTable() override {
        ++runs;
        return result;
    }
    int result = 0;
    int runs = 0;
};

// A logic kind of constant probability, counting how often the table asks for it.
class CountingQual : public QUV_qualDef {
public:
    CountingQual() : QUV_qualDef(nullptr, -1) {}
    std::unique_ptr<QUV_nodeDef> Clone(QUV_network&) const override { return nullptr; }
    int GetType() const override { return QUV_TYPE_CAST; }
    const char* GetTypeName() const override { return "COUNTING"; }
    // Called once per combination of parent outcomes, so once per computation for this parentless
    // definition. The false outcome gets the rest, 0.75.
    double GetTrueProbability(const QUV_intArray&) const override {
        ++calls;
        return 0.25;
    }
    // Mutable because the probability is asked for through a const method.
    mutable int calls = 0;
};

TEST(LazyDef, TableIsComputedOnceUntilItGoesStale) {
    CountingQual def;
    // Construction alone computes nothing.
    EXPECT_FALSE(def.IsTableValid());
    EXPECT_EQ(Values(*def.GetTable()), (std::vector<double>{0.25, 0.75}));
    def.GetTable();
    EXPECT_EQ(def.calls, 1);
    // Marks the table stale without computing it; the count rises to 2 with the read that follows.
    def.InvalidateTable();
    def.GetTable();
    EXPECT_EQ(def.calls, 2);
}

TEST(LazyDef, FailedComputationIsNeverMarkedValid) {
    ScriptedLazy def;
    // A failed result is not cached, so both reads run the computation. After the switch to
    // success one more run is enough for two reads, which makes three in all.
    def.result = -2;
    def.GetTable();
    EXPECT_FALSE(def.IsTableValid());
    def.GetTable();
    EXPECT_EQ(def.runs, 2);
    def.result = 0;
    def.GetTable();
    def.GetTable();
    EXPECT_TRUE(def.IsTableValid());
    EXPECT_EQ(def.runs, 3);
}

TEST(LazyDef, ConversionToAProbabilityTableHandsOverTheComputedTable) {
    QUV_network net;
    int a = AddNode(net, QUV_TYPE_CAST, "a");
    int y = AddNode(net, QUV_TYPE_CAST, "y");
    ASSERT_EQ(net.AddArc(a, y), 0);
    ASSERT_EQ(DefAs<QUV_cast>(net, y).SetBaseline(0.3), 0);
    ASSERT_EQ(DefAs<QUV_cast>(net, y).SetPositiveWeights(DoubleArray({0.6})), 0);
    ASSERT_EQ(DefAs<QUV_cast>(net, y).SetNegativeWeights(DoubleArray({-0.5})), 0);
    // Setting parameters computes nothing, so the conversion has to bring the table up to date
    // before handing it over.
    EXPECT_FALSE(DefAs<QUV_cast>(net, y).IsTableValid());
    // The logic parent goes first (a CAST parent feeds only CAST children), so the table handed over
    // is the baseline's.
    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_CPT), 0);
    EXPECT_EQ(Def(net, y).GetType(), QUV_TYPE_CPT);
    EXPECT_EQ(net.GetNode(y)->GetParents().GetSize(), 0);
    // With the parent gone the weights 0.6 and -0.5 have no effect, which leaves the baseline 0.3
    // and its complement.
    ExpectNear(TableOf(net, y), {0.3, 0.7}, 1e-15);
    EXPECT_STREQ(Def(net, y).GetOutcomeIds()->At(0), "True");
}

TEST(LazyDef, KindsConvertIntoEachOtherWithTheirTables) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    int y = AddNode(net, QUV_TYPE_NOISY_ADDER, "y", 3);
    ASSERT_EQ(net.AddArc(p, y), 0);
    // Four columns of three numbers: one for each outcome of p and a last one for the leak. The
    // third, {0, 0, 1}, belongs to p's distinguished outcome.
    ASSERT_EQ(Def(net, y).SetDefinitionVector({0.6, 0.3, 0.1, 0.2, 0.2, 0.6, 0, 0, 1, 0, 0.1, 0.9}), 0);
    const std::vector<double> adder = TableOf(net, y);
    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    auto& max = DefAs<QUV_noisyMAX>(net, y);
    ASSERT_EQ(max.GetParentOutcomeStrengths().size(), 1u);
    // The noisy-MAX reproduces the adder's table only approximately, hence the wide tolerance.
    ExpectNear(TableOf(net, y), adder, 2e-3);

    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_NOISY_ADDER), 0);
    auto& back = DefAs<QUV_noisyAdder>(net, y);
    EXPECT_EQ(back.GetWeights().GetSize(), 2);
    // Both distinguished states fall on the last of three outcomes, index 2.
    EXPECT_EQ(back.GetParentDistinguishedStates()[0], 2);
    EXPECT_EQ(back.GetDistinguishedState(), 2);
    // The distinguished column is an indicator, not left uniform.
    const std::vector<double> params = ParametersOf(net, y);
    // Entries 6 to 8 are the column of p's outcome 2. The way back does not restore the original
    // parameters: the first one is a uniform 1/3 instead of 0.6.
    EXPECT_EQ(std::vector<double>(params.begin() + 6, params.begin() + 9), (std::vector<double>{0, 0, 1}));
    EXPECT_NEAR(params[0], 1.0 / 3, 1e-15);
}

TEST(LazyDef, ANodeOfThreeOutcomesBecomesATrueFalseNode) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p");
    int y = AddNode(net, QUV_TYPE_CPT, "y", 3);
    int c = AddNode(net, QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(p, y), 0);
    ASSERT_EQ(net.AddArc(y, c), 0);
    // Evidence on the third outcome cannot survive on a node with two, so the conversion has to
    // clear it.
    ASSERT_EQ(net.GetNode(y)->GetValue()->SetEvidence(2), 0);
    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_DEMORGAN), 0);
    const QUV_nodeDef& def = Def(net, y);
    EXPECT_EQ(def.GetNumberOfOutcomes(), 2);
    EXPECT_STREQ(def.GetOutcomeIds()->At(0), "True");
    // The arcs to CPT neighbours go on both sides, as the logic kind cannot keep them.
    EXPECT_EQ(net.GetNode(y)->GetParents().GetSize(), 0);
    EXPECT_EQ(net.GetNode(y)->GetChildren().GetSize(), 0);
    EXPECT_EQ(TableOf(net, y), (std::vector<double>{0.5, 0.5}));
    EXPECT_FALSE(net.GetNode(y)->GetValue()->HasEvidence());

    // Two named outcomes are renamed too: the files name a logic node's outcomes True and False.
    int z = AddNode(net, QUV_TYPE_CPT, "z");
    ASSERT_EQ(Def(net, z).RenameOutcomesStrings({"yes", "no"}), 0);
    ASSERT_EQ(net.GetNode(z)->ChangeType(QUV_TYPE_CAST), 0);
    EXPECT_STREQ(Def(net, z).GetOutcomeIds()->At(0), "True");
    EXPECT_STREQ(Def(net, z).GetOutcomeIds()->At(1), "False");
}

TEST(LazyDef, RecordsOfImpossibleShapesAreRepaired) {
    QUV_network net;
    int a = AddNode(net, QUV_TYPE_CPT, "a"), b = AddNode(net, QUV_TYPE_CPT, "b", 3);
    int y = AddNode(net, QUV_TYPE_CPT, "y");
    ASSERT_EQ(net.AddArc(a, y), 0);
    ASSERT_EQ(net.AddArc(b, y), 0);

    // A record of a single outcome gives a two-outcome node.
    QUV_idArray single;
    single.Add("only");
    QUV_conversionData one(&net, y);
    one.outcomeIds.Lend(&single);
    QUV_noisyMAX max(one);
    EXPECT_EQ(max.GetNumberOfOutcomes(), 2);
    // Six columns: two for a, three for b and one for the leak, each over two outcomes.
    EXPECT_EQ(Sizes(*max.GetParameters()), (std::vector<int>{6, 2}));
    // Index 3 is the second entry of a's second column, so that column is {0, 1}.
    EXPECT_EQ(Values(*max.GetParameters())[3], 1.0);  // a's distinguished column
    QUV_noisyAdder adder(one);
    EXPECT_EQ(adder.GetDistinguishedState(), 1);

    // The logic kinds get one parameter per parent the node has.
    QUV_conversionData record(&net, y);
    QUV_demorgan demorgan(record);
    EXPECT_EQ(demorgan.GetParentTypes().GetSize(), 2);
    EXPECT_EQ(demorgan.GetParentWeights().GetSize(), 2);
    EXPECT_EQ(demorgan.GetParentType(1), QUV_DEMORGAN_CAUSE);
    QUV_cast cast(record);
    EXPECT_EQ(cast.GetPositiveWeights().GetSize(), 2);
    EXPECT_EQ(cast.GetNegativeWeights().GetSize(), 2);
}

TEST(LazyDef, ArcRulesBetweenKinds) {
    struct Case {
        int parent, child, code;
    };
    // In these cases a logic kind links to its own kind, and mixing it with another gives -51;
    // noisy kinds and CPT combine freely.
    const Case cases[] = {
        {QUV_TYPE_CAST, QUV_TYPE_CAST, 0},          {QUV_TYPE_DEMORGAN, QUV_TYPE_DEMORGAN, 0},
        {QUV_TYPE_CAST, QUV_TYPE_DEMORGAN, -51},    {QUV_TYPE_DEMORGAN, QUV_TYPE_CPT, -51},
        {QUV_TYPE_NOISY_MAX, QUV_TYPE_CAST, -51},   {QUV_TYPE_NOISY_MAX, QUV_TYPE_NOISY_ADDER, 0},
        {QUV_TYPE_NOISY_ADDER, QUV_TYPE_NOISY_MAX, 0}, {QUV_TYPE_CPT, QUV_TYPE_NOISY_MAX, 0},
    };
    for (const Case& c : cases) {
        // A new network for each pair, so no earlier arc can influence the result.
        QUV_network net;
        int p = AddNode(net, c.parent, "p"), y = AddNode(net, c.child, "y");
        EXPECT_EQ(net.AddArc(p, y), c.code) << c.parent << " -> " << c.child;
    }
}

TEST(LazyDef, CopiesOfANetworkKeepEveryParameter) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y");
    int z = AddNode(net, QUV_TYPE_NOISY_ADDER, "z");
    int l = AddNode(net, QUV_TYPE_DEMORGAN, "l"), m = AddNode(net, QUV_TYPE_DEMORGAN, "m");
    ASSERT_EQ(net.AddArc(p, y), 0);
    ASSERT_EQ(net.AddArc(p, z), 0);
    ASSERT_EQ(net.AddArc(l, m), 0);
    // Values that differ from the defaults are set on purpose; a copy that lost one would
    // otherwise look right.
    ASSERT_EQ(DefAs<QUV_noisyMAX>(net, y).SetParentOutcomeStrengths(0, IntArray({2, 0, 1})), 0);
    // Eight numbers: a column of two for each of p's three outcomes and one for the leak.
    ASSERT_EQ(Def(net, y).SetDefinitionVector({0.9, 0.1, 0.4, 0.6, 0, 1, 0.2, 0.8}), 0);
    ASSERT_EQ(DefAs<QUV_noisyAdder>(net, z).SetParentWeight(0, 2.5), 0);
    ASSERT_EQ(DefAs<QUV_noisyAdder>(net, z).SetFunction(1), 0);
    ASSERT_EQ(DefAs<QUV_demorgan>(net, m).SetParentType(0, QUV_DEMORGAN_BARRIER), 0);
    ASSERT_EQ(DefAs<QUV_demorgan>(net, m).SetParentWeight(0, 0.75), 0);
    QUV_network copy(net);
    for (int h : {y, z, m}) {
        EXPECT_EQ(TableOf(copy, h), TableOf(net, h)) << h;
        // A copied definition must refer to the new network, or its reads would go back to the
        // source.
        EXPECT_EQ(Def(copy, h).GetNetwork(), &copy);
    }
    EXPECT_EQ(DefAs<QUV_noisyMAX>(copy, y).GetParentOutcomeStrengths()[0][0], 2);
    EXPECT_EQ(DefAs<QUV_noisyAdder>(copy, z).GetFunction(), 1);
    EXPECT_EQ(DefAs<QUV_demorgan>(copy, m).GetParentType(0), QUV_DEMORGAN_BARRIER);
}

// A noisy-MAX node of the given id with that many binary parents (handles 0 .. parents - 1).
QUV_lazyDef& AddWideNoisyMax(QUV_network& net, int parents, const char* id) {
    // The arcs below use i as a handle, so the network has to be empty when this is called.
    for (int i = 0; i < parents; ++i) net.AddNode(QUV_TYPE_CPT, nullptr);
    const int x = net.AddNode(QUV_TYPE_NOISY_MAX, id);
    // EXPECT rather than ASSERT, because a fatal check may only be used in a function returning
    // void.
    for (int i = 0; i < parents; ++i) EXPECT_EQ(net.AddArc(i, x), 0);
    return static_cast<QUV_lazyDef&>(*net.GetNode(x)->GetDefinition());
}

// What reading the table of def throws; its handle is -2 when nothing was thrown.
QUV_tableOverflow TableOverflowOf(const QUV_lazyDef& def) {
    try {
        def.GetTable();
    } catch (const QUV_tableOverflow& e) {
        return e;
    }
    // Reached only without an exception; -2 differs from the real handles expected by the tests.
    return QUV_tableOverflow(-2, "", 0);
}

}  // namespace

// 30 binary parents: 122 parameters, a full table of 2^31 entries.
TEST(LazyDef, AFullTableTooLargeToBuildThrowsWithItsNodeAndSize) {
    QUV_network net;
    QUV_lazyDef& def = AddWideNoisyMax(net, 30, "Wide");
    // 30 parents with two columns each plus the leak make 61 columns of two numbers.
    EXPECT_EQ(def.GetParameters()->GetSize(), 122);
    // 2^30 parent combinations times two outcomes, one more than the limit of 2^31 - 1.
    EXPECT_EQ(def.GetFullTableEntries(), int64_t{1} << 31);
    // This reader answers null where GetTable throws.
    EXPECT_EQ(def.GetTableIfBuildable(), nullptr);
    const QUV_tableOverflow e = TableOverflowOf(def);
    // The parents took handles 0 to 29.
    EXPECT_EQ(e.GetHandle(), 30);
    EXPECT_EQ(e.GetNodeId(), "Wide");
    EXPECT_EQ(e.GetEntries(), int64_t{1} << 31);
    EXPECT_STREQ(e.what(), "the table of node 'Wide' has 2147483648 entries, over the limit of 2147483647 entries");
    EXPECT_FALSE(def.IsTableValid());

    // Below the limit the same reader answers the table itself.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(net.DeleteArc(i, 30), 0);
    // Ten parents are left: 2^10 combinations times two outcomes.
    EXPECT_EQ(def.GetFullTableEntries(), int64_t{1} << 11);
    const QUV_doubleMatrix* table = def.GetTableIfBuildable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetSize(), 1 << 11);
    EXPECT_TRUE(def.IsTableValid());
}

// 64 binary parents: even the entry count leaves int64.
TEST(LazyDef, TableSizesBeyondSixtyFourBitsAreSaidSo) {
    QUV_network net;
    const QUV_lazyDef& def = AddWideNoisyMax(net, 64, "Huge");
    // The true count is 2^65, so the result stops at the largest int64 instead of wrapping around.
    EXPECT_EQ(def.GetFullTableEntries(), INT64_MAX);
    const QUV_tableOverflow e = TableOverflowOf(def);
    EXPECT_EQ(e.GetHandle(), 64);
    EXPECT_EQ(e.GetEntries(), INT64_MAX);
    // A count that stopped at the maximum is no exact size, so the message says "more than".
    EXPECT_STREQ(e.what(),
                 "the table of node 'Huge' has more than 9223372036854775807 entries, over the limit of "
                 "2147483647 entries");
}
