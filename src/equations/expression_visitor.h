#pragma once

// Visitors over expression trees and the small functions that run them.
//
// The tree drives a visitor through its pre-order walks (QUV_expression::Accept, AcceptConst,
// AcceptMutating). Names are compared exactly, case included; only a variable's name takes part (its
// subscript does not), so x{t} and x{t-1} are the same variable x. Visitors keep no state beyond their
// fields, so running one over two trees in turn accumulates over both.

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "equations/expression.h"

class QUV_evalContext;

class QUV_expressionVisitor {
public:
    virtual ~QUV_expressionVisitor() = default;
    virtual void VisitVariable(QUV_variable& node) = 0;
    virtual void VisitConstant(QUV_constant& node) {}
    virtual void VisitTextLiteral(QUV_textLiteral& node) {}
    virtual void VisitFunction(QUV_function& node) {}
    virtual void VisitOperator(QUV_operator& node) {}
};

class QUV_constExpressionVisitor {
public:
    virtual ~QUV_constExpressionVisitor() = default;
    virtual void VisitVariable(const QUV_variable& node) = 0;
    virtual void VisitConstant(const QUV_constant& node) {}
    virtual void VisitTextLiteral(const QUV_textLiteral& node) {}
    virtual void VisitFunction(const QUV_function& node) {}
    virtual void VisitOperator(const QUV_operator& node) {}
};

// where is the slot that holds the node: a visitor may delete a leaf and store a replacement there.
class QUV_mutatingExpressionVisitor {
public:
    virtual ~QUV_mutatingExpressionVisitor() = default;
    virtual void VisitVariable(QUV_variable& node, QUV_expression** where) = 0;
    virtual void VisitConstant(QUV_constant& node, QUV_expression** where) = 0;
    virtual void VisitTextLiteral(QUV_textLiteral& node, QUV_expression** where) = 0;
    virtual void VisitFunction(QUV_function& node, QUV_expression** where) = 0;
    virtual void VisitOperator(QUV_operator& node, QUV_expression** where) = 0;
};

// Dispatches function calls further by their kind.
class QUV_functionVisitor : public QUV_expressionVisitor {
public:
    void VisitFunction(QUV_function& node) override { node.AcceptFunction(*this); }
    virtual void VisitStdFunction(QUV_stdFunction& node) = 0;
    virtual void VisitExtFunction(QUV_extFunction& node) = 0;
    virtual void VisitUnknownFunction(QUV_unknownFunction& node) = 0;
};

class QUV_constFunctionVisitor : public QUV_constExpressionVisitor {
public:
    void VisitFunction(const QUV_function& node) override { node.AcceptFunctionConst(*this); }
    virtual void VisitStdFunction(const QUV_stdFunction& node) {}
    virtual void VisitExtFunction(const QUV_extFunction& node) = 0;
    virtual void VisitUnknownFunction(const QUV_unknownFunction& node) {}
};

class RenamingVisitor : public QUV_expressionVisitor {
public:
    std::string oldName;
    std::string newName;

    RenamingVisitor(const std::string& oldName, const std::string& newName) : oldName(oldName), newName(newName) {}
    void VisitVariable(QUV_variable& node) override;
};

// Gives every variable of that name a fixed value and unbinds it.
class AssigningVisitor : public QUV_expressionVisitor {
public:
    std::string name;
    double value;

    AssigningVisitor(const std::string& name, double value) : name(name), value(value) {}
    void VisitVariable(QUV_variable& node) override;
};

// Records the first variable with the name, in walk order.
class FindVarVisitor : public QUV_expressionVisitor {
public:
    std::string name;
    QUV_variable* found = nullptr;

    explicit FindVarVisitor(const std::string& name) : name(name) {}
    void VisitVariable(QUV_variable& node) override;
};

// Binds each variable to its index in the context (-1 when the context does not know the name).
class QUV_expressionBinder : public QUV_expressionVisitor {
public:
    QUV_evalContext* context;  // not owned

    explicit QUV_expressionBinder(QUV_evalContext* context) : context(context) {}
    void VisitVariable(QUV_variable& node) override;
};

class CountingVisitor : public QUV_constExpressionVisitor {
public:
    std::string name;
    int32_t count = 0;

    explicit CountingVisitor(const std::string& name) : name(name) {}
    void VisitVariable(const QUV_variable& node) override;
};

// Appends each variable name not yet in the list; the names listed are kept in a set, so that an
// equation naming n variables costs n lookups, not n squared comparisons.
class GetVarsVisitor : public QUV_constExpressionVisitor {
public:
    std::vector<std::string>* names;  // not owned

    explicit GetVarsVisitor(std::vector<std::string>& names) : names(&names), seen_(names.begin(), names.end()) {}
    void VisitVariable(const QUV_variable& node) override;

private:
    std::unordered_set<std::string> seen_;
};

// Replaces each variable named in the list (first pair of the name counts) by a constant holding the
// pair's value, with the variable's sign.
class VarToConstVisitor : public QUV_mutatingExpressionVisitor {
public:
    const std::vector<std::pair<std::string, double>>* replacements;  // not owned

    explicit VarToConstVisitor(const std::vector<std::pair<std::string, double>>& replacements)
        : replacements(&replacements) {}
    void VisitVariable(QUV_variable& node, QUV_expression** where) override;
    void VisitConstant(QUV_constant& node, QUV_expression** where) override {}
    void VisitTextLiteral(QUV_textLiteral& node, QUV_expression** where) override {}
    void VisitFunction(QUV_function& node, QUV_expression** where) override {}
    void VisitOperator(QUV_operator& node, QUV_expression** where) override {}
};

void QUV_renameVariable(QUV_expression& expression, const std::string& oldName, const std::string& newName);
void QUV_assignVariable(QUV_expression& expression, const std::string& name, double value);
// Number of variable nodes with the name (every occurrence counts).
int QUV_countVariable(const QUV_expression& expression, const std::string& name);
// Clears names, then lists the distinct variable names in walk order.
void QUV_getVariables(const QUV_expression& expression, std::vector<std::string>& names);
// Walks the tree with the context's current binder.
void QUV_bindExpression(QUV_expression& expression, QUV_evalContext& context);
