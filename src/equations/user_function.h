#pragma once

// User-defined functions of the expression language.
//
// A definition is one line name(p1, ..., pn) = body, parsed into a tree whose root is a QUV_operatorEQ:
// its left side is a call (QUV_unknownFunction) naming the function with the parameter variables as
// arguments, its right side the body, in which every variable is a parameter bound to the parameter's
// position (the first parameter has binding index 0). A function is random when its body is not
// deterministic.
//
// A container holds a network's definitions in the order given. Names are distinct without regard to
// case, and a definition calls only built-in functions and the definitions before it, so the list is in
// dependency order and no function calls itself, directly or indirectly.
//
// A call of a user function (QUV_extFunction) owns a copy of the definition it calls, made when the call
// is created and replaced only when the expression is rebound to a new list (QUV_bindUserFunctions).
//
// Evaluating a call goes down the body of the function, and down the bodies of the functions that body
// calls: the nesting through user functions counts against the parser's nesting limit like the nesting
// of parentheses and calls within one text. A definition, or an expression, whose calls would nest
// deeper than QUV_PARSER_MAX_DEPTH levels is refused with QUV_callTooDeepMessage.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "equations/expression.h"
#include "equations/expression_parser.h"

class QUV_extFunctionContainer : public QUV_extFunctionFactory {
public:
    QUV_extFunctionContainer() = default;
    // Holds copies of the given definitions, in order.
    explicit QUV_extFunctionContainer(const std::vector<const QUV_expression*>& definitions);
    QUV_extFunctionContainer(const QUV_extFunctionContainer& other);
    QUV_extFunctionContainer& operator=(const QUV_extFunctionContainer& other);
    ~QUV_extFunctionContainer() override = default;

    // The first definition named name (case ignored): a new call without arguments holding a copy of it,
    // its parameter count, atLeast false; true. False when there is no such definition.
    bool CreateFunction(const std::string& name, QUV_function** node, int32_t* count, bool* atLeast) override;

    // Index of the definition named name (case ignored), or -1.
    int FindDefinition(const char* name) const;
    int GetCount() const { return static_cast<int>(definitions.size()); }
    // Whether definition i is random, and QUV_nestingDepth of its body (no range check).
    bool IsRandom(int i) const { return facts_[static_cast<size_t>(i)].random; }
    int32_t GetBodyDepth(int i) const { return facts_[static_cast<size_t>(i)].bodyDepth; }
    // Definition i (no range check).
    const QUV_expression& GetDefinition(int i) const { return *definitions[static_cast<size_t>(i)]; }
    // Definition i as the calls of it hold it (no range check).
    const std::shared_ptr<const QUV_expression>& GetSharedDefinition(int i) const {
        return definitions[static_cast<size_t>(i)];
    }

    // Parses one definition line and appends it. False with the first error's message and position:
    // the parser's errors, "Missing toplevel =" (position 0), and those of QUV_checkFunctionDefinition.
    bool ParseDefinition(const std::string& text, int32_t* errorPosition, std::string* message);

    // Replaces the whole list by the definitions parsed from texts, each seeing those before it. On the
    // first failure the previous list is kept and errorIndex, errorPosition and message describe it.
    bool SetDefinitions(const std::vector<std::string>& texts, int32_t* errorIndex, int32_t* errorPosition,
                        std::string* message);

    // Appends the text of each definition in order (such as Area(w,h)=w*h); with includeRandom false
    // the random functions are left out.
    void GetDefinitionTexts(std::vector<std::string>& texts, bool includeRandom) const;

    // Appends a copy of the definition (used when merging lists; no check is made).
    void AppendCopy(const QUV_expression& definition);
    // Appends the definition itself, shared with wherever else it is held (no check is made).
    void AppendShared(std::shared_ptr<const QUV_expression> definition);

private:
    struct Facts {
        bool random = false;
        int32_t bodyDepth = 0;
    };

    // Definitions never change once parsed, so copies of the list and the calls share them.
    std::vector<std::shared_ptr<const QUV_expression>> definitions;
    // What every call of definition i needs to know, found once when the definition joins the list.
    std::vector<Facts> facts_;
    // Index of each definition by its name in lower case: the names are distinct without regard to
    // case, and a list of many functions is looked up once per call in every text parsed.
    std::unordered_map<std::string, int> byName_;

    void Append(std::shared_ptr<const QUV_expression> definition);
    // Exchanges the definitions, with what is known of them, with another list's.
    void SwapLists(QUV_extFunctionContainer& other);
};

// The parser of definition lines: a name that is neither built in nor already defined becomes the
// function being defined (any number of parameters); a second such name is an unknown function, and a
// call that completes before any new name appeared ("Sin(x) = x") cannot be a definition head.
class ExtFunctionParser : public QUV_expressionParser {
public:
    bool CreateFunction(const std::string& name, QUV_function** node, int32_t* count, bool* atLeast) override;
    QUV_function* CheckFunction(QUV_function* node, std::string& message) override;

private:
    QUV_function* defining = nullptr;  // not owned: part of the tree being built
};

// Name, parameter count, body and randomness of a parsed definition (name = body). The name is empty,
// the count 0 and the body null for a tree that is not a definition.
const char* QUV_definitionName(const QUV_expression& definition);
int QUV_definitionParameterCount(const QUV_expression& definition);
const QUV_expression* QUV_definitionBody(const QUV_expression& definition);
bool QUV_isRandomDefinition(const QUV_expression& definition);

// Validates a parsed definition and binds its body to the parameter positions. False with a message
// and the position of the offending node (0 when the position map lacks it):
//   "Function name required on the LHS", "Parameter name required",
//   name + ": duplicate parameter name", name + ": parameter not found in function body",
//   name + ": not a function parameter".
// Names are compared exactly here, case included.
bool QUV_checkFunctionDefinition(QUV_expression& definition, int32_t* errorPosition, std::string* message,
                                 const QUV_expressionPositions& positions);

// True when every user-function call in the expression fits the container; otherwise false with the
// first problem, in walk order, and the index of the definition concerned (-1 when it is missing):
//   name + ": function not found", name + ": expected parameter count is " + the call's count,
//   name + ": random number generators not allowed". When every call fits, the expression as bound to
// the container must not nest deeper than the parser's limit: otherwise false, the index of the first
// call in walk order that goes too deep and QUV_callTooDeepMessage of its name.
bool QUV_checkFunctionCalls(const QUV_extFunctionContainer& container, const QUV_expression& expression,
                            bool allowRandom, int32_t* index, std::string* message);

// Gives every user-function call in the expression a fresh copy of the container's definition of the
// same name (case ignored); calls of names the container lacks stay as they are.
void QUV_bindUserFunctions(const QUV_extFunctionContainer& container, QUV_expression& expression);

// Marks in set (one entry per definition; grown to the container's size) the definitions the expression
// calls; with transitive, also everything those call. Each definition is walked at most once.
void QUV_collectFunctionDependencies(const QUV_extFunctionContainer& container,
                                     const QUV_expression& expression, bool transitive,
                                     std::vector<bool>& set);

// Whether source definition index can join target: a same-named target definition must have the same
// parameter count and the same randomness; a name the target lacks needs every definition it calls,
// transitively, to be compatible in turn. False with the message of the first failure.
bool QUV_checkFunctionCompatible(const QUV_extFunctionContainer& target,
                                 const QUV_extFunctionContainer& source, int index, std::string* message);

// QUV_checkFunctionCompatible for each source index in set, in increasing order; the first failure
// gives false, its index and its message.
bool QUV_checkFunctionsCompatible(const QUV_extFunctionContainer& target,
                                  const QUV_extFunctionContainer& source, const std::vector<bool>& set,
                                  int32_t* index, std::string* message);

// Appends to target copies of the selected source definitions and of everything they call, in source
// order, skipping names the target already has.
void QUV_copyFunctionsWithDependencies(QUV_extFunctionContainer& target,
                                       const QUV_extFunctionContainer& source, const std::vector<bool>& set);
