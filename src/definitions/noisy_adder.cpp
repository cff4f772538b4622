#include "definitions/noisy_adder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/network.h"
#include "definitions/parent_arrays.h"

namespace {

constexpr int kOutOfRange = -2;

// The number of columns parent i's block holds now. The parent tells its children of a change of its
// outcome count after the change, and an equation node whose intervals change by several tells them
// once per interval: its count is then already the final one while the block still has the size of
// the steps before. The other parents have not changed, so the block is what their blocks and the
// leak column leave of the table.
int BlockSize(const QUV_ciDef& def, int i) {
    int others = 1;
    for (int j = 0; j < def.GetParents().GetSize(); ++j) {
        if (j != i) others += std::max(def.GetParentOutcomeCount(j), 0);
    }
    return def.GetNumberOfColumns() - others;
}

}  // namespace

QUV_noisyAdder::QUV_noisyAdder(QUV_network* network, int handle) : QUV_ciDef(network, handle) {
    distinguished_ = GetNumberOfOutcomes() - 1;
    weights_.Add(1.0);
}

QUV_noisyAdder::QUV_noisyAdder(const QUV_conversionData& data) : QUV_ciDef(data) {
    distinguished_ = GetNumberOfOutcomes() - 1;
    const int n = GetParents().GetSize();
    for (int i = 0; i < n; ++i) parentDistinguished_.Add(std::max(GetParentOutcomeCount(i), 1) - 1);
    for (int i = 0; i <= n; ++i) weights_.Add(1.0);
    // The new parameter table is uniform throughout; the distinguished columns get their indicators
    // now rather than at the next change of the outcomes.
    ResetConstrainedColumns();
}

std::unique_ptr<QUV_nodeDef> QUV_noisyAdder::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_noisyAdder(*this, target));
}

void QUV_noisyAdder::CopyParametersTo(QUV_nodeDef& target) const {
    auto* other = dynamic_cast<QUV_noisyAdder*>(&target);
    if (!other || other == this) return;
    other->function_ = function_;
    other->distinguished_ = distinguished_;
    other->weights_ = weights_;
    other->parentDistinguished_ = parentDistinguished_;
    QUV_ciDef::CopyParametersTo(target);
}

// ---- Layout ----

void QUV_noisyAdder::GetFreeColumns(std::vector<int>& out) const {
    out.clear();
    int c = 0;
    for (int i = 0; i < GetParents().GetSize(); ++i) {
        const int s = GetParentOutcomeCount(i);
        if (s <= 0) continue;
        const int d = i < parentDistinguished_.GetSize() ? parentDistinguished_[i] : s - 1;
        for (int x = 0; x < s; ++x) {
            if (x != d) out.push_back(c + x);
        }
        c += s;
    }
    out.push_back(c);
}

void QUV_noisyAdder::ResetConstrainedColumns() {
    const int n = std::min(GetParents().GetSize(), parentDistinguished_.GetSize());
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const int s = std::max(GetParentOutcomeCount(i), 0);
        const int d = parentDistinguished_[i];
        if (d >= 0 && d < s) SetColumnIndicator(start + d, distinguished_);
        start += s;
    }
}

// ---- Combination ----

int QUV_noisyAdder::CalculateTable() {
    switch (function_) {
        case kSingleFault:
            return CalculateSingleFault();
        case kWeightedAverage:
            return CalculateAverage();
        default:
            return kOutOfRange;
    }
}

namespace {

// Sizes of the full table and the first column of every block; false when the parameter table does
// not have the blocks the parents call for.
bool TableLayout(const QUV_ciDef& def, const QUV_doubleMatrix& parameters, int n, QUV_intArray& sizes,
                 QUV_intArray& starts) {
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const int s = def.GetParentOutcomeCount(i);
        if (s < 1) return false;
        sizes.Add(s);
        starts.Add(start);
        start += s;
    }
    if (parameters.GetNumberOfDimensions() != 2 || parameters.GetDimensionSize(0) != start + 1) return false;
    sizes.Add(parameters.GetDimensionSize(1));
    return true;
}

int ShapeTable(QUV_doubleMatrix& table, const QUV_intArray& sizes) {
    bool reshape = table.GetNumberOfDimensions() != sizes.GetSize();
    for (int i = 0; !reshape && i < sizes.GetSize(); ++i) reshape = table.GetDimensionSize(i) != sizes[i];
    return reshape ? table.SetDimensions(sizes.GetItems(), sizes.GetSize()) : 0;
}

// Steps the configuration odometer (last parent fastest); false after the last configuration.
bool NextConfiguration(std::vector<int>& x, const QUV_intArray& sizes) {
    for (int i = static_cast<int>(x.size()) - 1; i >= 0; --i) {
        if (++x[static_cast<size_t>(i)] < sizes[i]) return true;
        x[static_cast<size_t>(i)] = 0;
    }
    return false;
}

}  // namespace

int QUV_noisyAdder::CalculateAverage() {
    const int n = GetParents().GetSize();
    if (parentDistinguished_.GetSize() != n || weights_.GetSize() != n + 1) return kOutOfRange;
    QUV_intArray sizes, starts;
    if (!TableLayout(*this, parameters_, n, sizes, starts)) return kOutOfRange;
    int result = ShapeTable(table_, sizes);
    if (result != 0) return result;

    const int m = sizes[n];
    // Weights near the top of the double range would overflow the denominator; the average is the
    // same with every weight divided by the largest one.
    double scale = 1.0;
    double total = 0.0, largest = 0.0;
    for (double w : weights_) {
        total += w;
        largest = std::max(largest, w);
    }
    if (!std::isfinite(total) && std::isfinite(largest) && largest > 0.0) scale = 1.0 / largest;
    const double leakWeight = weights_[n] * scale;

    const double* c = std::as_const(parameters_).GetData();
    const double* leak = c + static_cast<ptrdiff_t>(parameters_.GetDimensionSize(0) - 1) * m;
    double* run = table_.GetData();
    std::vector<int> x(static_cast<size_t>(n), 0);
    do {
        double denominator = leakWeight;
        for (int k = 0; k < m; ++k) run[k] = leakWeight * leak[k];
        for (int i = 0; i < n; ++i) {
            const int state = x[static_cast<size_t>(i)];
            if (state == parentDistinguished_[i]) continue;
            const double w = weights_[i] * scale;
            const double* column = c + static_cast<ptrdiff_t>(starts[i] + state) * m;
            for (int k = 0; k < m; ++k) run[k] += w * column[k];
            denominator += w;
        }
        for (int k = 0; k < m; ++k) run[k] /= denominator;
        run += m;
    } while (NextConfiguration(x, sizes));
    return 0;
}

int QUV_noisyAdder::CalculateSingleFault() {
    const int n = GetParents().GetSize();
    if (parentDistinguished_.GetSize() != n) return kOutOfRange;
    QUV_intArray sizes, starts;
    if (!TableLayout(*this, parameters_, n, sizes, starts)) return kOutOfRange;
    int result = ShapeTable(table_, sizes);
    if (result != 0) return result;

    const int m = sizes[n];
    const double* c = std::as_const(parameters_).GetData();
    const double* leak = c + static_cast<ptrdiff_t>(parameters_.GetDimensionSize(0) - 1) * m;
    double* run = table_.GetData();
    std::vector<int> x(static_cast<size_t>(n), 0);
    do {
        int active = -1;
        int count = 0;
        for (int i = 0; i < n; ++i) {
            if (x[static_cast<size_t>(i)] != parentDistinguished_[i]) {
                active = i;
                ++count;
            }
        }
        const double* source =
            count == 1 ? c + static_cast<ptrdiff_t>(starts[active] + x[static_cast<size_t>(active)]) * m : leak;
        std::copy(source, source + m, run);
        run += m;
    } while (NextConfiguration(x, sizes));
    return 0;
}

// ---- Setters ----

int QUV_noisyAdder::SetDistinguishedState(int outcome) {
    if (outcome == distinguished_) return 0;
    if (outcome < 0 || outcome >= GetNumberOfOutcomes()) return kOutOfRange;
    distinguished_ = outcome;
    ResetConstrainedColumns();
    InvalidateTable();
    NotifyParametersChanged();
    return 0;
}

int QUV_noisyAdder::SetParentDistinguishedState(int parentIndex, int state) {
    if (parentIndex < 0 || parentIndex >= parentDistinguished_.GetSize()) return kOutOfRange;
    if (state < 0 || state >= GetParentOutcomeCount(parentIndex)) return kOutOfRange;
    if (state == parentDistinguished_[parentIndex]) return 0;
    // The former distinguished column keeps its indicator and is free from now on.
    SetColumnIndicator(GetParentStartRow(parentIndex) + state, distinguished_);
    parentDistinguished_[parentIndex] = state;
    InvalidateTable();
    NotifyParametersChanged();
    return 0;
}

int QUV_noisyAdder::SetParentWeight(int index, double weight) {
    if (index < 0 || index >= weights_.GetSize()) return kOutOfRange;
    // A weight must be a positive finite number: a zero, negative, infinite or NaN weight would make
    // the average leave [0, 1] or be undefined.
    if (!(weight > 0.0) || !std::isfinite(weight)) return kOutOfRange;
    weights_[index] = weight;
    InvalidateTable();
    NotifyParametersChanged();
    return 0;
}

int QUV_noisyAdder::SetFunction(int code) {
    if (code != kWeightedAverage && code != kSingleFault) return kOutOfRange;
    if (code == function_) return 0;
    function_ = code;
    InvalidateTable();
    NotifyParametersChanged();
    return 0;
}

// ---- Parents ----

int QUV_noisyAdder::AddParent(int parent) {
    const int result = QUV_ciDef::AddParent(parent);
    if (result != 0) return result;
    const int position = FindParentPosition(parent);
    const int states = GetParentOutcomeCount(position);
    parentDistinguished_.Add(states - 1);
    weights_.Insert(weights_.GetSize() - 1, 1.0);
    // The new block's last column is the parent's distinguished column: it holds the indicator of the
    // node's distinguished state, whichever outcome that is.
    SetColumnIndicator(GetParentStartRow(position) + states - 1, distinguished_);
    return 0;
}

int QUV_noisyAdder::DeleteParent(int parent) {
    const int position = FindParentPosition(parent);
    const int result = QUV_ciDef::DeleteParent(parent);
    if (result != 0) return result;
    if (position >= 0 && position < parentDistinguished_.GetSize()) QUV_eraseAt(parentDistinguished_, position);
    if (position >= 0 && position < weights_.GetSize() - 1) QUV_eraseAt(weights_, position);
    return 0;
}

int QUV_noisyAdder::OnParentOutcomeInserted(int parent, int outcome) {
    const int i = FindParentPosition(parent);
    if (i < 0 || i >= parentDistinguished_.GetSize()) return kOutOfRange;
    // The parent already has the new outcome; its block does not yet.
    if (outcome < 0 || outcome > BlockSize(*this, i)) return kOutOfRange;
    const int result = InsertParentOutcomeColumn(i, outcome, false);
    if (result != 0) return result;
    // The new parent state starts without effect.
    SetColumnIndicator(GetParentStartRow(i) + outcome, distinguished_);
    if (parentDistinguished_[i] >= outcome) ++parentDistinguished_[i];
    return 0;
}

int QUV_noisyAdder::OnParentOutcomeDeleted(int parent, int outcome) {
    const int i = FindParentPosition(parent);
    if (i < 0 || i >= parentDistinguished_.GetSize()) return kOutOfRange;
    if (outcome < 0 || outcome >= BlockSize(*this, i)) return kOutOfRange;
    const int result = RemoveParentOutcomeColumn(i, outcome);
    if (result != 0) return result;
    int& d = parentDistinguished_[i];
    if (outcome == d) {
        d = 0;
        SetColumnIndicator(GetParentStartRow(i), distinguished_);
    } else if (outcome < d) {
        --d;
    }
    return 0;
}

int QUV_noisyAdder::OnParentOutcomesReordered(int parent, const QUV_intArray& order) {
    const int i = FindParentPosition(parent);
    if (i < 0 || i >= parentDistinguished_.GetSize()) return kOutOfRange;
    const int s = GetParentOutcomeCount(i);
    if (order.GetSize() != s || !order.IsPermutation()) return kOutOfRange;
    const int result = ReorderColumnBlock(GetParentStartRow(i), order);
    if (result != 0) return result;
    parentDistinguished_[i] = order.FindPosition(parentDistinguished_[i]);
    InvalidateTable();
    return 0;
}

int QUV_noisyAdder::OnParentsReordered(const QUV_intArray& order) {
    const int n = parentDistinguished_.GetSize();
    if (order.GetSize() != n || weights_.GetSize() != n + 1 || !order.IsPermutation()) return kOutOfRange;
    const int result = MoveParentColumns(order);
    if (result != 0) return result;
    parentDistinguished_.Permute(order);
    QUV_intArray withLeak(order);
    withLeak.Add(n);
    weights_.Permute(withLeak);
    InvalidateTable();
    return 0;
}

// ---- Own outcomes ----

int QUV_noisyAdder::OnOutcomeInserted(int position) {
    if (distinguished_ >= position) ++distinguished_;
    return QUV_ciDef::OnOutcomeInserted(position);
}

int QUV_noisyAdder::OnOutcomeDeleted(int position) {
    if (position < distinguished_) {
        --distinguished_;
    } else if (position == distinguished_) {
        distinguished_ = GetNumberOfOutcomes() - 1;
    }
    return QUV_ciDef::OnOutcomeDeleted(position);
}

int QUV_noisyAdder::OnOutcomesReordered(const QUV_intArray& order) {
    const int d = order.FindPosition(distinguished_);
    if (d < 0 || !order.IsPermutation()) return kOutOfRange;
    distinguished_ = d;
    const int result = QUV_ciDef::OnOutcomesReordered(order);
    if (result != 0) return result;
    // The distinguished columns did not move with the outcomes; they must still name the
    // distinguished state at its new index.
    ResetConstrainedColumns();
    return 0;
}

int QUV_noisyAdder::OnOutcomesReplaced() {
    distinguished_ = GetNumberOfOutcomes() - 1;
    return QUV_ciDef::OnOutcomesReplaced();
}
