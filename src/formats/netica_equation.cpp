#include "formats/netica_equation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/string_array.h"
#include "equations/equation_def.h"
#include "formats/network_format.h"

namespace {

struct Translation {
    const char* netica;
    int count;            // exactly n arguments; -n: at least n
    const char* library;  // the function that replaces it
    const int* map;       // position in the Netica call of each library argument; null keeps the order
};

// The described variable, the distributions' first argument, is dropped.
const int kDistributionMap[] = {1, 2, 3, 4};
const int kClipMap[] = {2, 0, 1};

// Sorted by the byte values of the Netica names, searched by bisection.
const Translation kTranslations[] = {
    {"BernoulliDist", 2, "Bernoulli", kDistributionMap},
    {"BetaDist", 3, "Beta", kDistributionMap},
    {"BinomialDist", 3, "Binomial", kDistributionMap},
    {"ExponentialDist", 2, "Exponential", kDistributionMap},
    {"LognormalDist", 3, "Lognormal", kDistributionMap},
    {"NormalDist", 3, "Normal", kDistributionMap},
    {"TriangularEnd3Dist", 4, "Triangular", kDistributionMap},
    {"UniformDist", 3, "Uniform", kDistributionMap},
    {"WeibullDist", 3, "Weibull", kDistributionMap},
    {"binomial", 2, "Combin", nullptr},
    {"clip", 3, "Trim", kClipMap},
    {"plus", -2, "Sum", nullptr},
};

const Translation* FindTranslation(const char* name) {
    const Translation* end = std::end(kTranslations);
    const Translation* found = std::lower_bound(std::begin(kTranslations), end, name,
                                                [](const Translation& t, const char* n) { return std::strcmp(t.netica, n) < 0; });
    return found != end && std::strcmp(found->netica, name) == 0 ? found : nullptr;
}

}  // namespace

bool NeticaExpressionParser::CreateFunction(const std::string& name, QUV_function** node, int32_t* count,
                                            bool* atLeast) {
    if (const Translation* t = FindTranslation(name.c_str())) {
        *node = new QUV_unknownFunction(name);
        *count = t->count < 0 ? -t->count : t->count;
        *atLeast = t->count < 0;
        return true;
    }
    return QUV_expressionParser::CreateFunction(name, node, count, atLeast);
}

QUV_function* NeticaExpressionParser::CheckFunction(QUV_function* node, std::string& message) {
    return TranslateFunction(node, message);
}

QUV_function* NeticaExpressionParser::TranslateFunction(QUV_function* node, std::string& message) {
    const Translation* t = FindTranslation(node->GetName());
    // A library call of the same name in other letter case is no Netica call.
    if (!t || dynamic_cast<QUV_unknownFunction*>(node) == nullptr) return node;
    int libraryCount = 0;
    bool libraryAtLeast = false;
    QUV_stdFunction* call = QUV_stdFunction::Create(t->library, &libraryCount, &libraryAtLeast);
    if (!call) {
        message = "Unexpected error in TranslateFunction";
        return nullptr;
    }
    const int given = static_cast<int>(node->arguments.size());
    const int moved = t->count < 0 ? given : std::abs(call->GetParameterCount());
    for (int i = 0; i < moved; ++i) {
        const int from = t->map ? t->map[i] : i;
        const QUV_expression* argument = from < given ? node->arguments[static_cast<size_t>(from)] : nullptr;
        call->AddArgument(argument ? argument->Clone() : nullptr);
    }
    delete node;
    return call;
}

namespace {

// ". The equation of node 'Y' on line 31 cannot be <what>[ at position n]: "Y=X+$1"": where a refused
// equation stands, after the refusal's own text. A long equation is cut, on a whole character.
std::string EquationPlace(const char* nodeId, int line, const std::string& text, const char* what, int position) {
    constexpr std::size_t kShown = 120;
    std::string shown = text.substr(0, kShown);
    if (shown.size() < text.size()) {
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
        shown += "...";
    }
    std::string place = std::string(". The equation of node '") + nodeId + "'";
    if (line > 0) place += " on line " + std::to_string(line);
    place += std::string(" cannot be ") + what;
    if (position >= 0) place += " at position " + std::to_string(position);
    return place + ": \"" + shown + "\"";
}

}  // namespace

int BuildEquation(QUV_fileFormat& speaker, QUV_equation& def, const char* nodeId, int line, const std::string& text,
                  const QUV_doubleArray& levels, const QUV_idArray& states) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return speaker.ReportError(
            -2, ("Can't find the '=' sign in equation" + EquationPlace(nodeId, line, text, "read", -1)).c_str());
    }
    NeticaExpressionParser parser;
    std::string message;
    int32_t position = -1;
    QUV_expression* parsed = parser.Parse(text.substr(equals + 1), &message, &position, nullptr, nullptr);
    if (!parsed) {
        // The position in the whole equation, counted as the XML reader counts it.
        const int at = position >= 0 ? position + static_cast<int>(equals) + 1 : -1;
        return speaker.ReportError(-2, (message + EquationPlace(nodeId, line, text, "read", at)).c_str());
    }
    std::string rhs;
    parsed->ToString(rhs);
    delete parsed;
    // A refused equation is logged by the definition itself; the reader says which and where.
    int status = def.SetEquation(std::string(nodeId) + "=(" + rhs + ")", nullptr, &message);
    if (status != 0) {
        return speaker.ReportError(status, (message + EquationPlace(nodeId, line, text, "set", -1)).c_str());
    }
    const int h = levels.GetSize();
    if (h < 2) return 0;
    std::vector<QUV_equationInterval> intervals;
    const bool labelled = states.GetSize() == h - 1;
    for (int i = 0; i + 1 < h; ++i) intervals.push_back({labelled ? states.At(i) : "", levels[i + 1]});
    status = def.SetDiscIntervals(intervals, levels[0], levels[h - 1]);
    if (status != 0) return speaker.ReportErrorFormat(status, "Can't set discretization intervals for node [%s]", nodeId);
    return 0;
}
