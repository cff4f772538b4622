// Clearing all evidence, the captured-potential store and the choice of the inference path of a
// belief update.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/network.h"
#include "equations/temporal_network.h"
#include "core/node.h"
#include "core/work_count.h"
#include "decisions/cooper_solver.h"
#include "decisions/shachter_solver.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/table_overflow.h"
#include "equations/equation_def.h"
#include "equations/equation_discretizer.h"
#include "inference/bn_algorithms.h"
#include "inference/join_tree.h"
#include "inference/join_tree_storage.h"

// ---- Evidence of the whole network ----

int QUV_network::ClearAllEvidence() {
    ChangeScope scope(*this, true);
    RelevanceSuspender relevance(*this);
    for (auto& node : nodes_) {
        if (!node || !node->GetValue()) continue;
        QUV_nodeVal* val = node->GetValue();
        if (val->IsFlagSet(QUV_VALUE_PROPAGATED)) {
            val->ClearPropagatedEvidence();
            // Likelihoods entered on a node that held propagated evidence must go as well.
            if (val->IsFlagSet(QUV_VALUE_VIRTUAL)) val->ClearEvidence();
        } else {
            val->ClearEvidence();
        }
    }
    for (auto& node : nodes_) {
        if (!node || !node->GetValue()) continue;
        QUV_nodeVal* val = node->GetValue();
        if (!val->HasEvidence()) val->ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    }
    if (temporal_) temporal_->ClearAllTemporalEvidence();
    if (captured_) captured_->entries.clear();
    return 0;
}

int QUV_network::ClearAllDecisions() {
    ChangeScope scope(*this, true);
    for (auto& node : nodes_) {
        if (node && (node->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION)) node->GetValue()->ClearEvidence();
    }
    return 0;
}

int QUV_network::CountNodesWithEvidence() const {
    int count = 0;
    for (const auto& node : nodes_) {
        if (node && node->GetValue() && node->GetValue()->HasEvidence()) ++count;
    }
    return count;
}

bool QUV_network::HasEvidence() const { return CountNodesWithEvidence() > 0; }

bool QUV_network::HasDecisionEvidence() const {
    for (const auto& node : nodes_) {
        if (node && (node->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) && node->GetValue()->HasEvidence()) {
            return true;
        }
    }
    return false;
}

int QUV_network::GetNodesWithEvidence(QUV_intArray& out) const {
    for (const auto& node : nodes_) {
        if (node && node->GetValue() && node->GetValue()->HasEvidence()) out.Add(node->GetHandle());
    }
    return 0;
}

void QUV_network::ClearEquationCaches() {
    for (auto& node : nodes_) {
        if (node && node->GetDefinition()->GetType() == QUV_TYPE_EQUATION) {
            static_cast<QUV_equation*>(node->GetDefinition())->ClearDiscretizationCache();
        }
    }
}

// ---- Captured potentials ----

void QUV_network::EnablePotentialCapture(bool on) {
    if (!on) {
        captured_.reset();
    } else if (!captured_) {
        captured_ = std::make_unique<QUV_capturedPotentialStore>();
    }
}

void QUV_network::ClearCapturedPotentials() {
    if (captured_) captured_->entries.clear();
}

QUV_doubleMatrix* QUV_network::AddCapturedPotential(const std::vector<int>& nodes) {
    if (!captured_) return nullptr;
    auto table = std::make_unique<QUV_doubleMatrix>();
    for (int h : nodes) {
        if (!IsValidHandle(h)) return nullptr;
        const int n = nodes_[h]->GetDefinition()->GetNumberOfOutcomes();
        if (n < 1 || table->AddDimension(n) != 0) return nullptr;
    }
    QUV_doubleMatrix* result = table.get();
    captured_->entries.push_back({nodes, std::move(table)});
    return result;
}

int QUV_network::FindCapturedPotentials(int handle,
                                         std::vector<std::pair<std::vector<int>, QUV_doubleMatrix*>>& out) const {
    if (!IsValidHandle(handle)) return -2;
    if (!captured_) return -3;
    out.clear();
    for (const QUV_capturedPotential& entry : captured_->entries) {
        if (std::find(entry.nodes.begin(), entry.nodes.end(), handle) != entry.nodes.end()) {
            out.emplace_back(entry.nodes, entry.table.get());
        }
    }
    return 0;
}

// ---- Dispatch ----

namespace {

// The -42 of an update that met a table too large to build. The note names the node when the table
// was a node's full table; any other size overflow (a potential, say) is reported by its own text.
void LogTableOverflow(QUV_logger& log, const QUV_tableOverflowNote& note, const char* otherwise) {
    if (note.handle >= 0) {
        log.LogFormat(-42, "ERROR: %s", QUV_tableOverflow::Describe(note.nodeId, note.entries).c_str());
    } else {
        log.LogFormat(-42, "ERROR: a table size overflowed (%s)", otherwise);
    }
}

QUV_tableOverflowNote NoteOf(const std::overflow_error& e) {
    const auto* table = dynamic_cast<const QUV_tableOverflow*>(&e);
    if (!table) return {};
    return {table->GetHandle(), table->GetNodeId(), table->GetEntries()};
}

}  // namespace

// The overflow of a table size is the one failure the engine throws rather than returns besides
// exhausted memory; every path of an update ends it here as -42, with the values left not valid, so
// that no caller of UpdateBeliefs has to expect the exception.
int QUV_network::DispatchUpdate() {
    try {
        return DispatchUpdatePath();
    } catch (const std::overflow_error& e) {
        InvalidateAllValues();
        LogTableOverflow(*logger_, NoteOf(e), e.what());
        return -42;
    }
}

int QUV_network::DispatchUpdatePath() {
    bool equationSeen = false;
    bool decisionSeen = false;
    bool indexed = false;
    for (auto& node : nodes_) {
        if (!node) continue;
        if (node->GetTemporalType() == QUV_PLATE && temporal_) return temporal_->UpdateBeliefs();
        const int type = node->GetDefinition()->GetType();
        if (type == QUV_TYPE_EQUATION) equationSeen = true;
        if (IsDecisionDiagramType(type)) decisionSeen = true;
        indexed = indexed || node->GetValue()->GetIndexingParents().GetSize() > 0;
    }
    // Values indexed by decisions are what solving a diagram left, before its decisions and utilities
    // went (deleted, or made chance nodes): a network without them indexes no value.
    if (indexed && !decisionSeen) {
        for (auto& node : nodes_) {
            if (node) node->GetValue()->ClearIndexingParents();
        }
    }
    // Every path below reads the tables through this scope; an influence diagram's solver reads the
    // chance nodes of its working copy, which its own updates check again.
    const InferenceTables tables(*this);
    if (const int status = tables.GetStatus(); status != 0) {
        InvalidateAllValues();
        return status;
    }
    if (decisionSeen) {
        if (equationSeen) {
            logger_->Log(-2, "Equation nodes cannot be used in influence diagrams.");
            return -2;
        }
        return CallIDAlgorithm();
    }
    if (equationSeen) {
        QUV_equationDiscretizer discretizer(this);
        if (discretizer.Prepare()) return discretizer.Run();
    }
    return CallBNAlgorithm();
}

// The algorithms read every equation node through its discretized table; an equation that cannot be
// solved, or whose bounds leave no room for intervals, has none. The solvers of influence diagrams
// and the analyses reach the algorithms without the update's dispatch, so the check is here.
int QUV_network::FindEquationTables() {
    for (auto& node : nodes_) {
        if (!node || node->GetDefinition()->GetType() != QUV_TYPE_EQUATION) continue;
        const QUV_doubleMatrix* table = nullptr;
        if (const int status = static_cast<QUV_equation*>(node->GetDefinition())->FindDiscretizedTable(table);
            status != 0) {
            return status;
        }
    }
    return 0;
}

// A failed update may have written some values before it stopped: none of them is left marked valid,
// and when the algorithm said nothing the log says at least that it failed.
int QUV_network::CallBNAlgorithm() {
    ++QUV_workCount::beliefUpdates;
    // Inside an update's scope this one shares its check; a solver's working copy opens its own here.
    const InferenceTables tables(*this);
    if (const int status = tables.GetStatus(); status != 0) {
        InvalidateAllValues();
        return status;
    }
    const int entries = logger_->GetNumberOfEntries();
    QUV_lastJoinTreeRefusal() = {};
    QUV_lastTableOverflow() = {};
    int status = FindEquationTables();
    std::string overflowText;
    try {
        if (status == 0) status = RunBNAlgorithm();
    } catch (const std::overflow_error& e) {
        // The samplers, PEARL and LBP read the full tables with no catch of their own; the join tree's
        // build catches and leaves the note instead.
        if (const QUV_tableOverflowNote note = NoteOf(e); note.handle >= 0) QUV_lastTableOverflow() = note;
        overflowText = e.what();
        status = -42;
    }
    // The storage the join trees kept is trimmed to what this update needed.
    if (jtStorage_) jtStorage_->EndUpdate();
    if (status == 0 || status == -43) return status;
    InvalidateAllValues();
    const QUV_jtRefusal refusal = QUV_lastJoinTreeRefusal();
    if (QUV_lastTableOverflow().handle >= 0 || !overflowText.empty()) {
        LogTableOverflow(*logger_, QUV_lastTableOverflow(), overflowText.c_str());
    } else if (refusal.limit > 0 && !refusal.memory) {
        logger_->Log(status, ("ERROR: " + QUV_describeJoinTreeFailure()).c_str());
    } else if (logger_->GetNumberOfEntries() == entries) {
        // The last failure recorded is this update's: memory that ran out, where nothing else said so.
        std::string text = "ERROR: belief updating with algorithm " + std::to_string(bnAlgorithm_) + " failed";
        if (refusal.memory || refusal.members || refusal.noHeuristic) text += ". " + QUV_describeJoinTreeFailure(true);
        logger_->Log(status, text.c_str());
    }
    return status;
}

int QUV_network::RunBNAlgorithm() {
    if (captured_) captured_->entries.clear();
    switch (bnAlgorithm_) {
        case 0: return QUV_updateBeliefsClustering(*this);
        case 1: return QUV_updateBeliefsHenrion(*this);
        case 2: return QUV_updateBeliefsPearl(*this);
        case 3:
        case 5: return QUV_updateBeliefsLSampling(*this);
        case 4: return QUV_updateBeliefsSelfImportance(*this);
        case 6: return QUV_updateBeliefsBackSampling(*this);
        case 7: return QUV_updateBeliefsAisSampling(*this);
        case 8: return QUV_updateBeliefsEpisSampling(*this);
        case 9: return QUV_updateBeliefsLbp(*this);
        case 10: return QUV_updateBeliefsCliquePotentials(*this);
        case 11: return QUV_updateBeliefsRelevanceDecomposition(*this);
        case 12: return QUV_updateBeliefsRelevanceDecomposition2(*this);
        default: return -2;
    }
}

int QUV_network::CallIDAlgorithm() {
    ResetValuesForDecisions();
    const ForcedOutcomesForSolving forced(*this);
    if (idAlgorithm_ == 1) return QUV_shachterSolver().Solve(*this);
    if (idAlgorithm_ == 0) return QUV_CooperSolver().Solve(*this);
    return -2;
}

void QUV_network::ResetValuesForDecisions() {
    for (auto& node : nodes_) {
        if (!node || !node->GetValue()) continue;
        QUV_nodeVal* val = node->GetValue();
        int n = node->GetDefinition()->GetNumberOfOutcomes();
        if (n < 0) n = 1;
        QUV_doubleMatrix* table = val->GetMatrixForEdit();
        const bool keep = val->GetIndexingParents().GetSize() == 0 && table && table->GetNumberOfDimensions() == 1 &&
                          table->GetDimensionSize(0) == n;
        if (table && !keep) {
            table->Clear();
            if (n > 0) table->AddDimension(n);
        }
        val->ClearIndexingParents();
        val->ClearFlag(QUV_VALUE_VALID);
    }
}
