/*
 * Owns the two expression trees of an equation and keeps isRandom and isConstant in step with
 * them. Text enters through Parse, which splits the tree below the top = into lhs and rhs; the
 * other methods walk, rewrite or bind both sides. Methods that replace variables, bind functions
 * or patch recompute the flags through UpdateFlags, while SetDefault and AddVariable know the
 * outcome and set them directly. Code that rewrites a tree is given the address of the side's
 * pointer, because the root node itself may be replaced.
 */
#include "equations/equation.h"

#include "equations/equation_patcher.h"
#include "equations/expression_solver.h"
#include "equations/expression_visitor.h"
#include "equations/user_function.h"

namespace {

// Counts distinct names on one side, so a name found on both sides counts twice when the two
// results are added.
int countNames(const QUV_expression& side) {
    std::vector<std::string> names;
    QUV_getVariables(side, names);
    return static_cast<int>(names.size());
}

}  // namespace

QUV_equationExpr::QUV_equationExpr(const char* name, const QUV_subscript* subscript) {
    // Leaves both sides null, the empty state that the other methods test for.
    if (name == nullptr) return;
    lhs = new QUV_variable(name, subscript);
    rhs = new QUV_constant(0.0);
    isConstant = true;
}

QUV_equationExpr::QUV_equationExpr(const QUV_equationExpr& other)
    : lhs(QUV_cloneOrNull(&other.lhs)),
      rhs(QUV_cloneOrNull(&other.rhs)),
      isRandom(other.isRandom),
      isConstant(other.isConstant) {}

QUV_equationExpr& QUV_equationExpr::operator=(const QUV_equationExpr& other) {
    if (this == &other) return *this;
    // Both copies are made before Clear, so an exception while cloning leaves this equation as it
    // was.
    QUV_expression* newLhs = QUV_cloneOrNull(&other.lhs);
    QUV_expression* newRhs = QUV_cloneOrNull(&other.rhs);
    Clear();
    lhs = newLhs;
    rhs = newRhs;
    isRandom = other.isRandom;
    isConstant = other.isConstant;
    return *this;
}

QUV_equationExpr::~QUV_equationExpr() { Clear(); }

void QUV_equationExpr::Clear() {
    delete lhs;
    delete rhs;
    lhs = rhs = nullptr;
    isRandom = isConstant = false;
}

void QUV_equationExpr::SetDefault(const char* name, const std::vector<std::string>& parents,
                                  const QUV_subscript* subscript) {
    // Built before Clear, so that arguments referring into the old trees can still be read.
    QUV_expression* newLhs = new QUV_variable(name != nullptr ? name : "", subscript);
    QUV_expression* newRhs = QUV_makeSumOfVariables(parents);
    Clear();
    lhs = newLhs;
    rhs = newRhs;
    isRandom = false;
    isConstant = parents.empty();
}

int QUV_equationExpr::Parse(const std::string& text, int32_t* errorPosition, std::string* message,
                            std::vector<std::pair<const QUV_expression*, int32_t>>* positions,
                            QUV_extFunctionFactory* factory) {
    // The old equation is gone from here on, whatever the text holds. A caller that wants to keep
    // it on failure must parse into a separate object first, as QUV_equation::CheckEquation does.
    Clear();
    QUV_expressionPositions map;
    QUV_expression* root =
        QUV_parseExpression(text, errorPosition, message, positions != nullptr ? &map : nullptr, factory);
    if (root == nullptr) return -2;
    if (root->GetKind() != QUV_EXPR_EQ) {
        if (message != nullptr) *message = "Toplevel '=' sign missing in equation";
        delete root;
        return -3;
    }
    auto* equality = static_cast<QUV_binaryOperator*>(root);
    // The sides are taken over and detached from the root before it is deleted; otherwise they
    // would be deleted with it.
    lhs = equality->left;
    rhs = equality->right;
    equality->left = equality->right = nullptr;
    delete root;
    UpdateFlags();
    if (positions != nullptr) positions->assign(map.begin(), map.end());
    return 0;
}

void QUV_equationExpr::ToString(std::string& out) const {
    out.clear();
    if (lhs == nullptr || rhs == nullptr) return;
    // A temporary = node over both sides prints them with the operator rules; it must not delete them.
    QUV_operatorEQ equality(lhs, rhs);
    equality.TextForm(out);
    equality.left = equality.right = nullptr;
}

void QUV_equationExpr::GetVariables(std::vector<std::string>& names) const {
    names.clear();
    if (lhs != nullptr) QUV_getVariables(*lhs, names);
    if (rhs == nullptr) return;
    std::vector<std::string> right;
    QUV_getVariables(*rhs, right);
    // The right-hand names are already distinct among themselves, so each is compared only with
    // those of the left side. For x = a + x the result is x, a.
    size_t leftCount = names.size();
    for (const std::string& name : right) {
        bool known = false;
        for (size_t i = 0; i < leftCount && !known; ++i) known = names[i] == name;
        if (!known) names.push_back(name);
    }
}

bool QUV_equationExpr::ContainsVariable(const std::string& name) const {
    return (lhs != nullptr && QUV_countVariable(*lhs, name) > 0) ||
           (rhs != nullptr && QUV_countVariable(*rhs, name) > 0);
}

void QUV_equationExpr::RenameVariable(const std::string& oldName, const std::string& newName) {
    if (lhs != nullptr) QUV_renameVariable(*lhs, oldName, newName);
    if (rhs != nullptr) QUV_renameVariable(*rhs, oldName, newName);
}

void QUV_equationExpr::AssignVariable(const std::string& name, double value) {
    if (lhs != nullptr) QUV_assignVariable(*lhs, name, value);
    if (rhs != nullptr) QUV_assignVariable(*rhs, name, value);
}

void QUV_equationExpr::AddVariable(const char* name, const QUV_subscript* subscript) {
    rhs = QUV_addVariableToExpression(rhs, name != nullptr ? name : "", subscript);
    // Adding a plain variable draws no random number, so isRandom can stay as it is.
    isConstant = false;
}

int QUV_equationExpr::ReplaceVariablesByConstants(const std::vector<std::pair<std::string, double>>& replacements) {
    // All names are checked before the first replacement, so an unknown one cannot leave the
    // equation half replaced.
    for (const auto& [name, value] : replacements) {
        if (!ContainsVariable(name)) return -3;
    }
    VarToConstVisitor visitor(replacements);
    if (lhs != nullptr) lhs->AcceptMutating(visitor, &lhs);
    if (rhs != nullptr) rhs->AcceptMutating(visitor, &rhs);
    UpdateFlags();
    return 0;
}

void QUV_equationExpr::Bind(QUV_evalContext& context) {
    if (lhs != nullptr) QUV_bindExpression(*lhs, context);
    if (rhs != nullptr) QUV_bindExpression(*rhs, context);
}

void QUV_equationExpr::BindUserFunctions(const QUV_extFunctionContainer& functions) {
    if (lhs != nullptr) QUV_bindUserFunctions(functions, *lhs);
    if (rhs != nullptr) QUV_bindUserFunctions(functions, *rhs);
    UpdateFlags();
}

void QUV_equationExpr::Patch(QUV_equationPatcher& patcher) {
    patcher.Patch(&lhs, &rhs);
    UpdateFlags();
}

void QUV_equationExpr::MoveToRight() {
    if (lhs == nullptr || rhs == nullptr) return;
    // The old lhs becomes an operand of the new node, which now owns it; only then may lhs be
    // pointed at the new zero.
    rhs = new QUV_operatorMinus(rhs, lhs);
    lhs = new QUV_constant(0.0);
}

void QUV_equationExpr::UpdateFlags() {
    if (lhs == nullptr || rhs == nullptr) {
        isRandom = isConstant = false;
        return;
    }
    if (!lhs->IsDeterministic()) {
        isRandom = true;
        return;
    }
    isRandom = !rhs->IsDeterministic();
    // x = 3 names one variable and is constant; x = a names two, and x = x + 1 also counts two,
    // because x is counted once per side.
    if (!isRandom) isConstant = countNames(*lhs) + countNames(*rhs) == 1;
}

int QUV_equationExpr::SolveFor(const std::string& variable) {
    if (lhs == nullptr || rhs == nullptr) return -2;
    // lhs = rhs  ->  lhs - rhs = 0, simplified once per side.
    lhs = new QUV_operatorMinus(lhs, rhs);
    rhs = new QUV_constant(0.0);
    lhs->FoldConstants(&lhs);
    rhs->FoldConstants(&rhs);
    bool leftDeterministic = lhs->IsDeterministic();
    bool rightDeterministic = rhs->IsDeterministic();
    isRandom = !leftDeterministic || !rightDeterministic;
    isConstant = leftDeterministic && rightDeterministic && countNames(*lhs) + countNames(*rhs) < 2;

    // The loop below moves one operator at a time from the left to the right side, which can
    // isolate the variable only if it occurs exactly once. x = a + a cannot be solved for a this
    // way.
    if (QUV_countVariable(*lhs, variable) != 1) return -2;
    while (!(lhs->GetKind() == QUV_EXPR_VARIABLE && static_cast<QUV_variable*>(lhs)->name == variable)) {
        // The sign belongs to the node as a whole and is moved over before the node is taken
        // apart: -(a + b) = c goes on as a + b = 0 - c.
        if (lhs->sign < 0) {
            lhs->sign = 1;
            rhs = new QUV_operatorMinus(new QUV_constant(0.0), rhs);
        }
        if (!lhs->SolveFor(variable, &lhs, &rhs)) return -2;
    }
    // The loop ends on the variable's name alone, so a remaining minus is moved here: -x = c
    // becomes x = 0 - c.
    if (lhs->sign < 0) {
        lhs->sign = 1;
        rhs = new QUV_operatorMinus(new QUV_constant(0.0), rhs);
    }
    // The moves leave zeros and nested differences on the right, which are folded once at the end.
    QUV_foldCompletely(&rhs);
    return 0;
}
