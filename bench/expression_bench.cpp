// Evaluates a bound expression of about 20 nodes over three variables ten million times and prints the
// time per evaluation. The variables change every round so the work cannot be hoisted out of the loop.

#include <chrono>
#include <cstdio>
#include <string>

#include "equations/eval_context.h"
#include "equations/expression.h"
#include "equations/expression_parser.h"
#include "equations/expression_visitor.h"

int main() {
    const std::string text = "(a*b + 3.5*c - a/2) * (b - 1) + (c > a ? a^2 : -b) - 0.25*c*c";
    std::string message;
    int32_t position = -1;
    QUV_expression* tree = QUV_parseExpression(text, &position, &message);
    if (tree == nullptr) {
        std::fprintf(stderr, "parse failed: %s at %d\n", message.c_str(), position);
        return 1;
    }
    QUV_evalContext context(3);
    int32_t a = context.AddVariable("a");
    int32_t b = context.AddVariable("b");
    int32_t c = context.AddVariable("c");
    QUV_bindExpression(*tree, context);

    const long rounds = 10000000;
    double checksum = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < rounds; ++i) {
        context.values[a] = static_cast<double>(i & 1023) * 0.001;
        context.values[b] = 1.5 - static_cast<double>(i & 511) * 0.002;
        context.values[c] = static_cast<double>(i % 7);
        checksum += tree->GetValue(&context);
    }
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%s\n%ld evaluations, %.2f ns per evaluation (checksum %.6g)\n", text.c_str(), rounds,
                elapsed.count() / static_cast<double>(rounds), checksum);
    delete tree;
    return 0;
}
