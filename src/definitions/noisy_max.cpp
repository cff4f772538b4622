/*
 * Keeps a noisy-MAX node's parameter columns and strength orders in step while parents and their
 * outcomes are added, deleted or reordered, and derives the full table from both. The columns form
 * one block per parent, in parent order, with the leak column last; strengths_ holds one order per
 * parent, whose length is also the width of that parent's block. Handlers that move columns do so
 * first and touch the order only once that has succeeded. CalculateTable hands parameters, orders
 * and block starts to the expander, which also sets lostEntry_.
 */
#include "definitions/noisy_max.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/network.h"
#include "core/scaled_arithmetic.h"
#include "definitions/noisy_max_expander.h"
#include "definitions/parent_arrays.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;
constexpr int kNotSupported = -51;

// Under this order a parent's last outcome is its distinguished state: with three outcomes,
// outcome 2 sits in the block's last column.
QUV_intArray Identity(int count) {
    QUV_intArray order;
    order.Assign(count);
    return order;
}

}  // namespace

// ---- Construction ----

QUV_noisyMAX::QUV_noisyMAX(QUV_network* network, int handle) : QUV_ciDef(network, handle) {}

QUV_noisyMAX::QUV_noisyMAX(const QUV_conversionData& data) : QUV_ciDef(data) {
    // The orders have to exist before the fit below, because block starts are computed from their
    // lengths. A negative outcome count gives an empty order.
    for (int i = 0; i < GetParents().GetSize(); ++i) strengths_.push_back(Identity(std::max(GetParentOutcomeCount(i), 0)));
    const QUV_doubleMatrix* table = data.table.Get();
    if (table && CheckTableDims(*table)) {
        table_ = *table;
        // The fit moves values within columns that sum to 1; a table of rows that do not would
        // give parameters outside [0, 1], which no file can hold.
        QUV_rowsAsDistributions(table_.GetData(), table_.GetSize(), GetNumberOfOutcomes());
        // The first step is 1 / m and is halved down to 0.0001: with four outcomes it starts at
        // 0.25, and twelve halvings bring it to about 0.00006, which ends the search.
        FitParametersToTable(parameters_, 1.0 / GetNumberOfOutcomes(), 0.0001);
        // What rounding leaves outside [0, 1] is clipped.
        for (double* p = parameters_.GetData(), *end = p + parameters_.GetSize(); p != end; ++p) {
            *p = std::clamp(*p, 0.0, 1.0);
        }
        // The next reader gets the table the fitted parameters imply.
        InvalidateTable();
    } else {
        // Without a usable table only the last column of each block is set; the free columns and
        // the leak stay as the base constructor left them.
        ResetConstrainedColumns();
    }
}

std::unique_ptr<QUV_nodeDef> QUV_noisyMAX::Clone(QUV_network& target) const {
    // std::make_unique cannot reach the copying constructor, which is protected.
    return std::unique_ptr<QUV_nodeDef>(new QUV_noisyMAX(*this, target));
}

void QUV_noisyMAX::CopyParametersTo(QUV_nodeDef& target) const {
    auto* other = dynamic_cast<QUV_noisyMAX*>(&target);
    // A target of another node type, or the node itself, is left alone without an error.
    if (!other || other == this) return;
    other->strengths_ = strengths_;
    QUV_ciDef::CopyParametersTo(target);
}

// ---- Layout ----

void QUV_noisyMAX::GetFreeColumns(std::vector<int>& out) const {
    // Lists every column but the last of each block, then the leak. Parents with 3 and 2 outcomes
    // give 0, 1, 3 and 5; columns 2 and 4 are the distinguished ones. A node without parents gives
    // just column 0.
    out.clear();
    int c = 0;
    for (const QUV_intArray& order : strengths_) {
        const int s = order.GetSize();
        if (s < 1) continue;
        for (int j = 0; j < s - 1; ++j) out.push_back(c + j);
        c += s;
    }
    out.push_back(c);
}

// Takes the block widths from the parents' current outcome counts, not from strengths_. For 3 and
// 2 outcomes it rewrites columns 2 and 4.
void QUV_noisyMAX::ResetConstrainedColumns() {
    const int columns = GetNumberOfColumns();
    if (columns <= 1) return;
    int start = 0;
    for (int i = 0; i < GetParents().GetSize(); ++i) {
        const int s = GetParentOutcomeCount(i);
        if (s < 1) continue;
        start += s;
        // The bound keeps the leak column from being overwritten when the counts add up to more
        // columns than the matrix has.
        if (start - 1 < columns - 1) SetColumnIndicator(start - 1, -1);
    }
}

int QUV_noisyMAX::CalculateTable() {
    const int n = GetParents().GetSize();
    // The expander would read columns of the wrong parent if the orders and the parents disagreed,
    // so any mismatch returns -2 with table_ and lostEntry_ untouched.
    if (static_cast<int>(strengths_.size()) != n) return kOutOfRange;
    for (int i = 0; i < n; ++i) {
        if (strengths_[static_cast<size_t>(i)].GetSize() != GetParentOutcomeCount(i)) return kOutOfRange;
    }
    QUV_intArray starts;
    GetBlockStarts(starts);
    return QUV_noisyMaxExpandParameters(parameters_, strengths_, starts, table_, &lostEntry_);
}

bool QUV_noisyMAX::MayLoseTableEntries() const {
    if (parameters_.GetNumberOfDimensions() != 2) return false;
    const int columns = parameters_.GetDimensionSize(0);
    const int m = parameters_.GetDimensionSize(1);
    if (columns < 1 || m < 1) return false;
    std::vector<double> cumulative(static_cast<size_t>(m)), step(static_cast<size_t>(m));
    auto smallestPositive = [&](int c, double& smallest) {
        QUV_noisyMaxColumnSteps(parameters_.GetData() + static_cast<ptrdiff_t>(c) * m, m, cumulative.data(), step.data());
        for (int k = 0; k < m; ++k) {
            for (double v : {cumulative[static_cast<size_t>(k)], step[static_cast<size_t>(k)]}) {
                if (v > 0.0 && v < smallest) smallest = v;
            }
        }
    };
    // The sources: the leak column and each parent's block of columns. Their smallest factors are
    // multiplied as powers of two, which no product of many parents can take below the doubles' range.
    int exponent = 0;
    // frexp writes the value as f · 2^e with f in [0.5, 1), so 2^(e - 1) is a lower bound for it:
    // 0.3 is 0.6 · 2^-1 and adds -2, standing for 0.25. Adding these exponents bounds the whole
    // product from below. A value above 1 is skipped, which counts it as a factor of 1.
    auto add = [&](double smallest) {
        if (smallest > 1.0) return;
        int e = 0;
        std::frexp(smallest, &e);
        exponent += e - 1;
    };
    // The start value 2.0 survives when the source has no positive value, and add then ignores
    // that source.
    double leak = 2.0;
    smallestPositive(columns - 1, leak);
    add(leak);
    int start = 0;
    for (const QUV_intArray& order : strengths_) {
        double smallest = 2.0;
        // The second condition keeps the leak, already counted above, out of the parents' blocks.
        for (int j = 0; j < order.GetSize() && start + j < columns - 1; ++j) smallestPositive(start + j, smallest);
        add(smallest);
        start += order.GetSize();
    }
    // A margin for the roundings of the products on the way.
    return exponent < DBL_MIN_EXP + 8;
}

// ---- Parents ----

int QUV_noisyMAX::AddParent(int parent) {
    const int result = QUV_ciDef::AddParent(parent);
    if (result != 0) return result;
    // The position can be looked up only now that the base class has added the parent. Appending
    // the order relies on the new parent being the last one.
    strengths_.push_back(Identity(GetParentOutcomeCount(FindParentPosition(parent))));
    return 0;
}

int QUV_noisyMAX::DeleteParent(int parent) {
    // The position must be read before the base class removes the parent, after which it can no
    // longer be found.
    const int position = FindParentPosition(parent);
    const int result = QUV_ciDef::DeleteParent(parent);
    if (result != 0) return result;
    if (position >= 0 && position < static_cast<int>(strengths_.size())) strengths_.erase(strengths_.begin() + position);
    return 0;
}

int QUV_noisyMAX::OnParentOutcomeInserted(int parent, int outcome) {
    const int i = FindParentPosition(parent);
    if (i < 0 || i >= static_cast<int>(strengths_.size())) return kOutOfRange;
    QUV_intArray& order = strengths_[static_cast<size_t>(i)];
    const int s = order.GetSize();
    if (outcome < 0 || outcome > s) return kOutOfRange;
    // The new outcome takes the block position of the outcome that has its index now, and so ranks
    // just ahead of it. Inserting outcome 0 into the order (2, 0, 1) gives position 1 and the
    // order (3, 0, 1, 2).
    int q = order.FindPosition(outcome);
    if (q < 0) {
        // Only an outcome appended after the last one is missing from a valid order.
        if (outcome != s) return kOutOfRange;
        q = s;
    }
    const int result = InsertParentOutcomeColumn(i, q, q < s);
    if (result != 0) return result;
    // Renumbering comes before the insertion; otherwise the new entry would be raised as well.
    for (int& e : order) {
        if (e >= outcome) ++e;
    }
    order.Insert(q, outcome);
    return 0;
}

int QUV_noisyMAX::OnParentOutcomeDeleted(int parent, int outcome) {
    const int i = FindParentPosition(parent);
    if (i < 0 || i >= static_cast<int>(strengths_.size())) return kOutOfRange;
    QUV_intArray& order = strengths_[static_cast<size_t>(i)];
    // The column to remove is found by strength position, not by outcome index. Deleting outcome 1
    // from the order (2, 0, 1) removes block column 2 and leaves (1, 0), so outcome 0 becomes the
    // distinguished state and loses its own parameters to the indicator.
    const int c = order.FindPosition(outcome);
    if (c < 0) return kOutOfRange;
    const int result = RemoveParentOutcomeColumn(i, c);
    if (result != 0) return result;
    for (int& e : order) {
        if (e > outcome) --e;
    }
    QUV_eraseAt(order, c);
    // Deleting the distinguished state makes the next weakest one distinguished.
    if (order.GetSize() > 0) SetColumnIndicator(GetParentStartRow(i) + order.GetSize() - 1, -1);
    return 0;
}

int QUV_noisyMAX::OnParentOutcomesReordered(int parent, const QUV_intArray& order) {
    const int i = FindParentPosition(parent);
    if (i < 0 || i >= static_cast<int>(strengths_.size())) return kOutOfRange;
    QUV_intArray& strengths = strengths_[static_cast<size_t>(i)];
    if (order.GetSize() != strengths.GetSize() || !order.IsPermutation()) return kOutOfRange;
    // No parameter changes, but the full table is laid out by parent outcome index, so it is stale
    // all the same.
    InvalidateTable();
    // The columns stay where they are; each entry follows its outcome to the outcome's new index.
    QUV_intArray newIndex;
    newIndex.SetSize(order.GetSize());
    // order[j] is the old index of the outcome now at j, so this builds the inverse. With order
    // (2, 0, 1), old outcomes 0, 1, 2 become 1, 2, 0, and the strengths (0, 1, 2) turn into (1, 2,
    // 0).
    for (int j = 0; j < order.GetSize(); ++j) newIndex[order[j]] = j;
    for (int& e : strengths) e = newIndex[e];
    return 0;
}

int QUV_noisyMAX::OnParentsReordered(const QUV_intArray& order) {
    if (order.GetSize() != static_cast<int>(strengths_.size()) || !order.IsPermutation()) return kOutOfRange;
    const int result = MoveParentColumns(order);
    if (result != 0) return result;
    std::vector<QUV_intArray> reordered;
    reordered.reserve(strengths_.size());
    // Order lists must follow their blocks, since the block starts are summed from the list
    // lengths in this sequence.
    for (int j = 0; j < order.GetSize(); ++j) reordered.push_back(strengths_[static_cast<size_t>(order[j])]);
    strengths_ = std::move(reordered);
    return 0;
}

int QUV_noisyMAX::IsParentInfluential(int parentPosition, bool& influential, double epsilon) const {
    influential = false;
    if (parentPosition < 0 || parentPosition >= static_cast<int>(strengths_.size())) return kOutOfRange;
    QUV_intArray starts;
    GetBlockStarts(starts);
    const int m = parameters_.GetDimensionSize(1);
    const int start = starts[parentPosition];
    // The end is capped so that an order longer than the matrix allows cannot lead the scan past
    // the last column.
    const int end = std::min(start + strengths_[static_cast<size_t>(parentPosition)].GetSize(), GetNumberOfColumns());
    const double* values = parameters_.GetData();
    // A column leaves the node at its last outcome for certain when that entry is 1 and every other is
    // exactly 0: a column (1e-17, 1.0) has a last entry of 1.0, as 1.0 + 1e-17 is 1.0 in doubles, and
    // still lets the parent raise the node.
    for (int c = start; c < end && !influential; ++c) {
        const double* column = values + static_cast<ptrdiff_t>(c) * m;
        influential = column[m - 1] != 1.0;
        for (int k = 0; k < m - 1 && !influential; ++k) influential = column[k] != 0.0;
    }
    return 0;
}

// ---- Strength orders ----

int QUV_noisyMAX::SetParentOutcomeStrengths(int parentIndex, const QUV_intArray& order) {
    if (parentIndex < 0 || parentIndex >= static_cast<int>(strengths_.size())) {
        return RefuseParentIndex(parentIndex);
    }
    const int n = strengths_[static_cast<size_t>(parentIndex)].GetSize();
    if (order.GetSize() != n || !order.IsPermutation()) {
        return Refuse(order.GetSize() != n ? kOutOfRange : kInvalidValue,
                      "Strengths of parent '%s' of node '%s' must list each of its %d outcomes 0..%d once",
                      ParentId(parentIndex), OwnId(), n, n - 1);
    }
    // The scope is opened after the checks, so a refused call opens none, and it stays open until
    // the notification below has been sent. A node without a network has nothing to open it on.
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    InvalidateTable();
    strengths_[static_cast<size_t>(parentIndex)] = order;
    NotifyParametersChanged();
    return 0;
}

// Builds no refusal message and does not call NotifyParametersChanged, so announcing the change is
// left to the caller.
int QUV_noisyMAX::AssignParentOutcomeStrengths(int parentIndex, const QUV_intArray& order) {
    if (parentIndex < 0 || parentIndex >= static_cast<int>(strengths_.size())) return kOutOfRange;
    if (order.GetSize() != strengths_[static_cast<size_t>(parentIndex)].GetSize()) return kOutOfRange;
    if (!order.IsPermutation()) return kInvalidValue;
    InvalidateTable();
    strengths_[static_cast<size_t>(parentIndex)] = order;
    return 0;
}

int QUV_noisyMAX::ReorderParentOutcomes(int parentIndex, const QUV_intArray& order) {
    if (parentIndex < 0 || parentIndex >= static_cast<int>(strengths_.size())) return kOutOfRange;
    QUV_intArray& strengths = strengths_[static_cast<size_t>(parentIndex)];
    const int s = strengths.GetSize();
    if (order.GetSize() != s || !order.IsPermutation()) return kOutOfRange;
    QUV_intArray starts;
    GetBlockStarts(starts);
    const int start = starts[parentIndex];
    // The block has to end before the leak column, or the leak would be moved along with it.
    if (start + s > GetNumberOfColumns() - 1) return kOutOfRange;
    InvalidateTable();
    const int result = ReorderColumnBlock(start, order);
    if (result != 0) return result;
    // Whatever outcome lands last gives up its parameters. With strengths (2, 0, 1) and order (0,
    // 2, 1) the strengths become (2, 1, 0): outcome 0 is now distinguished and its column is
    // overwritten, while outcome 1 keeps the indicator it had.
    SetColumnIndicator(start + s - 1, -1);
    strengths.Permute(order);
    NotifyParametersChanged();
    return 0;
}

int QUV_noisyMAX::GetTemporalParentOutcomeStrengths(int order, std::vector<QUV_intArray>& out) const {
    // The cast gives null both for a missing definition and for one of another type, so both
    // return -51 and leave out as it was.
    const auto* def = dynamic_cast<const QUV_noisyMAX*>(FindPlateTemporalDef(order));
    if (!def) return kNotSupported;
    out = def->strengths_;
    return 0;
}

int QUV_noisyMAX::SetTemporalParentOutcomeStrengths(int order, const std::vector<QUV_intArray>& strengths) {
    auto* def = dynamic_cast<QUV_noisyMAX*>(FindPlateTemporalDef(order));
    if (!def) {
        return Refuse(kNotSupported, "Node '%s' has no temporal definition of order %d", OwnId(), order);
    }
    if (strengths.size() != def->strengths_.size()) {
        return Refuse(kInvalidValue,
                      "The temporal definition of order %d of node '%s' has %zu parents, but %zu strength "
                      "lists were given",
                      order, OwnId(), def->strengths_.size(), strengths.size());
    }
    // Every list is checked before any is stored, so a mismatch in a later one leaves the temporal
    // definition unchanged.
    for (size_t i = 0; i < strengths.size(); ++i) {
        const int n = def->strengths_[i].GetSize();
        if (!strengths[i].IsPermutation() || strengths[i].GetSize() != n) {
            return Refuse(
                kInvalidValue,
                "Strength list %zu of the temporal definition of order %d of node '%s' must list each of "
                "%d outcomes 0..%d once",
                i, order, OwnId(), n, n - 1);
        }
    }
    def->strengths_ = strengths;
    def->InvalidateTable();
    // Every slice after the first reads it: no value stays what it was.
    if (network_) network_->InvalidateEveryValue();
    return 0;
}
