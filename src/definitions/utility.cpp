/*
 * Keeps one utility per combination of parent states in table_ and edits that table in step with
 * the node's parents. A hook for one parent turns it into its position p, which is also its
 * dimension, and then inserts, removes, shifts or permutes along it; the trailing dimension of
 * size 1 stays last and belongs to no parent. Minimum, maximum, rescaling, influence and
 * conversion share one range taken over the defined cells, so an undefined cell neither widens it
 * nor gets rescaled. The hooks answer 0 or a negative status.
 */
#include "definitions/utility.h"

#include <cmath>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/disc_def.h"
#include "definitions/expected_utility.h"
#include "inference/random_generator.h"

namespace {

constexpr int kOutOfRange = -2;

// Cells that carry a utility: the undefined marker and NaN stand for "no utility" and must not pull
// the range of the defined ones.
bool IsDefinedUtility(double v) { return v != QUV_UNDEFINED_VALUE && !std::isnan(v); }

// Smallest and largest defined utility; false when no cell holds one.
bool DefinedRange(const QUV_doubleMatrix& table, double& lo, double& hi) {
    // lo and hi stay as passed when nothing is defined, so callers set both to 0.0 first and may
    // then ignore the result.
    bool any = false;
    const double* v = table.GetData();
    for (int i = 0; i < table.GetSize(); ++i) {
        if (!IsDefinedUtility(v[i])) continue;
        if (!any || v[i] < lo) lo = v[i];
        if (!any || v[i] > hi) hi = v[i];
        any = true;
    }
    return any;
}

// One dimension per parent (its state count) and a last dimension of size 1; false when a parent
// reports no states.
bool UtilityShape(const QUV_network* network, int handle, QUV_intArray& sizes) {
    const QUV_node* node = network ? network->GetNode(handle) : nullptr;
    if (node) {
        for (int parent : node->GetParents()) {
            const QUV_node* p = network->GetNode(parent);
            const int states = p ? p->GetDefinition()->GetNumberOfStates() : -1;
            if (states < 1) return false;
            sizes.Add(states);
        }
    }
    sizes.Add(1);
    return true;
}

// A failed shape can leave the sizes of the first parents in the list, so it is flushed and the
// table falls back to a single cell.
void FreshTable(const QUV_network* network, int handle, QUV_doubleMatrix& table) {
    QUV_intArray sizes;
    if (!UtilityShape(network, handle, sizes)) {
        sizes.Flush();
        sizes.Add(1);
    }
    table.SetDimensions(sizes.GetItems(), sizes.GetSize());
    table.FillWith(1.0);
}

}  // namespace

QUV_utility::QUV_utility(QUV_network* network, int handle) : QUV_nodeDef(network, handle) {
    FreshTable(network_, handle_, table_);
}

QUV_utility::QUV_utility(const QUV_conversionData& data) : QUV_nodeDef(data.network, data.handle) {
    const QUV_doubleMatrix* source = data.table.Get();
    QUV_intArray sizes;
    const bool shaped = UtilityShape(network_, handle_, sizes);
    // For parents with 2 and 3 states, sizes is {2, 3, 1} and a fitting source measures 2 x 3 x k
    // with k at least 1.
    const int n = source ? source->GetNumberOfDimensions() : 0;
    // The source must have one dimension per current parent before its own; anything else would leave
    // a table that does not fit the node, so it starts afresh instead.
    bool fits = shaped && source && n == sizes.GetSize() && source->GetDimensionSize(n - 1) >= 1;
    for (int i = 0; fits && i + 1 < n; ++i) fits = source->GetDimensionSize(i) == sizes[i];
    if (!fits) {
        FreshTable(network_, handle_, table_);
        return;
    }
    // Each parent configuration keeps its own row: its utility is the row's first entry (the
    // probability of the first outcome).
    table_.SetDimensions(sizes.GetItems(), sizes.GetSize());
    const int k = source->GetDimensionSize(n - 1);
    const double* from = source->GetData();
    double* to = table_.GetData();
    // The last dimension varies fastest, so row r starts at cell r * k: with k = 3, row 2 reads
    // cell 6.
    for (int row = 0; row < table_.GetSize(); ++row) to[row] = from[row * k];
}

std::unique_ptr<QUV_nodeDef> QUV_utility::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_utility(*this, target));
}

std::unique_ptr<QUV_nodeVal> QUV_utility::CreateValue() const {
    return std::make_unique<QUV_expectedUtility>(network_, handle_);
}

std::unique_ptr<QUV_nodeVal> QUV_utility::CreateValueWithEvidence(const QUV_evidenceRecord& record) const {
    return std::make_unique<QUV_expectedUtility>(record);
}

// The parent must already stand in the node's parent list, because its position there decides
// where the new dimension goes.
int QUV_utility::AddParent(int parent) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    const QUV_nodeDef* parentDef = GetDefinitionOfNode(parent);
    if (!parentDef) return kOutOfRange;
    const int states = parentDef->GetNumberOfStates();
    if (states < 0) return states;
    return table_.InsertDimension(p, states);
}

int QUV_utility::DeleteParent(int parent) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    // The last index is the dimension of size 1, which must survive the removal of a parent.
    if (p >= table_.GetNumberOfDimensions() - 1) return kOutOfRange;
    return table_.RemoveDimension(p, 0);
}

int QUV_utility::OnParentOutcomeInserted(int parent, int outcome) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    if (p >= table_.GetNumberOfDimensions() - 1) return kOutOfRange;
    // Checked first: a refused shift must not leave the appended slice behind.
    if (outcome < 0 || outcome > table_.GetDimensionSize(p)) return kOutOfRange;
    // With 3 states and outcome 1, the dimension grows to 4, slices 1 and 2 move to 2 and 3, and
    // slice 1 gets 0.0. Outcome 3 is allowed too and simply adds at the end.
    int result = table_.AppendPosition(p);
    if (result != 0) return result;
    return table_.ShiftPositionsUp(p, outcome, 0.0);
}

int QUV_utility::OnParentOutcomeDeleted(int parent, int outcome) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    if (p >= table_.GetNumberOfDimensions() - 1) return kOutOfRange;
    // The reverse of an insertion: later slices close the gap first, then the spare last one goes.
    // Removing the last slice first would lose a state that is still wanted.
    int result = table_.ShiftPositionsDown(p, outcome);
    if (result != 0) return result;
    return table_.RemoveLastPosition(p);
}

int QUV_utility::OnParentOutcomesReordered(int parent, const QUV_intArray& order) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    if (p >= table_.GetNumberOfDimensions() - 1) return kOutOfRange;
    return table_.ReorderPositions(p, order);
}

int QUV_utility::OnParentsReordered(const QUV_intArray& order) {
    const int n = order.GetSize();
    if (n != table_.GetNumberOfDimensions() - 1) return kOutOfRange;
    // The order covers parents only, so the trailing dimension is added as its own successor: {1,
    // 0} becomes {1, 0, 2}.
    QUV_intArray permutation(order);
    permutation.Add(n);
    return table_.ReorderDimensions(permutation);
}

int QUV_utility::IsParentInfluential(int parentPosition, bool& influential, double epsilon) const {
    if (parentPosition >= table_.GetNumberOfDimensions()) return kOutOfRange;
    influential = false;
    double lo = 0.0, hi = 0.0;
    DefinedRange(table_, lo, hi);
    const int m = table_.GetDimensionSize(parentPosition);
    const int s = table_.GetStride(parentPosition);
    // Epsilon is a share of this range: with utilities from 0 to 100, two cells that differ by 0.5
    // differ by 0.005.
    const double range = hi - lo;
    const double* v = table_.GetData();
    for (int i = 0; i < table_.GetSize() && !influential; ++i) {
        // Starts only from cells at state 0 of this parent and compares each with the cells j
        // strides on. For dimensions 2 x 3 x 1 and position 0 the stride is 3, so cells 0, 1 and 2
        // are compared with 3, 4 and 5.
        if ((i / s) % m != 0) continue;
        for (int j = 1; j < m; ++j) {
            const double diff = std::fabs(v[i + j * s] - v[i]) / range;
            // Equal cells never differ (this also covers a table whose range is 0); any other
            // difference, NaN included, counts unless it is known to stay within epsilon.
            if (v[i + j * s] == v[i]) continue;
            if (!(diff <= epsilon)) {
                influential = true;
                break;
            }
        }
    }
    return 0;
}

int QUV_utility::MakeUniform() {
    // Held through a pointer because a definition without a network has nothing to open a scope
    // on; it must live until the table is written.
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    table_.FillWith(1.0);
    return 0;
}

int QUV_utility::MakeRandom(QUV_randomGenerator& generator) {
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    double* v = table_.GetData();
    for (int i = 0; i < table_.GetSize(); ++i) v[i] = generator.Uniform();
    return 0;
}

void QUV_utility::GetConversionData(QUV_conversionData& out) {
    auto table = std::make_unique<QUV_doubleMatrix>();
    QUV_intArray sizes(table_.GetDimensions());
    if (sizes.GetSize() == 0) sizes.Add(1);
    // Same rows as the utility table, but two cells wide, so utility r becomes cells 2r and 2r +
    // 1.
    sizes[sizes.GetSize() - 1] = 2;
    table->SetDimensions(sizes.GetItems(), sizes.GetSize());
    double lo = 0.0, hi = 0.0;
    DefinedRange(table_, lo, hi);
    const double* u = table_.GetData();
    double* p = table->GetData();
    const int rows = table->GetSize() / 2;
    for (int r = 0; r < rows && r < table_.GetSize(); ++r) {
        // Utilities from 10 to 30 turn 15 into 0.25 and 0.75. A table whose utilities are all
        // equal has no range to divide by and keeps 0.5 for both.
        double first = 0.5;
        // A cell without a utility gives no preference either way.
        if (hi != lo && IsDefinedUtility(u[r])) first = (u[r] - lo) / (hi - lo);
        p[2 * r] = first;
        p[2 * r + 1] = 1.0 - first;
    }
    out.table.Own(std::move(table));
}

double QUV_utility::GetMinimumUtility() const {
    double lo = 0.0, hi = 0.0;
    // Without a defined utility the raw first cell is returned, so the caller sees the undefined
    // marker or NaN; an empty table gives NaN.
    if (!DefinedRange(table_, lo, hi)) return table_.GetSize() > 0 ? table_.ValueAt(0) : QUV_nan();
    return lo;
}

double QUV_utility::GetMaximumUtility() const {
    double lo = 0.0, hi = 0.0;
    if (!DefinedRange(table_, lo, hi)) return table_.GetSize() > 0 ? table_.ValueAt(0) : QUV_nan();
    return hi;
}

int QUV_utility::NormalizeUtilities() {
    double lo = 0.0, hi = 0.0;
    if (!DefinedRange(table_, lo, hi)) return 0;
    // A table already spanning 0 to 1 is left alone, and no change is announced.
    if (lo == 0.0 && hi == 1.0) return 0;
    double* v = table_.GetData();
    const double scale = hi - lo;
    for (int i = 0; i < table_.GetSize(); ++i) {
        if (!IsDefinedUtility(v[i])) continue;
        // 10, 15 and 30 become 0, 0.25 and 1. Equal utilities have no width to divide by and all
        // become 1.0.
        v[i] = hi == lo ? 1.0 : (v[i] - lo) / scale;
    }
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}
