#pragma once

// An equation: a left and a right side, as equation nodes and temporal equations hold it.
//
// isRandom is true when either side calls a random-number function. isConstant is true for a
// deterministic equation that names one variable in all (for name = expression: the right side names no
// variable); it is meaningful only while isRandom is false.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "equations/eval_context.h"
#include "equations/expression.h"
#include "equations/expression_parser.h"

class QUV_extFunctionContainer;
class QUV_equationPatcher;

class QUV_equationExpr {
public:
    QUV_expression* lhs = nullptr;  // owned, null only in an empty equation
    QUV_expression* rhs = nullptr;  // owned
    bool isRandom = false;
    bool isConstant = false;

    // With a name: name = 0; without: an empty equation.
    explicit QUV_equationExpr(const char* name = nullptr, const QUV_subscript* subscript = nullptr);
    QUV_equationExpr(const QUV_equationExpr& other);
    QUV_equationExpr& operator=(const QUV_equationExpr& other);
    ~QUV_equationExpr();

    // name = p1 + p2 + ... (name = 0 without parents).
    void SetDefault(const char* name, const std::vector<std::string>& parents, const QUV_subscript* subscript);
    // 0; -2 when the parser refused the text (its message and position); -3 when the root is not =
    // ("Toplevel '=' sign missing in equation", no position). Any failure leaves the equation empty.
    int Parse(const std::string& text, int32_t* errorPosition, std::string* message,
              std::vector<std::pair<const QUV_expression*, int32_t>>* positions = nullptr,
              QUV_extFunctionFactory* factory = nullptr);
    // Both sides as one = expression, such as x=a+b.
    void ToString(std::string& out) const;
    std::string ToString() const {
        std::string text;
        ToString(text);
        return text;
    }
    // Distinct names of lhs in walk order, then those of rhs that lhs does not have.
    void GetVariables(std::vector<std::string>& names) const;
    bool ContainsVariable(const std::string& name) const;
    void RenameVariable(const std::string& oldName, const std::string& newName);
    void AssignVariable(const std::string& name, double value);
    // rhs = rhs + name (a zero constant on the right is replaced); isConstant becomes false.
    void AddVariable(const char* name, const QUV_subscript* subscript);
    // -3 (nothing changed) when some name occurs on neither side; otherwise each listed variable becomes a
    // constant on both sides, the flags are recomputed, 0.
    int ReplaceVariablesByConstants(const std::vector<std::pair<std::string, double>>& replacements);
    void Bind(QUV_evalContext& context);
    // Gives every user-function call on both sides a fresh copy of the container's definition, then
    // recomputes the flags (a call may have become random or deterministic).
    void BindUserFunctions(const QUV_extFunctionContainer& functions);
    // lhs = rhs becomes 0 = rhs - lhs; flags unchanged.
    // The patcher's Patch on the addresses of both sides, then the flags are recomputed.
    void Patch(QUV_equationPatcher& patcher);
    void MoveToRight();
    // 0 when the equation now reads variable = expression; -2 when it cannot be solved for it (the
    // equation is then left in an intermediate form: keep a copy when the old form matters).
    int SolveFor(const std::string& variable);
    void UpdateFlags();

private:
    void Clear();
};
