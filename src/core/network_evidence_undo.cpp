// Undoing a change of evidence that is refused halfway (QUV_network::EvidenceUndo): the values record
// what they were before the change touched them, and a refusal puts the records back, last first.

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"

namespace {

// The room for records kept between calls: a change that touched every value of a large network
// does not keep its room for the next one.
constexpr size_t kKeptRoom = 1024;

}  // namespace

QUV_network::EvidenceUndo::EvidenceUndo(QUV_network& net) : net_(&net), mark_(net.undoRecords_.size()) {
    ++net.undoDepth_;
}

QUV_network::EvidenceUndo::~EvidenceUndo() {
    QUV_network& net = *net_;
    if (--net.undoDepth_ > 0) return;
    net.undoRecords_.clear();
    if (net.undoRecords_.capacity() > kKeptRoom) std::vector<UndoRecord>().swap(net.undoRecords_);
}

int QUV_network::EvidenceUndo::Undo(int status) {
    QUV_network& net = *net_;
    if (net.undoRecords_.size() == mark_) return status;
    // Putting a value back is no change to record.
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

// Before every change, not only the first: a scope inside another may be undone alone, and then needs
// what the value held when it was opened.
void QUV_network::KeepContentsForUndo(QUV_nodeVal& value) {
    std::unique_ptr<QUV_valueContents> contents = value.KeepContents();
    if (contents) undoRecords_.push_back({&value, value.GetHandle(), 0, std::move(contents)});
}
