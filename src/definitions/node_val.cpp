/*
 * Keeps the state shared by all node values, namely flags, indexing parents and the link to the
 * network, and reports each change of flags to that network. The network holds counts and
 * remembered walks that depend on these flags, so flag changes pass through ChangeFlags, while the
 * copy constructor and destructor report a value's arrival and departure themselves. Evidence
 * operations answer "not supported" here until a value kind overrides them.
 */
#include "definitions/node_val.h"

#include <cstdarg>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kNotSupported = -51;

}  // namespace

// Takes only the network and handle from the record. The flags start at 0, so no evidence is
// restored at this level.
QUV_nodeVal::QUV_nodeVal(const QUV_evidenceRecord& record) : network_(record.network), handle_(record.handle) {}

// The flags are copied directly and not through ChangeFlags, so the body makes the reports to the
// new network that ChangeFlags and SetFlag would have made. The decision mark is copied as well,
// because IsInvalidatable depends on it.
QUV_nodeVal::QUV_nodeVal(const QUV_nodeVal& other, QUV_network& network)
    : network_(&network),
      handle_(other.handle_),
      indexingParents_(other.indexingParents_),
      flags_(other.flags_),
      decisionValue_(other.decisionValue_) {
    // Likelihoods too: the walks find the nodes that hold any kind of evidence through the notes.
    if (HasEvidence() || IsFlagSet(QUV_VALUE_VIRTUAL)) NoteEvidence();
    if (IsInvalidatable()) network_->CountInvalidatableValue(1, handle_);
    if (flags_ & (QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED)) network_->CountHeldEvidence(0, flags_);
}

QUV_nodeVal::~QUV_nodeVal() {
    // Takes back what this value added to the network's counts. Without it the network would go on
    // counting a value that no longer exists.
    if (IsInvalidatable() && network_) network_->CountInvalidatableValue(-1, handle_);
    if (network_ && (flags_ & (QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED))) {
        network_->CountHeldEvidence(flags_, 0);
        // A value replaced (a kind change) takes its evidence along without the hooks that walk from the
        // node: what the walks remember may have passed or stopped at it.
        network_->ForgetWalks();
    }
}

void QUV_nodeVal::ChangeFlags(int flags) {
    // Must come before the assignment below, while flags_ still holds the state that an undo has
    // to bring back.
    if (flags != flags_ && network_ && network_->IsKeepingUndo()) network_->KeepFlagsForUndo(*this, flags_);
    const bool before = IsInvalidatable();
    // Where the invalidation walks stop follows forced outcomes; which nodes lie above evidence follows
    // entered evidence and likelihoods; a value holding evidence that becomes valid is one no walk
    // clears (see InvalidateAllValues).
    const int changed = flags_ ^ flags;
    const bool walked = (changed & QUV_VALUE_PROPAGATED) != 0 ||
                        ((flags & ~flags_ & QUV_VALUE_VALID) && (flags & (QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED)));
    const bool above = (changed & (QUV_VALUE_EVIDENCE | QUV_VALUE_VIRTUAL)) != 0;
    // The network compares the flags before and after, so the old ones are saved before being
    // overwritten. Example: entering evidence on a valid value that is no decision's takes the
    // flags from 2 to 3. Then changed is 1, above is true and walked is false, and the value stops
    // being invalidatable, so that count drops by one.
    const int held = flags_;
    flags_ = flags;
    if ((changed & (QUV_VALUE_EVIDENCE | QUV_VALUE_CONTROLLED | QUV_VALUE_PROPAGATED)) && network_) {
        network_->CountHeldEvidence(held, flags);
    }
    const bool after = IsInvalidatable();
    if (before != after && network_) network_->CountInvalidatableValue(after ? 1 : -1, handle_);
    if (walked && network_) network_->ForgetWalks();
    if (above && network_) network_->ForgetEvidenceAncestors();
}

void QUV_nodeVal::NoteEvidence() {
    if (network_) network_->NoteEvidenceHolder(handle_);
}

void QUV_nodeVal::NoteContentsChange() {
    if (network_ && network_->IsKeepingUndo()) network_->KeepContentsForUndo(*this);
}

void QUV_nodeVal::RestoreFlags(int flags) {
    ChangeFlags(flags);
    // The walks find the values holding evidence through the notes, which drop a value found without.
    if (flags & (QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_VIRTUAL)) NoteEvidence();
}

void QUV_nodeVal::SetFlag(int flag) {
    ChangeFlags(flags_ | flag);
    // The note is made even when the flag was already set, as the test looks at the flag asked for
    // and not at what changed.
    if (flag & (QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_VIRTUAL)) NoteEvidence();
}

// No note is withdrawn here.
void QUV_nodeVal::ClearFlag(int flag) { ChangeFlags(flags_ & ~flag); }

bool QUV_nodeVal::IsPlateNode() const {
    return network_ && network_->GetTemporalType(handle_) == QUV_PLATE;
}

int QUV_nodeVal::TemporalValueStatus() const {
    if (!IsPlateNode()) return kNotSupported;
    return IsValid() ? 0 : -4;
}

int QUV_nodeVal::Refuse(int code, const char* format, ...) const {
    // Without a network there is nowhere to log, but the code is still returned, so callers can
    // write the refusal as their return statement.
    if (!network_) return code;
    va_list arguments;
    va_start(arguments, format);
    network_->GetLogger().LogV(code, format, arguments);
    va_end(arguments);
    return code;
}

const char* QUV_nodeVal::OwnId() const {
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    // Never null, so the result can be passed to a %s format even for a node without an id.
    return node && node->GetId() ? node->GetId() : "";
}

QUV_nodeDef* QUV_nodeVal::GetDefinition() const {
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    return node ? node->GetDefinition() : nullptr;
}

int QUV_nodeVal::AddIndexingParent(int handle) {
    const QUV_node* parent = network_ ? network_->GetNode(handle) : nullptr;
    if (!parent) return kOutOfRange;
    // A parent already listed counts as success and must not get a second dimension.
    if (indexingParents_.FindPosition(handle) >= 0) return 0;
    const QUV_nodeVal* parentValue = parent->GetValue();
    // If the parent's value is already indexed by this node, the link is not added the other way
    // round, so two values do not index each other.
    if (parentValue && parentValue->indexingParents_.FindPosition(handle_) >= 0) return 0;
    indexingParents_.Add(handle);
    const int states = parent->GetDefinition()->GetNumberOfStates();
    // A parent without states stays listed but gives the table no dimension.
    if (states < 1) return 0;
    QUV_doubleMatrix* table = GetMatrixForEdit();
    if (!table) return 0;
    // The size already includes the new parent, so size minus 1 is the place just before the
    // node's own dimension. With two parents present, each with a dimension, the third goes in at
    // position 2 and the node's own moves from 2 to 3.
    return table->InsertDimension(indexingParents_.GetSize() - 1, states);
}

void QUV_nodeVal::Reset() {
    // Going through ChangeFlags and not assigning 0 directly keeps the network's counts right.
    ChangeFlags(0);
    indexingParents_.Flush();
}

int QUV_nodeVal::GetEvidence() const { return kNotSupported; }
int QUV_nodeVal::GetContEvidence(double& value) const { return kNotSupported; }
// Null takes the place of the -51 code, which a pointer result cannot carry.
const char* QUV_nodeVal::GetEvidenceId() const { return nullptr; }
int QUV_nodeVal::SetContEvidence(double value) { return kNotSupported; }
int QUV_nodeVal::SetEvidence(int outcome) { return kNotSupported; }
int QUV_nodeVal::SetEvidenceById(const char* outcomeId) { return kNotSupported; }
int QUV_nodeVal::ClearEvidence() { return kNotSupported; }
int QUV_nodeVal::ClearPropagatedEvidence() { return kNotSupported; }
int QUV_nodeVal::SetPropagatedEvidence(int outcome) { return kNotSupported; }
int QUV_nodeVal::SetPropagatedContEvidence(double value) { return kNotSupported; }
// The output argument is left as the caller passed it, so it means nothing unless the status is
// checked first.
int QUV_nodeVal::GetVirtualEvidence(std::vector<double>& likelihoods) const { return kNotSupported; }
int QUV_nodeVal::GetVirtualEvidenceArray(QUV_doubleArray& likelihoods) const { return kNotSupported; }
int QUV_nodeVal::SetVirtualEvidence(const std::vector<double>& likelihoods) { return kNotSupported; }
int QUV_nodeVal::SetVirtualEvidenceArray(const QUV_doubleArray& likelihoods) { return kNotSupported; }
int QUV_nodeVal::ClearVirtualEvidence() { return kNotSupported; }
int QUV_nodeVal::GetMean(double& mean) const { return kNotSupported; }
int QUV_nodeVal::GetStdDev(double& stdDev) const { return kNotSupported; }
int QUV_nodeVal::GetTemporalMeanStdDev(QUV_doubleArray& means, QUV_doubleArray& stdDevs) const {
    return kNotSupported;
}
int QUV_nodeVal::GetTemporalMeanStdDevVectors(std::vector<double>& means, std::vector<double>& stdDevs) const {
    return kNotSupported;
}
int QUV_nodeVal::CheckTemporalEvidence(const QUV_temporalDiscreteList& discrete,
                                       const QUV_temporalContinuousList& continuous,
                                       const QUV_temporalVirtualList& virtualEvidence) const {
    return kNotSupported;
}
