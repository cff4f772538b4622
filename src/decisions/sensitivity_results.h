#pragma once

// Sensitivity of posteriors (and, in influence diagrams, of expected utilities) to single parameters.
//
// For a target t, one of its outcomes o and one cell θ of the table of a node n (the probability of
// one outcome of n for one configuration of its parents; the other cells of that configuration are
// rescaled proportionally to keep summing to 1 - θ):
//     P(t = o | e)(θ) = (a·θ + b) / (c·θ + d),
// the numerator being P(t = o, e) and the denominator P(e) as functions of θ. The sensitivity is the
// derivative at the table's value θ0: (a·d - b·c) / (c·θ0 + d)². In an influence diagram the target is
// a utility or MAU node, the numerator is its expected utility times P(e) in its own units, and for a
// cell of a utility table or a MAU weight the quantity is linear (a·x + b, no c and d).
//
// Tables are shaped like the node's definition table and empty for a node the analysis did not
// reach. Cells whose θ is 0 or 1 hold IEEE infinities or NaNs; they are left out of the maxima.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/double_matrix.h"

class QUV_network;

// Tables indexed by node handle, of which an analysis fills a few (those of the nodes its target's
// part of the network holds): a handle without one reads as the empty table, and only the tables made
// take room. References to a table stay valid while the tables live.
class QUV_nodeTables {
public:
    QUV_nodeTables() = default;
    QUV_nodeTables(const QUV_nodeTables& other) { *this = other; }
    QUV_nodeTables& operator=(const QUV_nodeTables& other);
    QUV_nodeTables(QUV_nodeTables&&) noexcept = default;
    QUV_nodeTables& operator=(QUV_nodeTables&&) noexcept = default;

    size_t size() const { return slots_.size(); }
    // handles slots; the tables of the handles kept stay, those beyond are dropped.
    void resize(size_t handles);
    // Room for count more tables, made in one block.
    void Reserve(size_t count);
    // The table of handle h, made empty on first use.
    QUV_doubleMatrix& operator[](size_t h);
    // The table of handle h; the empty table when none was made.
    const QUV_doubleMatrix& operator[](size_t h) const;

private:
    std::vector<int> slots_;                // per handle: its table's place among those made, or -1
    std::vector<QUV_doubleMatrix*> made_;   // per place: the table
    // The tables, in blocks, so that making one moves none; the last block's first unused one.
    std::vector<std::unique_ptr<QUV_doubleMatrix[]>> blocks_;
    size_t unused_ = 0;
    QUV_doubleMatrix* next_ = nullptr;
};

struct QUV_sensitivityOutcome {
    QUV_nodeTables derivatives;  // per node handle
    QUV_nodeTables coeffA;
    QUV_nodeTables coeffB;
    std::vector<double> nodeMax;  // largest finite |derivative| per node
};

struct QUV_sensitivityTarget {
    std::vector<QUV_sensitivityOutcome> outcomes;
    QUV_nodeTables coeffC;  // per node handle, shared by the outcomes
    QUV_nodeTables coeffD;
    std::vector<double> nodeMax;
    double max = 0.0;
    // P(configuration of the target and its parents, e), shaped like the target's definition table;
    // the influence-diagram analysis reads the parents' distribution from it.
    QUV_doubleMatrix family;

    // outcomeCount outcome entries, every per-node vector with handleCount entries.
    void Resize(int outcomeCount, int handleCount);
};

struct QUV_sensitivityScenario {
    std::map<int, QUV_sensitivityTarget> targets;
    std::vector<double> nodeMax;
    double max = 0.0;
    // The targets that got no entry, each with why its posterior cannot move ("B holds evidence", "B
    // is certain to be State1 given the evidence").
    std::map<int, std::string> dropped;
};

// The maxima of one result (nodeMax and max at every level), from its derivative tables; with
// outcomesKnown from the outcomes' nodeMax, which the caller filled as it wrote the tables.
void QUV_summarizeSensitivity(QUV_sensitivityScenario& result, bool outcomesKnown = false);

// A key of the read operations: the target handle in the low 32 bits, its outcome in the high 32.
inline int64_t QUV_sensitivityKey(int target, int outcome) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(target)) |
                                (static_cast<uint64_t>(static_cast<uint32_t>(outcome)) << 32));
}

class QUV_sensitivityResults {
public:
    QUV_sensitivityResults() = default;
    QUV_sensitivityResults(const QUV_sensitivityResults&) = delete;
    QUV_sensitivityResults& operator=(const QUV_sensitivityResults&) = delete;

    void Clear();
    // An influence diagram: the analysis of every decision scenario (the network is left with the
    // values of policy evaluation); its status, -3 when no scenario produced a result. A Bayesian
    // network: one result for its targets; 0 with no result when the analysis found nothing to do,
    // the analysis's status when it failed (-3 no target without evidence, -42 a join tree too big).
    int Calculate(QUV_network& net, bool perTarget);

    // The derivative table of (target, outcome) at the node in the current scenario; null when there
    // is none (no current scenario, no such target or outcome, a node handle the results do not know).
    const QUV_doubleMatrix* FindCoefficients(int node, int64_t key) const;
    // out becomes [a, b] when the quantity is linear in the node's cells, [a, b, c, d] otherwise; empty
    // when there is no result for the key or the node.
    void GetNodeSensitivity(int node, int64_t key, std::vector<const QUV_doubleMatrix*>& out) const;
    // -2 for an index outside the slots. Until a scenario is selected, the reads of an influence
    // diagram's target use its own scenario (targetSlots); afterwards every read uses the selected one.
    int SelectScenario(int index);
    bool HasScenario(int index) const;
    double GetMaxSensitivity() const;
    double GetNodeMaxSensitivity(int node) const;
    double GetOutcomeNodeMaxSensitivity(int node, int64_t key) const;
    void GetTargetOutcomes(std::vector<int64_t>& out) const;

    // True when the handle named a node at the calculation and now names none or another one (a new
    // node in the freed slot): the results hold nothing about the node it names now.
    bool IsStale(const QUV_network& net, int handle) const;
    // Whether what lays out the results of (target, source) changed since the calculation: the
    // target's outcomes, or the source's table (its outcomes, its parents, their outcomes), outcomes
    // inserted, deleted, reordered or renamed. The results then describe outcomes and cells that are
    // not the ones the caller names; why says which node changed and how.
    bool LayoutChanged(const QUV_network& net, int target, int source, std::string& why) const;
    // Why the target got no entry in the scenario its reads use; null when it has one, or was never
    // a target of the analysis.
    const std::string* GetDropReason(int target) const;
    // Why the results hold no tables of the node although the analysis reached it (a table that
    // several slices of a dynamic network read); null when nothing was refused.
    const std::string* GetRefusal(int node) const;

    const std::vector<int>& GetScenarioNodes() const { return scenarioNodes; }
    int GetScenarioCount() const { return static_cast<int>(scenarios.size()); }
    int GetCurrentIndex() const { return currentIndex; }

    // Filled by the analyses.
    QUV_sensitivityScenario* current = nullptr;
    int currentIndex = 0;
    std::vector<std::unique_ptr<QUV_sensitivityScenario>> scenarios;
    std::vector<int> scenarioNodes;
    // The serial of the node in each slot at the calculation (0 for an empty slot).
    std::vector<std::uint64_t> nodeSerials;
    // The nodes whose tables the analysis cannot describe, with the reason (see GetRefusal).
    std::map<int, std::string> refusals;
    // Per target of an influence diagram, the scenario its reads use: the first that reaches the first
    // cell of its expected-utility table the evidence leaves possible.
    std::map<int, int> targetSlots;
    // What laid out each node's table at the calculation, by handle: fingerprints of its outcome
    // identifiers and of its parents list.
    struct Layout {
        std::uint64_t outcomes = 0;
        std::uint64_t parents = 0;
    };
    std::vector<Layout> layouts;

private:
    const QUV_sensitivityTarget* FindTarget(int64_t key, const QUV_sensitivityOutcome** outcome) const;
    int CalculateFor(QUV_network& net, bool perTarget);
    // The scenario the reads of the target use.
    const QUV_sensitivityScenario* ScenarioOf(int target) const;
    bool selected_ = false;
};

// The Bayesian-network analysis: one result for every target without evidence. 0; -3 when there is
// no such target; -42 when a join tree cannot be built. out is null on failure.
// With asBeliefUpdating (the analysis of a Bayesian network; the analysis of an influence diagram
// reads its working copy's scenarios as they come) the evidence counts as belief updating counts it:
// evidence that cannot happen, wherever it lies, is refused with -43 (logged per node as the update
// logs it); propagated evidence counts as far as the component build deduces it itself, whether
// relevance marked it or not; a target whose outcome the build finds certain gets no entry (also one
// that a likelihood ruling out every other outcome makes so), and a node such a likelihood makes
// certain places its children's tables as that outcome's evidence does.
//
// With sources only the tables of the nodes it marks are computed, and every per-node vector has
// sources->handles entries (the analysis of a dynamic network reads the tables of the nodes of slice 0
// and outside the plate only): then, where it costs fewer propagations and gives each target the
// evidence its own component gives it, the coefficients come from one propagation per configuration
// of each marked table's family, for all targets at once.
struct QUV_sensitivitySources {
    int handles = 0;
    std::vector<unsigned char> wanted;  // per handle below handles
};
int QUV_computeSensitivity(QUV_network& net, bool perTarget, std::unique_ptr<QUV_sensitivityScenario>& out,
                           bool asBeliefUpdating = false, const QUV_sensitivitySources* sources = nullptr);

// The influence-diagram analysis, into results (cleared before). 0, -43 for evidence that cannot
// happen, or -3 when no scenario produced a result, logged with the first scenario whose analysis
// failed and why.
int QUV_computeDecisionSensitivity(QUV_sensitivityResults& results, QUV_network& net);

// The analysis of a network solved unrolled (QUV_network::IsSolvedUnrolled), into results (cleared
// before): that of its unrolled network, every slice's evidence and tables included, read back in the
// network's handles. The tables of a plate target hold one block per slice, slice first (in a slice
// whose posterior p does not depend on the node: derivative 0, a = 0, b = p, c = 0, d = 1). A node
// whose own table several slices read gets no tables and a refusal that says so. The status of the
// unrolled network's analysis, or of unrolling.
int QUV_computeTemporalSensitivity(QUV_sensitivityResults& results, QUV_network& net, bool perTarget);
