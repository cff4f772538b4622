#pragma once

// Multi-attribute utility node (type code 520, "MAU"): combines its utility parents by weights or, per
// combination of its decision parents, by expressions over the utility nodes of the network.
//
// Weights: one dimension per decision parent (its alternative count, in parent order), then, when the
// node has non-decision parents, one last dimension over them in parent order.

#include <memory>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "definitions/node_def.h"

class QUV_expressionMatrix;

class QUV_mau : public QUV_nodeDef {
public:
    QUV_mau(QUV_network* network, int handle);
    explicit QUV_mau(const QUV_conversionData& data);
    ~QUV_mau() override;

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    std::unique_ptr<QUV_nodeVal> CreateValue() const override;
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const override;
    int GetType() const override { return QUV_TYPE_MAU; }
    const char* GetTypeName() const override { return "MAU"; }
    int AddParent(int parent) override;
    int DeleteParent(int parent) override;
    void OnIdChanged(const char* oldId, const char* newId) override;
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    void OnParentIdChanged(int parent, const char* oldId, const char* newId) override;
    int CheckExtFunctions(const QUV_extFunctionContainer& proposed, int& errorPosition,
                          std::string& errorMessage) const override;
    int SetExtFunctions(const QUV_extFunctionContainer& functions) override;
    void GetConversionData(QUV_conversionData& out) override;
    void CopyParametersTo(QUV_nodeDef& target) const override;
    const QUV_doubleMatrix* GetParameters() const override { return &weights_; }
    QUV_doubleMatrix* GetParametersForEdit() override { return &weights_; }

    // -51 when the node has no explicit expressions.
    int GetExpressions(std::vector<std::string>& out) const;
    int SetExpressions(const QUV_expressionMatrix* expressions, std::string* error);
    int SetExpressionsFromText(const std::vector<std::string>& texts, std::string* error);
    void MakeDefaultExpressions(QUV_expressionMatrix& out) const;
    // Parents whose definition is a decision (flag true) or is not (flag false), in parent order.
    void CollectParents(QUV_intArray& out, bool decisions) const;
    int DropUnreferencedParents();
    // The explicit expressions, null in linear mode.
    const QUV_expressionMatrix* GetExpressionMatrix() const { return expressions_.get(); }

protected:
    QUV_mau(const QUV_mau& source, QUV_network& target);

private:
    // Position of the parent among the decision parents (decision) or the others; -1 when absent.
    int KindPosition(int parent, bool& isDecision) const;
    bool IsDecisionNode(int handle) const;
    // Weights for the node's current parents, every weight 1.0.
    void BuildWeightsForParents();

    QUV_doubleMatrix weights_;
    std::unique_ptr<QUV_expressionMatrix> expressions_;
};
