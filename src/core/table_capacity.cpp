/*
 * Judges whether tables can be built before any memory is spent on them. A single node's entry
 * count is held against the int range, then its bytes against QUV_checkMemoryFor. For a whole
 * network, a census gathers the total first and that total is weighed.
 */
#include "core/table_capacity.h"

#include <climits>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/table_overflow.h"

// Raising both factors to at least 1 keeps the product positive, so it can only overflow upward;
// INT64_MAX then fails the INT_MAX test in QUV_checkNodeTable.
int64_t QUV_multiplyEntries(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a < 1 ? 1 : a, b < 1 ? 1 : b, &product)) return INT64_MAX;
    return product;
}

int QUV_checkNodeTable(const char* nodeId, int64_t entries, double copies, std::string& why, const char* how) {
    const double bytes = static_cast<double>(entries) * sizeof(double) * copies;
    // Every arc added and every kind changed asks: the message is made only for a refusal.
    if (entries <= INT_MAX && QUV_checkMemoryFor(bytes, std::string()) == 0) return 0;
    const std::string id = nodeId ? nodeId : "";
    if (entries > INT_MAX) {
        why = QUV_tableOverflow::Describe(id, entries);
        return -42;
    }
    // The first call had nowhere to put a reason, so the check runs again with the full text and
    // why, and this second result is returned.
    return QUV_checkMemoryFor(bytes, "the table of node '" + id + "' with " + std::to_string(entries) + " entries" + how,
                              &why);
}

QUV_tableCensus QUV_takeTableCensus(const QUV_network& net) {
    QUV_tableCensus census;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_doubleMatrix* table = net.GetNode(h)->GetDefinition()->GetParameters();
        const int64_t entries = table ? table->GetSize() : 0;
        // Once saturated, the next positive count overflows again, so the total stays at
        // INT64_MAX.
        if (__builtin_add_overflow(census.total, entries, &census.total)) census.total = INT64_MAX;
        // A tie keeps the earlier node, and a table without entries leaves largest as it was.
        if (entries > census.largestEntries) {
            census.largest = h;
            census.largestEntries = entries;
        }
    }
    return census;
}

int QUV_checkNetworkTables(const QUV_network& net, const std::string& what, double bytesPerEntry, std::string& why,
                           double bytesPerNode) {
    const QUV_tableCensus census = QUV_takeTableCensus(net);
    if (census.largest < 0) return 0;
    const char* id = net.GetNode(census.largest)->GetId();
    const std::string named = what + ", whose tables hold " + std::to_string(census.total) + " entries (" +
                              std::to_string(census.largestEntries) + " of them in the table of node '" +
                              (id ? id : "") + "'),";
    const double bytes =
        static_cast<double>(census.total) * bytesPerEntry + static_cast<double>(net.GetNumberOfNodes()) * bytesPerNode;
    return QUV_checkMemoryFor(bytes, named, &why);
}
