// Policy evaluation of influence diagrams by scenario enumeration over a transformed copy.

#include "decisions/cooper_solver.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/double_matrix.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/expected_utility.h"
#include "definitions/utility.h"
#include "decisions/auto_update_off.h"
#include "decisions/decision_sequence.h"
#include "decisions/quiet_log.h"
#include "decisions/requisite_nodes.h"
#include "decisions/working_copy_tables.h"

namespace {

bool IsUndefined(double x) { return x == QUV_UNDEFINED_VALUE; }

int TypeOf(const QUV_network& net, int handle) { return net.GetNode(handle)->GetDefinition()->GetType(); }

QUV_nodeVal& ValueOf(const QUV_network& net, int handle) { return *net.GetNode(handle)->GetValue(); }

}  // namespace

QUV_CooperSolver::QUV_CooperSolver() = default;

QUV_CooperSolver::~QUV_CooperSolver() {
    if (mergedUtilityAdded && !mergedUtilityDeleted_ && network && network->IsValidHandle(utilityNode)) {
        network->DeleteNode(utilityNode);
    }
}

bool QUV_CooperSolver::IsDecisionInNetwork(int handle) const {
    return network->IsValidHandle(handle) && (TypeOf(*network, handle) & QUV_TYPE_BIT_DECISION) != 0;
}

int QUV_CooperSolver::Solve(QUV_network& net) {
    network = &net;
    QUV_autoUpdateOff autoUpdate(net);

    // The order of the decisions, and the order assumed between those the arcs leave unordered, are the
    // model's own: the merged utility node added below can take a free slot, and a node early in the
    // handle order changes where the topological walk meets the others.
    {
        QUV_network::RelevanceSuspender quiet(net);
        CollectDecisionSequence();
        AssumeTemporalOrder();
    }
    if (MergeUtilities() != 0) {
        net.GetLogger().Log(-2, "Utilities not specified. Policies cannot be evaluated");
        utilitiesPresent = false;
    }
    {
        QUV_network::RelevanceSuspender quiet(net);
        workingCopy = net;
    }
    workingCopy.GetLogger().Clear();
    workingCopy.GetLogger().SetRedirectLogger(net.GetLogger());
    workingCopy.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
    workingCopy.SetRelevance(false);
    QUV_showEvidenceAsIndicators(workingCopy);
    QUV_controlsToTables(workingCopy);
    likelihoods_.Record(workingCopy);
    stored_.assign(static_cast<size_t>(std::max(net.GetLastNode(), 0) + 1), 0);

    DecisionsToChanceNodes();
    FindScenarioDependencies();
    DeleteMauNodes();
    TransformNetwork();

    workingCopy.SetOptionBits(QUV_OPTION_RELEVANCE | QUV_OPTION_DETERMINISTIC_PROPAGATION, true);
    workingCopy.InvalidateAllValues();

    CollectMauCells();
    int status = 0;
    {
        // The updates of the enumeration see only new evidence: the tables are read once for them all.
        const QUV_network::InferenceTables tables(workingCopy);
        ChooseWorkingTargets();
        const QUV_quietLog quiet(workingCopy, net.GetLogger());
        quiet_ = &quiet;
        forwarded_ = quiet.Mark();
        status = EnumerateScenarios(0);
        quiet.Forward(forwarded_);
        quiet_ = nullptr;
        if (status == 0 && evaluatedScenarios_ == 0 && scenarioNodes.GetSize() > 0) {
            // No scenario can happen, so the evidence cannot happen by itself: an update without the
            // scenario's evidence (the enumeration cleared it) says why.
            const int mark = quiet.Mark();
            status = workingCopy.CallBNAlgorithm();
            quiet.Forward(mark);
        }
    }
    if (status != 0) {
        net.InvalidateAllValues();
        net.GetLogger().Log(status, "Error when running Cooper's algorithm");
        return status;
    }
    StoreUnindexedResults();
    RescaleUtilities();
    ComputeMauValues();
    UndefineUnreachedMauCells();
    if (utilitiesPresent) ComputePolicyValues();
    if (mergedUtilityAdded) {
        // The node holds no evidence, so its arcs change no other value: the results stay valid.
        const QUV_network::RelevanceSuspender unchanged(net);
        const QUV_network::UnchangedValues results(net);
        net.DeleteNode(utilityNode);
        mergedUtilityDeleted_ = true;
    }
    MarkResultsValid();
    if (!utilitiesPresent) InvalidateDecisionValues();
    if (net.IsValidHandle(utilityNode)) ValueOf(net, utilityNode).SetValid(true);
    return 0;
}

// ---- Structure ----

void QUV_CooperSolver::CollectUtilityNodes(QUV_network& n) {
    utilityNodes.Flush();
    const QUV_intArray order(n.GetTopologicalOrder());
    for (int h : order) {
        if (TypeOf(n, h) & QUV_TYPE_BIT_UTILITY) utilityNodes.Add(h);
    }
}

int QUV_CooperSolver::MergeUtilities() {
    utilityNode = -1;
    CollectUtilityNodes(*network);
    if (utilityNodes.GetSize() == 0) return -2;
    QUV_intArray terminal;
    for (int h : utilityNodes) {
        if (network->GetNode(h)->GetChildren().GetSize() == 0) terminal.Add(h);
    }
    if (terminal.GetSize() == 1) {
        utilityNode = terminal[0];
        return 0;
    }
    const int merged = network->AddNode(QUV_TYPE_MAU, nullptr);
    if (merged < 0) return merged;
    utilityNode = merged;
    mergedUtilityAdded = true;
    utilityNodes.Add(merged);
    for (int t : terminal) network->AddArc(t, merged);
    return 0;
}

void QUV_CooperSolver::CollectDecisionSequence() {
    QUV_collectDecisionSequence(*network, decisionSequence);
}

void QUV_CooperSolver::GetNextStage(int key, QUV_intArray& out) const {
    QUV_nextDecisionStage(*network, decisionSequence, key, out);
}

void QUV_CooperSolver::AssumeTemporalOrder() {
    QUV_assumeTemporalOrder(*network, decisionSequence, nullptr);
}

void QUV_CooperSolver::HoldSequenceEvidence(const std::vector<char>& held) {
    const bool relevance = workingCopy.IsRelevanceOn();
    workingCopy.SetRelevance(false);
    for (int i = 0; i < decisionSequence.GetSize(); ++i) {
        QUV_nodeVal& value = ValueOf(workingCopy, decisionSequence[i]);
        if (held[static_cast<size_t>(i)]) {
            if (!value.HasEvidence()) value.SetEvidence(0);
        } else {
            ClearScenarioOutcome(decisionSequence[i]);
        }
    }
    workingCopy.SetRelevance(relevance);
}

bool QUV_CooperSolver::ExtendByObservations(std::vector<char>& inU) {
    const int n = decisionSequence.GetSize();
    bool grown = false;
    for (int i = n - 1; i >= 0; --i) {
        const int x = decisionSequence[i];
        if (!inU[static_cast<size_t>(i)] || IsDecisionInNetwork(x)) continue;
        // What the enumeration holds when it reads x's beliefs: the scenario nodes before x.
        std::vector<char> held(static_cast<size_t>(n), 0);
        for (int j = 0; j < i; ++j) held[static_cast<size_t>(j)] = inU[static_cast<size_t>(j)];
        for (int j = 0; j < i; ++j) {
            if (inU[static_cast<size_t>(j)]) continue;
            held[static_cast<size_t>(j)] = 1;
            HoldSequenceEvidence(held);
            if (QUV_clearTestAndEnterZero(workingCopy, x, decisionSequence[j])) {
                inU[static_cast<size_t>(j)] = 1;
                grown = true;
            } else {
                held[static_cast<size_t>(j)] = 0;
            }
        }
    }
    return grown;
}

void QUV_CooperSolver::FindScenarioDependencies() {
    const int n = decisionSequence.GetSize();
    for (int x : decisionSequence) QUV_setEvidenceUnchecked(workingCopy, x, 0);
    workingCopy.SetOptionBits(QUV_OPTION_DETERMINISTIC_PROPAGATION, false);
    workingCopy.SetRelevance(true);

    // inU: the decision-sequence nodes on which the total utility depends, the scenario nodes.
    std::vector<char> inU(static_cast<size_t>(n), 0);
    if (utilityNode >= 0) {
        QUV_nodeVal& uv = ValueOf(*network, utilityNode);
        uv.Reset();
        // Each node tested with every other one set: a set of nodes that each look irrelevant this way
        // is irrelevant as a whole, so the nodes left out can stay unset in the enumeration.
        for (int i = 0; i < n; ++i) {
            const int x = decisionSequence[i];
            inU[static_cast<size_t>(i)] = QUV_clearTestAndEnterZero(workingCopy, utilityNode, x);
        }
        if (EvidenceCanRuleOutScenarios()) AddEvidenceDependencies(inU);
        AddMauDecisions(inU);
        // A node that acts on the utility only through a later observation looks irrelevant above, yet
        // the observation's beliefs, which weigh the later policies, depend on it: it is a scenario node
        // as well. Those beliefs are read with only the scenario nodes before the observation set, so
        // the test holds that evidence and no other (a later node set would block the path), and it
        // is repeated until no node joins, since every node that joins is set in the later tests. A
        // decision on which some beliefs depend indexes them rather than being averaged over as if
        // its alternatives were chances; that too can bring in more.
        for (bool grown = true; grown;) {
            grown = ExtendByObservations(inU);
            grown = AddDecisionsThatChangeBeliefs(inU) || grown;
        }
        for (int i = 0; i < n; ++i) {
            if (inU[static_cast<size_t>(i)]) uv.AddIndexingParent(decisionSequence[i]);
        }
        uv.GetMatrixForEdit()->FillWith(QUV_UNDEFINED_VALUE);
    }
    QUV_intArray scenario;
    for (int i = 0; i < n; ++i) {
        if (inU[static_cast<size_t>(i)]) scenario.Add(decisionSequence[i]);
    }

    // Every other chance node, an observation outside the scenario included, is read from the updates
    // of complete scenarios, which hold exactly the scenario nodes.
    HoldSequenceEvidence(inU);
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int c : order) {
        // The working copy's propagated evidence does not outlive the tests above, which clear evidence
        // with deterministic propagation off; the caller's value still holds it and keeps it.
        if (c == utilityNode || ValueOf(workingCopy, c).HasEvidence() || ValueOf(*network, c).HasEvidence() ||
            IsDecisionInNetwork(c)) {
            continue;
        }
        QUV_nodeVal& cv = ValueOf(*network, c);
        cv.Reset();
        for (int x : scenario) {
            if (QUV_clearTestAndEnterZero(workingCopy, c, x) || CombinesOnScenarioNode(c, x)) {
                cv.AddIndexingParent(x);
            }
        }
        if (QUV_doubleMatrix* table = cv.GetMatrixForEdit()) table->FillWith(QUV_UNDEFINED_VALUE);
    }

    // A scenario observation is read from the update that holds the scenario nodes before it.
    for (int i = n - 1; i >= 0; --i) {
        const int x = decisionSequence[i];
        if (!inU[static_cast<size_t>(i)] && !IsDecisionInNetwork(x)) continue;
        QUV_nodeVal& xv = ValueOf(*network, x);
        xv.Reset();
        std::vector<char> held(static_cast<size_t>(n), 0);
        for (int j = 0; j < i; ++j) held[static_cast<size_t>(j)] = inU[static_cast<size_t>(j)];
        HoldSequenceEvidence(held);
        for (int j = 0; j < i; ++j) {
            if (inU[static_cast<size_t>(j)] &&
                QUV_clearTestAndEnterZero(workingCopy, x, decisionSequence[j])) {
                xv.AddIndexingParent(decisionSequence[j]);
            }
        }
        // An observation's beliefs where the nodes before it cannot happen together are never written:
        // like every other result of such a scenario, they are undefined, not the zeros of a reset.
        if (QUV_doubleMatrix* table = xv.GetMatrixForEdit(); table && !IsDecisionInNetwork(x)) {
            table->FillWith(QUV_UNDEFINED_VALUE);
        }
    }

    scenarioNodes = scenario;
    scenarioOutcomes.SetSize(scenarioNodes.GetSize());
    for (int& o : scenarioOutcomes) o = 0;

    workingCopy.SetRelevance(false);
    for (int x : decisionSequence) ClearScenarioOutcome(x);
}

bool QUV_CooperSolver::AddDecisionsThatChangeBeliefs(std::vector<char>& inU) {
    const int n = decisionSequence.GetSize();
    // The chance nodes read from the complete scenarios: their beliefs can depend on a decision outside
    // the scenario. A scenario observation's dependence on a decision before it is found above.
    std::vector<int> chance;
    for (int h = workingCopy.GetFirstNode(); h >= 0; h = workingCopy.GetNextNode(h)) {
        if (!network->IsValidHandle(h) || QUV_network::IsDecisionDiagramType(TypeOf(*network, h))) continue;
        chance.push_back(h);
    }
    std::vector<char> held(inU);
    bool grown = false;
    for (int i = 0; i < n; ++i) {
        const int d = decisionSequence[i];
        if (inU[static_cast<size_t>(i)] || !IsDecisionInNetwork(d)) continue;
        held[static_cast<size_t>(i)] = 1;
        HoldSequenceEvidence(held);
        for (int c : chance) {
            QUV_nodeVal& value = ValueOf(workingCopy, c);
            if (!value.HasEvidence()) value.SetValid(true);
        }
        ValueOf(workingCopy, d).ClearEvidence();
        held[static_cast<size_t>(i)] = 0;
        for (int c : chance) {
            if (!ValueOf(workingCopy, c).HasEvidence() && !ValueOf(workingCopy, c).IsValid()) {
                inU[static_cast<size_t>(i)] = 1;
                held[static_cast<size_t>(i)] = 1;
                grown = true;
                break;
            }
        }
    }
    return grown;
}

namespace {

// An entry this small may be read as 0 once its row is divided by its sum.
constexpr double kMayBeZero = 1e-300;

bool HoldsZeroOrTiny(const QUV_doubleMatrix* table) {
    if (!table) return false;
    const double* v = table->GetData();
    return std::any_of(v, v + table->GetSize(), [](double x) { return x < kMayBeZero; });
}

}  // namespace

bool QUV_CooperSolver::EvidenceCanRuleOutScenarios() {
    if (likelihoods_.HoldZero()) return true;
    // P(evidence, configuration of sequence nodes) is a sum of products of the tables of the ancestors
    // of both: with no zero among them every term is positive, whatever the configuration. A root
    // outside the sequence is summed over, so its zeros only narrow its own outcomes.
    std::vector<char> reached(static_cast<size_t>(workingCopy.GetSlotCount()), 0);
    std::vector<int> stack;
    auto reach = [&](int h) {
        if (reached[static_cast<size_t>(h)]) return;
        reached[static_cast<size_t>(h)] = 1;
        stack.push_back(h);
    };
    for (int h = workingCopy.GetFirstNode(); h >= 0; h = workingCopy.GetNextNode(h)) {
        const QUV_nodeVal& value = ValueOf(workingCopy, h);
        if (value.HasEvidence() || value.IsFlagSet(QUV_VALUE_VIRTUAL)) reach(h);
    }
    for (int x : decisionSequence) reach(x);
    try {
        while (!stack.empty()) {
            const int h = stack.back();
            stack.pop_back();
            const QUV_intArray& parents = workingCopy.GetNode(h)->GetParents();
            for (int p : parents) reach(p);
            if (parents.GetSize() == 0 && decisionSequence.FindPosition(h) < 0) continue;
            if (HoldsZeroOrTiny(workingCopy.GetInferenceTable(h))) return true;
        }
    } catch (const std::overflow_error&) {
        return true;  // the update itself reports the table
    }
    return false;
}

void QUV_CooperSolver::AddMauDecisions(std::vector<char>& inU) {
    for (int h = network->GetFirstNode(); h >= 0; h = network->GetNextNode(h)) {
        if (TypeOf(*network, h) != QUV_TYPE_MAU) continue;
        for (int p : network->GetNode(h)->GetParents()) {
            const int at = decisionSequence.FindPosition(p);
            if (at >= 0 && IsDecisionInNetwork(p)) inU[static_cast<size_t>(at)] = 1;
        }
    }
}

bool QUV_CooperSolver::CombinesOnScenarioNode(int m, int x) const {
    if (!network->IsValidHandle(m) || TypeOf(*network, m) != QUV_TYPE_MAU) return false;
    for (int p : network->GetNode(m)->GetParents()) {
        if (p == x && IsDecisionInNetwork(p)) return true;
        const bool indexes = ValueOf(*network, p).GetIndexingParents().FindPosition(x) >= 0;
        if (!IsDecisionInNetwork(p) && indexes) return true;
    }
    return false;
}

void QUV_CooperSolver::AddEvidenceDependencies(std::vector<char>& inU) {
    const int n = decisionSequence.GetSize();
    // The evidence: entered outcomes (controlled values are tables by now) and likelihoods. Each is made
    // unobserved in turn and tested against every sequence node not yet in.
    std::vector<int> evidence;
    for (int h = workingCopy.GetFirstNode(); h >= 0; h = workingCopy.GetNextNode(h)) {
        const QUV_nodeVal& value = ValueOf(workingCopy, h);
        const bool entered = value.IsFlagSet(QUV_VALUE_EVIDENCE) && decisionSequence.FindPosition(h) < 0;
        if (entered || likelihoods_.Has(h)) evidence.push_back(h);
    }
    for (int e : evidence) {
        QUV_nodeVal& value = ValueOf(workingCopy, e);
        const bool inSequence = decisionSequence.FindPosition(e) >= 0;
        // Likelihoods on an outcome that other evidence forces weigh that outcome alone, whatever the
        // sequence nodes hold: the evidence that forces it is tested itself. Entering the forced outcome
        // here would drop the likelihoods, and with them evidence that may be impossible.
        const bool forced = !value.IsFlagSet(QUV_VALUE_EVIDENCE) && value.IsFlagSet(QUV_VALUE_PROPAGATED);
        if (!inSequence && forced) continue;
        const int outcome = inSequence ? 0 : value.GetEvidence();
        if (outcome >= 0) {
            const QUV_network::RelevanceSuspender unchecked(workingCopy);
            ClearScenarioOutcome(e);
        }
        for (int i = 0; i < n; ++i) {
            const int x = decisionSequence[i];
            if (inU[static_cast<size_t>(i)] || x == e) continue;
            inU[static_cast<size_t>(i)] = QUV_clearTestAndEnterZero(workingCopy, e, x);
        }
        if (outcome >= 0) QUV_setEvidenceUnchecked(workingCopy, e, outcome);
    }
}

void QUV_CooperSolver::DeleteMauNodes() {
    QUV_intArray mau;
    for (int h = workingCopy.GetFirstNode(); h >= 0; h = workingCopy.GetNextNode(h)) {
        if (TypeOf(workingCopy, h) == QUV_TYPE_MAU) mau.Add(h);
    }
    for (int h : mau) workingCopy.DeleteNode(h);
}

void QUV_CooperSolver::DecisionsToChanceNodes() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        if (TypeOf(workingCopy, h) != QUV_TYPE_LIST) continue;
        workingCopy.GetNode(h)->ChangeType(QUV_TYPE_CPT);
        workingCopy.GetNode(h)->GetDefinition()->MakeUniform();
    }
}

void QUV_CooperSolver::TransformNetwork() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        const int type = TypeOf(workingCopy, h);
        if (type == QUV_TYPE_TABLE) {
            QUV_utilityToChance(workingCopy, h);
        } else if (type == QUV_TYPE_LIST || type == QUV_TYPE_MAU) {
            workingCopy.GetNode(h)->ChangeType(QUV_TYPE_CPT);
            workingCopy.GetNode(h)->GetDefinition()->MakeUniform();
        }
    }
    BeginScenarios();
}

namespace {

bool HoldsZero(const QUV_doubleMatrix* table) {
    if (!table) return false;
    const double* v = table->GetData();
    return std::find(v, v + table->GetSize(), 0.0) != v + table->GetSize();
}

}  // namespace

void QUV_CooperSolver::ChooseWorkingTargets() {
    if (workingCopy.GetTargetCount() == 0) return;
    // An update with targets leaves out the evidence that cannot change their beliefs; it cannot tell
    // whether that evidence can happen. Without a zero nothing can be impossible, so nothing is lost.
    bool zero = likelihoods_.HoldZero();
    try {
        for (int h = workingCopy.GetFirstNode(); h >= 0 && !zero; h = workingCopy.GetNextNode(h)) {
            // The transformed utilities and decisions hold no evidence and have none below them.
            if (network->IsValidHandle(h) && QUV_network::IsDecisionDiagramType(TypeOf(*network, h))) continue;
            zero = HoldsZero(workingCopy.GetInferenceTable(h));
        }
    } catch (const std::overflow_error&) {
        zero = true;  // the update itself reports the table
    }
    if (zero) {
        workingCopy.ClearAllTargets();
        return;
    }
    for (int h : utilityNodes) {
        if (workingCopy.IsValidHandle(h) && workingCopy.IsTarget(h) == 0) workingCopy.SetTarget(h, true);
    }
    for (int x : scenarioNodes) {
        if (!IsDecisionInNetwork(x) && workingCopy.IsTarget(x) == 0) workingCopy.SetTarget(x, true);
    }
}

// ---- Enumeration ----

int QUV_CooperSolver::UpdateScenario(int partial) {
    BeforeUpdate(partial);
    const int status = workingCopy.CallBNAlgorithm();
    AfterUpdate(partial, status);
    return status;
}

int QUV_CooperSolver::UpdateOrPassOver(int partial, int depth) {
    // What the enumeration logged since the last update (a refused outcome's message) goes on first.
    quiet_->Forward(forwarded_);
    const int mark = quiet_->Mark();
    const int status = UpdateScenario(partial);
    forwarded_ = quiet_->Mark();
    // Outcomes of scenario nodes can be possible one by one and impossible together, through a
    // deterministic row: such a scenario is passed over, as a refused outcome is, and says nothing.
    // With no scenario node set the evidence is impossible by itself, which is reported.
    if (status == -43 && depth > 0) return status;
    quiet_->Forward(mark);
    return status;
}

int QUV_CooperSolver::EnumerateScenarios(int depth) {
    const int k = scenarioNodes.GetSize();
    if (depth == k) {
        const int status = UpdateOrPassOver(0, depth);
        if (status == -5) {
            QUV_logger& log = network->GetLogger();
            log.Log(-5, "The following scenario could not be evaluated:");
            for (int i = 0; i < k; ++i) {
                const QUV_node* node = workingCopy.GetNode(scenarioNodes[i]);
                const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds();
                const char* outcome = ids ? ids->At(scenarioOutcomes[i]) : "";
                log.LogFormat(-5, "%s = %s", node->GetId(), outcome ? outcome : "");
            }
            return -5;
        }
        if (status != 0) return status;
        ++evaluatedScenarios_;
        StoreIndexedResults();
        MarkMauCellsReached();
        return 0;
    }
    const int x = scenarioNodes[depth];
    QUV_nodeVal& value = ValueOf(workingCopy, x);
    const int outcomes = workingCopy.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
    for (int i = 0; i < outcomes; ++i) {
        // Each outcome is tried against the outcomes of the scenario nodes before it only: the later
        // ones cleared their own before returning, so no answer depends on the order of alternatives.
        if (likelihoods_.RulesOut(x, i) || value.SetEvidence(i) != 0) continue;
        scenarioOutcomes[depth] = i;
        const int status = EnumerateScenarios(depth + 1);
        if (status != 0 && status != -5 && status != -43) {
            ClearScenarioOutcome(x);
            return status;
        }
    }
    ClearScenarioOutcome(x);
    if (IsDecisionInNetwork(x)) return 0;
    const int status = UpdateOrPassOver(1, depth);
    if (status != 0) return status;
    StoreNodeResult(x);
    return 0;
}

void QUV_CooperSolver::GetScenarioCoordinates(int node, QUV_intArray& out) const {
    out.Flush();
    for (int p : ValueOf(*network, node).GetIndexingParents()) {
        const int at = scenarioNodes.FindPosition(p);
        out.Add(at >= 0 ? scenarioOutcomes[at] : 0);
    }
}

void QUV_CooperSolver::ClearScenarioOutcome(int handle) { likelihoods_.ClearOutcome(workingCopy, handle); }

void QUV_CooperSolver::StoreNodeResult(int node) {
    if (!network->IsValidHandle(node)) return;
    QUV_nodeVal& target = ValueOf(*network, node);
    const QUV_nodeVal& source = ValueOf(workingCopy, node);
    if (target.IsValid() || !source.IsValid()) return;
    const QUV_doubleMatrix* beliefs = source.GetMatrix();
    QUV_doubleMatrix* table = target.GetMatrixForEdit();
    if (!beliefs || !table || beliefs->GetSize() == 0) return;
    QUV_intArray coordinates;
    GetScenarioCoordinates(node, coordinates);
    coordinates.Add(0);
    const int last = coordinates.GetSize() - 1;
    if (table->GetNumberOfDimensions() != coordinates.GetSize()) return;
    if (target.GetType() == QUV_VALUE_BELIEF_VECTOR) {
        const int n = table->GetDimensionSize(last);
        for (int o = 0; o < n && o < beliefs->GetSize(); ++o) {
            coordinates[last] = o;
            table->At(coordinates) = beliefs->ValueAt(o);
        }
    } else if (target.GetType() == QUV_VALUE_EXPECTED_UTILITY) {
        table->At(coordinates) = beliefs->ValueAt(0);
    } else {
        return;
    }
    stored_[static_cast<size_t>(node)] = 1;
}

void QUV_CooperSolver::StoreIndexedResults() {
    // A scenario observation's beliefs come from the update that leaves its outcome open; every other
    // result from the complete scenarios, a value without indexing parents from the first of them.
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        if (!network->IsValidHandle(h) || scenarioNodes.FindPosition(h) >= 0) continue;
        if (ValueOf(*network, h).GetIndexingParents().GetSize() > 0 || !stored_[static_cast<size_t>(h)]) {
            StoreNodeResult(h);
        }
    }
}

void QUV_CooperSolver::StoreUnindexedResults() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        if (!network->IsValidHandle(h) || stored_[static_cast<size_t>(h)]) continue;
        if (ValueOf(*network, h).GetIndexingParents().GetSize() == 0) StoreNodeResult(h);
    }
}

// ---- Results ----

void QUV_CooperSolver::RescaleUtilities() {
    CollectUtilityNodes(*network);
    for (int h : utilityNodes) {
        if (TypeOf(*network, h) != QUV_TYPE_TABLE) continue;
        const auto* def = static_cast<const QUV_utility*>(network->GetNode(h)->GetDefinition());
        auto& value = static_cast<QUV_expectedUtility&>(ValueOf(*network, h));
        value.Rescale(0.0, 1.0, def->GetMinimumUtility(), def->GetMaximumUtility());
        value.SetValid(true);
    }
}

void QUV_CooperSolver::ComputeMauValues() {
    CollectUtilityNodes(*network);
    for (int h : utilityNodes) {
        if (TypeOf(*network, h) != QUV_TYPE_MAU) continue;
        auto& value = static_cast<QUV_mauExpectedUtility&>(ValueOf(*network, h));
        value.ComputeFromParents();
        value.SetValid(true);
    }
}

void QUV_CooperSolver::CollectMauCells() {
    mauCells_.clear();
    CollectUtilityNodes(*network);
    for (int h : utilityNodes) {
        if (TypeOf(*network, h) != QUV_TYPE_MAU) continue;
        const QUV_doubleMatrix* table = ValueOf(*network, h).GetMatrix();
        if (table) mauCells_.emplace_back(h, std::vector<char>(static_cast<size_t>(table->GetSize()), 0));
    }
}

void QUV_CooperSolver::MarkMauCellsReached() {
    QUV_intArray coordinates;
    for (auto& [h, reached] : mauCells_) {
        const QUV_doubleMatrix* table = ValueOf(*network, h).GetMatrix();
        GetScenarioCoordinates(h, coordinates);
        coordinates.Add(0);
        if (!table || table->GetNumberOfDimensions() != coordinates.GetSize()) continue;
        const int cell = table->CoordinatesToIndex(coordinates);
        if (cell >= 0 && cell < static_cast<int>(reached.size())) reached[static_cast<size_t>(cell)] = 1;
    }
}

void QUV_CooperSolver::UndefineUnreachedMauCells() {
    for (const auto& [h, reached] : mauCells_) {
        QUV_doubleMatrix* table = ValueOf(*network, h).GetMatrixForEdit();
        if (!table || table->GetSize() != static_cast<int>(reached.size())) continue;
        for (int cell = 0; cell < table->GetSize(); ++cell) {
            if (!reached[static_cast<size_t>(cell)]) table->At(cell) = QUV_UNDEFINED_VALUE;
        }
    }
}

void QUV_CooperSolver::MaximizeOverDimension(QUV_doubleMatrix& matrix, int dimension) {
    const int size = matrix.GetDimensionSize(dimension);
    const int stride = matrix.GetStride(dimension);
    const int total = matrix.GetSize();
    double* v = matrix.GetData();
    const int block = stride * size;
    for (int start = 0; start < total; start += block) {
        for (int inner = 0; inner < stride; ++inner) {
            double best = std::numeric_limits<double>::lowest();
            bool any = false;
            for (int k = 0; k < size; ++k) {
                const double x = v[start + inner + k * stride];
                // A cell no scenario reached has no expected utility to compare.
                if (IsUndefined(x)) continue;
                if (!any || x > best) best = x;
                any = true;
            }
            if (!any) continue;
            for (int k = 0; k < size; ++k) v[start + inner + k * stride] = best;
        }
    }
}

namespace {

// M's dimension p is replaced by the expectation over it under the beliefs; beliefDims[i] is the
// dimension of M that the belief table's dimension i stands for (the last one is p). A sum that meets
// an undefined cell with positive weight, or has only undefined cells, is undefined.
void ExpectOverDimension(QUV_doubleMatrix& m, int p, const QUV_doubleMatrix& beliefs, const QUV_intArray& beliefDims) {
    const int dims = m.GetNumberOfDimensions();
    QUV_intArray outSizes;
    for (int d = 0; d < dims; ++d) {
        if (d != p) outSizes.Add(m.GetDimensionSize(d));
    }
    QUV_doubleMatrix out;
    if (outSizes.GetSize() > 0) out.SetDimensions(outSizes.GetItems(), outSizes.GetSize());
    else {
        const int one = 1;
        out.SetDimensions(&one, 1);
    }
    QUV_intArray c, bc;
    c.SetSize(dims);
    bc.SetSize(beliefDims.GetSize());
    const int size = m.GetDimensionSize(p);
    for (int cell = 0; cell < out.GetSize(); ++cell) {
        // Coordinates of M with dimension p left open.
        int rest = cell;
        for (int d = dims - 1; d >= 0; --d) {
            if (d == p) continue;
            const int s = m.GetDimensionSize(d);
            c[d] = rest % s;
            rest /= s;
        }
        double sum = 0.0;
        bool undefined = false;
        int undefinedCount = 0;
        for (int k = 0; k < size; ++k) {
            c[p] = k;
            for (int i = 0; i < beliefDims.GetSize(); ++i) bc[i] = c[beliefDims[i]];
            const double w = beliefs.ValueAt(beliefs.CoordinatesToIndex(bc));
            const double x = m.ValueAt(m.CoordinatesToIndex(c));
            if (IsUndefined(x)) {
                ++undefinedCount;
                if (w > 0.0) undefined = true;
                continue;
            }
            if (IsUndefined(w)) {
                undefined = true;
                continue;
            }
            sum += x * w;
        }
        out.At(cell) = (undefined || undefinedCount == size) ? QUV_UNDEFINED_VALUE : sum;
    }
    m = out;
}

}  // namespace

void QUV_CooperSolver::ComputePolicyValues() {
    if (!network->IsValidHandle(utilityNode)) return;
    const QUV_nodeVal& uv = ValueOf(*network, utilityNode);
    QUV_doubleMatrix m(*uv.GetMatrix());
    const QUV_intArray u(uv.GetIndexingParents());
    if (m.GetNumberOfDimensions() != u.GetSize() + 1) return;
    // M's dimensions are the scenario nodes not yet summed or maximised out, in order; while none is
    // left M is a single cell of size-1 dimension.
    int remaining = u.GetSize();
    if (remaining > 0) m.RemoveDimension(remaining, 0);
    for (int i = decisionSequence.GetSize() - 1; i >= 0; --i) {
        const int x = decisionSequence[i];
        const int p = u.FindPosition(x);
        if (p < 0) {
            // A decision that cannot change the total utility: every alternative is worth the
            // expected utility of the scenario nodes before it.
            if (IsDecisionInNetwork(x)) {
                QUV_nodeVal& xv = ValueOf(*network, x);
                xv.Reset();
                for (int j = 0; j < remaining; ++j) xv.AddIndexingParent(u[j]);
                QUV_doubleMatrix* table = xv.GetMatrixForEdit();
                const int n = table ? table->GetDimensionSize(table->GetNumberOfDimensions() - 1) : 0;
                if (table && table->GetSize() == m.GetSize() * n) {
                    for (int c = 0; c < m.GetSize(); ++c) {
                        for (int k = 0; k < n; ++k) table->At(c * n + k) = m.ValueAt(c);
                    }
                    xv.SetValid(true);
                }
            }
            continue;
        }
        if (p != remaining - 1) return;
        if (IsDecisionInNetwork(x)) {
            QUV_nodeVal& xv = ValueOf(*network, x);
            xv.Reset();
            // The table covers every scenario node before the decision, so its indexing parents are
            // exactly those: the policy reads back through them whatever the relevance tests found.
            for (int j = 0; j < p; ++j) xv.AddIndexingParent(u[j]);
            QUV_doubleMatrix* table = xv.GetMatrixForEdit();
            if (table && table->GetSize() == m.GetSize()) table->CopyValues(m);
            xv.SetValid(true);
            MaximizeOverDimension(m, p);
            if (p > 0) {
                m.RemoveDimension(p, 0);
            } else {
                const double best = m.ValueAt(0);
                const int one = 1;
                m.SetDimensions(&one, 1);
                m.At(0) = best;
            }
        } else {
            const QUV_nodeVal& xv = ValueOf(*network, x);
            QUV_intArray beliefDims;
            for (int h : xv.GetIndexingParents()) beliefDims.Add(u.FindPosition(h));
            beliefDims.Add(p);
            bool mapped = xv.GetMatrix() != nullptr;
            for (int d : beliefDims) mapped = mapped && d >= 0 && d <= p;
            if (!mapped) return;
            ExpectOverDimension(m, p, *xv.GetMatrix(), beliefDims);
        }
        --remaining;
    }
}

void QUV_CooperSolver::MarkResultsValid() {
    // Not the working copy's flags: the last change of its evidence may have left a result stale there
    // that was stored while it was current.
    for (int h = network->GetFirstNode(); h >= 0; h = network->GetNextNode(h)) {
        QUV_nodeVal& value = ValueOf(*network, h);
        const bool stored = static_cast<size_t>(h) < stored_.size() && stored_[static_cast<size_t>(h)];
        if (value.HasEvidence() || stored) value.SetValid(true);
    }
}

void QUV_CooperSolver::InvalidateDecisionValues() {
    for (int h = network->GetFirstNode(); h >= 0; h = network->GetNextNode(h)) {
        if (TypeOf(*network, h) & QUV_TYPE_BIT_DECISION) ValueOf(*network, h).SetValid(false);
    }
}
