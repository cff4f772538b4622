#pragma once

// Decision node (type code 17, "LIST"): a list of alternatives, its outcomes, and no parameters. The
// arcs into it are informational; its value holds the policy values of influence-diagram solution.

#include "definitions/disc_def.h"

class QUV_decision : public QUV_discDef {
public:
    // Alternatives "Choice0", "Choice1".
    QUV_decision(QUV_network* network, int handle);
    explicit QUV_decision(const QUV_conversionData& data);

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    std::unique_ptr<QUV_nodeVal> CreateValue() const override;
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const override;
    int GetType() const override { return QUV_TYPE_LIST; }
    const char* GetTypeName() const override { return "LIST"; }
    // Nothing depends on the parents: accepted, 0.
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    // Deletes every arc into the node (last parent first), then lends what a discrete kind lends.
    void GetConversionData(QUV_conversionData& out) override;
    const QUV_doubleMatrix* GetParameters() const override { return nullptr; }
    QUV_doubleMatrix* GetParametersForEdit() override { return nullptr; }
    const char* GetDefaultOutcomePrefix() const override { return "Choice"; }
    int OnOutcomesReplaced() override { return 0; }

protected:
    QUV_decision(const QUV_decision& source, QUV_network& target) : QUV_discDef(source, target) {}
};
