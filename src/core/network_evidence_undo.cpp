// Undoing a change of evidence that is refused halfway (QUV_network::EvidenceUndo): the values record
// what they were before the change touched them, and a refusal puts the records back, last first.

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"

namespace {

// Records kept between calls beyond this many are handed back: a change that touched every value of
// a large network does not keep its room for the next small one.
constexpr size_t kKeptRoom = size_t{1} << 16;

}  // namespace

QUV_network::EvidenceUndo::EvidenceUndo(QUV_network& net) : net_(&net), mark_(net.undoRecords_.size()) {
    ++net.undoDepth_;
}

QUV_network::EvidenceUndo::~EvidenceUndo() {
    QUV_network& net = *net_;
    if (--net.undoDepth_ > 0) return;
    for (const UndoRecord& record : net.undoRecords_) {
        if (record.contents) net.contentsKept_[record.handle] = 0;
    }
    net.undoRecords_.clear();
    if (net.undoRecords_.capacity() > kKeptRoom) std::vector<UndoRecord>().swap(net.undoRecords_);
}

int QUV_network::EvidenceUndo::Undo(int status) {
    QUV_network& net = *net_;
    // Putting a value back is no change to record.
    if (net.undoRecords_.size() == mark_) return status;
    const int depth = net.undoDepth_;
    net.undoDepth_ = 0;
    while (net.undoRecords_.size() > mark_) {
        UndoRecord& record = net.undoRecords_.back();
        const QUV_node* node = net.IsValidHandle(record.handle) ? net.nodes_[record.handle].get() : nullptr;
        if (node != nullptr && node->GetValue() == record.value) {
            if (record.contents) {
                record.value->PutBackContents(*record.contents);
            } else {
                record.value->RestoreFlags(record.flags);
            }
        }
        if (record.contents) net.contentsKept_[record.handle] = 0;
        net.undoRecords_.pop_back();
    }
    net.undoDepth_ = depth;
    // The walks remember what they made not valid, and the components what was made not valid as a
    // whole: that is valid again.
    net.ForgetWalks();
    ++net.componentEpoch_;
    return status;
}

void QUV_network::KeepFlagsForUndo(QUV_nodeVal& value, int flags) {
    undoRecords_.push_back({&value, value.GetHandle(), flags, nullptr});
}

void QUV_network::KeepContentsForUndo(QUV_nodeVal& value) {
    const int handle = value.GetHandle();
    if (handle < 0) return;
    if (static_cast<size_t>(handle) >= contentsKept_.size()) contentsKept_.resize(handle + 1, 0);
    if (contentsKept_[handle]) return;
    std::unique_ptr<QUV_valueContents> contents = value.KeepContents();
    if (!contents) return;
    contentsKept_[handle] = 1;
    undoRecords_.push_back({&value, handle, 0, std::move(contents)});
}
