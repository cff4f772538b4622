// Peak memory of exact inference: for each network file, the growth of the peak resident set while the
// network is read and one LAURITZEN update runs, in a process of its own, with the size of the join
// trees (cliques, their total entries, the largest clique, the separators' entries) and the best time of
// a few more updates.
// Usage: jointree_memory_bench [--heuristic N] FILE...
// --heuristic sets the network property QUV_TRIANG_HEUR of every network to N before the update.
// bench/jointree_memory_peer.py runs it beside another library on the public networks.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/network.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"

namespace {

// A field of /proc/self/status in kB, -1 when absent.
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    }
    return -1;
}

// Starts the peak over from the current resident set; false where the kernel does not offer it.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct TreeSize {
    int components = 0;
    int cliques = 0;
    long long entries = 0;
    long long largest = 0;
    long long separators = 0;
};

// The join trees the update builds first, measured by building them again after it; entries -1 when
// one of them outgrows the default limit, so that the update solved its targets in groups instead.
TreeSize MeasureTrees(QUV_network& net) {
    TreeSize size;
    QUV_componentModels components;
    if (!components.Build(net, QUV_MODE_LAURITZEN) || !components.GetList()) return size;
    for (int i = 0; i < components.GetCount(); ++i) {
        if (components.Get(i)->GetSize() < 2) continue;
        ++size.components;
        QUV_jtModelView view(components.Get(i), nullptr);
        QUV_joinTree tree(view);
        if (tree.Build(0)) {
            tree.AssignFamilies();
            size.cliques += tree.GetCliqueCount();
            for (int c = 0; c < tree.GetCliqueCount(); ++c) {
                const QUV_jtClique& clique = tree.GetClique(c);
                size.entries += clique.weight;
                if (clique.weight > size.largest) size.largest = clique.weight;
                if (!clique.parent) continue;
                long long s = 1;
                for (int k = 0; k < clique.separatorCount; ++k) {
                    const int m = clique.separator[k];
                    if (view.GetEvidence(m) < 0) s *= view.GetNumberOfOutcomes(m);
                }
                size.separators += s;
            }
        } else {
            size.entries = -1;
        }
        tree.ReleaseCliques();
        if (size.entries < 0) break;
        components.ReleaseComponent(i);
    }
    return size;
}

const char* heuristic = nullptr;

int Measure(const char* path) {
    const bool resettable = ResetPeak();
    const long base = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    QUV_network net;
    int status = net.ReadFile(path);
    if (status != 0) {
        std::fprintf(stderr, "%s: reading failed with %d\n", path, status);
        return 1;
    }
    const long afterRead = StatusKb("VmHWM:");
    if (heuristic) net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", heuristic);
    status = net.UpdateBeliefs();
    const auto stop = std::chrono::steady_clock::now();
    const long peak = StatusKb("VmHWM:");
    if (status != 0) {
        std::fprintf(stderr, "%s: update failed with %d\n", path, status);
        return 1;
    }
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
        net.InvalidateAllValues();
        const auto t0 = std::chrono::steady_clock::now();
        status |= net.UpdateBeliefs();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    const TreeSize size = MeasureTrees(net);
    std::string name = path;
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    const double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf("%-16s %6d %10.1f %10.1f %8.2f %12.1f %8d %14lld %12lld %14lld%s\n", name.c_str(),
                net.GetNumberOfNodes(), (afterRead - base) / 1024.0, (peak - base) / 1024.0, seconds, best,
                size.cliques, size.entries, size.largest, size.separators,
                resettable ? "" : "  (peak not resettable: from process start)");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--heuristic") == 0) {
        heuristic = argv[2];
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--heuristic N] FILE...\n", argv[0]);
        return 2;
    }
    std::printf("%-16s %6s %10s %10s %8s %12s %8s %14s %12s %14s\n", "network", "nodes", "read (MB)",
                "peak (MB)", "time (s)", "update (ms)", "cliques", "clique entries", "largest",
                "sep. entries");
    std::fflush(stdout);
    int failed = 0;
    for (int i = first; i < argc; ++i) {
        // A process per network, so that no network starts from memory another one left behind.
        const pid_t child = fork();
        if (child == 0) _exit(Measure(argv[i]));
        int status = 0;
        const bool ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
        if (!ok || WEXITSTATUS(status) != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
