/*
 * Keeps the diagnostic state of one network: its possible faults, the faults being pursued, the
 * tests still to perform and the results of ranking those tests. Construction turns automatic
 * updating off, lists the faults, enters default observations, lists the unobserved tests, and
 * only then signs the network and makes the ranking parts. Faults are known by their position in a
 * list, so a signature of shape, parameters and roles tells whether the positions and private
 * copies still fit; once it differs, operations that depend on them refuse until Restart builds
 * everything again. Entering or releasing an observation changes evidence in the shared network
 * and drops earlier results. A ranking checks its preconditions, groups the pursued faults into
 * states and hands them to the session method that suits their number, nodes and algorithm code.
 */
#include "decisions/diag_network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/evidence_keeper.h"
#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "decisions/diag_session.h"
#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/noisy_max.h"
#include "equations/equation_def.h"

namespace {

// These tables serve only as membership lists for the two setters, so their order does not matter.
constexpr int kSingleFaultCodes[] = {512, 1024, 2048};
constexpr int kMultiFaultCodes[] = {257, 258, 259, 260, 261, 65, 129, 12, 20, 36, 10, 18, 34};

// Answers null for a node whose definition is not discrete, which callers use to pass over such
// nodes.
const QUV_discDef* DiscDefOf(const QUV_node& node) {
    return dynamic_cast<const QUV_discDef*>(node.GetDefinition());
}

// Sessions alive per network and the automatic-update option the first of them found: automatic
// updating comes back only when the last session over a network goes, so that one session's end
// does not switch it on under another.
struct AutoUpdateHold {
    int sessions = 0;
    bool saved = false;
};

// The table is keyed by address, so a network must outlive its sessions and its entry must go with
// the last of them; otherwise a new network at the same address would inherit the old count.
std::unordered_map<const QUV_network*, AutoUpdateHold>& AutoUpdateHolds() {
    static std::unordered_map<const QUV_network*, AutoUpdateHold> holds;
    return holds;
}

void HoldAutoUpdate(QUV_network& net) {
    AutoUpdateHold& hold = AutoUpdateHolds()[&net];
    // Only the first session reads the option, because later ones would find it already off. With
    // updating on and two sessions, the first saves true and the count goes to 1, the second
    // leaves that alone and the count goes to 2; the releases then answer false at 1 and true at
    // 0.
    if (hold.sessions++ == 0) hold.saved = net.IsAutoUpdate();
    net.SetAutoUpdate(false);
}

// True when the caller should switch automatic updating back on.
bool ReleaseAutoUpdate(const QUV_network& net) {
    auto& holds = AutoUpdateHolds();
    auto found = holds.find(&net);
    if (found == holds.end() || --found->second.sessions > 0) return false;
    // Copied out before the erase, which destroys the entry it is read from.
    const bool saved = found->second.saved;
    holds.erase(found);
    return saved;
}


// A node without a value object counts as unobserved, so callers need no null test of their own.
bool HoldsEvidence(const QUV_node& node) {
    const QUV_nodeVal* val = node.GetValue();
    return val != nullptr && val->HasEvidence();
}

// FNV-1a over the values, a 64-bit word at a time (the bytes of a tail shorter than a word one by
// one): each step is a bijection of the running value, so a change of one word always changes it, and
// of several but by a collision. Every operation that answers a status takes it over every table, so
// it goes through a double in one step, not eight.
class Fingerprint {
public:
    void Add(const void* data, size_t size) {
        constexpr std::uint64_t kPrime = 1099511628211ull;
        const auto* bytes = static_cast<const unsigned char*>(data);
        size_t i = 0;
        // A block of 20 bytes takes two steps by word and four by byte. The word is copied out
        // with memcpy because the data need not be aligned for a 64-bit read.
        for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            hash_ = (hash_ ^ word) * kPrime;
        }
        for (; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * kPrime;
    }
    // Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but give different
    // fingerprints, which at worst reports a change where there is none.
    void Add(double x) { Add(&x, sizeof x); }
    void Add(int x) { Add(&x, sizeof x); }
    void Add(const QUV_doubleMatrix* table) {
        // An absent table still leaves a mark, and -1 cannot be mistaken for the size of a real
        // one.
        if (table == nullptr) return Add(-1);
        // The size goes in ahead of the values, so that tables of different lengths do not run
        // together into the same sequence.
        Add(table->GetSize());
        Add(table->GetData(), sizeof(double) * static_cast<size_t>(table->GetSize()));
    }
    void Add(const QUV_doubleArray& values) {
        Add(values.GetSize());
        Add(values.GetItems(), sizeof(double) * static_cast<size_t>(values.GetSize()));
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    long long Value() const { return static_cast<long long>(hash_); }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

// What the ranking's private copies of the network took of a node beside its shape: its parameters
// (the table, a noisy-MAX node's strength orders, a logic node's weights, an equation with its
// bounds and intervals). Costs are read from the network itself at every ranking.
long long ContentFingerprint(const QUV_node& node) {
    // The kinds of definition are tried in turn and the first match decides what is read; a
    // definition of no special kind gives its parameter table. A new kind with parameters stored
    // elsewhere needs a branch here, or changes to it would leave the signature as it was.
    Fingerprint f;
    const QUV_nodeDef* def = node.GetDefinition();
    if (const QUV_equation* eq = QUV_diagEquationOf(node)) {
        f.Add(eq->GetEquation().ToString());
        double lower = 0.0, upper = 0.0;
        eq->GetBounds(lower, upper);
        f.Add(lower);
        f.Add(upper);
        eq->GetNominalBounds(lower, upper);
        f.Add(lower);
        f.Add(upper);
        std::vector<double> edges;
        eq->GetIntervalEdges(edges);
        f.Add(edges.data(), sizeof(double) * edges.size());
    } else if (const auto* deMorgan = dynamic_cast<const QUV_demorgan*>(def)) {
        f.Add(deMorgan->GetParentWeights());
        const QUV_intArray& types = deMorgan->GetParentTypes();
        f.Add(types.GetItems(), sizeof(int) * static_cast<size_t>(types.GetSize()));
        f.Add(deMorgan->GetPriorBelief());
    } else if (const auto* cast = dynamic_cast<const QUV_cast*>(def)) {
        f.Add(cast->GetPositiveWeights());
        f.Add(cast->GetNegativeWeights());
        f.Add(cast->GetBaseline());
    } else {
        f.Add(def->GetParameters());
    }
    // Tested apart from the chain above, because a noisy-MAX node adds its strength orders to the
    // parameters already taken there. Reordering strengths alone must also change the fingerprint.
    if (const auto* noisy = dynamic_cast<const QUV_noisyMAX*>(def)) {
        for (const QUV_intArray& order : noisy->GetParentOutcomeStrengths()) {
            f.Add(order.GetSize());
            f.Add(order.GetItems(), sizeof(int) * static_cast<size_t>(order.GetSize()));
        }
    }
    return f.Value();
}

}  // namespace

const QUV_equation* QUV_diagEquationOf(const QUV_node& node) {
    return dynamic_cast<const QUV_equation*>(node.GetDefinition());
}

// Only the status matters here and the value is thrown away: -51 means that the equation has no
// constant, and any other status counts as constant.
bool QUV_diagIsConstantEquation(const QUV_equation& eq) {
    double value = 0.0;
    return eq.GetConstant(value) != -51;
}

// The order matters: default observations are entered before the tests are listed, so a test with
// a default is not offered as unperformed, and the signature is taken after the fault list it must
// vouch for. No fault is pursued yet at the end of these steps, so a ranking needs one to be set
// first.
QUV_diagNetwork::QUV_diagNetwork(QUV_network& net) : network_(&net) {
    savedAutoUpdate_ = net.IsAutoUpdate();
    HoldAutoUpdate(net);
    BuildFaultList();
    ApplyDefaultObservations();
    BuildUnperformedTests();
    TakeStructureSignature(signature_);
    MakeRankingParts();
}

// Copies the lists, results and settings but shares the network, and with it all evidence. Nothing
// is listed again and no default is entered, so observations released in the meantime stay
// released. The signature is copied too, so a copy of an outdated state is itself outdated. The
// ranking parts are made anew, not shared.
QUV_diagNetwork::QUV_diagNetwork(const QUV_diagNetwork& other, QUV_diagStateCopy)
    : network_(other.network_),
      unperformedTests_(other.unperformedTests_),
      testResults_(other.testResults_),
      pastObservations_(other.pastObservations_),
      faults_(other.faults_),
      faultSerials_(other.faultSerials_),
      pursuedFaults_(other.pursuedFaults_),
      details_(other.details_),
      singleFaultAlgorithm_(other.singleFaultAlgorithm_),
      multiFaultAlgorithm_(other.multiFaultAlgorithm_),
      dSep_(other.dSep_),
      negativeCost_(other.negativeCost_),
      pastObservationsMeasure_(other.pastObservationsMeasure_),
      signature_(other.signature_) {
    savedAutoUpdate_ = other.savedAutoUpdate_;
    // The copy counts as a session of its own, since its destructor will release one hold.
    HoldAutoUpdate(*network_);
    MakeRankingParts();
}

QUV_diagNetwork::~QUV_diagNetwork() {
    // The ranking parts go first, while automatic updating is still off, so that nothing of them
    // is left when the network starts to update.
    session_.reset();
    nested_.reset();
    discretizedCopy_.reset();
    if (ReleaseAutoUpdate(*network_)) {
        // Switching automatic updating on updates at once; a destructor must not let that escape.
        try {
            network_->SetAutoUpdate(true);
        } catch (...) {
        }
    }
}

// ---- Settings ----

bool QUV_diagNetwork::IsSingleFaultCode(int code) {
    return std::find(std::begin(kSingleFaultCodes), std::end(kSingleFaultCodes), code) !=
           std::end(kSingleFaultCodes);
}

bool QUV_diagNetwork::IsMultiFaultCode(int code) {
    return std::find(std::begin(kMultiFaultCodes), std::end(kMultiFaultCodes), code) !=
           std::end(kMultiFaultCodes);
}

int QUV_diagNetwork::SetSingleFaultAlgorithm(int code) {
    if (!IsSingleFaultCode(code)) return -2;
    singleFaultAlgorithm_ = code;
    return 0;
}

int QUV_diagNetwork::SetMultiFaultAlgorithm(int code) {
    if (!IsMultiFaultCode(code)) return -2;
    multiFaultAlgorithm_ = code;
    return 0;
}

// The two numbers are stored as text in the network's user properties, so they stay with the
// network and are seen by every session over it. Neither is checked for range or order.
void QUV_diagNetwork::SetEntropyCostRatio(double ratio, double maximum) {
    std::string text;
    QUV_appendDouble(text, ratio);
    network_->GetUserProperties().AddProperty("DIAG_alphaValue", text.c_str());
    text.clear();
    QUV_appendDouble(text, maximum);
    network_->GetUserProperties().AddProperty("DIAG_maxAlphaValue", text.c_str());
}

// Reading can write: a missing property is added with the fallback, so the network then carries
// the value in use. A property that is present but does not parse reads as 0, not as the fallback.
double QUV_diagNetwork::GetDoubleProperty(const char* name, double fallback) {
    QUV_userProperties& props = network_->GetUserProperties();
    const int index = props.FindProperty(name);
    if (index >= 0) {
        double value = 0.0;
        if (QUV_textToDouble(props.GetValue(index), value) != 0) value = 0.0;
        return value;
    }
    std::string text;
    QUV_appendDouble(text, fallback);
    props.AddProperty(name, text.c_str());
    return fallback;
}

double QUV_diagNetwork::GetEntropyCostRatio() {
    return GetDoubleProperty("DIAG_alphaValue", 1.0);
}

double QUV_diagNetwork::GetMaxEntropyCostRatio() {
    return GetDoubleProperty("DIAG_maxAlphaValue", 10.0);
}

// ---- Lists ----

void QUV_diagNetwork::BuildFaultList() {
    CollectFaults(faults_);
    // Runs parallel to the fault list, one serial for each position. Restart uses it to tell a
    // node from another that has since taken its handle.
    faultSerials_.clear();
    for (const QUV_diagFault& f : faults_) faultSerials_.push_back(network_->GetNodeSerial(f.node));
}

// Lists faults in the order of the network's node walk, and by outcome within a node.
// TakeStructureSignature calls this too, so the same rules both build the list and detect that it
// has changed.
void QUV_diagNetwork::CollectFaults(std::vector<QUV_diagFault>& out) const {
    out.clear();
    const QUV_network& net = *network_;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        if (node.GetDiagType() != 0) continue;
        if (const QUV_equation* eq = QUV_diagEquationOf(node)) {
            double lower = 0.0;
            double upper = 0.0;
            // An equation node has no fault outcomes, so its nominal bounds stand in: outcome -1
            // means below the lower bound and 1 above the upper. A bound that is infinite or not a
            // number yields no fault; nominal bounds of 10 and infinity give only {h, -1}.
            eq->GetNominalBounds(lower, upper);
            if (std::fabs(lower) <= std::numeric_limits<double>::max()) out.push_back({h, -1});
            if (std::fabs(upper) <= std::numeric_limits<double>::max()) out.push_back({h, 1});
            continue;
        }
        const QUV_discDef* def = DiscDefOf(node);
        if (def == nullptr) continue;
        const int n = def->GetNumberOfOutcomes();
        for (int i = 0; i < n; ++i) {
            if (def->IsFaultOutcome(i)) out.push_back({h, i});
        }
    }
}

// Evidence already present wins over a default, so constructing a session over a network with
// observations does not overwrite them.
void QUV_diagNetwork::ApplyDefaultObservations() {
    QUV_network& net = *network_;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        if (node.GetDiagType() != 1 || HoldsEvidence(node)) continue;
        if (const QUV_equation* eq = QUV_diagEquationOf(node)) {
            const auto [set, value] = eq->IsDefaultValueSet();
            // A constant equation is passed over, as its value is already fixed by the definition.
            if (set && !QUV_diagIsConstantEquation(*eq) && node.GetValue() != nullptr) node.GetValue()->SetContEvidence(value);
            continue;
        }
        const QUV_discDef* def = DiscDefOf(node);
        if (def == nullptr || node.GetValue() == nullptr) continue;
        const int outcome = def->GetDefaultOutcome();
        // A negative default outcome means that none is set, and the node stays among the
        // unperformed tests if it is ranked.
        if (outcome >= 0) node.GetValue()->SetEvidence(outcome);
    }
}

// Takes only ranked observation nodes without evidence, so it must run after evidence has been
// cleared and defaults entered.
void QUV_diagNetwork::BuildUnperformedTests() {
    unperformedTests_.Flush();
    QUV_network& net = *network_;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        if (node.GetDiagType() == 1 && node.IsRanked() && !HoldsEvidence(node)) unperformedTests_.Add(h);
    }
}

// Writes down everything the lists and private copies depend on, as numbers that can be compared
// one by one. Evidence is left out on purpose: observing a node must not make the state outdated.
void QUV_diagNetwork::TakeStructureSignature(std::vector<long long>& out) const {
    const QUV_network& net = *network_;
    out.assign(1, net.GetSlotCount());
    // Goes over slots, not over the node walk, so that an emptied slot shows as -1 at its own
    // place.
    for (int h = 0; h < net.GetSlotCount(); ++h) {
        const QUV_node* node = net.GetNode(h);
        if (node == nullptr) {
            out.push_back(-1);
            continue;
        }
        const QUV_nodeDef* def = node->GetDefinition();
        long long key = def->GetType();
        // Packs the type and three counts into one number, each count keeping its own 12 bits
        // while it is below 4096. With type 1, 3 outcomes and 2 parents the key goes from 1 to
        // 4099 and then to 16789506, before the cost parents are added in the same way.
        key = key * 4096 + def->GetNumberOfOutcomes();
        key = key * 4096 + node->GetParents().GetSize();
        key = key * 4096 + node->GetCostParents().GetSize();
        out.push_back(key);
        // A node deleted and another added in its slot may look the same in every other respect.
        out.push_back(static_cast<long long>(net.GetNodeSerial(h)));
        // Tables change no shape, but the ranking reads its copies of them.
        out.push_back(ContentFingerprint(*node));
        // The discretized copy holds one outcome per interval of an equation node.
        if (const QUV_equation* eq = QUV_diagEquationOf(*node)) {
            out.push_back(static_cast<long long>(eq->GetDiscIntervals().size()));
        }
        // The counts in the key say how many handles follow from each list, so a parent moved from
        // one list to the other is noticed. The order of parents counts as well, since it shapes
        // the table.
        for (int p : node->GetParents()) out.push_back(p);
        for (int p : node->GetCostParents()) out.push_back(p);
        // The tests to rank are the ranked observations found when the list was built, and the
        // past observations those of the ranking's copies.
        out.push_back(node->GetDiagType() * 2 + node->IsRanked());
    }
    // Fault marks and roles change no shape, but pursued faults and rankings are positions in this list.
    std::vector<QUV_diagFault> faults;
    CollectFaults(faults);
    // Separates the fault list from the node entries before it.
    out.push_back(-2);
    for (const QUV_diagFault& f : faults) {
        out.push_back(f.node);
        out.push_back(f.outcome);
    }
}

// Takes the whole signature again on each call, reading every parameter table, so the cost grows
// with the network. Loops should check once beforehand and then use the unguarded helpers, as
// FindMostLikelyFault does.
bool QUV_diagNetwork::IsStructureCurrent() const {
    std::vector<long long> now;
    TakeStructureSignature(now);
    return now == signature_;
}

// Returns to the state of a fresh session over the network as it now is: all evidence is cleared,
// including what the user entered, and only defaults come back. Pursued faults are kept where they
// still exist. This is the way out once IsStructureCurrent answers false.
void QUV_diagNetwork::Restart() {
    // Pursued faults are positions in the fault list, which is built again: remember what they name.
    struct Named {
        int node;
        std::uint64_t serial;
        int outcome;
    };
    std::vector<Named> pursued;
    for (int i : pursuedFaults_) {
        // Reads the old fault list and the old serials, so this must come before BuildFaultList
        // replaces both.
        if (IsFaultIndexValid(i)) pursued.push_back({faults_[i].node, faultSerials_[i], faults_[i].outcome});
    }
    unperformedTests_.Flush();
    testResults_.clear();
    pastObservations_.clear();
    network_->ClearAllEvidence();
    BuildFaultList();
    ApplyDefaultObservations();
    BuildUnperformedTests();
    TakeStructureSignature(signature_);
    MakeRankingParts();
    pursuedFaults_.Flush();
    for (const Named& f : pursued) {
        // A handle may now belong to another node, so the serial is compared before the search. A
        // fault at position 4 is found again at 3 if one before it has gone, and is dropped if its
        // own node was replaced or the outcome is no longer a fault.
        const int index = network_->NamesNode(f.node, f.serial) ? FindFault(f.node, f.outcome) : -2;
        if (index >= 0 && pursuedFaults_.FindPosition(index) < 0) pursuedFaults_.Add(index);
    }
    // With nothing left to pursue, a ranking would be refused, so the most likely fault takes
    // over.
    if (pursuedFaults_.GetSize() == 0) PursueMostLikelyFault();
}

void QUV_diagNetwork::ClearTestResults() {
    testResults_.clear();
    pastObservations_.clear();
}

// List 0 means the test results; any other number means the past observations.
void QUV_diagNetwork::AddTestResult(const QUV_diagTestInfo& info, int list) {
    (list == 0 ? testResults_ : pastObservations_).push_back(info);
}

// ---- Pursued faults ----

int QUV_diagNetwork::GetFaultIndex(int node, int outcome) const {
    return IsStructureCurrent() ? FindFault(node, outcome) : -2;
}

// Searches without checking the signature, for callers that know the list is current.
// GetFaultIndex is the guarded form.
int QUV_diagNetwork::FindFault(int node, int outcome) const {
    for (size_t i = 0; i < faults_.size(); ++i) {
        if (faults_[i].node == node && faults_[i].outcome == outcome) return static_cast<int>(i);
    }
    return -2;
}

// Answers -2 both when no fault is pursued and when there are several.
int QUV_diagNetwork::GetPursuedFault() const {
    return pursuedFaults_.GetSize() == 1 ? pursuedFaults_[0] : -2;
}

int QUV_diagNetwork::SetPursuedFault(int index) {
    if (!IsFaultIndexValid(index) || !IsStructureCurrent()) return -2;
    pursuedFaults_.Flush();
    pursuedFaults_.Add(index);
    return 0;
}

// Every index is checked before anything changes, so one bad index leaves the former pursuit as it
// was. An empty list is refused as well.
int QUV_diagNetwork::SetPursuedFaults(const QUV_intArray& indices) {
    if (indices.GetSize() == 0 || !IsStructureCurrent()) return -2;
    for (int i : indices) {
        if (!IsFaultIndexValid(i)) return -2;
    }
    // A fault pursued twice would count twice in every multi-fault measure.
    QUV_intArray unique;
    // The first occurrence keeps its place: {2, 5, 2} becomes {2, 5}.
    for (int i : indices) {
        if (unique.FindPosition(i) < 0) unique.Add(i);
    }
    pursuedFaults_ = unique;
    return 0;
}

int QUV_diagNetwork::AddPursuedFault(int index) {
    if (!IsFaultIndexValid(index) || pursuedFaults_.FindPosition(index) >= 0 || !IsStructureCurrent()) return -2;
    pursuedFaults_.Add(index);
    return 0;
}

// The last pursued fault can be removed too, after which ComputeTestStrengths answers -2 until
// another is set.
int QUV_diagNetwork::RemovePursuedFault(int index) {
    if (!IsFaultIndexValid(index) || pursuedFaults_.FindPosition(index) < 0 || !IsStructureCurrent()) return -2;
    pursuedFaults_.DeleteByContent(index);
    return 0;
}

// Turns pursued positions into states, each a node with one or more outcomes. Positions must be
// valid, as they index the fault list unchecked.
void QUV_diagNetwork::GetPursuedStates(std::vector<QUV_diagPursuedState>& out) const {
    out.clear();
    // Groups apply only if there is one for each pursued fault; otherwise every fault becomes a
    // state of its own.
    const bool grouped = pursuedGroups_.GetSize() == pursuedFaults_.GetSize();
    for (int i = 0; i < pursuedFaults_.GetSize(); ++i) {
        const QUV_diagFault& f = faults_[pursuedFaults_[i]];
        // Only neighbours are compared, so members of a group must stand side by side. Groups {0,
        // 0, 1} give two states, the first with two outcomes, and its node is taken from the first
        // member.
        if (!grouped || i == 0 || pursuedGroups_[i] != pursuedGroups_[i - 1]) out.push_back({f.node, {}});
        out.back().outcomes.Add(f.outcome);
    }
}

// If there is no fault to find, the -2 passed on is rejected by SetPursuedFault and the pursuit
// stays unchanged.
void QUV_diagNetwork::PursueMostLikelyFault() {
    UpdateFaultBeliefs();
    SetPursuedFault(FindMostLikelyFault());
}

// ---- Fault probabilities ----

int QUV_diagNetwork::UpdateFaultBeliefs() {
    if (!IsStructureCurrent()) return -2;
    if (network_->IsInfluenceDiagram()) return -51;
    if (nested_) return UpdateFaultBeliefsThroughCopy();
    QUV_network& net = *network_;
    QUV_evidenceKeeper keeper(net, true);
    net.ClearAllTargets();
    net.InvalidateAllValues();
    // With this option, once something is observed, only faults that are ancestors of an observed
    // node are made targets. Without any observation the full update below runs.
    if (dSep_) {
        std::vector<char> marked(net.GetSlotCount(), 0);
        bool observed = false;
        QUV_intArray ancestors;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_node& node = *net.GetNode(h);
            if (node.GetDiagType() != 1 || !HoldsEvidence(node)) continue;
            observed = true;
            ancestors.Flush();
            net.GetAncestors(h, ancestors);
            for (int a : ancestors) marked[a] = 1;
        }
        if (observed) {
            bool any = false;
            for (const QUV_diagFault& f : faults_) {
                if (marked[f.node]) {
                    net.SetTarget(f.node, true);
                    any = true;
                }
            }
            // No fault lies above an observation: the first fault's node is updated all the same, and
            // its value is kept with the marked ones.
            if (!any && !faults_.empty()) {
                net.SetTarget(faults_[0].node, true);
                marked[faults_[0].node] = 1;
            }
            const int status = net.UpdateBeliefs();
            // Faults left out of the update are marked invalid, so GetFaultProbability answers -4
            // for them and no outdated number is passed off as current. A node with evidence keeps
            // its value.
            for (const QUV_diagFault& f : faults_) {
                if (marked[f.node]) continue;
                QUV_nodeVal* val = net.GetNode(f.node)->GetValue();
                if (val != nullptr && !val->HasEvidence()) val->SetValid(false);
            }
            return status;
        }
    }
    for (const QUV_diagFault& f : faults_) net.SetTarget(f.node, true);
    return net.UpdateBeliefs();
}

// The unguarded reader: the index must be valid, and the value's valid flag is not looked at. It
// answers false if there is no matrix or the outcome lies outside it.
bool QUV_diagNetwork::ReadFaultProbability(int index, double& probability) const {
    const QUV_diagFault& f = faults_[index];
    const QUV_node* node = network_->GetNode(f.node);
    const QUV_nodeVal* val = node ? node->GetValue() : nullptr;
    const QUV_doubleMatrix* m = val ? val->GetMatrix() : nullptr;
    if (m == nullptr) return false;
    if (QUV_diagEquationOf(*node) != nullptr) {
        QUV_intArray intervals;
        GetFaultIntervals(f.node, f.outcome, intervals);
        // For an equation node the probability is the sum over the intervals on the fault's side:
        // intervals holding 0.02 and 0.05 give 0.07. If no interval lies there, the answer is 0
        // and still counts as read.
        probability = 0.0;
        for (int i : intervals) {
            if (i < m->GetSize()) probability += m->ValueAt(i);
        }
        return true;
    }
    if (f.outcome < 0 || f.outcome >= m->GetSize()) return false;
    probability = m->ValueAt(f.outcome);
    return true;
}

int QUV_diagNetwork::GetFaultProbability(int index, double& probability) const {
    if (!IsFaultIndexValid(index) || !IsStructureCurrent()) return -2;
    const QUV_node* node = network_->GetNode(faults_[index].node);
    if (node == nullptr || node->GetValue() == nullptr || !node->GetValue()->IsValid()) return -4;
    return ReadFaultProbability(index, probability) ? 0 : -4;
}

int QUV_diagNetwork::FindMostLikelyFault() const {
    if (faults_.empty() || !IsStructureCurrent()) return -2;
    int best = 0;
    // Starts below zero so that a probability of 0 can still be chosen. The comparison is strict,
    // so the earliest fault wins a tie, and position 0 is the answer if none can be read.
    double bestScore = -1.0;
    for (int i = 0; i < GetFaultCount(); ++i) {
        double p = 0.0;
        if (ReadFaultProbability(i, p) && p > bestScore) {
            bestScore = p;
            best = i;
        }
    }
    return best;
}

// Both limits are inclusive. The beliefs are updated first, so this call does the work of
// inference and not just a lookup.
void QUV_diagNetwork::GetFaultsByProbability(std::vector<QUV_diagFaultProb>& out, double low, double high) {
    out.clear();
    // The fault list may name nodes that are gone or replaced.
    if (!IsStructureCurrent()) return;
    out.reserve(faults_.size());
    UpdateFaultBeliefs();
    for (int i = 0; i < GetFaultCount(); ++i) {
        double p = 0.0;
        if (ReadFaultProbability(i, p) && low <= p && p <= high) out.push_back({faults_[i].node, faults_[i].outcome, p});
    }
    // Highest probability first, with ties settled by node and then outcome, so that equal faults
    // come out in the same order each time.
    std::sort(out.begin(), out.end(), [](const QUV_diagFaultProb& a, const QUV_diagFaultProb& b) {
        if (a.probability != b.probability) return a.probability > b.probability;
        if (a.node != b.node) return a.node < b.node;
        return a.outcome < b.outcome;
    });
}

void QUV_diagNetwork::GetFaultsByProbability(std::vector<QUV_diagFaultProb>& out, bool exclusive) {
    if (!exclusive) {
        GetFaultsByProbability(out, 0.0, 1.0);
        return;
    }
    GetFaultsByProbability(out, 0.0, 1.0);
    // Drops faults that are already ruled out or certain, as no test could tell more about them.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const QUV_diagFaultProb& f) { return f.probability <= 0.0 || f.probability >= 1.0; }),
              out.end());
}

// ---- Observations ----

int QUV_diagNetwork::InstantiateObservation(int node, int outcome) {
    QUV_node* n = network_->GetNode(node);
    if (n == nullptr || !IsStructureCurrent()) return -2;
    if (DiscDefOf(*n) == nullptr || n->GetValue() == nullptr) return -51;
    if (n->GetValue()->IsFlagSet(QUV_VALUE_PROPAGATED)) return -4;
    // The evidence is entered while the argument is evaluated, so ObservationEntered sees its
    // status and touches the lists only on success.
    return ObservationEntered(node, n->GetValue()->SetEvidence(outcome));
}

// The counterpart for equation nodes; a discrete node is refused with -51, just as
// InstantiateObservation refuses an equation node.
int QUV_diagNetwork::InstantiateContObservation(int node, double value) {
    QUV_node* n = network_->GetNode(node);
    if (n == nullptr || !IsStructureCurrent()) return -2;
    if (QUV_diagEquationOf(*n) == nullptr || n->GetValue() == nullptr) return -51;
    if (n->GetValue()->IsFlagSet(QUV_VALUE_PROPAGATED)) return -4;
    return ObservationEntered(node, n->GetValue()->SetContEvidence(value));
}

// The node need not be in the test list: it may be unranked or already observed, and then only the
// results are dropped. They were computed from the earlier evidence and no longer apply.
int QUV_diagNetwork::ObservationEntered(int node, int status) {
    if (status != 0) return status;
    if (unperformedTests_.FindPosition(node) >= 0) unperformedTests_.DeleteByContent(node);
    ClearTestResults();
    return 0;
}

int QUV_diagNetwork::ReleaseObservation(int node) {
    QUV_node* n = network_->GetNode(node);
    if (n == nullptr || n->GetValue() == nullptr || !IsStructureCurrent()) return -2;
    const int status = n->GetValue()->ClearEvidence();
    if (status != 0) return status;
    // Listing a test twice would rank it twice and misalign the results with the list.
    if (n->GetDiagType() == 1 && n->IsRanked() && unperformedTests_.FindPosition(node) < 0) {
        // Added at the end, so after a release the list may no longer follow the order of the node
        // walk.
        unperformedTests_.Add(node);
    }
    ClearTestResults();
    return 0;
}

// True as well when the network has no mandatory observation.
bool QUV_diagNetwork::MandatoriesInstantiated() const {
    const QUV_network& net = *network_;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        if (node.GetDiagType() == 1 && node.IsMandatory() && !HoldsEvidence(node)) return false;
    }
    return true;
}

// ---- Ranking ----

const std::string& QUV_diagNetwork::GetRankingFailure() const {
    // Static because a reference is returned, which must outlive the call when there is no session
    // to ask.
    static const std::string none;
    if (nested_) return nested_->GetRankingFailure();
    return session_ ? session_->GetFailure() : none;
}

const char* QUV_diagNetwork::GetRankingStep() const {
    if (nested_) return nested_->GetRankingStep();
    return session_ ? session_->GetStep() : "";
}

// One pursued fault uses the single-fault algorithm, two or more the multi-fault one.
int QUV_diagNetwork::Update() {
    return ComputeTestStrengths(pursuedFaults_.GetSize() > 1 ? multiFaultAlgorithm_ : singleFaultAlgorithm_);
}

// Checks everything before it touches the old results, so a refusal there leaves them in place.
// After that they are cleared, and a ranking that fails leaves both lists empty, not partly
// filled.
int QUV_diagNetwork::ComputeTestStrengths(int code) {
    // Fault and test probabilities in an influence diagram depend on decisions not made.
    if (network_->IsInfluenceDiagram()) return -51;
    if (!MandatoriesInstantiated()) return -2;
    if (pursuedFaults_.GetSize() == 0) return -2;
    // The lists and the private copies hold handles of the network as it was built.
    if (!IsStructureCurrent()) return -2;
    for (int i : pursuedFaults_) {
        if (!IsFaultIndexValid(i)) return -2;
    }
    if (nested_) return UpdateThroughCopy(code);
    details_.clear();
    details_.reserve(3 * static_cast<size_t>(unperformedTests_.GetSize()));
    ClearTestResults();
    int status = 0;
    std::vector<QUV_diagPursuedState> states;
    GetPursuedStates(states);
    // The choice goes by states, not by faults: several outcomes grouped into one state are ranked
    // like a single fault.
    if (states.size() == 1) {
        status = session_->RankPursuedFault(code);
    } else {
        bool sameNode = true;
        for (const QUV_diagPursuedState& state : states) sameNode = sameNode && state.node == states[0].node;
        // When all states lie on one node, the algorithm code plays no part.
        if (sameNode) {
            // From here on the code's bits decide, in a fixed order: a code carrying several of
            // them goes to the first that matches, and one with none of them is refused with -2.
            status = session_->RankSameNodeFaults();
        } else if (code & QUV_DIAG_DISTANCE_BIT) {
            status = session_->RankByDistance(code);
        } else if (code & QUV_DIAG_MARGINAL_BIT) {
            status = session_->RankByMarginal(code);
        } else if (code & QUV_DIAG_INDEPENDENCE_BIT) {
            status = session_->RankByIndependence(code);
        } else if (code & QUV_DIAG_DEPENDENCE_BIT) {
            status = session_->RankByDependence(code);
        } else {
            status = -2;
        }
    }
    if (status != 0) ClearTestResults();
    return status;
}
