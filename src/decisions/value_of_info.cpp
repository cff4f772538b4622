#include "decisions/value_of_info.h"

#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

bool IsDecision(const QUV_network& net, int h) {
    return net.IsValidHandle(h) && (net.GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) != 0;
}

void TakeSerials(const QUV_network& net, const QUV_intArray& handles, std::vector<std::uint64_t>& out) {
    out.clear();
    for (int h : handles) out.push_back(net.GetNodeSerial(h));
}

}  // namespace

QUV_valueOfInfo::QUV_valueOfInfo(QUV_network* network) : network_(network) {
    if (!network_) return;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        if (network_->GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) decisions_.Add(h);
    }
    network_->SortByPartialOrder(decisions_);
    QUV_intArray order;
    network_->GetPartialOrder(order);
    int last = order.GetSize() - 1;
    if (decisions_.GetSize() > 0) last = order.FindPosition(decisions_[decisions_.GetSize() - 1]);
    for (int i = 0; i <= last; ++i) actions_.Add(order[i]);
    TakeSerials(*network_, decisions_, decisionSerials_);
    TakeSerials(*network_, actions_, actionSerials_);
}

int QUV_valueOfInfo::Find(const QUV_network& net, const QUV_intArray& handles,
                          const std::vector<std::uint64_t>& serials, int handle) {
    for (int i = 0; i < handles.GetSize(); ++i) {
        if (handles[i] == handle && net.NamesNode(handle, serials[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

bool QUV_valueOfInfo::AllCurrent(const QUV_network& net, const QUV_intArray& handles,
                                 const std::vector<std::uint64_t>& serials) {
    for (int i = 0; i < handles.GetSize(); ++i) {
        if (!net.NamesNode(handles[i], serials[static_cast<size_t>(i)])) return false;
    }
    return true;
}

bool QUV_valueOfInfo::IsCurrent(QUV_voiList list) const {
    if (!network_) return true;
    const QUV_network& net = *network_;
    switch (list) {
        case QUV_voiList::Nodes:
            return AllCurrent(net, nodes_, nodeSerials_);
        case QUV_voiList::Decisions:
            return AllCurrent(net, decisions_, decisionSerials_);
        case QUV_voiList::Actions:
            return AllCurrent(net, actions_, actionSerials_);
        case QUV_voiList::IndexingNodes:
            return AllCurrent(net, indexingNodes_, indexingSerials_);
        case QUV_voiList::Decision:
            return decision_ < 0 || net.NamesNode(decision_, decisionSerial_);
        case QUV_voiList::PointOfView:
            return pointOfView_ < 0 || net.NamesNode(pointOfView_, pointOfViewSerial_);
    }
    return false;
}

int QUV_valueOfInfo::AddNode(int handle) {
    if (!IsLive(handle) || nodes_.FindPosition(handle) >= 0) return -2;
    nodes_.Add(handle);
    nodeSerials_.push_back(SerialOf(handle));
    return 0;
}

int QUV_valueOfInfo::RemoveNode(int handle) {
    const int at = network_ ? Find(*network_, nodes_, nodeSerials_, handle) : -1;
    if (at < 0) return -2;
    QUV_intArray kept;
    for (int i = 0; i < nodes_.GetSize(); ++i) {
        if (i != at) kept.Add(nodes_[i]);
    }
    nodes_ = kept;
    nodeSerials_.erase(nodeSerials_.begin() + at);
    return 0;
}

int QUV_valueOfInfo::SetDecision(int handle) {
    if (!IsLive(handle) || Find(*network_, decisions_, decisionSerials_, handle) < 0) return -2;
    if (!network_->NamesNode(pointOfView_, pointOfViewSerial_)) {
        pointOfView_ = handle;
        pointOfViewSerial_ = SerialOf(handle);
    }
    const int at = Find(*network_, actions_, actionSerials_, handle);
    if (at < Find(*network_, actions_, actionSerials_, pointOfView_)) return -2;
    decision_ = handle;
    decisionSerial_ = SerialOf(handle);
    return 0;
}

int QUV_valueOfInfo::SetPointOfView(int handle) {
    const int at = IsLive(handle) ? Find(*network_, actions_, actionSerials_, handle) : -1;
    if (at < 0) return -2;
    if (!network_->NamesNode(decision_, decisionSerial_)) {
        decision_ = handle;
        decisionSerial_ = SerialOf(handle);
    }
    if (at > Find(*network_, actions_, actionSerials_, decision_)) return -2;
    pointOfView_ = handle;
    pointOfViewSerial_ = SerialOf(handle);
    return 0;
}

namespace {

// after -= before, cell by cell where the configurations of the indexing parents match; -2 when
// before is indexed by a node that after does not know, or the shapes do not fit.
int SubtractMatching(QUV_doubleMatrix& after, const QUV_intArray& afterIndex, const QUV_doubleMatrix& before,
                     const QUV_intArray& beforeIndex) {
    const int dims = afterIndex.GetSize() + 1;
    if (after.GetNumberOfDimensions() != dims || before.GetNumberOfDimensions() != beforeIndex.GetSize() + 1) {
        return -2;
    }
    QUV_intArray position;  // where each indexing parent of before sits in after
    for (int h : beforeIndex) {
        const int at = afterIndex.FindPosition(h);
        if (at < 0 || after.GetDimensionSize(at) != before.GetDimensionSize(position.GetSize())) return -2;
        position.Add(at);
    }
    if (after.GetDimensionSize(dims - 1) != before.GetDimensionSize(before.GetNumberOfDimensions() - 1)) return -2;
    QUV_intArray c, b;
    for (int cell = 0; cell < after.GetSize(); ++cell) {
        after.IndexToCoordinates(cell, c);
        b.Flush();
        for (int at : position) b.Add(c[at]);
        b.Add(c[dims - 1]);
        after.At(cell) -= before.ValueAtCoordinates(b);
    }
    return 0;
}

}  // namespace

int QUV_valueOfInfo::Update(QUV_voiWorkspace& ws, QUV_valueOfInfo& analysis) {
    QUV_network* source = analysis.network_;
    if (!source) return -2;
    // Handles stored earlier must still name the nodes they named, of their kind.
    if (!analysis.IsCurrent(QUV_voiList::Decision) || !analysis.IsCurrent(QUV_voiList::PointOfView) ||
        !analysis.IsCurrent(QUV_voiList::Nodes)) {
        return -2;
    }
    if (analysis.decision_ >= 0 && !IsDecision(*source, analysis.decision_)) return -2;
    const int at = Find(*source, analysis.actions_, analysis.actionSerials_, analysis.pointOfView_);
    if (at > 0) {
        const size_t before = static_cast<size_t>(at - 1);
        if (!source->NamesNode(analysis.actions_[at - 1], analysis.actionSerials_[before])) return -2;
    }
    ws.network.Copy(*source, QUV_COPY_NO_CALLBACK);
    QUV_network& net = ws.network;
    ws.utilityNode = -1;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->GetDefinition()->GetType() == QUV_TYPE_TABLE) {
            ws.utilityNode = h;
            break;
        }
    }
    if (ws.utilityNode < 0) {
        source->GetLogger().Log(-2, "Value of information can't be computed without utility nodes");
        return -2;
    }
    net.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
    ws.addedDecision = net.AddNode(QUV_TYPE_LIST, nullptr);
    if (ws.addedDecision < 0) return ws.addedDecision;
    const int p = ws.addedDecision;
    if (at > 0) net.AddArc(analysis.actions_[at - 1], p);
    net.AddArc(p, analysis.pointOfView_);
    net.AddArc(p, ws.utilityNode);

    int status = net.UpdateBeliefs();
    if (status != 0) return status;
    const QUV_nodeVal& pv = *net.GetNode(p)->GetValue();
    ws.before = *pv.GetMatrix();
    const QUV_intArray beforeIndex(pv.GetIndexingParents());

    for (int n : analysis.nodes_) net.AddArc(n, analysis.decision_);
    status = net.UpdateBeliefs();
    if (status != 0) return status;
    ws.after = *pv.GetMatrix();
    const QUV_intArray afterIndex(pv.GetIndexingParents());

    status = SubtractMatching(ws.after, afterIndex, ws.before, beforeIndex);
    if (status != 0) return status;
    ws.after.RemoveLastPosition(ws.after.GetNumberOfDimensions() - 1);
    analysis.values_ = ws.after;
    analysis.indexingNodes_ = afterIndex;
    TakeSerials(*source, analysis.indexingNodes_, analysis.indexingSerials_);
    return 0;
}
