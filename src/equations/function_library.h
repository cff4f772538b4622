#pragma once

// The built-in functions of the expression language.
//
// Each function is one row of a static, read-only table sorted by name without regard to case; a call in
// an expression tree is a QUV_stdFunction node that points at its row (the node's row-dependent
// operations are defined with the table). Eighteen rows draw random numbers; an expression that calls one
// of them is not deterministic.
//
// Evaluation never fails: domain errors give what IEEE arithmetic and the C mathematics library give
// (NaN, +-inf). Arguments are evaluated from left to right, each once, except in the lazy rows (And, Or,
// If, Choose, Switch, Discrete), which evaluate only what decides their value, so a random draw in an
// unused branch does not advance the generator. Random rows evaluate their arguments first and then draw
// (Discrete evaluates its chosen value after its draw).
//
// Where a row takes an argument as an integer, it is truncated toward zero. Values that no int can hold
// (NaN, infinities, magnitudes of 2^31 and more) are handled by each row without undefined behaviour:
// the factorial family and GCD/LCM work on the truncated doubles, Choose treats them as an index out of
// range, and the random integer rows (Binomial, UniformInt, Metalog's term count) give NaN without a draw
// when the value is not a finite number.

#include <cstdint>
#include <string>
#include <vector>

#include "equations/eval_context.h"
#include "equations/expression.h"

class QUV_randomGenerator;

// What an evaluator receives: the call node, the context (may be null), the generator random rows draw
// from (never null) and the call's argument expressions in source order.
struct QUV_stdFunctionCall {
    const QUV_stdFunction* node;
    QUV_evalContext* context;
    QUV_randomGenerator* generator;
    const std::vector<QUV_expression*>& args;

    // The value of argument i in the call's context.
    double Arg(size_t i) const { return args[i]->GetValue(context); }
    int Count() const { return static_cast<int>(args.size()); }
};

struct QUV_stdFunctionEntry {
    const char* name;    // lookup ignores case; GetName returns this form
    int32_t paramCount;  // n >= 0: exactly n arguments; -n: at least n
    double (*evaluate)(const QUV_stdFunctionCall& call);
    // Extra check of the argument list after parsing; null when the count check is enough. A refusal
    // leaves the text that follows the function's name in the message.
    bool (*checkArguments)(const QUV_stdFunction& node, std::string& message);
    bool isRandom;
};

// The row of the named function (case ignored), or null.
const QUV_stdFunctionEntry* QUV_findStdFunction(const char* name);
// The whole table, sorted by name without regard to case.
const QUV_stdFunctionEntry* QUV_getStdFunctionTable();
int QUV_getStdFunctionCount();

// The process-wide generator of random functions evaluated without a generator of their own: created on
// first use, seeded from the clock (seed 0), kept for the life of the process.
QUV_randomGenerator& QUV_processRandomGenerator();

// The generator random functions evaluated in this context draw from: the context's own, or the
// process-wide generator when there is no context or the context carries none.
QUV_randomGenerator& QUV_contextGenerator(QUV_evalContext* context);

// A Metalog fit kept between evaluations of one call node in one context: the argument values of the
// last fit and its coefficients. Storage is reused across refits.
class MetalogCacheItem : public QUV_evalContextCacheItem {
public:
    std::vector<double> argValues;
    std::vector<double> coefficients;
};
