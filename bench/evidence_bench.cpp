// Entering and clearing one piece of evidence on networks of 1,000 and 10,000 nodes made of small
// components (chains of 10 nodes with a side parent each), with evidence already entered in many other
// components. The time per operation should not grow with the size of the network, only with the part
// of it that the change reaches.

#include <chrono>
#include <cstdio>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

double MicrosecondsPerPair(int nodes) {
    QUV_network net;
    const int component = 10;
    for (int i = 0; i < nodes; ++i) {
        const int h = net.AddNode(QUV_TYPE_CPT, nullptr);
        if (i % component != 0) net.AddArc(h - 1, h);
        if (i % component >= 2) net.AddArc(h - 2, h);
    }
    // Evidence in every fifth component, on its last node.
    for (int c = 0; c < nodes / component; c += 5) net.GetNode(c * component + component - 1)->GetValue()->SetEvidence(0);
    QUV_nodeVal* target = net.GetNode(component * 3 + 4)->GetValue();
    const int rounds = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        target->SetEvidence(r & 1);
        target->ClearEvidence();
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(stop - start).count() / rounds;
}

}  // namespace

int main() {
    for (int nodes : {1000, 10000, 100000}) {
        std::printf("%6d nodes: %.2f us per set + clear\n", nodes, MicrosecondsPerPair(nodes));
    }
    return 0;
}
