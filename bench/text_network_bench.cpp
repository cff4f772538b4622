// Times reading and writing a generated network of 5,000 nodes in the older text format (.quv) and
// in the XML network format (.xquv), and prints the rates in MB/s for both, plus the lexer's tokens
// per second over the .quv file (scanning alone, no reader doing any work).
//
//   build/bench/bench/text_network_bench [nodes] [repeats]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_network.h"
#include "core/logger.h"
#include "core/network.h"
#include "formats/lexer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seeks to the end and takes the offset as the size, in units of 1,000,000 bytes, so 2,500,000
// bytes give 2.5. A file that cannot be opened counts as 0.
double FileMegabytes(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::fseek(file, 0, SEEK_END);
    double megabytes = static_cast<double>(std::ftell(file)) / 1e6;
    std::fclose(file);
    return megabytes;
}

// The times are the shortest seconds seen so far; they start at 1e30 so that the first measured
// round replaces them.
struct Rates {
    double megabytes = 0, write = 1e30, read = 1e30;
};

// Does all the writes before the reads, so each read loads the file the last write left. That file
// stays on disk when this returns, because main scans the .quv one again with the lexer.
bool Time(QUV_network& net, const std::string& path, int repeats, Rates& rates) {
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        if (net.WriteFile(path.c_str()) != 0) return false;
        rates.write = std::min(rates.write, Seconds(start));
    }
    rates.megabytes = FileMegabytes(path);
    for (int r = 0; r < repeats; ++r) {
        // A new network each round, made before the clock starts, so that neither building it nor
        // destroying it is timed.
        QUV_network loaded;
        auto start = Clock::now();
        // Comparing node counts keeps a read that lost nodes from passing as a fast one.
        if (loaded.ReadFile(path.c_str()) != 0 || loaded.GetNumberOfNodes() != net.GetNumberOfNodes()) {
            std::fprintf(stderr, "read of %s failed: %s\n", path.c_str(), loaded.GetLogger().GetLastMessage());
            return false;
        }
        rates.read = std::min(rates.read, Seconds(start));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    // The process id keeps runs going on at the same time from overwriting each other's files.
    std::string stem = "/tmp/tolva_text_bench_" + std::to_string(::getpid());
    QUV_network net;
    BuildBenchNetwork(net, count);
    Rates quv, xml;
    if (!Time(net, stem + ".quv", repeats, quv) || !Time(net, stem + ".xquv", repeats, xml)) return 1;

    double lexBest = 1e30;
    long tokens = 0;
    for (int r = 0; r < repeats; ++r) {
        QUV_logger logger;
        QUV_lexer lexer(1, &logger);
        auto start = Clock::now();
        if (lexer.OpenFile((stem + ".quv").c_str()) != 0) return 1;
        QUV_token token;
        // Restarts each round, so the count covers one pass, matching the single-pass time in
        // lexBest.
        tokens = 0;
        while (lexer.Peek(token) == 0) {
            lexer.Consume();
            ++tokens;
        }
        lexBest = std::min(lexBest, Seconds(start));
    }

    std::printf("network: %d nodes; .quv %.2f MB, .xquv %.2f MB\n", count, quv.megabytes, xml.megabytes);
    std::printf("quv write  %8.1f MB/s  (%.3f s)\n", quv.megabytes / quv.write, quv.write);
    std::printf("quv read   %8.1f MB/s  (%.3f s)\n", quv.megabytes / quv.read, quv.read);
    std::printf("xml write  %8.1f MB/s  (%.3f s)\n", xml.megabytes / xml.write, xml.write);
    std::printf("xml read   %8.1f MB/s  (%.3f s)\n", xml.megabytes / xml.read, xml.read);
    // Compares seconds, not MB/s, since the two files hold the same network in different sizes;
    // 0.50 means the .quv file loads in half the time.
    std::printf("quv / xml read time: %.2f\n", quv.read / xml.read);
    std::printf("lexer      %8.1f M tokens/s  (%ld tokens, %.3f s)\n", tokens / lexBest / 1e6, tokens, lexBest);
    std::remove((stem + ".quv").c_str());
    std::remove((stem + ".xquv").c_str());
    return 0;
}
