// Generates a tab-separated data file of 100,000 records and 30 columns (integers, decimals, state texts
// and a few missing cells), reads it several times and prints the best time and rows per second.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "learning/dataset.h"

// The input is written in a scope of its own and closed before the first timed read, so no round
// pays for generating it. One QUV_dataset object then serves all five rounds, and the fastest
// round gives the rate. A failed open or read ends the run with 1; the file is removed only after
// the result is printed.
int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/tolva_dataset_bench.txt";
    const int rows = 100000;
    const int columns = 30;
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        // The fixed seed makes every run write the same cells, so times from different runs
        // compare the same work.
        std::mt19937 random(1);
        for (int c = 0; c < columns; ++c) std::fprintf(file, "col%d%c", c, c + 1 < columns ? '\t' : '\n');
        const char* states[] = {"low", "medium", "high", "very_high", "unknown_state"};
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const unsigned x = random();
                // One draw decides both whether the cell is missing and its value: in column 0,
                // 970 is a multiple of 97 and gives "*", while 971 gives 971. About 31,000 of the
                // 3,000,000 cells go missing.
                if (x % 97 == 0) {
                    std::fputs("*", file);
                } else if (c % 3 == 0) {
                    std::fprintf(file, "%u", x % 1000);
                } else if (c % 3 == 1) {
                    std::fprintf(file, "%.4f", static_cast<double>(x % 100000) / 37.0);
                } else {
                    std::fputs(states[x % 5], file);
                }
                std::fputc(c + 1 < columns ? '\t' : '\n', file);
            }
        }
        std::fclose(file);
    }
    double best = 1e30;
    QUV_dataset data;
    for (int round = 0; round < 5; ++round) {
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        if (data.ReadFile(path, nullptr, &error) != 0) {
            std::fprintf(stderr, "read failed: %s\n", error.c_str());
            return 1;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best) best = elapsed.count();
    }
    // The rate uses the rows written; the counts in parentheses come from the data set, so a
    // misread file shows up as a mismatch.
    std::printf("%d rows x %d columns read in %.3f s: %.0f rows per second (%d records, %d variables)\n",
                rows, columns, best, rows / best, data.GetNumberOfRecords(), data.GetNumberOfVariables());
    std::remove(path.c_str());
    return 0;
}
