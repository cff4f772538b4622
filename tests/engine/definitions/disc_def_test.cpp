/*
 * Checks that the outcomes of a discrete definition can be inserted, deleted, renamed, reordered,
 * remapped and resized, and that the data kept per outcome follows: ids, the node's table, numeric
 * values, diagnostic records and the tables of its children. Small helpers turn engine containers
 * into standard vectors, so that a whole state is compared at once. Some tests edit nodes of a
 * network, where a change must reach the children; others use a definition outside any network,
 * filled through a conversion record. A random test replays edits against a simple model keyed by
 * outcome id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/cpt.h"
#include "definitions/disc_def.h"
#include "definitions/node_val.h"
#include "definitions/truth_table.h"
#include "inference/random_generator.h"

namespace {

// The reference points to a definition held by the network's node, so it must not be used after
// the network is gone.
QUV_nodeDef& Def(QUV_network& net, int handle) { return *net.GetNode(handle)->GetDefinition(); }

// Copies the cells in storage order, in which the node's own outcomes vary fastest: a child of
// three outcomes lists three numbers for the first parent outcome, then three for the next.
std::vector<double> Values(const QUV_doubleMatrix& table) {
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

// A null id becomes a visible marker, because building a std::string from a null pointer is
// undefined; a blank id stays an empty string.
std::vector<std::string> Ids(const QUV_nodeDef& def) {
    std::vector<std::string> ids;
    const QUV_idArray* array = def.GetOutcomeIds();
    for (int i = 0; i < array->GetSize(); ++i) ids.push_back(array->At(i) ? array->At(i) : "<null>");
    return ids;
}

QUV_idArray IdArray(std::initializer_list<const char*> ids) {
    QUV_idArray array;
    for (const char* id : ids) array.Add(id);
    return array;
}

QUV_intArray IntArray(std::initializer_list<int> items) {
    QUV_intArray array;
    for (int x : items) array.Add(x);
    return array;
}

// A definition without numeric values gives an empty vector.
std::vector<double> Numeric(const QUV_discDef& def) {
    const QUV_doubleArray* values = def.GetNumericValues();
    return values ? std::vector<double>(values->begin(), values->end()) : std::vector<double>{};
}

// A definition outside any network whose outcomes carry numeric values and diagnostic data.
std::unique_ptr<QUV_cpt> DetachedCpt(int outcomes, const std::vector<double>& numeric,
                                     const QUV_outcomeDiagBlock* diag = nullptr) {
    QUV_idArray ids;
    for (int i = 0; i < outcomes; ++i) ids.AddGenerated("o", i);
    // The number of values decides their meaning: one more than the outcomes makes them interval
    // bounds, as many as the outcomes makes them point values.
    QUV_doubleArray values;
    for (double x : numeric) values.Add(x);
    // A null network and handle -1 leave the definition without node, parents or children, so
    // edits act on its own data alone.
    QUV_conversionData record(nullptr, -1);
    // The record merely refers to these locals, which die on return, so the definition has to take
    // its copies while it is being constructed.
    record.outcomeIds.Lend(&ids);
    record.numericValues.Lend(&values);
    record.diagBlock.Lend(diag);
    return std::make_unique<QUV_cpt>(record);
}

TEST(DiscreteOutcomes, InsertionNamesAndRenaming) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeDef& def = Def(net, a);
    // An identifier the id array refuses becomes the generated prefix + count.
    ASSERT_EQ(def.InsertOutcome(0, "1 bad"), 0);
    // The generated number is the outcome count before the insertion, 2, and not the position 0;
    // the next unnamed outcome therefore becomes State3.
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"State2", "State0", "State1"}));
    ASSERT_EQ(def.AddOutcome(nullptr), 0);
    EXPECT_EQ(Ids(def)[3], "State3");
    // Equal identifiers are accepted on insertion, refused on renaming.
    ASSERT_EQ(def.AddOutcome("State0"), 0);
    EXPECT_EQ(def.GetNumberOfOutcomes(), 5);
    EXPECT_EQ(def.RenameOutcome(0, "State1"), -2);
    EXPECT_EQ(def.RenameOutcome(0, "9x"), -2);
    // Five outcomes have positions 0 to 4, so 5 is refused here, although an insertion may use it
    // to append.
    EXPECT_EQ(def.RenameOutcome(5, "fine"), -2);
    EXPECT_EQ(def.RenameOutcome(0, "fine"), 0);
    EXPECT_EQ(Ids(def)[0], "fine");

    EXPECT_EQ(def.InsertOutcome(-1, "x"), -2);
    EXPECT_EQ(def.InsertOutcome(6, "x"), -2);
    EXPECT_EQ(def.GetNumberOfOutcomes(), 5);

    // The list must hold exactly one id per outcome; two ids for five outcomes are refused as a
    // whole.
    EXPECT_EQ(def.RenameOutcomes({"a", "b"}), -2);
    // Unlike the renaming of a single outcome, the bulk call repairs ids: a blank or null one
    // becomes x, 1c becomes xc, and the repeated a is kept.
    ASSERT_EQ(def.RenameOutcomes({"a", "", "1c", "a", nullptr}), 0);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"a", "x", "xc", "a", "x"}));
}

TEST(DiscreteOutcomes, DeletionNeverGoesBelowTwoOutcomes) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeDef& def = Def(net, a);
    // Uneven probabilities make it visible if a refused deletion touched the table after all.
    ASSERT_EQ(def.SetDefinitionVector({0.3, 0.7}), 0);
    for (int position : {0, 1, 2, -1}) EXPECT_EQ(def.DeleteOutcome(position), -2);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"State0", "State1"}));
    EXPECT_EQ(Values(*def.GetTable()), (std::vector<double>{0.3, 0.7}));
    // With three outcomes a deletion would be allowed, so the refusals below come from the
    // position alone.
    ASSERT_EQ(def.AddOutcome("c"), 0);
    EXPECT_EQ(def.DeleteOutcome(3), -2);
    EXPECT_EQ(def.DeleteOutcome(-1), -2);
    EXPECT_EQ(def.GetNumberOfOutcomes(), 3);
}

TEST(DiscreteOutcomes, SetNumberOfOutcomesOnAChildlessNode) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeDef& def = Def(net, a);
    ASSERT_EQ(def.RenameOutcomes({"a", "b"}), 0);
    ASSERT_EQ(def.SetDefinitionVector({0.1, 0.9}), 0);
    // The ids a and b survive, but without children the old probabilities are dropped for a
    // uniform table, four times 0.25.
    ASSERT_EQ(def.SetNumberOfOutcomes(4), 0);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"a", "b", "State2", "State3"}));
    EXPECT_EQ(Values(*def.GetTable()), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
    // Too small a count has its own code, -19, while a deletion that would go below two answers
    // -2.
    EXPECT_EQ(def.SetNumberOfOutcomes(1), -19);
    EXPECT_EQ(def.SetNumberOfOutcomes(-3), -19);
    // Shrinking drops outcomes from the end, here State3.
    ASSERT_EQ(def.SetNumberOfOutcomes(3), 0);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"a", "b", "State2"}));

    // This overload takes the count from the length of the list and the names from its entries.
    EXPECT_EQ(def.SetNumberOfOutcomes(IdArray({"only"})), -19);
    ASSERT_EQ(def.SetNumberOfOutcomes(IdArray({"lo", "mid", "hi"})), 0);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"lo", "mid", "hi"}));
}

TEST(DiscreteOutcomes, TruthTableReplacementIsCertainOnTheFirstOutcome) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int t = net.AddNode(QUV_TYPE_TRUTHTABLE, "t");
    // The arc is added first, so the resize has to fill one row for each of p's two outcomes: the
    // certain outcome comes up twice in the table.
    ASSERT_EQ(net.AddArc(p, t), 0);
    ASSERT_EQ(Def(net, t).SetNumberOfOutcomes(3), 0);
    EXPECT_EQ(Values(*Def(net, t).GetTable()), (std::vector<double>{1, 0, 0, 1, 0, 0}));
}

TEST(DiscreteOutcomes, IntervalBoundsSplitAndMerge) {
    struct Case {
        int outcomes;
        std::vector<double> bounds;
        bool insert;
        int position;
        std::vector<double> expected;
    };
    // Inserting halves the interval at the position, and appending halves the last one: 10 to 20
    // is cut at 15. Deleting gives the range to the next outcome, or to the previous one when the
    // last goes, so the outer ends 0 and 30 stay.
    const Case cases[] = {
        {2, {0, 10, 20}, true, 0, {0, 5, 10, 20}},
        {2, {0, 10, 20}, true, 1, {0, 10, 15, 20}},
        {2, {0, 10, 20}, true, 2, {0, 10, 15, 20}},
        {3, {0, 10, 20, 30}, false, 0, {0, 20, 30}},
        {3, {0, 10, 20, 30}, false, 1, {0, 10, 30}},
        {3, {0, 10, 20, 30}, false, 2, {0, 10, 30}},
        // Point values: a new outcome gets 0, a deleted one takes its value along.
        {2, {7, 8}, true, 1, {7, 0, 8}},
        {3, {7, 8, 9}, false, 0, {8, 9}},
    };
    for (const Case& c : cases) {
        // A fresh definition for each case keeps the result of one edit out of the next.
        auto def = DetachedCpt(c.outcomes, c.bounds);
        int result = c.insert ? def->InsertOutcome(c.position, "n") : def->DeleteOutcome(c.position);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(Numeric(*def), c.expected) << (c.insert ? "insert " : "delete ") << c.position;
    }
}

TEST(DiscreteOutcomes, ReorderingMovesPointValuesButNotBounds) {
    auto intervals = DetachedCpt(3, {0, 1, 2, 3});
    // Entry i of the order is the old index of the outcome that moves to place i, so {2, 0, 1}
    // gives o2, o0, o1. The bounds stay put because they must remain ascending.
    ASSERT_EQ(intervals->ReorderOutcomes(IntArray({2, 0, 1})), 0);
    EXPECT_EQ(Numeric(*intervals), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(Ids(*intervals), (std::vector<std::string>{"o2", "o0", "o1"}));

    // Three values for three outcomes are point values; each belongs to its outcome, so values and
    // probabilities move along with the ids.
    auto points = DetachedCpt(3, {10, 20, 30});
    ASSERT_EQ(points->SetDefinitionVector({0.2, 0.3, 0.5}), 0);
    ASSERT_EQ(points->ReorderOutcomes(IntArray({2, 0, 1})), 0);
    EXPECT_EQ(Numeric(*points), (std::vector<double>{30, 10, 20}));
    EXPECT_EQ(Values(*points->GetTable()), (std::vector<double>{0.5, 0.2, 0.3}));

    // In turn too short, a repeated index, an index out of range and too long: none is a
    // permutation of 0 to 2.
    for (auto bad : {IntArray({0, 1}), IntArray({0, 0, 1}), IntArray({0, 1, 3}), IntArray({0, 1, 2, 3})}) {
        EXPECT_EQ(points->ReorderOutcomes(bad), -2);
    }
    // The expected state is that of the earlier successful reordering, so a refusal must come
    // before any cell is moved.
    EXPECT_EQ(Ids(*points), (std::vector<std::string>{"o2", "o0", "o1"}));
    EXPECT_EQ(Values(*points->GetTable()), (std::vector<double>{0.5, 0.2, 0.3}));
}

TEST(DiscreteOutcomes, DiagnosticRecordsFollowTheOutcomes) {
    QUV_outcomeDiagBlock block(3);
    block.defaultOutcome = 1;
    for (int i = 0; i < 3; ++i) block.records[i].label = "L" + std::to_string(i);
    auto def = DetachedCpt(3, {}, &block);
    // The records become L0, blank, L1, L2, and the default outcome shifts from 1 to 2 because it
    // follows its outcome rather than its index.
    ASSERT_EQ(def->InsertOutcome(1, "n"), 0);
    ASSERT_EQ(def->GetDiagBlock()->records.size(), 4u);
    EXPECT_EQ(def->GetDiagBlock()->records[1].label, "");
    EXPECT_EQ(def->GetDiagBlock()->records[2].label, "L1");
    EXPECT_EQ(def->GetDiagBlock()->defaultOutcome, 2);
    // The order now is L1, L2, L0, blank, which brings the default outcome to the front.
    ASSERT_EQ(def->ReorderOutcomes(IntArray({2, 3, 0, 1})), 0);
    EXPECT_EQ(def->GetDiagBlock()->defaultOutcome, 0);
    EXPECT_EQ(def->GetDiagBlock()->records[1].label, "L2");
    // The deleted outcome is the default itself, so the default falls back to -1, meaning none.
    ASSERT_EQ(def->DeleteOutcome(0), 0);
    EXPECT_EQ(def->GetDiagBlock()->defaultOutcome, -1);
    // A resize must bring the record list to the new count as well.
    ASSERT_EQ(def->SetNumberOfOutcomes(5), 0);
    EXPECT_EQ(def->GetDiagBlock()->records.size(), 5u);
    // The block was copied by the conversion, not borrowed.
    EXPECT_EQ(block.records.size(), 3u);
}

TEST(DiscreteOutcomes, RemapMovesSlicesOfTheNodeAndItsChildren) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    QUV_nodeDef& def = Def(net, a);
    // Three outcomes give c, once it is a child, a table of three rows with two probabilities
    // each.
    ASSERT_EQ(def.SetNumberOfOutcomes(IdArray({"a", "b", "c"})), 0);
    ASSERT_EQ(net.AddArc(a, c), 0);
    ASSERT_EQ(def.SetDefinitionVector({0.2, 0.3, 0.5}), 0);
    ASSERT_EQ(Def(net, c).SetDefinitionVector({0.1, 0.9, 0.2, 0.8, 0.3, 0.7}), 0);

    // Each index names the old outcome for that place, and -1 asks for a new one. The first place
    // takes old 2 and the last old 0, while b disappears.
    ASSERT_EQ(def.RemapOutcomes({"c", "x", "a"}, IntArray({2, -1, 0})), 0);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"c", "x", "a"}));
    // The new outcome gets 0 and nothing is rescaled, so the remaining probabilities add up to
    // 0.7.
    EXPECT_EQ(Values(*def.GetTable()), (std::vector<double>{0.5, 0.0, 0.2}));
    // In the child the rows of c and a move unchanged, and the new outcome between them gets a
    // uniform row.
    EXPECT_EQ(Values(*Def(net, c).GetTable()), (std::vector<double>{0.3, 0.7, 0.5, 0.5, 0.1, 0.9}));

    // Only new outcomes: both temporaries come and go.
    ASSERT_EQ(def.RemapOutcomes({"p", "q"}, IntArray({-1, -1})), 0);
    EXPECT_EQ(Ids(def), (std::vector<std::string>{"p", "q"}));
    // No old outcome was kept, so no row of the child survives and both are uniform.
    EXPECT_EQ(Values(*Def(net, c).GetTable()), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
}

TEST(DiscreteOutcomes, RefusedRemapChangesNothing) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeDef& def = Def(net, a);
    ASSERT_EQ(def.SetNumberOfOutcomes(IdArray({"a", "b", "c"})), 0);
    ASSERT_EQ(def.SetDefinitionVector({0.2, 0.3, 0.5}), 0);
    struct Case {
        std::vector<const char*> ids;
        QUV_intArray q;
    };
    const Case cases[] = {
        {{"a"}, IntArray({0})},                     // a single outcome
        {{}, IntArray({})},                         // no outcome at all
        {{"a", "b"}, IntArray({0})},                // counts differ
        {{"a", "b"}, IntArray({0, 0})},             // one old outcome in two places
        {{"a", "b"}, IntArray({0, 3})},             // no old outcome 3
    };
    // The cases share one definition, so a partial change left by a refusal would also show up in
    // the cases after it.
    for (const Case& c : cases) {
        EXPECT_EQ(def.RemapOutcomes(c.ids, c.q), -2);
        EXPECT_EQ(Ids(def), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(Values(*def.GetTable()), (std::vector<double>{0.2, 0.3, 0.5}));
    }
}

// Drives random outcome edits on a parent and checks the child's and the parent's tables against
// a model that keys every slice by the outcome identifier it belongs to.
TEST(DiscreteOutcomes, TablesFollowRandomOutcomeEditsOfAParent) {
    // The fixed seed repeats the same edits on every run; the round and step in the messages then
    // lead to the failing one.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        QUV_network net;
        int q = net.AddNode(QUV_TYPE_CPT, "q");
        int p = net.AddNode(QUV_TYPE_CPT, "p");
        int c = net.AddNode(QUV_TYPE_CPT, "c");
        ASSERT_EQ(Def(net, c).SetNumberOfOutcomes(3), 0);
        // p is the middle parent, so its slices are neither the outermost nor the rows.
        ASSERT_EQ(net.AddArc(q, c), 0);
        ASSERT_EQ(net.AddArc(p, c), 0);
        // The counter never goes back within a round, so a new outcome cannot pick up the model's
        // entries of a deleted one.
        int nextId = 0;
        std::vector<std::string> ids;
        for (int i = 0; i < 3; ++i) ids.push_back("s" + std::to_string(nextId++));
        QUV_idArray start;
        for (const auto& id : ids) start.Add(id.c_str());
        ASSERT_EQ(Def(net, p).SetNumberOfOutcomes(start), 0);

        std::uniform_real_distribution<double> unit(0.01, 1.0);
        // Entries of deleted outcomes stay in both maps; the expected tables are built from ids
        // alone, so they are not read again.
        std::map<std::string, double> own;  // p's probability per outcome
        std::map<std::pair<int, std::string>, std::vector<double>> rows;  // c's row per (q, p)
        {
            std::vector<double> pv, cv;
            // These probabilities are not made to sum to 1; the definition is expected to store
            // and keep them as given.
            for (const auto& id : ids) pv.push_back(own[id] = unit(rng));
            // The loops run over q outside and p inside, which is the row order of c's table.
            for (int qs = 0; qs < 2; ++qs) {
                for (const auto& id : ids) {
                    auto& row = rows[{qs, id}];
                    // Rows sum to exactly 1: inserting a parent outcome normalizes the whole table.
                    int a = std::uniform_int_distribution<int>(1, 6)(rng);
                    // The limits leave at least one eighth for the third entry: a = 6 forces b = 1
                    // and gives 0.75, 0.125, 0.125. Eighths are exact in binary, so normalizing
                    // changes no bit and the tables can be compared with plain equality.
                    int b = std::uniform_int_distribution<int>(1, 7 - a)(rng);
                    row = {a / 8.0, b / 8.0, (8 - a - b) / 8.0};
                    cv.insert(cv.end(), row.begin(), row.end());
                }
            }
            ASSERT_EQ(Def(net, p).SetDefinitionVector(pv), 0);
            ASSERT_EQ(Def(net, c).SetDefinitionVector(cv), 0);
        }
        const std::vector<double> uniform(3, 1.0 / 3);

        for (int step = 0; step < 12; ++step) {
            QUV_nodeDef& pd = Def(net, p);
            const int n = static_cast<int>(ids.size());
            const int op = std::uniform_int_distribution<int>(0, 3)(rng);
            // With two outcomes left a deletion would be refused, so the step inserts whatever op
            // says. Position n is allowed and appends.
            if (op == 0 || n <= 2) {
                int position = std::uniform_int_distribution<int>(0, n)(rng);
                std::string id = "s" + std::to_string(nextId++);
                ASSERT_EQ(pd.InsertOutcome(position, id.c_str()), 0);
                ids.insert(ids.begin() + position, id);
                // In p's own table a new outcome has probability 0 and the others are not
                // rescaled, while c gets a uniform row for each outcome of q.
                own[id] = 0.0;
                for (int qs = 0; qs < 2; ++qs) rows[{qs, id}] = uniform;
            } else if (op == 1) {
                int position = std::uniform_int_distribution<int>(0, n - 1)(rng);
                ASSERT_EQ(pd.DeleteOutcome(position), 0);
                // Only the id leaves the model; the probabilities of the remaining outcomes are
                // expected to stay as they are.
                ids.erase(ids.begin() + position);
            } else if (op == 2) {
                std::vector<int> order(n);
                for (int i = 0; i < n; ++i) order[i] = i;
                std::shuffle(order.begin(), order.end(), rng);
                QUV_intArray permutation;
                std::vector<std::string> reordered;
                // Builds the index list and the expected ids from the same shuffled order, so both
                // describe one permutation.
                for (int i : order) {
                    permutation.Add(i);
                    reordered.push_back(ids[i]);
                }
                ASSERT_EQ(pd.ReorderOutcomes(permutation), 0);
                ids = reordered;
            } else {
                // Keep a random subset in random order and add one new outcome.
                std::vector<int> order(n);
                for (int i = 0; i < n; ++i) order[i] = i;
                std::shuffle(order.begin(), order.end(), rng);
                // At least one old outcome is kept; with the new one added below that makes two,
                // the fewest a remap accepts.
                order.resize(std::uniform_int_distribution<int>(1, n)(rng));
                std::vector<std::string> newIds;
                QUV_intArray oldIndices;
                for (int i : order) {
                    newIds.push_back(ids[i]);
                    oldIndices.Add(i);
                }
                std::string id = "s" + std::to_string(nextId++);
                int at = std::uniform_int_distribution<int>(0, static_cast<int>(newIds.size()))(rng);
                newIds.insert(newIds.begin() + at, id);
                // The -1 goes in at the place of the new id, since the two lists must match entry
                // by entry.
                oldIndices.Insert(at, -1);
                // The pointers refer to the strings in newIds, which must stay unchanged until the
                // call has returned.
                std::vector<const char*> texts;
                for (const auto& s : newIds) texts.push_back(s.c_str());
                ASSERT_EQ(pd.RemapOutcomes(texts, oldIndices), 0);
                ids = newIds;
                own[id] = 0.0;
                for (int qs = 0; qs < 2; ++qs) rows[{qs, id}] = uniform;
            }

            // The ids are checked first, because the expected tables below are laid out in their
            // order.
            ASSERT_EQ(Ids(Def(net, p)), ids) << "round " << round << " step " << step;
            std::vector<double> expectedOwn, expectedChild;
            for (const auto& id : ids) expectedOwn.push_back(own[id]);
            for (int qs = 0; qs < 2; ++qs) {
                for (const auto& id : ids) {
                    const auto& row = rows[{qs, id}];
                    expectedChild.insert(expectedChild.end(), row.begin(), row.end());
                }
            }
            ASSERT_EQ(Values(*Def(net, p).GetTable()), expectedOwn) << "round " << round << " step " << step;
            ASSERT_EQ(Values(*Def(net, c).GetTable()), expectedChild) << "round " << round << " step " << step;
        }
    }
}

TEST(DiscreteOutcomes, StepwiseCountChangeReachesTheChildren) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(p, c), 0);
    ASSERT_EQ(Def(net, c).SetDefinitionVector({0.1, 0.9, 0.2, 0.8}), 0);
    // A parent with children is resized outcome by outcome, so the child's first two rows survive
    // and just the added ones are uniform; a childless node loses its table instead.
    ASSERT_EQ(Def(net, p).SetNumberOfOutcomes(4), 0);
    EXPECT_EQ(Ids(Def(net, p)), (std::vector<std::string>{"State0", "State1", "State2", "State3"}));
    EXPECT_EQ(Values(*Def(net, c).GetTable()), (std::vector<double>{0.1, 0.9, 0.2, 0.8, 0.5, 0.5, 0.5, 0.5}));
    // Going from four to three drops the last row of the child, and all three outcomes take the
    // names of the list.
    ASSERT_EQ(Def(net, p).SetNumberOfOutcomes(IdArray({"x", "y", "z"})), 0);
    EXPECT_EQ(Ids(Def(net, p)), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(Values(*Def(net, c).GetTable()), (std::vector<double>{0.1, 0.9, 0.2, 0.8, 0.5, 0.5}));
}

// Cost children follow each step too: their cost tables keep a dimension of the parent's outcome count.
TEST(DiscreteOutcomes, StepwiseCountChangeReachesTheCostChildren) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(p, c, QUV_COST_ARC), 0);
    // One cost for each of p's two outcomes.
    ASSERT_EQ(net.GetNode(c)->SetCostValues({7, 8}), 0);
    auto& disc = static_cast<QUV_discDef&>(Def(net, p));
    // Five bounds make four intervals, so this too resizes p, and the cost table gains two cells
    // of 0.
    ASSERT_EQ(disc.SetIntervals({0, 1, 2, 3, 4}, true), 0);
    EXPECT_EQ(Values(net.GetNode(c)->GetCost()), (std::vector<double>{7, 8, 0, 0}));
    // The shrinking steps cut cells off the end, so the costs 7 and 8 set at the start come
    // through.
    ASSERT_EQ(Def(net, p).SetNumberOfOutcomes(3), 0);
    EXPECT_EQ(Values(net.GetNode(c)->GetCost()), (std::vector<double>{7, 8, 0}));
    ASSERT_EQ(Def(net, p).SetNumberOfOutcomes(IdArray({"x", "y"})), 0);
    EXPECT_EQ(Values(net.GetNode(c)->GetCost()), (std::vector<double>{7, 8}));
}

// New outcomes of a childless node get ids no other outcome has, or none among outcomes known by their
// intervals alone: a file could not tell outcomes of one id apart, nor read a blank among named ones.
TEST(DiscreteOutcomes, SetNumberOfOutcomesNamesNewOutcomesApart) {
    struct Case {
        std::vector<const char*> ids;
        bool blank;
        std::vector<std::string> after;
    };
    // The first free number counts up from the position: with State2 taken the third outcome
    // becomes State3, and with both State2 and State3 taken it becomes State4.
    const Case cases[] = {
        {{"State2", "b"}, false, {"State2", "b", "State3", "State4"}},
        {{"State3", "State2"}, false, {"State3", "State2", "State4", "State5"}},
        {{"a", "b"}, true, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        auto& def = static_cast<QUV_discDef&>(Def(net, net.AddNode(QUV_TYPE_CPT, "a")));
        ASSERT_EQ(def.RenameOutcomes(c.ids), 0);
        if (c.blank) {
            // Three bounds fit the two outcomes, and true blanks their ids, so the outcomes added
            // next must stay blank too.
            ASSERT_EQ(def.SetIntervals({0, 1, 2}, true), 0);
        }
        ASSERT_EQ(def.SetNumberOfOutcomes(4), 0);
        EXPECT_EQ(Ids(def), c.after) << c.ids[0];
    }
}

TEST(DiscreteOutcomes, EveryChangeMarksTheNodeValueNotValid) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeDef& def = Def(net, a);
    QUV_nodeVal& value = *net.GetNode(a)->GetValue();
    QUV_randomGenerator generator(3);
    // A copy, so that the table passed in later is not the very table being set.
    QUV_doubleMatrix same = *def.GetTable();
    // The changes run in this order on one node and lean on each other: the added outcome is the
    // one deleted at position 2, and the order {1, 0} needs exactly two outcomes.
    const std::vector<std::function<int()>> changes = {
        [&] { return def.SetDefinitionVector({0.4, 0.6}); },
        [&] { return def.SetDefinition(same); },
        [&] { return def.MakeUniform(); },
        [&] { return def.MakeRandom(generator); },
        [&] { return def.AddOutcome("n"); },
        [&] { return def.DeleteOutcome(2); },
        [&] { return def.ReorderOutcomes(IntArray({1, 0})); },
        [&] { return def.SetNumberOfOutcomes(3); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Set again before each change, so that the lost validity can be traced to that change
        // alone.
        value.SetValid(true);
        ASSERT_EQ(changes[i](), 0) << i;
        EXPECT_FALSE(value.IsValid()) << "change " << i;
    }
}

}  // namespace
