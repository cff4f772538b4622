/*
 * Keeps a compact parameter table, one block of columns per parent and a leak column at the end,
 * in step with changes to the parents, their states and the node's own outcomes. Column edits go
 * through a few helpers that guard the leak column's last place, while the derived kinds say which
 * columns are free and rewrite the fixed ones. The full table is derived from these parameters, so
 * the methods that change them mark it stale first. Whole-table changes then send a change notice,
 * while the edits that follow a parent or an outcome send none here.
 */
#include "definitions/ci_def.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/scaled_arithmetic.h"
#include "inference/random_generator.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;

// Every free column becomes uniform.
class Uniformizator final : public QUV_ciDef::ColumnMutator {
public:
    void Apply(double* column, int n) override {
        if (n <= 0) return;
        std::fill(column, column + n, 1.0 / n);
    }
};

// Every free column becomes a random distribution without zeros.
class Randomizator final : public QUV_ciDef::ColumnMutator {
public:
    explicit Randomizator(QUV_randomGenerator& generator) : generator_(generator) {}
    void Apply(double* column, int n) override { generator_.RandomDistribution(n, column); }

private:
    QUV_randomGenerator& generator_;
};

// A table of `columns` columns over m outcomes, every value `fill`.
void Shape(QUV_doubleMatrix& table, int columns, int m, double fill) {
    const int sizes[2] = {columns, m};
    table.SetDimensions(sizes, 2);
    table.FillWith(fill);
}

}  // namespace

QUV_ciDef::QUV_ciDef(QUV_network* network, int handle) : QUV_lazyDef(network, handle, nullptr) {
    const int m = GetNumberOfOutcomes();
    Shape(parameters_, 1, m, 1.0 / m);
}

QUV_ciDef::QUV_ciDef(const QUV_conversionData& data) : QUV_lazyDef(data) {
    const int m = GetNumberOfOutcomes();
    int columns = 1;
    // A parent without a readable definition reports -2; clamped to 0, it adds no block instead of
    // shrinking the table.
    for (int i = 0; i < GetParents().GetSize(); ++i) columns += std::max(GetParentOutcomeCount(i), 0);
    Shape(parameters_, columns, m, 1.0 / m);
}

// When every column already sums to 1 the base class's data will do. Otherwise the full table has
// to come from divided columns, and this is done on a clone so that the node's own parameters keep
// the values that were entered.
void QUV_ciDef::GetConversionData(QUV_conversionData& out) {
    const int m = GetNumberOfOutcomes();
    const int size = parameters_.GetSize();
    // Allows for the rounding of m additions: with 4 outcomes a column may miss 1 by about 8.9e-16
    // and still count as divided.
    const double slack = m * std::numeric_limits<double>::epsilon();
    bool divided = true;
    for (int start = 0; divided && m > 0 && start < size; start += m) {
        double sum = 0.0;
        for (int k = 0; k < m; ++k) sum += std::as_const(parameters_).GetData()[start + k];
        divided = std::fabs(sum - 1.0) <= slack;
    }
    if (divided || !network_) {
        QUV_lazyDef::GetConversionData(out);
        return;
    }
    QUV_discDef::GetConversionData(out);
    std::unique_ptr<QUV_nodeDef> copy = Clone(*network_);
    // Asking for the editable parameters marks the clone's table stale, so GetTable below works
    // from the divided rows and not from a table copied along with the node.
    QUV_doubleMatrix* rows = copy->GetParametersForEdit();
    QUV_rowsAsDistributions(rows->GetData(), size, m);
    const QUV_doubleMatrix* table = copy->GetTable();
    if (table && CheckTableDims(*table)) out.table.Own(std::make_unique<QUV_doubleMatrix>(*table));
}

int QUV_ciDef::GetParentOutcomeCount(int parentIndex) const {
    const QUV_intArray& parents = GetParents();
    if (parentIndex < 0 || parentIndex >= parents.GetSize()) return kOutOfRange;
    const QUV_nodeDef* def = GetDefinitionOfNode(parents[parentIndex]);
    return def ? def->GetNumberOfStates() : kOutOfRange;
}

// Adds up the blocks before the parent. With parents of 2 and 3 states, parent 1 starts at column
// 2, and an index of 2, one past the last parent, gives 5, the leak column. Only earlier parents
// count, so the result does not depend on the parent's own number of states.
int QUV_ciDef::GetParentStartRow(int parentIndex) const {
    int start = 0;
    for (int i = 0; i < parentIndex; ++i) start += std::max(GetParentOutcomeCount(i), 0);
    return start;
}

int QUV_ciDef::GetNumberOfColumns() const {
    return parameters_.GetNumberOfDimensions() == 2 ? parameters_.GetDimensionSize(0) : 0;
}

QUV_doubleMatrix* QUV_ciDef::GetParametersForEdit() {
    // The mark is set once, at this call. Fetch the pointer anew for each edit: a write through a
    // kept pointer, after the full table was built again, would leave that table out of date.
    InvalidateTable();
    return &parameters_;
}

const QUV_doubleMatrix* QUV_ciDef::GetTemporalParameters(int order) const {
    // The cast gives null both when there is no definition of that order and when it is of a kind
    // without parameter columns.
    const auto* def = dynamic_cast<const QUV_ciDef*>(FindPlateTemporalDef(order));
    return def ? &def->parameters_ : nullptr;
}

// ---- Column operations ----

int QUV_ciDef::InsertColumns(int at, int count, const double* fill) {
    const int columns = GetNumberOfColumns();
    // The last test is written as a subtraction so that columns + count cannot overflow. Position
    // columns itself is allowed and would append after the leak column, so callers that add parent
    // columns must stay at or below the leak's index.
    if (at < 0 || at > columns || count < 0 || count > std::numeric_limits<int>::max() - columns) return kOutOfRange;
    if (count == 0) return 0;
    const int m = parameters_.GetDimensionSize(1);
    const int64_t grown = static_cast<int64_t>(columns + count) * m;
    if (grown > std::numeric_limits<int>::max()) {
        // As the shape itself refuses it, before anything changes.
        QUV_smulThrowOnOverflow(columns + count, m);
    }
    // Grown in place, with room to spare: columns added one parent at a time (the leak column moving
    // on past each) cost what they hold, not a copy of the whole table each.
    parameters_.ReserveValues(static_cast<int>(grown));
    parameters_.SetDimensionSize(0, columns + count);
    double* values = parameters_.GetData();
    // Source and target overlap, so the tail is copied from its end backwards. With 3 columns of 2
    // values, inserting 2 columns at 2 moves values 4 and 5 to 8 and 9, then fills 4 to 7. As
    // values move before fill is read, fill must not point into this table.
    std::move_backward(values + static_cast<ptrdiff_t>(at) * m, values + static_cast<ptrdiff_t>(columns) * m,
                       values + static_cast<ptrdiff_t>(columns + count) * m);
    for (int c = 0; c < count; ++c) std::copy(fill, fill + m, values + static_cast<ptrdiff_t>(at + c) * m);
    return 0;
}

int QUV_ciDef::RemoveColumns(int at, int count) {
    const int columns = GetNumberOfColumns();
    // The leak column always stays.
    if (at < 0 || count < 0 || at + count > columns - 1) return kOutOfRange;
    if (count == 0) return 0;
    const int m = parameters_.GetDimensionSize(1);
    QUV_doubleMatrix shrunk;
    Shape(shrunk, columns - count, m, 0.0);
    // Copies what stands before the gap, then what stands after it, into a new table; the old one
    // is replaced only once the new one is complete.
    const double* from = std::as_const(parameters_).GetData();
    double* to = shrunk.GetData();
    std::copy(from, from + static_cast<ptrdiff_t>(at) * m, to);
    std::copy(from + static_cast<ptrdiff_t>(at + count) * m, from + static_cast<ptrdiff_t>(columns) * m,
              to + static_cast<ptrdiff_t>(at) * m);
    parameters_ = std::move(shrunk);
    return 0;
}

void QUV_ciDef::SetColumnIndicator(int column, int outcome) {
    if (column < 0 || column >= GetNumberOfColumns()) return;
    const int m = parameters_.GetDimensionSize(1);
    // An outcome past the end counts as the last one too, just like a negative one.
    if (outcome < 0 || outcome >= m) outcome = m - 1;
    double* values = parameters_.GetData() + static_cast<ptrdiff_t>(column) * m;
    std::fill(values, values + m, 0.0);
    values[outcome] = 1.0;
}

int QUV_ciDef::InsertParentOutcomeColumn(int parentIndex, int position, bool uniform) {
    InvalidateTable();
    const int m = parameters_.GetDimensionSize(1);
    std::vector<double> fill(static_cast<size_t>(m), uniform ? 1.0 / m : 0.0);
    if (!uniform) fill[static_cast<size_t>(m - 1)] = 1.0;
    // The leak column stays last.
    const int at = GetParentStartRow(parentIndex) + position;
    if (position < 0 || at > GetNumberOfColumns() - 1) return kOutOfRange;
    return InsertColumns(at, 1, fill.data());
}

int QUV_ciDef::RemoveParentOutcomeColumn(int parentIndex, int position) {
    InvalidateTable();
    if (position < 0) return kOutOfRange;
    return RemoveColumns(GetParentStartRow(parentIndex) + position, 1);
}

int QUV_ciDef::MoveParentColumns(const QUV_intArray& order) {
    const QUV_intArray& parents = GetParents();
    const int n = parents.GetSize();
    if (order.GetSize() != n || !order.IsPermutation()) return kOutOfRange;
    InvalidateTable();
    // The parent list is already in the new order: the parent at new position j stood at old
    // position order[j], which gives the old block sizes and starts.
    std::vector<int> oldSize(static_cast<size_t>(n));
    // Example: parents of 2 and 3 states are swapped, so order is {1, 0} and the list now reads 3,
    // 2. Then oldSize becomes {2, 3} and oldStart {0, 2, 5}; the new table takes old columns 2 to
    // 4, then 0 and 1, then leak column 5.
    for (int j = 0; j < n; ++j) oldSize[static_cast<size_t>(order[j])] = std::max(GetParentOutcomeCount(j), 0);
    std::vector<int> oldStart(static_cast<size_t>(n) + 1, 0);
    for (int q = 0; q < n; ++q) oldStart[static_cast<size_t>(q) + 1] = oldStart[static_cast<size_t>(q)] + oldSize[static_cast<size_t>(q)];
    const int columns = GetNumberOfColumns();
    // The blocks and the leak column must fill the table exactly; otherwise the starts computed
    // here would point at the wrong columns. Nothing has been moved yet at this point.
    if (oldStart[static_cast<size_t>(n)] != columns - 1) return kOutOfRange;

    const int m = parameters_.GetDimensionSize(1);
    QUV_doubleMatrix moved;
    Shape(moved, columns, m, 0.0);
    const double* from = std::as_const(parameters_).GetData();
    double* to = moved.GetData();
    int next = 0;
    for (int j = 0; j < n; ++j) {
        const int q = order[j];
        const double* block = from + static_cast<ptrdiff_t>(oldStart[static_cast<size_t>(q)]) * m;
        std::copy(block, block + static_cast<ptrdiff_t>(oldSize[static_cast<size_t>(q)]) * m,
                  to + static_cast<ptrdiff_t>(next) * m);
        next += oldSize[static_cast<size_t>(q)];
    }
    std::copy(from + static_cast<ptrdiff_t>(columns - 1) * m, from + static_cast<ptrdiff_t>(columns) * m,
              to + static_cast<ptrdiff_t>(columns - 1) * m);
    parameters_ = std::move(moved);
    return 0;
}

int QUV_ciDef::ReorderColumnBlock(int start, const QUV_intArray& order) {
    const int s = order.GetSize();
    const int columns = GetNumberOfColumns();
    if (start < 0 || start + s > columns - 1 || !order.IsPermutation()) return kOutOfRange;
    QUV_intArray full;
    full.Assign(columns);
    // Positions are turned from block-relative into table-wide ones: start 2 with order {1, 0}
    // sets full[2] = 3 and full[3] = 2. The full table is not marked stale here, so a caller has
    // to do it.
    for (int j = 0; j < s; ++j) full[start + j] = start + order[j];
    return parameters_.ReorderPositions(0, full);
}

void QUV_ciDef::ApplyColumnMutator(ColumnMutator& mutator) {
    std::vector<int> free;
    GetFreeColumns(free);
    const int m = parameters_.GetDimensionSize(1);
    const int columns = GetNumberOfColumns();
    double* values = parameters_.GetData();
    for (int c : free) {
        if (c >= 0 && c < columns) mutator.Apply(values + static_cast<ptrdiff_t>(c) * m, m);
    }
}

// ---- Parents ----

int QUV_ciDef::AddParent(int parent) {
    // The parent must already be in the parent list, and at its end, because its block goes in
    // just before the leak column while GetParentStartRow finds blocks by list order.
    const int position = FindParentPosition(parent);
    if (position < 0) return kOutOfRange;
    const int states = GetParentOutcomeCount(position);
    // A parent without states would leave no block to hold its parameters.
    if (states < 1) return kOutOfRange;
    // Rows found to sum to 1 since they last changed are left as they are: only the new columns are
    // made, so that parents added one by one cost their own columns, not the whole table each.
    const bool summed = parameters_.AreRowsKnownToSumToOne();
    InvalidateTable();
    const int leak = GetNumberOfColumns() - 1;
    const int m = parameters_.GetDimensionSize(1);
    // The new columns are uniform, as the row rule makes columns of zeros; the others are left alone
    // where they already sum to 1.
    const std::vector<double> fill(static_cast<size_t>(m), summed ? 1.0 / m : 0.0);
    int result = InsertColumns(leak, states, fill.data());
    if (result != 0) return result;
    if (!summed) parameters_.Normalize();
    // The new parent's last state gets the indicator of the node's last outcome. With the leak at
    // column 3 and 2 new states, the block is columns 3 and 4, column 4 becomes the indicator, and
    // the leak moves to 5. This must follow Normalize and the insertion, which made that column
    // uniform.
    SetColumnIndicator(leak + states - 1, -1);
    if (!summed) {
        // Read once here, so that the parents added next find the rows summed.
        QUV_network::ReadRows(parameters_);
    } else {
        // The old rows as they were, an indicator and uniform rows: summed still, but for the rounding
        // of a uniform row's sum, which the reading of rows allows.
        const double sum = std::accumulate(fill.begin(), fill.end(), 0.0);
        if (std::fabs(sum - 1.0) <= m * std::numeric_limits<double>::epsilon()) parameters_.MarkRowsSumToOne();
    }
    return 0;
}

int QUV_ciDef::DeleteParent(int parent) {
    // The parent must still be in the list and have its states, since both the start and the
    // length of the block to remove are read from there.
    const int position = FindParentPosition(parent);
    if (position < 0) return kOutOfRange;
    InvalidateTable();
    const int states = GetParentOutcomeCount(position);
    // A parent without states has no block, so there is nothing to remove and this counts as
    // success.
    if (states <= 0) return 0;
    return RemoveColumns(GetParentStartRow(position), states);
}

// ---- Whole table ----

int QUV_ciDef::MakeUniform() {
    std::unique_ptr<QUV_network::ChangeScope> scope;
    // Declared first, the scope lives until the method returns, so it also covers the change
    // notice. A node without a network goes without one.
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    InvalidateTable();
    Uniformizator uniform;
    ApplyColumnMutator(uniform);
    NotifyParametersChanged();
    return 0;
}

int QUV_ciDef::MakeRandom(QUV_randomGenerator& generator) {
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    InvalidateTable();
    Randomizator random(generator);
    ApplyColumnMutator(random);
    NotifyParametersChanged();
    return 0;
}

void QUV_ciDef::CopyParametersTo(QUV_nodeDef& target) const {
    auto* ci = dynamic_cast<QUV_ciDef*>(&target);
    if (!ci || ci == this) return;
    QUV_lazyDef::CopyParametersTo(target);
    // The whole table is assigned, shape included, after the base class has copied its share; the
    // notice comes from the target, the node that changed.
    ci->parameters_ = parameters_;
    ci->NotifyParametersChanged();
}

int QUV_ciDef::SetParameters(const QUV_doubleMatrix& parameters) {
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    InvalidateTable();
    // The node's own table, edited in place, needs no copying; the full table has already been
    // marked stale above.
    if (&parameters == &parameters_) return 0;
    // Values are checked as well as dimensions: an entry that FindInvalidParameter reports gives
    // -4, before anything is copied.
    if (FindInvalidParameter(parameters.GetData(), static_cast<size_t>(parameters.GetSize())) >= 0) return kInvalidValue;
    const int result = parameters_.CopyValues(parameters);
    if (result != 0) return kInvalidValue;
    NotifyParametersChanged();
    return 0;
}

int QUV_ciDef::SetParametersArray(const QUV_doubleArray& parameters) {
    InvalidateTable();
    // Only the count can be compared, so the values must come in table order, column by column:
    // column c, outcome k at c * m + k.
    if (parameters.GetSize() != parameters_.GetSize()) return kInvalidValue;
    if (FindInvalidParameter(parameters.GetItems(), static_cast<size_t>(parameters.GetSize())) >= 0) return kInvalidValue;
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    parameters_.SetValues(parameters);
    NotifyParametersChanged();
    return 0;
}

int QUV_ciDef::SetTemporalParameters(int order, const QUV_doubleMatrix& parameters) {
    auto* def = dynamic_cast<QUV_ciDef*>(FindPlateTemporalDef(order));
    if (!def) return kOutOfRange;
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    def->InvalidateTable();
    // When the parameters are that definition's own table, the check and the copy are both
    // skipped. Otherwise the check runs first, so a bad value leaves the old parameters in place.
    if (&parameters != &def->parameters_ &&
        (def->FindInvalidParameter(parameters.GetData(), static_cast<size_t>(parameters.GetSize())) >= 0 ||
         def->parameters_.CopyValues(parameters) != 0)) {
        return kInvalidValue;
    }
    NotifyParametersChanged();
    return 0;
}

// ---- Own outcomes ----

int QUV_ciDef::OnOutcomeInserted(int position) {
    InvalidateTable();
    int result = parameters_.AppendPosition(1);
    if (result != 0) return result;
    // The new outcome gets 0 in each column, which keeps the sums: {0.3, 0.7} with an outcome
    // inserted at 1 becomes {0.3, 0, 0.7}.
    result = parameters_.ShiftPositionsUp(1, position, 0.0);
    if (result != 0) return result;
    // An outcome added at the end turns the indicator {0, 1} into {0, 1, 0}, which no longer
    // points at the last outcome, so the fixed columns are written again.
    ResetConstrainedColumns();
    return 0;
}

int QUV_ciDef::OnOutcomeDeleted(int position) {
    InvalidateTable();
    // Later outcomes move down over the deleted one, then the spare last position goes. Free
    // columns are not divided again here: {0.2, 0.3, 0.5} without its first outcome stays {0.3,
    // 0.5}. Deleting the last outcome would leave an indicator all zero, hence the reset below.
    int result = parameters_.ShiftPositionsDown(1, position);
    if (result != 0) return result;
    result = parameters_.RemoveLastPosition(1);
    if (result != 0) return result;
    ResetConstrainedColumns();
    return 0;
}

int QUV_ciDef::OnOutcomesReordered(const QUV_intArray& order) {
    InvalidateTable();
    // The reordering is tried on a copy, so a refused order leaves the parameters unchanged.
    QUV_doubleMatrix reordered(parameters_);
    int result = reordered.ReorderPositions(1, order);
    if (result != 0) return result;
    // Only the free columns follow their outcomes: a distinguished column keeps its fixed indicator.
    std::vector<int> free;
    GetFreeColumns(free);
    const int m = parameters_.GetDimensionSize(1);
    const int columns = GetNumberOfColumns();
    for (int c : free) {
        if (c < 0 || c >= columns) continue;
        const double* from = reordered.GetData() + static_cast<ptrdiff_t>(c) * m;
        std::copy(from, from + m, parameters_.GetData() + static_cast<ptrdiff_t>(c) * m);
    }
    return 0;
}

int QUV_ciDef::OnOutcomesReplaced() {
    InvalidateTable();
    const int m = GetNumberOfOutcomes();
    // The parents stay, so the column count does too, with at least the leak column. The old
    // values belong to outcomes that are gone, so all columns start uniform before the fixed ones
    // get their indicators back.
    Shape(parameters_, std::max(GetNumberOfColumns(), 1), m, 1.0 / m);
    ResetConstrainedColumns();
    return 0;
}
