/*
 * Holds the results of a sensitivity analysis and answers reads on them. Calculate empties the
 * object, notes each slot's node serial, runs the analysis that suits the network and then
 * fingerprints the layouts. IsStale and LayoutChanged later compare a network with those notes.
 * Reads by key pick a scenario, then a target and outcome in it, and then index the tables by node
 * handle. The tables sit in blocks that do not move, and the maxima are built upwards from outcome
 * to target to scenario.
 */
#include "decisions/sensitivity_results.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "equations/equation_def.h"
#include "inference/join_tree.h"

namespace {

// A NaN or an infinity leaves the running maximum alone, so a table with only such cells keeps the
// starting 0.
double LargestFinite(double current, double x) { return std::isfinite(x) && x > current ? x : current; }

// Fingerprints of layouts: each value mixed into the running one (the multiplier of 64-bit FNV).
std::uint64_t Mix(std::uint64_t h, std::uint64_t value) { return (h ^ value) * 0x100000001b3ULL; }

constexpr std::uint64_t kFingerprintStart = 0xcbf29ce484222325ULL;

// The outcomes a target's results are laid out by (a discretized equation node's are its intervals):
// their identifiers and their count.
std::uint64_t OutcomeFingerprint(const QUV_node& node) {
    std::uint64_t h = kFingerprintStart;
    int count = 0;
    auto add = [&](const char* id) {
        // A null identifier hashes like an empty one, since a string_view must not be built from
        // null. std::hash need only agree within one run of the program, so fingerprints must not
        // be stored and compared across runs.
        h = Mix(h, std::hash<std::string_view>{}(id ? std::string_view(id) : std::string_view()));
        ++count;
    };
    if (node.GetDefinition()->GetType() == QUV_TYPE_EQUATION) {
        for (const QUV_equationInterval& i : static_cast<const QUV_equation*>(node.GetDefinition())->GetDiscIntervals()) {
            add(i.id.c_str());
        }
    } else if (const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds()) {
        for (int i = 0; i < ids->GetSize(); ++i) add(ids->At(i));
    }
    // A node with neither intervals nor outcome identifiers still gets a fingerprint, that of zero
    // outcomes.
    return Mix(h, static_cast<std::uint64_t>(count));
}

// Depends on order as well as membership: parents 3, 5 and parents 5, 3 lay a table out
// differently and so hash differently.
std::uint64_t ParentFingerprint(const QUV_node& node) {
    const QUV_intArray& parents = node.GetParents();
    std::uint64_t h = Mix(kFingerprintStart, static_cast<std::uint64_t>(parents.GetSize()));
    for (int p : parents) h = Mix(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(p)));
    return h;
}

}  // namespace

// The tables are copied one by one because made_ points into this object's own blocks; copying the
// pointers would tie it to the other's lifetime. References to the tables held here before end
// with the old blocks.
QUV_nodeTables& QUV_nodeTables::operator=(const QUV_nodeTables& other) {
    if (this == &other) return *this;
    slots_.assign(other.slots_.size(), -1);
    made_.clear();
    blocks_.clear();
    unused_ = 0;
    next_ = nullptr;
    Reserve(other.made_.size());
    for (size_t h = 0; h < other.slots_.size(); ++h) {
        // The test keeps the copy sparse: the non-const operator[] on the left makes a table for
        // whatever handle it is given.
        if (other.slots_[h] >= 0) (*this)[h] = other[h];
    }
    return *this;
}

void QUV_nodeTables::resize(size_t handles) {
    // A dropped table is emptied, but its place in made_ and its block stay taken. If the handles
    // grow again, the new slots start at -1 and get new tables.
    for (size_t h = handles; h < slots_.size(); ++h) {
        if (slots_[h] >= 0) made_[static_cast<size_t>(slots_[h])]->Clear();
    }
    slots_.resize(handles, -1);
}

void QUV_nodeTables::Reserve(size_t count) {
    // Room already left counts only if it covers the whole request. With 3 unused and a request
    // for 5, a new block of 5 is made and the 3 are passed over, because next_ moves to the new
    // block.
    if (count <= unused_) return;
    made_.reserve(made_.size() + count);
    blocks_.push_back(std::make_unique<QUV_doubleMatrix[]>(count));
    next_ = blocks_.back().get();
    unused_ = count;
}

QUV_doubleMatrix& QUV_nodeTables::operator[](size_t h) {
    int& slot = slots_[h];
    if (slot < 0) {
        // Without a prior Reserve the blocks grow as 2, 2, 4, 8, each doubling the total once past
        // the first. Existing blocks stay put, so references already handed out remain valid. h
        // must be below size().
        if (unused_ == 0) Reserve(std::max<size_t>(made_.size(), 2));
        slot = static_cast<int>(made_.size());
        made_.push_back(next_++);
        --unused_;
    }
    return *made_[static_cast<size_t>(slot)];
}

const QUV_doubleMatrix& QUV_nodeTables::operator[](size_t h) const {
    static const QUV_doubleMatrix empty{};
    const int slot = slots_[h];
    return slot < 0 ? empty : *made_[static_cast<size_t>(slot)];
}

// Negative counts are taken as 0. The outcomes are replaced by fresh ones.
void QUV_sensitivityTarget::Resize(int outcomeCount, int handleCount) {
    const size_t h = handleCount > 0 ? static_cast<size_t>(handleCount) : 0;
    outcomes.assign(outcomeCount > 0 ? static_cast<size_t>(outcomeCount) : 0, QUV_sensitivityOutcome{});
    for (QUV_sensitivityOutcome& o : outcomes) {
        o.derivatives.resize(h);
        o.coeffA.resize(h);
        o.coeffB.resize(h);
        o.nodeMax.assign(h, 0.0);
    }
    coeffC.resize(h);
    coeffD.resize(h);
    nodeMax.assign(h, 0.0);
    max = 0.0;
}

void QUV_summarizeSensitivity(QUV_sensitivityScenario& result, bool outcomesKnown) {
    size_t handles = 0;
    for (auto& [t, target] : result.targets) {
        target.max = 0.0;
        for (QUV_sensitivityOutcome& o : target.outcomes) {
            if (outcomesKnown) continue;
            o.nodeMax.assign(o.derivatives.size(), 0.0);
            for (size_t n = 0; n < o.derivatives.size(); ++n) {
                // as_const selects the reading operator[]; the other one would make an empty table
                // for each handle the analysis did not reach.
                const QUV_doubleMatrix& m = std::as_const(o.derivatives)[n];
                double best = 0.0;
                for (int i = 0; i < m.GetSize(); ++i) best = LargestFinite(best, std::fabs(m.ValueAt(i)));
                o.nodeMax[n] = best;
            }
        }
        target.nodeMax.assign(target.coeffC.size(), 0.0);
        for (size_t n = 0; n < target.nodeMax.size(); ++n) {
            for (const QUV_sensitivityOutcome& o : target.outcomes) {
                // If two outcomes have maxima 0.2 and 0.5 at node n, the target's value there is
                // 0.5. An outcome whose list is shorter than n adds nothing.
                if (n < o.nodeMax.size()) target.nodeMax[n] = LargestFinite(target.nodeMax[n], o.nodeMax[n]);
            }
            target.max = LargestFinite(target.max, target.nodeMax[n]);
        }
        handles = std::max(handles, target.nodeMax.size());
    }
    // The list keeps its earlier length if that was greater, and handles that no target covers
    // read 0.
    result.nodeMax.assign(std::max(handles, result.nodeMax.size()), 0.0);
    result.max = 0.0;
    for (size_t n = 0; n < result.nodeMax.size(); ++n) {
        for (const auto& [t, target] : result.targets) {
            if (n < target.nodeMax.size()) result.nodeMax[n] = LargestFinite(result.nodeMax[n], target.nodeMax[n]);
        }
        result.max = LargestFinite(result.max, result.nodeMax[n]);
    }
}

// current points into scenarios without owning anything, so both are reset together. Clearing
// selected_ brings back the choice of scenario per target.
void QUV_sensitivityResults::Clear() {
    scenarios.clear();
    current = nullptr;
    currentIndex = 0;
    nodeSerials.clear();
    refusals.clear();
    targetSlots.clear();
    layouts.clear();
    selected_ = false;
}

bool QUV_sensitivityResults::LayoutChanged(const QUV_network& net, int target, int source, std::string& why) const {
    auto outcomesChanged = [&](int h) {
        if (h < 0 || h >= static_cast<int>(layouts.size())) return false;
        const QUV_node* node = net.GetNode(h);
        // A handle that names no node now counts as unchanged here; a deleted node is for IsStale
        // to report.
        if (!node || OutcomeFingerprint(*node) == layouts[static_cast<size_t>(h)].outcomes) return false;
        why = std::string("the outcomes of node '") + (node->GetId() ? node->GetId() : "") +
              "' changed since the analysis (inserted, deleted, reordered or renamed)";
        return true;
    };
    if (outcomesChanged(target) || outcomesChanged(source)) return true;
    const QUV_node* node = source >= 0 && source < static_cast<int>(layouts.size()) ? net.GetNode(source) : nullptr;
    if (!node) return false;
    if (ParentFingerprint(*node) != layouts[static_cast<size_t>(source)].parents) {
        why = std::string("the parents of node '") + (node->GetId() ? node->GetId() : "") +
              "' changed since the analysis, and with them the layout of its table";
        return true;
    }
    // The parents list has just been found equal to the recorded one, so these are the parents the
    // table was laid out by.
    for (int p : node->GetParents()) {
        if (outcomesChanged(p)) return true;
    }
    return false;
}

const std::string* QUV_sensitivityResults::GetDropReason(int target) const {
    const QUV_sensitivityScenario* s = ScenarioOf(target);
    if (!s || s->targets.count(target)) return nullptr;
    auto found = s->dropped.find(target);
    return found == s->dropped.end() ? nullptr : &found->second;
}

const std::string* QUV_sensitivityResults::GetRefusal(int node) const {
    auto found = refusals.find(node);
    return found == refusals.end() ? nullptr : &found->second;
}

// A handle past the recorded slots, or one whose slot was empty at the calculation, is not stale:
// the results held no node there.
bool QUV_sensitivityResults::IsStale(const QUV_network& net, int handle) const {
    if (handle < 0 || handle >= static_cast<int>(nodeSerials.size())) return false;
    const std::uint64_t serial = nodeSerials[static_cast<size_t>(handle)];
    return serial != 0 && !net.NamesNode(handle, serial);
}

int QUV_sensitivityResults::Calculate(QUV_network& net, bool perTarget) {
    Clear();
    // Serials are taken before the analysis, unlike the layouts, which are taken after it.
    for (int h = 0; h < net.GetSlotCount(); ++h) nodeSerials.push_back(net.GetNodeSerial(h));
    QUV_network::ForcedOutcomeNotes notes(net);
    // A join tree the analysis could not build says why only through this record.
    QUV_lastJoinTreeRefusal() = {};
    // Read before the analysis runs, so that it marks where the analysis's own log messages begin.
    const int64_t logged = net.GetLogger().GetLoggedCount();
    const int status = QUV_logJoinTreeFailure(net.GetLogger(), notes.Settle(CalculateFor(net, perTarget)), logged);
    // The layout of every table as the results hold it: that of the network after the analysis, which
    // solving a diagram can give arcs between decisions.
    layouts.resize(static_cast<size_t>(std::max(net.GetSlotCount(), 0)));
    // Done whatever the status; an empty slot keeps zero fingerprints.
    for (int h = 0; h < net.GetSlotCount(); ++h) {
        if (const QUV_node* node = net.GetNode(h)) {
            layouts[static_cast<size_t>(h)] = {OutcomeFingerprint(*node), ParentFingerprint(*node)};
        }
    }
    return status;
}

int QUV_sensitivityResults::CalculateFor(QUV_network& net, bool perTarget) {
    // A dynamic network is analysed over every slice, as it is updated.
    if (net.IsSolvedUnrolled()) return QUV_computeTemporalSensitivity(*this, net, perTarget);
    if (net.IsInfluenceDiagram()) return QUV_computeDecisionSensitivity(*this, net);
    std::unique_ptr<QUV_sensitivityScenario> result;
    const int status = QUV_computeSensitivity(net, perTarget, result, true);
    // A failed analysis reaches the caller like an influence diagram's: as its status.
    if (status != 0) return status;
    // With status 0 the result can still be null, when there was nothing to do. The slot then
    // exists but is empty: GetScenarioCount gives 1, HasScenario(0) is false and the reads find
    // nothing.
    scenarios.push_back(std::move(result));
    current = scenarios.back().get();
    currentIndex = 0;
    return 0;
}

// Can return null, for an empty slot as well as for no current scenario, so callers must test it.
// A target without a slot of its own falls back to current.
const QUV_sensitivityScenario* QUV_sensitivityResults::ScenarioOf(int target) const {
    if (!selected_) {
        auto slot = targetSlots.find(target);
        if (slot != targetSlots.end() && slot->second >= 0 && slot->second < static_cast<int>(scenarios.size())) {
            return scenarios[static_cast<size_t>(slot->second)].get();
        }
    }
    return current;
}

const QUV_sensitivityTarget* QUV_sensitivityResults::FindTarget(int64_t key, const QUV_sensitivityOutcome** outcome) const {
    *outcome = nullptr;
    // Undoes QUV_sensitivityKey. Key 8589934597 is 2·2^32 + 5, so target 5 and outcome 2. The
    // shift is done unsigned so that no sign bits run into the outcome.
    const int target = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
    const int index = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(key) >> 32));
    const QUV_sensitivityScenario* scenario = ScenarioOf(target);
    if (!scenario) return nullptr;
    auto it = scenario->targets.find(target);
    if (it == scenario->targets.end()) return nullptr;
    if (index < 0 || index >= static_cast<int>(it->second.outcomes.size())) return nullptr;
    *outcome = &it->second.outcomes[index];
    return &it->second;
}

const QUV_doubleMatrix* QUV_sensitivityResults::FindCoefficients(int node, int64_t key) const {
    const QUV_sensitivityOutcome* o = nullptr;
    // FindTarget must be tested first: when it fails, o is null. A known handle the analysis did
    // not reach yields the empty table, not null.
    if (!FindTarget(key, &o) || node < 0 || node >= static_cast<int>(o->derivatives.size())) return nullptr;
    return &o->derivatives[node];
}

void QUV_sensitivityResults::GetNodeSensitivity(int node, int64_t key, std::vector<const QUV_doubleMatrix*>& out) const {
    out.clear();
    const QUV_sensitivityOutcome* o = nullptr;
    const QUV_sensitivityTarget* t = FindTarget(key, &o);
    if (!t || node < 0 || node >= static_cast<int>(o->coeffA.size()) || node >= static_cast<int>(t->coeffC.size())) {
        return;
    }
    out.push_back(&o->coeffA[node]);
    out.push_back(&o->coeffB[node]);
    // An empty c beside a filled a marks a linear quantity, which gets two tables. For a node that
    // was not reached a is empty too, and four empty tables are returned.
    if (t->coeffC[node].GetSize() == 0 && o->coeffA[node].GetSize() > 0) return;
    out.push_back(&t->coeffC[node]);
    out.push_back(&t->coeffD[node]);
}

// An empty slot can be selected; reads then find nothing, which HasScenario tells beforehand. A
// refused index leaves the earlier selection in place.
int QUV_sensitivityResults::SelectScenario(int index) {
    if (index < 0 || index >= static_cast<int>(scenarios.size())) return -2;
    currentIndex = index;
    current = scenarios[index].get();
    selected_ = true;
    return 0;
}

bool QUV_sensitivityResults::HasScenario(int index) const {
    return index >= 0 && index < static_cast<int>(scenarios.size()) && scenarios[index] != nullptr;
}

double QUV_sensitivityResults::GetMaxSensitivity() const { return current ? current->max : 0.0; }

double QUV_sensitivityResults::GetNodeMaxSensitivity(int node) const {
    if (!current || node < 0 || node >= static_cast<int>(current->nodeMax.size())) return 0.0;
    return current->nodeMax[node];
}

// Goes through the key, so before a selection it may read the target's own scenario, while
// GetNodeMaxSensitivity reads current.
double QUV_sensitivityResults::GetOutcomeNodeMaxSensitivity(int node, int64_t key) const {
    const QUV_sensitivityOutcome* o = nullptr;
    if (!FindTarget(key, &o) || node < 0 || node >= static_cast<int>(o->nodeMax.size())) return 0.0;
    return o->nodeMax[node];
}

// Keys come by ascending target handle, then by outcome, from the current scenario alone.
void QUV_sensitivityResults::GetTargetOutcomes(std::vector<int64_t>& out) const {
    out.clear();
    if (!current) return;
    for (const auto& [t, target] : current->targets) {
        for (size_t o = 0; o < target.outcomes.size(); ++o) out.push_back(QUV_sensitivityKey(t, static_cast<int>(o)));
    }
}
