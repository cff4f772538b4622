/*
 * Ranks tests by entering each possible outcome in a working copy of the network and measuring how
 * far the beliefs of the pursued faults move. Two copies share the work: baseNet_ holds the
 * present evidence and gives the prior beliefs and the weights for costs, while probeNet_ takes
 * one tried outcome at a time. A ranking calls PrepareTests first, then filters tests, sets
 * targets, updates baseNet_ and computes costs, which need those beliefs, before it tries
 * outcomes. Tests that drop out are overwritten in place with -1 or -2, so each record keeps the
 * position of its test. Records and detail blocks go out through the adapter.
 */
#include "decisions/diag_session.h"

#include <algorithm>
#include <cmath>

#include "core/node.h"
#include "core/numeric.h"
#include "definitions/belief_vector.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

// log2 as log10 times this factor, so that every entropy of diagnosis rounds the same way.
constexpr double kLog2Of10 = 3.321928094887362;

// Needs p > 0, which the callers check: log10(0) is minus infinity and the product would be NaN.
// For p = 0.25 the result is 0.25 * 0.60206 * 3.32193 = 0.5 bits.
double EntropyTerm(double p) {
    return -p * std::log10(p) * kLog2Of10;
}

// Evidence of the live network is entered in a working copy kind by kind: controlled values first
// (a descendant's evidence would refuse them), then entered outcomes and values, virtual evidence,
// and outcomes the source derived by deterministic propagation, which the copies (relevance off) do
// not derive themselves.
void CopyEvidence(const QUV_network& source, QUV_network& target) {
    // The working copies are kept from one ranking to the next, so evidence of the last one must
    // go first.
    target.ClearAllEvidence();
    auto targetValue = [&](int h) -> QUV_nodeVal* {
        QUV_node* node = target.GetNode(h);
        return node ? node->GetValue() : nullptr;
    };
    QUV_intArray holders;
    for (int h = source.GetFirstNode(); h >= 0; h = source.GetNextNode(h)) {
        const QUV_nodeVal* val = source.GetNode(h)->GetValue();
        if (val != nullptr && val->IsFlagSet(QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_VIRTUAL)) {
            holders.Add(h);
        }
    }
    for (int h : holders) {
        const QUV_nodeVal* val = source.GetNode(h)->GetValue();
        if (val->IsFlagSet(QUV_VALUE_EVIDENCE) && val->IsFlagSet(QUV_VALUE_CONTROLLED)) {
            if (auto* bv = dynamic_cast<QUV_beliefVector*>(targetValue(h))) bv->SetControlledValue(val->GetEvidence());
        }
    }
    std::vector<double> likelihoods;
    for (int h : holders) {
        const QUV_nodeVal* val = source.GetNode(h)->GetValue();
        QUV_nodeVal* out = targetValue(h);
        if (out == nullptr) continue;
        if (val->IsFlagSet(QUV_VALUE_EVIDENCE) && !val->IsFlagSet(QUV_VALUE_CONTROLLED)) {
            double x = 0.0;
            // A value that can be read as continuous is entered as such; when the read fails, the
            // evidence is entered as an outcome index.
            if (val->GetContEvidence(x) == 0) {
                out->SetContEvidence(x);
            } else {
                out->SetEvidence(val->GetEvidence());
            }
        }
    }
    for (int h : holders) {
        const QUV_nodeVal* val = source.GetNode(h)->GetValue();
        QUV_nodeVal* out = targetValue(h);
        if (out == nullptr || !val->IsFlagSet(QUV_VALUE_VIRTUAL)) continue;
        likelihoods.clear();
        if (val->GetVirtualEvidence(likelihoods) == 0 && !likelihoods.empty()) out->SetVirtualEvidence(likelihoods);
    }
    for (int h : holders) {
        const QUV_nodeVal* val = source.GetNode(h)->GetValue();
        QUV_nodeVal* out = targetValue(h);
        if (out == nullptr || val->IsFlagSet(QUV_VALUE_EVIDENCE) || !val->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
        // Evidence that the earlier passes already put on the node is kept.
        if (!out->HasEvidence()) out->SetPropagatedEvidence(val->GetEvidence());
    }
}

void PrepareWorkingCopy(const QUV_network& source, QUV_network& copy) {
    copy.Copy(source, 255);
    // With automatic updating off, entering or clearing evidence starts no inference; beliefs
    // change only when UpdateBase or UpdateProbe asks for it.
    copy.SetRelevance(false);
    copy.SetAutoUpdate(false);
    // The copy's log is private: nothing in it reaches the caller's redirect.
    copy.GetLogger().SetRedirect(nullptr);
    copy.GetLogger().Clear();
}

bool IsGroupNode(QUV_network& net, int h) {
    const QUV_node* node = net.GetNode(h);
    // A group without cost children has no member to pass its cost to and does not count as one.
    return node != nullptr && net.HasTestGroupCost(h) == 1 && node->GetCostChildren().GetSize() > 0;
}

}  // namespace

// Entropy in bits of a distribution where each listed outcome stands alone and all others are
// lumped into one remainder. For p = 0.5, 0.25, 0.25 and a list of outcome 0 only, the terms are
// 0.5 for the outcome and 0.5 for the remainder, 1.0 in all, where the full distribution would
// give 1.5.
double QUV_diagSubsetEntropy(const double* p, const QUV_intArray& list) {
    double h = 0.0;
    double sum = 0.0;
    for (int o : list) {
        sum += p[o];
        if (p[o] > 0.0) h += EntropyTerm(p[o]);
    }
    const double rest = 1.0 - sum;
    // Rounding can push the sum slightly above 1; a remainder that is zero or negative adds
    // nothing.
    if (rest > 0.0) h += EntropyTerm(rest);
    return h;
}

// ---- Adapter ----

int QUV_diagNetworkAdapter::GetDescendants(int node, QUV_intArray& out) {
    return GetNetwork().GetDescendants(node, out);
}

int QUV_diagNetworkAdapter::GetTestGroups(QUV_intArray& groups, QUV_intArray& members) {
    QUV_network& net = GetNetwork();
    groups.Flush();
    members.Flush();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (IsGroupNode(net, h)) groups.Add(h);
    }
    // ComputeCosts adds each group's cost to its children's tables in this order, so a group
    // nested in another must come after it to pass on the outer cost too.
    net.SortByCostOrder(groups);
    QUV_intArray descendants;
    for (int g : groups) {
        net.GetCostDescendants(g, descendants);
        for (int d : descendants) {
            // A node below several groups is listed once.
            if (members.FindPosition(d) < 0) members.Add(d);
        }
    }
    return net.SortByCostOrder(members);
}

// ---- Session ----

QUV_diagSession::QUV_diagSession(QUV_diagSessionAdapter* adapter) : adapter_(adapter) {
    Reset();
}

// The session owns the adapter it was given.
QUV_diagSession::~QUV_diagSession() {
    delete adapter_;
}

// Copies the whole network again. For a network that is not unrolled, PrepareTests only transfers
// evidence, so a change of structure reaches the working copies through here.
void QUV_diagSession::Reset() {
    PrepareWorkingCopy(Live(), probeNet_);
    PrepareWorkingCopy(Live(), baseNet_);
}

// The pointer leads into the node's own value, so callers copy what they need before the next
// update of that network. The node must exist and have a value.
const double* QUV_diagSession::Beliefs(QUV_network& net, int node) const {
    const QUV_doubleMatrix* m = net.GetNode(node)->GetValue()->GetMatrix();
    return m->GetData();
}

void QUV_diagSession::SetTargets(QUV_network& net, const std::vector<int>& nodes) {
    for (int h : nodes) {
        // Negative entries are the -1 and -2 marks of tests left out, so a marked test list can be
        // passed as it is.
        if (h >= 0) net.SetTarget(h, true);
    }
}

namespace {
constexpr const char* kUpdateFailed = "A belief update of the ranking failed";
}  // namespace

// Hands the status through, so that an update can be wrapped in the call. On failure it joins the
// log messages from firstEntry on: the lead "Update failed" with entries "ERROR: a" and "b" gives
// "Update failed: a", then "b" on a new line.
int QUV_diagSession::NoteFailure(QUV_network& net, int status, const char* lead, int firstEntry) {
    if (status == 0) return status;
    const QUV_logger& log = net.GetLogger();
    std::string text;
    for (int i = firstEntry; i < log.GetNumberOfEntries(); ++i) {
        std::string message = log.GetMessage(i);
        if (message.rfind("ERROR: ", 0) == 0) message.erase(0, 7);
        if (message.empty()) continue;
        text += text.empty() ? ": " : "\n";
        text += message;
    }
    failure_ = lead + text;
    return status;
}

int QUV_diagSession::UpdateBase() {
    // The log is emptied first, so the messages collected after a failure come from this update
    // alone.
    baseNet_.GetLogger().Clear();
    // Set before the work starts, so that it names the right step even when memory runs out in the
    // middle of it.
    step_ = "updated beliefs";
    return NoteFailure(baseNet_, baseNet_.UpdateBeliefs(), kUpdateFailed);
}

int QUV_diagSession::UpdateProbe() {
    probeNet_.GetLogger().Clear();
    step_ = "updated beliefs";
    return NoteFailure(probeNet_, probeNet_.UpdateBeliefs(), kUpdateFailed);
}

int QUV_diagSession::PrepareTests(QUV_intArray& tests) {
    QUV_network& live = Live();
    failure_.clear();
    if (live.IsSolvedUnrolled()) {
        // A dynamic network is diagnosed as its unrolled network, as it is updated: the evidence of
        // every slice weighs the faults and tests, which are the plate nodes' copies in slice 0 (they
        // keep their handles there).
        QUV_network unrolled;
        std::vector<int> mapping;
        step_ = "unrolled the network";
        // The live log may already hold entries; only those that the unrolling adds are quoted in
        // the failure text.
        const int logged = live.GetLogger().GetNumberOfEntries();
        if (const int status = live.Unroll(unrolled, mapping); status != 0) {
            return NoteFailure(live, status, "Unrolling the network for the ranking failed", logged);
        }
        step_ = "copied the unrolled network";
        // The unrolled network is built anew for each ranking and carries the evidence with it, so
        // both working copies are replaced whole and CopyEvidence is not needed.
        PrepareWorkingCopy(unrolled, probeNet_);
        PrepareWorkingCopy(unrolled, baseNet_);
    } else {
        step_ = "copied the evidence";
        CopyEvidence(live, probeNet_);
        CopyEvidence(live, baseNet_);
    }
    step_ = "ranked the tests";
    tests = adapter_->GetUnperformedTests();
    ratio_ = adapter_->GetEntropyCostRatio();
    // A test is unavailable when every cell its observed cost parents leave open is not available.
    for (int& t : tests) {
        const QUV_node* node = live.GetNode(t);
        const QUV_doubleMatrix& table = node->GetCost();
        const QUV_intArray& parents = node->GetCostParents();
        QUV_intArray fixed;
        for (int p : parents) {
            const QUV_nodeVal* val = live.GetNode(p)->GetValue();
            // An observed cost parent fixes its coordinate; -1 leaves it open.
            fixed.Add(val != nullptr && val->HasEvidence() ? val->GetEvidence() : -1);
        }
        bool available = false;
        const int size = table.GetSize();
        for (int cell = 0; cell < size && !available; ++cell) {
            bool agrees = true;
            for (int i = 0; i < parents.GetSize() && agrees; ++i) {
                // Recovers parent i's coordinate from the flat cell index. With dimensions 2 and 3
                // and strides 3 and 1, cell 5 is (5 / 3) % 2 = 1 and (5 / 1) % 3 = 2.
                const int coordinate = (cell / table.GetStride(i)) % table.GetDimensionSize(i);
                agrees = fixed[i] < 0 || fixed[i] == coordinate;
            }
            available = agrees && table.ValueAt(cell) != QUV_NOT_AVAILABLE_VALUE;
        }
        // Marked in place and not removed, because results are matched to tests by position.
        if (!available) t = -1;
    }
    // Targets of the previous ranking would otherwise stay and make each update compute nodes that
    // this one does not need.
    baseNet_.ClearAllTargets();
    probeNet_.ClearAllTargets();
    return 0;
}

void QUV_diagSession::ApplyDSepFilter(QUV_intArray& tests, const std::vector<int>& faultNodes) {
    if (!adapter_->IsDSepEnabled()) return;
    // Indexed by handle, hence sized by slots and not by the number of nodes.
    std::vector<char> below(Live().GetSlotCount(), 0);
    QUV_intArray descendants;
    for (int f : faultNodes) {
        adapter_->GetDescendants(f, descendants);
        for (int d : descendants) below[d] = 1;
    }
    for (int& t : tests) {
        // A test stays when it is a descendant of at least one fault node. Tests already marked -1
        // keep that mark.
        if (t >= 0 && !below[t]) t = -2;
    }
}

void QUV_diagSession::AddCostParentTargets(const QUV_intArray& tests, std::vector<int>& targets) {
    QUV_network& live = Live();
    for (int t : tests) {
        if (t < 0) continue;
        // CurrentCost weights a cost table by the beliefs of its parents, so they must be among
        // the targets when the base network is updated. The same holds for the parents of group
        // nodes below. Repeated handles may be pushed.
        for (int p : live.GetNode(t)->GetCostParents()) targets.push_back(p);
    }
    for (int h = live.GetFirstNode(); h >= 0; h = live.GetNextNode(h)) {
        if (!IsGroupNode(live, h)) continue;
        for (int p : live.GetNode(h)->GetCostParents()) targets.push_back(p);
    }
}

// Expected cost of the node given the base beliefs of its cost parents; false, with cost
// untouched, when no reachable cell is available. Needs UpdateBase to have run. A non-empty entry
// in tables, which may already include group costs, replaces the node's own table.
bool QUV_diagSession::CurrentCost(int node, const std::vector<QUV_doubleMatrix>& tables, double& cost) {
    QUV_network& live = Live();
    const QUV_node* n = live.GetNode(node);
    const QUV_doubleMatrix& table = tables[node].GetSize() > 0 ? tables[node] : n->GetCost();
    const QUV_intArray& parents = n->GetCostParents();
    const int count = parents.GetSize();
    // Per parent: a fixed coordinate, or -1 and the weights of its outcomes.
    std::vector<int> fixed(count, -1);
    std::vector<const double*> weights(count, nullptr);
    for (int i = 0; i < count; ++i) {
        const int p = parents[i];
        const int size = table.GetDimensionSize(i);
        if (IsGroupNode(live, p)) {
            // A group parent is not averaged over: its coordinate is fixed at 1, or at 0 when the
            // dimension has a single entry.
            fixed[i] = std::min(1, size - 1);
            continue;
        }
        const QUV_nodeVal* val = baseNet_.GetNode(p)->GetValue();
        if (val->HasEvidence()) {
            fixed[i] = val->GetEvidence();
        } else if (val->IsValid() && val->GetMatrix()->GetSize() == size) {
            // A parent without a valid belief of the right size keeps a null weight, so its
            // outcomes all count alike with factor 1.
            weights[i] = val->GetMatrix()->GetData();
        }
    }
    double weighted = 0.0;
    double weightSum = 0.0;
    double plain = 0.0;
    int available = 0;
    std::vector<int> coords(count, 0);
    for (int i = 0; i < count; ++i) coords[i] = fixed[i] >= 0 ? fixed[i] : 0;
    // Visits each combination of the open coordinates once, the last parent moving fastest.
    // Without open parents exactly one cell is read.
    while (true) {
        int cell = 0;
        double w = 1.0;
        for (int i = 0; i < count; ++i) {
            cell += coords[i] * table.GetStride(i);
            if (fixed[i] < 0 && weights[i] != nullptr) w *= weights[i][coords[i]];
        }
        const double c = table.ValueAt(cell);
        if (c != QUV_NOT_AVAILABLE_VALUE) {
            weighted += w * c;
            weightSum += w;
            plain += c;
            ++available;
        }
        int i = count - 1;
        // Works like an odometer: a coordinate that overflows returns to 0 and carries to the one
        // before it, fixed ones are passed over, and i reaching -1 means that all combinations are
        // done.
        for (; i >= 0; --i) {
            if (fixed[i] >= 0) continue;
            if (++coords[i] < table.GetDimensionSize(i)) break;
            coords[i] = 0;
        }
        if (i < 0) break;
    }
    if (available == 0) return false;
    // Dividing by the weight of the available cells spreads the unavailable share over the rest.
    // Costs 10 and 30 with weights 0.25 and 0.75 give 25; if the first is not available, 22.5 /
    // 0.75 = 30. When the weights sum to zero, the plain mean of the available cells is used.
    cost = weightSum > 0.0 ? weighted / weightSum : plain / available;
    return true;
}

void QUV_diagSession::ComputeCosts(const QUV_intArray& tests) {
    QUV_network& live = Live();
    std::vector<QUV_doubleMatrix> tables(live.GetSlotCount());
    QUV_intArray groups;
    QUV_intArray members;
    adapter_->GetTestGroups(groups, members);
    // Group costs are added to these private tables; the cost tables of the live network stay as
    // they are.
    for (int m : members) tables[m] = live.GetNode(m)->GetCost();
    QUV_intArray descendants;
    for (int g : groups) {
        live.GetCostDescendants(g, descendants);
        bool performed = false;
        for (int d : descendants) {
            const QUV_node* node = live.GetNode(d);
            performed = performed || (node->GetDiagType() == 1 && node->GetValue()->HasEvidence());
        }
        double groupCost = 0.0;
        // The cost of a group is shared: once an observation below it has evidence, the remaining
        // members no longer carry it. With a group cost of 50 and a test cost of 10, the test
        // costs 60 before that and 10 afterwards.
        if (performed || !CurrentCost(g, tables, groupCost)) continue;
        for (int child : live.GetNode(g)->GetCostChildren()) {
            QUV_doubleMatrix& table = tables[child];
            for (int i = 0; i < table.GetSize(); ++i) {
                // Adding to the not-available value would turn it into an ordinary number, so such
                // cells are left alone.
                if (table.At(i) != QUV_NOT_AVAILABLE_VALUE) table.At(i) += groupCost;
            }
        }
    }
    // A test that is marked out or has no available cost keeps this value, which the ranking loop
    // checks.
    costs_.assign(live.GetSlotCount(), QUV_NOT_AVAILABLE_VALUE);
    for (int t : tests) {
        double c = 0.0;
        if (t >= 0 && CurrentCost(t, tables, c)) costs_[t] = c;
    }
}

void QUV_diagSession::AddMarkerRecord(int marker) {
    QUV_diagTestInfo info(marker);
    const double x = marker == -1 ? QUV_NOT_AVAILABLE_VALUE : 0.0;
    info.entropy = info.cost = info.strength = x;
    // Takes the place of the test's record, so the result list stays as long as the test list.
    adapter_->AddTest(info, 0);
}

void QUV_diagSession::AddRecord(int test, double measure, double entropy, double cost, int offset, int n, int s) {
    if (cost < 0.0 && !adapter_->IsNegativeCostEnabled()) cost = 0.0;
    QUV_diagTestInfo info(test);
    info.entropy = entropy;
    info.cost = cost;
    // Only a positive cost is weighed: a measure of 0.4 with ratio 0.01 and cost 20 gives 0.4 -
    // 0.2 = 0.2. A negative cost, where enabled, is recorded but does not raise the strength.
    info.strength = cost > 0.0 ? measure - ratio_ * cost : measure;
    if (offset >= 0) {
        // The three blocks follow each other in the detail array. With offset 10, n = 2 outcomes
        // and s = 3 states, the outcome probabilities start at 10, the state probabilities at 12
        // and the measures at 18.
        info.testProbsOffset = offset;
        info.faultProbsOffset = offset + n;
        info.measuresOffset = offset + n + n * s;
    }
    adapter_->AddTest(info, 0);
}

void QUV_diagSession::AddTestResult(int test, double prior, double expected) {
    // The record has no detail blocks, and -1.0 says that the measure is not entropy based.
    AddRecord(test, std::fabs(prior - expected), -1.0, costs_[test], -1, 0, 0);
}

// Enters outcome k in the probe network and updates it. With status 0 and tried false, the probe
// beliefs do not reflect the outcome and the caller uses the prior instead.
int QUV_diagSession::TryOutcome(int test, int k, double probability, bool& tried) {
    tried = false;
    QUV_nodeVal* val = probeNet_.GetNode(test)->GetValue();
    // An impossible outcome, or the outcome the test already shows, changes nothing.
    if (probability <= 0.0 || val->HasEvidence()) return 0;
    const int status = val->SetEvidence(k);
    if (status != 0) return status;
    // Set before the update: if that fails with another status, the outcome stays entered, and the
    // next PrepareTests replaces the evidence of the probe network.
    tried = true;
    const int update = UpdateProbe();
    if (update == -43) {
        // Propagation found the outcome impossible after all (its probability was a rounding
        // remainder): treat it as never tried.
        ReleaseOutcome(test, true);
        tried = false;
        return 0;
    }
    return update;
}

void QUV_diagSession::ReleaseOutcome(int test, bool tried) {
    if (!tried) return;
    QUV_nodeVal* val = probeNet_.GetNode(test)->GetValue();
    val->ClearEvidence();
    // The outcome tried stood in for the node's likelihoods, which stay part of the evidence of every
    // later test.
    const QUV_nodeVal* live = Live().GetNode(test)->GetValue();
    if (live->IsFlagSet(QUV_VALUE_VIRTUAL) && !live->HasEvidence() && live->GetVirtualEvidence(likelihoods_) == 0) {
        val->SetVirtualEvidence(likelihoods_);
    }
}

void QUV_diagSession::PastObservations(std::vector<int>& out) {
    out.clear();
    // The copies of an unrolled network's later slices are none of the network's observations.
    const int last = Live().GetLastNode();
    for (int h = baseNet_.GetFirstNode(); h >= 0 && h <= last; h = baseNet_.GetNextNode(h)) {
        const QUV_node& node = *baseNet_.GetNode(h);
        const QUV_nodeVal* val = node.GetValue();
        // Counts ranked observations with entered evidence; an outcome that was only derived by
        // propagation is no observation of its own.
        if (node.GetDiagType() == 1 && node.IsRanked() && val->IsFlagSet(QUV_VALUE_EVIDENCE) &&
            !val->IsFlagSet(QUV_VALUE_PROPAGATED)) {
            out.push_back(h);
        }
    }
}

// ---- Single fault ----

int QUV_diagSession::RankPursuedFault(int code) {
    std::vector<QUV_diagPursuedState> pursued;
    adapter_->GetPursuedStates(pursued);
    // Returns 0 without any record unless exactly one fault is pursued.
    if (pursued.size() != 1) return 0;
    // All outcomes of the pursued fault go in as one state, so a fault that spans several
    // intervals is measured by their summed probability.
    return RankSingleFault(pursued[0].node, {pursued[0].outcomes}, code);
}

int QUV_diagSession::RankSameNodeFaults() {
    std::vector<QUV_diagPursuedState> pursued;
    adapter_->GetPursuedStates(pursued);
    if (pursued.empty()) return -2;
    std::vector<QUV_intArray> states;
    for (const QUV_diagPursuedState& state : pursued) states.push_back(state.outcomes);
    // Each pursued fault becomes a state of its own, but only the first one's node is passed on,
    // so all pursued faults must lie on the same node.
    return RankSingleFault(pursued[0].node, states, QUV_DIAG_NORM_CROSSENTROPY);
}

int QUV_diagSession::RankSingleFault(int faultNode, const std::vector<QUV_intArray>& states, int code) {
    QUV_network& live = Live();
    QUV_intArray tests;
    if (const int prepared = PrepareTests(tests); prepared != 0) return prepared;
    // Filtering comes before the targets are collected, so that beliefs are not requested for
    // tests that d-separation leaves out.
    ApplyDSepFilter(tests, {faultNode});
    std::vector<int> targets{faultNode};
    for (int t : tests) targets.push_back(t);
    AddCostParentTargets(tests, targets);
    SetTargets(baseNet_, targets);
    int status = UpdateBase();
    if (status != 0) return status;
    ComputeCosts(tests);

    // The probability of each state: the sum of its outcomes' beliefs (the belief itself for one).
    const int s = static_cast<int>(states.size());
    QUV_intArray listed;
    for (int g = 0; g < s; ++g) listed.Add(g);
    // For beliefs 0.6, 0.3 and 0.1, a state made of outcomes 1 and 2 measures 0.4. The states must
    // not share outcomes, or the entropy would count some belief twice.
    auto measureStates = [&](const double* beliefs, std::vector<double>& out) {
        out.assign(static_cast<size_t>(s), 0.0);
        for (int g = 0; g < s; ++g) {
            for (int o : states[static_cast<size_t>(g)]) out[static_cast<size_t>(g)] += beliefs[o];
        }
    };
    std::vector<double> prior;
    std::vector<double> q;
    measureStates(Beliefs(baseNet_, faultNode), prior);
    const double h0 = QUV_diagSubsetEntropy(prior.data(), listed);
    // The probe network needs the fault node alone, as test probabilities and costs come from the
    // base network; this keeps the many probe updates small.
    probeNet_.SetTarget(faultNode, true);

    std::vector<double> perOutcome;
    for (int t : tests) {
        if (t < 0 || costs_[t] == QUV_NOT_AVAILABLE_VALUE) {
            // A test can also drop out here because no cost was found for it; it is then marked
            // -1, while -2 is passed on unchanged.
            AddMarkerRecord(t < 0 ? t : -1);
            continue;
        }
        const int n = live.GetNode(t)->GetDefinition()->GetNumberOfOutcomes();
        const std::vector<double> testProbs(Beliefs(baseNet_, t), Beliefs(baseNet_, t) + n);
        // Read before anything is appended, so it points to the start of this test's blocks.
        const int offset = adapter_->GetDetailSize();
        adapter_->AppendDetails(testProbs.data(), n);
        perOutcome.assign(n, 0.0);
        double m = 0.0;
        double expected = 0.0;
        for (int k = 0; k < n; ++k) {
            bool tried = false;
            status = TryOutcome(t, k, testProbs[k], tried);
            if (status != 0) return status;
            if (tried) {
                measureStates(Beliefs(probeNet_, faultNode), q);
            } else {
                // An outcome that was not tried still writes a block, filled with the prior,
                // because the offsets count on n blocks of s values.
                q = prior;
            }
            if (code == QUV_DIAG_PROB_CHANGE) {
                double d = 0.0;
                for (int g = 0; g < s; ++g) {
                    d = q[static_cast<size_t>(g)] - prior[static_cast<size_t>(g)];
                    // Keeps the change of largest size with its sign. If a prior of 0.1 becomes
                    // 0.6 under one outcome and 0.05 under another, m ends at 0.5; if it only
                    // falls, m is negative.
                    if (std::fabs(m) < std::fabs(d)) m = d;
                }
                perOutcome[k] = d;
            } else {
                const double hk = QUV_diagSubsetEntropy(q.data(), listed);
                perOutcome[k] = std::fabs(hk - h0);
                // Weighting by the outcome's probability gives the entropy to expect after the
                // test. Two outcomes of probability 0.5 that leave 0.4 and 0.8 bits give 0.6.
                expected += hk * testProbs[k];
            }
            adapter_->AppendDetails(q.data(), s);
            // Must happen before the next outcome: TryOutcome skips a test that already holds
            // evidence.
            ReleaseOutcome(t, tried);
        }
        double measure = m;
        if (code == QUV_DIAG_CROSSENTROPY) measure = std::fabs(expected - h0);
        // The share of the prior entropy that the test is expected to remove: from 0.8 to 0.6 bits
        // gives 0.25. A fault that is already certain has h0 = 0 and would divide by zero, so the
        // measure is 0.
        if (code == QUV_DIAG_NORM_CROSSENTROPY) measure = h0 != 0.0 ? std::fabs(h0 - expected) / h0 : 0.0;
        adapter_->AppendDetails(perOutcome.data(), n);
        AddRecord(t, measure, code == QUV_DIAG_PROB_CHANGE ? -1.0 : measure, costs_[t], offset, n, s);
    }

    // Past observations are measured like the tests, by comparing the fault's beliefs in the probe
    // network with the same prior. For the probability change, value is replaced only by a change
    // of larger size, so what it holds on entry counts.
    return ScorePastObservations([&](double& value) {
        measureStates(Beliefs(probeNet_, faultNode), q);
        if (code == QUV_DIAG_PROB_CHANGE) {
            for (int g = 0; g < s; ++g) {
                const double d = q[static_cast<size_t>(g)] - prior[static_cast<size_t>(g)];
                if (std::fabs(value) < std::fabs(d)) value = d;
            }
        } else {
            value = std::fabs(QUV_diagSubsetEntropy(q.data(), listed) - h0);
            if (code == QUV_DIAG_NORM_CROSSENTROPY) value = h0 != 0.0 ? value / h0 : 0.0;
        }
        return 0;
    });
}
