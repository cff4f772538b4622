#pragma once

// The table a change of structure would give a node (a new parent, a new kind, a copy of the network),
// checked before it is built. One past the int range that table sizes are held in cannot be built at
// all; one beyond what the process can still obtain would end, after seconds of copying, in memory
// exhaustion with no word of the node. Both are refused at once, naming the node and the count.

#include <cstdint>
#include <string>

// a times b, INT64_MAX when the product leaves int64 (either factor below 1 counts as 1).
int64_t QUV_multiplyEntries(int64_t a, int64_t b);

// 0 when `copies` tables of `entries` doubles fit in what the process can still obtain. Otherwise -42,
// and why reads "the table of node 'X' has N entries, over the limit of 2147483647 entries" (past the
// int range) or "the table of node 'X' with N entries would need about M MB of memory, more than the
// K MB this process can use" (with `how`, such as ", read and built anew,", after the count).
int QUV_checkNodeTable(const char* nodeId, int64_t entries, double copies, std::string& why, const char* how = "");

class QUV_network;

// The entries of every node's parameter table in all, and the node whose table holds the most (-1
// when no node has a table).
struct QUV_tableCensus {
    int64_t total = 0;
    int largest = -1;
    int64_t largestEntries = 0;
};
QUV_tableCensus QUV_takeTableCensus(const QUV_network& net);

// 0 when bytesPerEntry bytes for each table entry of the network, and bytesPerNode for each node, fit in
// what the process can still obtain. Otherwise -42, and why reads what + ", whose tables hold N entries
// (M of them in the table of node 'X'), would need about K MB of memory, more than the L MB this process
// can use".
int QUV_checkNetworkTables(const QUV_network& net, const std::string& what, double bytesPerEntry, std::string& why,
                           double bytesPerNode = 0.0);
