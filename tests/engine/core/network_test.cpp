// Network lifetime: defaults, Copy with each flag, independence of copies, Clear, fonts, settings and
// value invalidation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "inference/random_generator.h"
#include "network_test_support.h"

using namespace tolva_test;

namespace {

// Does nothing when called; the tests need only its address, to see whether a copy kept or dropped
// the callback pointer.
class NullCallback : public QUV_postUpdateCallback {
public:
    void OnUpdate(QUV_network&, int) override {}
};

// Proposes the slot count as the new handle, one past the last slot: with slots 0 to 2 taken it
// answers 3.
class NullProvider : public QUV_handleProvider {
public:
    int ChooseHandle(QUV_network& net, int, const char*) override { return net.GetSlotCount(); }
};

// A network with a bit of everything the copy must carry.
struct Sample {
    // The callback and the provider reach the network by address and live in this struct, and
    // copies carry the same addresses, so a copy must not outlive the Sample it was made from.
    QUV_network net;
    NullCallback callback;
    NullProvider provider;
    int a, b, c;

    // Settings get values that differ from the defaults the other tests pin down (sample count 777
    // against 10000, decomposition limit 9 against 4), so a copy that lost one would show it.
    Sample() {
        a = net.AddNode(QUV_TYPE_CPT, "A");
        b = net.AddNode(QUV_TYPE_CPT, "B");
        c = net.AddNode(QUV_TYPE_CPT, "C");
        net.AddArc(a, b);
        net.AddArc(b, c);
        // A cost arc is kept in the cost lists, apart from the ordinary ones: C ends with one
        // parent, B, and one cost parent, A.
        net.AddArc(a, c, QUV_COST_ARC);
        net.SetTarget(b, true);
        // Giving a node a temporal type other than contemporal is what creates the temporal
        // network that the flag test looks for.
        net.SetTemporalType(c, QUV_TERMINAL);
        net.SetSampleCount(777);
        net.SetDefaultBNAlgorithm(5);
        net.SetRandomSeed(42);
        net.SetNoisyMaxDecomposition(true);
        net.SetNoisyMaxDecompositionLimit(9);
        net.SetOutlierRejection(true);
        net.GetUserProperties().AddProperty("Owner", "me");
        net.GetDocumentation().Add("Manual", "manual.pdf");
        net.GetHeader().SetName("Sample net");
        net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "Folder");
        // The first font of a network gets id 1, the id that ExpectSameStructure asks for.
        net.AddFont({"Arial", 8, true, false});
        QUV_node* nb = net.GetNode(b);
        nb->SetQuestion("Is B?");
        nb->GetHeader().GetDocumentation().Add("Doc", "b.html");
        nb->GetHeader().GetUserProperties().AddProperty("Kind", "x");
        nb->SetDiagType(QUV_DIAG_OBSERVATION);
        // Callback and provider are installed after the nodes exist, so the provider has no part
        // in choosing the handles a, b and c.
        net.SetPostUpdateCallback(&callback);
        net.SetHandleProvider(&provider);
        // This must stay the one entry in the log, since the flag test expects a count of exactly
        // 1.
        net.GetLogger().Log(-2, "kept in the copy", nullptr);
    }
};

// Compares what a copy keeps whatever its flags are, so documentation, temporal types, callback
// and log are left to the caller. The arguments are not interchangeable: x is the source and y the
// copy, whose back-pointers are checked. Both need font 1, so it suits networks built from Sample.
// A failed ASSERT leaves only this function; the calling test goes on.
void ExpectSameStructure(const QUV_network& x, const QUV_network& y) {
    ASSERT_EQ(x.GetSlotCount(), y.GetSlotCount());
    EXPECT_EQ(x.GetNumberOfNodes(), y.GetNumberOfNodes());
    EXPECT_EQ(x.GetTargetCount(), y.GetTargetCount());
    for (int h = 0; h < x.GetSlotCount(); ++h) {
        const QUV_node* nx = x.GetNode(h);
        const QUV_node* ny = y.GetNode(h);
        // Empty slots must match too, because handles are slot indices and a copy that closed gaps
        // would change them.
        ASSERT_EQ(nx == nullptr, ny == nullptr);
        if (!nx) continue;
        EXPECT_STREQ(nx->GetId(), ny->GetId());
        EXPECT_EQ(ToVector(nx->GetParents()), ToVector(ny->GetParents()));
        EXPECT_EQ(ToVector(nx->GetChildren()), ToVector(ny->GetChildren()));
        EXPECT_EQ(ToVector(nx->GetCostParents()), ToVector(ny->GetCostParents()));
        EXPECT_EQ(nx->GetCost(), ny->GetCost());
        EXPECT_EQ(nx->IsTarget(), ny->IsTarget());
        EXPECT_EQ(nx->GetDiagFlags(), ny->GetDiagFlags());
        // Compares the matrices by content, not by pointer.
        EXPECT_EQ(*nx->GetDefinition()->GetParameters(), *ny->GetDefinition()->GetParameters());
        // A copied node and its definition must refer to the copy; a pointer left at the source
        // would send later edits to the wrong network.
        EXPECT_EQ(&ny->GetNetwork(), &y);
        EXPECT_EQ(ny->GetDefinition()->GetNetwork(), &y);
    }
    EXPECT_EQ(x.GetSampleCount(), y.GetSampleCount());
    EXPECT_EQ(x.GetDefaultBNAlgorithm(), y.GetDefaultBNAlgorithm());
    EXPECT_EQ(x.GetRandomSeed(), y.GetRandomSeed());
    EXPECT_EQ(x.GetNoisyMaxDecomposition(), y.GetNoisyMaxDecomposition());
    EXPECT_EQ(x.GetNoisyMaxDecompositionLimit(), y.GetNoisyMaxDecompositionLimit());
    EXPECT_EQ(x.GetOutlierRejection(), y.GetOutlierRejection());
    EXPECT_EQ(x.GetOptions(), y.GetOptions());
    EXPECT_STREQ(x.GetHeader().GetName(), y.GetHeader().GetName());
    EXPECT_STREQ(x.GetUserProperties().GetValue(0), y.GetUserProperties().GetValue(0));
    EXPECT_EQ(x.GetSubmodelTable().FindSubmodel("Folder"), y.GetSubmodelTable().FindSubmodel("Folder"));
    ASSERT_NE(y.GetFont(1), nullptr);
    EXPECT_EQ(*x.GetFont(1), *y.GetFont(1));
}

}  // namespace

// Each flag set is applied to a new copy of the same source. The structure must come through every
// time, and each optional part must be missing exactly when its flag is set.
TEST(NetworkCopy, FlagsKeepAndDropExactlyTheirParts) {
    Sample s;
    struct Case {
        int flags;
    };
    // Covers no flags, the low four bits one by one and together, all eight low bits, and the log
    // flag by name.
    for (int flags : {0, 1, 2, 4, 8, 1 | 2 | 4 | 8, 255, QUV_COPY_NO_LOG_ENTRIES}) {
        QUV_network copy(s.net, flags);
        ExpectSameStructure(s.net, copy);
        const QUV_node* b = copy.GetNode(s.b);
        const QUV_node* c = copy.GetNode(s.c);
        // One flag governs three things: the network's documentation, the node's documentation and
        // the node's question. User properties stay, as the check on "x" shows.
        bool docs = !(flags & QUV_COPY_NO_DOCUMENTATION);
        EXPECT_EQ(copy.GetDocumentation().GetCount(), docs ? 1 : 0) << flags;
        EXPECT_EQ(b->GetHeader().GetDocumentation().GetCount(), docs ? 1 : 0) << flags;
        EXPECT_EQ(b->GetQuestion() != nullptr, docs) << flags;
        EXPECT_STREQ(b->GetHeader().GetUserProperties().GetValue(0), "x");
        // Without temporal data the copy has no temporal network at all, and C, terminal in the
        // source, reads as contemporal.
        bool temporal = !(flags & QUV_COPY_NO_TEMPORAL);
        EXPECT_EQ(copy.GetTemporalNetwork() != nullptr, temporal) << flags;
        EXPECT_EQ(c->GetTemporalType(), temporal ? QUV_TERMINAL : QUV_CONTEMPORAL) << flags;
        EXPECT_EQ(copy.GetPostUpdateCallback(), (flags & QUV_COPY_NO_CALLBACK) ? nullptr : &s.callback) << flags;
        // No flag drops the handle provider, unlike the callback above it.
        EXPECT_EQ(copy.GetHandleProvider(), &s.provider);
        EXPECT_EQ(copy.GetLogger().GetNumberOfEntries(), (flags & QUV_COPY_NO_LOG_ENTRIES) ? 0 : 1) << flags;
        // A copy starts idle, with no update running and no open change.
        EXPECT_FALSE(copy.IsUpdating());
        EXPECT_EQ(copy.GetChangeDepth(), 0);
    }
}

// Edits one network and reads the other, in both directions, to catch lists, tables or names that
// the two would still share.
TEST(NetworkCopy, CopiesAreIndependent) {
    Sample s;
    QUV_network copy(s.net, 0);
    // Copy and source held the same provider until here. Without it, the later AddNode on `other`,
    // a copy of `copy`, gets its handle from the network itself.
    copy.SetHandleProvider(nullptr);
    s.net.SetHandleProvider(nullptr);
    // Edits of the copy leave the source alone, and the other way round.
    ASSERT_EQ(copy.GetNode(s.a)->GetHeader().SetId("A2"), 0);
    // The copy loses B->C, then A with its arc to B and its cost arc to C, while the source must
    // keep all three.
    ASSERT_EQ(copy.DeleteArc(s.b, s.c), 0);
    ASSERT_EQ(copy.DeleteNode(s.a), 0);
    // B has no cost parents, so its cost table holds a single number: 3.0 in the copy, still 0.0
    // in the source.
    ASSERT_EQ(copy.GetNode(s.b)->SetCostValues({3.0}), 0);
    copy.GetUserProperties().AddProperty("Owner", "you");
    copy.GetHeader().SetId("Other");
    EXPECT_EQ(s.net.FindNode("A"), s.a);
    EXPECT_EQ(s.net.FindNode("A2"), -2);
    // The renamed node was deleted as well, so its new id must be gone from the copy's lookup.
    EXPECT_EQ(copy.FindNode("A2"), -2);
    // Counts B alone, as A is only a cost parent of C. The two dimensions checked further down are
    // B and C's own outcomes.
    EXPECT_EQ(s.net.GetNode(s.c)->GetParents().GetSize(), 1);
    EXPECT_EQ(s.net.GetNode(s.a)->GetCostChildren().GetSize(), 1);
    EXPECT_EQ(s.net.GetNode(s.b)->GetCost().ValueAt(0), 0.0);
    EXPECT_STREQ(s.net.GetUserProperties().GetValue(0), "me");
    EXPECT_STREQ(s.net.GetHeader().GetId(), "Unnamed");
    // The source's arc table still matches its definitions.
    EXPECT_EQ(s.net.GetNode(s.c)->GetDefinition()->GetParameters()->GetNumberOfDimensions(), 2);
    // Now the other direction: B goes from the source and must survive in the copy, where it has
    // no children because the copy's own B->C was deleted earlier.
    ASSERT_EQ(s.net.DeleteNode(s.b), 0);
    EXPECT_EQ(copy.GetNode(s.b)->GetChildren().GetSize(), 0);
    EXPECT_STREQ(copy.GetNode(s.b)->GetId(), "B");

    // A copied node answers SetId through the network it was copied into.
    QUV_network other(copy, 0);
    other.AddNode(QUV_TYPE_CPT, "Fresh");
    // The id is taken in `other`, hence -32, but free in `copy`, where the same call succeeds. A
    // node still tied to the network it came from would give the wrong answer in one of the two.
    EXPECT_EQ(other.GetNode(s.b)->GetHeader().SetId("Fresh"), -32);
    EXPECT_EQ(copy.GetNode(s.b)->GetHeader().SetId("Fresh"), 0);
}

// Assignment must replace the old content, not add to it: "Gone" can no longer be found
// afterwards. Self-assignment must not clear the network before reading from it.
TEST(NetworkCopy, AssignmentAndSelfAssignment) {
    Sample s;
    QUV_network target;
    target.AddNode(QUV_TYPE_CPT, "Gone");
    target = s.net;
    ExpectSameStructure(s.net, target);
    EXPECT_EQ(target.FindNode("Gone"), -2);
    QUV_network& alias = target;
    target = alias;
    ExpectSameStructure(s.net, target);
    EXPECT_EQ(target.Copy(alias, 0), 0);  // a copy onto itself changes nothing
    ExpectSameStructure(s.net, target);
}

// Fills a network, clears it and compares with the defaults. The EPIS parameters are the
// exception: they survive Clear, and a copy carries them too.
TEST(NetworkClear, ResetsEverythingToDefaults) {
    Sample s;
    QUV_episParams epis;
    epis.proplen = 9;
    epis.eps1 = 0.01;
    ASSERT_EQ(s.net.SetEPISParams(epis), 0);
    QUV_network copied(s.net, 0);
    EXPECT_EQ(copied.GetEpisParams(), epis);
    s.net.Clear();
    EXPECT_EQ(s.net.GetEpisParams(), epis);  // kept through Clear
    QUV_network fresh;
    EXPECT_EQ(s.net.GetNumberOfNodes(), 0);
    EXPECT_EQ(s.net.GetSlotCount(), 0);
    EXPECT_EQ(s.net.GetFirstNode(), -2);
    EXPECT_EQ(s.net.FindNode("A"), -2);
    EXPECT_EQ(s.net.GetTargetCount(), 0);
    EXPECT_EQ(s.net.GetSampleCount(), fresh.GetSampleCount());
    EXPECT_EQ(s.net.GetDefaultBNAlgorithm(), 0);
    EXPECT_EQ(s.net.GetRandomSeed(), 0);
    EXPECT_EQ(s.net.GetOptions(), 3);
    EXPECT_FALSE(s.net.GetOutlierRejection());
    EXPECT_FALSE(s.net.GetNoisyMaxDecomposition());
    EXPECT_EQ(s.net.GetNoisyMaxDecompositionLimit(), 4);
    EXPECT_STREQ(s.net.GetHeader().GetId(), "Unnamed");
    EXPECT_STREQ(s.net.GetHeader().GetName(), "Unnamed");
    // The main submodel remains, so the count is 1 and not 0; only "Folder" goes.
    EXPECT_EQ(s.net.GetSubmodelTable().GetCount(), 1);
    EXPECT_EQ(s.net.GetUserProperties().GetNumberOfItems(), 0);
    EXPECT_EQ(s.net.GetDocumentation().GetCount(), 0);
    EXPECT_EQ(s.net.GetFont(1), nullptr);
    EXPECT_EQ(s.net.GetTemporalNetwork(), nullptr);
    EXPECT_EQ(s.net.GetPostUpdateCallback(), nullptr);
    EXPECT_EQ(s.net.GetHandleProvider(), nullptr);
    EXPECT_EQ(s.net.GetLogger().GetNumberOfEntries(), 0);
    EXPECT_EQ(s.net.GetSliceCount(), 0);
    // Handles start again at 0, which shows that no slot of the old nodes is left. The id "A" is
    // free again as well.
    EXPECT_EQ(s.net.AddNode(QUV_TYPE_CPT, "A"), 0);
}

// Pins the defaults that other tests rely on, such as 10000 samples and options 3. A changed
// default has to be changed here and in the Clear test.
TEST(NetworkDefaults, NewNetwork) {
    QUV_network net;
    EXPECT_EQ(net.GetNumberOfNodes(), 0);
    EXPECT_EQ(net.GetSampleCount(), 10000);
    EXPECT_EQ(net.GetDiscretizationSampleCount(), 10000);
    EXPECT_TRUE(net.GetZeroAvoidance());
    EXPECT_EQ(net.GetOptions(), 3);
    EXPECT_EQ(net.GetLoadingFlags(), 0);
    EXPECT_EQ(net.GetEpisParams().numstates3, 20);
    EXPECT_EQ(net.GetEpisParams().eps1, 0.006);
    EXPECT_EQ(net.GetAnnealedMapTuning().i_stop_steps, 20);
    EXPECT_EQ(net.GetAnnealedMapTuning().speed, 0.8);
    EXPECT_STREQ(net.GetHeader().GetId(), "Unnamed");
    EXPECT_EQ(net.GetSubmodelTable().GetFirst(), QUV_MAIN_SUBMODEL);
    EXPECT_EQ(net.GetCaseLibrary().GetCaseCount(), 0);
}

// The sample counts report a refusal with -2 and keep their old value. The algorithm setters are
// checked through their getters instead: a code out of range leaves the previous one in place.
TEST(NetworkSettings, CheckedSetters) {
    QUV_network net;
    EXPECT_EQ(net.SetSampleCount(0), -2);
    EXPECT_EQ(net.SetSampleCount(-5), -2);
    EXPECT_EQ(net.GetSampleCount(), 10000);
    EXPECT_EQ(net.SetSampleCount(1), 0);
    EXPECT_EQ(net.SetDiscretizationSampleCount(0), -2);
    EXPECT_EQ(net.SetDiscretizationSampleCount(50), 0);
    EXPECT_EQ(net.GetDiscretizationSampleCount(), 50);
    // 13 lies just above the highest accepted code, 12, and -1 just below the lowest, 0. The
    // default must still stand after all three attempts.
    for (int code : {13, -1, 100}) net.SetDefaultBNAlgorithm(code);
    EXPECT_EQ(net.GetDefaultBNAlgorithm(), 0);
    net.SetDefaultBNAlgorithm(12);
    EXPECT_EQ(net.GetDefaultBNAlgorithm(), 12);
    net.SetDefaultIDAlgorithm(2);
    EXPECT_EQ(net.GetDefaultIDAlgorithm(), 0);
    net.SetDefaultIDAlgorithm(1);
    EXPECT_EQ(net.GetDefaultIDAlgorithm(), 1);
}

// Ids count up from 1 and a deleted one is not handed out again, so an id kept elsewhere cannot
// come to mean another font. Equal fonts may be added twice, each with its own id.
TEST(NetworkFonts, IdsAreNeverReused) {
    QUV_network net;
    std::vector<int> ids;
    EXPECT_EQ(net.FindFont({"Arial", 8, false, false}), -2);
    EXPECT_EQ(net.DeleteFont(1), -2);
    net.GetFontIds(ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(net.AddFont({"Arial", 8, false, false}), 1);
    EXPECT_EQ(net.AddFont({"Arial", 8, false, false}), 2);
    EXPECT_EQ(net.AddFont({"Arial", 8, true, false}), 3);
    // Ids 1 and 2 are equal fonts and the lower one is found. Once 1 is deleted, the same search
    // gives 2.
    EXPECT_EQ(net.FindFont({"Arial", 8, false, false}), 1);
    EXPECT_EQ(net.FindFont({"Arial", 8, true, false}), 3);
    EXPECT_EQ(net.FindFont({"Arial", 9, true, false}), -2);
    // Names are compared exactly, so a trailing space makes another font.
    EXPECT_EQ(net.FindFont({"Arial ", 8, false, false}), -2);
    EXPECT_EQ(net.DeleteFont(1), 0);
    EXPECT_EQ(net.FindFont({"Arial", 8, false, false}), 2);
    EXPECT_EQ(net.AddFont({"Times", 10, false, true}), 4);
    // The old content must disappear, showing that GetFontIds replaces the vector and does not
    // append to it.
    ids = {99};
    net.GetFontIds(ids);
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(net.GetFont(1), nullptr);
    ASSERT_NE(net.GetFont(4), nullptr);
    EXPECT_EQ(net.GetFont(4)->name, "Times");
}

// Asking for the state a node already has gives -4 and leaves the count alone, so setting h[0]
// twice counts once. An unknown handle gives -2, also from IsTarget, whose result therefore has to
// be compared with 1 and not tested as a truth value.
TEST(NetworkTargets, CountFollowsFlags) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    EXPECT_EQ(net.SetTarget(h[0], true), 0);
    EXPECT_EQ(net.SetTarget(h[0], true), -4);
    EXPECT_EQ(net.SetTarget(h[1], false), -4);
    EXPECT_EQ(net.SetTarget(9, true), -2);
    EXPECT_EQ(net.GetTargetCount(), 1);
    EXPECT_EQ(net.IsTarget(h[0]), 1);
    EXPECT_EQ(net.IsTarget(h[1]), 0);
    EXPECT_EQ(net.IsTarget(-3), -2);
    net.SetTarget(h[2], true);
    EXPECT_EQ(net.ClearAllTargets(), 0);
    EXPECT_EQ(net.GetTargetCount(), 0);
    EXPECT_EQ(net.IsTarget(h[2]), 0);
}

// Runs with relevance on and off, because the changed node's value must become invalid in both
// modes.
TEST(NetworkValues, DefinitionChangeNeverLeavesAValueValid) {
    for (bool relevance : {true, false}) {
        QUV_network net;
        auto h = AddNodes(net, 3);
        net.AddArc(h[0], h[1]);
        net.SetRelevance(relevance);
        // Values are marked valid by hand, without any inference, so a later invalid state can
        // only come from OnDefinitionChanged.
        for (int x : h) net.GetNode(x)->GetValue()->SetValid(true);
        net.GetNode(h[2])->GetValue()->SetFlag(QUV_VALUE_EVIDENCE);
        EXPECT_EQ(net.OnDefinitionChanged(h[1], 32), 0);  // not a parameter change
        EXPECT_TRUE(net.GetNode(h[1])->GetValue()->IsValid());
        ASSERT_EQ(net.OnDefinitionChanged(h[1], QUV_CHANGE_PROBABILITIES), 0);
        EXPECT_FALSE(net.GetNode(h[1])->GetValue()->IsValid()) << relevance;
        // A value that holds evidence keeps its state.
        EXPECT_TRUE(net.GetNode(h[2])->GetValue()->IsValid());
        EXPECT_EQ(net.OnDefinitionChanged(99, QUV_CHANGE_PROBABILITIES), -2);
    }
}

// Separates the two refusals: -4 for a type out of range, -2 for a node that does not exist.
TEST(NetworkTemporal, TypesAndSliceCount) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, nullptr);
    EXPECT_EQ(net.GetSliceCount(), 0);
    EXPECT_EQ(net.SetTemporalType(a, QUV_CONTEMPORAL), 0);
    EXPECT_EQ(net.GetTemporalNetwork(), nullptr);  // no change asked: nothing created
    EXPECT_FALSE(net.HasTemporalNodes());
    EXPECT_EQ(net.SetTemporalType(a, 4), -4);
    // The slice count goes from 0 to 10 although type 4 was refused, while the earlier request for
    // the type already held left it at 0.
    EXPECT_EQ(net.GetSliceCount(), 10);
    EXPECT_EQ(net.SetTemporalType(a, -1), -4);
    EXPECT_EQ(net.SetTemporalType(7, 1), -2);
    EXPECT_EQ(net.SetTemporalType(a, QUV_ANCHOR), 0);
    EXPECT_EQ(net.GetTemporalType(a), QUV_ANCHOR);
    EXPECT_TRUE(net.HasTemporalNodes());
    EXPECT_EQ(net.GetTemporalType(7), -2);
}

// Follows one sequence of draws through creation, copying and reseeding. The order of the calls
// matters, since each expected number depends on how many draws came before it.
TEST(NetworkRandom, GeneratorCreatedOnFirstUseCopiedAndReseeded) {
    QUV_network net;
    net.SetRandomSeed(7);
    EXPECT_FALSE(net.HasRandomGenerator());
    // Neither setting a seed nor reseeding creates a generator; the first GetRandomGenerator call
    // does.
    net.ReseedRandomGenerator();
    EXPECT_FALSE(net.HasRandomGenerator());
    double first = net.GetRandomGenerator().Uniform();
    double second = net.GetRandomGenerator().Uniform();
    EXPECT_NE(first, second);
    // A copy carries the generator's state: its next draw is the source's next draw.
    QUV_network copy(net, 0);
    ASSERT_TRUE(copy.HasRandomGenerator());
    double third = net.GetRandomGenerator().Uniform();
    EXPECT_EQ(copy.GetRandomGenerator().Uniform(), third);
    // Restarts from seed 7, so the next draw equals `first` again.
    net.ReseedRandomGenerator();
    EXPECT_EQ(net.GetRandomGenerator().Uniform(), first);
    net.SetRandomSeed(0);
    net.ReseedRandomGenerator();  // seed 0: the sequence runs on
    // One draw was made since the restart, so a sequence that runs on gives `second`. A restart
    // would have given `first`.
    EXPECT_EQ(net.GetRandomGenerator().Uniform(), second);
    net.Clear();
    EXPECT_FALSE(net.HasRandomGenerator());
}

// Checks that a copy owns its tables: same nodes and numbers, different storage.
TEST(NetworkCopy, CapturedPotentialsAreCopiedDeep) {
    QUV_network net;
    auto h = AddNodes(net, 2);
    net.EnablePotentialCapture(true);
    QUV_doubleMatrix* table = net.AddCapturedPotential({h[0], h[1]});
    ASSERT_NE(table, nullptr);
    table->FillWith(0.25);
    QUV_network copy(net, 0);
    ASSERT_NE(copy.GetCapturedPotentials(), nullptr);
    ASSERT_EQ(copy.GetCapturedPotentials()->entries.size(), 1u);
    const QUV_capturedPotential& entry = copy.GetCapturedPotentials()->entries[0];
    EXPECT_EQ(entry.nodes, (std::vector<int>{h[0], h[1]}));
    EXPECT_NE(entry.table.get(), table);
    EXPECT_EQ(*entry.table, *table);
    // Overwrites the source's table after the copy was made; the copy must still read 0.25, not
    // 0.5.
    table->FillWith(0.5);
    EXPECT_EQ(entry.table->ValueAt(0), 0.25);
    // Turning capture off affects this network and copies made from it later. The copy made before
    // keeps its potentials.
    net.EnablePotentialCapture(false);
    EXPECT_EQ(QUV_network(net, 0).GetCapturedPotentials(), nullptr);
    EXPECT_NE(copy.GetCapturedPotentials(), nullptr);
}
