// Feeds arbitrary bytes to the data-file reader. The first byte chooses whether a line of column
// identifiers is expected. A refused file must say so with -103 and a message; an accepted one must be
// written, read back and written again to the same text.

#include <cstdint>
#include <cstdlib>

#include "fuzz_files.h"
#include "learning/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    QUV_datasetReadOptions read;
    read.columnIdsPresent = (data[0] & 1) == 0;
    QUV_datasetWriteOptions write;
    write.columnIdsPresent = read.columnIdsPresent;
    const std::string input = FuzzPath("input", ".txt"), first = FuzzPath("first", ".txt"),
                      second = FuzzPath("second", ".txt");
    FuzzWriteInput(input, data + 1, size - 1);
    QUV_dataset set;
    std::string error;
    const int status = set.ReadFile(input, &read, &error);
    if (status != 0) {
        if (status != -103 || error.empty()) std::abort();
        return 0;
    }
    if (set.WriteFile(first, &write, &error) != 0) {
        // Writing with identifiers refuses an empty one; nothing else may fail.
        if (!read.columnIdsPresent) std::abort();
        return 0;
    }
    QUV_dataset again;
    if (again.ReadFile(first, &read, &error) != 0) {
        std::fprintf(stderr, "written file does not read back: %s\n%s\n", error.c_str(), FuzzSlurp(first).c_str());
        std::abort();
    }
    if (again.WriteFile(second, &write, &error) != 0) std::abort();
    if (FuzzSlurp(first) != FuzzSlurp(second)) {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", FuzzSlurp(first).c_str(), FuzzSlurp(second).c_str());
        std::abort();
    }
    return 0;
}
