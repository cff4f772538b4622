#pragma once

// Deterministic table of a discrete node (type code 20, "TRUTHTABLE"): the layout of a probability
// table, each row holding 1.0 at its resulting outcome and 0.0 elsewhere.

#include "definitions/cpt.h"

class QUV_stringArray;

class QUV_truthTable : public QUV_cpt {
public:
    // Outcome 0 certain in every row.
    QUV_truthTable(QUV_network* network, int handle);
    // In every row the outcome that was most probable (the first of equal maxima).
    explicit QUV_truthTable(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    int GetType() const override { return QUV_TYPE_TRUTHTABLE; }
    const char* GetTypeName() const override { return "TRUTHTABLE"; }
    // Refused: a truth table cannot be uniform.
    int MakeUniform() override { return -51; }
    // Each row, in order, certain at a random outcome.
    int MakeRandom(QUV_randomGenerator& generator) override;
    // Outcome 0 certain in every row of the rebuilt table.
    int OnOutcomesReplaced() override;

    // Appends, for each row in order, the first outcome holding exactly 1.0 (0 when none does).
    int GetResultingStates(QUV_intArray& out) const;
    int GetResultingStateIds(QUV_stringArray& out) const;
    // -4 when the count differs from the number of rows, -2 for an outcome out of range; nothing
    // changes on failure. Tells the network (change kind 128).
    int SetResultingStates(const QUV_intArray& states);
    // -2 for an identifier that is not an outcome's.
    int SetResultingStateIds(const QUV_stringArray& ids);
    // The same on the plate node's temporal definition of that order (-51 when there is none).
    int GetResultingStates(int order, QUV_intArray& out) const;
    int SetResultingStates(int order, const QUV_intArray& states);

    // Every row certain at its first largest value.
    void MakeDeterministic();
    // The first row that is not certain (1.0 at one outcome, 0.0 at every other), whose resulting
    // outcome gives back another row; -1 when every row is certain.
    int FindUncertainRow() const;

protected:
    QUV_truthTable(const QUV_truthTable& source, QUV_network& target) : QUV_cpt(source, target) {}
};
