#pragma once

// Netica equations: the text of a Netica equation node turned into this engine's equation. The
// right side is parsed with the engine's expression parser, renaming the Netica functions that the
// function library knows under another name or with other arguments (the distributions, which name
// the described variable first; "binomial", "clip" and "plus"); the node's discretization comes from
// the Netica levels and state names.

#include <string>

#include "equations/expression_parser.h"

class QUV_doubleArray;
class QUV_equation;
class QUV_fileFormat;
class QUV_idArray;

class NeticaExpressionParser : public QUV_expressionParser {
public:
    // A Netica name of the translation table (exact letter case) becomes a placeholder call with the
    // Netica parameter count; any other name is looked up in the function library.
    bool CreateFunction(const std::string& name, QUV_function** node, int32_t* count, bool* atLeast) override;
    // TranslateFunction.
    QUV_function* CheckFunction(QUV_function* node, std::string& message) override;
    // The library call that replaces a Netica call, with the arguments mapped; other calls unchanged.
    // Null (with the message) when the library function cannot be made.
    QUV_function* TranslateFunction(QUV_function* node, std::string& message);
};

// Gives the equation node its equation from the Netica text "<left side> = <right side>" and, with
// two levels or more, the discretization intervals between them (labelled by the states when there is
// one state per interval). 0, or -2 / the equation's status with the message reported to speaker, the
// node, the file's line (from 1; 0 when unknown) and the equation named after it.
int BuildEquation(QUV_fileFormat& speaker, QUV_equation& def, const char* nodeId, int line, const std::string& text,
                  const QUV_doubleArray& levels, const QUV_idArray& states);
