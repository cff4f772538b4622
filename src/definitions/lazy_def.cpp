#include "definitions/lazy_def.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "core/network.h"
#include "core/numeric.h"
#include "definitions/table_overflow.h"

QUV_lazyDef::QUV_lazyDef(QUV_network* network, int handle, const QUV_idArray* ids)
    : QUV_discDef(network, handle, QUV_defaultOutcomes(ids).GetIds()) {}

QUV_lazyDef::QUV_lazyDef(const QUV_conversionData& data) : QUV_discDef(data) {
    // A kind computed from compact parameters needs a real choice of outcomes: a record of fewer than
    // two outcomes (a one-interval discretization, say) gets the two default outcomes instead, and the
    // numeric values and diagnostic records that described the old list go with it.
    if (ids_.GetSize() < 2) {
        QUV_defaultOutcomes defaults;
        ids_ = defaults.GetIds();
        numericValues_.reset();
        ResizeDiagRecords(ids_.GetSize());
    }
}

std::int64_t QUV_lazyDef::GetFullTableEntries() const {
    std::int64_t entries = 1;
    for (int parent : GetParents()) {
        const QUV_nodeDef* def = GetDefinitionOfNode(parent);
        const int states = def ? def->GetNumberOfStates() : 1;
        if (!QUV_ptrDiffMulNoThrow(entries, states < 1 ? 1 : states)) return INT64_MAX;
    }
    const int outcomes = GetNumberOfOutcomes();
    if (!QUV_ptrDiffMulNoThrow(entries, outcomes < 1 ? 1 : outcomes)) return INT64_MAX;
    return entries;
}

void QUV_lazyDef::EnsureTable() const {
    if (tableValid_) return;
    int result;
    try {
        // CalculateTable changes only the cache, which is why it may run from const readers.
        result = const_cast<QUV_lazyDef*>(this)->CalculateTable();
    } catch (const std::overflow_error&) {
        // The parameters are small but the table they expand to is not: say whose table and how large,
        // for the caller to report. The cache stays stale and keeps its last shape (the table builds
        // every size before it changes anything).
        tableValid_ = false;
        throw QUV_tableOverflow(handle_, GetIdOfNode(handle_), GetFullTableEntries());
    }
    // A failed computation stays stale, so that the next reader tries again rather than trusting
    // whatever the computation left behind.
    tableValid_ = result == 0;
}

const QUV_doubleMatrix* QUV_lazyDef::GetTable() const {
    EnsureTable();
    return &table_;
}

const QUV_doubleMatrix* QUV_lazyDef::GetTableIfBuildable() const {
    if (!tableValid_ && GetFullTableEntries() > INT_MAX) return nullptr;
    return GetTable();
}

void QUV_lazyDef::GetConversionData(QUV_conversionData& out) {
    QUV_discDef::GetConversionData(out);
    EnsureTable();
    // Only a table that is current and shaped for the node is handed on: the new kind would
    // otherwise inherit a table that does not match its parents.
    if (tableValid_ && CheckTableDims(table_)) out.table.Lend(&table_);
}

void QUV_lazyDef::CopyParametersTo(QUV_nodeDef& target) const {
    auto* lazy = dynamic_cast<QUV_lazyDef*>(&target);
    if (!lazy || lazy == this) return;
    lazy->tableValid_ = tableValid_;
    lazy->table_ = table_;
}
