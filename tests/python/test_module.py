import copy
import os
import subprocess
import sys

import pytest

import zuvozod
import _tolva_testhooks as hooks


def test_module_attributes():
    assert zuvozod.__version__ == "2.4.7"
    assert zuvozod.__author__ == "Vantrel, LLC"
    assert zuvozod.__doc__.startswith("ZuVOZOD: Python wrapper for TOLVA")
    assert "\n" not in zuvozod.__doc__
    assert zuvozod.learning.__doc__ == (
        "Provides algorithms for learning Bayesian network structures and parameters from data, "
        "including constraint-based, score-based, and EM-based methods."
    )


def test_learning_is_an_importable_submodule():
    import zuvozod.learning as learning
    from zuvozod import learning as same

    assert learning is zuvozod.learning is same
    assert learning.__name__ == "zuvozod.learning"


def test_second_import_gives_the_same_module():
    import importlib

    assert importlib.import_module("zuvozod") is zuvozod


# (class name, lives in learning, docstring)
CLASSES = [
    ("AnnealedMapResults", False, "Results of the annealed MAP algorithm"),
    ("AnnealedMapTuning", False, "Tuning parameters for the annealed MAP algorithm"),
    ("MpeResults", False, "Results of the Most Probable Explanation (MPE) inference"),
    ("DiagResults", False, "Results of diagnostic reasoning"),
    ("DiscretizationInterval", False, "Information about a discretization interval"),
    ("DocItemInfo", False, "Information about a documentation item"),
    ("FaultInfo", False, "Information about a fault in diagnostic analysis"),
    ("Network", False, "Bayesian network structure and inference engine"),
    ("ObservationInfo", False, "Information about an observation in diagnostic reasoning"),
    ("TemporalInfo", False, "Temporal configuration information for dynamic networks"),
    ("UnrollResults", False, "Results of temporal unrolling of a dynamic network"),
    ("UserProperty", False, "User-defined property attached to a network or node"),
    ("NodeSensitivity", False, "Sensitivity of a node to evidence changes"),
    ("CaseEvidenceInfo", False, "Information about a specific case of evidence"),
    ("EPISParams", False, "Parameters for EPIS (Evidence Pre-propagation Importance Sampling)"),
    ("DataSet", True, "Tabular dataset for training and testing"),
    ("DataMatch", True, "Data and node matching information"),
    ("Curve", True, "ROC or precision-recall curve data"),
    ("NaiveBayes", True, "Naive Bayes structure learning"),
    ("TAN", True, "Tree-Augmented Naive Bayes (TAN) learning algorithm"),
    ("Validator", True, "Cross-validation and model evaluation utilities"),
]


@pytest.mark.parametrize("name,in_learning,doc", CLASSES)
def test_class_lives_in_its_module_with_its_docstring(name, in_learning, doc):
    home, other = (zuvozod.learning, zuvozod) if in_learning else (zuvozod, zuvozod.learning)
    cls = getattr(home, name)
    assert not hasattr(other, name)
    assert cls.__doc__.split("\n")[0] == doc
    assert cls.__module__ == home.__name__
    # Only the binding library's object base, and no room for new attributes on instances.
    assert len(cls.__mro__) == 3 and cls.__mro__[-1] is object


@pytest.mark.parametrize("cls", [zuvozod.UserProperty, zuvozod.learning.DataMatch, zuvozod.Network])
def test_instances_refuse_new_attributes(cls):
    with pytest.raises(AttributeError):
        cls().not_a_field = 1


ENUMS = {
    "NodeType": [
        ("CPT", 18, "Conditional probability table node"),
        ("TRUTH_TABLE", 20, "Truth table node"),
        ("DECISION", 17, "Decision node"),
        ("UTILITY", 8, "Utility node"),
        ("MAU", 520, "Multi-attribute utility node"),
        ("NOISY_MAX", 146, "Noisy-MAX node"),
        ("EQUATION", 4, "Equation-based node"),
        ("DEMORGAN", 82, "DeMorgan logic node"),
    ],
    "BayesianAlgorithmType": [
        ("LAURITZEN", 0, "Lauritzen's exact inference algorithm"),
        ("HENRION", 1, "Henrion's algorithm"),
        ("PEARL", 2, "Pearl's exact algorithm"),
        ("L_SAMPLING", 3, "Likelihood sampling"),
        ("SELF_IMPORTANCE", 4, "Self importance sampling"),
        ("HEURISTIC_IMPORTANCE", 5, "Heuristic importance sampling"),
        ("BACK_SAMPLING", 6, "Backward sampling algorithm"),
        ("AIS_SAMPLING", 7, "Adaptive Importance Sampling algorithm"),
        ("EPIS_SAMPLING", 8, "Evidence Pre-propagation Importance Sampling"),
        ("LBP", 9, "Loopy Belief Propagation algorithm"),
    ],
    "InfluenceDiagramAlgorithmType": [
        ("POLICY_EVALUATION", 0, "Influence diagram policy evaluation"),
        ("FIND_BEST_POLICY", 1, "Policy search algorithm"),
    ],
    "DeMorganParentType": [
        ("INHIBITOR", 0, "Inhibitor logic parent"),
        ("REQUIREMENT", 1, "Requirement logic parent"),
        ("CAUSE", 2, "Causal parent"),
        ("BARRIER", 3, "Barrier logic parent"),
    ],
    "NodeTemporalType": [
        ("CONTEMPORAL", 0, "Contemporal node"),
        ("ANCHOR", 1, "Anchor node"),
        ("TERMINAL", 2, "Terminal node"),
        ("PLATE", 3, "Plate node"),
    ],
    "NodeDiagType": [
        ("FAULT", 0, "Fault node"),
        ("OBSERVATION", 1, "Observation node"),
        ("AUXILIARY", 2, "Auxiliary diagnostic node"),
    ],
    "MultiFaultAlgorithmType": [
        ("INDEPENDENCE_AT_LEAST_ONE", 10, "Independence: at least one fault"),
        ("INDEPENDENCE_ONLY_ONE", 18, "Independence: only one fault"),
        ("INDEPENDENCE_ONLY_ALL", 34, "Independence: only all faults together"),
        ("DEPENDENCE_AT_LEAST_ONE", 12, "Dependence: at least one fault"),
        ("DEPENDENCE_ONLY_ONE", 20, "Dependence: only one fault"),
        ("DEPENDENCE_ONLY_ALL", 36, "Dependence: only all faults together"),
        ("MARGINAL_1", 65, "Marginal model #1"),
        ("MARGINAL_2", 129, "Marginal model #2"),
        ("MAX_PROB_CHANGE", 257, "Maximum probability change"),
        ("L2_NORMALIZED_DISTANCE", 258, "L2 normalized distance"),
        ("COSINE_DISTANCE", 259, "Cosine distance"),
        ("CITYBLOCK_DISTANCE", 260, "Cityblock (Manhattan) distance"),
        ("AVG_L2_CITY_DISTANCE", 261, "Average of L2 and Cityblock distances"),
    ],
    "SingleFaultAlgorithmType": [
        ("NORM_CROSSENTROPY", 512, "Normalized cross-entropy"),
        ("CROSSENTROPY", 1024, "Cross-entropy"),
        ("PROB_CHANGE", 2048, "Probability change"),
    ],
    "CaseEvidenceType": [
        ("DISCRETE", 0, "Discrete evidence"),
        ("CONTINUOUS", 1, "Continuous evidence"),
        ("VIRTUAL", 2, "Virtual evidence"),
    ],
}


@pytest.mark.parametrize("enum_name", list(ENUMS))
def test_enumeration_members_in_order_with_values_and_docstrings(enum_name):
    enum = getattr(zuvozod, enum_name)
    expected = ENUMS[enum_name]
    assert list(enum.__members__) == [name for name, _, _ in expected]
    entries = getattr(enum, "__entries")
    for name, value, doc in expected:
        member = getattr(enum, name)
        assert member.name == name
        assert member.value == value
        assert int(member) == value and member == value
        assert enum(value) == member and enum(value).name == name
        assert entries[name][1] == doc
        # Members stay inside their enumeration.
        assert not hasattr(zuvozod, name)


def test_enumerations_are_registered_in_order():
    names = [k for k in vars(zuvozod) if k in ENUMS]
    assert names == list(ENUMS)


def test_enumeration_members_support_no_arithmetic():
    with pytest.raises(TypeError):
        zuvozod.NodeType.CPT + 1
    with pytest.raises(TypeError):
        zuvozod.MultiFaultAlgorithmType.MARGINAL_1 | zuvozod.MultiFaultAlgorithmType.MARGINAL_2


def test_nested_enumerations_are_not_module_level():
    assert not hasattr(zuvozod, "EdgeType")
    assert not hasattr(zuvozod, "DiscretizationAlgorithmType")


def test_exception_class():
    exc = zuvozod.TOLVAException
    assert issubclass(exc, Exception)
    assert exc.__module__ == "zuvozod" and exc.__name__ == "TOLVAException"


def test_constructor_with_no_matching_overload_raises_type_error():
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        zuvozod.DocItemInfo("title")
    with pytest.raises(TypeError):
        zuvozod.learning.Curve([1.0], ["a"], 0.5)


def test_constructor_arguments_are_positional_only():
    with pytest.raises(TypeError):
        zuvozod.DocItemInfo(title="t", path="p")


VERSIONS = [
    ("3.13.0 (main, May  9 2026, 07:36:57) [GCC 12.2.0]", True),
    ("3.13.2", True),
    ("3.13", True),
    ("3.13+", True),
    ("3.130", False),
    ("3.131.0", False),
    ("3.12.1", False),
    ("3.14.0", False),
    ("3.1", False),
    ("2.13.0", False),
    ("", False),
]


@pytest.mark.parametrize("version,accepted", VERSIONS)
def test_interpreter_version_check(version, accepted):
    assert hooks.is_compatible_interpreter_version(version) is accepted
    if accepted:
        hooks.require_compatible_interpreter(version)
        return
    with pytest.raises(ImportError) as info:
        hooks.require_compatible_interpreter(version)
    assert str(info.value) == (
        "Python version mismatch: module was compiled for Python 3.13, but the interpreter version is "
        "incompatible: " + version + "."
    )


def test_running_interpreter_passes_the_check():
    assert hooks.is_compatible_interpreter_version(sys.version)


def test_start_up_refuses_a_foreign_interpreter():
    with pytest.raises(ImportError, match=r"incompatible: 3\.12\.1 \(main\)\.$"):
        hooks.initialize_with("3.12.1 (main)", "ok")


def test_start_up_runs_the_body_on_a_new_module():
    module = hooks.initialize_with("3.13.5", "ok")
    assert module.__name__ == "_tolva_probe"
    assert module.ready is True


def test_python_error_in_the_body_becomes_chained_import_error():
    with pytest.raises(ImportError) as info:
        hooks.initialize_with("3.13.5", "python_error")
    assert str(info.value) == "initialization failed"
    assert isinstance(info.value.__cause__, KeyError)
    assert info.value.__context__ is info.value.__cause__
    assert info.value.__cause__.args == ("missing piece",)


def test_native_exception_in_the_body_becomes_import_error_with_its_text():
    with pytest.raises(ImportError) as info:
        hooks.initialize_with("3.13.5", "native_error")
    assert str(info.value) == "class defined twice"
    assert info.value.__cause__ is None


def test_copy_refusal():
    for make_copy in (copy.copy, copy.deepcopy):
        with pytest.raises(zuvozod.TOLVAException) as info:
            make_copy(hooks.Uncopyable())
        assert str(info.value) == "Copying this object is not allowed"
        assert info.value.error_code == -1


def test_signatures_name_classes_declared_later_in_the_table():
    # Every class exists before any constructor is added, so a signature never falls back to a
    # native type name, whatever the order of the classes.
    doc = zuvozod.DiagResults.__init__.__doc__
    assert "Sequence[zuvozod.ObservationInfo]" in doc and "Sequence[zuvozod.FaultInfo]" in doc
    assert "(self: zuvozod.DiagResults, arg0: zuvozod.DiagResults)" in doc
    assert "Py" not in doc


def module_classes():
    for home in (zuvozod, zuvozod.learning):
        for value in vars(home).values():
            if isinstance(value, type) and not issubclass(value, BaseException) and hasattr(value, "__copy__"):
                yield value


@pytest.mark.parametrize("cls", list(module_classes()), ids=lambda c: c.__name__)
def test_copy_methods_come_last(cls):
    assert list(vars(cls))[-2:] == ["__copy__", "__deepcopy__"]
