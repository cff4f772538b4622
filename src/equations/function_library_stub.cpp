// A few built-in rows and user-function evaluation, enough for the parser, folding and solving until the
// full function library replaces this file.

#include <strings.h>

#include <cmath>
#include <limits>
#include <string>

#include "equations/eval_context.h"
#include "equations/expression.h"

// Describes one built-in function. A QUV_stdFunction keeps a pointer to its row and reads its
// name, parameter count, randomness and evaluator through it, so a row must outlive the nodes made
// from it; the static storage of kRows meets that.
struct QUV_stdFunctionEntry {
    const char* name;
    int paramCount;  // negative: at least -paramCount
    double (*evaluate)(const QUV_stdFunction& node, QUV_evalContext* context);
    bool isRandom;
    const char* inverse;  // name of the inverse row, or null
};

namespace {

double arg(const QUV_stdFunction& node, QUV_evalContext* context, size_t i) {
    return node.arguments[i]->GetValue(context);
}

double evalExp(const QUV_stdFunction& n, QUV_evalContext* c) { return std::exp(arg(n, c, 0)); }
// Evaluates the condition and then just the chosen branch, so the other one draws no random
// numbers and cannot spoil the result. A NaN condition takes argument 1, because NaN != 0.0 holds.
double evalIf(const QUV_stdFunction& n, QUV_evalContext* c) {
    return arg(n, c, 0) != 0.0 ? arg(n, c, 1) : arg(n, c, 2);
}
double evalLn(const QUV_stdFunction& n, QUV_evalContext* c) { return std::log(arg(n, c, 0)); }
double evalNormal(const QUV_stdFunction& n, QUV_evalContext* c) {
    arg(n, c, 0);
    arg(n, c, 1);
    return std::numeric_limits<double>::quiet_NaN();
}
double evalSqr(const QUV_stdFunction& n, QUV_evalContext* c) {
    double x = arg(n, c, 0);
    return x * x;
}
double evalSqrt(const QUV_stdFunction& n, QUV_evalContext* c) { return std::sqrt(arg(n, c, 0)); }
double evalSum(const QUV_stdFunction& n, QUV_evalContext* c) {
    double s = 0;
    for (size_t i = 0; i < n.arguments.size(); ++i) s += arg(n, c, i);
    return s;
}

// An inverse named here must itself be a row, since SolveFor uses what Create returns for it
// directly. Sum's -2 means two or more arguments.
const QUV_stdFunctionEntry kRows[] = {
    {"Exp", 1, evalExp, false, "Ln"},   {"If", 3, evalIf, false, nullptr},  {"Ln", 1, evalLn, false, "Exp"},
    {"Normal", 2, evalNormal, true, nullptr}, {"Sqr", 1, evalSqr, false, "Sqrt"},
    {"Sqrt", 1, evalSqrt, false, "Sqr"}, {"Sum", -2, evalSum, false, nullptr},
};

// The search ignores case, so "SQRT" finds the Sqrt row; an unknown name gives null.
const QUV_stdFunctionEntry* findRow(const char* name) {
    for (const auto& row : kRows) {
        if (strcasecmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

}  // namespace

// Returns a new node, or null for a null or unknown name, in which case count and atLeast keep
// their values. atLeast is written only when count is given too. Sum reports 2 and true, If
// reports 3 and false.
QUV_stdFunction* QUV_stdFunction::Create(const char* name, int* count, bool* atLeast) {
    const QUV_stdFunctionEntry* row = name != nullptr ? findRow(name) : nullptr;
    if (row == nullptr) return nullptr;
    if (count != nullptr) {
        *count = std::abs(row->paramCount);
        if (atLeast != nullptr) *atLeast = row->paramCount < 0;
    }
    return new QUV_stdFunction(row);
}

const char* QUV_stdFunction::GetName() const { return entry->name; }
bool QUV_stdFunction::IsRandom() const { return entry->isRandom; }
bool QUV_stdFunction::CheckArguments(std::string& message) const { return true; }
int QUV_stdFunction::GetParameterCount() const { return entry->paramCount; }
double QUV_stdFunction::Evaluate(QUV_evalContext* context) const { return entry->evaluate(*this, context); }

// Moves the function across the equation as its inverse: with Exp(x) on this side and y on the
// other, the sides become x and Ln(y). False means neither side was touched. After true this node
// no longer exists, so the caller must go on with *thisSide.
bool QUV_stdFunction::SolveFor(const std::string& variable, QUV_expression** thisSide, QUV_expression** otherSide) {
    if (entry->inverse == nullptr || arguments.size() != 1) return false;
    QUV_stdFunction* inverse = Create(entry->inverse, nullptr, nullptr);
    inverse->AddArgument(*otherSide);
    *otherSide = inverse;
    *thisSide = arguments[0];
    // The argument lives on as *thisSide, so this node lets go of it before deleting itself.
    arguments[0] = nullptr;
    delete this;
    return true;
}

// Arguments are evaluated in the caller's context, the body in a local one where values[i] holds
// argument i. The generator and cache are passed on from the caller's context.
double QUV_extFunction::Evaluate(QUV_evalContext* context) const {
    const QUV_expression* body = GetBody();
    if (body == nullptr) return std::numeric_limits<double>::quiet_NaN();
    QUV_evalContext local(static_cast<int32_t>(arguments.size()));
    local.values.resize(arguments.size());
    if (context != nullptr) {
        local.generator = context->generator;
        local.cache = context->cache;
    }
    for (size_t i = 0; i < arguments.size(); ++i) local.values[i] = arguments[i]->GetValue(context);
    return body->GetValue(&local);
}
