/*
 * Sizes a table by multiplying state counts, leaving the network unchanged. The functions that
 * take a network join the node's present parents with the added handles in Multiply, which passes
 * one list and a lookup to QUV_tableSizeOver. That loop skips repeats, raises counts below 1 to 1
 * and stops early, so a result above INT_MAX says only that the table is too large.
 */
#include "formats/read_table_size.h"

#include <algorithm>
#include <climits>
#include <unordered_set>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"

namespace {

// own times the state count of every parent in `existing` and `added` that `counts` admits, each
// parent once.
template <class Counts>
long long Multiply(const QUV_network& net, long long own, const QUV_intArray& existing, std::span<const int> added,
                   Counts counts) {
    std::vector<int> parents(existing.begin(), existing.end());
    parents.insert(parents.end(), added.begin(), added.end());
    return QUV_tableSizeOver(own, parents, [&](int parent) {
        const QUV_node* node = parent >= 0 ? net.GetNode(parent) : nullptr;
        // A negative handle, a missing node or a definition that counts turns down gives the
        // factor 1, which leaves the product as it is.
        return node && counts(*node->GetDefinition()) ? node->GetDefinition()->GetNumberOfStates() : 1;
    });
}

}  // namespace

long long QUV_tableSizeOver(long long own, std::span<const int> parents, const std::function<int(int)>& states) {
    long long size = own;
    std::unordered_set<int> seen;
    // Testing before each multiplication keeps size within INT_MAX, so its product with an int
    // fits a long long. With own 2 and parents 5, 5 and 7, where 5 has 3 states and 7 has 4, the
    // result is 2 * 3 * 4 = 24.
    for (size_t i = 0; i < parents.size() && size <= INT_MAX; ++i) {
        if (seen.insert(parents[i]).second) size *= std::max(states(parents[i]), 1);
    }
    return size;
}

long long QUV_tableSizeWithParents(const QUV_network& net, int child, int typeCode, std::span<const int> added,
                                   int outcomes) {
    const QUV_node* node = net.GetNode(child);
    if (!node) return -1;
    auto any = [](const QUV_nodeDef&) { return true; };
    // The arcs into a decision inform it only: made another kind, it drops them.
    static const QUV_intArray kNone{};
    const bool dropped = node->GetDefinition()->GetType() == QUV_TYPE_LIST && typeCode != QUV_TYPE_LIST;
    const QUV_intArray& existing = dropped ? kNone : node->GetParents();
    switch (typeCode) {
        case QUV_TYPE_CPT:
        case QUV_TYPE_TRUTHTABLE: {
            const int own = outcomes > 0 ? outcomes : node->GetDefinition()->GetNumberOfOutcomes();
            return Multiply(net, own >= 1 ? own : 2, existing, added, any);
        }
        case QUV_TYPE_TABLE:
            return Multiply(net, 1, existing, added, any);
        case QUV_TYPE_MAU: {
            // A weight for every utility parent under each configuration of the decision parents.
            std::unordered_set<int> others;
            auto other = [&](int parent) {
                const QUV_node* p = parent >= 0 ? net.GetNode(parent) : nullptr;
                // The set keeps a parent found in both existing and added from counting twice.
                if (p && p->GetDefinition()->GetType() != QUV_TYPE_LIST) others.insert(parent);
            };
            for (int i = 0; i < existing.GetSize(); ++i) other(existing[i]);
            for (int parent : added) other(parent);
            // Two parents that are not decisions, with decisions of 2 and 3 outcomes, give 2 * 2 *
            // 3 = 12.
            return Multiply(net, std::max<long long>(static_cast<long long>(others.size()), 1), existing, added,
                            [](const QUV_nodeDef& def) { return def.GetType() == QUV_TYPE_LIST; });
        }
        default:
            return -1;
    }
}

long long QUV_costTableSizeWithParents(const QUV_network& net, int child, std::span<const int> added) {
    const QUV_node* node = net.GetNode(child);
    if (!node) return -1;
    return Multiply(net, 1, node->GetCostParents(), added, [](const QUV_nodeDef&) { return true; });
}

std::string QUV_tableSizeText(long long size) {
    // Past INT_MAX the value may be a partial product, so no exact figure is given.
    return size > INT_MAX ? "more than " + std::to_string(INT_MAX) : std::to_string(size);
}
