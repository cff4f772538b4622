#include "equations/expression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "equations/eval_context.h"
#include "equations/expression_visitor.h"

namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

// Step 2 of writing an operand: a minus in front of a negated node, and parentheses after it when the
// node is an operator, giving -(...).
void applySign(const QUV_expression& node, std::string& text) {
    if (node.sign >= 0) return;
    text = (node.IsOperator() ? "-(" + text + ")" : "-" + text);
}

// Writes an operand of an operator whose precedence is parentPrecedence. strictLeft selects the rule of
// a left operand (parentheses when the operand's precedence is below the parent's) rather than that of a
// right operand (parentheses when it is at most the parent's); branches of a conditional never get them.
enum class OperandRole { Left, Right, Branch };

void appendOperand(std::string& out, const QUV_expression* operand, int parentPrecedence, OperandRole role) {
    if (operand == nullptr) return;
    std::string text;
    operand->TextForm(text);
    applySign(*operand, text);
    if (operand->IsOperator() && role != OperandRole::Branch) {
        int precedence = static_cast<const QUV_operator*>(operand)->GetPrecedence();
        bool parenthesize = role == OperandRole::Left ? precedence < parentPrecedence : precedence <= parentPrecedence;
        if (parenthesize) {
            out.push_back('(');
            out += text;
            out.push_back(')');
            return;
        }
    }
    out += text;
}

bool readsBackExactly(const char* text, double value) {
    char* end = nullptr;
    double back = std::strtod(text, &end);
    return *end == '\0' && back == value;
}

}  // namespace

void QUV_appendConstantText(std::string& out, double value) {
    // NaN and infinities have no numeric literal of their own; these forms read back as the same value
    // (a word such as "inf" would read back as a variable).
    if (std::isnan(value)) {
        out += "(0/0)";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "1e999" : "-1e999";
        return;
    }
    // The short %g form where it is exact, otherwise the fewest digits that read back as the same double.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    for (int precedence = 7; precedence <= 17 && !readsBackExactly(buffer, value); ++precedence) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precedence, value);
    }
    out += buffer;
}

// ---------------------------------------------------------------------------------------------------
// QUV_expression

double QUV_expression::EvaluateSubstituteIn(QUV_evalContext* context) const {
    return context->EvaluateSubstitute(substituteIndex);
}

void QUV_expression::ToString(std::string& out) const {
    TextForm(out);
    applySign(*this, out);
}

// ---------------------------------------------------------------------------------------------------
// Leaves

QUV_variable::QUV_variable(const std::string& name, const QUV_subscript* from)
    : name(name), fixedValue(kQuietNaN), subscript(from != nullptr ? new QUV_subscript(*from) : nullptr) {}

QUV_variable::~QUV_variable() { delete subscript; }

QUV_expression* QUV_variable::Clone() const {
    auto* clone = new QUV_variable(name, subscript);
    clone->bindingIndex = bindingIndex;
    clone->fixedValue = fixedValue;
    return CopyBaseTo(clone);
}

void QUV_variable::AcceptNode(QUV_expressionVisitor& visitor) { visitor.VisitVariable(*this); }
void QUV_variable::AcceptNodeConst(QUV_constExpressionVisitor& visitor) const { visitor.VisitVariable(*this); }
void QUV_variable::AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    visitor.VisitVariable(*this, where);
}

double QUV_variable::Evaluate(QUV_evalContext* context) const {
    if (bindingIndex < 0 || context == nullptr) return fixedValue;
    // A tree bound to one context and evaluated with a smaller one must not read past its values.
    if (static_cast<size_t>(bindingIndex) >= context->values.size()) return kQuietNaN;
    return context->values[bindingIndex];
}

void QUV_variable::TextForm(std::string& out) const {
    out = name;
    if (subscript == nullptr) return;
    out.push_back('{');
    if (subscript->indexName.empty()) {
        out += std::to_string(subscript->offset);
    } else {
        out += subscript->indexName;
        if (subscript->offset > 0) {
            out.push_back('+');
            out += std::to_string(subscript->offset);
        } else if (subscript->offset < 0) {
            out += std::to_string(subscript->offset);
        }
    }
    out.push_back('}');
}

void QUV_variable::SetSubscript(const QUV_subscript& from) {
    auto* copy = new QUV_subscript(from);
    delete subscript;
    subscript = copy;
}

void QUV_variable::SetSubscript(int32_t offset, const std::string& indexName) {
    SetSubscript(QUV_subscript{offset, indexName});
}

void QUV_variable::ClearSubscript() {
    delete subscript;
    subscript = nullptr;
}

void QUV_variable::Bind(QUV_evalContext& context) { bindingIndex = context.FindVariable(name); }

QUV_expression* QUV_constant::Clone() const { return CopyBaseTo(new QUV_constant(value)); }
void QUV_constant::AcceptNode(QUV_expressionVisitor& visitor) { visitor.VisitConstant(*this); }
void QUV_constant::AcceptNodeConst(QUV_constExpressionVisitor& visitor) const { visitor.VisitConstant(*this); }
void QUV_constant::AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    visitor.VisitConstant(*this, where);
}
void QUV_constant::TextForm(std::string& out) const {
    out.clear();
    QUV_appendConstantText(out, value);
}

QUV_expression* QUV_textLiteral::Clone() const { return CopyBaseTo(new QUV_textLiteral(text)); }
void QUV_textLiteral::AcceptNode(QUV_expressionVisitor& visitor) { visitor.VisitTextLiteral(*this); }
void QUV_textLiteral::AcceptNodeConst(QUV_constExpressionVisitor& visitor) const {
    visitor.VisitTextLiteral(*this);
}
void QUV_textLiteral::AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    visitor.VisitTextLiteral(*this, where);
}
double QUV_textLiteral::Evaluate(QUV_evalContext* context) const { return kQuietNaN; }
void QUV_textLiteral::TextForm(std::string& out) const {
    out.assign(1, '"');
    out += text;
    out.push_back('"');
}

// ---------------------------------------------------------------------------------------------------
// Operators

// Operator chains such as x1+x2+...+xn are as deep as they are long, so every walk over the operands of
// binary operators keeps its own stack instead of recursing: the call stack then grows only with the
// nesting of conditionals and function calls, which the parser limits.

namespace {

// A stack that lives in the frame while short; longer chains spill to the heap. T is a plain struct or
// pointer, left uninitialised until pushed: evaluation sets one up per operator region.
template <class T, size_t N>
class WalkStack {
public:
    bool empty() const { return size_ == 0; }
    T& back() { return size_ <= N ? local_[size_ - 1] : spill_.back(); }
    void push(const T& item) {
        if (size_ < N) {
            local_[size_] = item;
        } else {
            spill_.push_back(item);
        }
        ++size_;
    }
    T pop() {
        T item = back();
        if (size_ > N) spill_.pop_back();
        --size_;
        return item;
    }

private:
    T local_[N];
    std::vector<T> spill_;
    size_t size_ = 0;
};

bool isBinary(const QUV_expression* node) { return node != nullptr && node->IsBinaryOperator(); }

const QUV_binaryOperator* asBinary(const QUV_expression* node) {
    return static_cast<const QUV_binaryOperator*>(node);
}

// An operand whose value is its own operator applied to its operands: a binary operator that is not
// replaced by a substitute of the context.
bool evaluatesInPlace(const QUV_expression* node, const QUV_evalContext* context) {
    return isBinary(node) && (node->substituteIndex < 0 || context == nullptr);
}

// A new operator of the same class and with the same sign and substitute index, without operands.
QUV_binaryOperator* emptyCopyOf(const QUV_binaryOperator& node) {
    QUV_binaryOperator* copy = nullptr;
    switch (node.GetKind()) {
        case QUV_EXPR_PLUS: copy = new QUV_operatorPlus(); break;
        case QUV_EXPR_MINUS: copy = new QUV_operatorMinus(); break;
        case QUV_EXPR_DIVIDE: copy = new QUV_operatorDivide(); break;
        case QUV_EXPR_MULTIPLY: copy = new QUV_operatorMultiply(); break;
        case QUV_EXPR_EXP: copy = new QUV_operatorExp(); break;
        case QUV_EXPR_LT: copy = new QUV_operatorLT(); break;
        case QUV_EXPR_GT: copy = new QUV_operatorGT(); break;
        case QUV_EXPR_LE: copy = new QUV_operatorLE(); break;
        case QUV_EXPR_GE: copy = new QUV_operatorGE(); break;
        case QUV_EXPR_EQ: copy = new QUV_operatorEQ(); break;
        default: copy = new QUV_operatorNE(); break;
    }
    copy->sign = node.sign;
    copy->substituteIndex = node.substituteIndex;
    return copy;
}

// One step of printing an operator tree: a fixed piece of text, or an operand to write under the rules
// of its parent's precedence and its role.
struct PrintStep {
    const char* text = nullptr;
    const QUV_expression* operand = nullptr;
    int parentPrecedence = 0;
    OperandRole role = OperandRole::Left;
};

}  // namespace

void QUV_operator::AcceptNode(QUV_expressionVisitor& visitor) { visitor.VisitOperator(*this); }
void QUV_operator::AcceptNodeConst(QUV_constExpressionVisitor& visitor) const { visitor.VisitOperator(*this); }
void QUV_operator::AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    visitor.VisitOperator(*this, where);
}

QUV_binaryOperator::~QUV_binaryOperator() {
    // Operator operands are emptied before they are deleted, so no destructor recurses into a chain.
    WalkStack<QUV_expression*, 16> doomed;
    auto release = [&doomed](QUV_expression*& operand) {
        if (isBinary(operand)) {
            doomed.push(operand);
        } else {
            delete operand;
        }
        operand = nullptr;
    };
    release(left);
    release(right);
    while (!doomed.empty()) {
        auto* node = static_cast<QUV_binaryOperator*>(doomed.pop());
        release(node->left);
        release(node->right);
        delete node;
    }
}

QUV_expression* QUV_binaryOperator::CopyOperandsTo(QUV_binaryOperator* clone) const {
    WalkStack<std::pair<const QUV_binaryOperator*, QUV_binaryOperator*>, 16> pending;
    auto copyOperand = [&pending](const QUV_expression* operand) -> QUV_expression* {
        if (operand == nullptr) return nullptr;
        if (!isBinary(operand)) return operand->Clone();
        QUV_binaryOperator* copy = emptyCopyOf(*asBinary(operand));
        pending.push({asBinary(operand), copy});
        return copy;
    };
    pending.push({this, clone});
    while (!pending.empty()) {
        auto [from, to] = pending.pop();
        to->left = copyOperand(from->left);
        to->right = copyOperand(from->right);
    }
    return CopyBaseTo(clone);
}

bool QUV_binaryOperator::IsDeterministic() const {
    WalkStack<const QUV_expression*, 16> pending;
    pending.push(this);
    while (!pending.empty()) {
        const QUV_expression* node = pending.pop();
        if (node == nullptr) continue;
        if (!isBinary(node)) {
            if (!node->IsDeterministic()) return false;
            continue;
        }
        pending.push(asBinary(node)->right);
        pending.push(asBinary(node)->left);
    }
    return true;
}

// The walks visit each operator, then its left operand's walk, then its right operand's: pushing the
// right operand first keeps that order.
void QUV_binaryOperator::Accept(QUV_expressionVisitor& visitor) {
    WalkStack<QUV_expression*, 16> pending;
    pending.push(this);
    while (!pending.empty()) {
        QUV_expression* node = pending.pop();
        if (!isBinary(node)) {
            if (node != nullptr) node->Accept(visitor);
            continue;
        }
        auto* op = static_cast<QUV_binaryOperator*>(node);
        op->AcceptNode(visitor);
        pending.push(op->right);
        pending.push(op->left);
    }
}

void QUV_binaryOperator::AcceptConst(QUV_constExpressionVisitor& visitor) const {
    WalkStack<const QUV_expression*, 16> pending;
    pending.push(this);
    while (!pending.empty()) {
        const QUV_expression* node = pending.pop();
        if (!isBinary(node)) {
            if (node != nullptr) node->AcceptConst(visitor);
            continue;
        }
        asBinary(node)->AcceptNodeConst(visitor);
        pending.push(asBinary(node)->right);
        pending.push(asBinary(node)->left);
    }
}

void QUV_binaryOperator::AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    AcceptNodeMutating(visitor, where);
    WalkStack<QUV_expression**, 16> pending;
    pending.push(&right);
    pending.push(&left);
    while (!pending.empty()) {
        QUV_expression** slot = pending.pop();
        QUV_expression* node = *slot;
        if (!isBinary(node)) {
            if (node != nullptr) node->AcceptMutating(visitor, slot);
            continue;
        }
        // Only leaves are replaced, so the operator visited here still holds the operands walked next.
        auto* op = static_cast<QUV_binaryOperator*>(node);
        op->AcceptNodeMutating(visitor, slot);
        pending.push(&op->right);
        pending.push(&op->left);
    }
}

namespace {

// Operator chains up to this deep are evaluated by plain recursion, which is the fastest for the short
// chains of everyday expressions; deeper ones continue on an explicit stack. Kept small, because each
// level of nesting (a call, a conditional or a user function's body inside a chain) adds these frames
// and the explicit stack's own again: at the deepest nesting the parser and the user functions allow,
// that must still fit a small stack.
constexpr int kRecursionBudget = 3;

// Post-order over the operator operands; each frame holds an operator and, once taken, its left value.
// Kept out of line: inlined, its stack would sit in the frame of every recursive step of a chain.
[[gnu::noinline]] double evaluateByStack(const QUV_binaryOperator& top, QUV_evalContext* context) {
    struct Frame {
        const QUV_binaryOperator* node;
        double leftValue;
        bool leftTaken;
    };
    WalkStack<Frame, 8> frames;
    const QUV_binaryOperator* next = &top;
    double value = 0.0;
    for (;;) {
        // Down the left operands while they are operators; the first other one gives a value.
        while (next != nullptr) {
            frames.push({next, 0.0, false});
            const QUV_expression* operand = next->left;
            if (evaluatesInPlace(operand, context)) {
                next = asBinary(operand);
            } else {
                next = nullptr;
                value = operand->GetValue(context);
            }
        }
        // Up while right operands are not operators; an operator on the right starts a new descent.
        while (next == nullptr) {
            Frame& frame = frames.back();
            if (!frame.leftTaken) {
                frame.leftTaken = true;
                frame.leftValue = value;
                const QUV_expression* operand = frame.node->right;
                if (evaluatesInPlace(operand, context)) {
                    next = asBinary(operand);
                    break;
                }
                value = operand->GetValue(context);
            }
            double result = frame.node->Combine(frame.leftValue, value);
            int32_t sign = frame.node->sign;
            frames.pop();
            // This node's own sign is applied by whoever reads it, as GetValue does for operands.
            if (frames.empty()) return result;
            value = sign < 0 ? -result : result;
        }
    }
}

// The operand's value as GetValue gives it; an operator operand is evaluated one level further down its
// chain, so that the depth of the chain is known.
double operandValue(const QUV_expression* operand, QUV_evalContext* context, int depth) {
    if (!evaluatesInPlace(operand, context)) return operand->GetValue(context);
    const QUV_binaryOperator& node = *asBinary(operand);
    double x = depth < kRecursionBudget ? node.EvaluateAt(context, depth + 1) : evaluateByStack(node, context);
    return node.sign < 0 ? -x : x;
}

}  // namespace

void QUV_binaryOperator::TextForm(std::string& out) const {
    std::string text;
    WalkStack<PrintStep, 32> steps;
    auto pushOperator = [&steps](const QUV_binaryOperator& op) {
        int precedence = op.GetPrecedence();
        steps.push({nullptr, op.right, precedence, OperandRole::Right});
        steps.push({op.GetSign()});
        steps.push({nullptr, op.left, precedence, OperandRole::Left});
    };
    pushOperator(*this);
    while (!steps.empty()) {
        PrintStep step = steps.pop();
        if (step.text != nullptr) {
            text += step.text;
            continue;
        }
        if (!isBinary(step.operand)) {
            appendOperand(text, step.operand, step.parentPrecedence, step.role);
            continue;
        }
        // The same three steps as appendOperand: text, then -(...) for a negated operator, then the
        // parentheses the parent's precedence asks for.
        const QUV_binaryOperator& op = *asBinary(step.operand);
        bool parenthesize = step.role == OperandRole::Left ? op.GetPrecedence() < step.parentPrecedence
                                                           : op.GetPrecedence() <= step.parentPrecedence;
        bool negated = op.sign < 0;
        if (parenthesize) steps.push({")"});
        if (negated) steps.push({")"});
        pushOperator(op);
        if (negated) steps.push({"-("});
        if (parenthesize) steps.push({"("});
    }
    out.swap(text);
}

// Each operator's arithmetic is written once and serves both ways of evaluating; the operands are taken
// left first, each exactly once.
#define QUV_DEFINE_OPERATOR_ARITHMETIC(ClassName, formula)                                   \
    double ClassName::Combine(double a, double b) const { return formula; }                  \
    double ClassName::EvaluateAt(QUV_evalContext* context, int depth) const {                \
        double a = operandValue(left, context, depth);                                       \
        double b = operandValue(right, context, depth);                                      \
        return formula;                                                                      \
    }                                                                                        \
    double ClassName::Evaluate(QUV_evalContext* context) const { return ClassName::EvaluateAt(context, 0); }

QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorPlus, a + b)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorMinus, a - b)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorMultiply, a * b)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorDivide, a / b)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorExp, std::pow(a, b))
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorLT, a < b ? 1.0 : 0.0)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorGT, a > b ? 1.0 : 0.0)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorLE, a <= b ? 1.0 : 0.0)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorGE, a >= b ? 1.0 : 0.0)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorEQ, a == b ? 1.0 : 0.0)
QUV_DEFINE_OPERATOR_ARITHMETIC(QUV_operatorNE, a == b ? 0.0 : 1.0)

#undef QUV_DEFINE_OPERATOR_ARITHMETIC

QUV_operatorConditional::~QUV_operatorConditional() {
    delete condition;
    delete ifTrue;
    delete ifFalse;
}

QUV_expression* QUV_operatorConditional::Clone() const {
    auto* clone = new QUV_operatorConditional(QUV_cloneOrNull(&condition), QUV_cloneOrNull(&ifTrue),
                                              QUV_cloneOrNull(&ifFalse));
    return CopyBaseTo(clone);
}

bool QUV_operatorConditional::IsDeterministic() const {
    for (const QUV_expression* operand : {condition, ifTrue, ifFalse}) {
        if (operand != nullptr && !operand->IsDeterministic()) return false;
    }
    return true;
}

void QUV_operatorConditional::Accept(QUV_expressionVisitor& visitor) {
    AcceptNode(visitor);
    for (QUV_expression* operand : {condition, ifTrue, ifFalse}) {
        if (operand != nullptr) operand->Accept(visitor);
    }
}

void QUV_operatorConditional::AcceptConst(QUV_constExpressionVisitor& visitor) const {
    AcceptNodeConst(visitor);
    for (const QUV_expression* operand : {condition, ifTrue, ifFalse}) {
        if (operand != nullptr) operand->AcceptConst(visitor);
    }
}

void QUV_operatorConditional::AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    AcceptNodeMutating(visitor, where);
    for (QUV_expression** slot : {&condition, &ifTrue, &ifFalse}) {
        if (*slot != nullptr) (*slot)->AcceptMutating(visitor, slot);
    }
}

double QUV_operatorConditional::Evaluate(QUV_evalContext* context) const {
    // Only the chosen branch is evaluated; NaN is not equal to zero and selects ifTrue.
    return condition->GetValue(context) == 0.0 ? ifFalse->GetValue(context) : ifTrue->GetValue(context);
}

void QUV_operatorConditional::TextForm(std::string& out) const {
    std::string text;
    appendOperand(text, condition, -1, OperandRole::Right);
    text += " ? ";
    appendOperand(text, ifTrue, -1, OperandRole::Branch);
    text += " : ";
    appendOperand(text, ifFalse, -1, OperandRole::Branch);
    out.swap(text);
}

// ---------------------------------------------------------------------------------------------------
// Function calls

QUV_function::~QUV_function() {
    for (QUV_expression* argument : arguments) delete argument;
}

QUV_expression* QUV_function::CopyArgumentsTo(QUV_function* clone) const {
    clone->arguments.reserve(arguments.size());
    for (const QUV_expression* argument : arguments) {
        clone->arguments.push_back(argument != nullptr ? argument->Clone() : nullptr);
    }
    return CopyBaseTo(clone);
}

bool QUV_function::IsDeterministic() const {
    if (IsRandom()) return false;
    for (const QUV_expression* argument : arguments) {
        if (argument != nullptr && !argument->IsDeterministic()) return false;
    }
    return true;
}

void QUV_function::AcceptNode(QUV_expressionVisitor& visitor) { visitor.VisitFunction(*this); }
void QUV_function::AcceptNodeConst(QUV_constExpressionVisitor& visitor) const { visitor.VisitFunction(*this); }
void QUV_function::AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    visitor.VisitFunction(*this, where);
}

void QUV_function::Accept(QUV_expressionVisitor& visitor) {
    AcceptNode(visitor);
    for (QUV_expression* argument : arguments) {
        if (argument != nullptr) argument->Accept(visitor);
    }
}

void QUV_function::AcceptConst(QUV_constExpressionVisitor& visitor) const {
    AcceptNodeConst(visitor);
    for (const QUV_expression* argument : arguments) {
        if (argument != nullptr) argument->AcceptConst(visitor);
    }
}

void QUV_function::AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    AcceptNodeMutating(visitor, where);
    for (QUV_expression*& argument : arguments) {
        if (argument != nullptr) argument->AcceptMutating(visitor, &argument);
    }
}

void QUV_function::TextForm(std::string& out) const {
    std::string text = GetName();
    text.push_back('(');
    std::string argumentText;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text.push_back(',');
        if (arguments[i] == nullptr) continue;
        arguments[i]->ToString(argumentText);
        text += argumentText;
    }
    text.push_back(')');
    out.swap(text);
}

QUV_expression* QUV_stdFunction::Clone() const { return CopyArgumentsTo(new QUV_stdFunction(entry)); }
void QUV_stdFunction::AcceptFunction(QUV_functionVisitor& visitor) { visitor.VisitStdFunction(*this); }
void QUV_stdFunction::AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const {
    visitor.VisitStdFunction(*this);
}

QUV_extFunction::QUV_extFunction(const QUV_expression& definitionToCopy) : definition(definitionToCopy.Clone()) {
    NoteDefinition();
}

QUV_extFunction::QUV_extFunction(std::shared_ptr<const QUV_expression> shared) : definition(std::move(shared)) {
    NoteDefinition();
}

QUV_extFunction::QUV_extFunction(std::shared_ptr<const QUV_expression> shared, bool random, int32_t bodyDepth)
    : definition(std::move(shared)), random_(random), bodyDepth_(bodyDepth) {}

QUV_extFunction::~QUV_extFunction() { QUV_releaseDefinition(definition); }

void QUV_extFunction::NoteDefinition() {
    const QUV_expression* body = GetBody();
    random_ = body != nullptr && !body->IsDeterministic();
    bodyDepth_ = body != nullptr ? QUV_nestingDepth(*body) : 0;
}

QUV_expression* QUV_extFunction::Clone() const {
    return CopyArgumentsTo(new QUV_extFunction(definition, random_, bodyDepth_));
}
void QUV_extFunction::AcceptFunction(QUV_functionVisitor& visitor) { visitor.VisitExtFunction(*this); }
void QUV_extFunction::AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const {
    visitor.VisitExtFunction(*this);
}

const char* QUV_extFunction::GetName() const {
    if (definition != nullptr && definition->GetKind() == QUV_EXPR_EQ) {
        const QUV_expression* head = static_cast<const QUV_binaryOperator*>(definition.get())->left;
        if (head != nullptr && head->GetKind() == QUV_EXPR_FUNCTION) {
            return static_cast<const QUV_function*>(head)->GetName();
        }
    }
    return "";
}

const QUV_expression* QUV_extFunction::GetBody() const {
    if (definition == nullptr || definition->GetKind() != QUV_EXPR_EQ) return nullptr;
    return static_cast<const QUV_binaryOperator*>(definition.get())->right;
}

bool QUV_extFunction::IsRandom() const { return random_; }

void QUV_extFunction::SetDefinition(const QUV_expression& definitionToCopy) {
    SetDefinition(std::shared_ptr<const QUV_expression>(definitionToCopy.Clone()));
}

void QUV_extFunction::SetDefinition(std::shared_ptr<const QUV_expression> shared) {
    std::swap(definition, shared);
    QUV_releaseDefinition(shared);
    NoteDefinition();
}

void QUV_extFunction::SetDefinition(std::shared_ptr<const QUV_expression> shared, bool random, int32_t bodyDepth) {
    std::swap(definition, shared);
    QUV_releaseDefinition(shared);
    random_ = random;
    bodyDepth_ = bodyDepth;
}

void QUV_releaseDefinition(std::shared_ptr<const QUV_expression>& held) {
    // Never destroyed, so that a definition released while the thread ends still finds it.
    thread_local auto* waiting = new std::vector<std::shared_ptr<const QUV_expression>>();
    thread_local bool releasing = false;
    if (held == nullptr) return;
    if (releasing) {
        waiting->push_back(std::move(held));
        return;
    }
    releasing = true;
    held.reset();
    while (!waiting->empty()) {
        std::shared_ptr<const QUV_expression> next = std::move(waiting->back());
        waiting->pop_back();
        next.reset();
    }
    releasing = false;
}

namespace {

// Visits every node in pre-order with its level: the root at 0, the operands of an operator at the
// operator's level when it is binary (chains do not nest), one level below for a conditional and for
// the arguments of a call. visit returns false to end the walk.
template <class Visit>
void walkWithLevels(const QUV_expression& root, Visit visit) {
    struct Item {
        const QUV_expression* node;
        int32_t level;
    };
    WalkStack<Item, 32> pending;
    pending.push({&root, 0});
    while (!pending.empty()) {
        const Item item = pending.pop();
        const QUV_expression* node = item.node;
        if (node == nullptr) continue;
        if (!visit(*node, item.level)) return;
        if (isBinary(node)) {
            pending.push({asBinary(node)->right, item.level});
            pending.push({asBinary(node)->left, item.level});
            continue;
        }
        const int32_t inner = item.level < INT32_MAX ? item.level + 1 : INT32_MAX;
        if (node->GetKind() == QUV_EXPR_CONDITIONAL) {
            const auto* conditional = static_cast<const QUV_operatorConditional*>(node);
            pending.push({conditional->ifFalse, inner});
            pending.push({conditional->ifTrue, inner});
            pending.push({conditional->condition, inner});
        } else if (node->GetKind() == QUV_EXPR_FUNCTION) {
            const auto& arguments = static_cast<const QUV_function*>(node)->arguments;
            for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) pending.push({*it, inner});
        }
    }
}

// How deep a node at this level nests by itself: a conditional or a call one level more, a call of a
// user function its body's depth below that.
int64_t reachOf(const QUV_expression& node, int32_t level, const QUV_bodyDepthOf& bodyDepth) {
    if (node.GetKind() == QUV_EXPR_CONDITIONAL) return static_cast<int64_t>(level) + 1;
    if (node.GetKind() != QUV_EXPR_FUNCTION) return level;
    const auto* user = dynamic_cast<const QUV_extFunction*>(&node);
    return static_cast<int64_t>(level) + 1 + (user != nullptr ? bodyDepth(*user) : 0);
}

int32_t ownBodyDepth(const QUV_extFunction& call) { return call.GetBodyDepth(); }

}  // namespace

int32_t QUV_nestingDepth(const QUV_expression& root) { return QUV_nestingDepth(root, ownBodyDepth); }

int32_t QUV_nestingDepth(const QUV_expression& root, const QUV_bodyDepthOf& bodyDepth) {
    int64_t deepest = 0;
    walkWithLevels(root, [&](const QUV_expression& node, int32_t level) {
        deepest = std::max(deepest, reachOf(node, level, bodyDepth));
        return true;
    });
    return static_cast<int32_t>(std::min<int64_t>(deepest, INT32_MAX));
}

const QUV_extFunction* QUV_findCallNestingBeyond(const QUV_expression& root, int32_t limit,
                                                 const QUV_bodyDepthOf& bodyDepth) {
    const QUV_extFunction* found = nullptr;
    walkWithLevels(root, [&](const QUV_expression& node, int32_t level) {
        if (reachOf(node, level, bodyDepth) <= limit) return true;
        found = dynamic_cast<const QUV_extFunction*>(&node);
        return found == nullptr;
    });
    return found;
}

const QUV_extFunction* QUV_findCallNestingBeyond(const QUV_expression& root, int32_t limit) {
    return QUV_findCallNestingBeyond(root, limit, ownBodyDepth);
}

QUV_expression* QUV_unknownFunction::Clone() const { return CopyArgumentsTo(new QUV_unknownFunction(name)); }
void QUV_unknownFunction::AcceptFunction(QUV_functionVisitor& visitor) { visitor.VisitUnknownFunction(*this); }
void QUV_unknownFunction::AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const {
    visitor.VisitUnknownFunction(*this);
}

// ---------------------------------------------------------------------------------------------------
// Builders

QUV_expression* QUV_makeSumOfVariables(const std::vector<std::string>& names,
                                       const std::vector<QUV_subscript*>* subscripts) {
    if (names.empty()) return new QUV_constant(0.0);
    auto subscriptOf = [&](size_t i) -> const QUV_subscript* {
        return subscripts != nullptr && i < subscripts->size() ? (*subscripts)[i] : nullptr;
    };
    QUV_expression* sum = new QUV_variable(names[0], subscriptOf(0));
    for (size_t i = 1; i < names.size(); ++i) {
        sum = new QUV_operatorPlus(sum, new QUV_variable(names[i], subscriptOf(i)));
    }
    return sum;
}

QUV_expression* QUV_addVariableToExpression(QUV_expression* expression, const std::string& name,
                                            const QUV_subscript* subscript) {
    auto* variable = new QUV_variable(name, subscript);
    if (expression == nullptr) return variable;
    if (expression->GetKind() == QUV_EXPR_CONSTANT &&
        expression->sign * static_cast<QUV_constant*>(expression)->value == 0.0) {
        delete expression;
        return variable;
    }
    return new QUV_operatorPlus(expression, variable);
}

QUV_expression* QUV_cloneOrNull(const QUV_expression* const* holder) {
    return holder != nullptr && *holder != nullptr ? (*holder)->Clone() : nullptr;
}
