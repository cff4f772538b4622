#include "definitions/disc_def.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/string_array.h"
#include "core/table_capacity.h"
#include "core/work_count.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/outcome_diag.h"
#include "definitions/parent_arrays.h"
#include "equations/state_literals.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;
constexpr int kWrongNumStates = -19;
constexpr int kNotSupported = -51;
// The holder of an id not given: RenameOutcome searches the ids for it.
constexpr int kSearchHolder = std::numeric_limits<int>::min();

// Whether a table whose dimension of size `size` grows by `extra` positions still fits the int range.
bool GrowthFits(const QUV_doubleMatrix* table, int size, int extra) {
    if (!table || size < 1 || table->GetSize() == 0) return true;
    const int64_t grown = static_cast<int64_t>(table->GetSize()) / size * (static_cast<int64_t>(size) + extra);
    return grown <= std::numeric_limits<int>::max();
}

// A bound strictly inside the interval [lo, hi], so that both halves keep a width: the midpoint of a
// finite interval, and for an infinite end the point the automatic discretization of equation nodes
// picks (twice the finite bound, its mirror image, or 1 away from 0). False when there is none: a
// zero-width interval, or two adjacent doubles.
bool SplitInterval(double lo, double hi, double& split) {
    if (std::isfinite(lo) && std::isfinite(hi)) {
        split = (lo + hi) / 2;
        if (!std::isfinite(split)) split = lo / 2 + hi / 2;
    } else if (std::isfinite(lo)) {
        split = lo > 0 ? 2 * lo : (lo < 0 ? -lo : 1.0);
        if (!std::isfinite(split)) split = DBL_MAX;
    } else if (std::isfinite(hi)) {
        split = hi > 0 ? -hi : (hi < 0 ? 2 * hi : -1.0);
        if (!std::isfinite(split)) split = -DBL_MAX;
    } else {
        split = 0.0;
    }
    return lo < split && split < hi;
}

}  // namespace

const QUV_idArray& QUV_defaultOutcomes::GetIds() {
    if (ids_) return *ids_;
    const char* prefix = prefix_ ? prefix_ : "State";
    generated_.Clear();
    generated_.AddGenerated(prefix, 0);
    generated_.AddGenerated(prefix, 1);
    ids_ = &generated_;
    return generated_;
}

int QUV_makeTableDims(const QUV_network* network, int handle, int outcomeCount, QUV_doubleMatrix& table) {
    if (outcomeCount < 1) return kOutOfRange;
    const QUV_node* node = network ? network->GetNode(handle) : nullptr;
    QUV_intArray sizes;
    if (node) {
        for (int parent : node->GetParents()) {
            const QUV_node* parentNode = network->GetNode(parent);
            const int states = parentNode ? parentNode->GetDefinition()->GetNumberOfStates() : -1;
            if (states < 1) return kOutOfRange;
            sizes.Add(states);
        }
    }
    sizes.Add(outcomeCount);
    int result = table.SetDimensions(sizes.GetItems(), sizes.GetSize());
    if (result != 0) return result;
    table.FillWith(1.0 / outcomeCount);
    return 0;
}

QUV_discDef::QUV_discDef(QUV_network* network, int handle, const QUV_idArray& ids)
    : QUV_nodeDef(network, handle), ids_(ids) {}

QUV_discDef::QUV_discDef(const QUV_conversionData& data) : QUV_nodeDef(data.network, data.handle) {
    if (data.outcomeIds.Get()) {
        ids_ = *data.outcomeIds.Get();
    } else {
        // Always "State" here, also for kinds with another prefix.
        QUV_defaultOutcomes defaults;
        ids_ = defaults.GetIds();
    }
    if (data.numericValues.Get()) numericValues_ = std::make_unique<QUV_doubleArray>(*data.numericValues.Get());
    if (data.diagBlock.Get()) diagBlock_ = std::make_unique<QUV_outcomeDiagBlock>(*data.diagBlock.Get());
}

QUV_discDef::QUV_discDef(const QUV_discDef& source, QUV_network& target)
    : QUV_nodeDef(source, target), ids_(source.ids_) {
    if (source.numericValues_) numericValues_ = std::make_unique<QUV_doubleArray>(*source.numericValues_);
    if (source.diagBlock_) diagBlock_ = std::make_unique<QUV_outcomeDiagBlock>(*source.diagBlock_);
}

QUV_discDef::~QUV_discDef() = default;

std::unique_ptr<QUV_nodeVal> QUV_discDef::CreateValue() const {
    return std::make_unique<QUV_beliefVector>(network_, handle_);
}

std::unique_ptr<QUV_nodeVal> QUV_discDef::CreateValueWithEvidence(const QUV_evidenceRecord& record) const {
    return std::make_unique<QUV_beliefVector>(record);
}

void QUV_discDef::GetConversionData(QUV_conversionData& out) {
    out.outcomeIds.Lend(&ids_);
    out.numericValues.Lend(numericValues_.get());
    out.diagBlock.Lend(diagBlock_.get());
}

bool QUV_discDef::HasPointValues() const {
    return numericValues_ && numericValues_->GetSize() == ids_.GetSize();
}

bool QUV_discDef::HasIntervals() const {
    return numericValues_ && numericValues_->GetSize() == ids_.GetSize() + 1;
}

template <class Call>
int QUV_discDef::TellChildren(Call call) const {
    // A copy: a child's answer must not be able to disturb the walk.
    const QUV_intArray children = GetChildren();
    for (int child : children) {
        QUV_nodeDef* def = GetDefinitionOfNode(child);
        if (!def) continue;
        int result = call(*def);
        if (result != 0) return result;
    }
    return 0;
}

void QUV_discDef::ResizeDiagRecords(int count) {
    if (!diagBlock_) return;
    diagBlock_->records.resize(static_cast<size_t>(count));
    if (diagBlock_->defaultOutcome >= count) diagBlock_->defaultOutcome = -1;
}

int QUV_discDef::AddOutcome(const char* id) { return InsertOutcome(ids_.GetSize(), id); }

int QUV_discDef::InsertOutcome(int position, const char* id) {
    if (HasFixedOutcomes()) return kNotSupported;
    const int n = ids_.GetSize();
    if (position < 0 || position > n) {
        return Refuse(kOutOfRange,
                      "Outcome position %d of node '%s' is out of range: a new outcome goes at 0..%d",
                      position, OwnId(), n);
    }
    // Every table that gains a slice must still fit before anything changes.
    if (!OutcomeGrowthFits(n, 1)) {
        return Refuse(kOutOfRange, "Node '%s' cannot take another outcome: a table would exceed %d entries",
                      OwnId(), std::numeric_limits<int>::max());
    }
    if (const int refused = RefuseOutcomeGrowthBeyondMemory(n, 1, "cannot take another outcome"); refused != 0) {
        return refused;
    }

    const bool pointValues = HasPointValues();
    const bool intervals = HasIntervals();
    // The new outcome takes part of an interval: the one at the position, or the last one when
    // appending. An interval with no room for another bound refuses the outcome, before any change.
    double split = 0.0;
    if (intervals) {
        const int at = position < n ? position : n - 1;
        const double* b = numericValues_->GetItems();
        if (!SplitInterval(b[at], b[at + 1], split)) {
            return Refuse(kInvalidValue, "Interval %d of node %s has no room for the bound of a new outcome",
                          at, OwnId());
        }
    }

    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);

    InsertOutcomeId(position, id);

    if (diagBlock_) {
        diagBlock_->records.insert(diagBlock_->records.begin() + position, QUV_outcomeDiagInfo());
        if (diagBlock_->defaultOutcome >= position) ++diagBlock_->defaultOutcome;
    }

    if (intervals) {
        // The new outcome takes the lower part of the interval it is inserted at, or, appended, the
        // upper part of the last one.
        numericValues_->Insert(position < n ? position + 1 : n, split);
    } else if (pointValues) {
        numericValues_->Insert(position, 0.0);
    }

    int result = OnOutcomeInserted(position);
    if (result != 0) return result;
    if (network_ && network_->IsValidHandle(handle_)) network_->OnOutcomeInserted(handle_, position);
    result = TellChildren([&](QUV_nodeDef& child) { return child.OnParentOutcomeInserted(handle_, position); });
    if (result != 0) return result;
    NotifyChanged(QUV_CHANGE_OUTCOMES);
    return 0;
}

int QUV_discDef::DeleteOutcome(int position) {
    if (HasFixedOutcomes()) return kNotSupported;
    const int n = ids_.GetSize();
    if (n <= 2) {
        return Refuse(kOutOfRange, "Node '%s' has %d outcomes, the fewest a discrete node may have", OwnId(),
                      n);
    }
    if (position < 0 || position >= n) {
        return Refuse(kOutOfRange, "Outcome index %d of node '%s' is out of range 0..%d", position, OwnId(),
                      n - 1);
    }
    if (const int refused = RefuseIfEquationNames(position, "deleted"); refused != 0) return refused;

    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    const bool pointValues = HasPointValues();
    const bool intervals = HasIntervals();

    ids_.Delete(position);

    if (diagBlock_) {
        diagBlock_->records.erase(diagBlock_->records.begin() + position);
        int& d = diagBlock_->defaultOutcome;
        if (d == position) {
            d = -1;
        } else if (d > position) {
            --d;
        }
    }

    if (intervals) {
        // The neighbouring interval takes over the deleted one's range.
        QUV_eraseAt(*numericValues_, position < n - 1 ? position + 1 : position);
    } else if (pointValues) {
        QUV_eraseAt(*numericValues_, position);
    }

    int result = OnOutcomeDeleted(position);
    if (result != 0) return result;
    if (network_ && network_->IsValidHandle(handle_)) network_->OnOutcomeDeleted(handle_, position);
    result = TellChildren([&](QUV_nodeDef& child) { return child.OnParentOutcomeDeleted(handle_, position); });
    if (result != 0) return result;
    NotifyChanged(QUV_CHANGE_OUTCOMES);
    return 0;
}

int QUV_discDef::ReorderOutcomes(const QUV_intArray& order) {
    if (HasFixedOutcomes()) return kNotSupported;
    if (order.GetSize() != ids_.GetSize() || !order.IsPermutation()) return kOutOfRange;

    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    const bool pointValues = HasPointValues();
    ids_.Permute(order);

    if (diagBlock_) {
        const int d = diagBlock_->defaultOutcome;
        if (d >= 0) diagBlock_->defaultOutcome = order.FindPosition(d);
        std::vector<QUV_outcomeDiagInfo> permuted;
        permuted.reserve(diagBlock_->records.size());
        for (int i = 0; i < order.GetSize(); ++i) permuted.push_back(std::move(diagBlock_->records[order[i]]));
        diagBlock_->records = std::move(permuted);
    }
    // Interval bounds stay ascending and now belong to the outcomes in their new positions.
    if (pointValues) numericValues_->Permute(order);

    int result = OnOutcomesReordered(order);
    if (result != 0) return result;
    if (network_ && network_->IsValidHandle(handle_)) network_->OnOutcomesReordered(handle_, order);
    result = TellChildren([&](QUV_nodeDef& child) { return child.OnParentOutcomesReordered(handle_, order); });
    if (result != 0) return result;
    NotifyChanged(QUV_CHANGE_OUTCOMES);
    return 0;
}

// Outcomes known by their intervals alone have blank identifiers: a blank among named outcomes, or a
// name among blank ones, makes a file no reader accepts.
bool QUV_discDef::HasBlankIds() const {
    const char* first = ids_.GetSize() > 0 ? ids_.At(0) : nullptr;
    return first != nullptr && first[0] == '\0';
}

void QUV_discDef::InsertOutcomeId(int position, const char* id) {
    if (HasBlankIds()) {
        ids_.Insert(position, "");
        return;
    }
    // A name another outcome has would make the outcomes impossible to tell apart, in a file too.
    if (id != nullptr && ids_.Find(id) < 0 && ids_.Insert(position, id) == 0) return;
    const int n = ids_.GetSize();
    int number = n;
    while (ids_.Find(QUV_makeId(GetDefaultOutcomePrefix(), number).c_str()) >= 0) ++number;
    ids_.InsertGenerated(GetDefaultOutcomePrefix(), number, position);
}

void QUV_discDef::AppendGeneratedOutcomeIds(int count) {
    if (HasBlankIds()) {
        while (ids_.GetSize() < count) ids_.Insert(ids_.GetSize(), "");
        return;
    }
    // The ids InsertOutcomeId would give one by one (the first free "<prefix><k>" from k = the count
    // held), found through a set of the ids held. Ids are only added here, so every number below the
    // last one given is still taken and the next search starts past it: n outcomes cost n probes.
    std::unordered_set<std::string_view> held;
    for (int i = 0; i < ids_.GetSize(); ++i) held.insert(ids_.At(i) ? ids_.At(i) : "");
    std::vector<std::string> made;
    made.reserve(static_cast<size_t>(std::max(count - ids_.GetSize(), 0)));
    const char* prefix = GetDefaultOutcomePrefix();
    long long number = 0;
    for (int size = ids_.GetSize(); size < count; ++size) {
        number = std::max<long long>(number, size);
        for (;; ++number) {
            QUV_countWork(QUV_WORK_ID_PROBE);
            std::string id = QUV_makeId(prefix, static_cast<int>(number));
            if (!held.count(id)) {
                made.push_back(std::move(id));
                break;
            }
        }
        held.insert(made.back());
        ++number;
    }
    for (const std::string& id : made) ids_.QUV_stringArray::Add(id.c_str());
}

int QUV_discDef::RenameOutcome(int position, const char* id) { return RenameOutcome(position, id, kSearchHolder); }

int QUV_discDef::RenameOutcome(int position, const char* id, int holder) {
    if (HasFixedOutcomes()) return kNotSupported;
    const char* text = id ? id : "";
    if (ids_.GetSize() > 1) {
        const bool blank = text[0] == '\0';
        const char* other = ids_.At(position == 0 ? 1 : 0);
        if (other != nullptr && blank != (other[0] == '\0')) {
            if (blank) {
                return Refuse(
                    kOutOfRange,
                    "Outcome id '' of node '%s': the other outcomes have ids, so this one needs one too",
                    OwnId());
            }
            return Refuse(
                kOutOfRange,
                "Outcome id '%s' of node '%s': the outcomes of this node are known by their intervals "
                "alone, without ids",
                text, OwnId());
        }
    }
    const std::string before = position >= 0 && position < ids_.GetSize() && ids_.At(position) ? ids_.At(position) : "";
    int status = 0;
    if (holder == kSearchHolder) {
        status = ids_.SetString(position, id);
    } else if (!ids_.IsValidIndex(position) || !ids_.IsValidEntry(text, -1) || (holder >= 0 && holder != position)) {
        // As the id array's own check would refuse it: outside the ids, no identifier, or taken.
        status = kOutOfRange;
    } else {
        status = ids_.QUV_stringArray::SetString(position, id);
    }
    if (status == 0) {
        if (before != text) FollowRenamesInEquations(std::map<std::string, std::string>{{before, text}});
        return 0;
    }
    if (position < 0 || position >= ids_.GetSize()) return status;
    if (!QUV_isValidId(text)) {
        return Refuse(status, "Outcome id '%s' of node '%s' is no identifier: %s", text, OwnId(), QUV_ID_RULE);
    }
    return Refuse(status, "Outcome id '%s' is already the id of outcome %d of node '%s'", text,
                  holder == kSearchHolder ? ids_.Find(text) : holder, OwnId());
}

int QUV_discDef::RenameOutcomes(const std::vector<const char*>& ids) {
    if (HasFixedOutcomes()) return kNotSupported;
    if (ids.size() != static_cast<size_t>(ids_.GetSize())) return kOutOfRange;
    const QUV_idArray before = ids_;
    ids_.Clear();
    for (const char* text : ids) ids_.AddGenerated(text, -1);
    FollowRenamesInEquations(before);
    return 0;
}

int QUV_discDef::RenameOutcomesStrings(const std::vector<std::string>& ids) {
    if (ids.size() != static_cast<size_t>(ids_.GetSize())) return kOutOfRange;
    const QUV_idArray before = ids_;
    ids_.Clear();
    for (const std::string& text : ids) ids_.AddGenerated(text.c_str(), -1);
    FollowRenamesInEquations(before);
    return 0;
}

int QUV_discDef::RefuseIfEquationNames(int position, const char* edit) const {
    if (!network_ || !network_->IsValidHandle(handle_) || ids_.At(position) == nullptr) return 0;
    int equationNode = -1;
    std::string id;
    if (!QUV_findStateLiteral(*network_, handle_, {ids_.At(position)}, equationNode, id)) return 0;
    const QUV_node* node = network_->GetNode(equationNode);
    return Refuse(kOutOfRange, "Outcome '%s' of node '%s' cannot be %s: the equation of node '%s' names it", id.c_str(),
                  OwnId(), edit, node && node->GetId() ? node->GetId() : "");
}

void QUV_discDef::FollowRenamesInEquations(const std::map<std::string, std::string>& renames) {
    if (network_ && network_->IsValidHandle(handle_)) QUV_renameStateLiterals(*network_, handle_, renames);
}

void QUV_discDef::FollowRenamesInEquations(const QUV_idArray& before) {
    // Only a node that equations can name has anything to follow: one with children or a temporal
    // structure to hold temporal equations.
    if (!network_ || !network_->IsValidHandle(handle_)) return;
    if (GetChildren().GetSize() == 0 && network_->GetTemporalNetwork() == nullptr) return;
    std::map<std::string, std::string> renames;
    const int kept = std::min(before.GetSize(), ids_.GetSize());
    for (int i = 0; i < kept; ++i) {
        const char* was = before.At(i);
        const char* now = ids_.At(i);
        if (was != nullptr && now != nullptr && std::strcmp(was, now) != 0) renames.emplace(was, now);
    }
    FollowRenamesInEquations(renames);
}

bool QUV_discDef::OutcomeGrowthFits(int n, int extra) const {
    if (!GrowthFits(GetParameters(), n, extra)) return false;
    for (int child : GetChildren()) {
        const QUV_nodeDef* def = GetDefinitionOfNode(child);
        if (def && !GrowthFits(def->GetParameters(), n, extra)) return false;
    }
    if (!network_ || !network_->IsValidHandle(handle_)) return true;
    for (int child : network_->GetNode(handle_)->GetCostChildren()) {
        const QUV_node* node = network_->GetNode(child);
        if (node && !GrowthFits(&node->GetCost(), n, extra)) return false;
    }
    return true;
}

int QUV_discDef::RefuseOutcomeGrowthBeyondMemory(int n, int extra, const char* what) const {
    // Each table is rebuilt whole beside the old one: a parent's outcome can make a child's table too
    // large for memory, and the rebuild would end in exhaustion with no word of which table it was.
    std::string why;
    auto fits = [&](const QUV_doubleMatrix* table, const char* ownerId) {
        if (!table || n < 1 || table->GetSize() == 0) return true;
        const int64_t grown = static_cast<int64_t>(table->GetSize()) / n * (static_cast<int64_t>(n) + extra);
        return QUV_checkNodeTable(ownerId, grown, 1.0, why) == 0;
    };
    auto idOf = [&](int handle) {
        const QUV_node* node = network_ && network_->IsValidHandle(handle) ? network_->GetNode(handle) : nullptr;
        return node ? node->GetId() : "";
    };
    bool ok = fits(GetParameters(), OwnId());
    for (int child : GetChildren()) {
        if (!ok) break;
        const QUV_nodeDef* def = GetDefinitionOfNode(child);
        if (def) ok = fits(def->GetParameters(), idOf(child));
    }
    if (ok && network_ && network_->IsValidHandle(handle_)) {
        for (int child : network_->GetNode(handle_)->GetCostChildren()) {
            const QUV_node* node = network_->GetNode(child);
            if (node && !(ok = fits(&node->GetCost(), node->GetId()))) break;
        }
    }
    return ok ? 0 : Refuse(-42, "Node '%s' %s: %s", OwnId(), what, why.c_str());
}

bool QUV_discDef::HasOutcomeFollowers() const {
    // A plate node's temporal definitions, and those of its temporal children, follow its outcomes
    // through the network's outcome hooks, as its children's tables and its cost children's cost
    // tables do.
    if (GetChildren().GetSize() > 0) return true;
    if (!network_ || !network_->IsValidHandle(handle_)) return false;
    return network_->GetTemporalType(handle_) == QUV_PLATE ||
           network_->GetNode(handle_)->GetCostChildren().GetSize() > 0;
}

int QUV_discDef::SetNumberOfOutcomes(int count) {
    if (HasFixedOutcomes()) return kNotSupported;
    if (count < 2) return kWrongNumStates;
    const int n = ids_.GetSize();
    if (count == n) return 0;
    if (HasOutcomeFollowers()) return ChangeOutcomeCountStepwise(count);
    // The rebuilt table must fit before the outcomes change.
    if (!GrowthFits(GetParameters(), n, count - n)) return kOutOfRange;
    if (count > n) {
        if (const int refused = RefuseOutcomeGrowthBeyondMemory(n, count - n, "cannot take more outcomes");
            refused != 0) {
            return refused;
        }
    }

    while (ids_.GetSize() > count) ids_.Delete(ids_.GetSize() - 1);
    AppendGeneratedOutcomeIds(count);
    ResizeDiagRecords(count);
    int result = OnOutcomesReplaced();
    if (result != 0) return result;
    NotifyChanged(QUV_CHANGE_OUTCOMES);
    return 0;
}

int QUV_discDef::ChangeOutcomeCountStepwise(int count) {
    const int n = ids_.GetSize();
    if (count < 2) return kWrongNumStates;
    if (n < count) {
        // Whole growth checked up front, so that a refusal leaves the count as it was.
        if (!OutcomeGrowthFits(n, count - n)) return kOutOfRange;
        if (const int refused = RefuseOutcomeGrowthBeyondMemory(n, count - n, "cannot take more outcomes");
            refused != 0) {
            return refused;
        }
        for (int i = n; i < count; ++i) {
            int result = AddOutcome(QUV_makeId(GetDefaultOutcomePrefix(), i).c_str());
            if (result != 0) return result;
        }
    } else {
        for (int i = n - 1; i >= count; --i) {
            int result = DeleteOutcome(i);
            if (result != 0) return result;
        }
    }
    return 0;
}

int QUV_discDef::SetNumberOfOutcomes(const QUV_idArray& ids) {
    if (HasFixedOutcomes()) return kNotSupported;
    const int count = ids.GetSize();
    if (count < 2) return kWrongNumStates;
    const int n = ids_.GetSize();
    if (count != n) {
        if (!GrowthFits(GetParameters(), n, count - n)) return kOutOfRange;
        if (count > n) {
            if (const int refused = RefuseOutcomeGrowthBeyondMemory(n, count - n, "cannot take more outcomes");
                refused != 0) {
                return refused;
            }
        }
        if (HasOutcomeFollowers()) {
            int result = ChangeOutcomeCountStepwise(count);
            if (result != 0) return result;
        }
    }
    const QUV_idArray before = ids_;
    if (&ids != &ids_) ids_ = ids;
    FollowRenamesInEquations(before);
    ResizeDiagRecords(count);
    int result = OnOutcomesReplaced();
    if (result != 0) return result;
    NotifyChanged(QUV_CHANGE_OUTCOMES);
    return 0;
}

int QUV_discDef::RemapOutcomes(const std::vector<const char*>& ids, const QUV_intArray& oldIndices) {
    if (HasFixedOutcomes()) return kNotSupported;
    const int m = oldIndices.GetSize();
    if (static_cast<size_t>(m) != ids.size()) return kOutOfRange;
    const int n = ids_.GetSize();
    // A node keeps at least two outcomes, and each old outcome can move to one place only: refuse
    // before anything is deleted.
    if (m < 2) return kOutOfRange;
    std::vector<bool> named(static_cast<size_t>(n), false);
    int kept = 0;
    for (int i = 0; i < m; ++i) {
        const int q = oldIndices[i];
        if (q < 0) continue;
        if (q >= n || named[q]) return kOutOfRange;
        named[q] = true;
        ++kept;
    }

    QUV_intArray q(oldIndices);
    for (int i = 0; i < m; ++i) {
        if (q[i] < 0) q[i] = -1;
    }
    // Temporaries keep the node above two outcomes while the old ones are deleted.
    const int temporaries = kept < 2 ? 2 - kept : 0;
    std::string temporaryId = "tmpStateUI";
    for (int t = 0; t < temporaries; ++t) {
        temporaryId += '0';
        int result = AddOutcome(temporaryId.c_str());
        if (result != 0) return result;
    }
    for (int j = n - 1; j >= 0; --j) {
        if (named[j]) continue;
        int result = DeleteOutcome(j);
        if (result != 0) return result;
        for (int i = 0; i < m; ++i) {
            if (q[i] > j) --q[i];
        }
    }
    int added = 0;
    for (int i = 0; i < m; ++i) {
        if (q[i] >= 0) continue;
        int result = AddOutcome(ids[i]);
        if (result != 0) return result;
        q[i] = kept + added;
        ++added;
    }
    for (int t = 0; t < temporaries; ++t) {
        int result = DeleteOutcome(m - added);
        if (result != 0) return result;
    }
    if (!q.IsIdentity()) {
        int result = ReorderOutcomes(q);
        if (result != 0) return result;
    }
    return RenameOutcomes(ids);
}
