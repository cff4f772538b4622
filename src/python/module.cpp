// The module `zuvozod`: its entry point and the one body that registers everything Python sees.
//
// The body runs in a fixed order: attributes, the submodule, the exception and its translator, the
// enumerations, then every class is created (in the order below) before any constructor, property or
// method is added, so that signatures always name classes Python already knows. Classes that are not
// built yet keep their place as a comment in each step.

#include <pybind11/pybind11.h>

#include "inference/thread_team.h"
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
#include "python/memory_guard.h"
#include "python/module_init.h"
#include "python/py_wrapper.h"

namespace py = pybind11;

namespace {

// Creates the classes empty, under the names Python code will use; these can differ from the C++
// ones, as with PyDataset and "DataSet". The first argument decides where a class lives: m for the
// top level, learning for the submodule. Order within the list matters little, since no signature
// exists yet: DiagResults holds ObservationInfo records although that class comes a few lines
// later. A class must be listed here before any of the later steps may mention it.
void DeclareClasses(py::module_& m, py::module_& learning) {
    DeclareClass<PyAnnealedMapResults>(m, "AnnealedMapResults", ClassDoc(Of<PyAnnealedMapResults>{}));
    DeclareClass<PyAnnealedMapTuning>(m, "AnnealedMapTuning", ClassDoc(Of<PyAnnealedMapTuning>{}));
    DeclareClass<PyMpeResults>(m, "MpeResults", ClassDoc(Of<PyMpeResults>{}));
    DeclareClass<PyDiagResults>(m, "DiagResults", ClassDoc(Of<PyDiagResults>{}));
    DeclareClass<PyDiscretizationInterval>(m, "DiscretizationInterval", ClassDoc(Of<PyDiscretizationInterval>{}));
    DeclareClass<PyDocItemInfo>(m, "DocItemInfo", ClassDoc(Of<PyDocItemInfo>{}));
    DeclareClass<PyFaultInfo>(m, "FaultInfo", ClassDoc(Of<PyFaultInfo>{}));
    DeclareClass<PyNetwork>(m, "Network", ClassDoc(Of<PyNetwork>{}));
    DeclareClass<PyObservationInfo>(m, "ObservationInfo", ClassDoc(Of<PyObservationInfo>{}));
    DeclareClass<PyTemporalInfo>(m, "TemporalInfo", ClassDoc(Of<PyTemporalInfo>{}));
    DeclareClass<PyUnrollResults>(m, "UnrollResults", ClassDoc(Of<PyUnrollResults>{}));
    DeclareClass<PyValueOfInfo>(m, "ValueOfInfo", ClassDoc(Of<PyValueOfInfo>{}));
    DeclareClass<PyDiagNetwork>(m, "DiagNetwork", ClassDoc(Of<PyDiagNetwork>{}));
    DeclareClass<PyUserProperty>(m, "UserProperty", ClassDoc(Of<PyUserProperty>{}));
    DeclareClass<PySensitivityResults>(m, "SensitivityResults", ClassDoc(Of<PySensitivityResults>{}));
    DeclareClass<PyNodeSensitivity>(m, "NodeSensitivity", ClassDoc(Of<PyNodeSensitivity>{}));
    DeclareClass<PyCaseEvidenceInfo>(m, "CaseEvidenceInfo", ClassDoc(Of<PyCaseEvidenceInfo>{}));
    DeclareClass<PyEPISParams>(m, "EPISParams", ClassDoc(Of<PyEPISParams>{}));

    // From here on the scope is the submodule, so these appear as zuvozod.learning.DataSet and so
    // on, not at the top level.
    DeclareClass<PyDataset>(learning, "DataSet", ClassDoc(Of<PyDataset>{}));
    DeclareClass<PyBayesianSearch>(learning, "BayesianSearch", ClassDoc(Of<PyBayesianSearch>{}));
    DeclareClass<PyBkKnowledge>(learning, "BkKnowledge", ClassDoc(Of<PyBkKnowledge>{}));
    DeclareClass<PyDataMatch>(learning, "DataMatch", ClassDoc(Of<PyDataMatch>{}));
    DeclareClass<PyEM>(learning, "EM", ClassDoc(Of<PyEM>{}));
    DeclareClass<PyGreedyThickThinning>(learning, "GreedyThickThinning", ClassDoc(Of<PyGreedyThickThinning>{}));
    DeclareClass<PyNaiveBayes>(learning, "NaiveBayes", ClassDoc(Of<PyNaiveBayes>{}));
    DeclareClass<PyPattern>(learning, "Pattern", ClassDoc(Of<PyPattern>{}));
    DeclareClass<PyPC>(learning, "PC", ClassDoc(Of<PyPC>{}));
    DeclareClass<PyTAN>(learning, "TAN", ClassDoc(Of<PyTAN>{}));
    DeclareClass<PyValidator>(learning, "Validator", ClassDoc(Of<PyValidator>{}));
    DeclareClass<PyCurve>(learning, "Curve", ClassDoc(Of<PyCurve>{}));
}

// Takes no module or class handle: the tag Of<T> carries just the type, and overload resolution on
// it selects the binding code for that class. The class therefore has to be created already, so
// DeclareClasses must run first. The list covers the same 30 classes as DeclareClasses, in a
// different order; a class added there needs its line here too if Python is to construct it.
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

// Handles the classes that are mainly records of fields. Together with the two AddMembers calls at
// the end of ModuleBody it covers 16 classes, and AddMethods covers the other 14, so each of the
// 30 declared classes is in exactly one of the two groups. A new class belongs in one of them, or
// Python sees it with its constructors alone.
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

// Enumerations that live inside a class need that class to exist, and must be registered before
// the methods that use them, hence the place between DeclareClasses and AddMethods. Constructors
// are bound earlier still, so a constructor signature cannot show one of these enumerations under
// its Python name. Inside this function the name hides the outer overloads from ordinary lookup;
// the calls reach them by argument-dependent lookup, because the wrapper types are in the global
// namespace.
void AddNestedEnums() {
    AddNestedEnums(Of<PyPattern>{});
    AddNestedEnums(Of<PyDataset>{});
}

// Shares its name with the per-class overloads, as AddNestedEnums does: the tag argument sends
// each call to an outer overload and keeps it from recursing into this function, which takes none.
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

// InitializeModule calls this once the version check has passed and the module exists. Nothing is
// caught here: an exception thrown by any step ends the body, and InitializeModule turns a Python
// error or a std::exception into ImportError.
void ModuleBody(py::module_& m) {
    // The interpreter's thread makes what the engine keeps per thread while memory is still there.
    QUV_prepareThread();
    m.doc() = "ZuVOZOD: Python wrapper for TOLVA, an engine for probabilistic graphical models";
    m.attr("__author__") = "Vantrel, LLC";
    m.attr("__version__") = "2.4.7";

    // The handle is needed only until DeclareClasses has placed the learning classes; the later
    // steps find their classes by type.
    py::module_ learning = m.def_submodule(
        "learning",
        "Provides algorithms for learning Bayesian network structures and parameters from data, including "
        "constraint-based, score-based, and EM-based methods.");
    // Lets `import zuvozod.learning` find the submodule of this extension, which has no package path.
    py::module_::import("sys").attr("modules")["zuvozod.learning"] = learning;

    RegisterTolvaException(m);
    // pybind11 converts default argument values while a function is being bound, and fails if
    // their type is not registered by then. The enumerations therefore come before every
    // constructor and method.
    BindModuleEnums(m);
    DeclareClasses(m, learning);
    AddAllConstructors();
    AddRecordMembers();
    AddNestedEnums();
    AddMethods();
    // These two records are not in AddRecordMembers; removing the calls would leave both classes
    // without their fields in Python.
    AddMembers(Of<PyNodeSensitivity>{});
    AddMembers(Of<PyCaseEvidenceInfo>{});
    // Last: every call bound above.
    GuardMemoryOfEveryCall(m);
}

}  // namespace

// The interpreter looks this function up by name, "PyInit_" followed by the module name, so the
// suffix must stay equal to the "zuvozod" passed below. C linkage keeps the name unmangled and the
// export macro keeps it visible in the shared library.
extern "C" PYBIND11_EXPORT PyObject* PyInit_zuvozod() {
    // Static because the interpreter goes on using the definition after this function returns.
    static PyModuleDef definition;
    // Py_GetVersion reports the running interpreter, not the headers used for the build, which is
    // what makes the check meaningful. On a mismatch the result is null with ImportError set, and
    // ModuleBody never runs.
    return InitializeModule(Py_GetVersion(), "zuvozod", &definition, &ModuleBody);
}
