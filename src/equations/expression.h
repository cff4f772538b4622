#pragma once

// Expression trees of the equation language.
//
// A tree is made of nodes derived from QUV_expression. Every node carries a sign (+1 or -1): its value is
// sign * (what its class computes), applied by whoever reads it through GetValue. A node whose
// substituteIndex is >= 0 evaluates, when a context is given, as that context's substitute expression.
//
// Ownership: a node owns its operands, arguments, subscript and (for a user-function call) its definition
// copy, and deletes them with itself. The pointers are raw because rewriting (folding, solving, mutating
// visitors) replaces nodes in place through the pointer that holds them (QUV_expression **). Destructors
// skip null slots, which only exist in partial trees that the parser throws away.
//
// Evaluation never fails and allocates nothing for operators, variables, constants and text literals:
// an unbound variable gives its fixed value (NaN unless assigned), a text literal without substitute gives
// NaN, an unknown function gives 0, and arithmetic follows IEEE doubles.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QUV_evalContext;
class QUV_expressionVisitor;
class QUV_constExpressionVisitor;
class QUV_mutatingExpressionVisitor;
class QUV_functionVisitor;
class QUV_constFunctionVisitor;
struct QUV_stdFunctionEntry;

// Codes returned by GetKind.
enum QUV_expressionKind : int {
    QUV_EXPR_VARIABLE = 0,
    QUV_EXPR_CONSTANT = 1,
    QUV_EXPR_FUNCTION = 2,
    QUV_EXPR_PLUS = 3,
    QUV_EXPR_MINUS = 4,
    QUV_EXPR_DIVIDE = 5,
    QUV_EXPR_MULTIPLY = 6,
    QUV_EXPR_EXP = 7,
    QUV_EXPR_LT = 8,
    QUV_EXPR_GT = 9,
    QUV_EXPR_LE = 10,
    QUV_EXPR_GE = 11,
    QUV_EXPR_EQ = 12,
    QUV_EXPR_NE = 13,
    QUV_EXPR_CONDITIONAL = 14,
    QUV_EXPR_TEXT_LITERAL = 15,
};

// Time reference of a variable written in braces: with a non-empty indexName the value at
// indexName + offset (x{t-1}); with an empty indexName the absolute slice offset (x{3}).
struct QUV_subscript {
    int32_t offset = 0;
    std::string indexName;

    bool operator==(const QUV_subscript& other) const = default;
};

class QUV_expression {
public:
    int32_t sign = 1;
    int32_t substituteIndex = -1;

    QUV_expression() = default;
    QUV_expression(const QUV_expression&) = delete;
    QUV_expression& operator=(const QUV_expression&) = delete;
    virtual ~QUV_expression() = default;

    // Deep copy: same class, sign, substitute index, copies of all parts.
    virtual QUV_expression* Clone() const = 0;
    virtual int GetKind() const = 0;
    virtual bool IsOperator() const { return false; }
    virtual bool IsDeterministic() const { return true; }

    // Visit this node alone, through the visitor operation of its kind.
    virtual void AcceptNode(QUV_expressionVisitor& visitor) = 0;
    virtual void AcceptNodeConst(QUV_constExpressionVisitor& visitor) const = 0;
    virtual void AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) = 0;

    // Pre-order walks: this node, then its operands or arguments in order. The mutating walk hands each
    // child the address of the slot that holds it; only leaves may be replaced through it.
    virtual void Accept(QUV_expressionVisitor& visitor) { AcceptNode(visitor); }
    virtual void AcceptConst(QUV_constExpressionVisitor& visitor) const { AcceptNodeConst(visitor); }
    virtual void AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) {
        AcceptNodeMutating(visitor, where);
    }

    // One step of solving thisSide = otherSide for variable (which occurs exactly once in this node, whose
    // sign is +1). True when the step was made: thisSide then holds the operand containing the variable.
    virtual bool SolveFor(const std::string& variable, QUV_expression** thisSide, QUV_expression** otherSide) {
        return false;
    }
    // Applies at most one simplification rule here (or descends into the operands). True when the subtree
    // changed; the node may have replaced (and deleted) itself through holder.
    virtual bool FoldConstants(QUV_expression** holder) { return false; }

    // What this node's class computes, ignoring the node's own sign. The context may be null.
    virtual double Evaluate(QUV_evalContext* context) const = 0;
    // Replaces out by the node's text, without the node's own sign.
    virtual void TextForm(std::string& out) const = 0;

    // Whether this node is one of the binary operators, answered without a virtual call: the walks
    // along operator chains ask it of every operand.
    bool IsBinaryOperator() const { return operatorKind_ != 0; }

    // sign * (the substitute's value when substituteIndex >= 0 and a context is given, else Evaluate).
    inline double GetValue(QUV_evalContext* context) const;
    // The text of the whole tree, the root's sign included.
    void ToString(std::string& out) const;
    std::string ToString() const {
        std::string text;
        ToString(text);
        return text;
    }

protected:
    // Copies sign and substitute index into a clone.
    QUV_expression* CopyBaseTo(QUV_expression* clone) const {
        clone->sign = sign;
        clone->substituteIndex = substituteIndex;
        return clone;
    }

    // The kind code of a binary operator, 0 for every other node; set once by the operator's class.
    int8_t operatorKind_ = 0;

private:
    double EvaluateSubstituteIn(QUV_evalContext* context) const;
};

inline double QUV_expression::GetValue(QUV_evalContext* context) const {
    double x = (substituteIndex >= 0 && context != nullptr) ? EvaluateSubstituteIn(context) : Evaluate(context);
    return sign < 0 ? -x : x;
}

class QUV_variable : public QUV_expression {
public:
    std::string name;
    int32_t bindingIndex = -1;
    double fixedValue;                  // quiet NaN when made
    QUV_subscript* subscript = nullptr;  // owned, null without subscript

    explicit QUV_variable(const std::string& name, const QUV_subscript* subscript = nullptr);
    ~QUV_variable() override;

    QUV_expression* Clone() const override;
    int GetKind() const override { return QUV_EXPR_VARIABLE; }
    void AcceptNode(QUV_expressionVisitor& visitor) override;
    void AcceptNodeConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    double Evaluate(QUV_evalContext* context) const override;
    void TextForm(std::string& out) const override;

    void SetSubscript(const QUV_subscript& from);
    void SetSubscript(int32_t offset, const std::string& indexName);
    void ClearSubscript();
    // bindingIndex = the context's index of name, -1 when the context does not know it.
    void Bind(QUV_evalContext& context);
};

class QUV_constant : public QUV_expression {
public:
    double value;

    explicit QUV_constant(double value) : value(value) {}

    QUV_expression* Clone() const override;
    int GetKind() const override { return QUV_EXPR_CONSTANT; }
    void AcceptNode(QUV_expressionVisitor& visitor) override;
    void AcceptNodeConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    double Evaluate(QUV_evalContext* context) const override { return value; }
    void TextForm(std::string& out) const override;
};

class QUV_textLiteral : public QUV_expression {
public:
    std::string text;  // without the quotes

    explicit QUV_textLiteral(const std::string& text) : text(text) {}

    QUV_expression* Clone() const override;
    int GetKind() const override { return QUV_EXPR_TEXT_LITERAL; }
    void AcceptNode(QUV_expressionVisitor& visitor) override;
    void AcceptNodeConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    // Quiet NaN: a text literal has a number only through a substitute a binder installs.
    double Evaluate(QUV_evalContext* context) const override;
    void TextForm(std::string& out) const override;
};

class QUV_operator : public QUV_expression {
public:
    bool IsOperator() const override { return true; }
    void AcceptNode(QUV_expressionVisitor& visitor) override;
    void AcceptNodeConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    // 0 for = <>, 1 for < <= > >=, 2 for + -, 3 for * /, 4 for ^, -1 for the conditional.
    virtual int GetPrecedence() const = 0;
};

class QUV_binaryOperator : public QUV_operator {
public:
    QUV_expression* left = nullptr;   // owned
    QUV_expression* right = nullptr;  // owned

    ~QUV_binaryOperator() override;

    bool IsDeterministic() const override;
    void Accept(QUV_expressionVisitor& visitor) override;
    void AcceptConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    void TextForm(std::string& out) const override;
    virtual const char* GetSign() const = 0;
    // This operator applied to the operands' values a and b.
    virtual double Combine(double a, double b) const = 0;
    // Evaluate of an operator met depth operators down a chain of them: left operand first, then right,
    // each exactly once. Past a small depth the rest of the chain is evaluated on an explicit stack.
    virtual double EvaluateAt(QUV_evalContext* context, int depth) const = 0;

protected:
    // Gives the clone copies of both operands.
    QUV_expression* CopyOperandsTo(QUV_binaryOperator* clone) const;
};

// Declares one concrete binary operator class.
#define QUV_DECLARE_BINARY_OPERATOR(ClassName, kind, signText, precedence)                    \
    class ClassName final : public QUV_binaryOperator {                                       \
    public:                                                                                   \
        ClassName() { operatorKind_ = kind; }                                                 \
        ClassName(QUV_expression* l, QUV_expression* r) {                                     \
            operatorKind_ = kind;                                                             \
            left = l;                                                                         \
            right = r;                                                                        \
        }                                                                                     \
        QUV_expression* Clone() const override { return CopyOperandsTo(new ClassName()); }    \
        int GetKind() const override { return kind; }                                         \
        int GetPrecedence() const override { return precedence; }                             \
        const char* GetSign() const override { return signText; }                             \
        double Evaluate(QUV_evalContext* context) const override;                             \
        double Combine(double a, double b) const override;                                    \
        double EvaluateAt(QUV_evalContext* context, int depth) const override;                \
        bool FoldConstants(QUV_expression** holder) override;                                 \
        bool SolveFor(const std::string& variable, QUV_expression** thisSide,                 \
                      QUV_expression** otherSide) override;                                   \
    }

QUV_DECLARE_BINARY_OPERATOR(QUV_operatorPlus, QUV_EXPR_PLUS, "+", 2);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorMinus, QUV_EXPR_MINUS, "-", 2);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorDivide, QUV_EXPR_DIVIDE, "/", 3);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorMultiply, QUV_EXPR_MULTIPLY, "*", 3);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorExp, QUV_EXPR_EXP, "^", 4);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorLT, QUV_EXPR_LT, "<", 1);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorGT, QUV_EXPR_GT, ">", 1);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorLE, QUV_EXPR_LE, "<=", 1);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorGE, QUV_EXPR_GE, ">=", 1);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorEQ, QUV_EXPR_EQ, "=", 0);
QUV_DECLARE_BINARY_OPERATOR(QUV_operatorNE, QUV_EXPR_NE, "<>", 0);

#undef QUV_DECLARE_BINARY_OPERATOR

// condition ? ifTrue : ifFalse. Only the chosen branch is evaluated; a NaN condition selects ifTrue.
class QUV_operatorConditional : public QUV_operator {
public:
    QUV_expression* condition = nullptr;  // owned
    QUV_expression* ifTrue = nullptr;     // owned
    QUV_expression* ifFalse = nullptr;    // owned

    QUV_operatorConditional() = default;
    QUV_operatorConditional(QUV_expression* c, QUV_expression* t, QUV_expression* f)
        : condition(c), ifTrue(t), ifFalse(f) {}
    ~QUV_operatorConditional() override;

    QUV_expression* Clone() const override;
    int GetKind() const override { return QUV_EXPR_CONDITIONAL; }
    int GetPrecedence() const override { return -1; }
    bool IsDeterministic() const override;
    void Accept(QUV_expressionVisitor& visitor) override;
    void AcceptConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    bool FoldConstants(QUV_expression** holder) override;
    double Evaluate(QUV_evalContext* context) const override;
    void TextForm(std::string& out) const override;
};

// A function call. Arguments are owned, in source order.
class QUV_function : public QUV_expression {
public:
    std::vector<QUV_expression*> arguments;

    ~QUV_function() override;

    int GetKind() const override { return QUV_EXPR_FUNCTION; }
    // False for a random function; otherwise the conjunction over the arguments.
    bool IsDeterministic() const override;
    void AcceptNode(QUV_expressionVisitor& visitor) override;
    void AcceptNodeConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    void Accept(QUV_expressionVisitor& visitor) override;
    void AcceptConst(QUV_constExpressionVisitor& visitor) const override;
    void AcceptMutating(QUV_mutatingExpressionVisitor& visitor, QUV_expression** where) override;
    // Folds each argument in place; calls themselves are never evaluated by folding.
    bool FoldConstants(QUV_expression** holder) override;
    // Name(arg1,arg2,...), each argument with its own sign, no spaces.
    void TextForm(std::string& out) const override;

    virtual const char* GetName() const = 0;
    virtual bool IsRandom() const = 0;
    // Extra check of the argument list after parsing; a refusal fills message.
    virtual bool CheckArguments(std::string& message) const { return true; }
    virtual void AcceptFunction(QUV_functionVisitor& visitor) = 0;
    virtual void AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const = 0;

    // Appends an argument, owned from now on.
    void AddArgument(QUV_expression* expression) { arguments.push_back(expression); }

protected:
    // Gives the clone copies of the arguments (null slots stay null).
    QUV_expression* CopyArgumentsTo(QUV_function* clone) const;
};

// Call of a built-in function: points at its row of the static function table (not owned).
// The row-dependent operations (Create, GetName, IsRandom, CheckArguments, Evaluate, SolveFor,
// GetParameterCount) live with the function library.
class QUV_stdFunction : public QUV_function {
public:
    const QUV_stdFunctionEntry* entry;

    explicit QUV_stdFunction(const QUV_stdFunctionEntry* entry) : entry(entry) {}

    // Looks the name up without regard to case. Not found: null, nothing written. Found: writes
    // |paramCount| to count (when not null) and whether it is a minimum to atLeast; a new call node
    // without arguments.
    static QUV_stdFunction* Create(const char* name, int* count, bool* atLeast);

    QUV_expression* Clone() const override;
    void AcceptFunction(QUV_functionVisitor& visitor) override;
    void AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const override;

    const char* GetName() const override;
    bool IsRandom() const override;
    bool CheckArguments(std::string& message) const override;
    double Evaluate(QUV_evalContext* context) const override;
    bool SolveFor(const std::string& variable, QUV_expression** thisSide, QUV_expression** otherSide) override;
    // The signed parameter count of the row (negative: a minimum).
    int GetParameterCount() const;
};

// Call of a user-defined function. definition is the called definition, shared with the function list
// and every other call of it and never changed once made (a copy per call would make a chain of
// functions that call each other twice exponential in memory): an QUV_operatorEQ whose left is a call
// naming the function with the parameter variables as arguments and whose right is the body, its
// variables bound to parameter positions.
class QUV_extFunction : public QUV_function {
public:
    // Changed only through SetDefinition, which keeps the randomness and depth below in step.
    std::shared_ptr<const QUV_expression> definition;

    explicit QUV_extFunction(const QUV_expression& definitionToCopy);
    explicit QUV_extFunction(std::shared_ptr<const QUV_expression> shared);
    // With the randomness and body depth already known (from the function list, or from another call
    // of the same definition), so that no walk of the body is needed.
    QUV_extFunction(std::shared_ptr<const QUV_expression> shared, bool random, int32_t bodyDepth);
    // Frees the definition when this was its last call without nesting one release in another (see
    // QUV_releaseDefinition).
    ~QUV_extFunction() override;

    QUV_expression* Clone() const override;
    void AcceptFunction(QUV_functionVisitor& visitor) override;
    void AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const override;

    // The name of the definition's left side.
    const char* GetName() const override;
    // True when the body is not deterministic.
    bool IsRandom() const override;
    // The body evaluated with the argument values (lives with the user functions).
    double Evaluate(QUV_evalContext* context) const override;

    // Replaces the definition by a copy of the given one.
    void SetDefinition(const QUV_expression& definitionToCopy);
    // Replaces the definition by the given shared one.
    void SetDefinition(std::shared_ptr<const QUV_expression> shared);
    // The same, with the randomness and body depth already known.
    void SetDefinition(std::shared_ptr<const QUV_expression> shared, bool random, int32_t bodyDepth);
    // The body (right side of the definition), null when the definition is malformed.
    const QUV_expression* GetBody() const;
    // QUV_nestingDepth of the body: how many levels an evaluation of this call nests below the call
    // itself, through the user functions the body calls.
    int32_t GetBodyDepth() const { return bodyDepth_; }

private:
    // Whether the body is random and how deep it nests, found once per definition: asking the body
    // each time would walk every function it calls, and every function those call, once per call site.
    bool random_ = false;
    int32_t bodyDepth_ = 0;
    void NoteDefinition();
};

// Call of a name that is neither built in nor user-defined (the head of a user-function definition).
class QUV_unknownFunction : public QUV_function {
public:
    std::string name;

    explicit QUV_unknownFunction(const std::string& name) : name(name) {}

    QUV_expression* Clone() const override;
    void AcceptFunction(QUV_functionVisitor& visitor) override;
    void AcceptFunctionConst(QUV_constFunctionVisitor& visitor) const override;
    const char* GetName() const override { return name.c_str(); }
    bool IsRandom() const override { return false; }
    double Evaluate(QUV_evalContext* context) const override { return 0.0; }
};

// No names: the constant 0. Otherwise ((n1 + n2) + n3) + ...; subscripts, when given, hold one entry per
// name (entries may be null).
QUV_expression* QUV_makeSumOfVariables(const std::vector<std::string>& names,
                                       const std::vector<QUV_subscript*>* subscripts = nullptr);

// expression (owned) + new variable; a constant whose value is 0 is replaced by the variable alone.
QUV_expression* QUV_addVariableToExpression(QUV_expression* expression, const std::string& name,
                                            const QUV_subscript* subscript);

// How deep evaluating (or walking) a tree nests: operator chains add nothing, since every walk follows
// them on a stack of its own; a conditional or a call adds one level for its operands; a call of a user
// function also goes down its body, GetBodyDepth levels below the call. A leaf alone is 0. Computed
// without recursion.
using QUV_bodyDepthOf = std::function<int32_t(const QUV_extFunction&)>;
int32_t QUV_nestingDepth(const QUV_expression& root);
// The same with the body depth of each user-function call taken from bodyDepth instead of the call.
int32_t QUV_nestingDepth(const QUV_expression& root, const QUV_bodyDepthOf& bodyDepth);
// The first node in pre-order at which the tree nests deeper than limit levels, when it is a call of a
// user function; null when the tree stays within limit, or first goes beyond it elsewhere.
const QUV_extFunction* QUV_findCallNestingBeyond(const QUV_expression& root, int32_t limit);
const QUV_extFunction* QUV_findCallNestingBeyond(const QUV_expression& root, int32_t limit,
                                                 const QUV_bodyDepthOf& bodyDepth);

// Drops a reference to a user function's definition. When it is the last one the definition is freed,
// and with it the calls in its body, which may hold the last references to the definitions they call:
// a release met while another is in progress waits for it, so that a chain of functions is freed one
// definition after another instead of one inside another.
void QUV_releaseDefinition(std::shared_ptr<const QUV_expression>& held);

// Clone of the held expression, or null for an empty holder.
QUV_expression* QUV_cloneOrNull(const QUV_expression* const* holder);

// Appends the text of a constant value that reads back as exactly the same double.
void QUV_appendConstantText(std::string& out, double value);
