// What reading every row divided by its sum costs an update: time per exact update and per likelihood-
// sampling update (1,000 samples), with every row summing to 1, with every row off 1 (each node read
// through a normalised copy), and with one target (the update touches a few nodes, the check every
// table); time per probability of evidence. Generated networks of 1,000, 5,000 and 20,000 nodes, each
// node with up to three parents among the ten before it, evidence on every tenth node.
// Usage: row_reading_bench

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

#include "bench_network.h"

namespace {

void Generate(QUV_network& net, int n, std::mt19937& rng, double rowSum) {
    BuildLocalBenchNetwork(net, n, rng, rowSum);
    for (int h = 5; h < n; h += 10) net.GetNode(h)->GetValue()->SetEvidence(0);
}

long long Entries(QUV_network& net) {
    long long entries = 0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) entries += net.GetNode(h)->GetDefinition()->GetTable()->GetSize();
    return entries;
}

template <class F>
double MicrosecondsPerCall(int repeats, F f) {
    f();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(stop - start).count() / repeats;
}

double Update(QUV_network& net, int algorithm, int repeats, int& status) {
    net.SetDefaultBNAlgorithm(algorithm);
    return MicrosecondsPerCall(repeats, [&] {
        net.InvalidateAllValues();
        status |= net.UpdateBeliefs();
    });
}

}  // namespace

int main() {
    std::printf("%6s %9s | %26s | %26s | %12s | %10s\n", "", "", "exact update (us)", "sampling update (us)",
                "one target", "P(e)");
    std::printf("%6s %9s | %12s %13s | %12s %13s | %12s | %10s\n", "nodes", "entries", "rows sum 1", "rows off 1",
                "rows sum 1", "rows off 1", "exact (us)", "(us)");
    for (int n : {1000, 5000, 20000}) {
        const int repeats = n >= 20000 ? 5 : 20;
        int status = 0;
        double exact[2], sampled[2], target = 0.0, pe = 0.0;
        long long entries = 0;
        for (int off = 0; off < 2; ++off) {
            std::mt19937 rng(1000 + n);
            QUV_network net;
            Generate(net, n, rng, off ? 2.0 : 1.0);
            net.SetSampleCount(1000);
            net.SetRandomSeed(1);
            entries = Entries(net);
            exact[off] = Update(net, 0, repeats, status);
            sampled[off] = Update(net, 3, repeats, status);
            if (!off) {
                net.SetTarget(n / 2, true);
                target = Update(net, 0, repeats * 10, status);
                net.SetTarget(n / 2, false);
                net.SetDefaultBNAlgorithm(0);
                double p = 0.0;
                pe = MicrosecondsPerCall(repeats, [&] { status |= net.CalcProbEvidence(p); });
            }
        }
        if (status != 0) {
            std::fprintf(stderr, "an update failed on %d nodes: %d\n", n, status);
            return 1;
        }
        std::printf("%6d %9lld | %12.0f %13.0f | %12.0f %13.0f | %12.1f | %10.0f\n", n, entries, exact[0], exact[1],
                    sampled[0], sampled[1], target, pe);
    }
    return 0;
}
