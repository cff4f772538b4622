#include "decisions/value_of_info.h"

#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

bool IsDecision(const QUV_network& net, int h) {
    return net.IsValidHandle(h) && (net.GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) != 0;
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
}

int QUV_valueOfInfo::AddNode(int handle) {
    if (!IsLive(handle) || nodes_.FindPosition(handle) >= 0) return -2;
    nodes_.Add(handle);
    return 0;
}

int QUV_valueOfInfo::RemoveNode(int handle) {
    const int at = nodes_.FindPosition(handle);
    if (at < 0) return -2;
    QUV_intArray kept;
    for (int i = 0; i < nodes_.GetSize(); ++i) {
        if (i != at) kept.Add(nodes_[i]);
    }
    nodes_ = kept;
    return 0;
}

int QUV_valueOfInfo::SetDecision(int handle) {
    if (!IsLive(handle) || decisions_.FindPosition(handle) < 0) return -2;
    if (!IsLive(pointOfView_)) pointOfView_ = handle;
    if (actions_.FindPosition(handle) < actions_.FindPosition(pointOfView_)) return -2;
    decision_ = handle;
    return 0;
}

int QUV_valueOfInfo::SetPointOfView(int handle) {
    if (!IsLive(handle) || actions_.FindPosition(handle) < 0) return -2;
    if (!IsLive(decision_)) decision_ = handle;
    if (actions_.FindPosition(handle) > actions_.FindPosition(decision_)) return -2;
    pointOfView_ = handle;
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
    // Handles stored earlier must still name nodes of their kind.
    if ((analysis.decision_ >= 0 && !IsDecision(*source, analysis.decision_)) ||
        (analysis.pointOfView_ >= 0 && !source->IsValidHandle(analysis.pointOfView_))) {
        return -2;
    }
    for (int n : analysis.nodes_) {
        if (!source->IsValidHandle(n)) return -2;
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
    const int at = analysis.actions_.FindPosition(analysis.pointOfView_);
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
    return 0;
}
