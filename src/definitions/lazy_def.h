#pragma once

// Base of the kinds whose full conditional table is computed from compact parameters. The table is
// computed the first time it is read after a change (CalculateTable) and kept until the next one.

#include <cstdint>

#include "definitions/disc_def.h"

class QUV_lazyDef : public QUV_discDef {
public:
    // Outcomes from ids, or "State0", "State1" when null. Empty table, not valid.
    QUV_lazyDef(QUV_network* network, int handle, const QUV_idArray* ids);
    explicit QUV_lazyDef(const QUV_conversionData& data);

    const QUV_doubleMatrix* GetTable() const override;
    const QUV_doubleMatrix* GetTableIfBuildable() const override;
    // Lends the current full table as well.
    void GetConversionData(QUV_conversionData& out) override;
    void CopyParametersTo(QUV_nodeDef& target) const override;

    // Fills the table from the parameters.
    virtual int CalculateTable() = 0;

    // Recomputes the table when it is stale. A table whose entry count leaves the int range throws
    // QUV_tableOverflow (an std::overflow_error) naming the node; the table then stays stale.
    void EnsureTable() const;
    // The entry count of the full table: the parents' state counts times the own outcome count,
    // INT64_MAX when that overflows as well.
    std::int64_t GetFullTableEntries() const;
    void InvalidateTable() { tableValid_ = false; }
    bool IsTableValid() const { return tableValid_; }

protected:
    QUV_lazyDef(const QUV_lazyDef& source, QUV_network& target)
        : QUV_discDef(source, target), table_(source.table_), tableValid_(source.tableValid_) {}

    // The cache is refreshed from const readers.
    mutable QUV_doubleMatrix table_;
    mutable bool tableValid_ = false;
};
