/*
 * Builds an expression tree from text with one token of lookahead: NextToken leaves the current
 * token in member fields, and the parsing methods test it, consume it and create nodes. Control
 * runs from Parse through ParseConditional and the binary levels down to ParseFactor, which
 * re-enters ParseConditional for parentheses, call arguments and subscripts. After an error some
 * methods carry on with null operands, so a subtree is only complete while errorCount has not
 * grown. Whichever method holds a subtree must return it, attach it to a parent or delete it;
 * Parse discards the whole tree if an error was counted.
 */
#include "equations/expression_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/string_array.h"
#include "equations/expression_solver.h"

namespace {

// Levels run from 0, the loosest, to 4, which the default case covers. A token accepted here also
// needs a case in QUV_makeBinaryOperator, because ParseBinary uses that result without a null
// test.
bool isOperatorOfLevel(int32_t token, int level) {
    switch (level) {
        case 0:
            return token == '=' || token == QUV_expressionParser::TOKEN_NE;
        case 1:
            return token == '<' || token == '>' || token == QUV_expressionParser::TOKEN_LE ||
                   token == QUV_expressionParser::TOKEN_GE;
        case 2:
            return token == '+' || token == '-';
        case 3:
            return token == '*' || token == '/';
        default:
            return token == '^';
    }
}

// An integer offset of a subscript; refuses NaN, infinities and values outside the 32-bit range before
// converting, so that the conversion is always defined.
bool toSubscriptOffset(double value, int32_t& offset) {
    // The range test is negated because comparisons with NaN are false, so NaN is refused here as
    // well.
    if (!(value >= -2147483648.0 && value <= 2147483647.0)) return false;
    // A fraction is refused rather than rounded: 2.5 truncates to 2, which differs.
    if (value != std::trunc(value)) return false;
    offset = static_cast<int32_t>(value);
    return true;
}

}  // namespace

QUV_binaryOperator* QUV_makeBinaryOperator(int32_t token) {
    switch (token) {
        case '+':
            return new QUV_operatorPlus();
        case '-':
            return new QUV_operatorMinus();
        case '*':
            return new QUV_operatorMultiply();
        case '/':
            return new QUV_operatorDivide();
        case '^':
            return new QUV_operatorExp();
        case '<':
            return new QUV_operatorLT();
        case '>':
            return new QUV_operatorGT();
        case '=':
            return new QUV_operatorEQ();
        case QUV_expressionParser::TOKEN_LE:
            return new QUV_operatorLE();
        case QUV_expressionParser::TOKEN_GE:
            return new QUV_operatorGE();
        case QUV_expressionParser::TOKEN_NE:
            return new QUV_operatorNE();
        default:
            return nullptr;
    }
}

// The error position comes before the message here, while Parse takes them the other way round.
QUV_expression* QUV_parseExpression(const std::string& text, int32_t* errorPosition, std::string* message,
                                    QUV_expressionPositions* positions, QUV_extFunctionFactory* factory) {
    QUV_expressionParser parser;
    return parser.Parse(text, message, errorPosition, positions, factory);
}

bool QUV_expressionParser::CheckVariable(const std::string& name, std::string& message) { return true; }

bool QUV_expressionParser::CreateFunction(const std::string& name, QUV_function** node, int32_t* count,
                                          bool* atLeast) {
    // Built-in functions are tried first, so a factory cannot replace one by offering the same
    // name.
    if (QUV_stdFunction* builtIn = QUV_stdFunction::Create(name.c_str(), count, atLeast)) {
        *node = builtIn;
        return true;
    }
    return factory != nullptr && factory->CreateFunction(name, node, count, atLeast);
}

// ParseCall deletes the node only when the hook returns null. An override that returns a different
// node therefore becomes responsible for the one it was given.
QUV_function* QUV_expressionParser::CheckFunction(QUV_function* node, std::string& message) { return node; }

std::string QUV_callTooDeepMessage(const char* name) {
    return std::string(QUV_PARSER_TOO_DEEP_MESSAGE) + ": the call of " + name + " goes more than " +
           std::to_string(QUV_PARSER_MAX_DEPTH) + " levels deep through user functions";
}

// The position kept is the scanner's current one, normally just behind the lookahead token: "(1 2"
// reports 4, after the 2. Later errors are still counted, since callers compare errorCount before
// and after a step to learn whether it failed.
void QUV_expressionParser::Error(const std::string& text) {
    if (errorCount == 0) {
        if (message != nullptr) *message = text;
        if (errorPosition != nullptr) *errorPosition = position;
    }
    ++errorCount;
}

// A refused entry leaves depth unchanged, so Leave must be called only after Enter has returned
// true.
bool QUV_expressionParser::Enter() {
    if (depth >= QUV_PARSER_MAX_DEPTH) {
        TooDeep();
        return false;
    }
    ++depth;
    return true;
}

void QUV_expressionParser::TooDeep() {
    Error(QUV_PARSER_TOO_DEEP_MESSAGE);
    // Set even if an earlier error keeps its message, because the parsing loops test this flag to
    // unwind.
    tooDeep = true;
}

void QUV_expressionParser::Record(const QUV_expression* node, int32_t at) {
    if (positions != nullptr && node != nullptr) (*positions)[node] = at;
}

QUV_expression* QUV_expressionParser::Parse(const std::string& source, std::string* messageOut,
                                            int32_t* errorPositionOut, QUV_expressionPositions* positionsOut,
                                            QUV_extFunctionFactory* factoryIn) {
    // The text is borrowed, not copied, so source must stay alive and unchanged until Parse
    // returns.
    text = source.c_str();
    // The length stops at the first NUL, as the scanner does, even if the string holds more
    // characters.
    length = static_cast<int32_t>(std::strlen(text));
    position = 0;
    errorCount = 0;
    message = messageOut;
    errorPosition = errorPositionOut;
    positions = positionsOut;
    tokenStart = -1;
    factory = factoryIn;
    token = TOKEN_IDENTIFIER;
    number = 0.0;
    tokenText.clear();
    depth = 0;
    tooDeep = false;
    // Without this reset a parser used a second time would scan nothing, since NextToken returns
    // at once when ended is set.
    ended = false;
    userCalls.clear();

    NextToken();
    QUV_expression* root = nullptr;
    if (token == TOKEN_END) {
        // An unreadable first token also arrives here as TOKEN_END, but its own error was noted
        // first and is the one kept.
        Error("Empty expression");
    } else {
        root = ParseConditional();
        // Catches text left over after a whole expression, such as the second number in "1 2".
        if (token != TOKEN_END) Error("Invalid expression");
    }
    // The nesting search walks the tree, so it runs only when there were no errors and no operand
    // can be missing.
    if (errorCount == 0 && root != nullptr && !userCalls.empty()) {
        if (const QUV_extFunction* call = QUV_findCallNestingBeyond(*root, QUV_PARSER_MAX_DEPTH)) {
            for (const auto& [node, at] : userCalls) {
                // Error reports the current position, so it is moved back to the name of the
                // offending call.
                if (node == call) position = at;
            }
            Error(QUV_callTooDeepMessage(call->GetName()));
        }
    }
    if (errorCount > 0) {
        // Reading the terminating NUL moves position to length + 1. For "1+" the missing operand
        // is noted at 3 and clamped to 2.
        if (errorPosition != nullptr && *errorPosition > length) *errorPosition = length;
        delete root;
        return nullptr;
    }
    return root;
}

void QUV_expressionParser::NextToken() {
    // Once the end is reached, position may lie beyond the NUL, so another read would leave the
    // text.
    if (ended) return;
    // Bytes from 128 up are kept away from isspace, whose answer for them depends on the locale.
    // The cast matters because a negative char is not a valid argument.
    while (static_cast<unsigned char>(text[position]) < 128 && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    int c = static_cast<unsigned char>(text[position]);
    if (c != 0) ++position;
    if (c == 0) {
        // Past the terminating NUL, so that an error here is clamped to the text's length.
        ++position;
        token = TOKEN_END;
    } else if (c == '"') {
        tokenStart = position;
        // There is no escape for a quote: the next one closes the literal.
        const char* close = std::strchr(text + position, '"');
        if (close == nullptr) {
            position = length;
            Error("Invalid text literal, missing closing quote");
            token = TOKEN_END;
        } else {
            tokenText.assign(text + position, close);
            position = static_cast<int32_t>(close - text) + 1;
            token = TOKEN_TEXT;
        }
    } else if (std::isdigit(c) || c == '.') {
        tokenStart = position;
        const char* start = text + position - 1;
        char* end = nullptr;
        // strtod takes the longest prefix that forms a number, so "1e5" is one token, while "2x"
        // gives 2 and leaves x for the next call.
        number = std::strtod(start, &end);
        if (end == start) {
            // Reached for a point without digits; stepping back makes the error point at it.
            position -= 1;
            Error("Invalid numeric literal");
            token = TOKEN_END;
        } else {
            position = static_cast<int32_t>(end - text);
            token = TOKEN_NUMBER;
        }
    } else if (c == '<') {
        if (text[position] == '>') {
            ++position;
            token = TOKEN_NE;
        } else if (text[position] == '=') {
            ++position;
            token = TOKEN_LE;
        } else {
            token = '<';
        }
    } else if (c == '>') {
        if (text[position] == '=') {
            ++position;
            token = TOKEN_GE;
        } else {
            token = '>';
        }
    } else if (std::strchr("()*+,-/:=?^{}", c) != nullptr) {
        // These characters serve as their own token codes. The NUL was handled above, which
        // matters because strchr would also find the terminator of the list.
        token = c;
    } else if (QUV_isIdChar(static_cast<unsigned char>(c), true)) {
        // The first character is already consumed, so tokenStart is one past it; callers subtract
        // 1 to get the 0-based start.
        tokenStart = position;
        int32_t begin = position - 1;
        while (QUV_isIdChar(static_cast<unsigned char>(text[position]), false)) ++position;
        tokenText.assign(text + begin, text + position);
        token = TOKEN_IDENTIFIER;
    } else {
        Error("Invalid token");
        token = TOKEN_END;
    }
    // Scan errors also yield TOKEN_END, so callers that are still unwinding see a steady end
    // instead of new tokens.
    if (token == TOKEN_END) ended = true;
}

// Each call counts as one nesting level, and the error paths in the loop use break so that they
// still reach Leave. In "a ? b : c ? d : e" the call for the last branch takes all of "c ? d : e",
// which makes the operator right-associative.
QUV_expression* QUV_expressionParser::ParseConditional() {
    if (!Enter()) return nullptr;
    QUV_expression* c = ParseBinary(0);
    while (!tooDeep && token == '?') {
        NextToken();
        QUV_expression* a = ParseConditional();
        if (a == nullptr) {
            delete c;
            c = nullptr;
            break;
        }
        if (token != ':') {
            delete a;
            delete c;
            c = nullptr;
            Error("':' expected");
            break;
        }
        NextToken();
        QUV_expression* b = ParseConditional();
        if (b == nullptr) {
            delete a;
            delete c;
            c = nullptr;
            break;
        }
        c = new QUV_operatorConditional(c, a, b);
    }
    Leave();
    if (tooDeep) {
        delete c;
        return nullptr;
    }
    return c;
}

// A chain of one level's operators is read in a loop: its length is not nesting.
QUV_expression* QUV_expressionParser::ParseBinary(int level) {
    // Operands come from the next tighter level, so in "1+2*3" the right operand of + is the whole
    // product. The loop makes the tree so far the left operand of each new node: "10-4-3" becomes
    // (10-4)-3, which is 3.
    QUV_expression* x = level < 4 ? ParseBinary(level + 1) : ParseFactor();
    while (!tooDeep && isOperatorOfLevel(token, level)) {
        QUV_binaryOperator* node = QUV_makeBinaryOperator(token);
        NextToken();
        QUV_expression* right = level < 4 ? ParseBinary(level + 1) : ParseFactor();
        // Either operand may be null after an error. The node is still built, so that it owns
        // whatever was parsed and one delete frees it all.
        node->left = x;
        node->right = right;
        x = node;
    }
    if (tooDeep) {
        delete x;
        return nullptr;
    }
    return x;
}

QUV_expression* QUV_expressionParser::ParseFactor() {
    switch (token) {
        case TOKEN_NUMBER: {
            auto* node = new QUV_constant(number);
            // The position must be recorded before NextToken, which overwrites tokenStart.
            Record(node, tokenStart - 1);
            NextToken();
            return node;
        }
        case TOKEN_TEXT: {
            auto* node = new QUV_textLiteral(tokenText);
            Record(node, tokenStart - 1);
            NextToken();
            return node;
        }
        case '(': {
            NextToken();
            QUV_expression* inner = ParseConditional();
            if (token == ')') {
                NextToken();
                // May be null, as for "()", where the error has already been noted.
                return inner;
            }
            delete inner;
            Error("')' expected");
            return nullptr;
        }
        case '-': {
            NextToken();
            // A run of minus signs recurses without passing through ParseConditional, so it has to
            // count its own levels.
            if (!Enter()) return nullptr;
            QUV_expression* operand = ParseFactor();
            Leave();
            // No node is created for a minus; the sign of the operand is flipped, so two in a row
            // cancel out.
            if (operand != nullptr) operand->sign = -operand->sign;
            return operand;
        }
        case TOKEN_IDENTIFIER: {
            // Copied because NextToken reuses tokenText for the following name.
            std::string name = tokenText;
            int32_t namePosition = tokenStart - 1;
            NextToken();
            // A name followed by an opening parenthesis goes to the function hooks and is not
            // shown to CheckVariable.
            if (token == '(') return ParseCall(name, namePosition);
            std::string hookMessage;
            if (!CheckVariable(name, hookMessage)) {
                std::string text = "Invalid variable '";
                text += name;
                text += "': ";
                text += hookMessage;
                Error(text);
                return nullptr;
            }
            auto* variable = new QUV_variable(name);
            Record(variable, namePosition);
            if (token == '{') return ParseSubscript(variable);
            return variable;
        }
        default:
            Error("Factor expected");
            return nullptr;
    }
}

// Entered with the opening parenthesis as the current token. The node owns its arguments as they
// are added, so deleting it on a failure path frees them too.
QUV_expression* QUV_expressionParser::ParseCall(const std::string& name, int32_t namePosition) {
    QUV_function* node = nullptr;
    int32_t count = 0;
    bool atLeast = false;
    if (!CreateFunction(name, &node, &count, &atLeast) || node == nullptr) {
        std::string text = "Unknown function: ";
        text += name;
        Error(text);
        return nullptr;
    }
    Record(node, namePosition);
    // Only user functions are listed, since Parse needs these positions just for its check of
    // nesting through their bodies.
    if (dynamic_cast<const QUV_extFunction*>(node) != nullptr) userCalls.emplace_back(node, namePosition);
    NextToken();
    // Compared after the argument loop, so that an error from an earlier part of the text does not
    // count against this call.
    const int errorsBefore = errorCount;
    while (token != ')') {
        // A comma is required before each argument but the first. After "f(a," another argument
        // must follow, so "f(a,)" fails with a missing factor.
        if (!node->arguments.empty()) {
            if (token != ',') {
                delete node;
                Error("Comma expected in a function call");
                return nullptr;
            }
            NextToken();
        }
        node->AddArgument(ParseConditional());
        if (tooDeep) {
            delete node;
            return nullptr;
        }
    }
    NextToken();
    // An argument that failed may be missing or hold missing operands; the checks below look into
    // the arguments, and the error is already reported.
    if (errorCount > errorsBefore) {
        delete node;
        return nullptr;
    }
    int32_t given = static_cast<int32_t>(node->arguments.size());
    // With a count of 2, three arguments pass if it is a minimum and fail if it is exact.
    if (atLeast ? given < count : given != count) {
        std::string text = "Function ";
        text += node->GetName();
        text += atLeast ? " requires at least " : " requires ";
        text += std::to_string(count);
        text += count == 1 ? " parameter" : " parameters";
        // Deleted only after the message has taken the function's name from it.
        delete node;
        Error(text);
        return nullptr;
    }
    std::string hookMessage;
    if (!node->CheckArguments(hookMessage)) {
        delete node;
        Error(hookMessage);
        return nullptr;
    }
    hookMessage.clear();
    // Runs last, so the hook sees a call whose argument count and CheckArguments test have passed.
    QUV_function* accepted = CheckFunction(node, hookMessage);
    if (accepted == nullptr) {
        delete node;
        Error(hookMessage);
        return nullptr;
    }
    return accepted;
}

// Takes ownership of variable and deletes it on failure. The braces are parsed as an ordinary
// expression, then reduced to an optional index name and an integer offset: x{i-1} gives i and -1,
// x{3} gives no name and 3.
QUV_expression* QUV_expressionParser::ParseSubscript(QUV_variable* variable) {
    // Nothing inside the braces goes into the position map.
    QUV_expressionPositions* savedPositions = positions;
    // The subscript's nodes are deleted before this method returns, so map entries for them would
    // be dangling keys.
    positions = nullptr;
    NextToken();
    const int errorsBefore = errorCount;
    QUV_expression* s = ParseConditional();
    positions = savedPositions;
    // A failed operand leaves its operator without it; the error is already reported.
    if (s == nullptr || errorCount > errorsBefore) {
        delete s;
        delete variable;
        return nullptr;
    }
    if (token != '}') {
        delete s;
        delete variable;
        Error("'}' expected");
        return nullptr;
    }
    NextToken();

    const QUV_variable* index = nullptr;
    double offsetValue = 0.0;
    int kind = s->GetKind();
    if (kind == QUV_EXPR_VARIABLE) {
        index = static_cast<const QUV_variable*>(s);
    } else if (kind == QUV_EXPR_CONSTANT) {
        offsetValue = QUV_constantValue(s);
    } else if (kind == QUV_EXPR_PLUS || kind == QUV_EXPR_MINUS) {
        // Both operands exist here, because a subscript with any error was dropped above.
        auto* sum = static_cast<const QUV_binaryOperator*>(s);
        if (sum->left->GetKind() == QUV_EXPR_VARIABLE && sum->right->GetKind() == QUV_EXPR_CONSTANT) {
            index = static_cast<const QUV_variable*>(sum->left);
            offsetValue = QUV_constantValue(sum->right);
            if (kind == QUV_EXPR_MINUS) offsetValue = -offsetValue;
        } else {
            // The order is fixed as variable, then constant: "1+i" is refused, and so is "i+1+1",
            // whose left operand is itself a sum.
            kind = -1;
        }
    } else {
        kind = -1;
    }

    // The failures below share one clean-up. The shape is tested first because offsetValue means
    // nothing when kind is -1.
    const char* failure = nullptr;
    int32_t offset = 0;
    if (kind < 0) {
        failure = "Invalid subscript expression";
    } else if (!toSubscriptOffset(offsetValue, offset)) {
        failure = "Only integer constants are allowed in a subscript expression";
    } else if (index != nullptr && index->subscript != nullptr) {
        failure = "Nested subscript expressions are not allowed";
    }
    if (failure != nullptr) {
        delete s;
        delete variable;
        Error(failure);
        return nullptr;
    }
    // Must come before s is deleted, since index points into that tree.
    variable->SetSubscript(offset, index != nullptr ? index->name : std::string());
    delete s;
    return variable;
}
