#pragma once

// Base of the two-state logic kinds (CAST, DeMorgan): outcomes "True" and "False", fixed; each row of
// the table is (p, 1 - p) with p from GetTrueProbability.

#include "definitions/lazy_def.h"

class QUV_qualDef : public QUV_lazyDef {
public:
    QUV_qualDef(QUV_network* network, int handle);
    explicit QUV_qualDef(const QUV_conversionData& data);

    // No editable table: the generic table getters and setters answer -51.
    const QUV_doubleMatrix* GetParameters() const override { return nullptr; }
    QUV_doubleMatrix* GetParametersForEdit() override { return nullptr; }
    bool HasFixedOutcomes() const override { return true; }
    int OnOutcomesReplaced() override { return 0; }
    int CalculateTable() override;

    // Probability of "True" for the parent configuration (one coordinate per parent, 0 = "True").
    virtual double GetTrueProbability(const QUV_intArray& coordinates) const = 0;

    // Position of the parent (the table becomes stale), or -2 when it is not a parent.
    int LocateParent(int parent);

protected:
    QUV_qualDef(const QUV_qualDef& source, QUV_network& target) : QUV_lazyDef(source, target) {}
};
