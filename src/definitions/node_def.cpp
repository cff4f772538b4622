/*
 * Supplies the shared behaviour of node definitions: refusing defaults for operations a kind may
 * lack, checked writes to the parameter table, and lookups through the network's node records. The
 * value setters take the same path: get the editable table, compare shape or count, scan the
 * values, then write inside a change scope and report the change only when the write succeeded.
 * The table itself comes from the kind through its virtual accessors, so nothing here stores
 * parameters. Temporal setters find another definition by order and send the write through that
 * definition's own setter. Most lookups accept a missing network or a handle without a node and
 * answer with null or an empty list.
 */
#include "definitions/node_def.h"

#include <cmath>
#include <cstdarg>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/outcome_diag.h"
#include "equations/temporal_network.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;
constexpr int kNotSupported = -51;

// One function-local static serves every caller, so GetParents and GetChildren can return a
// reference that stays valid even when there is no node to borrow a list from.
const QUV_intArray& EmptyList() {
    static const QUV_intArray empty{};
    return empty;
}

}  // namespace

QUV_conversionData::QUV_conversionData(QUV_network* network, int handle) : network(network), handle(handle) {}

// Defined here because the header only forward-declares several of the part types, and a
// unique_ptr needs the complete type where it is destroyed.
QUV_conversionData::~QUV_conversionData() = default;

int QUV_nodeDef::AddParent(int parent) { return kNotSupported; }
int QUV_nodeDef::DeleteParent(int parent) { return kNotSupported; }
void QUV_nodeDef::OnIdChanged(const char* oldId, const char* newId) {}
int QUV_nodeDef::OnParentOutcomeInserted(int parent, int outcome) { return kNotSupported; }
int QUV_nodeDef::OnParentOutcomeDeleted(int parent, int outcome) { return kNotSupported; }
int QUV_nodeDef::OnParentOutcomesReordered(int parent, const QUV_intArray& order) { return kNotSupported; }
int QUV_nodeDef::OnParentsReordered(const QUV_intArray& order) { return kNotSupported; }
void QUV_nodeDef::OnParentIdChanged(int parent, const char* oldId, const char* newId) {}

// Accepts by default and leaves both error outputs untouched, so they carry meaning only after a
// nonzero result from an override.
int QUV_nodeDef::CheckExtFunctions(const QUV_extFunctionContainer& proposed, int& errorPosition,
                                   std::string& errorMessage) const {
    return 0;
}
int QUV_nodeDef::SetExtFunctions(const QUV_extFunctionContainer& functions) { return 0; }

int QUV_nodeDef::AddOutcome(const char* id) { return kNotSupported; }
int QUV_nodeDef::InsertOutcome(int position, const char* id) { return kNotSupported; }
int QUV_nodeDef::DeleteOutcome(int position) { return kNotSupported; }
int QUV_nodeDef::GetNumberOfOutcomes() const { return kNotSupported; }
int QUV_nodeDef::RenameOutcome(int position, const char* id) { return kNotSupported; }
int QUV_nodeDef::RenameOutcomes(const std::vector<const char*>& ids) { return kNotSupported; }
int QUV_nodeDef::RenameOutcomesStrings(const std::vector<std::string>& ids) { return kNotSupported; }
const QUV_idArray* QUV_nodeDef::GetOutcomeIds() const { return nullptr; }
int QUV_nodeDef::SetNumberOfOutcomes(int count) { return kNotSupported; }
int QUV_nodeDef::SetNumberOfOutcomes(const QUV_idArray& ids) { return kNotSupported; }
int QUV_nodeDef::ReorderOutcomes(const QUV_intArray& order) { return kNotSupported; }
int QUV_nodeDef::RemapOutcomes(const std::vector<const char*>& ids, const QUV_intArray& oldIndices) {
    return kNotSupported;
}
int QUV_nodeDef::MakeUniform() { return kNotSupported; }
int QUV_nodeDef::MakeRandom(QUV_randomGenerator& generator) { return kNotSupported; }
const QUV_doubleMatrix* QUV_nodeDef::GetTable() const { return GetParameters(); }
// The refusal is negative and so cannot pass for a state count: CheckTableDims compares it with a
// dimension size and rejects the table when a parent has no states.
int QUV_nodeDef::GetNumberOfStates() const { return kNotSupported; }

// Compares the row for state 0 of the parent with the row for each other state, under every
// configuration of the remaining parents. States 1 and 2 are never compared with each other, so
// with a positive epsilon they may differ by more than epsilon while the answer is still false. On
// a refused position the output flag is not written.
int QUV_nodeDef::IsParentInfluential(int parentPosition, bool& influential, double epsilon) const {
    const QUV_doubleMatrix* table = GetTable();
    if (!table) {
        influential = true;
        return 0;
    }
    const int dims = table->GetNumberOfDimensions();
    // Only parent dimensions can be asked about: the last dimension is the node's own.
    if (parentPosition < 0 || parentPosition >= dims - 1) return kOutOfRange;
    influential = false;
    const int k = table->GetDimensionSize(dims - 1);
    const int m = table->GetDimensionSize(parentPosition);
    // A parent with one state has nothing to compare with, and an empty own dimension would make
    // the row loop below advance by 0 forever.
    if (m < 2 || k < 1) return 0;
    // With dimensions 2, 3, 4 (the last being the node's own), position 1 has stride 4 and block
    // size 12, giving 2 outer blocks of one row start each. Position 0 has stride 12 and block
    // size 24, giving one block with row starts 0, 4 and 8.
    const int stride = table->GetStride(parentPosition);
    const int blockSize = stride * m;  // one outer index: every state of the parent, all later dims
    const int outerCount = table->GetSize() / blockSize;
    // Squaring epsilon once saves a square root per row. Rows {0.5, 0.5} and {0.9, 0.1} add about
    // 0.058 and then 0.153, in total 0.211: influential for epsilon 0.4 (0.16), not for 0.5
    // (0.25).
    const double threshold = epsilon * epsilon;
    const double* values = table->GetData();
    for (int outer = 0; outer < outerCount; ++outer) {
        const double* block = values + static_cast<ptrdiff_t>(outer) * blockSize;
        // Every row of the later parents' configurations, with this parent in state 0.
        for (int row = 0; row < stride; row += k) {
            const double* first = block + row;
            for (int j = 1; j < m; ++j) {
                const double* other = first + static_cast<ptrdiff_t>(stride) * j;
                double sum = 0.0;
                for (int x = 0; x < k; ++x) {
                    double d = std::sqrt(first[x]) - std::sqrt(other[x]);
                    sum += d * d;
                    // The terms are squares, so the sum cannot fall again and the scan may stop at
                    // the first excess.
                    if (sum > threshold) {
                        influential = true;
                        return 0;
                    }
                }
            }
        }
    }
    return 0;
}

void QUV_nodeDef::CopyParametersTo(QUV_nodeDef& target) const {
    const QUV_doubleMatrix* source = GetParameters();
    if (!source || !target.network_) return;
    // The scope and the notification belong to the target's network, which may differ from the
    // source's. A target without a network was already turned away above.
    QUV_network::ChangeScope scope(*target.network_, true);
    QUV_doubleMatrix* destination = target.GetParametersForEdit();
    // Copying a table onto itself is skipped, and a failed copy sends no notification. The caller
    // gets no status either way.
    if (destination && destination != source && destination->CopyValues(*source) == 0) {
        target.NotifyChanged(QUV_CHANGE_PROBABILITIES);
    }
}

int QUV_nodeDef::GetDefinition(const QUV_doubleMatrix*& out) const {
    out = GetParameters();
    return out ? 0 : kNotSupported;
}

// Nothing here checks or reports what is later written through the returned pointer; the value
// setters below do both.
int QUV_nodeDef::GetDefinitionForEdit(QUV_doubleMatrix*& out) {
    out = GetParametersForEdit();
    return out ? 0 : kNotSupported;
}

bool QUV_nodeDef::HoldsProbabilities() const {
    // Either bit is enough to rule probabilities out: 520 has both, 8 has the utility bit, while
    // 146 (128 + 16 + 2) has neither and counts as probabilities.
    return (GetType() & (QUV_TYPE_BIT_UTILITY | QUV_TYPE_BIT_MAU)) == 0;
}

long QUV_nodeDef::FindInvalidParameter(const double* values, size_t count) const {
    const bool probabilities = HoldsProbabilities();
    for (size_t i = 0; i < count; ++i) {
        const double x = values[i];
        // The finite test comes first because NaN compares false with 0.0 and would slip through
        // the sign test. For {0.2, -0.1} the result is 1 for a probability kind and -1 for a
        // utility. Entries above 1 are accepted.
        if (!std::isfinite(x) || (probabilities && x < 0.0)) return static_cast<long>(i);
    }
    return -1;
}

int QUV_nodeDef::SetDefinition(const QUV_doubleMatrix& table) {
    QUV_doubleMatrix* own = GetParametersForEdit();
    if (!own) return kNotSupported;
    if (!own->HasSameDimensions(table)) return kInvalidValue;
    // Passing the definition's own table succeeds at once, with no value scan and no notification,
    // so this call cannot be used to announce edits already made in place.
    if (own == &table) return 0;
    if (FindInvalidParameter(table.GetData(), static_cast<size_t>(table.GetSize())) >= 0) return kInvalidValue;
    int result;
    {
        std::unique_ptr<QUV_network::ChangeScope> scope;
        // The scope needs a network reference, so it is made only when there is one; a definition
        // without a network still takes the values.
        if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
        result = own->CopyValues(table);
        if (result == 0) NotifyChanged(QUV_CHANGE_PROBABILITIES);
    }
    return result;
}

// Only the total count is compared, not the shape: a 2 by 3 table takes any 6 values, in the
// table's own storage order.
int QUV_nodeDef::SetDefinitionArray(const QUV_doubleArray& values) {
    QUV_doubleMatrix* own = GetParametersForEdit();
    if (!own) return kNotSupported;
    if (values.GetSize() != own->GetSize()) return kInvalidValue;
    if (FindInvalidParameter(values.GetItems(), static_cast<size_t>(values.GetSize())) >= 0) return kInvalidValue;
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    int result = own->SetValues(values);
    if (result == 0) NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return result;
}

int QUV_nodeDef::SetDefinitionVector(const std::vector<double>& values) {
    QUV_doubleMatrix* own = GetParametersForEdit();
    if (!own) return kNotSupported;
    // The table size is widened rather than the vector size narrowed, so a very large vector
    // cannot wrap to a matching int.
    if (values.size() != static_cast<size_t>(own->GetSize())) return kInvalidValue;
    if (FindInvalidParameter(values.data(), values.size()) >= 0) return kInvalidValue;
    std::unique_ptr<QUV_network::ChangeScope> scope;
    if (network_) scope = std::make_unique<QUV_network::ChangeScope>(*network_, true);
    int result = own->SetValues(values);
    if (result == 0) NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return result;
}

void QUV_nodeDef::NotifyChanged(int changeKind) const {
    // A definition whose handle is not a live node in the network changes silently.
    if (network_ && network_->IsValidHandle(handle_)) network_->OnDefinitionChanged(handle_, changeKind);
}

const QUV_intArray& QUV_nodeDef::GetParents() const {
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    return node ? node->GetParents() : EmptyList();
}

const QUV_intArray& QUV_nodeDef::GetChildren() const {
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    return node ? node->GetChildren() : EmptyList();
}

// A node lists each parent once; searched from the end, where a parent just added is, so that adding
// many parents one by one costs no scan of all of them each.
int QUV_nodeDef::FindParentPosition(int parent) const { return GetParents().FindLastPosition(parent); }

QUV_nodeDef* QUV_nodeDef::GetDefinitionOfNode(int handle) const {
    const QUV_node* node = network_ ? network_->GetNode(handle) : nullptr;
    return node ? node->GetDefinition() : nullptr;
}

// Returns the code it was given, so a caller can log and refuse in a single return statement.
int QUV_nodeDef::Refuse(int code, const char* format, ...) const {
    if (!network_) return code;
    va_list arguments;
    va_start(arguments, format);
    network_->GetLogger().LogV(code, format, arguments);
    va_end(arguments);
    return code;
}

// Never returns null, because the result is passed to %s in log formats; GetIdOfNode is the
// variant that tells a missing node apart.
const char* QUV_nodeDef::OwnId() const {
    const char* id = GetIdOfNode(handle_);
    return id ? id : "";
}

const char* QUV_nodeDef::ParentId(int position) const {
    const QUV_intArray& parents = GetParents();
    const char* id = position >= 0 && position < parents.GetSize() ? GetIdOfNode(parents[position]) : nullptr;
    return id ? id : "";
}

int QUV_nodeDef::RefuseParentIndex(int position) const {
    return Refuse(kOutOfRange, "Parent index %d of node '%s' is out of range 0..%d", position, OwnId(),
                  GetParents().GetSize() - 1);
}

const char* QUV_nodeDef::GetIdOfNode(int handle) const {
    const QUV_node* node = network_ ? network_->GetNode(handle) : nullptr;
    return node ? node->GetId() : nullptr;
}

// Compares whole type codes, not flag bits: a list holding 8 does not match a definition of type
// 520.
bool QUV_nodeDef::TypeIsOneOf(const int* codes, int count) const {
    if (!codes) return false;
    const int type = GetType();
    for (int i = 0; i < count; ++i) {
        if (codes[i] == type) return true;
    }
    return false;
}

bool QUV_nodeDef::CheckTableDims(const QUV_doubleMatrix& table) const {
    const int outcomes = GetNumberOfOutcomes();
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    // Without a node there are no parents to compare with, so only the total number of entries
    // must equal the outcome count.
    if (!node) return table.GetSize() == outcomes;
    const QUV_intArray& parents = node->GetParents();
    const int n = parents.GetSize();
    // Checked first so that the dimension indexes used below exist. Parents with 2 and 3 states
    // and 4 own outcomes need exactly 2 by 3 by 4; 3 by 2 by 4 has the same size but fails.
    if (table.GetNumberOfDimensions() != n + 1) return false;
    if (table.GetDimensionSize(n) != outcomes) return false;
    for (int i = 0; i < n; ++i) {
        const QUV_nodeDef* parentDef = GetDefinitionOfNode(parents[i]);
        if (!parentDef || table.GetDimensionSize(i) != parentDef->GetNumberOfStates()) return false;
    }
    return true;
}

QUV_nodeDef* QUV_nodeDef::FindPlateTemporalDef(int order) const {
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    // A node that was found implies a network, which is why network_ is used unchecked below.
    if (!node || node->GetTemporalType() != QUV_PLATE) return nullptr;
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal ? temporal->FindTemporalDefinition(handle_, order) : nullptr;
}

const QUV_doubleMatrix* QUV_nodeDef::GetTemporalDefinition(int order) const {
    QUV_temporalNetwork* temporal = network_ ? network_->GetTemporalNetwork() : nullptr;
    const QUV_nodeDef* def = temporal ? temporal->FindTemporalDefinition(handle_, order) : nullptr;
    return def ? def->GetParameters() : nullptr;
}

// Separates the two failures: -51 when the network has no temporal structure, -2 when it holds no
// definition of that order for this node. The output is written only on success.
int QUV_nodeDef::GetTemporalDef(int order, QUV_nodeDef*& out) const {
    QUV_temporalNetwork* temporal = network_ ? network_->GetTemporalNetwork() : nullptr;
    if (!temporal) return kNotSupported;
    QUV_nodeDef* def = temporal->FindTemporalDefinition(handle_, order);
    if (!def) return kOutOfRange;
    out = def;
    return 0;
}

template <class Writer>
int QUV_nodeDef::WriteTemporal(int order, Writer write) {
    QUV_nodeDef* def = nullptr;
    int result = GetTemporalDef(order, def);
    if (result != 0) return result;
    // Dereferencing network_ is sound here because GetTemporalDef succeeds only with a network.
    QUV_network::ChangeScope scope(*network_, true);
    const int status = write(*def);
    // A temporal definition is read by every slice after the first: no value stays what it was.
    if (status == 0) network_->InvalidateEveryValue();
    return status;
}

// Shape and value checks are those of the temporal definition found, not of this one, and its
// status is returned unchanged.
int QUV_nodeDef::SetTemporalDefinition(int order, const QUV_doubleMatrix& table) {
    return WriteTemporal(order, [&](QUV_nodeDef& def) { return def.SetDefinition(table); });
}

int QUV_nodeDef::SetTemporalDefinition(int order, const QUV_doubleArray& values) {
    return WriteTemporal(order, [&](QUV_nodeDef& def) { return def.SetDefinitionArray(values); });
}

int QUV_nodeDef::SetTemporalDefinition(int order, const std::vector<double>& values) {
    return WriteTemporal(order, [&](QUV_nodeDef& def) { return def.SetDefinitionVector(values); });
}
