// Feeds arbitrary bytes to the background-knowledge reader, over a knowledge that already holds
// something. A refused file must say so with -103 and a message and leave that knowledge as it was; an
// accepted one must be written (or refused by the writer with -2 and a message, for a tier too far to
// write every tier up to it), read back as the same knowledge and written again to the same text, and
// what is written stays within a small multiple of what was read and the tiers written.

#include <cstdint>
#include <cstdlib>

#include "../tests/engine/learning/bk_knowledge_dump.h"
#include "fuzz_files.h"
#include "learning/bk_knowledge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = FuzzPath("input", ".xml"), first = FuzzPath("first", ".xml"),
                      second = FuzzPath("second", ".xml");
    FuzzWriteInput(input, data, size);
    QUV_bkKnowledge bk;
    bk.variables = {{"kept", "a comment", {1, 2, 3, 4}}, {"other", "", {}}};
    bk.forcedArcs = {{0, 1}};
    bk.tiers = {{1, 3}};
    bk.tierWidths = {{0, 300}, {3, 100}};
    bk.arcComments[{0, 1}] = "why";
    const std::string before = DumpKnowledge(bk);
    std::string error;
    if (bk.ReadFile(input, &error) != 0) {
        if (error.empty() || DumpKnowledge(bk) != before) {
            std::fprintf(stderr, "refused without a message, or the knowledge changed: %s\n", error.c_str());
            std::abort();
        }
        return 0;
    }
    const std::string read = DumpKnowledge(bk);
    const int status = bk.WriteFile(first, &error);
    if (status == -2 && !error.empty() && DumpKnowledge(bk) == read) return 0;
    if (status != 0) {
        std::fprintf(stderr, "a file read was not written (%d): %s\n", status, error.c_str());
        std::abort();
    }
    const std::string written = FuzzSlurp(first);
    // Each element read writes at most one line; the writer adds the tiers up to the highest and the
    // declaration.
    if (written.size() > 8 * size + 1024 + 160 * bk.variables.size() + 48 * bk.tierWidths.size()) {
        std::fprintf(stderr, "%zu bytes read wrote %zu\n", size, written.size());
        std::abort();
    }
    QUV_bkKnowledge back;
    if (back.ReadFile(first, &error) != 0 || DumpKnowledge(back) != DumpKnowledge(bk)) {
        std::fprintf(stderr, "written file does not read back as written: %s\n%s\n", error.c_str(), written.c_str());
        std::abort();
    }
    if (back.WriteFile(second, &error) != 0 || FuzzSlurp(second) != written) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", written.c_str(), FuzzSlurp(second).c_str());
        std::abort();
    }
    return 0;
}
