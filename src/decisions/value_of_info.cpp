#include "decisions/value_of_info.h"

#include "core/logger.h"
#include "core/node.h"
#include "core/numeric.h"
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

// The decisions of the network, in partial order, and its actions: the partial order cut after its last
// decision (all of it without decisions).
void DecisionsAndActions(QUV_network& net, QUV_intArray& decisions, QUV_intArray& actions) {
    decisions.Flush();
    actions.Flush();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) decisions.Add(h);
    }
    net.SortByPartialOrder(decisions);
    QUV_intArray order;
    net.GetPartialOrder(order);
    int last = order.GetSize() - 1;
    if (decisions.GetSize() > 0) last = order.FindPosition(decisions[decisions.GetSize() - 1]);
    for (int i = 0; i <= last; ++i) actions.Add(order[i]);
}

std::string IdOf(const QUV_network& net, int h) {
    const QUV_node* node = net.GetNode(h);
    return node && node->GetId() ? node->GetId() : std::string();
}

}  // namespace

QUV_valueOfInfo::QUV_valueOfInfo(QUV_network* network) : network_(network) {
    if (!network_) return;
    DecisionsAndActions(*network_, decisions_, actions_);
    TakeSerials(*network_, decisions_, decisionSerials_);
    TakeSerials(*network_, actions_, actionSerials_);
    for (int h : actions_) actionIds_.push_back(IdOf(*network_, h));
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
    nodeIds_.push_back(IdOf(*network_, handle));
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
    nodeIds_.erase(nodeIds_.begin() + at);
    return 0;
}

int QUV_valueOfInfo::SetDecision(int handle) {
    if (!IsLive(handle) || Find(*network_, decisions_, decisionSerials_, handle) < 0) return -2;
    if (!network_->NamesNode(pointOfView_, pointOfViewSerial_)) {
        pointOfView_ = handle;
        pointOfViewSerial_ = SerialOf(handle);
        pointOfViewId_ = IdOf(*network_, handle);
    }
    const int at = Find(*network_, actions_, actionSerials_, handle);
    if (at < Find(*network_, actions_, actionSerials_, pointOfView_)) return -2;
    decision_ = handle;
    decisionSerial_ = SerialOf(handle);
    decisionId_ = IdOf(*network_, handle);
    return 0;
}

int QUV_valueOfInfo::SetPointOfView(int handle) {
    const int at = IsLive(handle) ? Find(*network_, actions_, actionSerials_, handle) : -1;
    if (at < 0) return -2;
    if (!network_->NamesNode(decision_, decisionSerial_)) {
        decision_ = handle;
        decisionSerial_ = SerialOf(handle);
        decisionId_ = IdOf(*network_, handle);
    }
    if (at > Find(*network_, actions_, actionSerials_, decision_)) return -2;
    pointOfView_ = handle;
    pointOfViewSerial_ = SerialOf(handle);
    pointOfViewId_ = IdOf(*network_, handle);
    return 0;
}

namespace {

// out = after - before over the union of both indexing lists (union, which holds every node of both,
// in the given order): each table is read at the configuration of its own indexing parents, so a node
// that indexes only one of them is one on which the other does not depend. A cell is undefined where
// either table is: a configuration that cannot happen has no value to gain. -2 when the two tables do
// not fit their lists.
int SubtractMatching(const QUV_doubleMatrix& after, const QUV_intArray& afterIndex, const QUV_doubleMatrix& before,
                     const QUV_intArray& beforeIndex, const QUV_intArray& unionIndex, QUV_doubleMatrix& out) {
    if (after.GetNumberOfDimensions() != afterIndex.GetSize() + 1 ||
        before.GetNumberOfDimensions() != beforeIndex.GetSize() + 1) {
        return -2;
    }
    const int last = after.GetDimensionSize(afterIndex.GetSize());
    if (before.GetDimensionSize(beforeIndex.GetSize()) != last) return -2;
    QUV_intArray sizes, afterAt, beforeAt;  // where each indexing parent of a table sits in the union
    for (int h : unionIndex) {
        const int a = afterIndex.FindPosition(h);
        const int b = beforeIndex.FindPosition(h);
        const int size = a >= 0 ? after.GetDimensionSize(a) : before.GetDimensionSize(b);
        if (a >= 0 && b >= 0 && before.GetDimensionSize(b) != size) return -2;
        sizes.Add(size);
    }
    for (int h : afterIndex) afterAt.Add(unionIndex.FindPosition(h));
    for (int h : beforeIndex) beforeAt.Add(unionIndex.FindPosition(h));
    sizes.Add(last);
    out.SetDimensions(sizes.GetItems(), sizes.GetSize());
    QUV_intArray c, a, b;
    for (int cell = 0; cell < out.GetSize(); ++cell) {
        out.IndexToCoordinates(cell, c);
        a.Flush();
        b.Flush();
        for (int at : afterAt) a.Add(c[at]);
        for (int at : beforeAt) b.Add(c[at]);
        a.Add(c[sizes.GetSize() - 1]);
        b.Add(c[sizes.GetSize() - 1]);
        const double gained = after.ValueAtCoordinates(a);
        const double had = before.ValueAtCoordinates(b);
        const bool undefined = gained == QUV_UNDEFINED_VALUE || had == QUV_UNDEFINED_VALUE;
        out.At(cell) = undefined ? QUV_UNDEFINED_VALUE : gained - had;
    }
    return 0;
}

// A failed solution of the copy: its log, which says why, goes to the analysed network's.
int ForwardFailure(QUV_network& copy, QUV_network& source, int status) {
    QUV_forwardLogEntries(copy.GetLogger(), 0, source.GetLogger(), -1);
    return status;
}

}  // namespace

std::string QUV_valueOfInfo::StaleChoice() const {
    const QUV_network& net = *network_;
    if (decision_ < 0) return {};
    if (!net.NamesNode(decision_, decisionSerial_)) {
        return "The decision '" + decisionId_ + "' was deleted since it was chosen";
    }
    if (!IsDecision(net, decision_)) return "The decision '" + decisionId_ + "' is no decision node any more";
    if (pointOfView_ >= 0 && !net.NamesNode(pointOfView_, pointOfViewSerial_)) {
        return "The point of view '" + pointOfViewId_ + "' was deleted since it was chosen";
    }
    for (int i = 0; i < nodes_.GetSize(); ++i) {
        if (!net.NamesNode(nodes_[i], nodeSerials_[static_cast<size_t>(i)])) {
            return "Node '" + nodeIds_[static_cast<size_t>(i)] + "', chosen for the analysis, was deleted since";
        }
    }
    // The nodes observed before the point of view are those found when the analysis was made.
    const int at = Find(net, actions_, actionSerials_, pointOfView_);
    for (int i = 0; i < at; ++i) {
        if (!net.NamesNode(actions_[i], actionSerials_[static_cast<size_t>(i)])) {
            return "Node '" + actionIds_[static_cast<size_t>(i)] +
                   "', observed before the point of view when the analysis was made, was deleted since";
        }
    }
    return {};
}

int QUV_valueOfInfo::Update(QUV_voiWorkspace& ws, QUV_valueOfInfo& analysis) {
    QUV_network* source = analysis.network_;
    if (!source) return -2;
    // Handles stored earlier must still name the nodes they named, of their kind.
    if (const std::string why = analysis.StaleChoice(); !why.empty()) return source->GetLogger().Log(-2, why.c_str());
    QUV_network& net = ws.network;
    const bool dynamic = source->IsSolvedUnrolled();
    if (dynamic) {
        // A dynamic diagram is solved unrolled, and so is the question: a plate node stands for its copy
        // in slice 0, which keeps its handle in the unrolled diagram, as every node outside the plate does.
        std::vector<int> mapping;
        if (const int status = source->Unroll(net, mapping); status != 0) return status;
        net.GetLogger().SetRedirect(nullptr);
    } else {
        net.Copy(*source, QUV_COPY_NO_CALLBACK);
    }
    net.GetLogger().Clear();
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
    // Without a decision there is nothing to observe the nodes before: every value would be 0.
    if (analysis.decision_ < 0) {
        return source->GetLogger().Log(
            -2, "No decision is chosen: set_decision names the decision the nodes would be observed before");
    }
    // The actions the point of view is placed among. The unrolled diagram orders its own: a decision
    // outside the plate may observe a copy in a later slice, and a plate node observed before a
    // decision in this network may be observed before none there.
    QUV_intArray unrolledDecisions, unrolledActions;
    const QUV_intArray* actions = &analysis.actions_;
    int at = Find(*source, analysis.actions_, analysis.actionSerials_, analysis.pointOfView_);
    if (dynamic) {
        DecisionsAndActions(net, unrolledDecisions, unrolledActions);
        actions = &unrolledActions;
        at = unrolledActions.FindPosition(analysis.pointOfView_);
        if (at < 0) {
            return source->GetLogger().LogFormat(
                -2, "Value of information in a dynamic network: the point of view '%s' stands for its copy in slice "
                    "0, which is no decision or observation the decisions of the unrolled network (unroll) are made "
                    "in",
                source->GetNode(analysis.pointOfView_)->GetId());
        }
        if (unrolledActions.FindPosition(analysis.decision_) < at) {
            return source->GetLogger().LogFormat(
                -2, "Value of information in a dynamic network: the decision '%s' comes before the point of view "
                    "'%s' in the unrolled network (unroll)",
                source->GetNode(analysis.decision_)->GetId(), source->GetNode(analysis.pointOfView_)->GetId());
        }
    }
    net.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
    ws.addedDecision = net.AddNode(QUV_TYPE_LIST, nullptr);
    if (ws.addedDecision < 0) return ws.addedDecision;
    const int p = ws.addedDecision;
    // P observes everything observed before the point of view: with an arc from the last of those
    // actions only, a node observed together with it (another parent of the same decision) would be
    // ordered after P and averaged out of the values judged there.
    for (int i = 0; i < at; ++i) net.AddArc((*actions)[i], p);
    // Without a point of view (at is -1) the arc is refused and there is no action to order P before.
    if (net.AddArc(p, analysis.pointOfView_) != 0 && at >= 0) {
        // An observation that is an ancestor of an earlier action cannot take P as a parent; P must
        // still come before the decision that observes it, or it would be judged after that decision.
        for (int i = at + 1; i < actions->GetSize(); ++i) {
            if (IsDecision(net, (*actions)[i])) {
                net.AddArc(p, (*actions)[i]);
                break;
            }
        }
    }
    net.AddArc(p, ws.utilityNode);

    // A failed solution's log says why it failed (evidence that cannot happen, say): it is passed on.
    int status = net.UpdateBeliefs();
    if (status != 0) return ForwardFailure(net, *source, status);
    const QUV_nodeVal& pv = *net.GetNode(p)->GetValue();
    ws.before = *pv.GetMatrix();
    const QUV_intArray beforeIndex(pv.GetIndexingParents());

    for (int n : analysis.nodes_) net.AddArc(n, analysis.decision_);
    net.GetLogger().Clear();
    status = net.UpdateBeliefs();
    if (status != 0) return ForwardFailure(net, *source, status);
    ws.after = *pv.GetMatrix();
    const QUV_intArray afterIndex(pv.GetIndexingParents());

    // The added observations can leave out of the scenario a node that indexed the first table; the
    // result is indexed by both lists, in the order the nodes are observed.
    QUV_intArray unionIndex(afterIndex);
    for (int h : beforeIndex) {
        if (unionIndex.FindPosition(h) < 0) unionIndex.Add(h);
    }
    if (unionIndex.GetSize() > afterIndex.GetSize()) net.SortByPartialOrder(unionIndex);
    for (int h : unionIndex) {
        if (dynamic && !source->IsValidHandle(h)) {
            // A copy in a later slice has no node in the dynamic network to index the result by.
            source->GetLogger().LogFormat(
                -2, "Value of information in a dynamic network: the values depend on '%s', a node of a later "
                    "slice that only the unrolled network (unroll) holds; ask that network",
                net.GetNode(h)->GetId());
            return -2;
        }
    }
    QUV_doubleMatrix difference;
    status = SubtractMatching(ws.after, afterIndex, ws.before, beforeIndex, unionIndex, difference);
    if (status != 0) return status;
    difference.RemoveLastPosition(difference.GetNumberOfDimensions() - 1);
    analysis.values_ = difference;
    analysis.indexingNodes_ = unionIndex;
    TakeSerials(*source, analysis.indexingNodes_, analysis.indexingSerials_);
    return 0;
}
