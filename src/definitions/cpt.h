#pragma once

// Conditional probability table of a discrete chance node (type code 18, "CPT").
//
// Table layout: one dimension per parent, in the order of the node's parent list, each of the size the
// parent reports through GetNumberOfStates, then one last dimension over the node's own k outcomes. The
// last dimension varies fastest, so row c (parent configurations enumerated with the last parent
// fastest) holds the k values of the distribution for configuration c. A node without parents has a
// one-dimensional table of k values. Every row of a valid table sums to 1.

#include "definitions/disc_def.h"

class QUV_cpt : public QUV_discDef {
public:
    // Outcomes "State0", "State1"; every row (0.5, 0.5) over the node's current parents.
    QUV_cpt(QUV_network* network, int handle);
    // Ids and data from the record; its table when it has one, otherwise a uniform table.
    explicit QUV_cpt(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    int GetType() const override { return QUV_TYPE_CPT; }
    const char* GetTypeName() const override { return "CPT"; }

    // The new parent's states all start with the distribution the node had before.
    int AddParent(int parent) override;
    // Keeps the rows where the parent is in its first state.
    int DeleteParent(int parent) override;
    // The rows for the parent's new state are uniform.
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    int OnParentsReordered(const QUV_intArray& order) override;

    // Every value 1 / k; tells the network (change kind 128).
    int MakeUniform() override;
    // Each row, in order, a random distribution without zeros; tells the network (change kind 128).
    int MakeRandom(QUV_randomGenerator& generator) override;
    const QUV_doubleMatrix* GetTable() const override { return &table_; }
    void GetConversionData(QUV_conversionData& out) override;
    const QUV_doubleMatrix* GetParameters() const override { return &table_; }
    QUV_doubleMatrix* GetParametersForEdit() override { return &table_; }

    // A new outcome has probability 0 in every row, so the rows still sum to 1.
    int OnOutcomeInserted(int position) override;
    // The rows are not normalized again: a row loses the deleted outcome's probability.
    int OnOutcomeDeleted(int position) override;
    int OnOutcomesReordered(const QUV_intArray& order) override;
    // A uniform table for the current parents and outcome count.
    int OnOutcomesReplaced() override;

    // The table of the node's temporal definition of that order; null when the node is not a plate
    // node or has none.
    const QUV_doubleMatrix* GetTemporalProbabilities(int order) const;
    // -51 without a temporal definition of that order; -4 for other dimensions or another count.
    int SetTemporalProbabilities(int order, const QUV_doubleMatrix& table);
    int SetTemporalProbabilities(int order, const QUV_doubleArray& values);

protected:
    QUV_cpt(const QUV_cpt& source, QUV_network& target) : QUV_discDef(source, target), table_(source.table_) {}

    int OwnDimension() const { return table_.GetNumberOfDimensions() - 1; }

    QUV_doubleMatrix table_;
};
