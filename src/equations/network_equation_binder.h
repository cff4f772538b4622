#pragma once

// Binds an equation to an evaluation context against the nodes of its network.
//
// Variables get the context slot of their name. Text literals that name a state of a discrete node get
// numbers: compared with that node's variable (< > <= >= = <>) or used as the case labels of
// Switch(node, "state", value, ...), the literal becomes the state's point value when the node has
// point values, else the state index; a node with intervals then has its variable read back as its
// interval index (a DiscretizeNodeExpr), so the comparison is between indices. Choose(node, ...) over a
// node with intervals or point values selects by state index the same way.
//
// Nothing is changed in the tree: replacements are substitutes owned by the context. In collecting
// mode the binder remembers every literal and which ones it resolved, so that an equation naming a
// state that does not exist can be refused.

#include <functional>
#include <set>
#include <vector>

#include "equations/eval_context.h"
#include "equations/expression.h"
#include "equations/expression_visitor.h"

class QUV_discDef;
class QUV_network;

class QUV_networkEquationBinder : public QUV_expressionBinder {
public:
    QUV_networkEquationBinder(QUV_evalContext* context, const QUV_network* network, bool collecting)
        : QUV_expressionBinder(context), network_(network), collecting_(collecting) {}

    void VisitTextLiteral(QUV_textLiteral& node) override;
    void VisitFunction(QUV_function& node) override;
    void VisitOperator(QUV_operator& node) override;

    // Collecting mode: the literals visited and not resolved, in visiting order.
    void GetUnresolvedLiterals(std::vector<QUV_textLiteral*>& out) const;

private:
    // Resolves the literal as a state of the node the variable names; replaceVariable lets a node with
    // intervals have its variable read back as an interval index.
    void ResolveStateName(QUV_variable& variable, QUV_textLiteral& literal, bool replaceVariable);
    const QUV_discDef* FindDiscreteNode(const std::string& name) const;
    void ReplaceByIndex(QUV_variable& variable, const QUV_discDef& def);

    const QUV_network* network_;
    bool collecting_;
    std::vector<QUV_textLiteral*> literals_;
    std::set<const QUV_textLiteral*> resolved_;
};

// Reads a discrete node's numeric value in the context back as its state index: the interval that
// holds it, or the outcome whose point value equals it (-3 when none does).
class DiscretizeNodeExpr : public QUV_expression {
public:
    DiscretizeNodeExpr(const QUV_discDef* definition, int32_t slot) : definition_(definition), slot_(slot) {}

    QUV_expression* Clone() const override;
    int GetKind() const override { return -1; }
    void AcceptNode(QUV_expressionVisitor&) override {}
    void AcceptNodeConst(QUV_constExpressionVisitor&) const override {}
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor&, QUV_expression**) override {}
    double Evaluate(QUV_evalContext* context) const override;
    void TextForm(std::string& out) const override { out.clear(); }

private:
    const QUV_discDef* definition_;  // not owned
    int32_t slot_;
};

// The text literals of one operator or call that the binder reads as state names of the node a
// variable names: the literal side of a comparison with a variable, and the literal case labels of
// Switch(variable, ...). visit(variable, literal, first) is called for each, first set for the first
// one of the node (the one whose binding may replace the variable).
void QUV_forEachStateLiteral(QUV_operator& node,
                             const std::function<void(QUV_variable&, QUV_textLiteral&, bool)>& visit);
void QUV_forEachStateLiteral(QUV_function& node,
                             const std::function<void(QUV_variable&, QUV_textLiteral&, bool)>& visit);

// Binds the tree to the context with the network's state names resolved (the context gets a
// QUV_networkEquationBinder in plain mode). Substitutes left from an earlier binding are dropped first.
void QUV_bindToNetwork(QUV_expression& expression, QUV_evalContext& context, const QUV_network& network);
