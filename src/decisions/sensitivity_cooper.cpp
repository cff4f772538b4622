#include "decisions/sensitivity_cooper.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/evidence_keeper.h"
#include "core/node.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

int TypeOf(const QUV_network& net, int h) { return net.GetNode(h)->GetDefinition()->GetType(); }

// A chance node's table as the updates of the working copy read it (QUV_network::InferenceTables);
// the parameters of a node without one.
const QUV_doubleMatrix* DefinitionTable(const QUV_network& net, int h) {
    const QUV_doubleMatrix* table = net.GetInferenceTable(h);
    return table ? table : net.GetNode(h)->GetDefinition()->GetParameters();
}

QUV_doubleMatrix Shaped(const QUV_doubleMatrix& like, double fill) { return QUV_doubleMatrix(like.GetDimensions(), fill); }

// The outcome the node is certain of in the working copy after an update: its evidence, or the one
// outcome its beliefs leave possible (the update can find a node certain that holds only likelihoods,
// and then keeps it out of its cliques); -1 when it is not certain.
int CertainOutcome(const QUV_network& net, int h) {
    const QUV_nodeVal* value = net.GetNode(h)->GetValue();
    if (value->HasEvidence()) return value->GetEvidence();
    const QUV_doubleMatrix* beliefs = value->GetMatrix();
    if (!value->IsValid() || !beliefs) return -1;
    int certain = -1;
    for (int o = 0; o < beliefs->GetSize(); ++o) {
        if (beliefs->ValueAt(o) == 0.0) continue;
        if (certain >= 0) return -1;
        certain = o;
    }
    return certain;
}

}  // namespace

void SensitivityCooper::BeginScenarios() {
    scenarioNodesOut->assign(scenarioNodes.begin(), scenarioNodes.end());
    long long slots = 1;
    for (int x : scenarioNodes) slots *= workingCopy.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
    scenariosOut->clear();
    scenariosOut->resize(static_cast<size_t>(slots > 0 ? slots : 0));
    expectedUtilities.assign(static_cast<size_t>(network->GetLastNode() + 1), 0.0);
    order = network->GetTopologicalOrder();
}

void SensitivityCooper::RecordFailure(int status, int logMark) {
    firstFailure.status = status != 0 ? status : -3;
    firstFailure.scenario.clear();
    for (int i = 0; i < scenarioNodes.GetSize(); ++i) {
        const QUV_node* node = workingCopy.GetNode(scenarioNodes[i]);
        const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds();
        const char* outcome = ids && i < scenarioOutcomes.GetSize() ? ids->At(scenarioOutcomes[i]) : nullptr;
        const char* id = node->GetId();
        if (i > 0) firstFailure.scenario += ", ";
        firstFailure.scenario += id ? id : "";
        firstFailure.scenario += " = ";
        firstFailure.scenario += outcome ? outcome : "";
    }
    // What the analysis logged says why, without the "ERROR: " the log's lines start with.
    const QUV_logger& log = workingCopy.GetLogger();
    std::string reason;
    for (int i = logMark; i < log.GetNumberOfEntries(); ++i) {
        std::string line = log.GetMessage(i) ? log.GetMessage(i) : "";
        if (line.rfind("ERROR: ", 0) == 0) line.erase(0, 7);
        if (line.empty() || reason.find(line) != std::string::npos) continue;
        if (!reason.empty()) reason += "; ";
        reason += line;
    }
    if (reason.empty()) {
        reason = status == -42 ? "a table the analysis needs does not fit in memory"
                               : "no utility node is left whose expected utility the analysis could differentiate";
    }
    firstFailure.reason = reason;
}

void SensitivityCooper::BeforeUpdate(int partial) { workingCopy.EnablePotentialCapture(partial == 0); }

void SensitivityCooper::AfterUpdate(int partial, int status) {
    // A scenario that cannot happen gets no result: its slot stays empty.
    if (partial || status != 0) return;
    std::unique_ptr<QUV_sensitivityScenario> result;
    {
        QUV_evidenceKeeper keep(workingCopy, true);
        workingCopy.ClearAllTargets();
        utilityEvidence.clear();
        for (int u : utilityNodes) {
            if (!network->IsValidHandle(u) || TypeOf(*network, u) != QUV_TYPE_TABLE || !workingCopy.IsValidHandle(u)) {
                continue;
            }
            workingCopy.SetTarget(u, true);
            QUV_nodeVal* value = workingCopy.GetNode(u)->GetValue();
            if (value->IsFlagSet(QUV_VALUE_PROPAGATED)) {
                utilityEvidence[u] = value->GetEvidence();
                value->ClearPropagatedEvidence();
            }
        }
        const int mark = workingCopy.GetLogger().GetNumberOfEntries();
        const int analysed = QUV_computeSensitivity(workingCopy, true, result);
        if (!result && firstFailure.status == 0) RecordFailure(analysed, mark);
    }
    // The outcomes that the update found certain are put back once the analysis is done with them: the
    // solution stores this scenario's expected utilities from those values next, as an update does.
    struct RestoreUtilityEvidence {
        QUV_network& copy;
        const std::map<int, int>& evidence;
        ~RestoreUtilityEvidence() {
            for (const auto& [u, outcome] : evidence) {
                if (copy.IsValidHandle(u)) copy.GetNode(u)->GetValue()->SetPropagatedEvidence(outcome);
            }
        }
    } restore{workingCopy, utilityEvidence};
    if (!result) return;

    size_t index = 0;
    for (int i = 0; i < scenarioNodes.GetSize(); ++i) {
        index = index * workingCopy.GetNode(scenarioNodes[i])->GetDefinition()->GetNumberOfOutcomes() +
                static_cast<size_t>(scenarioOutcomes[i]);
    }
    if (index >= scenariosOut->size()) return;
    QUV_sensitivityScenario& slot = *result;
    (*scenariosOut)[index] = std::move(result);

    const int handles = network->GetLastNode() + 1;
    for (int u : utilityNodes) {
        if (!network->IsValidHandle(u) || TypeOf(*network, u) != QUV_TYPE_TABLE || !workingCopy.IsValidHandle(u)) {
            continue;
        }
        if (workingCopy.GetNode(u)->GetValue()->HasEvidence()) continue;
        PrepareUtilityEntry(slot, u, handles);
        const QUV_intArray& parents = network->GetNode(u)->GetParents();
        auto observed = [&](int p) { return CertainOutcome(workingCopy, p) >= 0; };
        std::vector<std::pair<std::vector<int>, QUV_doubleMatrix*>> captured;
        bool chosen = false;
        if (workingCopy.FindCapturedPotentials(u, captured) == 0) {
            for (const auto& [nodes, table] : captured) {
                bool holds = true;
                for (int p : parents) {
                    if (!observed(p) && std::find(nodes.begin(), nodes.end(), p) == nodes.end()) holds = false;
                }
                if (holds && table) {
                    ComputeUtilitySensitivity(slot, u, nodes, *table);
                    chosen = true;
                    break;
                }
            }
        }
        if (chosen) continue;
        // Without a captured clique that holds the parents (the Bayesian-network algorithm may have
        // absorbed a parent into the utility), the family joint of the analysis gives them.
        const QUV_doubleMatrix& family = slot.targets[u].family;
        const QUV_doubleMatrix* utilityTable = network->GetNode(u)->GetDefinition()->GetParameters();
        if (utilityTable && family.GetSize() == 2 * utilityTable->GetSize()) {
            double total = 0.0;
            for (int i = 0; i < family.GetSize(); ++i) total += family.ValueAt(i);
            QUV_intArray sizes;
            std::vector<int> nodes;
            for (int p : parents) {
                sizes.Add(network->GetNode(p)->GetDefinition()->GetNumberOfOutcomes());
                nodes.push_back(p);
            }
            if (sizes.GetSize() == 0) sizes.Add(1);
            QUV_doubleMatrix marginal(sizes, 0.0);
            for (int i = 0; i < marginal.GetSize() && total > 0.0; ++i) {
                marginal.At(i) = (family.ValueAt(2 * i) + family.ValueAt(2 * i + 1)) / total;
            }
            if (total > 0.0) {
                ComputeUtilitySensitivity(slot, u, nodes, marginal);
                continue;
            }
        }
        QUV_doubleMatrix indicator;
        const QUV_nodeVal* value = workingCopy.GetNode(u)->GetValue();
        if (value->IsValid() && value->GetMatrix() && value->GetMatrix()->GetSize() == 2) {
            indicator = *value->GetMatrix();
        } else {
            const int two = 2;
            indicator.SetDimensions(&two, 1);
            indicator.FillWith(0.0);
            auto it = utilityEvidence.find(u);
            indicator.At(it != utilityEvidence.end() && it->second == 1 ? 1 : 0) = 1.0;
        }
        ComputeUtilitySensitivity(slot, u, {u}, indicator);
    }

    // A controlled node's table counts for nothing, and the working copy holds it cut from its parents
    // in a table of another shape: no entry.
    for (auto& [target, entry] : slot.targets) {
        for (int n = network->GetFirstNode(); n >= 0; n = network->GetNextNode(n)) {
            if (!network->GetNode(n)->GetValue()->IsControlled()) continue;
            const size_t at = static_cast<size_t>(n);
            if (at < entry.coeffC.size()) entry.coeffC[at].Clear();
            if (at < entry.coeffD.size()) entry.coeffD[at].Clear();
            for (QUV_sensitivityOutcome& outcome : entry.outcomes) {
                if (at < outcome.coeffA.size()) outcome.coeffA[at].Clear();
                if (at < outcome.coeffB.size()) outcome.coeffB[at].Clear();
                if (at < outcome.derivatives.size()) outcome.derivatives[at].Clear();
            }
        }
    }

    for (int p = 0; p < order.GetSize(); ++p) {
        const int m = order[p];
        if (!network->IsValidHandle(m) || TypeOf(*network, m) != QUV_TYPE_MAU) continue;
        const auto* mau = static_cast<const QUV_mau*>(network->GetNode(m)->GetDefinition());
        if (mau->GetExpressionMatrix()) continue;
        ComputeMauSensitivity(slot, m, p);
    }
    QUV_summarizeSensitivity(slot);
}

void SensitivityCooper::PrepareUtilityEntry(QUV_sensitivityScenario& result, int n, int handleCount) {
    QUV_sensitivityTarget& t = result.targets[n];
    const size_t h = static_cast<size_t>(handleCount);
    t.coeffC.resize(h);
    t.coeffD.resize(h);
    t.nodeMax.resize(h, 0.0);
    t.coeffC[n].Clear();
    t.coeffD[n].Clear();
    t.outcomes.resize(1);
    QUV_sensitivityOutcome& o = t.outcomes[0];
    o.coeffA.resize(h);
    o.coeffB.resize(h);
    o.derivatives.resize(h);
    o.nodeMax.resize(h, 0.0);
    const QUV_doubleMatrix* table = DefinitionTable(*network, n);
    if (!table) return;
    o.coeffA[n] = Shaped(*table, 0.0);
    o.coeffB[n] = Shaped(*table, 0.0);
    o.derivatives[n] = Shaped(*table, 0.0);
}

void SensitivityCooper::ClearEntry(QUV_sensitivityScenario& result, int n) {
    QUV_sensitivityOutcome& o = result.targets[n].outcomes[0];
    o.coeffA[n].Clear();
    o.coeffB[n].Clear();
    o.derivatives[n].Clear();
}

void SensitivityCooper::ComputeUtilitySensitivity(QUV_sensitivityScenario& result, int u,
                                                  const std::vector<int>& nodes, const QUV_doubleMatrix& phi) {
    QUV_sensitivityTarget& t = result.targets[u];
    QUV_sensitivityOutcome& o = t.outcomes[0];
    const QUV_doubleMatrix* utilities = network->GetNode(u)->GetDefinition()->GetParameters();
    if (!utilities || o.coeffA[u].GetSize() != utilities->GetSize()) return;
    const QUV_intArray& parents = network->GetNode(u)->GetParents();
    // Where each parent of u is found: its position in the node list, or -1 - the outcome it is
    // certain of.
    std::vector<int> source;
    bool placed = true;
    for (int p : parents) {
        const auto it = std::find(nodes.begin(), nodes.end(), p);
        if (it != nodes.end()) {
            source.push_back(static_cast<int>(it - nodes.begin()));
            continue;
        }
        const int e = CertainOutcome(workingCopy, p);
        placed = placed && e >= 0;
        source.push_back(-1 - e);
    }
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < utilities->GetSize(); ++i) {
        const double v = utilities->ValueAt(i);
        lo = i == 0 ? v : std::min(lo, v);
        hi = i == 0 ? v : std::max(hi, v);
    }
    const double range = hi - lo;
    if (placed) {
        QUV_doubleMatrix projection = Shaped(*utilities, 0.0);
        QUV_intArray c, target;
        for (int cell = 0; cell < phi.GetSize(); ++cell) {
            phi.IndexToCoordinates(cell, c);
            target.Flush();
            for (int s : source) target.Add(s >= 0 ? c[s] : -1 - s);
            target.Add(0);
            if (!projection.AreValidCoordinates(target)) continue;
            projection.At(target) += phi.ValueAt(cell);
        }
        o.coeffA[u] = projection;
        o.derivatives[u] = projection;
        double eu = 0.0;
        for (int i = 0; i < utilities->GetSize(); ++i) eu += projection.ValueAt(i) * utilities->ValueAt(i);
        if (u < static_cast<int>(expectedUtilities.size())) expectedUtilities[u] = eu;
        for (int i = 0; i < utilities->GetSize(); ++i) {
            o.coeffB[u].At(i) = eu - projection.ValueAt(i) * utilities->ValueAt(i);
        }
    } else {
        // A parent neither in the table nor certain cannot be placed: u's own cells get no entry, and
        // the chance nodes' coefficients are still brought back into utility units.
        ClearEntry(result, u);
    }
    // Chance-node coefficients of the first outcome's probability (EU - lo) / range, back in units.
    for (int n = workingCopy.GetFirstNode(); n >= 0; n = workingCopy.GetNextNode(n)) {
        if (n >= static_cast<int>(o.coeffA.size()) || !network->IsValidHandle(n)) continue;
        if (TypeOf(*network, n) != TypeOf(workingCopy, n) || std::as_const(o.coeffA)[n].GetSize() == 0) continue;
        const QUV_doubleMatrix* theta = DefinitionTable(*network, n);
        QUV_doubleMatrix& a = o.coeffA[n];
        QUV_doubleMatrix& b = o.coeffB[n];
        const QUV_doubleMatrix& cc = t.coeffC[n];
        const QUV_doubleMatrix& dd = t.coeffD[n];
        if (!theta || cc.GetSize() != a.GetSize() || dd.GetSize() != a.GetSize() || theta->GetSize() != a.GetSize()) {
            continue;
        }
        for (int i = 0; i < a.GetSize(); ++i) {
            const double ci = cc.ValueAt(i), di = dd.ValueAt(i);
            const double ai = ci * lo + a.ValueAt(i) * range;
            const double bi = di * lo + b.ValueAt(i) * range;
            a.At(i) = ai;
            b.At(i) = bi;
            // (a·d − b·c) / (θ·c + d)² of the converted coefficients is range times that of the
            // probability's, whose derivative the analysis took without the cancellations the formula
            // meets (and as 0 in rows this scenario's evidence rules out, where the formula is 0/0).
            o.derivatives[n].At(i) = range * o.derivatives[n].ValueAt(i);
        }
    }
}

void SensitivityCooper::ComputeMauSensitivity(QUV_sensitivityScenario& result, int m, int position) {
    const int handles = network->GetLastNode() + 1;
    PrepareUtilityEntry(result, m, handles);
    const auto* mau = static_cast<const QUV_mau*>(network->GetNode(m)->GetDefinition());
    QUV_intArray decisions, utilities;
    mau->CollectParents(decisions, true);
    mau->CollectParents(utilities, false);
    const QUV_doubleMatrix& w = *mau->GetParameters();
    if (utilities.GetSize() == 0 || w.GetNumberOfDimensions() != decisions.GetSize() + 1) {
        ClearEntry(result, m);
        return;
    }
    auto current = [&](int d) {
        const int e = workingCopy.IsValidHandle(d) ? workingCopy.GetNode(d)->GetValue()->GetEvidence() : -1;
        return e < 0 ? 0 : e;
    };
    QUV_intArray row;
    for (int d : decisions) row.Add(current(d));
    row.Add(0);
    auto weight = [&](QUV_intArray& r, int i) {
        r[r.GetSize() - 1] = i;
        return w.ValueAtCoordinates(r);
    };
    auto eu = [&](int h) { return h < static_cast<int>(expectedUtilities.size()) ? expectedUtilities[h] : 0.0; };
    double total = 0.0;
    for (int i = 0; i < utilities.GetSize(); ++i) total += weight(row, i) * eu(utilities[i]);
    if (m < static_cast<int>(expectedUtilities.size())) expectedUtilities[m] = total;

    QUV_sensitivityTarget& t = result.targets[m];
    QUV_sensitivityOutcome& o = t.outcomes[0];
    if (o.coeffA[m].GetSize() != w.GetSize()) return;
    o.coeffA[m].FillWith(0.0);
    o.coeffB[m].FillWith(total);
    o.derivatives[m].FillWith(0.0);
    for (int i = 0; i < utilities.GetSize(); ++i) {
        row[row.GetSize() - 1] = i;
        const double e = eu(utilities[i]);
        o.derivatives[m].At(row) = e;
        o.coeffA[m].At(row) = e;
        o.coeffB[m].At(row) = total - weight(row, i) * e;
    }

    // The parents' coefficients of every earlier node, weighted by the weights their cells select.
    auto parentOutcome = [&](int u) -> const QUV_sensitivityOutcome* {
        auto it = result.targets.find(u);
        return it == result.targets.end() || it->second.outcomes.empty() ? nullptr : &it->second.outcomes[0];
    };
    QUV_intArray c, r;
    for (int p = 0; p < position; ++p) {
        const int j = order[p];
        if (j >= handles || !network->IsValidHandle(j)) continue;
        int first = -1;
        for (int i = 0; i < utilities.GetSize() && first < 0; ++i) {
            const QUV_sensitivityOutcome* po = parentOutcome(utilities[i]);
            if (po && j < static_cast<int>(po->coeffA.size()) && po->coeffA[j].GetSize() > 0) first = i;
        }
        if (first < 0) continue;
        const QUV_doubleMatrix* theta = DefinitionTable(*network, j);
        if (!theta) continue;
        const QUV_sensitivityTarget& ft = result.targets[utilities[first]];
        // The expected utility is the weighted sum of the parents', and so is its derivative: that of
        // the parents that depend on j (the others are constant in it), weighted as a and b are. Taken
        // from the combined a, b, c, d it would meet the cancellations the parents' derivatives avoid.
        QUV_doubleMatrix a = Shaped(*theta, 0.0), b = Shaped(*theta, 0.0), der = Shaped(*theta, 0.0);
        t.coeffC[j] = ft.coeffC[j];
        t.coeffD[j] = ft.coeffD[j];
        const bool ratio = t.coeffC[j].GetSize() == a.GetSize() && t.coeffD[j].GetSize() == a.GetSize();
        const QUV_intArray& jParents = network->GetNode(j)->GetParents();
        r.SetSize(decisions.GetSize() + 1);
        for (int cell = 0; cell < a.GetSize(); ++cell) {
            theta->IndexToCoordinates(cell, c);
            for (int k = 0; k < decisions.GetSize(); ++k) {
                const int d = decisions[k];
                const int at = jParents.FindPosition(d);
                r[k] = scenarioNodes.FindPosition(d) >= 0 ? current(d) : (at >= 0 ? c[at] : 0);
            }
            for (int i = 0; i < utilities.GetSize(); ++i) {
                const double wi = weight(r, i);
                const QUV_sensitivityOutcome* po = parentOutcome(utilities[i]);
                if (po && j < static_cast<int>(po->coeffA.size()) && po->coeffA[j].GetSize() == a.GetSize()) {
                    a.At(cell) += wi * po->coeffA[j].ValueAt(cell);
                    b.At(cell) += wi * po->coeffB[j].ValueAt(cell);
                    if (po->derivatives[j].GetSize() == a.GetSize()) der.At(cell) += wi * po->derivatives[j].ValueAt(cell);
                } else if (ratio) {
                    a.At(cell) += wi * eu(utilities[i]) * t.coeffC[j].ValueAt(cell);
                    b.At(cell) += wi * eu(utilities[i]) * t.coeffD[j].ValueAt(cell);
                } else {
                    b.At(cell) += wi * eu(utilities[i]);
                }
            }
        }
        o.coeffA[j] = a;
        o.coeffB[j] = b;
        o.derivatives[j] = der;
    }
}

namespace {

// Each target reads the scenario that reaches the first cell of its expected-utility table that any
// scenario with a result reaches (its indexing parents, the last fastest), the first such scenario in
// slot order: the first scenario of the diagram can rule out the cell the target's value starts with
// (an alternative of an earlier decision that makes an observation impossible).
void ChooseTargetScenarios(QUV_sensitivityResults& results, const QUV_network& net) {
    const std::vector<int>& nodes = results.GetScenarioNodes();
    std::vector<int> counts;
    for (int x : nodes) counts.push_back(net.IsValidHandle(x) ? net.GetNode(x)->GetDefinition()->GetNumberOfOutcomes() : 1);
    std::map<int, std::pair<long long, int>> best;  // target -> (cell, slot)
    std::vector<int> outcome(nodes.size(), 0);
    for (size_t slot = 0; slot < results.scenarios.size(); ++slot) {
        size_t rest = slot;
        for (size_t i = nodes.size(); i-- > 0;) {
            const size_t c = counts[i] > 0 ? static_cast<size_t>(counts[i]) : 1;
            outcome[i] = static_cast<int>(rest % c);
            rest /= c;
        }
        const QUV_sensitivityScenario* scenario = results.scenarios[slot].get();
        if (!scenario) continue;
        for (const auto& [t, entry] : scenario->targets) {
            if (!net.IsValidHandle(t)) continue;
            long long cell = 0;
            for (int p : net.GetNode(t)->GetValue()->GetIndexingParents()) {
                const auto at = std::find(nodes.begin(), nodes.end(), p);
                const size_t i = static_cast<size_t>(at - nodes.begin());
                cell = cell * (at == nodes.end() ? 1 : counts[i]) + (at == nodes.end() ? 0 : outcome[i]);
            }
            auto found = best.find(t);
            if (found == best.end() || cell < found->second.first) best[t] = {cell, static_cast<int>(slot)};
        }
    }
    for (const auto& [t, choice] : best) results.targetSlots[t] = choice.second;
}

}  // namespace

int QUV_computeDecisionSensitivity(QUV_sensitivityResults& results, QUV_network& net) {
    const QUV_network::InferenceTables tables(net);
    if (const int status = tables.GetStatus(); status != 0) return status;
    net.ResetValuesForDecisions();
    int solved = 0;
    SensitivityCooper::Failure failure;
    {
        const QUV_network::ForcedOutcomesForSolving forced(net);
        SensitivityCooper solver(results);
        solved = solver.Solve(net);
        failure = solver.FirstFailure();
    }
    // Under policy evaluation the solution written on the way is what an update gives, and stays valid;
    // under best policy an update solves the diagram otherwise, so no value is left valid.
    if (net.GetDefaultIDAlgorithm() != 0) net.InvalidateEveryValue();
    for (size_t i = 0; i < results.scenarios.size(); ++i) {
        if (results.scenarios[i]) {
            results.current = results.scenarios[i].get();
            results.currentIndex = static_cast<int>(i);
            ChooseTargetScenarios(results, net);
            return 0;
        }
    }
    results.scenarios.clear();
    // Evidence that cannot happen is refused as every other solver refuses it; the log says why.
    if (solved == -43) return solved;
    // Each scenario differentiates the expected utilities of the utility nodes; without one there is
    // nothing to differentiate. Otherwise the first scenario whose analysis failed says why, or no
    // scenario could happen.
    bool utility = false;
    for (int h = net.GetFirstNode(); h >= 0 && !utility; h = net.GetNextNode(h)) {
        utility = TypeOf(net, h) == QUV_TYPE_TABLE;
    }
    if (!utility) {
        return net.GetLogger().Log(-3, "ERROR: sensitivity analysis of an influence diagram differentiates the expected "
                                       "utilities of its utility nodes, and it has none");
    }
    if (failure.status != 0) {
        const std::string where = failure.scenario.empty() ? "the diagram's one scenario" : "scenario " + failure.scenario;
        net.GetLogger().LogFormat(-3, "ERROR: no scenario produced a result: the analysis of %s failed (%d): %s",
                                  where.c_str(), failure.status, failure.reason.c_str());
        return -3;
    }
    if (solved != 0) {
        net.GetLogger().LogFormat(-3, "ERROR: no scenario produced a result: solving the diagram failed (%d)", solved);
        return -3;
    }
    return net.GetLogger().Log(-3, "ERROR: sensitivity analysis of an influence diagram found no decision scenario that can happen");
}
