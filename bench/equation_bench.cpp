// Equation nodes: discretization of a node with two parents of 10 intervals each (100 columns of
// 10,000 samples) and forward simulation of a 20-node linear-Gaussian chain at 100,000 samples. Prints
// the time per equation evaluation; the bare cost of one evaluation is what expression_bench prints.

#include <chrono>
#include <cstdio>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"

namespace {

// Measures equation nodes in two independent networks, one per block of main. AddEquation creates
// a node, gives it its formula and returns the definition, on which the caller then sets bounds
// and, for the first network, intervals. Parents are added before the nodes whose equations name
// them. Each block keeps its fastest round and divides it by the number of evaluations.
QUV_equation& AddEquation(QUV_network& net, const std::string& id, const std::string& text) {
    const int h = net.AddNode(QUV_TYPE_EQUATION, id.c_str());
    auto& def = *static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition());
    if (def.SetEquation(text) != 0) std::fprintf(stderr, "refused: %s\n", text.c_str());
    return def;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    {
        QUV_network net;
        net.SetRandomSeed(1);
        net.SetDiscretizationSampleCount(10000);
        for (const char* id : {"p", "q"}) {
            QUV_equation& parent = AddEquation(net, id, std::string(id) + "=Uniform(0,10)");
            parent.SetBounds(0, 10);
            parent.SetUniformDiscretization(10);
        }
        // With p and q in 0 to 10 the product term stays in 0 to 10, so the bounds -5 to 15 leave
        // five standard deviations of noise on either side.
        QUV_equation& y = AddEquation(net, "y", "y=p*q/10+Normal(0,1)");
        y.SetBounds(-5, 15);
        y.SetUniformDiscretization(10);
        const int rounds = 5;
        double best = 1e300;
        for (int i = 0; i < rounds; ++i) {
            // Without this, later rounds could time the return of a table already built instead of
            // the sampling.
            y.ClearDiscretizationCache();
            auto start = std::chrono::steady_clock::now();
            if (y.GetDiscretizedTable() == nullptr) return 1;
            const double s = Seconds(start);
            if (s < best) best = s;
        }
        // 100 columns of 10,000 samples are 1e6 evaluations, so a best time of 0.05 s prints as 50
        // ns.
        std::printf("discretization: 100 columns x 10000 samples, %.1f ms, %.2f ns per evaluation\n", best * 1e3,
                    best * 1e9 / 1e6);
    }
    {
        QUV_network net;
        net.SetRandomSeed(1);
        const int samples = 100000;
        net.SetSampleCount(samples);
        // The means along the chain approach 5 and the variances stay below 6, so these bounds lie
        // far outside the sampled values.
        AddEquation(net, "x0", "x0=Normal(0,1)").SetBounds(-1e9, 1e9);
        for (int i = 1; i < 20; ++i) {
            const std::string id = "x" + std::to_string(i);
            AddEquation(net, id, id + "=0.9*x" + std::to_string(i - 1) + "+Normal(0.5,1)").SetBounds(-1e9, 1e9);
        }
        double best = 1e300;
        for (int i = 0; i < 5; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (net.UpdateBeliefs() != 0) return 1;
            const double s = Seconds(start);
            if (s < best) best = s;
        }
        // Every node is evaluated once per sample, 2,000,000 evaluations in all: 0.1 s prints as
        // 50 ns.
        std::printf("forward simulation: 20-node chain x %d samples, %.1f ms, %.2f ns per evaluation\n", samples,
                    best * 1e3, best * 1e9 / (20.0 * samples));
    }
    return 0;
}
