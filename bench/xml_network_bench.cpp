// Times reading and writing a generated network of 5,000 nodes in the XML network format and prints
// the rates in MB/s next to a bare Expat parse of the same file (no handlers doing any work), which
// bounds what any reader built on Expat can reach. With a case count, every node also gets a full
// layout (name, comment, colours, chart, links, a submodel of ten) and that many cases are stored.
//
//   build/bench/bench/xml_network_bench [nodes] [repeats] [cases]

#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_network.h"
#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }


void AddLayoutAndCases(QUV_network& net, int cases) {
    std::mt19937_64 random(2);
    int submodel = QUV_MAIN_SUBMODEL;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (h % 10 == 0) submodel = net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, nullptr);
        QUV_node& node = *net.GetNode(h);
        node.SetSubmodel(submodel);
        node.GetHeader().SetName(("Display name of node " + std::to_string(h)).c_str());
        node.GetHeader().SetComment("A comment\nover two lines");
        node.GetHeader().GetDocumentation().Add("Manual", "docs/manual.pdf");
        QUV_screenInfo& s = node.GetHeader().GetScreenInfo();
        s.centerX = static_cast<int>(random() % 4000);
        s.centerY = static_cast<int>(random() % 4000);
        s.color = static_cast<int>(random() & 0xffffff);
        s.barChart = h % 2 == 0;
    }
    const int nodes = net.GetNumberOfNodes();
    for (int c = 0; c < cases; ++c) {
        QUV_case& cs = *net.AddCase("Case " + std::to_string(c));
        cs.SetDescription("Scenario\nwith notes");
        cs.SetCreated(1700000000000LL + c);
        for (int e = 0; e < 10; ++e) {
            const int h = static_cast<int>(random() % nodes);
            cs.AddEvidence(h, static_cast<int>(random() % 2));
        }
        cs.SetTargets({static_cast<int>(random() % nodes)});
    }
}

// Expat with empty callbacks over the file, in the same 4096-byte chunks the reader uses.
bool BareParse(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    char buffer[4096];
    bool ok = true;
    size_t count;
    do {
        count = std::fread(buffer, 1, sizeof buffer, file);
        if (XML_Parse(parser, buffer, static_cast<int>(count), count < sizeof buffer) == XML_STATUS_ERROR) {
            ok = false;
            break;
        }
    } while (count == sizeof buffer);
    XML_ParserFree(parser);
    std::fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    int cases = argc > 3 ? std::atoi(argv[3]) : 0;
    std::string path = "/tmp/tolva_xml_bench_" + std::to_string(count) + ".xquv";

    QUV_network net;
    BuildBenchNetwork(net, count);
    if (cases > 0) AddLayoutAndCases(net, cases);
    double writeBest = 1e30, readBest = 1e30, bareBest = 1e30;
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        if (net.WriteFile(path.c_str()) != 0) return 1;
        writeBest = std::min(writeBest, Seconds(start));
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    double megabytes = static_cast<double>(std::ftell(file)) / 1e6;
    std::fclose(file);
    for (int r = 0; r < repeats; ++r) {
        QUV_network loaded;
        auto start = Clock::now();
        if (loaded.ReadFile(path.c_str()) != 0) {
            std::fprintf(stderr, "read failed: %s\n", loaded.GetLogger().GetLastMessage());
            return 1;
        }
        readBest = std::min(readBest, Seconds(start));
    }
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        if (!BareParse(path.c_str())) return 1;
        bareBest = std::min(bareBest, Seconds(start));
    }
    std::printf("file: %d nodes, %d cases%s, %.2f MB\n", count, cases, cases > 0 ? " and full layout" : "",
                megabytes);
    std::printf("write      %8.1f MB/s  (%.3f s)\n", megabytes / writeBest, writeBest);
    std::printf("read       %8.1f MB/s  (%.3f s)\n", megabytes / readBest, readBest);
    std::printf("bare expat %8.1f MB/s  (%.3f s)\n", megabytes / bareBest, bareBest);
    std::printf("read / bare time: %.2f\n", readBest / bareBest);
    std::remove(path.c_str());
    return 0;
}
