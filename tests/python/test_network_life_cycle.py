import copy

import pytest

import zuvozod
from zuvozod import BayesianAlgorithmType, InfluenceDiagramAlgorithmType, Network, TOLVAException

NAN = float("nan")


def test_new_network_defaults():
    net = Network()
    assert net.get_id() == "Unnamed"
    assert net.get_name() == "Unnamed"
    assert net.get_description() == ""
    assert net.get_node_count() == 0
    assert net.get_bayesian_algorithm() == BayesianAlgorithmType.LAURITZEN
    assert net.get_influence_diagram_algorithm() == InfluenceDiagramAlgorithmType.POLICY_EVALUATION
    assert net.get_rand_seed() == 0
    assert net.get_sample_count() == 10000
    assert net.get_discretization_sample_count() == 10000
    assert net.is_zero_avoidance_enabled() is True
    assert net.is_outlier_rejection_enabled() is False
    assert net.is_noisy_decomposition_enabled() is False
    assert net.get_noisy_decomposition_limit() == 4
    assert net.is_relevance_enabled() is True
    p = net.get_epis_params()
    assert isinstance(p, zuvozod.EPISParams)
    assert (p.propagation_length, p.num_state_small, p.num_state_medium, p.num_state_big) == (5, 5, 8, 20)
    assert (p.state_small_epsil, p.state_medium_epsil, p.state_big_epsil, p.state_otherwise) == (
        0.006,
        0.0001,
        0.00005,
        0.00005,
    )


def test_library_build_text():
    text = Network().get_library_build()
    assert text == "TOLVA 2.4.7@17f689c65b24 "
    assert len(text) == 25


# (getter, setter, values to set in turn)
SETTINGS = [
    ("get_bayesian_algorithm", "set_bayesian_algorithm", list(BayesianAlgorithmType.__members__.values())),
    ("get_influence_diagram_algorithm", "set_influence_diagram_algorithm",
     [InfluenceDiagramAlgorithmType.FIND_BEST_POLICY, InfluenceDiagramAlgorithmType.POLICY_EVALUATION]),
    ("is_relevance_enabled", "set_relevance_enabled", [False, True]),
    ("get_sample_count", "set_sample_count", [1, 2147483647, 500]),
    ("is_outlier_rejection_enabled", "set_outlier_rejection_enabled", [True, False]),
    ("get_discretization_sample_count", "set_discretization_sample_count", [7, 123456]),
    ("is_zero_avoidance_enabled", "set_zero_avoidance_enabled", [False, True]),
    ("is_noisy_decomposition_enabled", "set_noisy_decomposition_enabled", [True, False]),
    ("get_noisy_decomposition_limit", "set_noisy_decomposition_limit", [-3, 0, 12]),
    ("get_rand_seed", "set_rand_seed", [-1, 0, 2147483647]),
    ("get_name", "set_name", ["A model", "", "Zürich ✓"]),
    ("get_description", "set_description", ["line one\nline two", ""]),
    ("get_id", "set_id", ["Model_2", "x"]),
]


@pytest.mark.parametrize("getter,setter,values", SETTINGS, ids=[s[1] for s in SETTINGS])
def test_setting_round_trip(getter, setter, values):
    net = Network()
    for value in values:
        getattr(net, setter)(value)
        assert getattr(net, getter)() == value


def test_relevance_switch_touches_only_its_bit():
    net = Network()
    other = Network()
    net.set_relevance_enabled(False)
    assert not net.is_relevance_enabled()
    assert other.is_relevance_enabled()


def test_refused_sample_count_raises_and_keeps_the_value():
    net = Network()
    for bad in (0, -5):
        with pytest.raises(TOLVAException) as info:
            net.set_sample_count(bad)
        assert info.value.error_code == -2
        assert str(info.value) == f"TOLVA Error -2 in function Network.SetSampleCount. Sample count {bad}: it must " \
                                  "be 1 or more"
    assert net.get_sample_count() == 10000


def test_refused_discretization_sample_count_is_silent():
    net = Network()
    net.set_discretization_sample_count(0)
    net.set_discretization_sample_count(-1)
    assert net.get_discretization_sample_count() == 10000


@pytest.mark.parametrize("bad", ["", "1abc", "has space", "a-b", "_x"])
def test_invalid_network_id_is_refused(bad):
    net = Network()
    with pytest.raises(TOLVAException) as info:
        net.set_id(bad)
    assert info.value.error_code == -30
    assert str(info.value) == (f"TOLVA Error -30 in function Network.SetId. Network id '{bad}' is no identifier: it "
                               "should start with a letter and hold only letters, digits and underscores")
    assert net.get_id() == "Unnamed"


def test_keyword_and_positional_arguments():
    net = Network()
    net.set_sample_count(sample_count=77)
    assert net.get_sample_count() == 77
    net.set_rand_seed(5)
    with pytest.raises(TypeError):
        net.set_rand_seed(seed=5)


def build_small():
    net = Network()
    a = net.add_node(zuvozod.NodeType.CPT, "A")
    b = net.add_node(zuvozod.NodeType.CPT, "B")
    net.add_arc(a, b)
    net.set_name("original")
    net.set_sample_count(321)
    return net


@pytest.mark.parametrize(
    "duplicate", [copy.copy, copy.deepcopy, lambda n: Network(n)], ids=["copy", "deepcopy", "ctor"]
)
def test_copies_are_independent(duplicate):
    net = build_small()
    clone = duplicate(net)
    assert type(clone) is Network and clone is not net
    assert clone.get_all_node_ids() == ["A", "B"]
    assert clone.get_parents("B") == [0]
    assert (clone.get_name(), clone.get_sample_count()) == ("original", 321)
    clone.add_node(zuvozod.NodeType.CPT, "C")
    clone.delete_arc("A", "B")
    clone.set_name("copy")
    clone.set_sample_count(5)
    assert net.get_all_node_ids() == ["A", "B"]
    assert net.get_parents("B") == [0]
    assert (net.get_name(), net.get_sample_count()) == ("original", 321)


@pytest.mark.parametrize("descriptor", [0, 3, -1])
def test_redirect_log_refuses_other_descriptors(descriptor):
    with pytest.raises(TOLVAException) as info:
        Network().redirect_log(descriptor)
    assert info.value.error_code == -2
    assert str(info.value) == (
        "TOLVA Error -2 in function Network.RedirectLog. "
        "Invalid file descriptor, only 1 (stdout) or 2 (stderr) are valid"
    )


def test_redirect_log_to_file(tmp_path):
    target = tmp_path / "tolva.log"
    net = Network()
    net.redirect_log(filename=str(target))
    assert target.exists()
    with pytest.raises(TOLVAException) as info:
        net.redirect_log(str(tmp_path / "missing_dir" / "x.log"))
    assert info.value.error_code == -103
    assert str(info.value) == (f"TOLVA Error -103 in function Network.RedirectLog. Cannot open "
                               f"'{tmp_path / 'missing_dir' / 'x.log'}' for appending: No such file or directory")


def test_redirect_log_writes_each_entry_when_it_is_logged(tmp_path):
    """The file holds the entries of the calls made so far, before the redirection ends and also when the
    process ends without unwinding."""
    import subprocess
    import sys
    target = tmp_path / "read.log"
    script = (
        "import os, zuvozod\n"
        "net = zuvozod.Network()\n"
        f"net.redirect_log({str(target)!r})\n"
        "try:\n"
        f"    net.read_file({str(tmp_path / 'missing.xquv')!r})\n"
        "except zuvozod.TOLVAException:\n"
        "    pass\n"
        f"assert 'Can\\'t open file' in open({str(target)!r}).read()\n"
        "os._exit(0)\n")
    subprocess.run([sys.executable, "-c", script], check=True)
    assert target.read_text().startswith("-103: ")


def epis_values(p):
    return (p.propagation_length, p.num_state_small, p.num_state_medium, p.num_state_big,
            p.state_small_epsil, p.state_medium_epsil, p.state_big_epsil, p.state_otherwise)


def test_epis_params_round_trip():
    net = Network()
    values = (7, 3, 9, 40, 0.01, 0.001, 0.001, 0.5)
    net.set_epis_params(epis_params=zuvozod.EPISParams(*values))
    assert epis_values(net.get_epis_params()) == values


@pytest.mark.parametrize(
    "values, why",
    [
        ((0, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005), "propagation_length must be 1 or more"),
        ((5, 8, 8, 20, 0.006, 0.0001, 0.00005, 0.00005), "num_state_small must be below num_state_medium"),
        ((5, 5, 20, 20, 0.006, 0.0001, 0.00005, 0.00005), "num_state_medium must be below num_state_big"),
        # Epsilons must not increase, must be numbers and must not be negative.
        ((5, 5, 8, 20, 0.0001, 0.006, 0.00005, 0.00005),
         "state_small_epsil must be a number no smaller than state_medium_epsil"),
        ((5, 5, 8, 20, 0.006, 0.0001, 0.001, 0.00005),
         "state_medium_epsil must be a number no smaller than state_big_epsil"),
        ((5, 5, 8, 20, NAN, 0.0001, 0.00005, 0.00005),
         "state_small_epsil must be a number no smaller than state_medium_epsil"),
        ((5, 5, 8, 20, 0.006, NAN, 0.00005, 0.00005),
         "state_small_epsil must be a number no smaller than state_medium_epsil"),
        ((5, 5, 8, 20, 0.006, 0.0001, NAN, 0.00005),
         "state_medium_epsil must be a number no smaller than state_big_epsil"),
        ((5, 5, 8, 20, 0.006, 0.0001, 0.00005, NAN), "state_otherwise must be a number no smaller than 0"),
        ((5, 5, 8, 20, 0.006, 0.0001, -0.00005, 0.00005), "state_big_epsil must be a number no smaller than 0"),
        ((5, 5, 8, 20, 0.006, 0.0001, 0.00005, -0.5), "state_otherwise must be a number no smaller than 0"),
    ],
)
def test_refused_epis_params_keep_the_previous_values(values, why):
    net = Network()
    before = epis_values(net.get_epis_params())
    with pytest.raises(TOLVAException) as info:
        net.set_epis_params(zuvozod.EPISParams(*values))
    assert info.value.error_code == -2
    # The refusal gives the values and the rule they break.
    shown = ("propagation_length {}, num_state_small {}, num_state_medium {}, num_state_big {}, "
             "state_small_epsil {:g}, state_medium_epsil {:g}, state_big_epsil {:g}, state_otherwise {:g}").format(*values)
    assert str(info.value) == f"TOLVA Error -2 in function Network.SetEPISParams. EPIS parameters ({shown}): {why}"
    assert epis_values(net.get_epis_params()) == before


def test_epis_params_do_not_order_the_last_epsilon():
    net = Network()
    net.set_epis_params(zuvozod.EPISParams(5, 5, 8, 20, 0.006, 0.0001, 0.00005, 99.0))
    assert net.get_epis_params().state_otherwise == 99.0


def test_copy_carries_layout_submodels_and_properties():
    net = build_small()
    sub = net.add_submodel(32768, "Group")
    net.set_submodel_of_node(sub, 1)
    net.set_node_position("A", 10, 20, 30, 40)
    net.set_user_properties([zuvozod.UserProperty("key", "value")])
    net.set_node_documentation("B", [zuvozod.DocItemInfo("T", "p")])
    net.set_epis_params(zuvozod.EPISParams(9, 1, 2, 3, 0.3, 0.2, 0.1, 0.0))
    clone = copy.deepcopy(net)
    assert clone.get_submodel("Group") == sub and clone.get_submodel_of_node("B") == sub
    assert clone.get_node_position(0) == [10, 20, 30, 40]
    assert [(p.name, p.value) for p in clone.get_user_properties()] == [("key", "value")]
    assert [(d.title, d.path) for d in clone.get_node_documentation("B")] == [("T", "p")]
    assert clone.get_epis_params().propagation_length == 9
    clone.set_node_position("A", 0, 0, 1, 1)
    clone.set_user_properties([])
    assert net.get_node_position(0) == [10, 20, 30, 40]
    assert len(net.get_user_properties()) == 1
