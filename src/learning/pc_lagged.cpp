// PC for continuous series given at several lags (QUV_pc::LearnLagged, declared in pc.h).

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "learning/correlation_cache.h"
#include "learning/dataset.h"
#include "learning/pc.h"
#include "learning/progress.h"

namespace {

// True means go on. A null progress object never cancels, so callers can run without one.
bool Tick(QUV_progress* progress) { return !progress || progress->Tick(nullptr, -1); }

// Writes both cells of the pair, so an edge set or removed here stays symmetric. One-directional
// marks come later, from the orientation steps.
void Connect(QUV_pattern& pattern, int a, int b, int code) {
    pattern.SetEdge(a, b, code);
    pattern.SetEdge(b, a, code);
}

// The id of a kept slot in the lagged data set: the slot column's id less its last three characters.
std::string ShortenedId(const std::string& id) { return id.size() < 3 ? id : id.substr(0, id.size() - 3); }

}  // namespace

// Works in place on whatever edges the pattern holds on entry, so LearnLagged can call it again
// after each stage adds edges. An edge removed at one depth is gone at once and no longer supplies
// neighbours for the pairs tested after it.
int QUV_pc::PruneSkeleton(QUV_correlationCache& correlations, QUV_pattern& pattern,
                          QUV_pcSeparatingSets& separatingSets) const {
    const int n = pattern.GetSize();
    // An empty mark table skips nothing, so both ends of a pair are searched afresh at each depth
    // that searches them.
    QUV_pcSkipMarks none;
    std::vector<int> separatingSet;
    for (int depth = 0;; ++depth) {
        for (int x = 0; x < n; ++x) {
            for (int y = x + 1; y < n; ++y) {
                if (!pattern.IsAdjacent(x, y)) continue;
                double association = 0.0;
                if (!TestPair(pattern, &correlations, depth, x, y, separatingSet, nullptr, false, association, none)) continue;
                Connect(pattern, x, y, QUV_pattern::NONE);
                // Stored under both orders, since the collider step looks the set up by ordered
                // pair.
                separatingSets[static_cast<size_t>(x) * static_cast<size_t>(n) + static_cast<size_t>(y)] = separatingSet;
                separatingSets[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)] = separatingSet;
            }
        }
        // The max keeps the bound at 0 for patterns of fewer than two variables, so the equality
        // is met at depth 0. With n = 12 and maxAdjacency = 8 the last depth is 8; with n = 5 it
        // is 3.
        if (depth == std::max(n, 2) - 2 || !(depth < maxAdjacency)) break;
    }
    return 0;
}

int QUV_pc::LearnLagged(const QUV_dataset& data, int lagCount, std::vector<std::vector<int>>& slotMap,
                        QUV_pattern& pattern, QUV_dataset* lagged, QUV_progress* progress) const {
    // Refused before anything runs: a negative lag count has no slot layout, a discrete column gives the
    // correlation cache no matrix, and the slot columns are copied to fixed indices of the lagged data set.
    if (lagCount < 0 || (lagged && lagged->GetNumberOfVariables() > 0)) return -1;
    const int n = data.GetNumberOfVariables();
    for (int v = 0; v < n; ++v) {
        if (data.IsDiscrete(v)) return -1;
    }
    // Each variable takes two columns per slot. With n = 12 and lagCount = 2, m = 12 / 3 / 2 = 2;
    // variable 1 in slot 1 then has its companion in column 5 and its slot column in 7. Too few
    // columns give m = 0, and the loops over variables do nothing.
    const int m = n / (lagCount + 1) / 2;
    auto slot = [&](int j, int k) { return LaggedColumn(m, j, k, 2); };
    auto companion = [&](int j, int k) { return LaggedColumn(m, j, k, 1); };
    // Highest slot index still in use per variable, inclusive: limit 2 stands for slots 0, 1 and
    // 2.
    std::vector<int> lagLimit(static_cast<size_t>(m), lagCount);

    QUV_correlationCache correlations(data);
    QUV_pattern work;
    work.SetSize(n);
    QUV_pcSeparatingSets separatingSets(static_cast<size_t>(n) * static_cast<size_t>(n));
    QUV_pcSkipMarks none;

    for (int stage = 0; stage <= lagCount; ++stage) {
        for (int i = 0; i < m; ++i) {
            // A variable whose limit was fixed in an earlier stage adds no further slot.
            if (lagLimit[static_cast<size_t>(i)] < stage) continue;
            const int x = slot(i, stage);
            for (int j = 0; j < m; ++j) {
                for (int k = 0; k <= std::min(lagLimit[static_cast<size_t>(j)], stage); ++k) {
                    // Only edges touching a slot of the current stage are added, so edges that
                    // earlier stages pruned between lower slots are not brought back.
                    if (slot(j, k) != x) Connect(work, x, slot(j, k), QUV_pattern::UNDIRECTED);
                }
            }
        }
        // Up to the id check below, results live only in local objects, so cancelling here leaves
        // the caller's outputs untouched.
        if (!Tick(progress)) return -99;
        PruneSkeleton(correlations, work, separatingSets);
        if (!Tick(progress)) return -99;

        // A slot that its companion column explains makes the later slots of that variable redundant.
        for (int i = 0; i < m; ++i) {
            for (int k = 0; k < lagLimit[static_cast<size_t>(i)] && k <= stage; ++k) {
                const int e = companion(i, k), o = slot(i, k);
                // The companion joins the graph only for this test. It has no other edges, and the
                // edge is taken out again whatever the result, so companions never take part in
                // pruning or orientation.
                Connect(work, e, o, QUV_pattern::UNDIRECTED);
                for (int depth = 0; depth <= maxAdjacency; ++depth) {
                    std::vector<int> separatingSet;
                    double association = 0.0;
                    if (!TestPair(work, &correlations, depth, e, o, separatingSet, nullptr, false, association, none)) continue;
                    // Set to the current stage, not to k, which stops growth from the next stage
                    // on.
                    lagLimit[static_cast<size_t>(i)] = stage;
                    for (int later = k + 1; later <= lagCount; ++later) {
                        for (int g = 0; g < n; ++g) Connect(work, slot(i, later), g, QUV_pattern::NONE);
                    }
                    // The first depth that finds independence settles the matter; larger
                    // conditioning sets are not tried.
                    break;
                }
                Connect(work, e, o, QUV_pattern::NONE);
            }
        }
    }

    // Edges among lower slots go; every other edge at a lower slot points away from it.
    for (int j = 0; j < m; ++j) {
        // The strict bound leaves out each variable's slot at its limit, so edges with such a slot
        // at either end survive.
        for (int k = 0; k < lagLimit[static_cast<size_t>(j)]; ++k) {
            for (int j2 = 0; j2 < m; ++j2) {
                for (int k2 = 0; k2 < lagLimit[static_cast<size_t>(j2)]; ++k2) Connect(work, slot(j, k), slot(j2, k2), QUV_pattern::NONE);
            }
        }
    }
    if (!Tick(progress)) return -99;
    for (int i = 0; i < m; ++i) {
        for (int k = 0; k < lagLimit[static_cast<size_t>(i)]; ++k) {
            const int z = slot(i, k);
            for (int g = 0; g < n; ++g) {
                // The other end is always a slot at its variable's limit, because edges between
                // two lower slots were just removed. No edge is therefore claimed from both ends.
                if (work.GetEdge(z, g) == QUV_pattern::UNDIRECTED) work.Orient(z, g);
            }
        }
    }
    if (!Tick(progress)) return -99;
    // Must run before the slots are renumbered, as the separating sets are indexed by the columns
    // of the working graph.
    QUV_pcOrientColliders(work, separatingSets, nullptr);
    if (!Tick(progress)) return -99;

    // The lagged data set must receive one variable per kept slot at its index.
    if (lagged) {
        std::set<std::string> ids;
        for (int j = 0; j < m; ++j) {
            for (int k = 0; k <= lagLimit[static_cast<size_t>(j)]; ++k) {
                const std::string id = ShortenedId(data.GetVariableId(slot(j, k)));
                // Ids "rate_t0" and "rate_t1" both shorten to "rate" and are refused. Checking
                // before slotMap and pattern are written keeps a refusal free of side effects.
                if (!id.empty() && !ids.insert(id).second) return -1;
            }
        }
    }

    slotMap.assign(static_cast<size_t>(m), {});
    std::vector<std::pair<int, int>> kept;  // (variable, slot) in output order
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k <= lagLimit[static_cast<size_t>(j)]; ++k) {
            // The size of kept before the append is the new index. Limits 1 and 0 for two
            // variables give the map {0, 1}, {2}.
            slotMap[static_cast<size_t>(j)].push_back(static_cast<int>(kept.size()));
            kept.emplace_back(j, k);
        }
    }
    const int g = static_cast<int>(kept.size());
    pattern.SetSize(0);
    pattern.SetSize(g);
    for (int a = 0; a < g; ++a) {
        for (int b = 0; b < g; ++b) {
            // Copies each ordered cell separately, so the direction of an edge survives the
            // renumbering.
            pattern.SetEdge(a, b, work.GetEdge(slot(kept[static_cast<size_t>(a)].first, kept[static_cast<size_t>(a)].second),
                                               slot(kept[static_cast<size_t>(b)].first, kept[static_cast<size_t>(b)].second)));
        }
    }
    if (lagged && g > 0) {
        const int records = data.GetNumberOfRecords();
        for (int a = 0; a < g; ++a) {
            const int column = slot(kept[static_cast<size_t>(a)].first, kept[static_cast<size_t>(a)].second);
            lagged->AddFloatVariable(ShortenedId(data.GetVariableId(column)), std::numeric_limits<float>::quiet_NaN());
            lagged->SetNumberOfRecords(records);
            // Writing to index a relies on the data set having been empty on entry, so that
            // variable a of the output is the a-th one added.
            for (int r = 0; r < records; ++r) lagged->SetFloat(a, r, data.GetFloat(column, r));
        }
    }
    if (!Tick(progress)) return -99;
    // Cycles are broken first, since propagation follows directed paths to choose its directions.
    QUV_pcBreakCycles(pattern);
    // A cancellation from here on returns with the slot map, the pattern and the lagged data
    // already filled in.
    if (!QUV_pcPropagate(pattern, progress)) return -99;
    return 0;
}
