// The module `zuvozod`: its entry point and the one body that registers everything Python sees.
//
// The body runs in a fixed order: attributes, the submodule, the exception and its translator, the
// enumerations, then every class is created (in the order below) before any constructor, property or
// method is added, so that signatures always name classes Python already knows. Classes that are not
// built yet keep their place as a comment in each step.

#include <pybind11/pybind11.h>

#include "python/bind_bayesian_search.h"
#include "python/bind_bk_knowledge.h"
#include "python/bind_classifiers.h"
#include "python/bind_dataset.h"
#include "python/bind_diag_network.h"
#include "python/bind_em.h"
#include "python/bind_enums.h"
#include "python/bind_network.h"
#include "python/bind_pattern.h"
#include "python/bind_pc.h"
#include "python/bind_records.h"
#include "python/bind_sensitivity.h"
#include "python/bind_steps.h"
#include "python/bind_validator.h"
#include "python/bind_value_of_info.h"
#include "python/errors.h"
#include "python/module_init.h"
#include "python/py_wrapper.h"

namespace py = pybind11;

namespace {

void DeclareClasses(py::module_& m, py::module_& learning) {
    DeclareClass<PyAnnealedMapResults>(m, "AnnealedMapResults", "Results of the annealed MAP algorithm");
    DeclareClass<PyAnnealedMapTuning>(m, "AnnealedMapTuning",
                                      "Tuning parameters for the annealed MAP algorithm");
    DeclareClass<PyMpeResults>(m, "MpeResults", "Results of the Most Probable Explanation (MPE) inference");
    DeclareClass<PyDiagResults>(m, "DiagResults", "Results of diagnostic reasoning");
    DeclareClass<PyDiscretizationInterval>(m, "DiscretizationInterval",
                                           "Information about a discretization interval");
    DeclareClass<PyDocItemInfo>(m, "DocItemInfo", "Information about a documentation item");
    DeclareClass<PyFaultInfo>(m, "FaultInfo", "Information about a fault in diagnostic analysis");
    DeclareClass<PyNetwork>(m, "Network", "Bayesian network structure and inference engine");
    DeclareClass<PyObservationInfo>(m, "ObservationInfo",
                                    "Information about an observation in diagnostic reasoning");
    DeclareClass<PyTemporalInfo>(m, "TemporalInfo",
                                 "Temporal configuration information for dynamic networks");
    DeclareClass<PyUnrollResults>(m, "UnrollResults", "Results of temporal unrolling of a dynamic network");
    DeclareClass<PyValueOfInfo>(m, "ValueOfInfo", "Value of Information analysis results");
    DeclareClass<PyDiagNetwork>(m, "DiagNetwork", "Wrapper for diagnostic Bayesian networks");
    DeclareClass<PyUserProperty>(m, "UserProperty", "User-defined property attached to a network or node");
    DeclareClass<PySensitivityResults>(m, "SensitivityResults", "Results of sensitivity analysis");
    DeclareClass<PyNodeSensitivity>(m, "NodeSensitivity", "Sensitivity of a node to evidence changes");
    DeclareClass<PyCaseEvidenceInfo>(m, "CaseEvidenceInfo", "Information about a specific case of evidence");
    DeclareClass<PyEPISParams>(m, "EPISParams",
                               "Parameters for EPIS (Evidence Pre-propagation Importance Sampling)");

    DeclareClass<PyDataset>(learning, "DataSet", "Tabular dataset for training and testing");
    DeclareClass<PyBayesianSearch>(learning, "BayesianSearch", "Bayesian network structure learning using Bayesian scoring");
    DeclareClass<PyBkKnowledge>(learning, "BkKnowledge", "Background knowledge constraints for structure learning");
    DeclareClass<PyDataMatch>(learning, "DataMatch", "Data and node matching information");
    DeclareClass<PyEM>(learning, "EM", "Expectation-Maximization (EM) algorithm for parameter learning");
    DeclareClass<PyGreedyThickThinning>(learning, "GreedyThickThinning",
                                        "Greedy Thick-Thinning algorithm for structure learning");
    DeclareClass<PyNaiveBayes>(learning, "NaiveBayes", "Naive Bayes structure learning");
    DeclareClass<PyPattern>(learning, "Pattern", "Pattern structure for specifying dependencies");
    DeclareClass<PyPC>(learning, "PC", "PC (Peter-Clark) algorithm for constraint-based structure learning");
    DeclareClass<PyTAN>(learning, "TAN", "Tree-Augmented Naive Bayes (TAN) learning algorithm");
    DeclareClass<PyValidator>(learning, "Validator", "Cross-validation and model evaluation utilities");
    DeclareClass<PyCurve>(learning, "Curve", "ROC or precision-recall curve data");
}

void AddAllConstructors() {
    AddConstructors(Of<PyNetwork>{});
    AddConstructors(Of<PyDataset>{});
    AddConstructors(Of<PyBayesianSearch>{});
    AddConstructors(Of<PyAnnealedMapResults>{});
    AddConstructors(Of<PyMpeResults>{});
    AddConstructors(Of<PyAnnealedMapTuning>{});
    AddConstructors(Of<PyDiagResults>{});
    AddConstructors(Of<PyDiscretizationInterval>{});
    AddConstructors(Of<PyDocItemInfo>{});
    AddConstructors(Of<PyFaultInfo>{});
    AddConstructors(Of<PyObservationInfo>{});
    AddConstructors(Of<PyTemporalInfo>{});
    AddConstructors(Of<PyUnrollResults>{});
    AddConstructors(Of<PyValueOfInfo>{});
    AddConstructors(Of<PyBkKnowledge>{});
    AddConstructors(Of<PyDataMatch>{});
    AddConstructors(Of<PyEM>{});
    AddConstructors(Of<PyGreedyThickThinning>{});
    AddConstructors(Of<PyNaiveBayes>{});
    AddConstructors(Of<PyPattern>{});
    AddConstructors(Of<PyPC>{});
    AddConstructors(Of<PyTAN>{});
    AddConstructors(Of<PyValidator>{});
    AddConstructors(Of<PyCurve>{});
    AddConstructors(Of<PyDiagNetwork>{});
    AddConstructors(Of<PyUserProperty>{});
    AddConstructors(Of<PySensitivityResults>{});
    AddConstructors(Of<PyNodeSensitivity>{});
    AddConstructors(Of<PyCaseEvidenceInfo>{});
    AddConstructors(Of<PyEPISParams>{});
}

void AddRecordMembers() {
    AddMembers(Of<PyAnnealedMapResults>{});
    AddMembers(Of<PyMpeResults>{});
    AddMembers(Of<PyAnnealedMapTuning>{});
    AddMembers(Of<PyDiagResults>{});
    AddMembers(Of<PyDiscretizationInterval>{});
    AddMembers(Of<PyDocItemInfo>{});
    AddMembers(Of<PyFaultInfo>{});
    AddMembers(Of<PyObservationInfo>{});
    AddMembers(Of<PyTemporalInfo>{});
    AddMembers(Of<PyUnrollResults>{});
    AddMembers(Of<PyUserProperty>{});
    AddMembers(Of<PyDataMatch>{});
    AddMembers(Of<PyCurve>{});
    AddMembers(Of<PyEPISParams>{});
}

void AddNestedEnums() {
    AddNestedEnums(Of<PyPattern>{});
    AddNestedEnums(Of<PyDataset>{});
}

void AddMethods() {
    AddMethods(Of<PyNetwork>{});
    AddMethods(Of<PyBayesianSearch>{});
    AddMethods(Of<PyBkKnowledge>{});
    AddMethods(Of<PyDataset>{});
    AddMethods(Of<PyEM>{});
    AddMethods(Of<PyGreedyThickThinning>{});
    AddMethods(Of<PyNaiveBayes>{});
    AddMethods(Of<PyPattern>{});
    AddMethods(Of<PyPC>{});
    AddMethods(Of<PyTAN>{});
    AddMethods(Of<PyValidator>{});
    AddMethods(Of<PyValueOfInfo>{});
    AddMethods(Of<PyDiagNetwork>{});
    AddMethods(Of<PySensitivityResults>{});
}

void ModuleBody(py::module_& m) {
    m.doc() = "ZuVOZOD: Python wrapper for TOLVA, an engine for probabilistic graphical models";
    m.attr("__author__") = "Vantrel, LLC";
    m.attr("__version__") = "2.4.7";

    py::module_ learning = m.def_submodule(
        "learning",
        "Provides algorithms for learning Bayesian network structures and parameters from data, including "
        "constraint-based, score-based, and EM-based methods.");
    // Lets `import zuvozod.learning` find the submodule of this extension, which has no package path.
    py::module_::import("sys").attr("modules")["zuvozod.learning"] = learning;

    RegisterTolvaException(m);
    BindModuleEnums(m);
    DeclareClasses(m, learning);
    AddAllConstructors();
    AddRecordMembers();
    AddNestedEnums();
    AddMethods();
    AddMembers(Of<PyNodeSensitivity>{});
    AddMembers(Of<PyCaseEvidenceInfo>{});
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_zuvozod() {
    static PyModuleDef definition;
    return InitializeModule(Py_GetVersion(), "zuvozod", &definition, &ModuleBody);
}
