#include "learning/bayesian_search.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "core/node_arrangement.h"
#include "learning/dataset.h"
#include "learning/parameter_estimation.h"
#include "learning/progress.h"
#include "learning/structure_search.h"

namespace {

constexpr uint8_t kFree = 0;
constexpr uint8_t kForced = 1;
constexpr uint8_t kForbidden = 2;

// Whether the forced cells (value 1) can close a directed cycle in a starting graph. Two forced arcs in
// opposite directions are no cycle: the starting graph keeps the one that runs forward in its random
// order. Such a pair can still be turned either way, so a one-way forced arc x -> y closes a cycle when
// y leads back to x along forced cells, pairs taken in either direction: then some order makes the
// starting graph cyclic. A forced arc from a variable to itself is a cycle. The forced cells form
// strongly connected components (Tarjan, iterative); a one-way arc inside one of them is the cycle.
bool ForcedCycle(const std::vector<uint8_t>& matrix, int n) {
    const size_t sn = static_cast<size_t>(n);
    auto forced = [&](size_t x, size_t y) { return matrix[x * sn + y] == kForced; };
    for (size_t i = 0; i < sn; ++i) {
        if (forced(i, i)) return true;
    }
    constexpr int kUnseen = -1;
    std::vector<int> index(sn, kUnseen), low(sn, 0), component(sn, kUnseen);
    std::vector<uint8_t> onStack(sn, 0);
    std::vector<size_t> tarjanStack;
    std::vector<std::pair<size_t, size_t>> callStack;  // (variable, next column to look at)
    int counter = 0, components = 0;
    for (size_t start = 0; start < sn; ++start) {
        if (index[start] != kUnseen) continue;
        callStack.assign(1, {start, 0});
        index[start] = low[start] = counter++;
        tarjanStack.push_back(start);
        onStack[start] = 1;
        while (!callStack.empty()) {
            auto& [x, next] = callStack.back();
            if (next < sn) {
                const size_t y = next++;
                if (y == x || !forced(x, y)) continue;
                if (index[y] == kUnseen) {
                    index[y] = low[y] = counter++;
                    tarjanStack.push_back(y);
                    onStack[y] = 1;
                    callStack.emplace_back(y, 0);
                } else if (onStack[y]) {
                    low[x] = std::min(low[x], index[y]);
                }
                continue;
            }
            const size_t done = x;
            callStack.pop_back();
            if (!callStack.empty()) {
                const size_t parent = callStack.back().first;
                low[parent] = std::min(low[parent], low[done]);
            }
            if (low[done] == index[done]) {
                size_t member;
                do {
                    member = tarjanStack.back();
                    tarjanStack.pop_back();
                    onStack[member] = 0;
                    component[member] = components;
                } while (member != done);
                ++components;
            }
        }
    }
    for (size_t x = 0; x < sn; ++x) {
        for (size_t y = 0; y < sn; ++y) {
            if (x != y && forced(x, y) && !forced(y, x) && component[x] == component[y]) return true;
        }
    }
    return false;
}

// The knowledge as an n x n matrix, empty without constraints. Knowledge that cannot be honoured (an
// index outside the columns, forced arcs in a cycle) is refused with a message: the search would write
// outside the matrix, or start from cyclic graphs that allow no move and lose an arc.
int BuildKnowledgeMatrix(const QUV_bkKnowledge& bk, int n, const std::string& learner, std::vector<uint8_t>& matrix,
                         std::string& message) {
    matrix.clear();
    if (bk.forcedArcs.empty() && bk.forbiddenArcs.empty() && bk.tiers.empty()) return 0;
    auto outside = [&](int index) {
        if (index >= 0 && index < n) return false;
        message = learner + ": background knowledge names variable " + std::to_string(index) +
                  ", but the data set has " + std::to_string(n) + " variables";
        return true;
    };
    for (const auto* arcs : {&bk.forcedArcs, &bk.forbiddenArcs}) {
        for (const auto& a : *arcs) {
            if (outside(a.first) || outside(a.second)) return -1;
        }
    }
    for (const auto& entry : bk.tiers) {
        if (outside(entry.first)) return -1;
    }
    const size_t sn = static_cast<size_t>(n);
    matrix.assign(sn * sn, kFree);
    for (size_t i = 0; i < sn; ++i) matrix[i * sn + i] = kForbidden;
    for (const auto& a : bk.forcedArcs) matrix[static_cast<size_t>(a.first) * sn + a.second] = kForced;
    for (const auto& a : bk.forbiddenArcs) matrix[static_cast<size_t>(a.first) * sn + a.second] = kForbidden;
    for (const auto& p : bk.tiers) {
        for (const auto& q : bk.tiers) {
            if (p.second > q.second) matrix[static_cast<size_t>(p.first) * sn + q.first] = kForbidden;
        }
    }
    if (ForcedCycle(matrix, n)) {
        message = learner + ": forced arcs form a directed cycle";
        return -1;
    }
    return 0;
}

// A directed path from b to a along arcs (cells of 1 whose reverse is not 1); true when b is a.
bool HasPath(const std::vector<int16_t>& m, size_t n, int b, int a, std::vector<uint8_t>& seen,
             std::vector<int>& stack) {
    if (a == b) return true;
    std::fill(seen.begin(), seen.end(), 0);
    stack.assign(1, b);
    seen[static_cast<size_t>(b)] = 1;
    while (!stack.empty()) {
        const size_t x = static_cast<size_t>(stack.back());
        stack.pop_back();
        for (size_t y = 0; y < n; ++y) {
            if (seen[y] || m[x * n + y] != 1 || m[y * n + x] == 1) continue;
            if (static_cast<int>(y) == a) return true;
            seen[y] = 1;
            stack.push_back(static_cast<int>(y));
        }
    }
    return false;
}

// A random starting graph: arcs forward in a random order of the variables, each with probability p, no
// variable above maxParents counted parents. With a template (the knowledge matrix widened) its forced
// arcs stay, forbidden cells get no arc, and a random arc is added only when it closes no cycle with them.
void RandomGraph(QUV_randomGenerator& generator, int maxParents, double p, std::vector<int16_t>& m, int n) {
    const size_t sn = static_cast<size_t>(n);
    const bool withTemplate = !m.empty();
    if (!withTemplate) m.assign(sn * sn, 0);
    if (p > 0) {
        std::vector<int> list(sn), order;
        for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = i;
        for (int k = n; k >= 1; --k) {
            const int at = generator.UniformInt(static_cast<uint32_t>(k));
            order.push_back(list[static_cast<size_t>(at)]);
            list.erase(list.begin() + at);
        }
        std::vector<int> parents(sn, 0);
        auto cell = [&](int x, int y) -> int16_t& { return m[static_cast<size_t>(x) * sn + static_cast<size_t>(y)]; };
        if (withTemplate) {
            for (int u = 0; u < n; ++u) {
                for (int v = u + 1; v < n; ++v) {
                    const int a = order[static_cast<size_t>(u)], b = order[static_cast<size_t>(v)];
                    if (cell(a, b) != 1) continue;
                    if (cell(b, a) == 1) cell(b, a) = 0;
                    ++parents[static_cast<size_t>(b)];
                }
            }
            std::vector<uint8_t> seen(sn);
            std::vector<int> stack;
            for (int u = 0; u < n; ++u) {
                for (int v = u + 1; v < n; ++v) {
                    const int a = order[static_cast<size_t>(u)], b = order[static_cast<size_t>(v)];
                    if (parents[static_cast<size_t>(b)] >= maxParents || cell(a, b) != 0) continue;
                    if (cell(b, a) != 0 && cell(b, a) != 2) continue;
                    const double x = generator.Uniform();
                    if (x < p && !HasPath(m, sn, b, a, seen, stack)) {
                        cell(a, b) = 1;
                        ++parents[static_cast<size_t>(b)];
                    }
                }
            }
        } else {
            for (int u = 0; u < n; ++u) {
                for (int v = u + 1; v < n; ++v) {
                    const int a = order[static_cast<size_t>(u)], b = order[static_cast<size_t>(v)];
                    if (parents[static_cast<size_t>(b)] >= maxParents) continue;
                    if (generator.Uniform() < p) {
                        cell(a, b) = 1;
                        ++parents[static_cast<size_t>(b)];
                    }
                }
            }
        }
    }
    for (int16_t& c : m) {
        if (c != 1) c = 0;
    }
}

}  // namespace

int QUV_bayesianSearch::Learn(const QUV_dataset& data, QUV_network& net, QUV_progress* progress, double* bestScore,
                              int* bestIteration, double* logLikelihood) const {
    auto tick = [&](const char* text, double percentage) { return !progress || progress->Tick(text, percentage); };
    if (!tick("Bayesian Search: initializing...", -1)) return -99;
    QUV_logger& log = net.GetLogger();
    // A refusal names the learner the caller ran.
    const std::string learner = greedyThickThinning ? "Greedy Thick Thinning" : "Bayesian Search";
    int status = data.ValidateForLearning(log, 3, 2, learner.c_str());
    if (status != 0) return status;
    auto refuse = [&](const char* reason) { return log.Log(-1, (learner + ": " + reason).c_str()); };
    // The score takes logarithms of both and of the prior link probability's complement.
    if (priorSampleSize <= 0) return refuse("prior sample size must be greater than 0");
    if (!(priorLinkProbability > 0.0 && priorLinkProbability < 1.0)) {
        return refuse("prior link probability must lie strictly between 0 and 1");
    }
    // A count of parents cannot be negative, and a uniform draw is compared with the link probability.
    if (maxParents < 0) return refuse("maximum number of parents must not be negative");
    if (!(linkProbability >= 0.0 && linkProbability <= 1.0)) {
        return refuse("link probability must lie between 0 and 1");
    }
    const int n = data.GetNumberOfVariables();
    std::vector<uint8_t> matrix;
    std::string message;
    QUV_bkKnowledge matched;
    if (BuildKnowledgeMatrix(bkKnowledge.ForColumns(data, matched), n, learner, matrix, message) != 0) {
        return log.Log(-1, message.c_str());
    }

    if (const std::string why = data.NodeIdRefusal(); !why.empty()) return log.Log(-2, (learner + ": " + why).c_str());
    QUV_dataset copy(data);
    copy.PrepareNetwork(net);
    std::vector<QUV_dataMatch> matches;
    status = copy.MatchNetwork(net, matches, message);
    // Preparing replaced the network's content, its logger included.
    if (status != 0) return net.GetLogger().Log(status, message.c_str());

    if (!tick("Bayesian Search: searching...", -1)) return -99;
    QUV_structureSearch search;
    search.Init(net, copy, matches, iterationCount, &matrix, linkProbability, priorLinkProbability, maxParents,
                priorSampleSize, seed, maxSearchTime, cacheLimit);

    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    std::vector<int16_t> templateGraph(matrix.begin(), matrix.end());
    std::vector<int16_t> start, best(cells, 0);
    double runBest = std::numeric_limits<double>::lowest();
    int runBestIteration = -1;
    auto iterate = [&](int a) {
        if (!matrix.empty()) {
            start = templateGraph;
            RandomGraph(search.GetGenerator(), maxParents, linkProbability, start, n);
        } else if (a == 0) {
            start.assign(cells, 0);
        } else {
            start.clear();
            RandomGraph(search.GetGenerator(), maxParents, linkProbability, start, n);
        }
        search.SetGraph(start);
        if (greedyThickThinning) {
            search.Climb({QUV_searchGraph::kDelete, QUV_searchGraph::kReverse});
            search.ResetMoveCache();
            search.Climb({QUV_searchGraph::kAdd, QUV_searchGraph::kReverse});
        } else {
            search.Climb({});
        }
        if (search.GetCurrentScore() > runBest) {
            runBest = search.GetCurrentScore();
            best = search.GetCurrent();
            runBestIteration = a;
        }
    };

    if (greedyThickThinning) {
        iterate(0);
    } else if (maxSearchTime <= 0) {
        for (int a = 0; a < iterationCount; ++a) {
            iterate(a);
            if (!tick(nullptr, (a + 1) * 100.0 / (iterationCount + 1))) return -99;
        }
    } else {
        auto now = [this] { return clock ? clock() : static_cast<double>(std::time(nullptr)); };
        const double started = now();
        for (int a = 0;; ++a) {
            iterate(a);
            const double elapsed = now() - started;
            if (elapsed >= maxSearchTime) break;
            if (!tick(nullptr, elapsed * 100.0 / maxSearchTime)) return -99;
        }
    }

    const QUV_intArray& handles = search.GetHandles();
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
            if (best[static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(k)] == 1) {
                net.AddArc(handles[j], handles[k]);
            }
        }
    }

    if (!tick("Bayesian Search: learning parameters...", -1)) return -99;
    if (bestScore) *bestScore = runBest;
    if (bestIteration) *bestIteration = runBestIteration;
    status = QUV_estimateParameters(net, copy, matches, logLikelihood, 0.0);
    if (status != 0) return status;
    if (arrangeNodes) {
        QUV_arrangeOptions options;
        options.horizontal = false;
        options.spacing = 30;
        options.useFixedSize = true;
        options.width = 72;
        options.height = 48;
        net.ArrangeLayered(&options);
    }
    return 0;
}
