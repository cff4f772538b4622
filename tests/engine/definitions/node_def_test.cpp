/*
 * Exercises what node definitions have in common: parent influence, creation by type code, visitor
 * dispatch, table setters, cloning, conversion to another kind and parent reordering. Tests mostly
 * build a small network, reach a definition through its node handle and compare its table with
 * literal values, in which the node's own outcomes vary fastest. Where a call is refused, its
 * status is checked, and often also that the table stayed as it was. TableOnlyDef lets the base
 * class be questioned about a table of the test's choice, without a network.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/cpt.h"
#include "definitions/node_def_visitor.h"
#include "definitions/node_val.h"
#include "definitions/truth_table.h"

namespace {

// Goes through the node on each call, so after ChangeType a fresh call gives the new definition
// where an old reference would not.
QUV_nodeDef& Def(QUV_network& net, int handle) { return *net.GetNode(handle)->GetDefinition(); }

std::vector<double> Values(const QUV_doubleMatrix& table) {
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

QUV_intArray IntArray(std::initializer_list<int> items) {
    QUV_intArray array;
    for (int x : items) array.Add(x);
    return array;
}

// Values come in storage order with the last dimension fastest: in a {2, 3, 2} table, cell (1, 2,
// 0) is at (1 * 3 + 2) * 2 + 0 = 10. A failed SetValues is reported with EXPECT because ASSERT
// cannot be used in a function that returns a value.
QUV_doubleMatrix Table(std::initializer_list<int> sizes, std::initializer_list<double> values) {
    QUV_intArray dims = IntArray(sizes);
    QUV_doubleMatrix table(dims);
    std::vector<double> v(values);
    EXPECT_EQ(table.SetValues(v), 0);
    return table;
}

// A definition kind that only exposes a given table (or none), to ask the root's questions.
class TableOnlyDef : public QUV_nodeDef {
public:
    // The base gets no network and handle -1, so its answers have to come from the table alone.
    // The table is not owned and must outlive this object.
    explicit TableOnlyDef(const QUV_doubleMatrix* table) : QUV_nodeDef(nullptr, -1), table_(table) {}
    std::unique_ptr<QUV_nodeDef> Clone(QUV_network&) const override { return nullptr; }
    std::unique_ptr<QUV_nodeVal> CreateValue() const override { return nullptr; }
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord&) const override { return nullptr; }
    // No visitor handler is tied to 999, which VisitorDispatchesOnTheTypeCode relies on.
    int GetType() const override { return 999; }
    const char* GetTypeName() const override { return "TEST"; }
    void GetConversionData(QUV_conversionData&) override {}
    const QUV_doubleMatrix* GetParameters() const override { return table_; }
    QUV_doubleMatrix* GetParametersForEdit() override { return nullptr; }

private:
    const QUV_doubleMatrix* table_;
};

TEST(NodeDef, ParentInfluence) {
    bool influential = false;
    TableOnlyDef noTable(nullptr);
    // With no table to compare, the parent counts as influential. The flag starts out false, so
    // the true has to come from the call.
    ASSERT_EQ(noTable.IsParentInfluential(0, influential, 0.1), 0);
    EXPECT_TRUE(influential);

    // The position names a parent by its table dimension, and rows are compared with the other
    // parents held fixed. In the {2, 3, 2} tables a single odd row (1, 2) makes both parents
    // influential: it differs from (0, 2) for position 0 and from (1, 0) for position 1. In the
    // last case the three rows simply repeat, so the parent at 0 has no effect.
    struct Case {
        QUV_doubleMatrix table;
        int position;
        double epsilon;
        bool influential;
    };
    // sum (sqrt(0.36) - sqrt(0.64))^2 over (0.36, 0.64) against (0.64, 0.36) is 2 * 0.04 = 0.08.
    const Case cases[] = {
        {Table({1, 2}, {0.3, 0.7}), 0, 0.0, false},                          // one parent state
        {Table({2, 2}, {0.3, 0.7, 0.3, 0.7}), 0, 0.0, false},                // identical rows
        {Table({2, 2}, {0.3, 0.7, 0.3000001, 0.6999999}), 0, 0.0, true},     // epsilon 0
        {Table({2, 2}, {0.36, 0.64, 0.64, 0.36}), 0, 0.28, true},             // 0.08 > 0.0784
        {Table({2, 2}, {0.36, 0.64, 0.64, 0.36}), 0, 0.29, false},            // 0.08 < 0.0841
        // Two parents: only the second differs, and only for the first parent's second state.
        {Table({2, 3, 2}, {.5, .5, .5, .5, .5, .5, .5, .5, .5, .5, .1, .9}), 0, 0.01, true},
        {Table({2, 3, 2}, {.5, .5, .5, .5, .5, .5, .5, .5, .5, .5, .1, .9}), 1, 0.01, true},
        {Table({2, 3, 2}, {.5, .5, .2, .8, .1, .9, .5, .5, .2, .8, .1, .9}), 0, 0.0, false},
    };
    for (const Case& c : cases) {
        TableOnlyDef def(&c.table);
        // Starts from the opposite of the expected answer, so a call that leaves the flag
        // untouched fails.
        influential = !c.influential;
        ASSERT_EQ(def.IsParentInfluential(c.position, influential, c.epsilon), 0);
        EXPECT_EQ(influential, c.influential) << "position " << c.position << " epsilon " << c.epsilon;
    }
    QUV_doubleMatrix table = Table({2, 2}, {0.3, 0.7, 0.3, 0.7});
    TableOnlyDef def(&table);
    // A {2, 2} table has one parent dimension, so 0 is the only valid position here.
    EXPECT_EQ(def.IsParentInfluential(1, influential, 0.0), -2);  // the node's own dimension
    EXPECT_EQ(def.IsParentInfluential(2, influential, 0.0), -2);
    EXPECT_EQ(def.IsParentInfluential(-1, influential, 0.0), -2);
}

TEST(NodeDef, FactoryMakesOnlyTheKindsItKnows) {
    QUV_network net;
    for (int code : {0, 19, 3}) {
        EXPECT_EQ(QUV_createNodeDef(code, &net, 0, "x"), nullptr) << code;
        EXPECT_EQ(net.AddNode(code, nullptr), -51) << code;
        EXPECT_EQ(std::string(net.GetLogger().GetLastMessage()),
                  "Node type " + std::to_string(code) + " is no node kind");
    }
    // Drops the messages logged for the unknown codes, so the zero count at the end speaks for the
    // calls below: a refused conversion, unlike a refused creation, logs nothing.
    net.GetLogger().Clear();
    auto cpt = QUV_createNodeDef(18, &net, 0, "x");
    ASSERT_NE(cpt, nullptr);
    EXPECT_EQ(cpt->GetType(), 18);
    EXPECT_STREQ(cpt->GetTypeName(), "CPT");
    auto truth = QUV_createNodeDef(20, &net, 0, "x");
    ASSERT_NE(truth, nullptr);
    EXPECT_STREQ(truth->GetTypeName(), "TRUTHTABLE");
    for (int code : {0, 19}) EXPECT_EQ(QUV_convertNodeDef(*cpt, code), nullptr) << code;
    EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 0);
}

// Overrides VisitCpt alone. A truth table without a handler of its own falls back to this one,
// which is why one CPT and one truth table count as 2.
struct CptCounter : QUV_nodeDefVisitor {
    int cpts = 0;
    void VisitCpt(QUV_cpt&) override { ++cpts; }
};

// Shows both ends of the fallback: the truth table stops at its own handler and records -20, while
// the CPT, which has no handler here, ends up in VisitNodeDef and records its type, 18.
struct Recorder : QUV_nodeDefVisitor {
    std::vector<int> seen;
    void VisitNodeDef(QUV_nodeDef& def) override { seen.push_back(def.GetType()); }
    void VisitTruthTable(QUV_truthTable&) override { seen.push_back(-20); }
};

TEST(NodeDef, VisitorDispatchesOnTheTypeCode) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    int t = net.AddNode(QUV_TYPE_TRUTHTABLE, "t");
    CptCounter counter;
    counter.Visit(Def(net, a));
    counter.Visit(Def(net, t));
    EXPECT_EQ(counter.cpts, 2);
    Recorder recorder;
    recorder.Visit(Def(net, a));
    recorder.Visit(Def(net, t));
    QUV_doubleMatrix table;
    TableOnlyDef unknown(&table);
    // A type code that no kind claims reaches no handler, not even VisitNodeDef, so seen gets no
    // third entry.
    recorder.Visit(unknown);
    EXPECT_EQ(recorder.seen, (std::vector<int>{18, -20}));
}

// Probabilities need not sum to 1, but no entry may be negative or not a number; utilities may be
// negative but refuse infinities and NaN. A refusal leaves the table and every value as they were.
TEST(NodeDef, SettersRefuseValuesTheKindCannotHold) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int type;
        // A full parameter table for a node with one two-state parent: 4 entries for a CPT, 6 for
        // a noisy max (two parent states and the leak, two outcomes each) and 2 for utilities, one
        // per parent state.
        std::vector<double> values;
        int status;
    };
    const Case cases[] = {
        {QUV_TYPE_CPT, {0.1, 0.9, nan, 1.0}, -4},   {QUV_TYPE_CPT, {0.1, 0.9, inf, 0.0}, -4},
        {QUV_TYPE_CPT, {1.5, -0.5, 0.5, 0.5}, -4},  {QUV_TYPE_CPT, {0.3, 0.3, 0.5, 0.9}, 0},
        {QUV_TYPE_NOISY_MAX, {0.5, 0.5, -1, 2, 0, 1}, -4},
        {QUV_TYPE_TABLE, {1, -inf}, -4},            {QUV_TYPE_TABLE, {-1e300, nan}, -4},
        {QUV_TYPE_TABLE, {-1e300, 2.5}, 0},
    };
    for (const Case& c : cases) {
        QUV_network net;
        int p = net.AddNode(QUV_TYPE_CPT, "p");
        int n = net.AddNode(c.type, "n");
        ASSERT_EQ(net.AddArc(p, n), 0);
        QUV_nodeDef& def = Def(net, n);
        // Influence diagrams without a decision are not solved; the tables still are checked.
        const bool updated = c.type == QUV_TYPE_TABLE || net.UpdateBeliefs() == 0;
        const std::vector<double> before = Values(*def.GetParameters());
        ASSERT_EQ(before.size(), c.values.size());
        QUV_doubleArray array;
        for (double x : c.values) array.Add(x);
        // The copy supplies the right shape. SetValues on a bare matrix takes NaN, infinities and
        // negatives, so the refusal has to come from the definition.
        QUV_doubleMatrix table(*def.GetParameters());
        ASSERT_EQ(table.SetValues(c.values), 0);
        // The vector, array and matrix setters must agree on the same values, otherwise a bad
        // entry could get in through one of them.
        EXPECT_EQ(def.SetDefinitionVector(c.values), c.status) << c.type << " " << c.values.back();
        EXPECT_EQ(def.SetDefinitionArray(array), c.status);
        EXPECT_EQ(def.SetDefinition(table), c.status);
        if (c.status != 0) {
            EXPECT_EQ(Values(*def.GetParameters()), before);
            if (c.type != QUV_TYPE_TABLE) {
                // Beliefs were computed before the setters ran. A refused setter changes nothing,
                // so it must not invalidate the parent's value either.
                EXPECT_TRUE(updated && net.GetNode(p)->GetValue()->IsValid());
            }
        }
    }
}

TEST(NodeDef, SettersRefuseAnotherShapeAndChangeNothing) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(p, c), 0);
    QUV_nodeDef& def = Def(net, c);
    ASSERT_EQ(def.SetDefinitionVector({0.1, 0.9, 0.2, 0.8}), 0);
    QUV_doubleArray three;
    for (double x : {0.1, 0.2, 0.7}) three.Add(x);
    EXPECT_EQ(def.SetDefinitionArray(three), -4);
    EXPECT_EQ(def.SetDefinitionVector({0.5, 0.5}), -4);
    // The same four numbers in one dimension instead of two: the shape has to match, not just the
    // number of entries.
    EXPECT_EQ(def.SetDefinition(Table({4}, {0.1, 0.9, 0.2, 0.8})), -4);
    EXPECT_EQ(def.SetDefinition(Table({2, 2}, {0.6, 0.4, 0.7, 0.3})), 0);
    EXPECT_EQ(Values(*def.GetTable()), (std::vector<double>{0.6, 0.4, 0.7, 0.3}));
    const QUV_doubleMatrix* read = nullptr;
    EXPECT_EQ(def.GetDefinition(read), 0);
    // The same pointer, not an equal copy: the caller reads the definition's own table.
    EXPECT_EQ(read, def.GetTable());

    // CheckTableDims looks at dimensions and not at entries, so rows of zeros pass.
    EXPECT_TRUE(def.CheckTableDims(Table({2, 2}, {0, 0, 0, 0})));
    EXPECT_FALSE(def.CheckTableDims(Table({4}, {0, 0, 0, 0})));
    EXPECT_FALSE(def.CheckTableDims(Table({2, 3}, {0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(def.FindParentPosition(p), 0);
    EXPECT_EQ(def.FindParentPosition(c), -2);
    EXPECT_STREQ(def.GetIdOfNode(p), "p");
    // The second argument limits how many codes are looked at: 18 comes second, so it is found
    // with 2 but not with 1, and 0 matches nothing.
    const int codes[] = {20, 18};
    EXPECT_TRUE(def.TypeIsOneOf(codes, 2));
    EXPECT_FALSE(def.TypeIsOneOf(codes, 1));
    EXPECT_FALSE(def.TypeIsOneOf(codes, 0));
}

TEST(NodeDef, CopiesAreIndependent) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = net.AddNode(QUV_TYPE_TRUTHTABLE, "c");
    ASSERT_EQ(net.AddArc(p, c), 0);
    QUV_network other;
    // The clone keeps its handle although the other network is empty, so the handle does not lead
    // to a node there.
    auto clone = Def(net, c).Clone(other);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetNetwork(), &other);
    EXPECT_EQ(clone->GetHandle(), c);
    EXPECT_EQ(clone->GetType(), QUV_TYPE_TRUTHTABLE);
    // Only the original gets a third outcome. The clone's two outcomes and four cells show that it
    // shares neither ids nor table with it.
    ASSERT_EQ(Def(net, c).AddOutcome("z"), 0);
    EXPECT_EQ(clone->GetNumberOfOutcomes(), 2);
    EXPECT_EQ(Values(*clone->GetTable()), (std::vector<double>{1, 0, 1, 0}));

    ASSERT_EQ(Def(net, p).SetDefinitionVector({0.25, 0.75}), 0);
    int q = net.AddNode(QUV_TYPE_CPT, "q");
    QUV_copyNodeParameters(Def(net, p), Def(net, q));
    EXPECT_EQ(Values(*Def(net, q).GetTable()), (std::vector<double>{0.25, 0.75}));
    // Other dimensions: the target stays as it was.
    QUV_copyNodeParameters(Def(net, c), Def(net, q));
    EXPECT_EQ(Values(*Def(net, q).GetTable()), (std::vector<double>{0.25, 0.75}));
}

TEST(NodeDef, ConversionKeepsOutcomesAndTable) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = net.AddNode(QUV_TYPE_TRUTHTABLE, "c");
    ASSERT_EQ(Def(net, c).RenameOutcomes({"yes", "no"}), 0);
    ASSERT_EQ(net.AddArc(p, c), 0);
    // The node gets a new definition under the same handle. Its outcome ids, table and parent arc
    // carry over; 1, 0 in each row already is a valid distribution.
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_CPT), 0);
    EXPECT_EQ(Def(net, c).GetType(), QUV_TYPE_CPT);
    EXPECT_STREQ(Def(net, c).GetOutcomeIds()->At(0), "yes");
    EXPECT_EQ(Values(*Def(net, c).GetTable()), (std::vector<double>{1, 0, 1, 0}));
    EXPECT_EQ(net.GetNode(c)->GetValue()->GetType(), QUV_VALUE_BELIEF_VECTOR);
    EXPECT_EQ(net.GetNode(c)->GetParents().GetSize(), 1);
}

TEST(NodeDef, ConversionRecordWithoutOutcomesGivesDefaultIdsAndTakesItsTable) {
    QUV_conversionData record(nullptr, -1);
    // Own hands the table over to the record, while Lend further down leaves the ids with the
    // caller; IsOwned tells the two apart.
    record.table.Own(std::make_unique<QUV_doubleMatrix>(Table({2}, {0.9, 0.1})));
    EXPECT_TRUE(record.table.IsOwned());
    QUV_cpt cpt(record);
    EXPECT_STREQ(cpt.GetOutcomeIds()->At(0), "State0");
    EXPECT_STREQ(cpt.GetOutcomeIds()->At(1), "State1");
    EXPECT_EQ(Values(*cpt.GetTable()), (std::vector<double>{0.9, 0.1}));
    // The record serves a second definition, and 0.9, 0.1 does not come through this time: the
    // truth table holds 1, 0.
    QUV_truthTable truth(record);
    EXPECT_EQ(Values(*truth.GetTable()), (std::vector<double>{1, 0}));

    // No table in the record: a uniform one over the record's outcomes.
    QUV_conversionData bare(nullptr, -1);
    QUV_idArray ids;
    for (const char* id : {"lo", "mid", "hi"}) ids.Add(id);
    // The ids are only lent, so they must outlive the record, and building a definition from it
    // must not make the record their owner.
    bare.outcomeIds.Lend(&ids);
    QUV_cpt fresh(bare);
    EXPECT_EQ(fresh.GetNumberOfOutcomes(), 3);
    EXPECT_EQ(Values(*fresh.GetTable()), (std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}));
    EXPECT_FALSE(bare.outcomeIds.IsOwned());
}

// Reordering parents moves every cell with its parent coordinates, checked against an index oracle.
TEST(NodeDef, ParentReorderMovesCellsWithTheirParents) {
    std::mt19937 rng(99);
    QUV_network net;
    const int sizes[] = {2, 3, 4};
    int parents[3];
    for (int i = 0; i < 3; ++i) {
        parents[i] = net.AddNode(QUV_TYPE_CPT, nullptr);
        ASSERT_EQ(Def(net, parents[i]).SetNumberOfOutcomes(sizes[i]), 0);
    }
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    for (int h : parents) ASSERT_EQ(net.AddArc(h, c), 0);
    // 24 parent configurations times 2 outcomes give 48 cells. The random values are not
    // normalised, which the setter accepts, and they make a misplaced cell show.
    std::vector<double> before(2 * 3 * 4 * 2);
    for (double& x : before) x = std::uniform_real_distribution<double>(0, 1)(rng);
    ASSERT_EQ(Def(net, c).SetDefinitionVector(before), 0);

    // order[i] is the old position of the parent that moves to position i, so the sizes 2, 3, 4
    // become 4, 2, 3.
    QUV_intArray order = IntArray({2, 0, 1});
    ASSERT_EQ(net.ReorderParents(c, order), 0);
    const QUV_doubleMatrix& after = *Def(net, c).GetTable();
    ASSERT_EQ(after.GetDimensionSize(0), 4);
    ASSERT_EQ(after.GetDimensionSize(1), 2);
    ASSERT_EQ(after.GetDimensionSize(2), 3);
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 3; ++b) {
            for (int d = 0; d < 4; ++d) {
                for (int x = 0; x < 2; ++x) {
                    // The old coordinates (a, b, d, x) become (d, a, b, x). For a = 1, b = 0, d =
                    // 2, x = 1 the old index is (3 * 4 + 2) * 2 + 1 = 29 and the new one is ((2 *
                    // 2 + 1) * 3 + 0) * 2 + 1 = 31.
                    double old = before[((a * 3 + b) * 4 + d) * 2 + x];
                    EXPECT_EQ(after.GetData()[((d * 2 + a) * 3 + b) * 2 + x], old);
                }
            }
        }
    }
    // A permutation the definition refuses leaves the list and the table as they were.
    const std::vector<double> kept = Values(after);
    // A duplicate, one entry too few and one too many. The first parent must still be parents[2],
    // as the accepted reorder left it.
    for (auto bad : {IntArray({0, 0, 1}), IntArray({0, 1}), IntArray({0, 1, 2, 3})}) {
        EXPECT_EQ(Def(net, c).OnParentsReordered(bad), -2);
        EXPECT_NE(net.ReorderParents(c, bad), 0);
        EXPECT_EQ(Values(*Def(net, c).GetTable()), kept);
        EXPECT_EQ(net.GetNode(c)->GetParents()[0], parents[2]);
    }
}

}  // namespace
