#pragma once

// Utility node (type code 8, "TABLE"): one utility per combination of its parents' states and no
// outcomes. Table: one dimension per parent (its state count, in parent order), then a last dimension
// of size 1.

#include "core/double_matrix.h"
#include "definitions/node_def.h"

class QUV_utility : public QUV_nodeDef {
public:
    // Every utility 1.0.
    QUV_utility(QUV_network* network, int handle);
    // The record's table cut to its leading values (last dimension size 1), or a fresh table.
    explicit QUV_utility(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    std::unique_ptr<QUV_nodeVal> CreateValue() const override;
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const override;
    int GetType() const override { return QUV_TYPE_TABLE; }
    const char* GetTypeName() const override { return "TABLE"; }
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    // A new parent state gets utility 0.0; nothing is normalized.
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    // Differences are measured against the range of the whole table.
    int IsParentInfluential(int parentPosition, bool& influential, double epsilon) const override;
    int MakeUniform() override;
    int MakeRandom(QUV_randomGenerator& generator) override;
    // A two-outcome table made for the record: the first state's probability grows with the utility.
    void GetConversionData(QUV_conversionData& out) override;
    const QUV_doubleMatrix* GetParameters() const override { return &table_; }
    QUV_doubleMatrix* GetParametersForEdit() override { return &table_; }

    double GetMinimumUtility() const;
    double GetMaximumUtility() const;
    // Rescales the table onto [0, 1]; cells holding the undefined special value stay as they are.
    int NormalizeUtilities();

protected:
    QUV_utility(const QUV_utility& source, QUV_network& target) : QUV_nodeDef(source, target), table_(source.table_) {}

    QUV_doubleMatrix table_;
};
