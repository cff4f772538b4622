// Exact inference on generated networks of 50, 200 and 1,000 nodes with evidence, with the size of
// their join trees. The columns: "update", one belief update by algorithm 0 (clustering, the join tree
// of LAURITZEN mode); "P(e)", one probability of evidence with algorithm 0 set; "cliq. pot.", one belief
// update by algorithm 10 (clique potentials); "max |diff|", the largest difference between the
// posteriors of algorithms 10 and 0 over every node's beliefs. Each time is the best of 7 rounds.
// A time of an update whose posteriors are wrong means nothing: above 1e-9 the bench says so on stderr
// and exits with 1.
// Usage: jointree_bench [output directory]
// With a directory, every network, its evidence, the computed posteriors and P(e) are written there as
// jt_<n>.txt, for bench/jointree_peer.py to replay with another library.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"

#include "bench_network.h"

namespace {


// Evidence on every tenth node, drawn from a forward sample so it is always possible.
std::vector<std::pair<int, int>> EnterEvidence(QUV_network& net, std::mt19937& rng) {
    const std::vector<int> state = ForwardSample(net, rng);
    const int n = net.GetNumberOfNodes();
    std::vector<std::pair<int, int>> evidence;
    for (int h = 5; h < n; h += 10) {
        if (net.GetNode(h)->GetValue()->SetEvidence(state[h]) == 0) evidence.emplace_back(h, state[h]);
    }
    return evidence;
}

void JoinTreeSize(QUV_network& net, int& cliques, long long& entries) {
    cliques = 0;
    entries = 0;
    QUV_componentModels components;
    if (!components.Build(net, QUV_MODE_LAURITZEN) || !components.GetList()) return;
    for (int i = 0; i < components.GetCount(); ++i) {
        if (components.Get(i)->GetSize() < 2) continue;
        QUV_jtModelView view(components.Get(i), nullptr);
        QUV_joinTree tree(view);
        if (tree.Build(0)) {
            cliques += tree.GetCliqueCount();
            entries += tree.GetTotalWeight();
        }
        tree.ReleaseCliques();
    }
}

void Dump(const char* dir, QUV_network& net, const std::vector<std::pair<int, int>>& evidence, double pe,
          double update, double prob) {
    const std::string path = std::string(dir) + "/jt_" + std::to_string(net.GetNumberOfNodes()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node* node = net.GetNode(h);
        std::fprintf(f, "node %d %d", h, node->GetDefinition()->GetNumberOfOutcomes());
        for (int p : node->GetParents()) std::fprintf(f, " %d", p);
        std::fprintf(f, "\ncpt");
        const QUV_doubleMatrix* t = node->GetDefinition()->GetTable();
        for (int i = 0; i < t->GetSize(); ++i) std::fprintf(f, " %.17g", t->ValueAt(i));
        std::fprintf(f, "\n");
    }
    for (const auto& [h, s] : evidence) std::fprintf(f, "evidence %d %d\n", h, s);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_doubleMatrix* m = net.GetNode(h)->GetValue()->GetMatrix();
        std::fprintf(f, "posterior %d", h);
        for (int i = 0; i < m->GetSize(); ++i) std::fprintf(f, " %.17g", m->ValueAt(i));
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "pe %.17g\n", pe);
    std::fprintf(f, "time %.3f %.3f\n", update, prob);
    std::fclose(f);
}

// Every node's beliefs, in handle order, as the last update left them.
std::vector<std::vector<double>> Posteriors(QUV_network& net) {
    std::vector<std::vector<double>> all;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_doubleMatrix* m = net.GetNode(h)->GetValue()->GetMatrix();
        all.emplace_back(m->GetData(), m->GetData() + m->GetSize());
    }
    return all;
}

// Infinite when the two disagree on the nodes or on the size of a node's beliefs, NaN when a belief is.
double LargestDifference(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return INFINITY;
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return INFINITY;
        for (size_t k = 0; k < a[i].size(); ++k) {
            const double d = std::fabs(a[i][k] - b[i][k]);
            if (std::isnan(d)) return d;
            largest = std::max(largest, d);
        }
    }
    return largest;
}

// The best, over rounds, of the mean time of one call over repeats calls: the best round is the one
// least disturbed by whatever else the machine runs.
template <class F>
double MicrosecondsPerCall(int repeats, F f, int rounds = 7) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; ++r) f();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(stop - start).count() / repeats);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : nullptr;
    constexpr double kAgreement = 1e-9;
    std::printf("%6s %9s %8s %14s %16s %16s %16s %11s\n", "nodes", "evidence", "cliques", "clique entries",
                "update (us)", "P(e) (us)", "cliq. pot. (us)", "max |diff|");
    for (int n : {50, 200, 1000}) {
        std::mt19937 rng(1000 + n);
        QUV_network net;
        BuildLocalBenchNetwork(net, n, rng);
        const auto evidence = EnterEvidence(net, rng);
        int cliques = 0;
        long long entries = 0;
        JoinTreeSize(net, cliques, entries);
        int status = 0;
        const int repeats = n >= 1000 ? 20 : 100;
        const double update = MicrosecondsPerCall(repeats, [&] {
            net.InvalidateAllValues();
            status |= net.UpdateBeliefs();
        });
        double pe = 0.0;
        const double prob = MicrosecondsPerCall(repeats, [&] { status |= net.CalcProbEvidence(pe); });
        net.SetDefaultBNAlgorithm(10);
        const double potentials = MicrosecondsPerCall(repeats, [&] {
            net.InvalidateAllValues();
            status |= net.UpdateBeliefs();
        });
        const std::vector<std::vector<double>> byPotentials = Posteriors(net);
        net.SetDefaultBNAlgorithm(0);
        net.InvalidateAllValues();
        status |= net.UpdateBeliefs();
        if (status != 0) {
            std::fprintf(stderr, "update failed on %d nodes: %d\n", n, status);
            return 1;
        }
        const double difference = LargestDifference(Posteriors(net), byPotentials);
        std::printf("%6d %9zu %8d %14lld %16.1f %16.1f %16.1f %11.2e   P(e) = %.6g\n", n, evidence.size(), cliques,
                    entries, update, prob, potentials, difference, pe);
        if (!(difference <= kAgreement)) {
            std::fprintf(stderr, "clique potentials (algorithm 10) differ from algorithm 0 by %.3g on %d nodes\n",
                         difference, n);
            return 1;
        }
        if (dir) Dump(dir, net, evidence, pe, update, prob);
    }
    return 0;
}
