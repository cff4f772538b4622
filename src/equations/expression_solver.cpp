// Constant folding and the solving steps of the operator nodes.
//
// Both work through the slot that holds a node, so a node can replace itself: it detaches the operands
// the replacement reuses (leaving null slots), stores the replacement and deletes itself.

#include "equations/expression_solver.h"

#include <cmath>
#include <vector>

#include "equations/expression_visitor.h"

namespace {

bool isConstant(const QUV_expression* node) { return node->GetKind() == QUV_EXPR_CONSTANT; }

bool isSum(const QUV_expression* node) {
    int kind = node->GetKind();
    return kind == QUV_EXPR_PLUS || kind == QUV_EXPR_MINUS;
}

// X + c or X - c (of the given kind) with X not a constant and c a constant, read with a positive sign:
// a negated sum does not have the value its operands suggest, so the rules that look into it wait until
// its own sign has been folded away.
bool isShiftedTerm(const QUV_expression* node, int kind) {
    if (node->GetKind() != kind || node->sign < 0) return false;
    auto* sum = static_cast<const QUV_binaryOperator*>(node);
    return !isConstant(sum->left) && isConstant(sum->right);
}

// Slots whose operands still wait for their folding pass, while one pass runs over a tree. Folding an
// operator would otherwise recurse once per term of a long chain such as x1+x2+...+xn.
thread_local std::vector<QUV_expression**>* g_waitingSlots = nullptr;

// Folds the left operand, then the right one. The first operator that gets here drives the pass for its
// whole subtree from a list of waiting slots; operators reached inside that pass only add their operands
// to the list. The last slot added is taken first, so the order stays that of a recursive pass (a node
// before its operands, left before right), and the rules, which only look at a node and its operands,
// make the same changes.
bool foldOperands(QUV_binaryOperator& node) {
    if (g_waitingSlots != nullptr) {
        g_waitingSlots->push_back(&node.right);
        g_waitingSlots->push_back(&node.left);
        return false;
    }
    std::vector<QUV_expression**> waiting{&node.right, &node.left};
    struct Driving {
        explicit Driving(std::vector<QUV_expression**>* slots) { g_waitingSlots = slots; }
        ~Driving() { g_waitingSlots = nullptr; }
    } driving(&waiting);
    bool changed = false;
    while (!waiting.empty()) {
        QUV_expression** slot = waiting.back();
        waiting.pop_back();
        if (*slot != nullptr) changed = (*slot)->FoldConstants(slot) || changed;
    }
    return changed;
}

// The node held by holder gives way to one of its operands, detached first so it outlives the node.
bool keepLeft(QUV_binaryOperator& node, QUV_expression** holder) {
    QUV_expression* kept = node.left;
    node.left = nullptr;
    QUV_replaceNode(holder, kept);
    return true;
}

bool keepRight(QUV_binaryOperator& node, QUV_expression** holder) {
    QUV_expression* kept = node.right;
    node.right = nullptr;
    QUV_replaceNode(holder, kept);
    return true;
}

// The node held by holder gives way to a constant of its own value.
bool foldToValue(const QUV_expression& node, QUV_expression** holder) {
    QUV_replaceNode(holder, QUV_makeConstantOfValue(node.GetValue(nullptr)));
    return true;
}

// Folds (X op c1) op' c2 into X op (value): node keeps X as its left operand and the new constant as its
// right one; the inner sum and the old constant are deleted.
bool absorbShiftedTerm(QUV_binaryOperator& node, double value) {
    auto* inner = static_cast<QUV_binaryOperator*>(node.left);
    QUV_expression* oldConstant = node.right;
    node.left = inner->left;
    inner->left = nullptr;
    node.right = QUV_makeConstantOfValue(value);
    delete inner;
    delete oldConstant;
    return true;
}

// Distributes a product or quotient over the sum held by sum: each operand of the sum becomes
// Op(operand, factor), or Op(factor, operand) when the factor stands on the left; the second use of the
// factor is a copy. The sum takes the node's place.
template <class Op>
bool distributeOverSum(QUV_binaryOperator& node, QUV_expression** holder, bool factorOnLeft) {
    QUV_expression* factor = factorOnLeft ? node.left : node.right;
    auto* sum = static_cast<QUV_binaryOperator*>(factorOnLeft ? node.right : node.left);
    if (factorOnLeft) {
        sum->left = new Op(factor, sum->left);
        sum->right = new Op(factor->Clone(), sum->right);
    } else {
        sum->left = new Op(sum->left, factor);
        sum->right = new Op(sum->right, factor->Clone());
    }
    node.left = node.right = nullptr;
    QUV_replaceNode(holder, sum);
    return true;
}

}  // namespace

QUV_constant* QUV_makeConstantOfValue(double value) {
    if (value < 0) {
        auto* constant = new QUV_constant(-value);
        constant->sign = -1;
        return constant;
    }
    return new QUV_constant(value);
}

bool QUV_isConstantOfValue(const QUV_expression* node, double value) {
    return node != nullptr && isConstant(node) && QUV_constantValue(node) == value;
}

void QUV_replaceNode(QUV_expression** holder, QUV_expression* replacement) {
    QUV_expression* old = *holder;
    *holder = replacement;
    delete old;
}

void QUV_foldCompletely(QUV_expression** holder) {
    while (*holder != nullptr && (*holder)->FoldConstants(holder)) {
    }
}

// ---------------------------------------------------------------------------------------------------
// Folding

bool QUV_operatorPlus::FoldConstants(QUV_expression** holder) {
    QUV_expression* l = left;
    QUV_expression* r = right;
    if (sign < 0) {
        l->sign = -l->sign;
        r->sign = -r->sign;
        sign = 1;
        return true;
    }
    bool lc = isConstant(l), rc = isConstant(r);
    if (lc && rc) return foldToValue(*this, holder);
    if (lc && QUV_constantValue(l) == 0.0) return keepRight(*this, holder);
    if (rc && QUV_constantValue(r) == 0.0) return keepLeft(*this, holder);
    if (rc && r->sign < 0) {
        r->sign = 1;
        left = right = nullptr;
        QUV_replaceNode(holder, new QUV_operatorMinus(l, r));
        return true;
    }
    if (lc) {
        left = right = nullptr;
        QUV_replaceNode(holder, new QUV_operatorPlus(r, l));
        return true;
    }
    if (rc && isShiftedTerm(l, QUV_EXPR_PLUS)) {
        // (X + c1) + c2 = X + (c1 + c2)
        auto* inner = static_cast<QUV_binaryOperator*>(l);
        return absorbShiftedTerm(*this, QUV_constantValue(inner->right) + QUV_constantValue(r));
    }
    if (rc && isShiftedTerm(l, QUV_EXPR_MINUS)) {
        // (X - c1) + c2 = X + (c2 - c1)
        auto* inner = static_cast<QUV_binaryOperator*>(l);
        return absorbShiftedTerm(*this, QUV_constantValue(r) - QUV_constantValue(inner->right));
    }
    return foldOperands(*this);
}

bool QUV_operatorMinus::FoldConstants(QUV_expression** holder) {
    QUV_expression* l = left;
    QUV_expression* r = right;
    if (sign < 0) {
        left = r;
        right = l;
        sign = 1;
        return true;
    }
    bool lc = isConstant(l), rc = isConstant(r);
    if (lc && rc) return foldToValue(*this, holder);
    if (lc && QUV_constantValue(l) == 0.0) {
        r->sign = -r->sign;
        return keepRight(*this, holder);
    }
    if (rc && QUV_constantValue(r) == 0.0) return keepLeft(*this, holder);
    if ((rc && !lc && r->sign < 0) || (lc && !rc && r->sign < 0)) {
        r->sign = 1;
        left = right = nullptr;
        QUV_replaceNode(holder, new QUV_operatorPlus(l, r));
        return true;
    }
    if (rc && isShiftedTerm(l, QUV_EXPR_PLUS)) {
        // (X + c1) - c2 = X + (c1 - c2)
        auto* inner = static_cast<QUV_binaryOperator*>(l);
        double value = QUV_constantValue(inner->right) - QUV_constantValue(r);
        delete inner->right;
        inner->right = QUV_makeConstantOfValue(value);
        left = nullptr;
        QUV_replaceNode(holder, l);
        return true;
    }
    if (rc && isShiftedTerm(l, QUV_EXPR_MINUS)) {
        // (X - c1) - c2 = X - (c1 + c2)
        auto* inner = static_cast<QUV_binaryOperator*>(l);
        return absorbShiftedTerm(*this, QUV_constantValue(inner->right) + QUV_constantValue(r));
    }
    return foldOperands(*this);
}

bool QUV_operatorMultiply::FoldConstants(QUV_expression** holder) {
    QUV_expression* l = left;
    QUV_expression* r = right;
    if (sign < 0) {
        l->sign = -l->sign;
        sign = 1;
        return true;
    }
    bool lc = isConstant(l), rc = isConstant(r);
    if (lc && rc) return foldToValue(*this, holder);
    if ((lc && QUV_constantValue(l) == 0.0) || (rc && QUV_constantValue(r) == 0.0)) {
        QUV_replaceNode(holder, new QUV_constant(0.0));
        return true;
    }
    for (double unit : {1.0, -1.0}) {
        if (lc && QUV_constantValue(l) == unit) {
            if (unit < 0) r->sign = -r->sign;
            return keepRight(*this, holder);
        }
        if (rc && QUV_constantValue(r) == unit) {
            if (unit < 0) l->sign = -l->sign;
            return keepLeft(*this, holder);
        }
    }
    if (rc) {
        left = r;
        right = l;
        return true;
    }
    // x * (a +- b) = x*a +- x*b
    if (!l->IsOperator() && isSum(r)) return distributeOverSum<QUV_operatorMultiply>(*this, holder, true);
    // (a +- b) * x = a*x +- b*x
    if (!r->IsOperator() && isSum(l)) return distributeOverSum<QUV_operatorMultiply>(*this, holder, false);
    if (isSum(l) && isSum(r)) {
        // sL(A op1 B) * sR(C op2 D) = sL*sR * (((A*C op2 A*D) op1 B*C) op3 B*D), op3 = op1 op2 combined.
        auto* first = static_cast<QUV_binaryOperator*>(l);
        auto* second = static_cast<QUV_binaryOperator*>(r);
        QUV_expression* a = first->left;
        QUV_expression* b = first->right;
        QUV_expression* c = second->left;
        QUV_expression* d = second->right;
        int outerSign = first->sign * second->sign;
        bool sameOperation = first->GetKind() == second->GetKind();
        second->left = new QUV_operatorMultiply(a, c);
        second->right = new QUV_operatorMultiply(a->Clone(), d);
        second->sign = 1;
        first->left = second;
        first->right = new QUV_operatorMultiply(b, c->Clone());
        first->sign = 1;
        QUV_binaryOperator* outer = sameOperation
                                        ? static_cast<QUV_binaryOperator*>(new QUV_operatorPlus())
                                        : static_cast<QUV_binaryOperator*>(new QUV_operatorMinus());
        outer->left = first;
        outer->right = new QUV_operatorMultiply(b->Clone(), d->Clone());
        outer->sign = outerSign;
        left = right = nullptr;
        QUV_replaceNode(holder, outer);
        return true;
    }
    return foldOperands(*this);
}

bool QUV_operatorDivide::FoldConstants(QUV_expression** holder) {
    QUV_expression* l = left;
    QUV_expression* r = right;
    if (sign < 0) {
        l->sign = -l->sign;
        sign = 1;
        return true;
    }
    bool lc = isConstant(l), rc = isConstant(r);
    if (lc && rc) return foldToValue(*this, holder);
    if (lc && QUV_constantValue(l) == 0.0) return keepLeft(*this, holder);
    if (rc && QUV_constantValue(r) == 1.0) return keepLeft(*this, holder);
    if (rc) {
        left = nullptr;
        QUV_replaceNode(holder, new QUV_operatorMultiply(new QUV_constant(1.0 / QUV_constantValue(r)), l));
        return true;
    }
    // (a +- b) / x = a/x +- b/x
    if (!r->IsOperator() && isSum(l)) return distributeOverSum<QUV_operatorDivide>(*this, holder, false);
    if (l->GetKind() == QUV_EXPR_VARIABLE && r->GetKind() == QUV_EXPR_VARIABLE) {
        auto* x = static_cast<const QUV_variable*>(l);
        auto* y = static_cast<const QUV_variable*>(r);
        bool sameSubscript = (x->subscript == nullptr && y->subscript == nullptr) ||
                             (x->subscript != nullptr && y->subscript != nullptr && *x->subscript == *y->subscript);
        if (x->name == y->name && sameSubscript && x->sign == y->sign) {
            QUV_replaceNode(holder, new QUV_constant(1.0));
            return true;
        }
    }
    return foldOperands(*this);
}

bool QUV_operatorExp::FoldConstants(QUV_expression** holder) {
    bool lc = isConstant(left), rc = isConstant(right);
    if (lc && rc) return foldToValue(*this, holder);
    if (rc && QUV_constantValue(right) == 0.0) {
        // x^0 = 1, negated with the node.
        QUV_replaceNode(holder, QUV_makeConstantOfValue(sign));
        return true;
    }
    return foldOperands(*this);
}

// Comparisons fold only when both operands are constants; their operands are not visited.
#define QUV_FOLD_COMPARISON(ClassName)                                                     \
    bool ClassName::FoldConstants(QUV_expression** holder) {                               \
        if (!isConstant(left) || !isConstant(right)) return false;                         \
        return foldToValue(*this, holder);                                                 \
    }                                                                                      \
    bool ClassName::SolveFor(const std::string&, QUV_expression**, QUV_expression**) {     \
        return false;                                                                      \
    }

QUV_FOLD_COMPARISON(QUV_operatorLT)
QUV_FOLD_COMPARISON(QUV_operatorGT)
QUV_FOLD_COMPARISON(QUV_operatorLE)
QUV_FOLD_COMPARISON(QUV_operatorGE)
QUV_FOLD_COMPARISON(QUV_operatorEQ)
QUV_FOLD_COMPARISON(QUV_operatorNE)

#undef QUV_FOLD_COMPARISON

bool QUV_operatorConditional::FoldConstants(QUV_expression** holder) {
    bool changed = condition->FoldConstants(&condition);
    changed = ifTrue->FoldConstants(&ifTrue) || changed;
    changed = ifFalse->FoldConstants(&ifFalse) || changed;
    return changed;
}

bool QUV_function::FoldConstants(QUV_expression** holder) {
    bool changed = false;
    for (QUV_expression*& argument : arguments) {
        if (argument != nullptr) changed = argument->FoldConstants(&argument) || changed;
    }
    return changed;
}

// ---------------------------------------------------------------------------------------------------
// Solving steps: thisSide holds this node (sign +1, the variable inside exactly once), otherSide the
// expression S it equals. The operand holding the variable moves to thisSide, S is rewritten around the
// other operand, and this node is deleted with empty slots.

namespace {

// Detaches both operands of node and deletes it; returns whether the variable is in the left one.
bool takeOperands(QUV_binaryOperator* node, const std::string& variable, QUV_expression*& l, QUV_expression*& r) {
    l = node->left;
    r = node->right;
    node->left = node->right = nullptr;
    delete node;
    return QUV_countVariable(*l, variable) > 0;
}

// Takes the operands of a binary node out of it and deletes it. The operand holding the variable goes to
// thisSide; otherSide S becomes ifLeft(S, R) when that operand was the left one, else ifRight(S, L).
template <class IfLeft, class IfRight>
bool isolateOperand(QUV_binaryOperator* node, const std::string& variable, QUV_expression** thisSide,
                    QUV_expression** otherSide, IfLeft ifLeft, IfRight ifRight) {
    QUV_expression *l, *r;
    QUV_expression* s = *otherSide;
    if (takeOperands(node, variable, l, r)) {
        *thisSide = l;
        *otherSide = ifLeft(s, r);
    } else {
        *thisSide = r;
        *otherSide = ifRight(s, l);
    }
    return true;
}

}  // namespace

bool QUV_operatorPlus::SolveFor(const std::string& variable, QUV_expression** thisSide, QUV_expression** otherSide) {
    return isolateOperand(
        this, variable, thisSide, otherSide,
        [](QUV_expression* s, QUV_expression* r) -> QUV_expression* { return new QUV_operatorMinus(s, r); },
        [](QUV_expression* s, QUV_expression* l) -> QUV_expression* { return new QUV_operatorMinus(s, l); });
}

bool QUV_operatorMinus::SolveFor(const std::string& variable, QUV_expression** thisSide, QUV_expression** otherSide) {
    return isolateOperand(
        this, variable, thisSide, otherSide,
        [](QUV_expression* s, QUV_expression* r) -> QUV_expression* { return new QUV_operatorPlus(s, r); },
        [](QUV_expression* s, QUV_expression* l) -> QUV_expression* { return new QUV_operatorMinus(l, s); });
}

bool QUV_operatorMultiply::SolveFor(const std::string& variable, QUV_expression** thisSide,
                                    QUV_expression** otherSide) {
    return isolateOperand(
        this, variable, thisSide, otherSide,
        [](QUV_expression* s, QUV_expression* r) -> QUV_expression* { return new QUV_operatorDivide(s, r); },
        [](QUV_expression* s, QUV_expression* l) -> QUV_expression* { return new QUV_operatorDivide(s, l); });
}

bool QUV_operatorDivide::SolveFor(const std::string& variable, QUV_expression** thisSide,
                                  QUV_expression** otherSide) {
    return isolateOperand(
        this, variable, thisSide, otherSide,
        [](QUV_expression* s, QUV_expression* r) -> QUV_expression* { return new QUV_operatorMultiply(s, r); },
        [](QUV_expression* s, QUV_expression* l) -> QUV_expression* { return new QUV_operatorDivide(l, s); });
}

bool QUV_operatorExp::SolveFor(const std::string& variable, QUV_expression** thisSide, QUV_expression** otherSide) {
    bool inBase = QUV_countVariable(*left, variable) > 0;
    if (inBase) {
        QUV_expression *l, *r;
        QUV_expression* s = *otherSide;
        takeOperands(this, variable, l, r);
        *thisSide = l;
        *otherSide = new QUV_operatorExp(s, new QUV_operatorDivide(new QUV_constant(1.0), r));
        return true;
    }
    // L ^ R = S with the variable in R: R = Ln(S) / Ln(L).
    QUV_stdFunction* lnOfS = QUV_stdFunction::Create("Ln", nullptr, nullptr);
    QUV_stdFunction* lnOfL = QUV_stdFunction::Create("Ln", nullptr, nullptr);
    if (lnOfS == nullptr || lnOfL == nullptr) {
        delete lnOfS;
        delete lnOfL;
        return false;
    }
    QUV_expression *l, *r;
    QUV_expression* s = *otherSide;
    takeOperands(this, variable, l, r);
    lnOfS->AddArgument(s);
    lnOfL->AddArgument(l);
    *thisSide = r;
    *otherSide = new QUV_operatorDivide(lnOfS, lnOfL);
    return true;
}
