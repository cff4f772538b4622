/*
 * Lets Python measure how well a network predicts chosen nodes of a data set. A constructor checks
 * the matches between network and data before a validator leaves it; class nodes are then added, a
 * run (plain test, leave-one-out or k-fold) fills the results kept in the engine object, and the
 * measures read them. Forms that take identifiers turn them into handles and indices first, then
 * join the function that serves the integer forms. The wrapper holds Python references to the
 * network and the data set beside the engine object. A non-zero engine status is raised with a
 * text built from the validator's class nodes, the matches or the entries a run added to the
 * network's log.
 */
#include "python/bind_validator.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/bind_records.h"
#include "python/errors.h"
#include "python/py_dataset.h"
#include "python/py_em.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Tests the wrapper's network pointer as well as the wrapper, because callers go on to pass
// self.net to the index and identifier checks or to dereference it for the log. A function here
// that needs self.net therefore goes through Engine first.
QUV_validator& Engine(PyValidator* self) {
    if (!self || !self->net) RaiseNullObject();
    return self->validator;
}

// Splits the points into two parallel lists, so x[i] and y[i] belong to one point and the order is
// kept; no points give two empty lists. stat carries the one number that goes with the curve: the
// area for ROC, the statistic for binned calibration, and 0.0 for the moving average.
PyCurve ToCurve(const std::vector<QUV_validator::Point>& points, double stat) {
    PyCurve curve;
    curve.x.reserve(points.size());
    curve.y.reserve(points.size());
    for (const auto& [x, y] : points) {
        curve.x.push_back(x);
        curve.y.push_back(y);
    }
    curve.stat = stat;
    return curve;
}

// Why a measure of a node was refused: the node is no class node, or the validator has not run since
// it became one. The validator logs nothing of its own.
std::string MeasureRefusal(PyValidator& self, int node, int status, const std::string& other) {
    // GetNode's result is dereferenced without a test, so the handle must have been validated
    // before the measure was asked; the measures do that ahead of their engine call.
    const std::string id = NodeIdText(*self.net->GetNode(node));
    const std::vector<int>& classes = self.validator.GetClassNodes();
    // Membership is tested before the status is looked at, so it wins over the other causes: a bin
    // count of -1 on a node that is no class node is reported as the missing class node, not as
    // the bad count.
    if (std::find(classes.begin(), classes.end(), node) == classes.end()) {
        return "Node '" + id + "' is no class node of the validator: add_class_node makes it one";
    }
    // A measure with a cause of its own for -2 passes that text as other and skips this branch. A
    // bin count of -1 on a listed class node thus falls through to the last line and reads "The
    // bin count -1 is negative".
    if (status == -2 && other.empty()) {
        return "Node '" + id + "' took the place of a class node deleted since it was given";
    }
    // Told apart before other is used, so a calibration curve read too early speaks of the run
    // that is still needed and not of the bin count.
    if (status == -4) return "The validator has not run since node '" + id + "' became a class node";
    return other.empty() ? "The results of node '" + id + "' give no such measure" : other;
}

// Returns silently on 0 and builds the refusal text, which looks up the node and searches the
// class nodes, only for another status. Callers put the engine call itself in the argument list,
// so their output variables have been filled by the time this returns.
void RaiseOnMeasure(PyValidator& self, int node, int status, const char* context,
                    const std::string& other = {}) {
    if (status != 0) RaiseError(status, context, MeasureRefusal(self, node, status, other));
}

// The four measures taken per node and outcome; `extra` is the bin count or window where there is one.
double Accuracy(PyValidator& self, int node, int outcome) {
    // The per-outcome measures share one order: Engine for the null checks, validation of node and
    // outcome, the engine call into local variables, then the result. Since RaiseOnMeasure throws
    // on a refusal, the initial 0.0 is not handed out as if it were a measured accuracy.
    QUV_validator& v = Engine(&self);
    OutcomeIndexValidation(self.net, node, outcome);
    double accuracy = 0.0;
    RaiseOnMeasure(self, node, v.GetAccuracy(node, outcome, accuracy), "Validator.GetAccuracy");
    return accuracy;
}

PyCurve Roc(PyValidator& self, int node, int outcome) {
    QUV_validator& v = Engine(&self);
    OutcomeIndexValidation(self.net, node, outcome);
    std::vector<QUV_validator::Point> points;
    std::vector<double> thresholds;
    double area = 0.0;
    // The engine fills the thresholds along with the points, but only the points and the area go
    // into the returned curve; the thresholds end with this call.
    RaiseOnMeasure(self, node, v.GetROC(node, outcome, points, thresholds, area), "Validator.GetROC");
    return ToCurve(points, area);
}

PyCurve CalibrationB(PyValidator& self, int node, int outcome, int bins) {
    QUV_validator& v = Engine(&self);
    OutcomeIndexValidation(self.net, node, outcome);
    std::vector<QUV_validator::Point> points;
    double statistic = 0.0;
    // The bin count is left for the engine to judge. The text about it is composed on each call
    // but shown only when neither a missing class node nor a missing run explains the status.
    RaiseOnMeasure(self, node, v.GetCalibrationCurveB(node, outcome, bins, points, statistic),
                   "Validator.GetCalibrationCurveB",
                   "The bin count " + std::to_string(bins) + " is negative");
    return ToCurve(points, statistic);
}

PyCurve CalibrationMA(PyValidator& self, int node, int outcome, int window) {
    QUV_validator& v = Engine(&self);
    OutcomeIndexValidation(self.net, node, outcome);
    std::vector<QUV_validator::Point> points;
    RaiseOnMeasure(self, node, v.GetCalibrationCurveMA(node, outcome, window, points),
                   "Validator.GetCalibrationCurveMA");
    return ToCurve(points, 0.0);
}

// Engine is called for its null checks alone, since the lookup goes through self.net. The handle
// is returned untested, so the refusal of an unknown identifier has to come from NodeIdToHandle.
int Handle(PyValidator& self, const std::string& id) {
    Engine(&self);
    return NodeIdToHandle(self.net, id);
}

// An outcome identifier has a meaning only within one node, so the handle must be known first, and
// the index found here must not be used with another node.
int Outcome(PyValidator& self, int node, const std::string& id) {
    Engine(&self);
    return OutcomeIdToIndex(self.net, node, id);
}

// Registers a per-outcome measure in the four forms: (handle, index), (id, index), (handle, outcome id),
// (id, outcome id); identifiers are turned into handles, then indices, before the measure runs. The
// docstring goes with the last form, as in DefCurveWithSize.
template <class R>
void DefOutcomeMeasure(py::class_<PyValidator>& cls, const char* name, const char* doc, R (*op)(PyValidator&, int, int)) {
    // An int argument does not convert to std::string, nor a str to int, so the types of the two
    // arguments pick the form. op is captured by value because the lambda lives on in the Python
    // class after this function has returned.
    cls.def(name, [op](PyValidator& self, int node, int outcome) { return op(self, node, outcome); }, kDocBelow,
            py::arg("node_handle"), py::arg("outcome_index"));
    cls.def(
        name, [op](PyValidator& self, const std::string& node, int outcome) { return op(self, Handle(self, node), outcome); },
        kDocBelow, py::arg("node_id"), py::arg("outcome_index"));
    cls.def(
        name,
        [op](PyValidator& self, int node, const std::string& outcome) { return op(self, node, Outcome(self, node, outcome)); },
        kDocBelow, py::arg("node_handle"), py::arg("outcome_id"));
    cls.def(
        name,
        [op](PyValidator& self, const std::string& node, const std::string& outcome) {
            // The handle is kept in a variable because it is needed twice. For ("Disease", "yes"),
            // "Disease" becomes h, "yes" is then sought among the outcomes of h, and op runs with
            // the two numbers.
            const int h = Handle(self, node);
            return op(self, h, Outcome(self, h, outcome));
        },
        doc, py::arg("node_id"), py::arg("outcome_id"));
}

// Differs from DefOutcomeMeasure in a third int that is passed on to op unchecked. Its Python
// keyword is a parameter because the curves name it differently, bin_count in one and window_size
// in the other; changing sizeName breaks callers that pass it by keyword.
void DefCurveWithSize(py::class_<PyValidator>& cls, const char* name, const char* doc, const char* sizeName,
                      PyCurve (*op)(PyValidator&, int, int, int)) {
    cls.def(
        name, [op](PyValidator& self, int node, int outcome, int size) { return op(self, node, outcome, size); }, kDocBelow,
        py::arg("node_handle"), py::arg("outcome_index"), py::arg(sizeName));
    cls.def(
        name,
        [op](PyValidator& self, const std::string& node, int outcome, int size) {
            return op(self, Handle(self, node), outcome, size);
        },
        kDocBelow, py::arg("node_id"), py::arg("outcome_index"), py::arg(sizeName));
    cls.def(
        name,
        [op](PyValidator& self, int node, const std::string& outcome, int size) {
            return op(self, node, Outcome(self, node, outcome), size);
        },
        kDocBelow, py::arg("node_handle"), py::arg("outcome_id"), py::arg(sizeName));
    cls.def(
        name,
        [op](PyValidator& self, const std::string& node, const std::string& outcome, int size) {
            const int h = Handle(self, node);
            return op(self, h, Outcome(self, h, outcome), size);
        },
        doc, py::arg("node_id"), py::arg("outcome_id"), py::arg(sizeName));
}

void AddClassNode(PyValidator& self, int node) {
    QUV_validator& v = Engine(&self);
    // Validation also returns the node, so its identifier is read here, ahead of the engine call,
    // for use in either refusal text.
    const std::string id = NodeIdText(NodeHandleValidation(self.net, node));
    if (const int status = v.AddClassNode(node); status != 0) {
        // Only -32 is singled out; another non-zero status is worded as a node without a column,
        // which the docstring lists as -30. A new refusal in the engine would need its own text
        // here.
        RaiseError(status, "Validator.AddClassNode",
                   status == -32 ? "Node '" + id + "' is a class node already"
                                 : "Node '" + id + "' is matched to no column of the data set");
    }
}

std::vector<std::vector<int>> ConfusionMatrix(PyValidator& self, int node) {
    QUV_validator& v = Engine(&self);
    // Only the node is validated, since the matrix spans its outcomes and no outcome index is
    // passed. Refusals then take the same texts as the per-outcome measures.
    NodeHandleValidation(self.net, node);
    std::vector<std::vector<int>> matrix;
    RaiseOnMeasure(self, node, v.GetConfusionMatrix(node, matrix), "Validator.GetConfusionMatrix");
    return matrix;
}

// A run logs why it failed into the validator's network; the raised text carries what this run added,
// not what the log held before.
template <class Run>
void RunAndRaiseWithLog(PyValidator& self, std::string_view context, Run run) {
    // Takes the run as a callable that receives the engine and returns its status, so the three
    // kinds of run share the null checks and the log bookkeeping.
    QUV_validator& validator = Engine(&self);
    const QUV_logger& log = self.net->GetLogger();
    // The count has to be taken before the run, as it marks where the run's own entries begin. If
    // the log holds 5 entries before a failing run and 7 after it, the mark 5 leaves the last two
    // as the reasons.
    const int logged = log.GetNumberOfEntries();
    if (const int status = run(validator); status != 0) RaiseStatusWithReasons(status, context, log, logged);
}

// Both k_fold forms end here; the one without a seed passes 0.
void KFold(PyValidator& self, const PyEM& em, int folds, int seed) {
    RunAndRaiseWithLog(self, "Validator.KFold",
                       [&](QUV_validator& v) { return v.KFold(em.em, folds, seed, nullptr); });
}

}  // namespace

// The unnamed parameter carries no data: its type alone selects this overload among the functions
// of the same name for other bound classes.
const char* ClassDoc(Of<PyValidator>) {
    return R"doc(Cross-validation and model evaluation utilities

Measures how well a network predicts chosen variables (class nodes) of a data set: a plain test
with the network as it is, leave-one-out or k-fold cross-validation with EM re-learning on a copy
of the network for each run or fold; then accuracy, confusion matrices, the results as a data set,
ROC and calibration curves. The network and the data set are kept alive while it lives, and the
network is not changed.

Constructors:
    Validator(network, dataset, matching): a validator of the network on the data, matched by the
        list of DataMatch (DataSet.match_network), given by position.
    Validator(other): a validator of the same network and data with a copy of the other's class
        nodes and results (copy.copy is refused).

Example:
    validator = Validator(net, data, data.match_network(net))
    validator.add_class_node("Disease")
    validator.k_fold(EM(), 10, 1)
    validator.get_accuracy("Disease", "yes")
    validator.get_roc("Disease", "yes").stat     # area under the ROC curve)doc";
}

void AddConstructors(Of<PyValidator>) {
    auto cls = BoundClass<PyValidator>();
    cls.def(py::init([](PyNetwork& network, PyDataset& dataset, const std::vector<PyDataMatch>& matching) {
        // Each match is reduced to the node, slice and column the engine needs. The staleness test
        // takes the full Python-side record, so it runs before the reduction, and the first stale
        // match ends the construction.
        std::vector<QUV_dataMatch> matches;
        matches.reserve(matching.size());
        for (const PyDataMatch& m : matching) {
            // The data's states would be counted by the outcomes the node had when it was matched.
            if (const std::string why = StaleDataMatchReason(m, network.net); !why.empty()) {
                RaiseError(-2, "Validator.Validator", "A match no longer fits the network: " + why);
            }
            matches.push_back(QUV_dataMatch{m.node, m.slice, m.column});
        }
        // Built as a local and checked before it is moved into a wrapper, so a refused set of
        // matches leaves no Python object behind.
        QUV_validator validator(dataset.data, network.net, matches, nullptr);
        // Every later run would index the network and the data set through these matches.
        if (const int status = validator.CheckMatches(); status != 0) {
            // CheckMatches gives a status but not the match at fault, so the list is walked again
            // to name the first one with a missing node or an unusable column. When no match shows
            // either fault, the bare status is raised after the loop.
            for (const QUV_dataMatch& m : matches) {
                if (!network.net.IsValidHandle(m.node)) {
                    RaiseError(
                        status, "Validator.Validator",
                        "A match names node " + std::to_string(m.node) + ", which the network does not have");
                }
                // The range tests come first so that IsDiscrete is asked only about a column that
                // exists. With 4 variables, columns 0 to 3 reach it, while -1 and 4 are caught
                // before.
                if (m.column < 0 || m.column >= dataset.data.GetNumberOfVariables() ||
                    !dataset.data.IsDiscrete(m.column)) {
                    RaiseError(status, "Validator.Validator",
                               "A match names column " + std::to_string(m.column) +
                                   ", which is no discrete variable of the data set");
                }
            }
            RaiseError(status, "Validator.Validator");
        }
        // Under the reference policy, py::cast finds the Python object that already stands for the
        // network or the data set and adds a reference instead of copying it. These references
        // keep both alive for the raw pointer &network.net and for the engine object. The braces
        // fill the base and then the members in declaration order, so reordering the fields of
        // PyValidator must be matched here.
        PyValidator w{PyWrapper{}, py::cast(&network, py::return_value_policy::reference),
                      py::cast(&dataset, py::return_value_policy::reference), &network.net, std::move(validator)};
        return w;
    }));
    // Shares the other's network and data set (one more reference to each) and copies its class nodes
    // and results, which are its own from then on.
    cls.def(py::init([](const PyValidator& other) { return PyValidator(other); }));
}

void AddMethods(Of<PyValidator>) {
    auto cls = BoundClass<PyValidator>();
    cls.def("add_class_node", &AddClassNode, kDocBelow, py::arg("node_handle"));
    // Resolves the identifier and joins the function bound for handles, which validates the handle
    // once more; both forms therefore refuse a node in the same way.
    cls.def(
        "add_class_node", [](PyValidator& self, const std::string& id) { AddClassNode(self, Handle(self, id)); },
        R"doc(Adds class node to validator

Chooses a node whose predictions are measured; it must be matched to a column of the data.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -32 for a class node already; -30 for a node
        matched to no column.)doc", py::arg("node_id"));
    cls.def(
        "test",
        [](PyValidator& self) {
            // Nothing is returned to Python: the outcome of a run stays inside the validator until
            // a getter reads it, and a non-zero status becomes an exception.
            RunAndRaiseWithLog(self, "Validator.Test", [](QUV_validator& v) { return v.Test(nullptr); });
        },
        R"doc(Tests the model on a dataset

Predicts each class node for every record of the data from the record's other columns, with the
network as it is, and keeps the results that the getters read. The network itself is not changed.

Raises:
    TOLVAException: -3 without a class node; the message says why a record failed.

Example:
    validator = Validator(net, data, data.match_network(net))
    validator.add_class_node("Disease")
    validator.test()
    validator.get_accuracy("Disease", "yes"))doc");
    cls.def(
        "leave_one_out",
        [](PyValidator& self, const PyEM& em) {
            // The lambda captures em by reference, which holds because the run is called before
            // RunAndRaiseWithLog returns; it must not be stored for later.
            RunAndRaiseWithLog(self, "Validator.LeaveOneOut",
                               [&](QUV_validator& v) { return v.LeaveOneOut(em.em, nullptr); });
        },
        R"doc(Performs leave-one-out cross-validation

For each record, learns the network's tables by EM from all the other records (on a copy of the
network) and predicts the record's class nodes; keeps the results that the getters read.

Args:
    em (EM): the EM settings to learn with.

Raises:
    TOLVAException: -3 without a class node; the refusal of a learning run, with its reason.)doc", py::arg("em"));
    cls.def("k_fold", &KFold, kDocBelow, py::arg("em"), py::arg("fold_count"),
            py::arg("folding_rand_seed"));
    // The default seed is given by a separate overload and not by a default argument, so the
    // docstring, placed on the last form, shows two arguments while it describes three.
    cls.def(
        "k_fold", [](PyValidator& self, const PyEM& em, int folds) { KFold(self, em, folds, 0); },
        R"doc(Performs k-fold cross-validation

Splits the records into fold_count folds; for each fold, learns the network's tables by EM from
the others (on a copy of the network) and predicts the fold's class nodes; keeps the results that
the getters read.

Args:
    em (EM): the EM settings to learn with.
    fold_count (int): the number of folds: 2 up to half the number of records, or the number of
        records (one record a fold).
    folding_rand_seed (int): how records are shuffled into folds: a positive seed repeats the same
        folds, a negative one keeps the record order, 0 (the default) seeds from the clock.

Raises:
    TOLVAException: -1 for a fold count out of range (the message gives the counts allowed); -3
        without a class node; the refusal of a
        learning run, with its reason.

Example:
    em = EM()
    em.set_seed(1)
    validator.k_fold(em, 10, 1))doc", py::arg("em"), py::arg("fold_count"));
    cls.def(
        "get_result_data_set",
        [](PyValidator& self) {
            // The engine writes into a new wrapper that Python then owns, so a caller may change
            // the result without touching the data set the validator works on.
            PyDataset out;
            Engine(&self).GetResultDataSet(out.data);
            return out;
        },
        R"doc(Gets result dataset after validation

Returns:
    DataSet: a copy of the data with the results of the last run added. With two class nodes or
    more, first a discrete column "class" naming, for each record, the class node whose predicted
    outcome is the most probable. Then for each class node: one float column per outcome holding
    its predicted probability (named node_outcome), then the predicted outcome (named
    node_predicted, its states the node's outcomes). A name already taken gets "_1", "_2", ...
    appended; a record without a prediction holds missing values; a class node deleted since the
    run is left out.

Example:
    validator.k_fold(EM(), 10, 1)
    results = validator.get_result_data_set()
    results.find_variable("Disease_predicted"))doc");
    cls.def("get_confusion_matrix", &ConfusionMatrix, kDocBelow, py::arg("node_handle"));
    cls.def(
        "get_confusion_matrix", [](PyValidator& self, const std::string& id) { return ConfusionMatrix(self, Handle(self, id)); },
        R"doc(Gets confusion matrix

Args:
    node_handle (int) / node_id (str): the class node, by handle or by identifier.

Returns:
    list[list[int]]: one row per actual outcome, one count per predicted outcome: entry [i][j]
    counts the records of outcome i predicted as j.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node that is no class node; -4 when
        the validator has not run since it became one.)doc", py::arg("node_id"));
    // In terms of the confusion matrix this is entry [i][i] over the sum of row i: if 40 records
    // have the outcome and 30 of them are predicted as it, the accuracy is 0.75. Records of other
    // outcomes wrongly predicted as this one do not lower it.
    DefOutcomeMeasure<double>(cls, "get_accuracy", R"doc(Gets classification accuracy

Args:
    node_handle (int) / node_id (str): the class node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Returns:
    float: the share of the records whose actual outcome is this one that were predicted as it.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, or a node that
        is no class node; -4 for an outcome identifier the node does not have, or when the
        validator has not run since the node became a class node.)doc", &Accuracy);
    // The area is 1.0 when the records with the outcome all got a higher probability for it than
    // the records without, and about 0.5 when the probabilities rank the records no better than
    // chance.
    DefOutcomeMeasure<PyCurve>(cls, "get_roc", R"doc(Returns the ROC curve for the specified node and outcome

Args:
    node_handle (int) / node_id (str): the class node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome taken as positive, by index from 0 or by
        identifier.

Returns:
    Curve: x the false positive rates and y the true positive rates as the threshold on the
    outcome's predicted probability rises, from (1, 1) to (0, 0); stat the area under the curve.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, or a node that
        is no class node; -4 for an outcome identifier the node does not have, or when the
        validator has not run since the node became a class node.)doc", &Roc);
    // With 100 records and 10 bins, each bin takes 10 records and adds two points, 20 in all. With
    // 5 records and 10 bins there are 5 bins of one record each, hence 10 points.
    DefCurveWithSize(cls, "get_calibration_curve_b",
                     R"doc(Returns the calibration curve by binning for the specified node, outcome and bin count

Sorts the records by the outcome's predicted probability, splits them into bin_count bins of equal
counts (a record per bin when there are more bins than records), and gives each bin a step: two
points, at its lowest and highest predicted probability, at the share of its records that had
the outcome.

Args:
    node_handle (int) / node_id (str): the class node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    bin_count (int): the number of bins, 0 or more.

Returns:
    Curve: x the predicted probabilities, y the observed frequencies; stat the Hosmer-Lemeshow
    statistic.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, a negative bin
        count, or a node that is no class node; -4 for an outcome identifier the node does not
        have, or when the validator has not run since the node became a class node.)doc",
                     "bin_count", &CalibrationB);
    // With window_size 1 and distinct probabilities 0.1, 0.4, 0.7 and 0.9, the point at 0.4
    // averages the records predicted at 0.1, 0.4 or 0.7. The point at 0.1 has no neighbour below
    // and takes 0.1 and 0.4 only.
    DefCurveWithSize(cls, "get_calibration_curve_ma",
                     R"doc(Returns the calibration curve by moving average for the specified node, outcome and window size

One point per distinct predicted probability of the outcome: the share of the records that had the
outcome among those whose predicted probability lies within window_size distinct values of it on
either side.

Args:
    node_handle (int) / node_id (str): the class node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    window_size (int): how many distinct predicted probabilities on each side the average takes.

Returns:
    Curve: x the predicted probabilities, y the observed frequencies; stat 0.0.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range, or a node that
        is no class node; -4 for an outcome identifier the node does not have, or when the
        validator has not run since the node became a class node.)doc",
                     "window_size", &CalibrationMA);
    // Python's copy module calls these two hooks, so binding them puts the refusal in its path;
    // Validator(other) is the way to a copy. The memo argument is there because copy.deepcopy
    // passes its dictionary of objects already copied.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
