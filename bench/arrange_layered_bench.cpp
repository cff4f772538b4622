// Times the layered layout on a generated acyclic network (default 100,000 nodes, up to three
// parents each) and prints the peak resident memory before and after it.
//
//   build/bench/bench/arrange_layered_bench [nodes]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/network.h"
#include "core/node_arrangement.h"
#include "definitions/node_def.h"

namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QUV_network net;
    std::mt19937 random(3);
    for (int i = 0; i < count; ++i) {
        const int h = net.AddNode(QUV_TYPE_CPT, nullptr);
        const int parents = i == 0 ? 0 : static_cast<int>(random() % 4);
        // Parents among the previous 1,000 nodes keep the tables small and the layers many.
        for (int p = 0; p < parents; ++p) net.AddArc(i - 1 - static_cast<int>(random() % std::min(i, 1000)), h);
    }
    const long before = PeakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    net.ArrangeLayered(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = PeakKilobytes();
    std::printf("ArrangeLayered: %d nodes in %.3f s; peak memory %.1f MB before, %.1f MB after\n", count, seconds,
                before / 1024.0, after / 1024.0);
    return 0;
}
