// Feeds arbitrary bytes to the data-file reader, over a data set that already holds something. The
// first byte chooses whether a line of column identifiers is expected. A refused file must say so with
// -103 and a message and leave that data set as it was; an accepted one must be written (or refused
// with a message) and read back, and its writings from the second on must be the same text.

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
    // The default "%g" keeps six digits by design, so a continuous column can come back changed (even
    // discrete); nine digits give every float back exactly.
    write.floatFormat = "%.9g";
    const std::string input = FuzzPath("input", ".txt"), first = FuzzPath("first", ".txt"),
                      second = FuzzPath("second", ".txt");
    FuzzWriteInput(input, data + 1, size - 1);
    QUV_dataset set;
    set.AddIntVariable("kept");
    set.AddFloatVariable("also kept");
    set.SetNumberOfRecords(2);
    set.SetInt(0, 1, 7);
    std::string error;
    const int status = set.ReadFile(input, &read, &error);
    if (status != 0) {
        if (status != -103 || error.empty()) std::abort();
        if (set.GetNumberOfVariables() != 2 || set.GetVariableId(1) != "also kept" || set.GetNumberOfRecords() != 2 ||
            set.GetInt(0, 1) != 7) {
            std::fprintf(stderr, "a refused file changed the data set: %s\n", error.c_str());
            std::abort();
        }
        return 0;
    }
    // Writing may refuse what no file could hold (an empty identifier, a first line the reader would
    // refuse), with a message.
    if (set.WriteFile(first, &write, &error) != 0) {
        if (error.empty()) std::abort();
        return 0;
    }
    // A continuous column whose written values are all integers comes back discrete, as the format
    // says; from the second writing on the text must stay the same.
    std::string previous = FuzzSlurp(first);
    for (int round = 0; round < 2; ++round) {
        QUV_dataset again;
        if (again.ReadFile(first, &read, &error) != 0) {
            std::fprintf(stderr, "written file does not read back: %s\n%s\n", error.c_str(), previous.c_str());
            std::abort();
        }
        if (again.WriteFile(second, &write, &error) != 0) std::abort();
        const std::string text = FuzzSlurp(second);
        if (round == 1 && text != previous) {
            std::fprintf(stderr, "third write differs:\n%s\n---\n%s\n", previous.c_str(), text.c_str());
            std::abort();
        }
        previous = text;
        FuzzWriteInput(first, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    return 0;
}
