import copy

import pytest

import zuvozod
from zuvozod import learning

# (class, property names in registration order, docstrings)
PROPERTIES = [
    (zuvozod.AnnealedMapResults, {
        "prob_m1e": "P(m|e)",
        "prob_e": "P(e)",
        "map_states": "Most likely states of specified map nodes",
    }),
    (zuvozod.MpeResults, {
        "prob_m1e": "P(m|e)",
        "prob_e": "P(e)",
        "mpe_nodes": "List of nodes included in the MPE result",
        "mpe_states": "Most probable states assigned to the nodes",
    }),
    (zuvozod.AnnealedMapTuning, {
        "speed": "Annealing speed",
        "t_min": "Minimum temperature",
        "t_init": "Initial temperature",
        "k_reheat": "Scaling factor for reheating",
        "k_map": "Scaling parameter for MAP",
        "k_rfc": "Reheating frequency control parameter",
        "num_cycle": "Number of annealing cycles",
        "i_reheat_steps": "Number of reheating steps in annealing",
        "i_stop_steps": "Number of stopping steps",
        "rand_seed": "Random seed used in annealing",
    }),
    (zuvozod.DiagResults, {
        "observations": "List of observations",
        "faults": "List of diagnosed faults",
        "past_observations": "List of past observations (if enabled)",
    }),
    (zuvozod.DiscretizationInterval, {"id": "Interval identifier", "boundary": "Interval boundary value"}),
    (zuvozod.DocItemInfo, {"title": "Document title", "path": "Document path"}),
    (zuvozod.FaultInfo, {
        "index": "Index of the fault",
        "node": "Associated fault node",
        "outcome": "Outcome of the fault",
        "is_pursued": "Whether the fault is pursued",
        "probability": "Probability of the fault",
    }),
    (zuvozod.ObservationInfo, {
        "node": "Node associated with observation",
        "measure": "Observation measure",
        "entropy": "Observation measure",
        "cost": "Observation cost",
        "info_gain": "Information gain from observation",
        "observation_priors": "Prior probabilities for observation",
        "fault_posteriors": "Posterior probabilities of faults",
    }),
    (zuvozod.TemporalInfo, {"handle": "Temporal handle", "id": "Temporal ID", "order": "Temporal order"}),
    (zuvozod.UnrollResults, {"unrolled": "List of unrolled nodes", "mapping": "Mapping of unrolled nodes"}),
    (zuvozod.UserProperty, {"name": "Property name", "value": "Property value"}),
    (zuvozod.NodeSensitivity, {
        "sensitivity": "Overall node sensitivity",
        "coeff_a": "Sensitivity coefficient A",
        "coeff_b": "Sensitivity coefficient B",
        "coeff_c": "Sensitivity coefficient C",
        "coeff_d": "Sensitivity coefficient D",
    }),
    (zuvozod.CaseEvidenceInfo, {
        "type": "Type of evidence (discrete, continuous, or virtual)",
        "discrete": "Discrete evidence value",
        "continuous": "Continuous evidence value",
        "virtual": "Virtual evidence vector (likelihoods over outcomes)",
        "slice": "Time slice index for temporal evidence",
    }),
    (zuvozod.EPISParams, {
        "propagation_length": "Number of steps for evidence propagation (sampling depth)",
        "num_state_small": "Maximum number of states considered 'small'",
        "num_state_medium": "Maximum number of states considered 'medium'",
        "num_state_big": "Maximum number of states considered 'big'",
        "state_small_epsil": "Epsilon threshold for small state groups",
        "state_medium_epsil": "Epsilon threshold for medium state groups",
        "state_big_epsil": "Epsilon threshold for big state groups",
        "state_otherwise": "Epsilon threshold for all other state groups",
    }),
    (learning.DataMatch, {
        "column": "Gets column index in data",
        "node": "Gets matched node ID",
        "slice": "Gets data slice index",
    }),
    (learning.Curve, {
        "x": "X-coordinates of the curve",
        "y": "Y-coordinates of the curve",
        "stat": "Summary statistic of the curve (area under the curve)",
    }),
]


@pytest.mark.parametrize("cls,props", PROPERTIES, ids=lambda v: getattr(v, "__name__", ""))
def test_properties_in_order_with_docstrings(cls, props):
    registered = [k for k, v in vars(cls).items() if isinstance(v, property)]
    assert registered == list(props)
    for name, doc in props.items():
        # The summary line; the lines below it say what the field holds.
        assert getattr(cls, name).__doc__.split("\n")[0] == doc
    assert "__copy__" in vars(cls) and "__deepcopy__" in vars(cls)


def obs(node, measure=0.5):
    return zuvozod.ObservationInfo(node, measure, 2.0, 0.125, [0.25, 0.75], [0.5])


# (constructor, arguments, expected fields)
CONSTRUCTED = [
    (zuvozod.AnnealedMapTuning, (), dict(speed=0.0, t_min=0.0, t_init=0.0, k_reheat=0.0, k_map=0, k_rfc=0.0,
                                         num_cycle=0, i_reheat_steps=0, i_stop_steps=0, rand_seed=0)),
    (zuvozod.EPISParams, (), dict(propagation_length=0, num_state_small=0, num_state_medium=0, num_state_big=0,
                                  state_small_epsil=0.0, state_medium_epsil=0.0, state_big_epsil=0.0,
                                  state_otherwise=0.0)),
    (zuvozod.EPISParams, (5, 8, 20, 30, 0.006, 0.0001, 0.00005, 0.00004),
     dict(propagation_length=5, num_state_small=8, num_state_medium=20, num_state_big=30,
          state_small_epsil=0.006, state_medium_epsil=0.0001, state_big_epsil=0.00005, state_otherwise=0.00004)),
    (zuvozod.CaseEvidenceInfo, (), dict(type=-1, discrete=-1, continuous=0.0, virtual=[], slice=-1)),
    (zuvozod.CaseEvidenceInfo, (2, 1, 3.5, [0.2, 0.8], 4),
     dict(type=2, discrete=1, continuous=3.5, virtual=[0.2, 0.8], slice=4)),
    (zuvozod.UserProperty, (), dict(name="", value="")),
    (zuvozod.UserProperty, ("QUV_MAXDECOMP", "4"), dict(name="QUV_MAXDECOMP", value="4")),
    (learning.DataMatch, (), dict(column=0, node=0, slice=0)),
    (learning.DataMatch, (2, 5, 0), dict(column=2, node=5, slice=0)),
    (learning.DataMatch, (7, -1, 3), dict(column=7, node=-1, slice=3)),
    (zuvozod.FaultInfo, (1, 4, 0, 0.25, True), dict(index=1, node=4, outcome=0, probability=0.25, is_pursued=True)),
    (zuvozod.AnnealedMapResults, (0.5, 0.25, [1, 0, 2]), dict(prob_m1e=0.5, prob_e=0.25, map_states=[1, 0, 2])),
    (zuvozod.MpeResults, (0.5, 0.25, [3, 1], [0, 2]),
     dict(prob_m1e=0.5, prob_e=0.25, mpe_nodes=[3, 1], mpe_states=[0, 2])),
    (zuvozod.DiscretizationInterval, ("low", -1.5), dict(id="low", boundary=-1.5)),
    (zuvozod.DocItemInfo, ("Manual", "doc/manual.pdf"), dict(title="Manual", path="doc/manual.pdf")),
    (zuvozod.ObservationInfo, (3, 0.5, 2.0, 0.125, [0.25, 0.75], [0.5]),
     dict(node=3, measure=0.5, entropy=0.5, cost=2.0, info_gain=0.125, observation_priors=[0.25, 0.75],
          fault_posteriors=[0.5])),
    (zuvozod.TemporalInfo, (4, "Rain", 2), dict(handle=4, id="Rain", order=2)),
    (zuvozod.NodeSensitivity, ([1.0], [2.0], [3.0], [4.0], [5.0]),
     dict(coeff_a=[1.0], coeff_b=[2.0], coeff_c=[3.0], coeff_d=[4.0], sensitivity=[5.0])),
    (learning.Curve, ([0.0, 0.5, 1.0], [0.0, 0.75, 1.0], 0.875), dict(x=[0.0, 0.5, 1.0], y=[0.0, 0.75, 1.0], stat=0.875)),
    (zuvozod.UserProperty, ("naïve", "Zürich ✓"), dict(name="naïve", value="Zürich ✓")),
]


def fields_of(record, names):
    return {n: getattr(record, n) for n in names}


@pytest.mark.parametrize("cls,args,expected", CONSTRUCTED)
def test_constructors_store_their_arguments(cls, args, expected):
    record = cls(*args)
    assert fields_of(record, expected) == expected
    for name, value in expected.items():
        assert type(getattr(record, name)) is type(value)


@pytest.mark.parametrize("cls,args,expected", CONSTRUCTED)
@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, lambda r: type(r)(r)], ids=["copy", "deepcopy", "ctor"])
def test_copies_are_independent(cls, args, expected, duplicate):
    source = cls(*args)
    clone = duplicate(source)
    assert type(clone) is cls and clone is not source
    assert fields_of(clone, expected) == expected
    # Change every field of the copy; the source must keep its values.
    for name, value in expected.items():
        if isinstance(value, list):
            setattr(clone, name, value + [type(value[0])(9)] if value else [9.0])
        elif isinstance(value, bool):
            setattr(clone, name, not value)
        elif isinstance(value, str):
            setattr(clone, name, value + "x")
        else:
            setattr(clone, name, value + 1)
    assert fields_of(source, expected) == expected
    assert fields_of(clone, expected) != expected


def test_deepcopy_memo_is_accepted_and_ignored():
    memo = {}
    record = zuvozod.UserProperty("a", "b")
    clone = record.__deepcopy__(memo)
    assert (clone.name, clone.value) == ("a", "b") and memo == {}


def test_observation_entropy_and_measure_are_one_field():
    o = obs(1, 0.5)
    o.entropy = 0.75
    assert o.measure == 0.75
    o.measure = 0.125
    assert o.entropy == 0.125


def test_list_property_returns_a_new_list():
    r = zuvozod.AnnealedMapResults(0.5, 0.25, [1, 2])
    states = r.map_states
    states.append(3)
    assert r.map_states == [1, 2]
    r.map_states = states
    assert r.map_states == [1, 2, 3]
    r.map_states = (4,)  # any sequence converts
    assert r.map_states == [4]


def test_diag_results_past_observations():
    d = zuvozod.DiagResults([obs(1)], [zuvozod.FaultInfo(0, 2, 1, 0.5, False)], [])
    assert d.past_observations is None
    d.past_observations = []
    assert d.past_observations == []
    d.past_observations = [obs(5), obs(6)]
    assert [o.node for o in d.past_observations] == [5, 6]
    d.past_observations = None
    assert d.past_observations is None
    with_past = zuvozod.DiagResults([], [], [obs(7)])
    assert [o.node for o in with_past.past_observations] == [7]
    # The flag travels with copies, also for an empty list.
    d.past_observations = []
    assert copy.copy(d).past_observations == []
    assert zuvozod.DiagResults(d).past_observations == []


def test_diag_results_lists_hold_copies():
    source = [obs(1), obs(2)]
    d = zuvozod.DiagResults(source, [zuvozod.FaultInfo(0, 2, 1, 0.5, False)], [obs(3)])
    source[0].node = 42
    assert [o.node for o in d.observations] == [1, 2]
    first = d.observations[0]
    d.observations = [obs(9)]
    # An element read earlier stays valid and keeps its values after the property is replaced.
    assert first.node == 1 and first.observation_priors == [0.25, 0.75]
    first.node = 11
    assert [o.node for o in d.observations] == [9]
    fault = d.faults[0]
    fault.probability = 0.9
    assert d.faults[0].probability == 0.5
    clone = copy.deepcopy(d)
    clone.observations = []
    clone.past_observations = None
    assert [o.node for o in d.observations] == [9]
    assert [o.node for o in d.past_observations] == [3]


@pytest.mark.parametrize(
    "record,name,bad",
    [
        (learning.DataMatch(1, 2, 3), "column", 1.5),
        (learning.DataMatch(1, 2, 3), "node", 2 ** 31),
        (learning.DataMatch(1, 2, 3), "slice", "0"),
        (zuvozod.UserProperty("a", "b"), "name", 5),
        (zuvozod.AnnealedMapResults(0.5, 0.25, [1, 2]), "map_states", [1, "x"]),
        (zuvozod.AnnealedMapResults(0.5, 0.25, [1, 2]), "prob_e", "0.5"),
        (learning.Curve([1.0], [2.0], 0.5), "x", 3.0),
        (zuvozod.DiagResults([], [], []), "observations", [zuvozod.FaultInfo(0, 0, 0, 0.0, False)]),
    ],
)
def test_unconvertible_value_raises_type_error_and_keeps_the_field(record, name, bad):
    before = getattr(record, name)
    with pytest.raises(TypeError):
        setattr(record, name, bad)
    assert getattr(record, name) == before


def test_properties_check_no_ranges():
    t = zuvozod.AnnealedMapTuning()
    t.speed = -3.0
    t.num_cycle = -2147483648
    t.rand_seed = 2147483647
    assert (t.speed, t.num_cycle, t.rand_seed) == (-3.0, -2147483648, 2147483647)


def small_network(name):
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.CPT, name)
    return net


def test_unroll_results_hold_a_copy_of_the_network():
    source = small_network("A")
    r = zuvozod.UnrollResults(source, [0, 0, 1])
    assert r.mapping == [0, 0, 1]
    source.add_node(zuvozod.NodeType.CPT, "Later")
    assert r.unrolled.get_all_node_ids() == ["A"]


def test_unrolled_refers_to_the_held_network():
    r = zuvozod.UnrollResults(small_network("A"), [])
    first = r.unrolled
    assert r.unrolled is first
    first.add_node(zuvozod.NodeType.CPT, "B")
    assert r.unrolled.get_all_node_ids() == ["A", "B"]
    # Assigning replaces the content; objects read earlier show the new content.
    r.unrolled = small_network("X")
    assert first.get_all_node_ids() == ["X"]
    # The object read from the record keeps the record alive.
    del r
    assert first.get_node("X") == 0


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, zuvozod.UnrollResults], ids=["copy", "deepcopy", "ctor"])
def test_unroll_results_copies_own_their_network(duplicate):
    r = zuvozod.UnrollResults(small_network("A"), [4])
    clone = duplicate(r)
    clone.unrolled.add_node(zuvozod.NodeType.CPT, "B")
    clone.mapping = [5]
    assert r.unrolled.get_all_node_ids() == ["A"] and r.mapping == [4]
    assert clone.unrolled.get_all_node_ids() == ["A", "B"]


def test_unroll_results_self_assignment_keeps_the_network():
    r = zuvozod.UnrollResults(small_network("A"), [])
    r.unrolled = r.unrolled
    assert r.unrolled.get_all_node_ids() == ["A"]
