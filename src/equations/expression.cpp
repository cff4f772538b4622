#include "equations/expression.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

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

void QUV_operator::AcceptNode(QUV_expressionVisitor& visitor) { visitor.VisitOperator(*this); }
void QUV_operator::AcceptNodeConst(QUV_constExpressionVisitor& visitor) const { visitor.VisitOperator(*this); }
void QUV_operator::AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    visitor.VisitOperator(*this, where);
}

QUV_binaryOperator::~QUV_binaryOperator() {
    delete left;
    delete right;
}

QUV_expression* QUV_binaryOperator::CopyOperandsTo(QUV_binaryOperator* clone) const {
    clone->left = left != nullptr ? left->Clone() : nullptr;
    clone->right = right != nullptr ? right->Clone() : nullptr;
    return CopyBaseTo(clone);
}

bool QUV_binaryOperator::IsDeterministic() const {
    return (left == nullptr || left->IsDeterministic()) && (right == nullptr || right->IsDeterministic());
}

void QUV_binaryOperator::Accept(QUV_expressionVisitor& visitor) {
    AcceptNode(visitor);
    if (left != nullptr) left->Accept(visitor);
    if (right != nullptr) right->Accept(visitor);
}

void QUV_binaryOperator::AcceptConst(QUV_constExpressionVisitor& visitor) const {
    AcceptNodeConst(visitor);
    if (left != nullptr) left->AcceptConst(visitor);
    if (right != nullptr) right->AcceptConst(visitor);
}

void QUV_binaryOperator::AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
    AcceptNodeMutating(visitor, where);
    if (left != nullptr) left->AcceptMutating(visitor, &left);
    if (right != nullptr) right->AcceptMutating(visitor, &right);
}

void QUV_binaryOperator::TextForm(std::string& out) const {
    std::string text;
    int precedence = GetPrecedence();
    appendOperand(text, left, precedence, OperandRole::Left);
    text += GetSign();
    appendOperand(text, right, precedence, OperandRole::Right);
    out.swap(text);
}

// Left is evaluated before right, each exactly once.
double QUV_operatorPlus::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a + right->GetValue(c);
}
double QUV_operatorMinus::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a - right->GetValue(c);
}
double QUV_operatorMultiply::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a * right->GetValue(c);
}
double QUV_operatorDivide::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a / right->GetValue(c);
}
double QUV_operatorExp::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return std::pow(a, right->GetValue(c));
}
double QUV_operatorLT::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a < right->GetValue(c) ? 1.0 : 0.0;
}
double QUV_operatorGT::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a > right->GetValue(c) ? 1.0 : 0.0;
}
double QUV_operatorLE::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a <= right->GetValue(c) ? 1.0 : 0.0;
}
double QUV_operatorGE::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a >= right->GetValue(c) ? 1.0 : 0.0;
}
double QUV_operatorEQ::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a == right->GetValue(c) ? 1.0 : 0.0;
}
double QUV_operatorNE::Evaluate(QUV_evalContext* c) const {
    double a = left->GetValue(c);
    return a == right->GetValue(c) ? 0.0 : 1.0;
}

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
    NoteRandomness();
}

QUV_extFunction::QUV_extFunction(std::shared_ptr<const QUV_expression> shared) : definition(std::move(shared)) {
    NoteRandomness();
}

QUV_extFunction::~QUV_extFunction() = default;

void QUV_extFunction::NoteRandomness() {
    const QUV_expression* body = GetBody();
    random_ = body != nullptr && !body->IsDeterministic();
}

QUV_expression* QUV_extFunction::Clone() const { return CopyArgumentsTo(new QUV_extFunction(definition)); }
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
    definition.reset(definitionToCopy.Clone());
    NoteRandomness();
}

void QUV_extFunction::SetDefinition(std::shared_ptr<const QUV_expression> shared) {
    definition = std::move(shared);
    NoteRandomness();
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
