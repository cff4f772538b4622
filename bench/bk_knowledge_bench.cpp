// Writes and reads background knowledge whose single forced arc names a far variable index, so that
// the writer invents and places every variable below it, and prints the best time of each. The time
// should grow in proportion to the number of variables. Argument: the file to write (default
// /tmp/tolva_bk_knowledge_bench.xml), removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "learning/bk_knowledge.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/tolva_bk_knowledge_bench.xml";
    for (int index : {10000, 40000, QUV_bkKnowledge::kWriteBound - 1}) {
        double bestWrite = 1e30, bestRead = 1e30;
        for (int round = 0; round < 3; ++round) {
            QUV_bkKnowledge bk;
            bk.forcedArcs = {{index, 0}};
            std::string error;
            auto start = std::chrono::steady_clock::now();
            if (bk.WriteFile(path, &error) != 0) {
                std::fprintf(stderr, "write failed: %s\n", error.c_str());
                return 1;
            }
            bestWrite = std::min(bestWrite, Seconds(start));
            QUV_bkKnowledge back;
            start = std::chrono::steady_clock::now();
            if (back.ReadFile(path, &error) != 0) {
                std::fprintf(stderr, "read failed: %s\n", error.c_str());
                return 1;
            }
            bestRead = std::min(bestRead, Seconds(start));
        }
        std::printf("forced arc (%d, 0): %d variables written in %.3f s, read in %.3f s\n", index, index + 1,
                    bestWrite, bestRead);
    }
    std::remove(path.c_str());
    return 0;
}
