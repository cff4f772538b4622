// LAURITZEN belief updating and the probability of evidence on small named networks: impossible
// evidence, pruning and targets, size limits and the fallback, potential capture, virtual evidence and
// a component larger than any 16-bit index.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "core/memory_capacity.h"
#include "core/work_count.h"
#include "inference/lauritzen.h"
#include "inference/relevance.h"

using namespace tolva_test;

namespace {

std::vector<std::string> ZeroPotentialMessages(QUV_network& net) {
    std::vector<std::string> out;
    const auto& log = net.GetLogger();
    for (int i = 0; i < log.GetNumberOfEntries(); ++i) {
        if (log.GetCode(i) == -43) out.emplace_back(log.GetMessage(i));
    }
    return out;
}

void SetEvidenceUnchecked(QUV_network& net, int h, int outcome) {
    // Relevance off: the value takes the outcome without the network's impossibility check, as a
    // file or a case would bring it in.
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, h).SetEvidence(outcome), 0);
    net.SetRelevance(true);
}

}  // namespace

// Each case holds evidence of probability 0 in a different place; the update reports -43 with one
// log entry per node whose evidence or marginal is impossible, and a separate component is still
// solved.
TEST(Lauritzen, ImpossibleEvidenceIsReportedOncePerNode) {
    struct Case {
        const char* name;
        void (*build)(QUV_network&);
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"observed root",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 2, {}, {1.0, 0.0});
             AddCpt(net, "B", 2, {a}, {0.3, 0.7, 0.6, 0.4});
             SetEvidenceUnchecked(net, a, 1);
         },
         {"All potential entries are zeros for node A"}},
        {"observed node with observed parents",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
             const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
             const int c = AddCpt(net, "C", 2, {a, b}, {0.5, 0.5, 0.5, 0.5, 1.0, 0.0, 0.5, 0.5});
             AddCpt(net, "E", 2, {c}, {0.9, 0.1, 0.2, 0.8});
             SetEvidenceUnchecked(net, a, 1);
             SetEvidenceUnchecked(net, b, 0);
             SetEvidenceUnchecked(net, c, 1);
         },
         {"All potential entries are zeros for node C"}},
        {"inside a component",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 3, {}, {0.2, 0.3, 0.5});
             const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0, 1.0, 0.0});
             SetEvidenceUnchecked(net, b, 1);
         },
         {"All potential entries are zeros for node A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        c.build(net);
        const int other = AddCpt(net, "Other", 2, {}, {0.25, 0.75});
        net.GetLogger().Clear();
        EXPECT_EQ(net.UpdateBeliefs(), -43);
        EXPECT_EQ(ZeroPotentialMessages(net), c.messages);
        ASSERT_TRUE(ValOf(net, other).IsValid());
        EXPECT_EQ(BeliefsOf(net, other), (std::vector<double>{0.25, 0.75}));
        double p = -1.0;
        ASSERT_EQ(net.CalcProbEvidence(p), 0);
        EXPECT_EQ(p, 0.0);
    }
}

// Relevance decomposition reports impossible evidence as the first attempt does.
TEST(Lauritzen, DecompositionReportsImpossibleEvidence) {
    for (int code : {11, 12}) {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
        const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0});
        SetEvidenceUnchecked(net, b, 1);
        net.SetDefaultBNAlgorithm(code);
        net.GetLogger().Clear();
        EXPECT_EQ(net.UpdateBeliefs(), -43) << code;
        EXPECT_EQ(ZeroPotentialMessages(net).size(), 1u) << code;
        EXPECT_FALSE(ValOf(net, a).IsValid());
    }
}

// Without targets, relevance decomposition checks the evidence of the observed nodes in one build
// and the other nodes in their groups; a node whose impossibility both meet (N3, whose forced outcome
// its table rules out) is named once, as the first attempt names it.
TEST(Lauritzen, DecompositionNamesEachImpossibleNodeOnce) {
    for (int code : {0, 11, 12}) {
        QUV_network net;
        AddCpt(net, "N0", 2, {}, {0.6298613166883678, 0.37013868331163213});
        AddCpt(net, "N1", 2, {}, {1.0, 0.0});
        AddCpt(net, "N2", 3, {0, 1},
               {0.15592901886289828, 0.6882081891820976, 0.1558627919550041, 0.15234088393105022,
                0.23527706400697398, 0.6123820520619758, 0.31053516590120234, 0.6275093622107792,
                0.06195547188801845, 0.020289275039813842, 0.9797107249601862, 0.0});
        AddCpt(net, "N3", 2, {}, {0.0, 1.0});
        AddCpt(net, "N4", 3, {3},
               {0.8364932687251166, 0.1635067312748833, 0.0, 0.4251408412174271, 0.34400179559127986,
                0.23085736319129302});
        AddCpt(net, "N5", 2, {}, {1.0, 0.0});
        AddCpt(net, "N6", 2, {2, 3, 4},
               {0.9394517592097394, 0.0605482407902605, 0.0, 1.0, 0.2000250607059352, 0.7999749392940648,
                0.03154888132406192, 0.9684511186759381, 1.0, 0.0, 0.27623056172578186, 0.7237694382742181,
                0.6179843612271195, 0.38201563877288053, 1.0, 0.0, 0.18944306337533506, 0.810556936624665,
                0.25644650315546086, 0.7435534968445391, 0.23449621826040756, 0.7655037817395923, 0.0, 1.0,
                0.4070016736567306, 0.5929983263432694, 0.6496919626433724, 0.3503080373566276,
                0.4956426434422267, 0.5043573565577734, 0.4857739684780753, 0.5142260315219247, 0.0, 1.0,
                0.6226346969319209, 0.3773653030680792});
        AddCpt(net, "N7", 2, {3, 6},
               {0.0, 1.0, 0.6255613064776642, 0.37443869352233583, 0.7275235773600109, 0.272476422639989,
                0.9432684084470047, 0.05673159155299536});
        AddCpt(net, "N8", 3, {1, 2},
               {0.389051826275584, 0.22084279787106723, 0.3901053758533488, 0.25340787052053015,
                0.4525529422537186, 0.2940391872257513, 0.5263734188212089, 0.4253085902349302,
                0.048317990943860974, 0.025959227669742624, 0.46781194403753157, 0.5062288282927258,
                0.44661879826077366, 0.05762400433425865, 0.49575719740496776, 0.12489653037192486,
                0.5340072809595734, 0.3410961886685018});
        for (const auto& [h, outcome] : {std::pair{0, 1}, {1, 0}, {2, 2}, {4, 1}, {5, 0}, {6, 0}, {8, 1}}) {
            ASSERT_EQ(ValOf(net, h).SetEvidence(outcome), 0) << h;
        }
        net.SetDefaultBNAlgorithm(code);
        net.GetLogger().Clear();
        EXPECT_EQ(net.UpdateBeliefs(), -43) << code;
        EXPECT_EQ(ZeroPotentialMessages(net), std::vector<std::string>{"All potential entries are zeros for node N3"})
            << code;
    }
}

// The probability of evidence of observed nodes that no component keeps.
TEST(Lauritzen, ProbEvidenceCountsNodesSettledOutsideComponents) {
    QUV_network net;
    const int a = AddCpt(net, "A", 3, {}, {0.2, 0.3, 0.5});
    ASSERT_EQ(ValOf(net, a).SetEvidence(2), 0);
    EXPECT_EQ(QUV_probEvidenceLauritzen(net), 0.5);
    double p = -1.0;
    ASSERT_EQ(net.CalcProbEvidence(p), 0);
    EXPECT_EQ(p, 0.5);

    // A child whose parent is observed is settled on its own; the parent's prior still counts.
    const int b = AddCpt(net, "B", 2, {a}, {0.1, 0.9, 0.2, 0.8, 0.7, 0.3});
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    EXPECT_DOUBLE_EQ(QUV_probEvidenceLauritzen(net), 0.5 * 0.3);
}

TEST(Lauritzen, ProbEvidenceOfChildSumsOverItsParent) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.4, 0.6});
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    ASSERT_EQ(net.SetTarget(b, true), 0);
    double p = -1.0;
    ASSERT_EQ(net.CalcProbEvidence(p), 0);
    EXPECT_NEAR(p, 0.3 * 0.1 + 0.7 * 0.6, 1e-15);
    EXPECT_EQ(net.IsTarget(b), 1);
    EXPECT_EQ(net.IsTarget(a), 0);
    EXPECT_EQ(net.GetTargetCount(), 1);
}

// Barren nodes and nodes cut off by evidence are not solved; targets are.
TEST(Lauritzen, PrunedNodesAreLeftNotValid) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.4, 0.6});
    const int c = AddCpt(net, "C", 2, {b}, {0.2, 0.8, 0.5, 0.5});
    ASSERT_EQ(net.SetTarget(a, true), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_TRUE(ValOf(net, a).IsValid());
    EXPECT_EQ(BeliefsOf(net, a), (std::vector<double>{0.3, 0.7}));
    EXPECT_FALSE(ValOf(net, b).IsValid());
    EXPECT_FALSE(ValOf(net, c).IsValid());

    ASSERT_EQ(net.SetTarget(a, false), 0);
    ASSERT_EQ(net.SetTarget(c, true), 0);
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    net.InvalidateAllValues();
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_FALSE(ValOf(net, a).IsValid());
    ASSERT_TRUE(ValOf(net, c).IsValid());
    EXPECT_EQ(BeliefsOf(net, c), (std::vector<double>{0.5, 0.5}));
}

namespace {

// A -> B, A -> C, B -> D, C -> E, D -> F, E -> F: the moral graph holds the chordless cycle
// A-B-D-E-C, so no node is simplicial at the start.
void MakeCycleNetwork(QUV_network& net) {
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.4, 0.6});
    const int c = AddCpt(net, "C", 2, {a}, {0.2, 0.8, 0.6, 0.4});
    const int d = AddCpt(net, "D", 2, {b}, {0.5, 0.5, 0.1, 0.9});
    const int e = AddCpt(net, "E", 2, {c}, {0.7, 0.3, 0.3, 0.7});
    AddCpt(net, "F", 2, {d, e}, {0.1, 0.9, 0.5, 0.5, 0.6, 0.4, 0.8, 0.2});
}

// An n x n grid, each node a child of its upper and left neighbours: every triangulation has a
// clique of more than 30 members for n = 32.
void MakeGrid(QUV_network& net, int n) {
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            std::vector<int> parents;
            if (r > 0) parents.push_back((r - 1) * n + c);
            if (c > 0) parents.push_back(r * n + c - 1);
            std::vector<double> values;
            for (size_t row = 0; row < (1u << parents.size()); ++row) {
                values.push_back(0.3 + 0.1 * static_cast<double>(row));
                values.push_back(0.7 - 0.1 * static_cast<double>(row));
            }
            const std::string id = "g" + std::to_string(r) + "_" + std::to_string(c);
            AddCpt(net, id.c_str(), 2, parents, values);
        }
    }
}

}  // namespace

// Which status a join tree beyond its limits gives, and when relevance decomposition steps in.
TEST(Lauritzen, SizeLimitsAndFallback) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> properties;
        int status;
        bool solved;
    };
    const std::vector<Case> cases = {
        {"default limits", {}, 0, true},
        {"negative threshold falls back", {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "-5"}}, 0, true},
        {"fallback disabled by any text",
         {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "-5"}, {"QUV_REL_DECOMP_DISABLE_FALLBACK", "0"}},
         -42,
         false},
        {"small limit without fallback",
         {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "4"}, {"QUV_REL_DECOMP_DISABLE_FALLBACK", ""}},
         -42,
         false},
        {"unparsable threshold is the default",
         {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "abc"}, {"QUV_REL_DECOMP_DISABLE_FALLBACK", ""}},
         0,
         true},
        {"no limit", {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "-1"}, {"QUV_REL_DECOMP_DISABLE_FALLBACK", ""}}, 0, true},
        {"heuristic 4 needs simplicial nodes",
         {{"QUV_TRIANG_HEUR", "4"}, {"QUV_REL_DECOMP_DISABLE_FALLBACK", ""}},
         -42,
         false},
        {"heuristic 4 halved down to single nodes", {{"QUV_TRIANG_HEUR", "4"}}, -42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        MakeCycleNetwork(net);
        for (const auto& [name, value] : c.properties) net.GetUserProperties().AddProperty(name, value);
        EXPECT_EQ(net.UpdateBeliefs(), c.status);
        EXPECT_EQ(ValOf(net, net.FindNode("F")).IsValid(), c.solved);
        EXPECT_EQ(net.GetTargetCount(), 0);
    }
}

namespace {

// X0 -> X1 -> ... -> X(n-1), each Xi with a child Ei: two binary nodes per step, as a dynamic network
// of two plate nodes unrolls. No targets and no evidence: every node is wanted, and relevance
// decomposition's groups, taken from the deepest node up, each need the chain above them.
void MakeObservedChain(QUV_network& net, int n) {
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        const std::string x = "X" + std::to_string(i);
        const std::string e = "E" + std::to_string(i);
        previous = previous < 0 ? AddCpt(net, x.c_str(), 2, {}, {0.6, 0.4})
                                : AddCpt(net, x.c_str(), 2, {previous}, {0.7, 0.3, 0.2, 0.8});
        AddCpt(net, e.c_str(), 2, {previous}, {0.9, 0.1, 0.3, 0.7});
    }
}

}  // namespace

// A join tree that runs out of memory is no tree beyond its size limit: relevance decomposition, whose
// groups over most of the chain each take about as much memory again and whose number grows with the
// chain, goes on only within a few times the work of the update that failed, and the update is then
// refused with -42 for the memory that ran out, naming what was being built. Counted: records
// compiled and clique entries built, against those of the same update where memory suffices.
TEST(Lauritzen, MemoryThatRunsOutEndsTheUpdateWithinAFewTimesItsOwnWork) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit is no bound under the address sanitizer";
#endif
    constexpr int kSteps = 10000;
    uint64_t own = 0;
    {
        QUV_network net;
        MakeObservedChain(net, kSteps);
        QUV_workCount::joinTreeWork = 0;
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        own = QUV_workCount::joinTreeWork;
    }
    ASSERT_GT(own, 0u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QUV_network net;
        MakeObservedChain(net, kSteps);
        // Room for a few megabytes more: the tree's cliques of the whole chain need some 40 MB, which
        // heap the tests before freed, and this process took over, must not hold.
        QUV_handBackFreeMemory();
        if (mallinfo2().fordblks > (16u << 20)) ::_exit(4);
        uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<uint64_t>(::sysconf(_SC_PAGE_SIZE)) + (8u << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        QUV_workCount::joinTreeWork = 0;
        const int status = net.UpdateBeliefs();
        const uint64_t spent = QUV_workCount::joinTreeWork;
        const auto& log = net.GetLogger();
        const std::string message = log.GetNumberOfEntries() > 0 ? log.GetMessage(log.GetNumberOfEntries() - 1) : "";
        const bool named = message.find("emory ran out while a join tree") != std::string::npos &&
                           message.find(" and can obtain ") != std::string::npos;
        std::fprintf(stderr, "status %d, work %llu against %llu: %s\n", status, static_cast<unsigned long long>(spent),
                     static_cast<unsigned long long>(own), message.c_str());
        ::_exit(status == -42 && named && spent <= (kMemoryFallbackTimes + 2) * own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the address-space limit cannot be lowered";
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the heap holds too much freed memory for a limit to bind";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With exactly one target there is no size limit and no fallback.
TEST(Lauritzen, SingleTargetIgnoresTheSizeLimitButNotTheCliqueLimit) {
    QUV_network net;
    MakeCycleNetwork(net);
    net.GetUserProperties().AddProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", "4");
    ASSERT_EQ(net.SetTarget(net.FindNode("F"), true), 0);
    EXPECT_EQ(net.UpdateBeliefs(), 0);

    QUV_network grid;
    MakeGrid(grid, 32);
    const int corner = grid.FindNode("g31_31");
    ASSERT_EQ(grid.SetTarget(corner, true), 0);
    ASSERT_EQ(ValOf(grid, grid.FindNode("g0_0")).SetEvidence(0), 0);
    EXPECT_EQ(grid.UpdateBeliefs(), -42);
    EXPECT_FALSE(ValOf(grid, corner).IsValid());
    EXPECT_EQ(grid.IsTarget(corner), 1);
    EXPECT_EQ(grid.GetTargetCount(), 1);
}

// Relevance decomposition restores the network's targets after a failure too.
TEST(Lauritzen, DecompositionRestoresTargetsAfterFailure) {
    QUV_network grid;
    MakeGrid(grid, 32);
    const int a = grid.FindNode("g31_31");
    const int b = grid.FindNode("g30_31");
    ASSERT_EQ(grid.SetTarget(a, true), 0);
    ASSERT_EQ(grid.SetTarget(b, true), 0);
    ASSERT_EQ(ValOf(grid, grid.FindNode("g0_0")).SetEvidence(0), 0);
    for (int code : {11, 12}) {
        EXPECT_EQ(code == 11 ? QUV_updateBeliefsRelevanceDecomposition(grid)
                             : QUV_updateBeliefsRelevanceDecomposition2(grid),
                  -42);
        EXPECT_EQ(grid.GetTargetCount(), 2);
        EXPECT_EQ(grid.IsTarget(a), 1);
        EXPECT_EQ(grid.IsTarget(b), 1);
    }
}

// Every captured clique joint is a distribution whose marginals are the beliefs of its nodes, with
// observed members held at their evidence.
TEST(Lauritzen, CapturedPotentialsAgreeWithBeliefs) {
    QUV_network net;
    MakeCycleNetwork(net);
    const int d = net.FindNode("D");
    ASSERT_EQ(ValOf(net, d).SetEvidence(1), 0);
    net.EnablePotentialCapture(true);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const auto& entries = net.GetCapturedPotentials()->entries;
    ASSERT_FALSE(entries.empty());
    int compared = 0;
    for (const QUV_capturedPotential& entry : entries) {
        const QUV_doubleMatrix& t = *entry.table;
        double total = 0.0;
        for (int i = 0; i < t.GetSize(); ++i) total += t.ValueAt(i);
        EXPECT_NEAR(total, 1.0, 1e-12);
        for (size_t pos = 0; pos < entry.nodes.size(); ++pos) {
            const int h = entry.nodes[pos];
            std::vector<double> marginal(t.GetDimensionSize(static_cast<int>(pos)), 0.0);
            QUV_intArray coordinates;
            for (int i = 0; i < t.GetSize(); ++i) {
                t.IndexToCoordinates(i, coordinates);
                marginal[coordinates[static_cast<int>(pos)]] += t.ValueAt(i);
            }
            const std::vector<double> beliefs = BeliefsOf(net, h);
            ASSERT_EQ(beliefs.size(), marginal.size());
            for (size_t k = 0; k < beliefs.size(); ++k) EXPECT_NEAR(marginal[k], beliefs[k], 1e-12) << h;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
    // A second update leaves only its own cliques.
    const size_t count = entries.size();
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_EQ(net.GetCapturedPotentials()->entries.size(), count);
}

// Likelihoods of virtual evidence act as an observed child with rows (l, 1 - l).
TEST(Lauritzen, VirtualEvidenceWeighsThePrior) {
    QUV_network net;
    const int a = AddCpt(net, "A", 3, {}, {0.5, 0.3, 0.2});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.5, 0.5, 0.2, 0.8});
    ASSERT_EQ(ValOf(net, a).SetVirtualEvidence({0.2, 0.5, 1.0}), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const double w[3] = {0.5 * 0.2, 0.3 * 0.5, 0.2 * 1.0};
    const double z = w[0] + w[1] + w[2];
    const std::vector<double> beliefs = BeliefsOf(net, a);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(beliefs[k], w[k] / z, 1e-14);
    const double b0 = (w[0] * 0.9 + w[1] * 0.5 + w[2] * 0.2) / z;
    EXPECT_NEAR(BeliefsOf(net, b)[0], b0, 1e-14);
}

// A value that is not a number is a failure, never a belief marked valid: the row that holds it has no
// sum to be divided by, so the update refuses it as an invalid value.
TEST(Lauritzen, NotANumberIsAFailure) {
    for (int code : {0, 11, 12}) {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
        const int b = AddCpt(net, "B", 2, {a}, {0.5, 0.5, 0.5, 0.5});
        const int c = AddCpt(net, "C", 2, {b}, {0.5, 0.5, 0.5, 0.5});
        double* values = DefOf(net, b).GetParametersForEdit()->GetData();
        values[1] = std::numeric_limits<double>::quiet_NaN();
        ASSERT_EQ(ValOf(net, c).SetEvidence(0), 0);
        net.SetDefaultBNAlgorithm(code);
        EXPECT_EQ(net.UpdateBeliefs(), -4) << code;
        EXPECT_FALSE(ValOf(net, a).IsValid()) << code;
        EXPECT_FALSE(ValOf(net, b).IsValid()) << code;
    }
}

// A chain longer than any 16-bit index: one component of 40000 records.
TEST(Lauritzen, ComponentBeyondSixteenBitIndices) {
    QUV_network net;
    const int n = 40000;
    int previous = AddCpt(net, "c0", 2, {}, {0.9, 0.1});
    for (int i = 1; i < n; ++i) {
        const std::string id = "c" + std::to_string(i);
        previous = AddCpt(net, id.c_str(), 2, {previous}, {0.99, 0.01, 0.02, 0.98});
    }
    ASSERT_EQ(ValOf(net, previous).SetEvidence(1), 0);
    ASSERT_EQ(net.SetTarget(0, true), 0);
    ASSERT_EQ(net.SetTarget(n / 2, true), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    // The chain forgets both ends: far from them the belief is the stationary distribution of the
    // transition above (2/3, 1/3), node 0 keeps its prior and the evidence has probability 1/3.
    EXPECT_NEAR(BeliefsOf(net, 0)[0], 0.9, 1e-9);
    EXPECT_NEAR(BeliefsOf(net, n / 2)[0], 2.0 / 3.0, 1e-9);
    double p = -1.0;
    ASSERT_EQ(net.CalcProbEvidence(p), 0);
    EXPECT_NEAR(p, 1.0 / 3.0, 1e-9);
}
