#include "learning/em_run.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "core/case_library.h"
#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/noisy_max.h"
#include "equations/temporal_network.h"
#include "inference/random_generator.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning/noisy_max_decomposition.h"
#include "learning/progress.h"

QUV_emRun::QUV_emRun(const QUV_em& options, const QUV_dataset& data, const std::vector<QUV_dataMatch>& matches,
                     const std::vector<int>& fixed)
    : options_(options), data_(data), matches_(matches), fixed_(fixed) {}

QUV_emRun::~QUV_emRun() = default;

void QUV_emRun::Start(const QUV_network& net, QUV_randomGenerator& generator) {
    work_ = std::make_unique<QUV_network>(net, 0);
    QUV_network& w = *work_;
    w.SetAutoUpdate(false);
    w.SetRelevance(options_.GetRelevance());
    w.ClearAllEvidence();
    w.ClearAllTargets();
    w.GetCaseLibrary().SetSyncEnabled(false);

    const int slots = w.GetSlotCount();
    learnable_.assign(static_cast<size_t>(slots), 1);
    for (int h : fixed_) {
        if (h >= 0 && h < slots) learnable_[static_cast<size_t>(h)] = 0;
    }

    if (options_.GetUniformizeParameters() || options_.GetRandomizeParameters()) {
        // Without fixed nodes every node starts anew; with them only the learnable ones do.
        QUV_intArray learnable;
        for (int h = w.GetFirstNode(); h >= 0; h = w.GetNextNode(h)) {
            if (IsLearnable(h)) learnable.Add(h);
        }
        const QUV_intArray* list = fixed_.empty() ? nullptr : &learnable;
        if (options_.GetUniformizeParameters()) {
            w.UniformizeParameters(list);
        } else {
            w.RandomizeParameters(&generator, list);
        }
    }

    DecomposeNoisyMaxNodes();

    // The helper nodes of the decomposition have tables of their own.
    const int allSlots = w.GetSlotCount();
    tables_ = QUV_emTables();
    tables_.Resize(allSlots);
    refs_.assign(static_cast<size_t>(allSlots), QUV_emTableRef{});
    for (int h = w.GetFirstNode(); h >= 0; h = w.GetNextNode(h)) {
        refs_[static_cast<size_t>(h)] = QUV_emTableRef{h, 0};
        const QUV_node* node = w.GetNode(h);
        const QUV_doubleMatrix* table = node->GetDefinition()->GetTable();
        if (!table) continue;
        QUV_emTables::Node& t = tables_.At(h);
        t.prior.push_back(*table);
        t.counts.emplace_back(table->GetDimensions(), 0.0);
        const QUV_userProperties& props = node->GetHeader().GetUserProperties();
        const int p = props.FindProperty("QUV_NOLEARN");
        if (p >= 0) {
            t.hasNoLearn = true;
            t.noLearn = QUV_emNoLearn::Parse(props.GetValue(p));
        }
    }

    dynamic_ = w.HasTemporalNodes();
    if (dynamic_) AddTemporalTables();

    columns_.clear();
    values_.clear();
    for (const QUV_dataMatch& m : matches_) {
        columns_.push_back(data_.IntColumn(m.column));
        values_.push_back(w.GetNode(m.node)->GetValue());
    }
}

// Logs -42 for a record whose probability of evidence came out of [0, 1] (not a number, say), with the
// record (counted from 1) and the figure.
static int ReportEvidenceProbability(int record, double e, QUV_logger& logger) {
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.17g", e);
    const std::string text = "EM: the probability of the evidence of record " + std::to_string(record + 1) + " is " +
                             figure + ", outside [0, 1]: its logarithm cannot enter the likelihood";
    return logger.Log(-42, text.c_str());
}

int QUV_emRun::Expect(double& logLikelihood, QUV_logger& logger, QUV_progress* progress) {
    QUV_network& w = *work_;
    double sum = 0.0;
    const int records = data_.GetNumberOfRecords();
    // The tables are read as inference reads them, rows divided by their sums, in one scope over the
    // step: only evidence changes within it. The unrolled copy is made anew for every record, and so
    // is its scope.
    std::optional<QUV_network::InferenceTables> tables;
    if (!dynamic_) {
        tables.emplace(w);
        if (const int status = tables->GetStatus(); status != 0) return ReportUnreadableTables(status, logger);
    }
    for (int r = 0; r < records; ++r) {
        if (const int status = SetRecordEvidence(r); status != 0) return status;
        QUV_network& inferred = dynamic_ ? *unrolled_ : w;
        std::optional<QUV_network::InferenceTables> unrolledTables;
        if (dynamic_) {
            unrolledTables.emplace(inferred);
            if (const int status = unrolledTables->GetStatus(); status != 0) {
                return ReportUnreadableTables(status, logger);
            }
        }
        const std::vector<QUV_emTableRef>& refs = dynamic_ ? unrolledRefs_ : refs_;
        const std::vector<int>& fixed = dynamic_ ? unrolledFixed_ : fixed_;
        // Without fixed nodes the counting pass sees every factor of P(e) and hands it over; a fixed
        // unobserved node can hide some from it, so then P(e) is computed on its own first.
        double e = 0.0;
        if (!fixed.empty()) {
            const int status = inferred.CalcProbEvidence(e, 0);
            if (status != 0) {
                // The inferred copy logged why, where the caller does not see it.
                const QUV_logger& own = inferred.GetLogger();
                std::string text = "EM: the probability of the evidence of record " + std::to_string(r + 1) +
                                   " cannot be computed";
                if (own.GetNumberOfEntries() > 0 && own.GetLastCode() == status) text += std::string(": ") + own.GetLastMessage();
                return logger.Log(status, text.c_str());
            }
        }
        const int counted = QUV_emCollectRecordCounts(inferred, tables_, refs, updated_, fixed, options_.GetRelevance(),
                                                      logger, fixed.empty() ? &e : nullptr);
        if (counted != 0) return counted;
        // A sum of products that is 1 in exact arithmetic may round a few units past it, whichever way
        // it was computed: a fixed node whose rows are certain makes P(e) such a sum of 1s.
        if (e > 1.0 && e <= 1.0 + 1e-12) e = 1.0;
        if (!(e >= 0.0 && e <= 1.0)) return ReportEvidenceProbability(r, e, logger);
        sum += std::log(e);
        if (progress && !progress->Tick(nullptr, -1.0)) return -99;
    }
    logLikelihood = sum;
    return 0;
}

int QUV_emRun::ReportUnreadableTables(int status, QUV_logger& logger) {
    // The working copy logged which row of which node it cannot read, where the caller does not see it
    // (its own list, or the redirect alone): the learning network's log gets the reason too.
    const QUV_network& inferred = dynamic_ && unrolled_ ? *unrolled_ : *work_;
    const QUV_logger& own = inferred.GetLogger();
    std::string text = "EM: the tables of this iteration cannot be inferred on";
    if (own.GetNumberOfEntries() > 0 && own.GetLastCode() == status) text += std::string(": ") + own.GetLastMessage();
    return logger.Log(status, text.c_str());
}

void QUV_emRun::Maximise() {
    QUV_network& w = *work_;
    const double s = options_.GetEqSampleSize();
    for (int h = w.GetFirstNode(); h >= 0; h = w.GetNextNode(h)) {
        if (!IsLearnable(h)) continue;
        QUV_emTables::Node& t = tables_.At(h);
        for (size_t k = 0; k < t.counts.size(); ++k) {
            QUV_doubleMatrix& c = t.counts[k];
            const QUV_doubleMatrix& prior = t.prior[k];
            if (c.GetSize() == 0) continue;
            double* cv = c.GetData();
            const double* ev = prior.GetData();
            const int size = c.GetSize();
            if (s > 0.0) {
                for (int i = 0; i < size; ++i) cv[i] += s * ev[i];
            }
            const int n = c.GetDimensionSize(c.GetNumberOfDimensions() - 1);
            for (int start = 0, column = 0; start < size; start += n, ++column) {
                double total = 0.0;
                for (int x = 0; x < n; ++x) total += cv[start + x];
                if (total == 0.0 || (t.hasNoLearn && t.noLearn.Keeps(column))) {
                    for (int x = 0; x < n; ++x) cv[start + x] = ev[start + x];
                    continue;
                }
                const double scale = 1.0 / total;
                if (scale <= std::numeric_limits<double>::max()) {
                    for (int x = 0; x < n; ++x) {
                        const double v = cv[start + x] * scale;
                        cv[start + x] = std::isfinite(v) ? v : 0.0;
                    }
                } else {
                    // A sum so small (a subnormal one) that its reciprocal is infinite would turn every
                    // entry into 0 or NaN: each entry is divided by it instead, which the sum, being
                    // no smaller than any entry, keeps within [0, 1].
                    for (int x = 0; x < n; ++x) {
                        const double v = cv[start + x] / total;
                        cv[start + x] = std::isfinite(v) ? v : 0.0;
                    }
                }
            }
            if (k == 0) {
                w.GetNode(h)->GetDefinition()->SetDefinition(c);
            } else {
                w.GetNode(h)->GetDefinition()->SetTemporalDefinition(static_cast<int>(k), c);
            }
            c.FillWith(0.0);
        }
    }
}

void QUV_emRun::DecomposeNoisyMaxNodes() {
    QUV_network& w = *work_;
    decomposed_.clear();
    strengths_.clear();
    QUV_intArray handles;
    w.GetAllNodes(handles);
    for (int h : handles) {
        const QUV_nodeDef* def = w.GetNode(h)->GetDefinition();
        // A fixed node is not rewritten: its helpers would be learned, and the distribution it stands
        // for would drift during the run although the node is meant to stay as it is.
        if (def->GetType() != QUV_TYPE_NOISY_MAX || !IsLearnable(h)) continue;
        std::vector<QUV_intArray> strengths = static_cast<const QUV_noisyMAX*>(def)->GetParentOutcomeStrengths();
        if (!QUV_decomposeNoisyMax(w, h)) continue;
        decomposed_.push_back(h);
        strengths_.push_back(std::move(strengths));
    }
}

void QUV_emRun::CopyBack(QUV_network& net) {
    QUV_network& w = *work_;
    if (!decomposed_.empty()) {
        w.ClearAllEvidence();
        // The caller's strength orders lay the learned cells out, whatever permutation they are.
        for (size_t i = 0; i < decomposed_.size(); ++i) QUV_recomposeNoisyMax(w, decomposed_[i], &strengths_[i]);
    }
    for (int h = w.GetFirstNode(); h >= 0; h = w.GetNextNode(h)) {
        if (!IsLearnable(h) || h >= tables_.GetSlotCount() || tables_.At(h).counts.empty()) continue;
        QUV_node* target = net.GetNode(h);
        if (!target) continue;
        QUV_nodeDef* source = w.GetNode(h)->GetDefinition();
        if (source->GetType() == QUV_TYPE_NOISY_MAX) {
            auto* ci = dynamic_cast<QUV_ciDef*>(target->GetDefinition());
            if (ci) ci->SetParameters(*source->GetParameters());
            continue;
        }
        const QUV_doubleMatrix* table = source->GetTable();
        if (table) target->GetDefinition()->SetDefinition(*table);
        const QUV_emTables::Node& t = tables_.At(h);
        for (size_t k = 1; k < t.counts.size(); ++k) {
            const QUV_doubleMatrix* learned = source->GetTemporalDefinition(static_cast<int>(k));
            if (t.counts[k].GetSize() > 0 && learned) {
                target->GetDefinition()->SetTemporalDefinition(static_cast<int>(k), *learned);
            }
        }
    }
}

void QUV_emRun::AddTemporalTables() {
    QUV_network& w = *work_;
    for (int h = w.GetFirstNode(); h >= 0; h = w.GetNextNode(h)) {
        QUV_intArray orders;
        if (w.GetTemporalType(h) != QUV_PLATE || w.GetTemporalOrders(h, orders) != 0 || orders.GetSize() == 0) {
            continue;
        }
        QUV_emTables::Node& t = tables_.At(h);
        if (t.counts.empty()) continue;
        const int highest = orders[orders.GetSize() - 1];
        t.prior.resize(static_cast<size_t>(highest) + 1);
        t.counts.resize(static_cast<size_t>(highest) + 1);
        for (int k : orders) {
            const QUV_doubleMatrix* table = w.GetNode(h)->GetDefinition()->GetTemporalDefinition(k);
            if (!table) continue;
            t.prior[static_cast<size_t>(k)] = *table;
            t.counts[static_cast<size_t>(k)] = QUV_doubleMatrix(table->GetDimensions(), 0.0);
        }
    }
}

int QUV_emRun::SetRecordEvidence(int r) {
    QUV_network& w = *work_;
    const int stored = data_.StoredRecord(r);
    if (dynamic_ && options_.GetAutoSlices()) w.SetSliceCount(1);
    w.ClearAllEvidence();
    for (size_t i = 0; i < values_.size(); ++i) {
        const int32_t cell = columns_[i][stored];
        if (cell < 0) continue;
        const QUV_dataMatch& m = matches_[i];
        int status = 0;
        bool sliced = false;
        if (dynamic_ && w.GetTemporalType(m.node) == QUV_PLATE) {
            if (m.slice >= w.GetSliceCount()) w.SetSliceCount(m.slice + 1);
            sliced = true;
            status = values_[i]->SetTemporalEvidence(m.slice, cell);
        } else {
            if (dynamic_ && m.slice >= w.GetSliceCount()) w.SetSliceCount(m.slice + 1);
            status = values_[i]->SetEvidence(cell);
        }
        if (status != 0) {
            std::string text = "EM: can't set evidence in record " + std::to_string(r + 1) + " for node " +
                               w.GetNode(m.node)->GetId();
            if (sliced) text += " at slice " + std::to_string(m.slice);
            w.GetLogger().Log(status, text.c_str());
        }
    }
    return dynamic_ ? UnrollWorkingCopy() : 0;
}

int QUV_emRun::UnrollWorkingCopy() {
    QUV_network& w = *work_;
    if (!unrolled_) unrolled_ = std::make_unique<QUV_network>();
    std::vector<int> mapping;
    if (const int status = w.Unroll(*unrolled_, mapping); status != 0) return status;
    unrolledFixed_ = fixed_;
    QUV_emUnrolledRefs(w, *unrolled_, mapping, tables_, false, unrolledRefs_, unrolledFixed_);
    return 0;
}
