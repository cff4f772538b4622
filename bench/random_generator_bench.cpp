// Nanoseconds per draw of the uniform and a few distribution samplers.
// Usage: random_generator_bench [draws]   (default 20 000 000)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "inference/random_generator.h"

namespace {

template <class Draw>
void Measure(const char* name, long draws, Draw draw) {
    QUV_randomGenerator g(1);
    double sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < draws; ++i) sink += draw(g);
    auto stop = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(draws);
    // Printing the sum keeps the draws from being optimised away.
    std::printf("%-28s %8.2f ns/draw   (checksum %.6g)\n", name, ns, sink);
}

}  // namespace

int main(int argc, char** argv) {
    long draws = argc > 1 ? std::atol(argv[1]) : 20000000L;
    if (draws <= 0) {
        std::fprintf(stderr, "draw count must be positive\n");
        return 2;
    }
    Measure("Uniform", draws, [](QUV_randomGenerator& g) { return g.Uniform(); });
    Measure("Normal(0, 1)", draws, [](QUV_randomGenerator& g) { return g.Normal(0, 1); });
    Measure("Gamma(2.5, 1)", draws, [](QUV_randomGenerator& g) { return g.Gamma(2.5, 1); });
    Measure("TruncNormal(0, 1, 1, 4)", draws,
            [](QUV_randomGenerator& g) { return g.TruncNormal(0, 1, 1, 4); });
    return 0;
}
