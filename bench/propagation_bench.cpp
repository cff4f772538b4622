// Time per belief update of loopy propagation and of Pearl's polytree algorithm on generated networks of
// 400 and 3,000 nodes with evidence on every tenth node. Loopy propagation runs on the locally tangled
// networks of the join-tree benchmark, with 5 and with 50 iterations; Pearl's algorithm on random
// polytrees (a random tree whose arcs point either way, so that nodes have up to several parents).
// Each figure is the best of several rounds of many updates, which filters out the noise of a shared
// machine.
// Usage: propagation_bench [rounds]   (default 7)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

#include "bench_network.h"

namespace {

// A random polytree of n nodes: node i > 0 joins a random earlier node, the arc pointing either way;
// tables of 2 to 4 outcomes with rows drawn as in the local networks.
void BuildPolytree(QUV_network& net, int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> handles(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string id = "p" + std::to_string(i);
        handles[static_cast<size_t>(i)] = net.AddNode(QUV_TYPE_CPT, id.c_str());
        net.GetNode(handles[static_cast<size_t>(i)])->GetDefinition()->SetNumberOfOutcomes(2 + static_cast<int>(rng() % 3));
    }
    for (int i = 1; i < n; ++i) {
        // Mostly towards a recent node, so that paths stay long as well as wide.
        const int low = i > 20 ? i - 20 : 0;
        const int other = low + static_cast<int>(rng() % (i - low));
        if (rng() % 2) {
            net.AddArc(handles[static_cast<size_t>(other)], handles[static_cast<size_t>(i)]);
        } else {
            net.AddArc(handles[static_cast<size_t>(i)], handles[static_cast<size_t>(other)]);
        }
    }
    for (int h : handles) {
        QUV_nodeDef& def = *net.GetNode(h)->GetDefinition();
        const QUV_doubleMatrix* table = nullptr;
        def.GetDefinition(table);
        const int k = def.GetNumberOfOutcomes();
        std::vector<double> values(static_cast<size_t>(table->GetSize()));
        for (int r = 0; r < table->GetSize() / k; ++r) {
            double sum = 0.0;
            for (int j = 0; j < k; ++j) sum += values[r * k + j] = 0.05 + unit(rng);
            for (int j = 0; j < k; ++j) values[r * k + j] /= sum;
        }
        def.SetDefinitionVector(values);
    }
}

// Evidence on every tenth node, drawn from a forward sample so that it is possible.
int EnterEvidence(QUV_network& net, std::mt19937& rng) {
    const std::vector<int> state = ForwardSample(net, rng);
    int count = 0;
    int i = 0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h), ++i) {
        if (i % 10 == 5 && net.GetNode(h)->GetValue()->SetEvidence(state[h]) == 0) ++count;
    }
    return count;
}

// The best, over rounds, of the mean time of one update over repeats updates, in microseconds.
double BestMicroseconds(QUV_network& net, int rounds, int repeats, int& status) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) {
            net.InvalidateAllValues();
            status |= net.UpdateBeliefs();
        }
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(stop - start).count() / repeats);
    }
    return best;
}

// A checksum of the beliefs, so that runs of two builds can be compared.
double BeliefSum(QUV_network& net) {
    double s = 0.0;
    int i = 0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h), ++i) {
        const QUV_doubleMatrix* m = net.GetNode(h)->GetValue()->GetMatrix();
        for (int k = 0; k < m->GetSize(); ++k) s += (1 + i % 7) * (k + 1) * m->ValueAt(k);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("%-8s %6s %9s %11s %14s %18s\n", "network", "nodes", "evidence", "iterations", "update (us)",
                "belief checksum");
    for (int n : {400, 3000}) {
        for (int iterations : {5, 50}) {
            std::mt19937 rng(2000 + n);
            QUV_network net;
            BuildLocalBenchNetwork(net, n, rng);
            const int evidence = EnterEvidence(net, rng);
            QUV_episParams params = net.GetEpisParams();
            params.proplen = iterations;
            net.SetEPISParams(params);
            net.SetDefaultBNAlgorithm(9);
            int status = 0;
            const int repeats = std::max(2, (n >= 3000 ? 40 : 300) * 5 / iterations);
            const double t = BestMicroseconds(net, rounds, repeats, status);
            if (status != 0) {
                std::fprintf(stderr, "loopy propagation failed on %d nodes: %d\n", n, status);
                return 1;
            }
            std::printf("%-8s %6d %9d %11d %14.1f %18.12f\n", "LBP", n, evidence, iterations, t, BeliefSum(net));
        }
    }
    for (int n : {400, 3000}) {
        std::mt19937 rng(3000 + n);
        QUV_network net;
        BuildPolytree(net, n, rng);
        const int evidence = EnterEvidence(net, rng);
        net.SetDefaultBNAlgorithm(2);
        int status = 0;
        const double t = BestMicroseconds(net, rounds, n >= 3000 ? 40 : 300, status);
        if (status != 0) {
            std::fprintf(stderr, "Pearl's algorithm failed on %d nodes: %d\n", n, status);
            return 1;
        }
        std::printf("%-8s %6d %9d %11s %14.1f %18.12f\n", "PEARL", n, evidence, "-", t, BeliefSum(net));
    }
    return 0;
}
