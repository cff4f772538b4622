/*
 * Stores the complete conditional probability table of a node and reshapes it as parents, their
 * states or the node's own outcomes change. Dimension p of the table belongs to the parent at
 * position p, and the node's own outcomes form the last dimension, so each run of consecutive
 * values along it is one distribution. The parent handlers look the position up in the parent
 * list, so a parent must be listed there while its change is handled. Status codes from the table
 * operations are passed on to the caller.
 */
#include "definitions/cpt.h"

#include "core/network.h"
#include "inference/random_generator.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;
constexpr int kNotSupported = -51;

// Every new node starts with the same two generated outcomes; they are made once, not per node.
const QUV_idArray& DefaultIds() {
    static const QUV_idArray ids = QUV_defaultOutcomes().GetIds();
    return ids;
}

}  // namespace

QUV_cpt::QUV_cpt(QUV_network* network, int handle) : QUV_discDef(network, handle, DefaultIds()) {
    QUV_makeTableDims(network_, handle_, 2, table_);
}

QUV_cpt::QUV_cpt(const QUV_conversionData& data) : QUV_discDef(data) {
    // A table handed over is taken as it is; without one, a new table is laid out for the current
    // parents and outcomes.
    if (data.table.Get()) {
        table_ = *data.table.Get();
    } else {
        QUV_makeTableDims(network_, handle_, GetNumberOfOutcomes(), table_);
    }
}

std::unique_ptr<QUV_nodeDef> QUV_cpt::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_cpt(*this, target));
}

void QUV_cpt::GetConversionData(QUV_conversionData& out) {
    QUV_discDef::GetConversionData(out);
    // Passes a pointer to the node's own table, not a copy, so the data must not be used after
    // this node is gone.
    out.table.Lend(&table_);
}

int QUV_cpt::AddParent(int parent) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    const QUV_nodeDef* parentDef = GetDefinitionOfNode(parent);
    if (!parentDef) return kOutOfRange;
    const int states = parentDef->GetNumberOfStates();
    if (states < 0) return states;
    // Every state of the new parent starts with the distribution the node had before.
    int result = table_.InsertDimension(p, states);
    if (result != 0) return result;
    return table_.Normalize();
}

int QUV_cpt::DeleteParent(int parent) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    return table_.RemoveDimension(p);
}

int QUV_cpt::OnParentOutcomeInserted(int parent, int outcome) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    // An outcome equal to the current size is allowed and appends the state at the end. The test
    // against OwnDimension keeps the node's own outcomes from being treated as a parent's states.
    if (p >= OwnDimension() || outcome < 0 || outcome > table_.GetDimensionSize(p)) return kOutOfRange;
    int result = table_.AppendPosition(p);
    if (result != 0) return result;
    result = table_.ShiftPositionsUp(p, outcome, 0.0);
    if (result != 0) return result;
    // The new state's rows are all zero, so they become uniform.
    return table_.Normalize();
}

int QUV_cpt::OnParentOutcomeDeleted(int parent, int outcome) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    if (p >= OwnDimension() || outcome < 0 || outcome >= table_.GetDimensionSize(p)) return kOutOfRange;
    // The later states' slices move down over the deleted one before the last is cut off. The
    // remaining rows move whole, so their sums do not change and no Normalize is needed.
    int result = table_.ShiftPositionsDown(p, outcome);
    if (result != 0) return result;
    return table_.RemoveLastPosition(p);
}

int QUV_cpt::OnParentOutcomesReordered(int parent, const QUV_intArray& order) {
    const int p = FindParentPosition(parent);
    if (p < 0) return p;
    if (p >= OwnDimension()) return kOutOfRange;
    return table_.ReorderPositions(p, order);
}

int QUV_cpt::OnParentsReordered(const QUV_intArray& order) {
    const int n = order.GetSize();
    // The node's own dimension stays last. ReorderDimensions checks the whole permutation before it
    // moves anything, so a refusal leaves the table as it was.
    if (n != OwnDimension()) return kOutOfRange;
    // The node's own dimension is added as a fixed last entry: order {1, 0} for two parents
    // becomes {1, 0, 2}.
    QUV_intArray permutation(order);
    permutation.Add(n);
    return table_.ReorderDimensions(permutation);
}

int QUV_cpt::MakeUniform() {
    const int k = GetNumberOfOutcomes();
    // Refused before the division below, which needs at least one outcome.
    if (k < 1) return kInvalidValue;
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    table_.FillWith(1.0 / k);
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_cpt::MakeRandom(QUV_randomGenerator& generator) {
    const int dims = table_.GetNumberOfDimensions();
    if (dims == 0) return kInvalidValue;
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    const int k = table_.GetDimensionSize(dims - 1);
    double* values = table_.GetData();
    // The own dimension is last, so each distribution is k neighbouring values: a table of sizes
    // {3, 2} has 6 values and rows starting at 0, 2 and 4.
    for (int start = 0; start < table_.GetSize(); start += k) generator.RandomDistribution(k, values + start);
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_cpt::OnOutcomeInserted(int position) {
    const int own = OwnDimension();
    if (own < 0) return kOutOfRange;
    int result = table_.AppendPosition(own);
    if (result != 0) return result;
    // An appended outcome's slice is already 0.0.
    if (position < table_.GetDimensionSize(own) - 1) result = table_.ShiftPositionsUp(own, position, 0.0);
    return result;
}

int QUV_cpt::OnOutcomeDeleted(int position) {
    const int own = OwnDimension();
    if (own < 0) return kOutOfRange;
    // The deleted outcome's share is not spread over the others here: {0.2, 0.3, 0.5} without its
    // first outcome leaves {0.3, 0.5}.
    int result = table_.ShiftPositionsDown(own, position);
    if (result != 0) return result;
    return table_.RemoveLastPosition(own);
}

int QUV_cpt::OnOutcomesReordered(const QUV_intArray& order) {
    const int own = OwnDimension();
    if (own < 0) return kOutOfRange;
    return table_.ReorderPositions(own, order);
}

int QUV_cpt::OnOutcomesReplaced() { return QUV_makeTableDims(network_, handle_, GetNumberOfOutcomes(), table_); }

const QUV_doubleMatrix* QUV_cpt::GetTemporalProbabilities(int order) const {
    const QUV_nodeDef* def = FindPlateTemporalDef(order);
    return def ? def->GetTable() : nullptr;
}

int QUV_cpt::SetTemporalProbabilities(int order, const QUV_doubleMatrix& table) {
    QUV_nodeDef* def = FindPlateTemporalDef(order);
    if (!def) return kNotSupported;
    const QUV_doubleMatrix* current = def->GetTable();
    // Comparing dimensions first refuses a table of another shape with -4; the definition then
    // takes the values through its own setter.
    if (!current || !current->HasSameDimensions(table)) return kInvalidValue;
    return def->SetDefinition(table);
}

int QUV_cpt::SetTemporalProbabilities(int order, const QUV_doubleArray& values) {
    QUV_nodeDef* def = FindPlateTemporalDef(order);
    if (!def) return kNotSupported;
    const QUV_doubleMatrix* current = def->GetTable();
    // A flat array carries no dimensions, so only the count is checked and the values must follow
    // the table's order, own outcomes running fastest.
    if (!current || current->GetSize() != values.GetSize()) return kInvalidValue;
    return def->SetDefinitionArray(values);
}
