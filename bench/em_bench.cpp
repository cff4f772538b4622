// One EM run on a generated 100,000-record, 30-column data set with a fifth of the cells missing,
// against the 30-node network the data were drawn from. Prints the milliseconds per EM iteration (one
// pass of expected counts over every record plus the maximisation), the iterations and the
// log-likelihood, which a change of speed must leave as it was.
//
//     em_bench [records [iterations [directory]]]
// records defaults to 100,000; iterations > 0 stops the run after that many (the network then keeps
// its tables and no log-likelihood is printed); a directory receives the network (network.txt: per
// node its outcome count, parents and table), the data (data.csv, "?" for a missing cell) and our
// figures (times.txt), which bench/em_peer.py replays with another library's EM.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning/progress.h"

namespace {

constexpr int kNodes = 30;
int kRecords = 100000;

// Counts the record ticks, so that iterations = ticks / records, and stops after `limit` of them.
class TickCounter : public QUV_progress {
public:
    bool Tick(const char*, double) override { return ++ticks != limit; }
    long ticks = 0;
    long limit = -1;
};

void MakeNetwork(QUV_network& net, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.05, 1.0);
    for (int i = 0; i < kNodes; ++i) {
        const int h = net.AddNode(QUV_TYPE_CPT, ("v" + std::to_string(i)).c_str());
        QUV_nodeDef& def = *net.GetNode(h)->GetDefinition();
        def.SetNumberOfOutcomes(2 + static_cast<int>(rng() % 3));
        // Up to two parents among the previous five nodes: a long, moderately connected chain.
        for (int k = 0; k < 2 && i > 0; ++k) {
            if (rng() % 3 == 0) continue;
            const int p = i - 1 - static_cast<int>(rng() % std::min(i, 5));
            net.AddArc(p, h);
        }
        QUV_doubleMatrix* t = nullptr;
        def.GetDefinitionForEdit(t);
        for (int c = 0; c < t->GetSize(); ++c) t->At(c) = unit(rng);
        t->Normalize();
    }
}

void Sample(QUV_network& net, std::mt19937& rng, QUV_dataset& data) {
    for (int h = 0; h < kNodes; ++h) data.AddIntVariable(net.GetNode(h)->GetId());
    data.SetNumberOfRecords(kRecords);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> state(kNodes);
    for (int r = 0; r < kRecords; ++r) {
        for (int h = 0; h < kNodes; ++h) {
            const QUV_nodeDef& def = *net.GetNode(h)->GetDefinition();
            const int k = def.GetNumberOfOutcomes();
            int row = 0;
            for (int p : net.GetNode(h)->GetParents()) {
                row = row * net.GetNode(p)->GetDefinition()->GetNumberOfOutcomes() + state[p];
            }
            double u = unit(rng);
            int x = 0;
            for (; x < k - 1; ++x) {
                u -= def.GetTable()->ValueAt(row * k + x);
                if (u < 0.0) break;
            }
            state[h] = x;
            data.SetInt(h, r, unit(rng) < 0.2 ? -1 : x);
        }
    }
}

void WriteFiles(const std::string& dir, QUV_network& net, const QUV_dataset& data) {
    std::ofstream nf(dir + "/network.txt");
    for (int h = 0; h < kNodes; ++h) {
        const QUV_node& node = *net.GetNode(h);
        nf << "node " << h << " " << node.GetDefinition()->GetNumberOfOutcomes();
        for (int p : node.GetParents()) nf << " " << p;
        nf << "\ncpt";
        const QUV_doubleMatrix& t = *node.GetDefinition()->GetTable();
        char buf[32];
        for (int i = 0; i < t.GetSize(); ++i) {
            std::snprintf(buf, sizeof buf, " %.17g", t.ValueAt(i));
            nf << buf;
        }
        nf << "\n";
    }
    std::ofstream df(dir + "/data.csv");
    for (int h = 0; h < kNodes; ++h) df << (h ? "," : "") << "v" << h;
    df << "\n";
    for (int r = 0; r < kRecords; ++r) {
        for (int h = 0; h < kNodes; ++h) {
            const int x = data.GetInt(h, r);
            if (h) df << ",";
            if (x < 0) {
                df << "?";
            } else {
                df << x;
            }
        }
        df << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kRecords = std::atoi(argv[1]);
    const long iterationLimit = argc > 2 ? std::atol(argv[2]) : 0;
    std::mt19937 rng(2024);
    QUV_network net;
    MakeNetwork(net, rng);
    QUV_dataset data;
    Sample(net, rng, data);
    if (argc > 3) WriteFiles(argv[3], net, data);
    std::string error;
    std::vector<QUV_dataMatch> matches;
    if (data.MatchNetwork(net, matches, error) != 0) {
        std::printf("matching failed: %s\n", error.c_str());
        return 1;
    }
    QUV_em em;
    em.SetSeed(7);
    TickCounter ticks;
    if (iterationLimit > 0) ticks.limit = iterationLimit * kRecords;
    double score = 0.0;
    const auto start = std::chrono::steady_clock::now();
    const int status = em.Learn(data, net, matches, &score, &ticks);
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double iterations = static_cast<double>(ticks.ticks) / kRecords;
    const bool stopped = iterationLimit > 0 && status == -99;
    std::printf("EM: %d records, status %d, %.0f iterations, %.1f ms per iteration (%.1f s total)\n", kRecords,
                stopped ? 0 : status, iterations, 1000.0 * seconds / iterations, seconds);
    if (!stopped) std::printf("log-likelihood %.12f\n", score);
    if (argc > 3) {
        std::ofstream tf(std::string(argv[3]) + "/times.txt");
        tf << kRecords << " " << iterations << " " << 1000.0 * seconds / iterations << "\n";
    }
    return status == 0 || stopped ? 0 : 1;
}
