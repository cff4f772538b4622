// The measures a validation run's results give: accuracy, confusion matrix, the result data set, ROC and
// calibration curves, and the two scores of the network against the data (validator.h).

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "core/network.h"
#include "core/work_count.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "learning/count_cache.h"
#include "learning/dataset.h"
#include "learning/progress.h"
#include "learning/validator.h"

namespace {

// Handed to float result columns on creation, and used as the height of a calibration point that
// has no records behind it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adds a result variable named base (or base_suffix), or the first of name_1, name_2, ... that is free.
int AddResultVariable(QUV_dataset& out, const std::string& base, const std::string& suffix, bool discrete) {
    const std::string name = suffix.empty() ? base : base + "_" + suffix;
    std::string free = name;
    for (int k = 1; out.FindVariable(free) >= 0; ++k) free = name + "_" + std::to_string(k);
    if (discrete) {
        out.AddIntVariable(free, -1);
    } else {
        out.AddFloatVariable(free, kNaN);
    }
    // A new variable goes to the end, so its index is the count less one. GetResultDataSet builds
    // on this: posterior columns added in a row have consecutive indices.
    return out.GetNumberOfVariables() - 1;
}

std::vector<std::string> OutcomeIds(const QUV_node& node) {
    std::vector<std::string> ids;
    const QUV_nodeDef& def = *node.GetDefinition();
    const QUV_idArray* array = def.GetOutcomeIds();
    for (int o = 0; o < def.GetNumberOfOutcomes(); ++o) {
        // An outcome without an id still takes a place, as an empty string, so that positions in
        // the list stay equal to outcome numbers.
        const char* id = array ? array->At(o) : nullptr;
        ids.emplace_back(id ? id : "");
    }
    return ids;
}

}  // namespace

int QUV_validator::ResultPosition(int node) const {
    const int c = ClassPosition(node);
    if (c < 0) return -2;
    // offsets_ has one entry per class node of the last run, so a position past its end belongs to
    // a node added since then.
    if (c >= static_cast<int>(offsets_.size())) return -4;
    return c;
}

int QUV_validator::ResultRecords() const {
    // Derived from the table and not from the data set, whose record count may have changed since
    // the run: 50 stored values at 5 a record make 10 records. Before the first run the width is 0
    // and must not divide.
    return outcomeTotal_ > 0 ? static_cast<int>(posteriors_.size() / static_cast<size_t>(outcomeTotal_)) : 0;
}

int QUV_validator::GetAccuracy(int node, int outcome, double& accuracy) const {
    const int c = ResultPosition(node);
    if (c < 0) return c;
    const std::vector<std::vector<int>>& m = confusion_[static_cast<size_t>(c)];
    if (outcome < 0 || outcome >= static_cast<int>(m.size())) return -2;
    const std::vector<int>& row = m[static_cast<size_t>(outcome)];
    // Starting from 0.0 makes the total a double, so the division below is not an integer one: a
    // row of 6 and 2 gives 0.75 for outcome 0.
    const double total = std::accumulate(row.begin(), row.end(), 0.0);
    accuracy = row[static_cast<size_t>(outcome)] / total;
    return 0;
}

int QUV_validator::GetConfusionMatrix(int node, std::vector<std::vector<int>>& matrix) const {
    const int c = ResultPosition(node);
    if (c < 0) return c;
    matrix = confusion_[static_cast<size_t>(c)];
    return 0;
}

void QUV_validator::GetResultDataSet(QUV_dataset& out) const {
    out = *data_;
    // A class node deleted (or replaced in its slot) since the run has no name and no outcomes to give
    // its columns: its results are left out, and "class" ranks the class nodes that remain.
    std::vector<int> kept;
    for (size_t c = 0; c < offsets_.size(); ++c) {
        if (net_->NamesNode(classNodes_[c], classSerials_[c])) kept.push_back(static_cast<int>(c));
    }
    const size_t results = kept.size();
    // The smaller count is used because the data set may have grown or shrunk since the run;
    // neither the table nor the columns may be read past their end.
    const int n = std::min(RecordCount(), ResultRecords());
    int classColumn = -1;
    if (results >= 2) {
        classColumn = AddResultVariable(out, "class", "", true);
        std::vector<std::string> names;
        for (int c : kept) names.emplace_back(net_->GetNode(classNodes_[static_cast<size_t>(c)])->GetId());
        out.SetStateNames(classColumn, names);
    }
    std::vector<int> firstColumn(results), predictedColumn(results);
    for (size_t k = 0; k < results; ++k) {
        const size_t c = static_cast<size_t>(kept[k]);
        const QUV_node& node = *net_->GetNode(classNodes_[c]);
        const std::string id = node.GetId();
        std::vector<std::string> outcomes = OutcomeIds(node);
        // The row's width was fixed by the run. If the node's outcomes have changed since, the
        // names are cut or padded with empty ones to fit it.
        outcomes.resize(static_cast<size_t>(outcomeCounts_[c]));
        // Taken before the posterior columns are added, so it is the index the first of them will
        // get; outcome o then sits at this index plus o.
        firstColumn[k] = out.GetNumberOfVariables();
        for (const std::string& o : outcomes) AddResultVariable(out, id, o, false);
        predictedColumn[k] = AddResultVariable(out, id, "predicted", true);
        out.SetStateNames(predictedColumn[k], outcomes);
    }
    for (int r = 0; r < n; ++r) {
        // The value is an index into kept and not a class-node position, which fits the state
        // names set above from the same list. It is -1 when no class node has a prediction for the
        // record.
        if (classColumn >= 0) out.SetInt(classColumn, r, MostConfidentAmong(kept.data(), results, r));
        for (size_t k = 0; k < results; ++k) {
            const int c = kept[k];
            const int count = outcomeCounts_[static_cast<size_t>(c)];
            const double* row = Row(c, r);
            // Rows that were never filled hold -1 and leave their cells as they were created. The
            // negated form also turns away a NaN, which a plain test for less than 0 would let
            // through.
            if (!(row[0] >= 0.0)) continue;
            for (int o = 0; o < count; ++o) out.SetFloat(firstColumn[k] + o, r, static_cast<float>(row[o]));
            out.SetInt(predictedColumn[k], r, PredictFrom(row, count));
        }
    }
}

// Sorts the records by ascending posterior of one outcome. Unusable records get the key -1 and so
// gather at the front, and out.first tells the curve methods where the usable ones begin.
int QUV_validator::GetSortedRecords(int node, int outcome, Sorted& out) const {
    const int c = ClassPosition(node);
    if (c < 0) return -30;
    if (c >= static_cast<int>(offsets_.size())) return -4;
    if (outcome < 0 || outcome >= outcomeCounts_[static_cast<size_t>(c)]) return -2;
    const int column = FirstMatchColumn(node);
    // Checked again here because the data set may have changed since the run.
    if (column < 0 || column >= data_->GetNumberOfVariables() || !data_->IsDiscrete(column)) return -2;
    const int n = std::min(RecordCount(), ResultRecords());
    const int32_t missing = data_->GetVariable(column).missingInt;
    const int outcomes = outcomeCounts_[static_cast<size_t>(c)];
    std::vector<double> key(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const double p = Row(c, r)[outcome];
        const int32_t cell = data_->GetInt(column, r);
        // An actual value that is no outcome of the node, or a record without a prediction, takes no part.
        const bool foreign = cell != missing && (cell < 0 || cell >= outcomes);
        const double* row = Row(c, r);
        // A NaN must not reach the sort, whose comparison would no longer be a consistent order,
        // so a posterior that is not finite also becomes -1. A missing actual value does not
        // exclude the record here: GetROC skips it later, while the calibration curves count it as
        // a record without a hit.
        key[static_cast<size_t>(r)] = (std::isfinite(p) && !foreign && PredictFrom(row, outcomes) >= 0) ? p : -1.0;
    }
    out.order.resize(static_cast<size_t>(n));
    std::iota(out.order.begin(), out.order.end(), 0);
    std::sort(out.order.begin(), out.order.end(), [&key](int a, int b) {
        const double ka = key[static_cast<size_t>(a)];
        const double kb = key[static_cast<size_t>(b)];
        // Equal posteriors are ordered by record number because std::sort promises no order among
        // equals; the result is then the same on every call.
        return ka < kb || (ka == kb && a < b);
    });
    int first = 0;
    while (first < n && !(key[static_cast<size_t>(out.order[static_cast<size_t>(first)])] >= 0.0)) ++first;
    // Keys -1, -1, 0.2 give first = 2. If no key reaches 0 there is nothing to draw, and position,
    // column and first stay unset.
    if (first >= n) return -3;
    out.position = c;
    out.column = column;
    out.first = first;
    return 0;
}

int QUV_validator::GetROC(int node, int outcome, std::vector<Point>& points, std::vector<double>& thresholds,
                          double& area) const {
    Sorted s;
    const int status = GetSortedRecords(node, outcome, s);
    if (status != 0) return status;
    points.clear();
    thresholds.clear();
    // The records arrive in ascending order of posterior, so both lists come out sorted and the
    // loop below can walk them side by side without searching.
    std::vector<double> positives, negatives;
    for (size_t i = static_cast<size_t>(s.first); i < s.order.size(); ++i) {
        const int r = s.order[i];
        const int actual = ActualOutcome(s.position, s.column, r);
        if (actual < 0) continue;
        const double p = Row(s.position, r)[outcome];
        (actual == outcome ? positives : negatives).push_back(p);
    }
    const double total[2] = {static_cast<double>(negatives.size()), static_cast<double>(positives.size())};
    size_t ip = 0, in = 0;
    // Starts below all usable posteriors, so the first round passes no record and its point covers
    // all of them.
    double t = -1.0;
    while (true) {
        while (ip < positives.size() && positives[ip] <= t) ++ip;
        while (in < negatives.size() && negatives[in] <= t) ++in;
        if (ip == positives.size() && in == negatives.size()) break;
        if (ip == positives.size()) {
            t = negatives[in];
        } else if (in == negatives.size()) {
            t = positives[ip];
        } else {
            t = std::min(positives[ip], negatives[in]);
        }
        // ip and in count the records below t, so each rate is the share at or above it. Positives
        // 0.4, 0.8 and negatives 0.2, 0.4 give (1, 1) at 0.2, (0.5, 1) at 0.4 and (0, 0.5) at 0.8.
        points.emplace_back((total[0] - static_cast<double>(in)) / total[0], (total[1] - static_cast<double>(ip)) / total[1]);
        thresholds.push_back(t);
    }
    // With negatives present the first point already has x = 1, because none has been passed yet.
    // Without any, x is 0 / 0, a NaN, which the negated comparison catches. Each insertion into
    // points has its partner in thresholds to keep the two parallel.
    if (!points.empty() && !(points.front().first == 1.0)) {
        points.insert(points.begin(), Point(1.0, 1.0));
        thresholds.insert(thresholds.begin(), 0.0);
    }
    points.emplace_back(0.0, 0.0);
    thresholds.push_back(1.0);
    area = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const auto [x1, y1] = points[i - 1];
        const auto [x2, y2] = points[i];
        // The lower height plus half the difference is the trapezoid's mean height. x falls along
        // the list, hence the absolute width. For the four records of the example above the strips
        // are 0.5, 0.375 and 0, together 0.875.
        area += (std::min(y1, y2) + std::fabs(y2 - y1) / 2.0) * std::fabs(x2 - x1);
    }
    return 0;
}

int QUV_validator::GetCalibrationCurveB(int node, int outcome, int binCount, std::vector<Point>& points,
                                        double& statistic) const {
    Sorted s;
    int status = GetSortedRecords(node, outcome, s);
    if (status != 0) return status;
    if (binCount < 0) return -2;
    points.clear();
    statistic = 0.0;
    const long long valid = static_cast<long long>(s.order.size()) - s.first;
    auto posterior = [&](size_t i) {
        return Row(s.position, s.order[i])[outcome];
    };
    // With more bins than records every record has a bin of its own and the others stay empty, which is
    // what as many bins as records give: the walk follows the records, not the count asked for.
    const long long bins = std::min<long long>(binCount, valid);
    for (long long f = 0; f < bins; ++f) {
        ++QUV_workCount::calibrationSteps;
        // Neighbouring bins share a bound, so no usable record is lost or taken twice. Seven
        // records in 3 bins are cut at 0, 2, 4 and 7, which makes sizes 2, 2 and 3.
        const size_t lo = static_cast<size_t>(s.first + valid * f / bins);
        const size_t hi = static_cast<size_t>(s.first + valid * (f + 1) / bins);
        // More bins than records leaves some empty: they have no step to draw and nothing to test.
        if (lo == hi) continue;
        double hits = 0.0;
        double sum = 0.0;
        for (size_t i = lo; i < hi; ++i) {
            if (ActualOutcome(s.position, s.column, s.order[i]) == outcome) hits += 1.0;
            sum += posterior(i);
        }
        const double m = static_cast<double>(hi - lo);
        // Two points at the same height draw the step. The bin is sorted, so its first and last
        // records hold its lowest and highest posterior.
        points.emplace_back(posterior(lo), hits / m);
        points.emplace_back(posterior(hi - 1), hits / m);
        // The sum of posteriors is the expected number of hits. Four records with sum 2 and 3 hits
        // add 1 / ((1 - 0.5) * 2) = 1.
        statistic += (sum - hits) * (sum - hits) / ((1.0 - sum / m) * sum);
    }
    return 0;
}

int QUV_validator::GetCalibrationCurveMA(int node, int outcome, int window, std::vector<Point>& points) const {
    Sorted s;
    const int status = GetSortedRecords(node, outcome, s);
    if (status != 0) return status;
    points.clear();
    struct Group {
        double posterior;
        double records;
        double hits;
    };
    std::vector<Group> groups;
    for (size_t i = static_cast<size_t>(s.first); i < s.order.size(); ++i) {
        const int r = s.order[i];
        const double p = Row(s.position, r)[outcome];
        // Sorting has put equal posteriors next to each other, so comparing with the last group is
        // enough to merge them.
        if (groups.empty() || groups.back().posterior != p) groups.push_back(Group{p, 0.0, 0.0});
        groups.back().records += 1.0;
        if (ActualOutcome(s.position, s.column, r) == outcome) groups.back().hits += 1.0;
    }
    const long long g = static_cast<long long>(groups.size());
    // Running totals make each window two subtractions, whatever its width; the counts are whole
    // numbers, which doubles add exactly, so the sums are those of adding the window's groups.
    std::vector<double> hitsBefore(static_cast<size_t>(g) + 1, 0.0), recordsBefore(static_cast<size_t>(g) + 1, 0.0);
    for (long long j = 0; j < g; ++j) {
        // Entry j holds the total of the groups before j. The groups lo to hi therefore sum to
        // entry hi + 1 less entry lo, which is why both lists are one longer than groups.
        hitsBefore[static_cast<size_t>(j) + 1] = hitsBefore[static_cast<size_t>(j)] + groups[static_cast<size_t>(j)].hits;
        recordsBefore[static_cast<size_t>(j) + 1] =
            recordsBefore[static_cast<size_t>(j)] + groups[static_cast<size_t>(j)].records;
    }
    for (long long i = 0; i < g; ++i) {
        ++QUV_workCount::calibrationSteps;
        const long long lo = std::max(0LL, i - window);
        const long long hi = std::min(i + window, g - 1);
        // Happens only for a negative window: with -1, lo is i + 1 and hi is i - 1. The point is
        // kept with a NaN height so that there is still one per group.
        if (lo > hi) {
            points.emplace_back(groups[static_cast<size_t>(i)].posterior, kNaN);
            continue;
        }
        const double hits = hitsBefore[static_cast<size_t>(hi) + 1] - hitsBefore[static_cast<size_t>(lo)];
        const double records = recordsBefore[static_cast<size_t>(hi) + 1] - recordsBefore[static_cast<size_t>(lo)];
        // Hits and records are summed before dividing, so large groups weigh more. Groups of 2, 1
        // and 3 records with 0, 1 and 3 hits and a window of 1 give the middle group 4 / 6, and
        // the first, whose window is cut off at the edge, 1 / 3.
        points.emplace_back(groups[static_cast<size_t>(i)].posterior, hits / records);
    }
    return 0;
}

int QUV_validator::CalcLogLikelihood(double& out, QUV_progress* progress) const {
    if (CheckMatches() != 0) return -2;
    QUV_network copy(*net_, 0);
    copy.SetAutoUpdate(false);
    out = 0.0;
    const int n = RecordCount();
    for (int r = 0; r < n; ++r) {
        if (progress && !progress->Tick(nullptr, r * 100.0 / n)) return -99;
        copy.ClearAllEvidence();
        for (const QUV_dataMatch& m : matches_) {
            // A missing cell gives no evidence, so the probability below covers only the values
            // the record has. Class nodes are entered like any other node here, unlike in
            // TestRecord.
            if (data_->IsMissing(m.column, r)) continue;
            const int32_t cell = data_->GetInt(m.column, r);
            QUV_node* node = copy.GetNode(m.node);
            const int status = node->GetValue()->SetEvidence(cell);
            if (status != 0) {
                const std::string text = "Can't instantiate data record #" + std::to_string(r + 1) + "; error " +
                                         std::to_string(status) + " during SetEvidence(" + std::to_string(cell) +
                                         ") on node " + node->GetId();
                copy.GetLogger().Log(status, text.c_str());
                // One failed record ends the calculation, where Test would go on: a sum that lacks
                // a record could not be compared with another. out then holds the sum of the
                // records before it.
                return status;
            }
        }
        double p = 0.0;
        if (copy.CalcProbEvidence(p) != 0) return -42;
        // Adding logarithms avoids the underflow that a product over many records would run into.
        // Probabilities 0.5 and 0.25 add up to ln 0.125, about -2.08.
        out += std::log(p);
    }
    return 0;
}

int QUV_validator::CalcStructureScore(double& out, QUV_progress* progress) const {
    if (CheckMatches() != 0) return -2;
    for (const QUV_dataMatch& m : matches_) {
        if (data_->HasMissingValues(m.column)) return -4;
        // The counts index by cell value, so a code that names no state is as unusable as a missing one.
        if (data_->CheckStateCodes(m.column, nullptr) != 0) return -4;
    }
    // Indexed by node handle, so the size follows the last handle and not the number of nodes. The
    // maximum keeps it from going negative.
    std::vector<int> columnOf(static_cast<size_t>(std::max(net_->GetLastNode() + 1, 0)), -1);
    for (const QUV_dataMatch& m : matches_) {
        // The first match of a node wins, as in FirstMatchColumn.
        if (columnOf[static_cast<size_t>(m.node)] < 0) columnOf[static_cast<size_t>(m.node)] = m.column;
    }
    // This pass makes sure that every node has a column before any counting, so the scoring loop
    // can look up parents without testing for -1. live also serves as the divisor for the
    // progress.
    int live = 0;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        // A node without a column has no counts to score.
        if (columnOf[static_cast<size_t>(h)] < 0) return -2;
        ++live;
    }
    QUV_countCache counts(*data_);
    const double records = counts.GetNumberOfRecords();
    out = 0.0;
    int done = 0;
    std::vector<int> vars, cells, configs;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h), ++done) {
        if (progress && !progress->Tick(nullptr, done * 100.0 / live)) return -99;
        const int column = columnOf[static_cast<size_t>(h)];
        vars.assign(1, column);
        double q = 1.0;
        for (int parent : net_->GetNode(h)->GetParents()) {
            const int pc = columnOf[static_cast<size_t>(parent)];
            // Parents that share a column with each other or with the node itself enter once;
            // otherwise q would count parent configurations that cannot occur.
            if (std::find(vars.begin(), vars.end(), pc) != vars.end()) continue;
            vars.push_back(pc);
            q *= counts.arities[static_cast<size_t>(pc)];
        }
        // The child's own column is among vars, and sorting moves it from the front, so it is
        // passed separately as well.
        std::sort(vars.begin(), vars.end());
        counts.GetFamilyCounts(vars, column, cells, configs);
        double score = 0.0;
        // Summing k ln k over the cells and subtracting j ln j over the parent configurations
        // equals summing k ln(k / j). Without parents, counts 3 and 1 give 3 ln 3 - 4 ln 4, about
        // -2.25. Both lists must hold positive counts, as 0 times ln 0 is a NaN.
        for (int k : cells) score += k * std::log(static_cast<double>(k));
        for (int j : configs) score -= j * std::log(static_cast<double>(j));
        const double r = counts.arities[static_cast<size_t>(column)];
        // The penalty is half of ln N for each free parameter, r - 1 for every parent
        // configuration. With r = 3, q = 4 and 100 records it is 4 ln 100, about 18.4. An empty
        // data set has no logarithm to take.
        if (records > 0) score -= (r - 1.0) * q / 2.0 * std::log(records);
        out += score;
    }
    return 0;
}

int QUV_validator::GetPosteriors(int node, int record, std::vector<double>& out) const {
    const int c = ResultPosition(node);
    if (c < 0) return c;
    if (record < 0 || record >= ResultRecords()) return -2;
    const double* row = Row(c, record);
    // A record that got no posteriors in the run still answers 0, with -1 in every place, so
    // callers have to look at the values.
    out.assign(row, row + outcomeCounts_[static_cast<size_t>(c)]);
    return 0;
}

std::pair<int, double> QUV_validator::GetPredictedOutcome(int node, int record) const {
    const int c = ResultPosition(node);
    if (c < 0) return {-2, 0.0};
    return GetPredictedOutcomeAt(c, record);
}

// Works by position and never asks the network, so it also answers for a class node that has been
// deleted since the run.
std::pair<int, double> QUV_validator::GetPredictedOutcomeAt(int position, int record) const {
    if (position < 0 || position >= static_cast<int>(offsets_.size())) return {-2, 0.0};
    if (record < 0 || record >= ResultRecords()) return {-2, 0.0};
    const double* row = Row(position, record);
    const int p = PredictFrom(row, outcomeCounts_[static_cast<size_t>(position)]);
    return {p, p >= 0 ? row[p] : -1.0};
}

int QUV_validator::GetMostConfidentClassIndex(int record) const {
    // The count comes from offsets_ and not from classNodes_, which leaves out class nodes added
    // after the run.
    return MostConfidentAmong(nullptr, offsets_.size(), record);
}

int QUV_validator::MostConfidentAmong(const int* positions, size_t count, int record) const {
    double best = -0.5;
    int winner = -1;
    for (size_t k = 0; k < count; ++k) {
        const auto [p, v] = GetPredictedOutcomeAt(positions ? positions[k] : static_cast<int>(k), record);
        if (p < 0) continue;
        if (v > best) {
            best = v;
            // The result is the index into the list that was passed: with positions 0 and 2 and
            // predictions of 0.6 and 0.9 it is 1, not 2. The strict comparison gives a tie to the
            // earlier entry.
            winner = static_cast<int>(k);
        }
    }
    return winner;
}

int QUV_validator::GetMostConfidentClassNode(int record) const {
    const int c = GetMostConfidentClassIndex(record);
    // The index can be used on classNodes_ directly, because class nodes are only ever appended
    // and those of the last run keep their places.
    return c < 0 ? -2 : classNodes_[static_cast<size_t>(c)];
}

int QUV_validator::GetOutcomeCount(int position) const {
    if (position < 0 || position >= static_cast<int>(outcomeCounts_.size())) return -2;
    return outcomeCounts_[static_cast<size_t>(position)];
}

int QUV_validator::GetPosteriorIndex(int position, int record) const {
    // The same formula as RowIndex, but in int and without range checks, so the caller must pass a
    // position the last run covered. With a width of 5 and offset 3, record 4 gives 23.
    return record * outcomeTotal_ + offsets_[static_cast<size_t>(position)];
}
