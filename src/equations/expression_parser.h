#pragma once

// Parser of the expression language: a scanner and recursive-descent parser over a NUL-terminated text.
//
// Grammar, lowest precedence first (binary levels left-associative):
//   conditional  a ? b : c (right-associative; b and c are whole conditionals)
//   level 0      =  <>
//   level 1      <=  <  >=  >
//   level 2      +  -
//   level 3      *  /
//   level 4      ^            (so 2^3^2 is (2^3)^2)
//   factor       number | "text" | name | name{subscript} | name(args) | ( conditional ) | - factor
// Unary minus flips the sign of its factor and binds tighter than ^ (-x^2 is (-x)^2); there is no unary
// plus. Only the first error is reported, with a message and a 0-based character position; on any error
// the result is null.
//
// Derived parsers decide which identifiers and functions are acceptable through three hooks.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "equations/expression.h"

// Source of user-defined functions for the parser.
class QUV_extFunctionFactory {
public:
    virtual ~QUV_extFunctionFactory() = default;
    // True when name denotes a function: the new call node (no arguments), its parameter count and whether
    // that count is a minimum.
    virtual bool CreateFunction(const std::string& name, QUV_function** node, int32_t* count, bool* atLeast) = 0;
};

using QUV_expressionPositions = std::map<const QUV_expression*, int32_t>;

// Nesting (parentheses, unary minus, calls, conditionals, subscripts) deeper than this is refused with
// QUV_PARSER_TOO_DEEP_MESSAGE, so that parsing, evaluating, printing, copying and deleting a parsed tree
// cannot exhaust the stack: every one of those walks goes down the nesting one level of frames at a
// time, and at this depth they all fit a stack of 1 MB, under the sanitizers too. Operator chains do
// not nest: the tree walks follow them with stacks of their own, so a sum of any number of terms is
// accepted.
inline constexpr int32_t QUV_PARSER_MAX_DEPTH = 250;
inline constexpr const char* QUV_PARSER_TOO_DEEP_MESSAGE = "Expression is nested too deeply";
// Calls of user-defined functions nest as deep as the bodies they go into (QUV_nestingDepth): an
// expression whose calls would nest deeper than QUV_PARSER_MAX_DEPTH levels is refused as well, with
// "Expression is nested too deeply: the call of " + name + " goes more than 250 levels deep through
// user functions", at the position of that call.
std::string QUV_callTooDeepMessage(const char* name);

class QUV_expressionParser {
public:
    // Token codes besides single characters.
    enum : int32_t {
        TOKEN_END = 0,
        TOKEN_IDENTIFIER = 1,
        TOKEN_NUMBER = 2,
        TOKEN_TEXT = 3,
        TOKEN_LE = 1001,
        TOKEN_GE = 1002,
        TOKEN_NE = 1003,
    };

    virtual ~QUV_expressionParser() = default;

    // The root of a new tree (owned by the caller), or null when the text has any error. message and
    // errorPosition receive the first error; positions (when given) receives the text position of each
    // variable, constant, text literal and call node of the returned tree.
    QUV_expression* Parse(const std::string& text, std::string* message, int32_t* errorPosition,
                          QUV_expressionPositions* positions, QUV_extFunctionFactory* factory);

    // Hooks, in this order.
    // True to accept an identifier used as a variable; false rejects it with message.
    virtual bool CheckVariable(const std::string& name, std::string& message);
    // True when name denotes a function. Default: the built-in table, then the factory.
    virtual bool CreateFunction(const std::string& name, QUV_function** node, int32_t* count, bool* atLeast);
    // The node to put in the tree, or null to refuse the call with message. Default: the node itself.
    virtual QUV_function* CheckFunction(QUV_function* node, std::string& message);

protected:
    QUV_extFunctionFactory* factory = nullptr;

    // Notes an error; only the first one is kept.
    void Error(const char* text) { Error(std::string(text)); }
    void Error(const std::string& text);

private:
    const char* text = "";
    int32_t length = 0;
    int32_t position = 0;
    int32_t errorCount = 0;
    std::string* message = nullptr;
    int32_t* errorPosition = nullptr;
    QUV_expressionPositions* positions = nullptr;
    int32_t tokenStart = -1;
    int32_t token = TOKEN_END;
    double number = 0.0;
    std::string tokenText;
    // The user-function calls made so far, with the positions of their names.
    std::vector<std::pair<const QUV_expression*, int32_t>> userCalls;
    int32_t depth = 0;      // current nesting of the recursive descent
    bool tooDeep = false;   // the nesting limit was hit: stop building at once
    bool ended = false;     // a 0 token was scanned: scan no further

    void NextToken();
    // Each returns the new subtree, null after an error.
    QUV_expression* ParseConditional();
    QUV_expression* ParseBinary(int level);
    QUV_expression* ParseFactor();
    QUV_expression* ParseCall(const std::string& name, int32_t namePosition);
    QUV_expression* ParseSubscript(QUV_variable* variable);
    void Record(const QUV_expression* node, int32_t at);
    // False (with the error noted) when entering one more level would be too deep.
    bool Enter();
    void Leave() { --depth; }
    void TooDeep();
};

// A new operator node with empty operands for an operator token, null for any other token.
QUV_binaryOperator* QUV_makeBinaryOperator(int32_t token);

// Parses with a plain parser.
QUV_expression* QUV_parseExpression(const std::string& text, int32_t* errorPosition, std::string* message,
                                    QUV_expressionPositions* positions = nullptr,
                                    QUV_extFunctionFactory* factory = nullptr);
