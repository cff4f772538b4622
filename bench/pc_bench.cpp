// PC on a delimited data file: prints one JSON line with the seconds of QUV_pc::Learn, the number of
// pair decisions and of statistical tests it made, the number of edges of the pattern, and the seconds
// of the check that every cell names a state (its one pass over the data, and the kept verdict that
// Learn then reads). Driven by
// bench/pc_bench.py, which makes the data files; usable alone:
//     pc_bench <data file> [significance]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "learning/dataset.h"
#include "learning/pattern.h"
#include "learning/pc.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pc_bench <data file> [significance]\n");
        return 2;
    }
    QUV_dataset data;
    std::string error;
    if (data.ReadFile(argv[1], nullptr, &error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QUV_pc pc;
    if (argc > 2) pc.significance = std::atof(argv[2]);
    QUV_pattern pattern;
    QUV_pcTally tally;
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    auto checkStart = std::chrono::steady_clock::now();
    data.CheckStateCodes(nullptr);
    const double checkSeconds = since(checkStart);
    checkStart = std::chrono::steady_clock::now();
    data.CheckStateCodes(nullptr);
    const double keptSeconds = since(checkStart);
    const auto start = std::chrono::steady_clock::now();
    const int status = pc.Learn(data, pattern, nullptr, nullptr, &tally);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int edges = 0;
    for (int i = 0; i < pattern.GetSize(); ++i) {
        for (int j = i + 1; j < pattern.GetSize(); ++j) edges += pattern.IsAdjacent(i, j) ? 1 : 0;
    }
    std::printf("{\"status\": %d, \"seconds\": %.6f, \"pair_decisions\": %lld, \"tests\": %lld, \"edges\": %d, "
                "\"state_check_seconds\": %.6f, \"state_check_kept_seconds\": %.9f}\n",
                status, seconds, static_cast<long long>(tally.pairDecisions), static_cast<long long>(tally.tests), edges,
                checkSeconds, keptSeconds);
    return status == 0 ? 0 : 1;
}
