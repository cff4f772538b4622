/*
 * Keeps a probability table in which each row puts 1.0 on one outcome and 0.0 on the others, and
 * translates between that table and a list of one state index per row, in storage order. Both
 * constructors force the form on whatever table the base built. The setters by id and by order end
 * in the plain index setter, which checks its whole input before it clears the table. Exact
 * comparison with 1.0 and 0.0 is enough here because those two values are written as literals.
 */
#include "definitions/truth_table.h"

#include "core/network.h"
#include "inference/random_generator.h"
#include "core/string_array.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;
constexpr int kNotSupported = -51;

// Row length of a table; 0 for a table without dimensions.
int RowLength(const QUV_doubleMatrix& table) {
    const int dims = table.GetNumberOfDimensions();
    return dims > 0 ? table.GetDimensionSize(dims - 1) : 0;
}

// Appends to out without clearing it. A row that holds no exact 1.0 is reported as state 0, so the
// result alone doesn't show that a row is uncertain; FindUncertainRow does.
int AppendResultingStates(const QUV_doubleMatrix& table, QUV_intArray& out) {
    const int k = RowLength(table);
    if (k == 0) return 0;
    const double* values = table.GetData();
    for (int start = 0; start < table.GetSize(); start += k) {
        int state = 0;
        for (int x = 0; x < k; ++x) {
            if (values[start + x] == 1.0) {
                state = x;
                break;
            }
        }
        out.Add(state);
    }
    return 0;
}

}  // namespace

QUV_truthTable::QUV_truthTable(QUV_network* network, int handle) : QUV_cpt(network, handle) { MakeDeterministic(); }

QUV_truthTable::QUV_truthTable(const QUV_conversionData& data) : QUV_cpt(data) { MakeDeterministic(); }

std::unique_ptr<QUV_nodeDef> QUV_truthTable::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_truthTable(*this, target));
}

// The strict comparison gives a tie to the lowest index: (0.2, 0.4, 0.4) becomes (0, 1, 0). The
// largest entry is found before the row is overwritten.
void QUV_truthTable::MakeDeterministic() {
    const int k = RowLength(table_);
    if (k == 0) return;
    double* values = table_.GetData();
    for (int start = 0; start < table_.GetSize(); start += k) {
        int best = 0;
        for (int x = 1; x < k; ++x) {
            if (values[start + x] > values[start + best]) best = x;
        }
        for (int x = 0; x < k; ++x) values[start + x] = x == best ? 1.0 : 0.0;
    }
}

// Returns the index of the first row that isn't exactly one 1.0 and k - 1 zeros, or -1 when there
// is none or the table has no dimensions. With k = 2, a bad row starting at entry 6 gives 3.
int QUV_truthTable::FindUncertainRow() const {
    const int k = RowLength(table_);
    if (k == 0) return -1;
    const double* values = table_.GetData();
    for (int start = 0; start < table_.GetSize(); start += k) {
        int ones = 0;
        int zeros = 0;
        for (int x = 0; x < k; ++x) {
            ones += values[start + x] == 1.0;
            zeros += values[start + x] == 0.0;
        }
        if (ones != 1 || zeros != k - 1) return start / k;
    }
    return -1;
}

int QUV_truthTable::MakeRandom(QUV_randomGenerator& generator) {
    const int k = RowLength(table_);
    if (k == 0) return kInvalidValue;
    // Declared outside the condition so that the scope lasts until return and still covers the
    // notification; a definition without a network goes without one.
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    table_.FillWith(0.0);
    double* values = table_.GetData();
    for (int start = 0; start < table_.GetSize(); start += k) {
        values[start + generator.UniformInt(static_cast<uint32_t>(k))] = 1.0;
    }
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

// The old states are dropped: after the reshape every row points to outcome 0. A failed reshape is
// returned before any value is written.
int QUV_truthTable::OnOutcomesReplaced() {
    int result = QUV_makeTableDims(network_, handle_, GetNumberOfOutcomes(), table_);
    if (result != 0) return result;
    const int k = RowLength(table_);
    table_.FillWith(0.0);
    double* values = table_.GetData();
    for (int start = 0; start < table_.GetSize(); start += k) values[start] = 1.0;
    return 0;
}

int QUV_truthTable::GetResultingStates(QUV_intArray& out) const { return AppendResultingStates(table_, out); }

int QUV_truthTable::GetResultingStateIds(QUV_stringArray& out) const {
    QUV_intArray states;
    AppendResultingStates(table_, states);
    for (int state : states) out.Add(ids_.At(state));
    return 0;
}

int QUV_truthTable::SetResultingStates(const QUV_intArray& states) {
    const int k = RowLength(table_);
    if (k == 0) return kInvalidValue;
    const int rows = table_.GetSize() / k;
    if (states.GetSize() != rows) return kInvalidValue;
    // All states are checked before the table is cleared, so a refused list leaves it as it was.
    for (int state : states) {
        if (state < 0 || state >= k) return kOutOfRange;
    }
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    table_.FillWith(0.0);
    double* values = table_.GetData();
    // With k = 3, state 1 in row 2 sets entry 2 * 3 + 1 = 7.
    for (int row = 0; row < rows; ++row) values[row * k + states[row]] = 1.0;
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

// An unknown id is refused before the number of ids is compared with the rows, so a list wrong in
// both ways gives -2, not -4.
int QUV_truthTable::SetResultingStateIds(const QUV_stringArray& ids) {
    QUV_intArray states;
    for (int i = 0; i < ids.GetSize(); ++i) {
        const int state = ids_.Find(ids.At(i));
        if (state < 0) return kOutOfRange;
        states.Add(state);
    }
    return SetResultingStates(states);
}

int QUV_truthTable::GetResultingStates(int order, QUV_intArray& out) const {
    QUV_nodeDef* def = FindPlateTemporalDef(order);
    // The type check is what makes the downcast below valid.
    if (!def || def->GetType() != QUV_TYPE_TRUTHTABLE) return kNotSupported;
    return static_cast<const QUV_truthTable*>(def)->GetResultingStates(out);
}

// Writes to the definition found for that order, under that definition's own checks.
int QUV_truthTable::SetResultingStates(int order, const QUV_intArray& states) {
    QUV_nodeDef* def = FindPlateTemporalDef(order);
    if (!def || def->GetType() != QUV_TYPE_TRUTHTABLE) return kNotSupported;
    return static_cast<QUV_truthTable*>(def)->SetResultingStates(states);
}
