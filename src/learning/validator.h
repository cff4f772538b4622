#pragma once

// QUV_validator: how well a discrete network predicts chosen nodes (the class nodes) of a data set.
//
// A run fills, for every record r and every class node c, the posterior P(c = o | the record's other
// matched values) at row r, column offset(c) + o of one table (-1 where nothing was computed), and one
// confusion matrix per class node (rows: actual outcome from the data, columns: predicted outcome).
// - Test evaluates the network as it is, on every record.
// - KFold splits the records into k folds (optionally shuffled by a seed), re-learns a copy of the
//   network by EM on all folds but one and evaluates that copy on the held-out fold; LeaveOneOut is
//   KFold with one record per fold and no shuffling.
// Every run works on a network copy made once per run (Test) or once per fold (KFold) and reused for all
// its records, so the network's tables, evidence and targets are never changed.
//
// Predicted outcome: the first strictly greatest posterior above -1, else -1 (no prediction).
// A record whose actual class value lies outside the node's outcomes, or that has no prediction, counts
// in no confusion matrix and no curve.
//
// The network and the data set are borrowed and must outlive the validator. Matches are checked when a
// run starts (live node, column in range and discrete), since the caller may have changed the network
// or the data set after handing them over; a stale match fails the run with -2 instead of indexing
// either.
//
// Status codes of the runs (messages in the network's logger): -3 "No class nodes specified"; -1
// "Invalid fold count: <k> for <n> records; the count must be <n> (one record a fold) or lie within
// 2..<n/2>"; EM's code with "EM failed during cross validation"; -2 a stale match or class
// node ("A matched, fixed or class node was deleted or replaced since it was given"); -51 a class node
// of a kind without outcomes ("Class node '<id>' has no outcomes"); -99 the progress hook answered false. A record
// that fails (evidence, target, update, value) is logged as "Can't instantiate data record #<r+1>;
// error <code> during <operation>" and skipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "learning/data_match.h"

class QUV_dataset;
class QUV_em;
class QUV_network;
class QUV_progress;

class QUV_validator {
public:
    using Point = std::pair<double, double>;

    // Keeps both pointers; copies the matches and, when given, the fixed-node list.
    QUV_validator(QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                  const std::vector<int>* fixedNodes);

    // 0 when every match still names the node it named when given and a discrete column of the data
    // set, else -2.
    int CheckMatches() const;

    // 0; -2 a handle that names no live node; -32 already a class node; -30 no match names the node.
    int AddClassNode(int node);
    const std::vector<int>& GetClassNodes() const { return classNodes_; }

    int Test(QUV_progress* progress);
    // k = N, or 2 <= k <= N / 2. seed > 0 shuffles reproducibly, 0 from the clock, < 0 not at all; the
    // records keep their order when k = N.
    int KFold(const QUV_em& em, int foldCount, int seed, QUV_progress* progress);
    int LeaveOneOut(const QUV_em& em, QUV_progress* progress);
    // Fills the results from float columns named <node id>_<outcome id> without inference: -3, -2 when a
    // column or a class node's match is missing.
    int TestFromPosteriorColumns();
    // The fold KFold tested the record in; -2 before any KFold or for a record outside the list.
    int GetFoldIndex(int record) const;

    // ---- measures (validator_measures.cpp) ----
    // Class-node results: -2 not a class node, -4 no results for it (added after the last run).
    // M[o][o] / sum of row o (NaN for an empty row).
    int GetAccuracy(int node, int outcome, double& accuracy) const;
    int GetConfusionMatrix(int node, std::vector<std::vector<int>>& matrix) const;
    // A copy of the data set with, after its own variables: "class" (two or more class nodes: the most
    // confident one), then per class node its posteriors <id>_<outcome> and <id>_predicted. A name that
    // is taken gets "_1", "_2", ... appended. A class node deleted since the run is left out.
    void GetResultDataSet(QUV_dataset& out) const;
    // Curves over the records sorted by the posterior of the outcome (ties by record). Codes: -30 not a
    // class node, -4 no results, -2 no match for the node, -3 no record with a posterior.
    // ROC: (false-positive rate, true-positive rate) for every distinct posterior as threshold, ascending,
    // led by (1, 1) and closed by (0, 0); area by the trapezoid rule.
    int GetROC(int node, int outcome, std::vector<Point>& points, std::vector<double>& thresholds,
               double& area) const;
    // binCount bins of equal size; each non-empty bin draws a step from its lowest to its highest
    // posterior at its observed frequency and adds (S - n)^2 / ((1 - S/m) S) to the Hosmer-Lemeshow
    // statistic. -2 for a negative bin count.
    int GetCalibrationCurveB(int node, int outcome, int binCount, std::vector<Point>& points,
                             double& statistic) const;
    // One point per distinct posterior: the observed frequency over the window of neighbouring groups.
    int GetCalibrationCurveMA(int node, int outcome, int window, std::vector<Point>& points) const;
    // Sum over records of ln P(record's matched values): 0; -42 a failed probability of evidence; a
    // record's evidence code; -99.
    int CalcLogLikelihood(double& out, QUV_progress* progress) const;
    // Sum over nodes of the family log-likelihood minus (r - 1) q / 2 ln N: 0; -4 a matched column with
    // missing cells or a cell that names no state; -2 a node without a match; -99.
    int CalcStructureScore(double& out, QUV_progress* progress) const;

    // ---- single results ----
    int GetPosteriors(int node, int record, std::vector<double>& out) const;
    // (outcome, posterior); outcome -2 when not a class node (or no results), -1 when none exceeds -1.
    std::pair<int, double> GetPredictedOutcome(int node, int record) const;
    std::pair<int, double> GetPredictedOutcomeAt(int position, int record) const;
    int GetMostConfidentClassNode(int record) const;
    int GetMostConfidentClassIndex(int record) const;
    int GetOutcomeCount(int position) const;
    int GetPosteriorIndex(int position, int record) const;

private:
    struct Sorted {
        std::vector<int> order;
        int position = -1;
        int column = -1;
        int first = 0;
    };

    int RecordCount() const;
    // The record's posteriors of the class node at the position (its outcome count of values).
    size_t RowIndex(int position, int record) const {
        return static_cast<size_t>(record) * static_cast<size_t>(outcomeTotal_) + offsets_[static_cast<size_t>(position)];
    }
    double* Row(int position, int record) { return posteriors_.data() + RowIndex(position, record); }
    const double* Row(int position, int record) const { return posteriors_.data() + RowIndex(position, record); }
    // The number of records the last run filled in.
    int ResultRecords() const;
    int PrepareResults();
    // Re-checks the stored matches, fixed nodes and class nodes against the network and the data set:
    // 0, or -2 when a node was deleted since it was given (a new node in its slot is another node).
    int CheckHandles() const;
    int TestRecord(QUV_network& copy, int record);
    // The position of the class node that the handle names now, -1 when it is none.
    int ClassPosition(int node) const;
    // -2 not a class node, -4 no results.
    int ResultPosition(int node) const;
    int FirstMatchColumn(int node) const;
    // The actual outcome of the record for the class node at the position, -1 when missing or outside
    // the node's outcomes.
    int ActualOutcome(int position, int column, int record) const;
    int PredictFrom(const double* posteriors, int count) const;
    int GetSortedRecords(int node, int outcome, Sorted& out) const;
    // For the record, the index k of the first strictly most confident prediction among the class
    // positions positions[0 .. count), or 0 .. count when positions is null; -1 when none predicts.
    int MostConfidentAmong(const int* positions, size_t count, int record) const;
    void Count(int position, int actual, int predicted);

    QUV_network* net_;
    QUV_dataset* data_;
    std::vector<QUV_dataMatch> matches_;
    std::vector<int> fixedNodes_;
    std::vector<int> classNodes_;
    // The serial of each match's, fixed node's and class node's node when it was given.
    std::vector<std::uint64_t> matchSerials_;
    std::vector<std::uint64_t> fixedSerials_;
    std::vector<std::uint64_t> classSerials_;
    std::vector<int> offsets_;
    // Outcome counts of the class nodes at the last run.
    std::vector<int> outcomeCounts_;
    std::vector<int> folds_;
    int outcomeTotal_ = 0;
    std::vector<double> posteriors_;
    std::vector<std::vector<std::vector<int>>> confusion_;
};
