/*
 * Runs a network over data records and stores what it predicts, so that later queries need no
 * inference. Class nodes must be added before a run. A run first calls PrepareResults, which
 * checks the stored handles and sizes the shared tables posteriors_ and confusion_; TestRecord
 * then fills them one record at a time from a network copy. Test uses one copy throughout, while
 * KFold narrows the data set to the training records, teaches a new copy and restores the data set
 * before testing. TestFromPosteriorColumns takes the posteriors from data columns instead. Results
 * are filed by class-node position, not by handle.
 */
#include "learning/validator.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/random_generator.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning/progress.h"

QUV_validator::QUV_validator(QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                             const std::vector<int>* fixedNodes)
    : net_(&net), data_(&data), matches_(matches) {
    if (fixedNodes) fixedNodes_ = *fixedNodes;
    // A handle can pass to another node after a deletion, so each one is stored with the serial
    // its node has now, and NamesNode compares the two later. The serial lists run parallel to
    // matches_ and fixedNodes_: entry i of one belongs to entry i of the other.
    for (const QUV_dataMatch& m : matches_) matchSerials_.push_back(net.GetNodeSerial(m.node));
    for (int node : fixedNodes_) fixedSerials_.push_back(net.GetNodeSerial(node));
}

int QUV_validator::CheckMatches() const {
    for (size_t i = 0; i < matches_.size(); ++i) {
        const QUV_dataMatch& m = matches_[i];
        if (!net_->NamesNode(m.node, matchSerials_[i])) return -2;
        // The range tests stand before IsDiscrete so that it is asked only about a column that
        // exists.
        if (m.column < 0 || m.column >= data_->GetNumberOfVariables() || !data_->IsDiscrete(m.column)) return -2;
    }
    return 0;
}

int QUV_validator::CheckHandles() const {
    if (CheckMatches() != 0) return -2;
    for (size_t i = 0; i < fixedNodes_.size(); ++i) {
        if (!net_->NamesNode(fixedNodes_[i], fixedSerials_[i])) return -2;
    }
    for (size_t i = 0; i < classNodes_.size(); ++i) {
        if (!net_->NamesNode(classNodes_[i], classSerials_[i])) return -2;
    }
    return 0;
}

int QUV_validator::AddClassNode(int node) {
    if (!net_->IsValidHandle(node)) return -2;
    // By handle: a class node deleted since, whose slot this node took, still holds the handle.
    if (std::find(classNodes_.begin(), classNodes_.end(), node) != classNodes_.end()) return -32;
    // A class node needs a match because its actual outcome is read from the matched column.
    const bool matched =
        std::any_of(matches_.begin(), matches_.end(), [node](const QUV_dataMatch& m) { return m.node == node; });
    if (!matched) return -30;
    // offsets_ is left alone here, so until the next run the new node's position lies past its
    // end; ResultPosition answers -4 on that ground.
    classNodes_.push_back(node);
    classSerials_.push_back(net_->GetNodeSerial(node));
    return 0;
}

// Comparing the serial as well as the handle keeps a node that moved into a deleted class node's
// slot from inheriting its results.
int QUV_validator::ClassPosition(int node) const {
    for (size_t i = 0; i < classNodes_.size(); ++i) {
        if (classNodes_[i] == node && net_->NamesNode(node, classSerials_[i])) return static_cast<int>(i);
    }
    return -1;
}

int QUV_validator::RecordCount() const { return data_->GetNumberOfRecords(); }

int QUV_validator::GetFoldIndex(int record) const {
    if (record < 0 || record >= static_cast<int>(folds_.size())) return -2;
    return folds_[static_cast<size_t>(record)];
}

int QUV_validator::PrepareResults() {
    if (classNodes_.empty()) return net_->GetLogger().Log(-3, "No class nodes specified");
    if (CheckHandles() != 0) {
        return net_->GetLogger().Log(-2, "A matched, fixed or class node was deleted or replaced since it was given");
    }
    // Kinds without outcomes answer a status (-51) for the count; the last results stay.
    for (int node : classNodes_) {
        const QUV_node* classNode = net_->GetNode(node);
        const int outcomes = classNode->GetDefinition()->GetNumberOfOutcomes();
        if (outcomes < 0) {
            return net_->GetLogger().LogFormat(outcomes, "Class node '%s' has no outcomes", classNode->GetId());
        }
    }
    // Nothing is cleared until all class nodes have passed the checks. The loop below then lays
    // the nodes side by side in a record's row: with 3 and 2 outcomes the offsets are 0 and 3 and
    // the row is 5 wide, so the second node's values for record 2 start at 2 * 5 + 3 = 13.
    offsets_.clear();
    outcomeCounts_.clear();
    confusion_.clear();
    outcomeTotal_ = 0;
    for (int node : classNodes_) {
        const int outcomes = net_->GetNode(node)->GetDefinition()->GetNumberOfOutcomes();
        offsets_.push_back(outcomeTotal_);
        outcomeCounts_.push_back(outcomes);
        outcomeTotal_ += outcomes;
        confusion_.emplace_back(static_cast<size_t>(outcomes), std::vector<int>(static_cast<size_t>(outcomes), 0));
    }
    // The -1 marks a value as not computed, and PredictFrom finds no prediction in a row of them.
    // Both factors are widened before multiplying, since records times outcomes can exceed an int.
    posteriors_.assign(static_cast<size_t>(RecordCount()) * static_cast<size_t>(outcomeTotal_), -1.0);
    return 0;
}

// Posteriors 0.2, 0.4, 0.4 give outcome 1, as a tie keeps the earlier one. A NaN compares false
// and is passed over.
int QUV_validator::PredictFrom(const double* posteriors, int count) const {
    double best = -1.0;
    int index = -1;
    for (int o = 0; o < count; ++o) {
        if (posteriors[o] > best) {
            best = posteriors[o];
            index = o;
        }
    }
    return index;
}

int QUV_validator::ActualOutcome(int position, int column, int record) const {
    const int32_t cell = data_->GetInt(column, record);
    // The missing code is tested before the range because nothing here keeps it outside the
    // outcome numbers. The range itself comes from outcomeCounts_, so PrepareResults must have
    // run.
    if (cell == data_->GetVariable(column).missingInt) return -1;
    return cell >= 0 && cell < outcomeCounts_[static_cast<size_t>(position)] ? cell : -1;
}

void QUV_validator::Count(int position, int actual, int predicted) {
    // A value outside the outcomes, or a record without a prediction, has no cell to count in.
    if (actual < 0 || predicted < 0) return;
    ++confusion_[static_cast<size_t>(position)][static_cast<size_t>(actual)][static_cast<size_t>(predicted)];
}

namespace {

// Logs the record counted from 1 and hands the code back, so that a caller can log and return in
// one statement.
int LogRecordFailure(QUV_network& copy, int record, int code, const std::string& operation) {
    const std::string text = "Can't instantiate data record #" + std::to_string(record + 1) + "; error " +
                             std::to_string(code) + " during " + operation;
    copy.GetLogger().Log(code, text.c_str());
    return code;
}

}  // namespace

// The copy runs with relevance off (the callers see to it): every record replaces the whole evidence,
// and with relevance on each piece of it would walk the network to invalidate values and propagate
// deterministic outcomes, and each update would reduce the network anew, which costs more than the
// belief update itself. The posteriors are the same; evidence the tables make impossible is then
// refused by the update instead of by the evidence step.
int QUV_validator::TestRecord(QUV_network& copy, int record) {
    // The copy is reused, so what the previous record set has to go first: a cell missing in this
    // record would otherwise keep the earlier record's value as evidence.
    copy.ClearAllEvidence();
    copy.ClearAllTargets();
    for (const QUV_dataMatch& m : matches_) {
        if (data_->IsMissing(m.column, record)) continue;
        QUV_node* node = copy.GetNode(m.node);
        // A class node becomes a target and its cell is not entered, since evidence on it would
        // give away the answer. This holds for all class nodes at once, so none of them helps to
        // predict another.
        if (ClassPosition(m.node) >= 0) {
            const int status = copy.SetTarget(m.node, true);
            if (status != 0) return LogRecordFailure(copy, record, status, std::string("SetTarget on node ") + node->GetId());
        } else {
            const int32_t cell = data_->GetInt(m.column, record);
            const int status = node->GetValue()->SetEvidence(cell);
            if (status != 0) {
                return LogRecordFailure(copy, record, status,
                                        "SetEvidence(" + std::to_string(cell) + ") on node " + node->GetId());
            }
        }
    }
    const int status = copy.UpdateBeliefs();
    if (status != 0) return LogRecordFailure(copy, record, status, "UpdateBeliefs");

    // Posteriors are read in a second pass because they depend on the whole evidence, which is
    // complete only after the first. A class node whose cell is missing is passed over and its row
    // stays at -1.
    for (const QUV_dataMatch& m : matches_) {
        const int c = ClassPosition(m.node);
        if (c < 0 || data_->IsMissing(m.column, record)) continue;
        const QUV_node* node = copy.GetNode(m.node);
        const QUV_nodeVal* value = node->GetValue();
        if (!value->IsValid()) {
            return LogRecordFailure(copy, record, -2, std::string("value validity check on node ") + node->GetId());
        }
        const int outcomes = outcomeCounts_[static_cast<size_t>(c)];
        const QUV_doubleMatrix* beliefs = value->GetMatrix();
        // The copy below takes the outcome count fixed by PrepareResults, so a smaller matrix must
        // be refused before it is read past its end.
        if (!beliefs || beliefs->GetSize() < outcomes) {
            return LogRecordFailure(copy, record, -2, std::string("value validity check on node ") + node->GetId());
        }
        double* row = Row(c, record);
        std::copy(beliefs->GetData(), beliefs->GetData() + outcomes, row);
        Count(c, ActualOutcome(c, m.column, record), PredictFrom(row, outcomes));
    }
    return 0;
}

int QUV_validator::Test(QUV_progress* progress) {
    int status = PrepareResults();
    if (status != 0) return status;
    QUV_network copy(*net_, 0);
    // Messages about failed records go to the copy's logger; the redirection lets the owner of the
    // original network see them.
    copy.GetLogger().SetRedirectLogger(net_->GetLogger());
    copy.SetAutoUpdate(false);
    QUV_network::RelevanceSuspender wholeNetwork(copy);
    // Records change only evidence: the tables are read once for all their updates.
    const QUV_network::InferenceTables tables(copy);
    const int n = RecordCount();
    for (int r = 0; r < n; ++r) {
        if (progress && !progress->Tick(nullptr, r * 100.0 / n)) return -99;
        // A failed record keeps its posteriors at -1 and its message in the log; the run goes on.
        TestRecord(copy, r);
    }
    if (progress && !progress->Tick(nullptr, 100.0)) return -99;
    return 0;
}

int QUV_validator::KFold(const QUV_em& em, int foldCount, int seed, QUV_progress* progress) {
    const int n = RecordCount();
    // Apart from one record a fold, a fold must hold at least two. With 10 records the counts 2 to
    // 5 and 10 pass, while 6 to 9 are refused.
    if (!(foldCount == n || (foldCount >= 2 && foldCount <= n / 2))) {
        std::string allowed = std::to_string(n);
        if (n / 2 >= 2) allowed += " (one record a fold) or lie within 2.." + std::to_string(n / 2);
        return net_->GetLogger().Log(-1, ("Invalid fold count: " + std::to_string(foldCount) + " for " +
                                          std::to_string(n) + " records; the count must be " + allowed)
                                             .c_str());
    }
    int status = PrepareResults();
    if (status != 0) return status;
    folds_.resize(static_cast<size_t>(n), -1);

    // Folds are stretches of places in this list, so shuffling it is enough to mix them. The
    // records keep their own numbers, under which the results are stored.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (seed >= 0 && foldCount != n) QUV_randomGenerator(seed).Shuffle(order.data(), n);

    // Records are numbered through the subset the data set has now; a fold's training subset lists
    // stored records, and the original subset comes back after every EM run.
    const std::vector<int32_t>* subset = data_->GetRecordSubset();
    // The list is copied out because the loop replaces the data set's subset. hadSubset is kept
    // apart since an empty list alone could not tell an empty subset from none.
    const std::vector<int32_t> original = subset ? *subset : std::vector<int32_t>();
    const bool hadSubset = subset != nullptr;
    auto restore = [&]() {
        if (hadSubset) {
            data_->SetRecordSubset(original);
        } else {
            data_->ClearRecordSubset();
        }
    };
    auto report = [&](int fold, const char* step) {
        if (!progress) return true;
        const std::string text = "Fold " + std::to_string(fold + 1) + " of " + std::to_string(foldCount) + ": " + step;
        return progress->Tick(text.c_str(), fold * 100.0 / foldCount);
    };

    std::vector<int32_t> training;
    for (int fold = 0; fold < foldCount; ++fold) {
        if (!report(fold, "training...")) return -99;
        // Each fold ends where the next begins, so every record is held out exactly once. With 10
        // records and 3 folds the bounds are 0, 3, 6, 10, giving folds of 3, 3 and 4. The product
        // is formed in long long because fold * n can overflow an int.
        const int lo = static_cast<int>(static_cast<long long>(fold) * n / foldCount);
        const int hi = static_cast<int>(static_cast<long long>(fold + 1) * n / foldCount);
        training.clear();
        for (int i = 0; i < n; ++i) {
            // StoredRecord translates through the subset in force, so this list has to be built
            // while the original subset is in place.
            if (i < lo || i >= hi) training.push_back(data_->StoredRecord(order[static_cast<size_t>(i)]));
        }
        data_->SetRecordSubset(training);
        // A new network copy and a new learner for each fold keep what was learned from one
        // training set out of the next.
        QUV_network copy(*net_, 0);
        copy.SetAutoUpdate(false);
        QUV_em learner = em;
        status = learner.Learn(*data_, copy, matches_, fixedNodes_, nullptr, progress);
        // Restoring comes before the status is looked at, so no return leaves the data set
        // narrowed. Testing needs it too: TestRecord reads cells by the original numbering, in
        // which the held-out records exist.
        restore();
        if (status == -99) return -99;
        if (status != 0) {
            net_->GetLogger().Log(status, "EM failed during cross validation");
            return status;
        }
        if (!report(fold, "testing...")) return -99;
        QUV_network::RelevanceSuspender wholeNetwork(copy);
        // Created only after EM has finished, because the tables are read once here and must be
        // the learned ones.
        const QUV_network::InferenceTables tables(copy);
        for (int i = lo; i < hi; ++i) {
            if (progress && !progress->Tick(nullptr, -1)) return -99;
            const int record = order[static_cast<size_t>(i)];
            // Noted before the test, so a record that fails in TestRecord still has a fold.
            folds_[static_cast<size_t>(record)] = fold;
            TestRecord(copy, record);
        }
    }
    if (progress && !progress->Tick(nullptr, 100.0)) return -99;
    return 0;
}

int QUV_validator::LeaveOneOut(const QUV_em& em, QUV_progress* progress) {
    // With as many folds as records the bounds in KFold become i and i + 1, so each training set
    // lacks a single record.
    return KFold(em, RecordCount(), -1, progress);
}

int QUV_validator::TestFromPosteriorColumns() {
    int status = PrepareResults();
    if (status != 0) return status;
    std::vector<std::vector<int>> columns(classNodes_.size());
    for (size_t c = 0; c < classNodes_.size(); ++c) {
        const QUV_node* node = net_->GetNode(classNodes_[c]);
        const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds();
        for (int o = 0; o < outcomeCounts_[c]; ++o) {
            const char* outcome = ids ? ids->At(o) : nullptr;
            // A node Risk with an outcome high needs a float column Risk_high. All columns are
            // looked up before any record is read; PrepareResults has already reset the results by
            // then, so a missing column leaves them at -1.
            const int v = data_->FindVariable(std::string(node->GetId()) + "_" + (outcome ? outcome : ""));
            if (v < 0 || data_->IsDiscrete(v)) return -2;
            columns[c].push_back(v);
        }
    }
    const int n = RecordCount();
    for (int r = 0; r < n; ++r) {
        for (size_t c = 0; c < classNodes_.size(); ++c) {
            double* row = Row(static_cast<int>(c), r);
            // The values are taken as they stand, without scaling them to sum to 1.
            for (int o = 0; o < outcomeCounts_[c]; ++o) row[o] = data_->GetFloat(columns[c][static_cast<size_t>(o)], r);
            const int column = FirstMatchColumn(classNodes_[c]);
            if (column < 0) return -2;
            const int position = static_cast<int>(c);
            Count(position, ActualOutcome(position, column, r), PredictFrom(row, outcomeCounts_[c]));
        }
    }
    return 0;
}

// When several matches name the node, the earliest counts. Only handles are compared here, so the
// check for a replaced node has to happen elsewhere.
int QUV_validator::FirstMatchColumn(int node) const {
    for (const QUV_dataMatch& m : matches_) {
        if (m.node == node) return m.column;
    }
    return -1;
}
