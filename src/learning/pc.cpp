#include "learning/pc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "learning/correlation_cache.h"
#include "learning/count_cache.h"
#include "learning/dataset.h"
#include "learning/independence_tests.h"
#include "learning/progress.h"

namespace {

bool Tick(QUV_progress* progress) { return !progress || progress->Tick(nullptr, -1); }

// Knowledge names variables by index; one beyond the data set would be written outside the pattern.
bool KnowledgeFits(const QUV_bkKnowledge& bk, int n, std::string& reason) {
    auto outside = [&](int index) {
        if (index >= 0 && index < n) return false;
        reason = "PC: background knowledge names variable " + std::to_string(index) + ", but the data set has " +
                 std::to_string(n) + " variables";
        return true;
    };
    for (const auto* arcs : {&bk.forcedArcs, &bk.forbiddenArcs}) {
        for (const auto& arc : *arcs) {
            if (outside(arc.first) || outside(arc.second)) return false;
        }
    }
    for (const auto& entry : bk.tiers) {
        if (outside(entry.first)) return false;
    }
    return true;
}

// What the knowledge asks of each ordered pair once its parts are weighed against one another: an arc
// that is forbidden, or leads into an earlier tier, is forbidden; a forced arc holds unless it is
// forbidden (a forbidden arc wins over a forced one) or the opposite arc is forced too (then either
// may be learned). A pair with any of these is locked: the orientation rules leave it as the knowledge
// set it, so that the pattern, and the network made of it, keep the knowledge.
class KnowledgeCells {
public:
    KnowledgeCells(const QUV_bkKnowledge& bk, int n) : n_(static_cast<size_t>(n)) {
        if (bk.forcedArcs.empty() && bk.forbiddenArcs.empty() && bk.tiers.empty()) return;
        forced_.assign(n_ * n_, 0);
        forbidden_.assign(n_ * n_, 0);
        for (const auto& [from, to] : bk.forcedArcs) forced_[At(from, to)] = 1;
        for (const auto& [from, to] : bk.forbiddenArcs) forbidden_[At(from, to)] |= kByArc;
        std::vector<int> tier(n_, 0);
        std::vector<int> tiered;
        for (const auto& [v, t] : bk.tiers) {
            if (tier[static_cast<size_t>(v)] == 0 && t != 0) tiered.push_back(v);
            tier[static_cast<size_t>(v)] = t;
        }
        // Only a variable of a tier other than 0 has a neighbour in another tier.
        for (int a : tiered) {
            for (size_t b = 0; b < n_; ++b) {
                const int ta = tier[static_cast<size_t>(a)], tb = tier[b];
                if (ta > tb) forbidden_[At(a, static_cast<int>(b))] |= kByTiers;
                if (tb > ta) forbidden_[At(static_cast<int>(b), a)] |= kByTiers;
            }
        }
    }
    bool Empty() const { return forced_.empty(); }
    bool Forbidden(int a, int b) const { return !Empty() && forbidden_[At(a, b)]; }
    // A forced arc the knowledge keeps: not forbidden, and the opposite arc is not kept forced too.
    bool Forced(int a, int b) const { return Kept(a, b) && !Kept(b, a); }
    // A forced arc a forbidden one overrules.
    bool Overruled(int a, int b) const { return !Empty() && forced_[At(a, b)] && forbidden_[At(a, b)]; }
    // A forced arc that only the tiers overrule: it stands until arrows into earlier tiers are removed.
    bool OverruledByTiers(int a, int b) const { return Overruled(a, b) && forbidden_[At(a, b)] == kByTiers; }
    bool Locked(int a, int b) const {
        return Forbidden(a, b) || Forbidden(b, a) || Forced(a, b) || Forced(b, a);
    }
    // A forced arc no forbidden arc or tier overrules, whether or not the opposite arc is kept too.
    bool Kept(int a, int b) const { return !Empty() && forced_[At(a, b)] && !forbidden_[At(a, b)]; }

private:
    static constexpr char kByArc = 1;
    static constexpr char kByTiers = 2;
    size_t At(int a, int b) const { return static_cast<size_t>(a) * n_ + static_cast<size_t>(b); }
    size_t n_;
    std::vector<char> forced_;
    std::vector<char> forbidden_;
};

// The ids of a directed path of the pattern that closes a cycle, "a -> b -> a"; the pattern has one.
std::string CycleText(const QUV_pattern& pattern, const QUV_dataset& data) {
    const int n = pattern.GetSize();
    auto arc = [&](int a, int b) {
        return a != b && pattern.GetEdge(a, b) == QUV_pattern::DIRECTED && pattern.GetEdge(b, a) != QUV_pattern::DIRECTED;
    };
    for (int start = 0; start < n; ++start) {
        // Breadth first from start: the first arc back into start closes a shortest cycle through it.
        std::vector<int> from(static_cast<size_t>(n), -1);
        std::vector<int> queue{start};
        from[static_cast<size_t>(start)] = start;
        for (size_t q = 0; q < queue.size(); ++q) {
            const int v = queue[q];
            for (int k = 0; k < n; ++k) {
                if (!arc(v, k)) continue;
                if (k == start) {
                    std::vector<int> path{start};
                    for (int u = v; u != start; u = from[static_cast<size_t>(u)]) path.push_back(u);
                    path.push_back(start);
                    std::reverse(path.begin() + 1, path.end() - 1);
                    std::string text;
                    for (size_t i = 0; i < path.size(); ++i) {
                        text += (i ? " -> " : "") + data.GetVariableId(path[i]);
                    }
                    return text;
                }
                if (from[static_cast<size_t>(k)] >= 0) continue;
                from[static_cast<size_t>(k)] = v;
                queue.push_back(k);
            }
        }
    }
    return {};
}

// A forced arc from a variable to itself, or a one-way forced arc x -> y whose end leads back to x
// along kept forced arcs, a pair forced both ways taken in either direction, as "x -> y -> ... -> x";
// empty when there is none. A pair forced both ways may be learned either way, and alone it is no
// cycle; but one way round it closes a cycle with the other arcs, and the score-based learners refuse
// such knowledge: so does PC.
std::string CycleThroughOpposedPairs(const KnowledgeCells& cells, const QUV_bkKnowledge& bk, const QUV_dataset& data) {
    const size_t n = static_cast<size_t>(data.GetNumberOfVariables());
    std::vector<std::vector<int>> next(n);
    for (const auto& [from, to] : bk.forcedArcs) {
        if (from == to && cells.Kept(from, to)) return data.GetVariableId(from) + " -> " + data.GetVariableId(to);
        if (cells.Kept(from, to)) next[static_cast<size_t>(from)].push_back(to);
    }
    std::vector<int> back(n, -1);
    std::vector<int> queue;
    for (const auto& [x, y] : bk.forcedArcs) {
        if (x == y || !cells.Forced(x, y)) continue;
        // Breadth first from y: the first time x is reached closes a shortest cycle through x -> y.
        std::fill(back.begin(), back.end(), -1);
        queue.assign(1, y);
        back[static_cast<size_t>(y)] = y;
        for (size_t q = 0; q < queue.size() && back[static_cast<size_t>(x)] < 0; ++q) {
            for (int k : next[static_cast<size_t>(queue[q])]) {
                if (back[static_cast<size_t>(k)] >= 0) continue;
                back[static_cast<size_t>(k)] = queue[q];
                queue.push_back(k);
            }
        }
        if (back[static_cast<size_t>(x)] < 0) continue;
        std::vector<int> path{x};
        for (int v = x; v != y; v = back[static_cast<size_t>(v)]) path.push_back(back[static_cast<size_t>(v)]);
        std::string text = data.GetVariableId(x);
        for (auto it = path.rbegin(); it != path.rend(); ++it) text += " -> " + data.GetVariableId(*it);
        return text;
    }
    return {};
}

// The forced arcs the knowledge keeps, refused when they can close a directed cycle: no structure
// could hold them all, or only one that drops a forced arc of a pair forced both ways.
bool ForcedArcsFit(const KnowledgeCells& cells, const QUV_bkKnowledge& bk, const QUV_dataset& data,
                   std::string& reason) {
    if (cells.Empty()) return true;
    const int n = data.GetNumberOfVariables();
    QUV_pattern forced;
    forced.SetSize(n);
    for (const auto& [a, b] : bk.forcedArcs) {
        if (cells.Forced(a, b)) forced.SetEdge(a, b, QUV_pattern::DIRECTED);
    }
    std::string cycle = forced.HasCycle() ? CycleText(forced, data) : CycleThroughOpposedPairs(cells, bk, data);
    if (cycle.empty()) return true;
    reason = "PC: forced arcs form a directed cycle: " + cycle;
    return false;
}

// The reason PC refuses its settings, or an empty text. A significance level of 0 or less declares
// independence on every p-value above 0, and one that is not a number decides no test. One of 1 or
// more finds no independence, so the complete graph is kept; a negative maximum adjacency, like 0, runs
// depth 0 alone.
std::string CheckSettings(const QUV_pc& pc) {
    if (!(pc.significance > 0.0)) return "PC: significance level must be a number greater than 0";
    return {};
}

// Whether PC can learn from the data: 0, or -1 (-4 for a cell that names no state) with the reason.
int CheckData(const QUV_dataset& data, std::string& reason) {
    auto refuse = [&](std::string text) {
        reason = std::move(text);
        return -1;
    };
    const int records = data.GetNumberOfRecords();
    if (records < 3) return refuse("PC: too few data points");
    const int n = data.GetNumberOfVariables();
    if (n < 2) return refuse("PC: too few variables");
    int discrete = 0;
    for (int v = 0; v < n; ++v) discrete += data.IsDiscrete(v) ? 1 : 0;
    if (discrete != 0 && discrete != n) {
        return refuse("PC: a mix of continuous and discrete variables is not allowed");
    }

    auto value = [&](int v, int r) {
        return data.IsDiscrete(v) ? static_cast<double>(data.GetInt(v, r)) : static_cast<double>(data.GetFloat(v, r));
    };
    std::vector<char> changes(static_cast<size_t>(n), 0);
    int unchanged = n;
    for (int r = 1; r < records && unchanged > 0; ++r) {
        for (int v = 0; v < n; ++v) {
            // A NaN compares unequal, so it counts as a change.
            if (!changes[static_cast<size_t>(v)] && !(value(v, 0) == value(v, r))) {
                changes[static_cast<size_t>(v)] = 1;
                --unchanged;
            }
        }
    }
    if (unchanged > 0) {
        std::string text = "PC: constant not allowed:";
        for (int v = 0; v < n; ++v) {
            if (!changes[static_cast<size_t>(v)]) text += " " + data.GetVariableId(v);
        }
        return refuse(text);
    }
    for (int v = 0; v < n; ++v) {
        const QUV_datasetVariable& var = data.GetVariable(v);
        for (int r = 0; r < records; ++r) {
            const bool missing = var.discrete ? data.GetInt(v, r) == var.missingInt : data.IsMissingFloat(v, r, var.missingFloat);
            if (missing) return refuse("PC: missing values not allowed");
        }
    }
    return 0;
}

// The data as the counts read them: a discrete variable without state names has its distinct values
// as states, as the learners that build nodes read it, so that how far apart two values lie or
// whether one is negative makes no difference. `copy` holds the renamed data when some variable
// needs it. 0, or -4 for a cell that names no state of its variable, with the reason.
int CountedData(const QUV_dataset& data, std::optional<QUV_dataset>& copy, const QUV_dataset*& counted,
                std::string& reason) {
    counted = &data;
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
        if (!data.IsDiscrete(v) || !data.GetStateNames(v).empty()) continue;
        if (!copy) copy.emplace(data);
        copy->NameDistinctValues(v);
    }
    if (copy) counted = &*copy;
    // The counts index by cell value: a cell that names no state would address outside them.
    return counted->CheckStateCodes(&reason);
}

bool Contains(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Path marks of the search from a towards b (depth 2 and more): the vertices reached from a, and which
// of them lead on to b, with the edge a - b taken out.
class PathMarks {
public:
    PathMarks(QUV_pattern& pattern, int a, int b)
        : pattern_(pattern), b_(b), visited_(static_cast<size_t>(pattern.GetSize()), 0),
          leads_(static_cast<size_t>(pattern.GetSize()), 0) {
        pattern.SetEdge(a, b, QUV_pattern::NONE);
        pattern.SetEdge(b, a, QUV_pattern::NONE);
        Search(a, -1);
        pattern.SetEdge(a, b, QUV_pattern::UNDIRECTED);
        pattern.SetEdge(b, a, QUV_pattern::UNDIRECTED);
    }
    // Visited and leading to b, or never visited.
    bool Allowed(int v) const { return visited_[static_cast<size_t>(v)] == leads_[static_cast<size_t>(v)]; }

private:
    // Depth first from v: a vertex leads on to b when it is adjacent to b (it is not searched further
    // then) or when a neighbour other than the one it was reached from does, as far as the search knows
    // when it looks; a vertex met again answers what it knows of itself by then. The path can be as
    // long as the pattern is large, so the search keeps its own stack.
    void Search(int start, int startFrom) {
        struct Frame {
            int v;
            int from;
            int next;
        };
        std::vector<Frame> open;
        auto enter = [&](int v, int from) {
            if (visited_[static_cast<size_t>(v)]) return leads_[static_cast<size_t>(v)] != 0;
            visited_[static_cast<size_t>(v)] = 1;
            if (pattern_.GetEdge(v, b_) != QUV_pattern::NONE) {
                leads_[static_cast<size_t>(v)] = 1;
                return true;
            }
            open.push_back({v, from, 0});
            return false;
        };
        enter(start, startFrom);
        while (!open.empty()) {
            Frame& frame = open.back();
            if (frame.next >= pattern_.GetSize()) {
                const int done = frame.v;
                open.pop_back();
                if (!open.empty() && leads_[static_cast<size_t>(done)]) leads_[static_cast<size_t>(open.back().v)] = 1;
                continue;
            }
            const int k = frame.next++;
            if (k == frame.from || pattern_.GetEdge(frame.v, k) == QUV_pattern::NONE) continue;
            const int v = frame.v;
            if (enter(k, v)) leads_[static_cast<size_t>(v)] = 1;
        }
    }

    const QUV_pattern& pattern_;
    int b_;
    std::vector<char> visited_;
    std::vector<char> leads_;
};

}  // namespace

// Sets every pair the knowledge speaks for as it asks, after the knowledge steps: a kept forced arc
// is directed; so is one only the tiers overrule, until the arrows into earlier tiers are removed
// after the colliders; a pair whose forced arc a forbidden arc overrules, or that is forbidden both
// ways, has no edge (as those steps leave it); a pair forbidden one way is directed the other way
// where it has an edge. Such pairs are locked for the orientation rules that follow.
static void LockKnowledge(const KnowledgeCells& rules, QUV_pattern& pattern, QUV_pcLocks& locks) {
    if (rules.Empty()) return;
    const int n = pattern.GetSize();
    locks = QUV_pcLocks(n);
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            if (!rules.Locked(a, b)) continue;
            locks.Set(a, b);
            locks.Set(b, a);
            const bool adjacent = pattern.IsAdjacent(a, b);
            const bool forbidAB = rules.Forbidden(a, b), forbidBA = rules.Forbidden(b, a);
            if (rules.Forced(a, b)) {
                pattern.Orient(a, b);
            } else if (rules.Forced(b, a)) {
                pattern.Orient(b, a);
            } else if (rules.OverruledByTiers(a, b)) {
                pattern.Orient(a, b);
            } else if (rules.OverruledByTiers(b, a)) {
                pattern.Orient(b, a);
            } else if ((forbidAB && forbidBA) || rules.Overruled(a, b) || rules.Overruled(b, a) || !adjacent) {
                pattern.SetEdge(a, b, QUV_pattern::NONE);
                pattern.SetEdge(b, a, QUV_pattern::NONE);
            } else if (forbidAB) {
                pattern.Orient(b, a);
            } else {
                pattern.Orient(a, b);
            }
        }
    }
}

void QUV_pc::SearchSeparatingSet(QUV_pattern& pattern, QUV_correlationCache* correlations, int depth, int a, int b,
                                 QUV_countCache* counts, bool discrete, double& bestP, std::vector<int>& separatingSet,
                                 double& statistic, QUV_pcSkipMarks& marks, QUV_pcTally* tally) const {
    std::unique_ptr<PathMarks> paths;
    if (depth >= 2) paths = std::make_unique<PathMarks>(pattern, a, b);
    const int variables = discrete ? counts->variableCount : correlations->GetNumberOfVariables();
    std::vector<int> candidates;
    for (int v = 0; v < variables; ++v) {
        if (v == a || v == b || pattern.GetEdge(a, v) != QUV_pattern::UNDIRECTED) continue;
        if (Contains(conditioningExclusions, v) || (paths && !paths->Allowed(v))) continue;
        candidates.push_back(v);
    }
    const int k = static_cast<int>(candidates.size());
    if (k < depth) return;

    // Subsets as positions into the candidates, in lexicographic order.
    std::vector<int> position(static_cast<size_t>(depth));
    std::iota(position.begin(), position.end(), 0);
    std::vector<int> subset(static_cast<size_t>(depth));
    bool tested = false;
    while (true) {
        for (int i = 0; i < depth; ++i) subset[static_cast<size_t>(i)] = candidates[static_cast<size_t>(position[static_cast<size_t>(i)])];
        double p;
        if (discrete) {
            double value = 0.0;
            p = QUV_g2Test(*counts, a, b, subset, &value);
            if (p > -1.0) statistic = value;
        } else {
            p = QUV_fisherZTest(*correlations, a, b, subset);
        }
        tested = tested || p > -1.0;
        if (tally) ++tally->tests;
        if (p > significance && p > bestP) {
            bestP = p;
            separatingSet = subset;
        }
        int i = depth - 1;
        while (i >= 0 && position[static_cast<size_t>(i)] == k - depth + i) --i;
        if (i < 0) break;
        ++position[static_cast<size_t>(i)];
        for (int j = i + 1; j < depth; ++j) position[static_cast<size_t>(j)] = position[static_cast<size_t>(j - 1)] + 1;
    }
    if (!tested) marks.Set(a, b);
}

bool QUV_pc::TestPair(QUV_pattern& pattern, QUV_correlationCache* correlations, int depth, int x, int y,
                      std::vector<int>& separatingSet, QUV_countCache* counts, bool discrete, double& association,
                      QUV_pcSkipMarks& marks, QUV_pcTally* tally) const {
    if (tally) ++tally->pairDecisions;
    double pX = 0.0, pY = 0.0, statisticX = 0.0, statisticY = 0.0;
    std::vector<int> setX, setY;
    if (!marks.Get(x, y)) {
        SearchSeparatingSet(pattern, correlations, depth, x, y, counts, discrete, pX, setX, statisticX, marks, tally);
    }
    // At depth 0 both ends would try the same empty set.
    if (depth > 0 && !marks.Get(y, x)) {
        SearchSeparatingSet(pattern, correlations, depth, y, x, counts, discrete, pY, setY, statisticY, marks, tally);
    }
    association = std::max(statisticX, statisticY);
    separatingSet = pX > pY ? std::move(setX) : std::move(setY);
    return pX > 0.0 || pY > 0.0;
}

int QUV_pc::Learn(const QUV_dataset& data, QUV_pattern& learned, QUV_progress* progress, std::string* message,
                  QUV_pcTally* tally) const {
    std::string reason = CheckSettings(*this);
    int status = reason.empty() ? CheckData(data, reason) : -1;
    std::optional<QUV_dataset> renamed;
    const QUV_dataset* counted = &data;
    if (status == 0 && data.IsDiscrete(0)) status = CountedData(data, renamed, counted, reason);
    QUV_bkKnowledge matched;
    const QUV_bkKnowledge& knowledge = bkKnowledge.ForColumns(data, matched);
    if (status == 0 && !KnowledgeFits(knowledge, data.GetNumberOfVariables(), reason)) status = -1;
    std::optional<KnowledgeCells> rules;
    if (status == 0) {
        rules.emplace(knowledge, data.GetNumberOfVariables());
        if (!ForcedArcsFit(*rules, knowledge, data, reason)) status = -1;
    }
    auto refuse = [&] {
        if (message) *message = reason;
        return -1;
    };
    if (status != 0) {
        if (message) *message = reason;
        return status;
    }
    if (!Tick(progress)) return -99;
    // The run works on a pattern of its own: a refusal after the tests leaves the caller's untouched, a
    // cancellation hands over what the run had reached.
    QUV_pattern pattern;
    auto cancelled = [&] {
        learned = std::move(pattern);
        return -99;
    };
    const int n = data.GetNumberOfVariables();
    pattern.SetSize(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i != j) pattern.SetEdge(i, j, QUV_pattern::UNDIRECTED);
        }
    }
    if (!Tick(progress)) return cancelled();

    const bool discrete = data.IsDiscrete(0);
    std::unique_ptr<QUV_countCache> counts;
    std::unique_ptr<QUV_correlationCache> correlations;
    int depthLimit;
    if (discrete) {
        counts = std::make_unique<QUV_countCache>(*counted);
        if (cacheLimit != 0) counts->limit = static_cast<uint64_t>(cacheLimit);
        depthLimit = static_cast<int>(std::log2(0.2 * counts->GetNumberOfRecords()) - 2.0);
    } else {
        correlations = std::make_unique<QUV_correlationCache>(data);
        if (cacheLimit != 0) correlations->SetMemoryBudget(static_cast<uint64_t>(cacheLimit));
        depthLimit = maxAdjacency;
    }
    const size_t sn = static_cast<size_t>(n);
    QUV_pcSeparatingSets separatingSets(sn * sn);
    std::vector<double> association(sn * sn, 0.0), sums(sn, 0.0);
    std::vector<int> remaining(sn, n - 1);
    QUV_pcSkipMarks marks(n);
    std::vector<int> order(sn);
    std::iota(order.begin(), order.end(), 0);

    auto now = [this] {
        return clock ? clock()
                     : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const double start = now();
    auto timeUp = [&] { return maxSearchTime > 0 && now() - start > maxSearchTime; };
    bool stopped = false;
    std::vector<int> separatingSet;
    for (int depth = 0; !stopped; ++depth) {
        for (int i = 0; i + 1 < n && !stopped; ++i) {
            for (int j = i + 1; j < n && !stopped; ++j) {
                const int x = order[static_cast<size_t>(i)], y = order[static_cast<size_t>(j)];
                if (pattern.GetEdge(x, y) == QUV_pattern::NONE) continue;
                if (depth >= remaining[static_cast<size_t>(x)] && depth >= remaining[static_cast<size_t>(y)]) continue;
                double statistic = 0.0;
                const size_t xy = static_cast<size_t>(x) * sn + static_cast<size_t>(y);
                const size_t yx = static_cast<size_t>(y) * sn + static_cast<size_t>(x);
                if (TestPair(pattern, correlations.get(), depth, x, y, separatingSet, counts.get(), discrete, statistic, marks,
                             tally)) {
                    pattern.SetEdge(x, y, QUV_pattern::NONE);
                    pattern.SetEdge(y, x, QUV_pattern::NONE);
                    separatingSets[xy] = separatingSet;
                    separatingSets[yx] = separatingSet;
                    if (depth > 0) {
                        sums[static_cast<size_t>(x)] -= association[xy];
                        sums[static_cast<size_t>(y)] -= association[xy];
                    }
                    association[xy] = association[yx] = 0.0;
                    --remaining[static_cast<size_t>(x)];
                    --remaining[static_cast<size_t>(y)];
                } else if (depth == 0) {
                    association[xy] = association[yx] = statistic;
                    sums[static_cast<size_t>(x)] += statistic;
                    sums[static_cast<size_t>(y)] += statistic;
                }
                if (timeUp()) {
                    stopped = true;
                } else if (!Tick(progress)) {
                    return cancelled();
                }
            }
        }
        if (discrete) {
            // Ties go by variable index so that runs repeat exactly.
            std::sort(order.begin(), order.end(), [&](int a, int b) {
                const double sa = sums[static_cast<size_t>(a)], sb = sums[static_cast<size_t>(b)];
                return sa != sb ? sa < sb : a < b;
            });
        }
        if (!(depth < n - 2 && depth < maxAdjacency && depth < depthLimit)) break;
    }

    for (const auto& [from, to] : knowledge.forcedArcs) pattern.Orient(from, to);
    for (const auto& [from, to] : knowledge.forbiddenArcs) {
        pattern.SetEdge(from, to, QUV_pattern::NONE);
        if (pattern.GetEdge(to, from) == QUV_pattern::UNDIRECTED) pattern.SetEdge(to, from, QUV_pattern::DIRECTED);
    }
    std::vector<int> tier(sn, 0);
    for (const auto& [v, t] : knowledge.tiers) tier[static_cast<size_t>(v)] = t;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i != j && pattern.GetEdge(i, j) == QUV_pattern::UNDIRECTED && pattern.GetEdge(j, i) == QUV_pattern::UNDIRECTED &&
                tier[static_cast<size_t>(i)] < tier[static_cast<size_t>(j)]) {
                pattern.Orient(i, j);
            }
        }
    }
    QUV_pcLocks locks;
    LockKnowledge(*rules, pattern, locks);

    if (!QUV_pcOrientColliders(pattern, separatingSets, progress, &locks)) return cancelled();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i != j && pattern.GetEdge(i, j) == QUV_pattern::DIRECTED && tier[static_cast<size_t>(j)] < tier[static_cast<size_t>(i)]) {
                pattern.SetEdge(i, j, QUV_pattern::NONE);
            }
        }
    }
    QUV_pcBreakCycles(pattern, &locks);
    // What cycle is left runs along locked arcs alone: the knowledge orients the learned edges into it.
    if (!rules->Empty() && pattern.HasCycle()) {
        reason = "PC: background knowledge leaves the learned edges no orientation without a directed cycle: " +
                 CycleText(pattern, data);
        return refuse();
    }
    if (!QUV_pcPropagate(pattern, progress)) return cancelled();
    learned = std::move(pattern);
    return 0;
}

bool QUV_pcOrientColliders(QUV_pattern& pattern, const QUV_pcSeparatingSets& separatingSets, QUV_progress* progress,
                           const QUV_pcLocks* locks) {
    const int n = pattern.GetSize();
    auto locked = [&](int a, int b) { return locks && locks->Get(a, b); };
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            if (!Tick(progress)) return false;
            if (x == z || !pattern.IsAdjacent(x, z)) continue;
            for (int y = x + 1; y < n; ++y) {
                if (y == z || !pattern.IsAdjacent(y, z) || pattern.IsAdjacent(x, y)) continue;
                if (Contains(separatingSets[static_cast<size_t>(x) * static_cast<size_t>(n) + static_cast<size_t>(y)], z)) continue;
                // A locked pair keeps what the knowledge set, so a collider half it forbids is not made.
                // An arrowhead already at x or y stays: contradicting colliders leave a bidirected edge.
                for (const int end : {x, y}) {
                    if (locked(end, z)) continue;
                    pattern.SetEdge(end, z, QUV_pattern::DIRECTED);
                    if (pattern.GetEdge(z, end) == QUV_pattern::UNDIRECTED) pattern.SetEdge(z, end, QUV_pattern::NONE);
                }
            }
        }
    }
    return true;
}

void QUV_pcBreakCycles(QUV_pattern& pattern, const QUV_pcLocks* locks) {
    // Turning arrows into undirected edges only removes directed paths, so pairs in either order see the
    // same answer and a pattern without cycles is left as it is.
    if (!pattern.HasCycle()) return;
    const int n = pattern.GetSize();
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (locks && locks->Get(i, j)) continue;
            if (pattern.IsPath(i, j) && pattern.IsPath(j, i)) {
                pattern.SetEdge(i, j, QUV_pattern::UNDIRECTED);
                pattern.SetEdge(j, i, QUV_pattern::UNDIRECTED);
            }
        }
    }
}

bool QUV_pcPropagate(QUV_pattern& pattern, QUV_progress* progress) {
    const int n = pattern.GetSize();
    auto apart = [&](int a, int b) { return pattern.GetEdge(a, b) == QUV_pattern::NONE && pattern.GetEdge(b, a) == QUV_pattern::NONE; };
    bool changed = true;
    while (changed) {
        if (!Tick(progress)) return false;
        changed = false;
        for (int z = 0; z < n; ++z) {
            for (int x = 0; x + 1 < n; ++x) {
                if (x == z) continue;
                for (int y = x + 1; y < n; ++y) {
                    if (y == z) continue;
                    const int xz = pattern.GetEdge(x, z), yz = pattern.GetEdge(y, z);
                    if (xz == QUV_pattern::DIRECTED && yz == QUV_pattern::UNDIRECTED && apart(x, y) && !pattern.IsPath(y, z)) {
                        pattern.Orient(z, y);
                        changed = true;
                    } else if (yz == QUV_pattern::DIRECTED && xz == QUV_pattern::UNDIRECTED && apart(x, y) &&
                               !pattern.IsPath(x, z)) {
                        pattern.Orient(z, x);
                        changed = true;
                    }
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                if (pattern.GetEdge(i, j) != QUV_pattern::UNDIRECTED) continue;
                const bool forward = pattern.IsPath(i, j), backward = pattern.IsPath(j, i);
                if (forward && !backward) {
                    pattern.Orient(i, j);
                    changed = true;
                } else if (backward && !forward) {
                    pattern.Orient(j, i);
                    changed = true;
                }
            }
        }
    }
    return true;
}
