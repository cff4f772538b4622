#include "python/bind_validator.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/errors.h"
#include "python/py_dataset.h"
#include "python/py_em.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

QUV_validator& Engine(PyValidator* self) {
    if (!self || !self->net) RaiseNullObject();
    return self->validator;
}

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
    const std::string id = NodeIdText(*self.net->GetNode(node));
    const std::vector<int>& classes = self.validator.GetClassNodes();
    if (std::find(classes.begin(), classes.end(), node) == classes.end()) {
        return "Node '" + id + "' is no class node of the validator: add_class_node makes it one";
    }
    if (status == -2 && other.empty()) {
        return "Node '" + id + "' took the place of a class node deleted since it was given";
    }
    if (status == -4) return "The validator has not run since node '" + id + "' became a class node";
    return other.empty() ? "The results of node '" + id + "' give no such measure" : other;
}

void RaiseOnMeasure(PyValidator& self, int node, int status, const char* context,
                    const std::string& other = {}) {
    if (status != 0) RaiseError(status, context, MeasureRefusal(self, node, status, other));
}

// The four measures taken per node and outcome; `extra` is the bin count or window where there is one.
double Accuracy(PyValidator& self, int node, int outcome) {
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
    RaiseOnMeasure(self, node, v.GetROC(node, outcome, points, thresholds, area), "Validator.GetROC");
    return ToCurve(points, area);
}

PyCurve CalibrationB(PyValidator& self, int node, int outcome, int bins) {
    QUV_validator& v = Engine(&self);
    OutcomeIndexValidation(self.net, node, outcome);
    std::vector<QUV_validator::Point> points;
    double statistic = 0.0;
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

int Handle(PyValidator& self, const std::string& id) {
    Engine(&self);
    return NodeIdToHandle(self.net, id);
}

int Outcome(PyValidator& self, int node, const std::string& id) {
    Engine(&self);
    return OutcomeIdToIndex(self.net, node, id);
}

// Registers a per-outcome measure in the four forms: (handle, index), (id, index), (handle, outcome id),
// (id, outcome id); identifiers are turned into handles, then indices, before the measure runs.
template <class R>
void DefOutcomeMeasure(py::class_<PyValidator>& cls, const char* name, const char* doc, R (*op)(PyValidator&, int, int)) {
    cls.def(name, [op](PyValidator& self, int node, int outcome) { return op(self, node, outcome); }, doc,
            py::arg("node_handle"), py::arg("outcome_index"));
    cls.def(
        name, [op](PyValidator& self, const std::string& node, int outcome) { return op(self, Handle(self, node), outcome); },
        doc, py::arg("node_id"), py::arg("outcome_index"));
    cls.def(
        name,
        [op](PyValidator& self, int node, const std::string& outcome) { return op(self, node, Outcome(self, node, outcome)); },
        doc, py::arg("node_handle"), py::arg("outcome_id"));
    cls.def(
        name,
        [op](PyValidator& self, const std::string& node, const std::string& outcome) {
            const int h = Handle(self, node);
            return op(self, h, Outcome(self, h, outcome));
        },
        doc, py::arg("node_id"), py::arg("outcome_id"));
}

void DefCurveWithSize(py::class_<PyValidator>& cls, const char* name, const char* doc, const char* sizeName,
                      PyCurve (*op)(PyValidator&, int, int, int)) {
    cls.def(
        name, [op](PyValidator& self, int node, int outcome, int size) { return op(self, node, outcome, size); }, doc,
        py::arg("node_handle"), py::arg("outcome_index"), py::arg(sizeName));
    cls.def(
        name,
        [op](PyValidator& self, const std::string& node, int outcome, int size) {
            return op(self, Handle(self, node), outcome, size);
        },
        doc, py::arg("node_id"), py::arg("outcome_index"), py::arg(sizeName));
    cls.def(
        name,
        [op](PyValidator& self, int node, const std::string& outcome, int size) {
            return op(self, node, Outcome(self, node, outcome), size);
        },
        doc, py::arg("node_handle"), py::arg("outcome_id"), py::arg(sizeName));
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
    const std::string id = NodeIdText(NodeHandleValidation(self.net, node));
    if (const int status = v.AddClassNode(node); status != 0) {
        RaiseError(status, "Validator.AddClassNode",
                   status == -32 ? "Node '" + id + "' is a class node already"
                                 : "Node '" + id + "' is matched to no column of the data set");
    }
}

std::vector<std::vector<int>> ConfusionMatrix(PyValidator& self, int node) {
    QUV_validator& v = Engine(&self);
    NodeHandleValidation(self.net, node);
    std::vector<std::vector<int>> matrix;
    RaiseOnMeasure(self, node, v.GetConfusionMatrix(node, matrix), "Validator.GetConfusionMatrix");
    return matrix;
}

// A run logs why it failed into the validator's network; the raised text carries what this run added,
// not what the log held before.
template <class Run>
void RunAndRaiseWithLog(PyValidator& self, std::string_view context, Run run) {
    QUV_validator& validator = Engine(&self);
    const QUV_logger& log = self.net->GetLogger();
    const int logged = log.GetNumberOfEntries();
    if (const int status = run(validator); status != 0) RaiseStatusWithReasons(status, context, log, logged);
}

void KFold(PyValidator& self, const PyEM& em, int folds, int seed) {
    RunAndRaiseWithLog(self, "Validator.KFold",
                       [&](QUV_validator& v) { return v.KFold(em.em, folds, seed, nullptr); });
}

}  // namespace

void AddConstructors(Of<PyValidator>) {
    auto cls = BoundClass<PyValidator>();
    cls.def(py::init([](PyNetwork& network, PyDataset& dataset, const std::vector<PyDataMatch>& matching) {
        std::vector<QUV_dataMatch> matches;
        matches.reserve(matching.size());
        for (const PyDataMatch& m : matching) matches.push_back(QUV_dataMatch{m.node, m.slice, m.column});
        QUV_validator validator(dataset.data, network.net, matches, nullptr);
        // Every later run would index the network and the data set through these matches.
        if (const int status = validator.CheckMatches(); status != 0) {
            for (const QUV_dataMatch& m : matches) {
                if (!network.net.IsValidHandle(m.node)) {
                    RaiseError(
                        status, "Validator.Validator",
                        "A match names node " + std::to_string(m.node) + ", which the network does not have");
                }
                if (m.column < 0 || m.column >= dataset.data.GetNumberOfVariables() ||
                    !dataset.data.IsDiscrete(m.column)) {
                    RaiseError(status, "Validator.Validator",
                               "A match names column " + std::to_string(m.column) +
                                   ", which is no discrete variable of the data set");
                }
            }
            RaiseError(status, "Validator.Validator");
        }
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
    cls.def("add_class_node", &AddClassNode, "Adds class node to validator", py::arg("node_handle"));
    cls.def(
        "add_class_node", [](PyValidator& self, const std::string& id) { AddClassNode(self, Handle(self, id)); },
        "Adds class node to validator", py::arg("node_id"));
    cls.def(
        "test",
        [](PyValidator& self) {
            RunAndRaiseWithLog(self, "Validator.Test", [](QUV_validator& v) { return v.Test(nullptr); });
        },
        "Tests the model on a dataset");
    cls.def(
        "leave_one_out",
        [](PyValidator& self, const PyEM& em) {
            RunAndRaiseWithLog(self, "Validator.LeaveOneOut",
                               [&](QUV_validator& v) { return v.LeaveOneOut(em.em, nullptr); });
        },
        "Performs leave-one-out cross-validation", py::arg("em"));
    cls.def("k_fold", &KFold, "Performs k-fold cross-validation", py::arg("em"), py::arg("fold_count"),
            py::arg("folding_rand_seed"));
    cls.def(
        "k_fold", [](PyValidator& self, const PyEM& em, int folds) { KFold(self, em, folds, 0); },
        "Performs k-fold cross-validation", py::arg("em"), py::arg("fold_count"));
    cls.def(
        "get_result_data_set",
        [](PyValidator& self) {
            PyDataset out;
            Engine(&self).GetResultDataSet(out.data);
            return out;
        },
        "Gets result dataset after validation");
    cls.def("get_confusion_matrix", &ConfusionMatrix, "Gets confusion matrix", py::arg("node_handle"));
    cls.def(
        "get_confusion_matrix", [](PyValidator& self, const std::string& id) { return ConfusionMatrix(self, Handle(self, id)); },
        "Gets confusion matrix", py::arg("node_id"));
    DefOutcomeMeasure<double>(cls, "get_accuracy", "Gets classification accuracy", &Accuracy);
    DefOutcomeMeasure<PyCurve>(cls, "get_roc", "Returns the ROC curve for the specified node and outcome", &Roc);
    DefCurveWithSize(cls, "get_calibration_curve_b",
                     "Returns the calibration curve by binning for the specified node, outcome and bin count",
                     "bin_count", &CalibrationB);
    DefCurveWithSize(cls, "get_calibration_curve_ma",
                     "Returns the calibration curve by moving average for the specified node, outcome and window size",
                     "window_size", &CalibrationMA);
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
