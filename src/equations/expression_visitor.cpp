/*
 * Supplies what the visitors do at a variable and the helper functions that build one on the
 * stack, walk a tree with it and read any result from its fields. Renaming, assigning and binding
 * edit variable nodes in place, while the constant replacement swaps whole nodes through their
 * slot.
 */
#include "equations/expression_visitor.h"

#include "core/work_count.h"
#include "equations/eval_context.h"

void RenamingVisitor::VisitVariable(QUV_variable& node) {
    if (node.name == oldName) node.name = newName;
}

void AssigningVisitor::VisitVariable(QUV_variable& node) {
    if (node.name != name) return;
    node.fixedValue = value;
    node.bindingIndex = -1;
}

void FindVarVisitor::VisitVariable(QUV_variable& node) {
    if (found == nullptr && node.name == name) found = &node;
}

void QUV_expressionBinder::VisitVariable(QUV_variable& node) { node.Bind(*context); }

void CountingVisitor::VisitVariable(const QUV_variable& node) {
    if (node.name == name) ++count;
}

void GetVarsVisitor::VisitVariable(const QUV_variable& node) {
    QUV_countWork(QUV_WORK_EQUATION_STEP);
    // The insert reports true only for a name not met before, so x + y + x lists x, y.
    if (seen_.insert(node.name).second) names->push_back(node.name);
}

void VarToConstVisitor::VisitVariable(QUV_variable& node, QUV_expression** where) {
    for (const auto& [name, value] : *replacements) {
        if (name != node.name) continue;
        auto* constant = new QUV_constant(value);
        constant->sign = node.sign;
        *where = constant;
        // The sign has been copied by now; the return must follow at once, because the loop
        // condition reads node.name.
        delete &node;
        return;
    }
}

void QUV_renameVariable(QUV_expression& expression, const std::string& oldName, const std::string& newName) {
    RenamingVisitor visitor(oldName, newName);
    expression.Accept(visitor);
}

void QUV_assignVariable(QUV_expression& expression, const std::string& name, double value) {
    AssigningVisitor visitor(name, value);
    expression.Accept(visitor);
}

int QUV_countVariable(const QUV_expression& expression, const std::string& name) {
    CountingVisitor visitor(name);
    expression.AcceptConst(visitor);
    return visitor.count;
}

void QUV_getVariables(const QUV_expression& expression, std::vector<std::string>& names) {
    // Must precede the visitor, whose constructor seeds its set from names.
    names.clear();
    GetVarsVisitor visitor(names);
    expression.AcceptConst(visitor);
}

void QUV_bindExpression(QUV_expression& expression, QUV_evalContext& context) {
    if (context.binder != nullptr) expression.Accept(*context.binder);
}
