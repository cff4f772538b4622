"""A value marked valid is what a fresh network with the same model and evidence computes, at every moment:
after every kind of edit (arcs, nodes, kinds, tables, outcomes, settings, the temporal structure), after
evidence set or cleared with relevance on or off, in influence diagrams, whose values depend on what lies
below a decision, in dynamic networks, and after a failed update. The cases that showed each fault, then seeded sequences of random steps, each
followed by a comparison of every value marked valid with a network read afresh from the XML text."""

import pytest

import zuvozod as z
from value_validity import ENUMERATED_KINDS, HUB_HELD, UNDEFINED, enumeration_contradicts, fresh, \
    run_deletion_sequence, run_enumerated_sequence, run_hub_deletion, run_one_hot_sequence, run_sequence, stale_values, \
    values_apart_from_their_computation
from zuvozod import BayesianAlgorithmType as A
from zuvozod import InfluenceDiagramAlgorithmType as IDA
from zuvozod import NodeType as NT


def chain(evidence=None):
    """A -> B -> C, A = (0.5, 0.5), B | A = (0.9, 0.1 | 0.2, 0.8), C | B = (0.7, 0.3 | 0.1, 0.9), updated."""
    net = z.Network()
    for name in "ABC":
        net.add_node(NT.CPT, name)
    net.add_arc("A", "B")
    net.add_arc("B", "C")
    net.set_node_definition("A", [0.5, 0.5])
    net.set_node_definition("B", [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("C", [0.7, 0.3, 0.1, 0.9])
    for node, outcome in (evidence or {}).items():
        net.set_evidence(node, outcome)
    net.update_beliefs()
    return net


def valid_values(net):
    return {n: net.get_node_value(n) for n in net.get_all_node_ids() if net.is_value_valid(n)}


EDITS = {
    "delete_arc": (lambda net: net.delete_arc("A", "B"), {"C": 0}),
    "delete_node": (lambda net: net.delete_node("B"), {"C": 0}),
    "truth table": (lambda net: net.set_node_type("B", NT.TRUTH_TABLE), {}),
    "noisy-MAX": (lambda net: net.set_node_type("B", NT.NOISY_MAX), {}),
    "add_arc": (lambda net: net.add_arc("A", "C"), {"C": 0}),
    "table": (lambda net: net.set_node_definition("B", [0.5, 0.5, 0.5, 0.5]), {"C": 0}),
    "outcome added": (lambda net: net.add_outcome("B", "b2"), {"C": 0}),
    "outcome inserted": (lambda net: net.insert_outcome("B", 0, "b2"), {"C": 0}),
    "outcome deleted": (lambda net: (net.add_outcome("A", "a2"), net.update_beliefs(), net.delete_outcome("A", 2)),
                        {"C": 0}),
    "truth table, evidence it makes impossible": (lambda net: net.set_node_type("B", NT.TRUTH_TABLE), {"B": 1}),
    "evidence, relevance off": (lambda net: (net.set_relevance_enabled(False), net.update_beliefs(),
                                             net.set_evidence("C", 0)), {}),
    "evidence cleared, relevance off": (lambda net: (net.set_relevance_enabled(False), net.update_beliefs(),
                                                     net.clear_evidence("C")), {"C": 0}),
    "likelihoods, relevance off": (lambda net: (net.set_relevance_enabled(False), net.update_beliefs(),
                                                net.set_virtual_evidence("C", [0.2, 0.9])), {}),
}


@pytest.mark.parametrize("name", EDITS)
def test_each_kind_of_edit_leaves_only_current_values_valid(name):
    edit, evidence = EDITS[name]
    net = chain(evidence)
    edit(net)
    assert stale_values(net) == [], name


def test_deleting_the_arc_into_an_observed_descendant_invalidates_the_side_it_cut_off():
    net = chain({"C": 0})
    assert net.get_node_value("A") == pytest.approx([0.7441860465, 0.2558139535])
    net.delete_arc("A", "B")
    assert not net.is_value_valid("A")
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([0.5, 0.5])


def test_a_conversion_and_a_table_that_make_evidence_impossible_leave_no_value_of_its_component():
    net = chain({"B": 1})
    net.set_node_type("B", NT.TRUTH_TABLE)  # each row becomes its likeliest outcome: B = 1 forces A = 1
    assert valid_values(net) == {"A": [0.0, 1.0], "B": [0.0, 1.0]} and net.is_propagated_evidence("A")
    net.set_node_definition("B", [1.0, 0.0, 1.0, 0.0])  # B = 1 cannot happen
    assert valid_values(net) == {"B": [0.0, 1.0]}  # an observed node's value is its outcome
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -43
    # C given B is defined; A, whose evidence below cannot happen, is not.
    assert valid_values(net) == {"B": [0.0, 1.0], "C": [0.1, 0.9]}


def forced_against_evidence():
    """B -> A -> C, A | B certain of A = 1, C | A = (0.5, 0.5, 0 | 1, 0, 0), relevance off: C = 1 forces
    A = 0 while its table (and B's evidence) force A = 1."""
    net = z.Network()
    for name in "ABC":  # A before its parent, as a deletion and an arc added later leave it
        net.add_node(NT.CPT, name)
    net.add_outcome("C", "c2")
    net.add_arc("B", "A")
    net.add_arc("A", "C")
    net.set_node_definition("A", [0.0, 1.0, 0.0, 1.0])
    net.set_node_definition("C", [0.5, 0.5, 0.0, 1.0, 0.0, 0.0])
    net.set_relevance_enabled(False)
    return net


@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A(10), A(11), A(12), IDA.POLICY_EVALUATION])
@pytest.mark.parametrize("target", [None, "C"])
@pytest.mark.parametrize("evidence", [{"C": 1}, {"B": 0, "C": 1}, {"C": 1, "B": 0}])
def test_an_outcome_that_impossible_evidence_forces_is_not_left_valid(algorithm, target, evidence):
    """Which of the two outcomes the update meets first depends on the order of the nodes, so A has no
    value, whatever the algorithm, the targets and the order the evidence came in; in a diagram
    (D -> U <- C) as well."""
    net = forced_against_evidence()
    if isinstance(algorithm, IDA):
        net.add_node(NT.DECISION, "D")
        net.add_node(NT.UTILITY, "U")
        net.add_arc("D", "U")
        net.add_arc("C", "U")
        net.set_node_definition("U", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
        net.set_influence_diagram_algorithm(algorithm)
    else:
        net.set_bayesian_algorithm(algorithm)
    if target:
        net.set_target(target, True)
    for node, outcome in evidence.items():
        net.set_evidence(node, outcome)
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -43
    assert not net.is_value_valid("A")
    assert stale_values(net) == []


# The other queries that build the network's component lists in place, refused on the same evidence.
QUERIES_ON_IMPOSSIBLE_EVIDENCE = {
    "most_probable_explanation": lambda net: net.most_probable_explanation(),
    "calc_sensitivity": lambda net: net.calc_sensitivity(),
    "distributed_helper_em": lambda net: net.distributed_helper_em(),
}


@pytest.mark.parametrize("query", QUERIES_ON_IMPOSSIBLE_EVIDENCE)
@pytest.mark.parametrize("evidence", [{"C": 1}, {"B": 0, "C": 1}])
def test_an_outcome_that_impossible_evidence_forces_is_not_left_valid_by_other_queries(query, evidence):
    """C a target: each query refuses -43 and leaves A without a value, as the update does."""
    net = forced_against_evidence()
    net.set_target("C", True)
    for node, outcome in evidence.items():
        net.set_evidence(node, outcome)
    with pytest.raises(z.TOLVAException) as e:
        QUERIES_ON_IMPOSSIBLE_EVIDENCE[query](net)
    assert e.value.error_code == -43
    assert not net.is_value_valid("A")
    assert stale_values(net) == []


def forced_diagram():
    """A -> X, X -> D, X -> U, D -> U; X | A = (0.5, 0.5 | 1, 0), U(X, D) = [10, 0, 0, 50]; A = 1 entered
    forces X = 0; updated."""
    net = z.Network()
    for kind, name, parents in ((NT.CPT, "A", []), (NT.CPT, "X", ["A"]), (NT.DECISION, "D", ["X"]),
                                (NT.UTILITY, "U", ["X", "D"])):
        net.add_node(kind, name)
        for p in parents:
            net.add_arc(p, name)
    net.set_node_definition("A", [0.5, 0.5])
    net.set_node_definition("X", [0.5, 0.5, 1.0, 0.0])
    net.set_node_definition("U", [10.0, 0.0, 0.0, 50.0])
    net.set_evidence("A", 1)
    net.update_beliefs()
    assert net.is_propagated_evidence("X")
    return net


@pytest.mark.parametrize("kind", [NT.DECISION, NT.TRUTH_TABLE, NT.NOISY_MAX])
def test_a_forced_outcome_is_never_entered_by_a_kind_change(kind):
    net = forced_diagram()
    net.set_node_type("X", kind)
    assert not net.is_real_evidence("X")
    net.update_beliefs()
    assert stale_values(net) == []
    if kind == NT.DECISION:
        assert net.get_node_value("X") == [10.0, 50.0]
        assert net.get_value_indexing_parent_ids("D") == ["X"]
        assert net.get_node_value("D") == [10.0, 0.0, 0.0, 50.0]
    net.clear_evidence("A")
    net.update_beliefs()
    assert stale_values(net) == []
    assert net.get_node_value("A")[:2] == [0.5, 0.5]


# The kinds an observed or controlled chance node is changed to, and whether the control stays one.
KINDS = [NT.CPT, NT.TRUTH_TABLE, NT.NOISY_MAX, 274, 50, NT.DEMORGAN]


@pytest.mark.parametrize("kind", KINDS + [NT.DECISION])
@pytest.mark.parametrize("entry", ["observed", "controlled"])
def test_what_was_entered_stays_through_a_kind_change_and_reads_as_it_does_afresh(entry, kind):
    """A = (0.3, 0.7), X | A = (0.9, 0.1 | 0.2, 0.8), X = 1 entered (a CPT first made a truth table, so
    that it changes kind), U(X) = [1, 5] where X becomes a decision."""
    net = z.Network()
    net.add_node(NT.CPT, "A")
    net.add_node(NT.CPT, "X")
    net.add_arc("A", "X")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("X", [0.9, 0.1, 0.2, 0.8])
    if kind == NT.CPT:
        net.set_node_type("X", NT.NOISY_MAX)
    if kind == NT.DECISION:
        net.add_node(NT.UTILITY, "U")
        net.add_arc("X", "U")
        net.set_node_definition("U", [1.0, 5.0])
    (net.set_controlled_value if entry == "controlled" else net.set_evidence)("X", 1)
    net.update_beliefs()
    net.set_node_type("X", kind)
    assert net.is_real_evidence("X") and net.get_evidence("X") == 1
    if kind == NT.DECISION:
        net.update_beliefs()
        assert net.get_node_value("X") == [0.0, 1.0]  # the chosen alternative, as afresh
    else:
        assert net.is_controlled("X") == (entry == "controlled")
        assert net.is_value_valid("X") and net.get_node_value("X") == [0.0, 1.0]
        net.update_beliefs()
        assert net.get_node_value("X") == [0.0, 1.0]
        if entry == "controlled":
            assert net.get_node_value("A") == pytest.approx([0.3, 0.7], abs=1e-12)
            assert net.prob_evidence() == pytest.approx(1.0, abs=1e-12)
    assert stale_values(net) == []


def test_likelihoods_kept_after_an_outcome_goes_weigh_as_entered_afresh():
    net = z.Network()
    net.add_node(NT.CPT, "A")
    net.add_outcome("A", "s2")
    net.set_node_definition("A", [0.2, 0.3, 0.5])
    net.set_virtual_evidence("A", [0.2, 1.0, 0.5])
    net.delete_outcome("A", 1)
    assert net.get_virtual_evidence("A") == pytest.approx([2 / 7, 5 / 7], abs=1e-15)
    assert net.prob_evidence() == pytest.approx(0.5918367346938775, abs=1e-12)
    assert net.most_probable_explanation().prob_e == pytest.approx(0.5918367346938775, abs=1e-12)
    # One positive entry left: that outcome, with the probability of the evidence it gives entered.
    net.set_virtual_evidence("A", [0.0, 0.5])
    net.add_outcome("A", "s3")
    net.set_node_definition("A", [0.2, 0.3, 0.5])
    net.set_virtual_evidence("A", [0.0, 0.5, 0.5])
    net.delete_outcome("A", 2)
    assert net.get_virtual_evidence("A") == [0.0, 1.0]
    observed = z.Network(net)
    observed.clear_evidence("A")
    observed.set_evidence("A", 1)
    assert net.prob_evidence() == pytest.approx(observed.prob_evidence(), abs=1e-15)
    # Likelihoods without a positive entry left go, in a later slice and in a case as on the node.
    net = hmm()
    net.add_outcome("X", "x2")
    net.set_temporal_virtual_evidence("X", 1, [0.0, 0.0, 1.0])
    net.set_virtual_evidence("X", [0.0, 0.0, 1.0])
    net.save_network_to_case(net.add_case("c"))
    net.delete_outcome("X", 2)
    assert not net.is_temporal_virtual_evidence("X", 1) and not net.is_virtual_evidence("X")
    net.apply_case_to_network(net.find_case("c"))
    assert not net.is_temporal_virtual_evidence("X", 1) and not net.is_virtual_evidence("X")
    net.update_beliefs()


def test_a_kind_change_leaves_nothing_the_new_kind_cannot_hold():
    # A later slice's outcome that a DeMorgan node does not have goes, as slice 0's would.
    net = hmm()
    net.add_outcome("X", "x2")
    net.set_temporal_evidence("X", 2, 2)
    net.set_node_type("X", NT.DEMORGAN)
    assert not net.is_temporal_evidence("X", 2)
    net.update_beliefs()
    assert stale_values(net) == []
    # A decision made a chance node indexes no value once the diagram has no decision or utility left.
    net = decision_diagram()
    assert net.get_value_indexing_parent_ids("X") == ["D"]
    net.set_node_type("D", NT.CPT)
    net.delete_node("U")
    net.update_beliefs()
    assert net.get_value_indexing_parent_ids("X") == []
    assert stale_values(net) == []


@pytest.mark.parametrize("bounds, outcome", [([0.0, 16.0, 20.0], 0), ([0.0, 5.0, 20.0], 1), ([0.0, 5.0, 10.0], None)],
                         ids=["into the first interval", "staying in the second", "in no interval"])
def test_evidence_entered_as_a_number_follows_new_intervals(bounds, outcome):
    net = chain()
    net.set_intervals("A", [0.0, 10.0, 20.0], False)
    net.set_cont_evidence("A", 15.0)
    net.update_beliefs()
    net.set_intervals("A", bounds, False)
    assert net.is_evidence("A") == (outcome is not None)
    if outcome is not None:
        assert net.get_evidence("A") == outcome and net.get_cont_evidence("A") == 15.0
    assert stale_values(net) == []
    net.update_beliefs()
    expected = {0: [0.9, 0.1], 1: [0.2, 0.8], None: [0.55, 0.45]}[outcome]
    assert net.get_node_value("B") == pytest.approx(expected)


def decision_diagram():
    """D -> X, D -> Y, D -> U; X | D = (1, 0 | 0.5, 0.5), U = [10, 3]."""
    net = z.Network()
    net.add_node(NT.DECISION, "D")
    for name in "XY":
        net.add_node(NT.CPT, name)
        net.add_arc("D", name)
    net.add_node(NT.UTILITY, "U")
    net.add_arc("D", "U")
    net.set_node_definition("X", [1.0, 0.0, 0.5, 0.5])
    net.set_node_definition("U", [10.0, 3.0])
    net.update_beliefs()
    return net


def test_evidence_below_a_decision_invalidates_what_the_decision_indexes():
    net = decision_diagram()
    assert net.get_node_value("U") == [10.0, 3.0]
    net.set_evidence("X", 1)
    assert not net.is_value_valid("U") and not net.is_value_valid("D")
    net.update_beliefs()
    assert net.get_node_value("U") == [UNDEFINED, 3.0]


@pytest.mark.parametrize("edit", [
    lambda net: net.set_node_definition("O", [0.5, 0.5]),
    lambda net: net.delete_arc("O", "D"),
    lambda net: net.set_evidence("O", 0),
    lambda net: net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY),
], ids=["observation's table", "informational arc", "observation observed", "algorithm"])
def test_diagram_edits_leave_no_value_in_its_old_layout(edit):
    net = z.Network()
    for kind, name, parents in ((NT.CPT, "O", []), (NT.DECISION, "D", ["O"]), (NT.UTILITY, "U", ["O", "D"])):
        net.add_node(kind, name)
        for p in parents:
            net.add_arc(p, name)
    net.set_node_definition("O", [0.25, 0.75])
    net.set_node_definition("U", [1.0, 5.0, 4.0, 2.0])
    net.update_beliefs()
    assert net.get_value_indexing_parent_ids("D") == ["O"]
    edit(net)
    assert not any(net.is_value_valid(n) for n in "DU")
    assert stale_values(net) == []


def test_a_failed_update_leaves_valid_only_the_parts_that_do_not_depend_on_impossible_evidence():
    net = chain({"C": 0})
    net.add_node(NT.CPT, "Other")
    net.set_node_definition("Other", [0.25, 0.75])
    net.set_node_definition("C", [0.0, 1.0, 0.0, 1.0])  # C = 0 cannot happen
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -43
    assert valid_values(net) == {"C": [1.0, 0.0], "Other": [0.25, 0.75]}
    # Any other failure leaves no value valid, whatever the part: a row without mass is refused (-4).
    net = chain()
    net.add_node(NT.CPT, "Other")
    net.set_node_definition("Other", [0.25, 0.75])
    net.update_beliefs()
    net.set_node_definition("C", [0.0, 0.0, 0.1, 0.9])
    assert set(valid_values(net)) == {"A", "B", "Other"}  # C's table changes nothing above it
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -4
    assert valid_values(net) == {}


def forced_onto_an_impossible_outcome(evidence, relevance, algorithm, kind, code=-43):
    """A = (0.5, 0.5, 0), B | A = 1 only where A = a2, C | A; B = 1 entered (an observation, or the
    likelihoods (0, 1)) forces A = a2, which cannot happen; the update is refused (-43). kind
    "diagram" adds D -> U <- C, "equation" an equation node E = 3 beside them."""
    net = z.Network()
    net.add_node(NT.CPT, "A")
    net.add_outcome("A", "a2")
    net.set_node_definition("A", [0.5, 0.5, 0.0])
    for name in "BC":
        net.add_node(NT.CPT, name)
        net.add_arc("A", name)
    net.set_node_definition("B", [1.0, 0.0, 1.0, 0.0, 0.0, 1.0])
    net.set_node_definition("C", [0.9, 0.1, 0.6, 0.4, 0.2, 0.8])
    if kind == "diagram":
        net.add_node(NT.DECISION, "D")
        net.add_node(NT.UTILITY, "U")
        net.add_arc("D", "U")
        net.add_arc("C", "U")
        net.set_node_definition("U", [1.0, 2.0, 3.0, 4.0])
        net.set_influence_diagram_algorithm(algorithm)
    else:
        net.set_bayesian_algorithm(algorithm)
    if kind == "equation":
        net.add_node(NT.EQUATION, "E")
        net.set_node_equation("E", "E=3")
    net.set_relevance_enabled(relevance)
    if evidence == "observation":
        net.set_evidence("B", 1)
    else:
        net.set_virtual_evidence("B", [0.0, 1.0])
    net.set_rand_seed(5)
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == code
    return net


CHANCE_VALUES = ["A", "B", "C"]


@pytest.mark.parametrize("kind, algorithm", [("plain", a) for a in (A.LAURITZEN, A.PEARL, A(10), A(11), A(12))]
                         + [("equation", A.LAURITZEN), ("diagram", IDA.POLICY_EVALUATION)])
@pytest.mark.parametrize("relevance", [True, False])
@pytest.mark.parametrize("evidence", ["observation", "likelihoods"])
def test_no_value_stays_valid_that_was_computed_from_an_outcome_a_refusal_took_back(kind, algorithm, relevance,
                                                                                       evidence):
    net = forced_onto_an_impossible_outcome(evidence, relevance, algorithm, kind)
    # C's value is computed from A = a2: valid only together with A's.
    assert not net.is_value_valid("C") or net.is_value_valid("A")
    if kind != "diagram":
        assert values_apart_from_their_computation(net) == []
    # Likelihoods that leave one outcome answer as the outcome entered does.
    if evidence == "likelihoods" and (not relevance or kind == "diagram"):
        observed = forced_onto_an_impossible_outcome("observation", relevance, algorithm, kind)
        assert valid_values(net) == valid_values(observed)
        if kind != "diagram":
            assert net.is_value_valid("B") and net.get_node_value("B") == [0.0, 1.0]


# The samplers and loopy propagation refuse evidence they cannot draw with -5.
APPROXIMATE = [A.HENRION, A.L_SAMPLING, A.SELF_IMPORTANCE, A.HEURISTIC_IMPORTANCE, A.BACK_SAMPLING, A.AIS_SAMPLING,
               A.EPIS_SAMPLING, A.LBP]


def readings(net):
    """What every query of a value answers: its value where valid, else the refusal's code."""
    out = {}
    for n in net.get_all_node_ids():
        try:
            out[n] = (net.is_value_valid(n), net.get_node_value(n))
        except z.TOLVAException as e:
            out[n] = (net.is_value_valid(n), e.error_code)
    return out


@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A.PEARL, A(10), A(11), A(12)] + APPROXIMATE)
@pytest.mark.parametrize("relevance", [True, False])
def test_likelihoods_of_one_outcome_answer_as_its_observation_after_any_refusal(algorithm, relevance):
    """The A/B/C network under every algorithm: the likelihoods (0, 1) on B leave B that outcome, valid,
    whatever the algorithm had written when it stopped; nothing computed from A's forced outcome stays
    valid without it; with relevance off (nothing forced on entry) every query answers as with B = 1
    observed."""
    code = -5 if algorithm in APPROXIMATE else -43
    net = forced_onto_an_impossible_outcome("likelihoods", relevance, algorithm, "plain", code)
    assert net.is_value_valid("B") and net.get_node_value("B") == [0.0, 1.0]
    assert not net.is_value_valid("C") or net.is_value_valid("A")
    assert values_apart_from_their_computation(net) == []
    if not relevance:
        observed = forced_onto_an_impossible_outcome("observation", relevance, algorithm, "plain", code)
        assert readings(net) == readings(observed)


def b_never_one():
    """C -> A, C -> B, B = 0 whatever C."""
    net = z.Network()
    for name in "CAB":
        net.add_node(NT.CPT, name)
    net.add_arc("C", "A")
    net.add_arc("C", "B")
    net.set_node_definition("C", [0.4, 0.6])
    net.set_node_definition("A", [0.7, 0.3, 0.2, 0.8])
    net.set_node_definition("B", [1.0, 0.0, 1.0, 0.0])
    return net


def test_an_observed_node_is_valid_after_an_update_that_follows_a_refusal():
    """C -> A, C -> B, B always 0, A = 0 observed: PEARL refuses the likelihoods (0, 1) on B (-43) and
    leaves A its outcome; once they are cleared, an update by either algorithm reads A as that outcome."""
    net = b_never_one()
    net.set_bayesian_algorithm(A.PEARL)
    net.set_evidence("A", 0)
    net.set_virtual_evidence("B", [0.0, 1.0])
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -43
    assert net.get_node_value("A") == [1.0, 0.0]
    net.clear_evidence("B")
    for algorithm in (A.LAURITZEN, A.PEARL):
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
        assert net.get_node_value("A") == [1.0, 0.0]
        assert net.get_node_value("C") == pytest.approx([0.7, 0.3])
    assert stale_values(net) == []


def test_an_edit_after_an_arc_from_a_valid_component_goes_on_past_what_the_first_edit_reached():
    """Relevance off, A1 -> A2 with A2 observed, and a separate root B1, updated; A1's table edited, an
    arc B1 -> A1 added, A1's table edited again: B1, joined to an edited component, is not valid."""
    net = z.Network()
    for name in ("A1", "A2", "B1"):
        net.add_node(NT.CPT, name)
    net.add_arc("A1", "A2")
    net.set_node_definition("A2", [0.9, 0.1, 0.2, 0.8])
    net.set_relevance_enabled(False)
    net.set_evidence("A2", 0)
    net.update_beliefs()
    net.set_node_definition("A1", [0.3, 0.7])
    net.add_arc("B1", "A1")
    net.set_node_definition("A1", [0.3, 0.7, 0.6, 0.4])
    assert not net.is_value_valid("B1")
    assert stale_values(net) == []


def test_an_edit_after_an_update_walks_again_what_an_edit_before_it_reached():
    """A -> B, updated; A's table edited, updated; A's table edited again: B is not valid."""
    net = z.Network()
    for name in "AB":
        net.add_node(NT.CPT, name)
    net.add_arc("A", "B")
    net.set_node_definition("B", [0.9, 0.1, 0.2, 0.8])
    net.update_beliefs()
    net.set_node_definition("A", [0.3, 0.7])
    net.update_beliefs()
    assert net.is_value_valid("B")
    net.set_node_definition("A", [0.6, 0.4])
    assert not net.is_value_valid("B")
    assert stale_values(net) == []


@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A.PEARL, A(10), A(11), A(12)] + APPROXIMATE)
def test_likelihoods_of_one_outcome_and_an_observation_through_a_refusal_and_after_it(algorithm):
    """C -> A, C -> B, B always 0, A = 0 observed, relevance off: B's likelihoods (0, 1) and B = 1
    observed are refused alike, and read alike; once they are cleared an update by any algorithm reads A
    as its outcome."""
    answers = []
    for evidence in ("likelihoods", "observation"):
        net = b_never_one()
        net.set_relevance_enabled(False)
        net.set_bayesian_algorithm(algorithm)
        net.set_rand_seed(5)
        net.set_evidence("A", 0)
        if evidence == "likelihoods":
            net.set_virtual_evidence("B", [0.0, 1.0])
        else:
            net.set_evidence("B", 1)
        with pytest.raises(z.TOLVAException) as e:
            net.update_beliefs()
        answers.append((e.value.error_code, readings(net)))
        assert net.get_node_value("A") == [1.0, 0.0] and net.get_node_value("B") == [0.0, 1.0]
        net.clear_evidence("B")
        for after in (A.LAURITZEN, algorithm):
            net.set_bayesian_algorithm(after)
            net.update_beliefs()
            assert net.get_node_value("A") == [1.0, 0.0]
    assert answers[0] == answers[1]


@pytest.mark.parametrize("change", [
    lambda net: net.set_bayesian_algorithm(A.PEARL),
    lambda net: net.set_sample_count(500),
    lambda net: net.set_rand_seed(7),
    lambda net: net.set_noisy_decomposition_enabled(True),
    lambda net: net.set_noisy_decomposition_limit(2),
    lambda net: net.set_outlier_rejection_enabled(True),
    lambda net: net.set_zero_avoidance_enabled(False),
    lambda net: net.set_discretization_sample_count(500),
    lambda net: net.set_epis_params(z.EPISParams(6, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005)),
], ids=["algorithm", "samples", "seed", "decomposition", "decomposition limit", "outlier rejection",
        "zero avoidance", "discretization samples", "EPIS"])
def test_a_setting_that_changes_what_an_update_computes_leaves_no_value_valid(change):
    net = chain()
    change(net)
    assert valid_values(net) == {}


def test_a_setting_set_to_what_it_is_keeps_the_values():
    net = chain()
    net.set_bayesian_algorithm(A.LAURITZEN)
    net.set_sample_count(net.get_sample_count())
    assert set(valid_values(net)) == set("ABC")


def hmm():
    """Plate X with an arc of order 1 onto itself, plate E child of X, three slices, E = 0 observed in
    slice 0 (a plate value that holds evidence is a row per slice all the same), updated."""
    net = z.Network()
    for name, parents in (("X", []), ("E", ["X"])):
        net.add_node(NT.CPT, name)
        net.set_node_temporal_type(name, z.NodeTemporalType.PLATE)
        for p in parents:
            net.add_arc(p, name)
    net.set_node_definition("X", [0.6, 0.4])
    net.set_node_definition("E", [0.9, 0.1, 0.2, 0.8])
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.7, 0.3, 0.4, 0.6])
    net.set_slice_count(3)
    net.set_evidence("E", 0)
    net.update_beliefs()
    return net


TEMPORAL_EDITS = {
    "evidence in a later slice": lambda net: net.set_temporal_evidence("E", 2, 1),
    "likelihoods in a later slice": lambda net: net.set_temporal_virtual_evidence("E", 1, [0.2, 0.9]),
    "evidence in slice 0": lambda net: net.set_temporal_evidence("X", 0, 1),
    "evidence cleared": lambda net: net.clear_temporal_evidence("E", 0),
    "slice count": lambda net: net.set_slice_count(4),
    "temporal definition": lambda net: net.set_node_temporal_definition("X", 1, [0.5, 0.5, 0.1, 0.9]),
    "temporal arc": lambda net: net.add_temporal_arc("X", "E", 1),
    "temporal arc deleted": lambda net: net.delete_temporal_arc("X", "X", 1),
    "terminal": lambda net: net.set_node_temporal_type("E", z.NodeTemporalType.TERMINAL),
    "table": lambda net: net.set_node_definition("E", [0.5, 0.5, 0.1, 0.9]),
}


@pytest.mark.parametrize("name", TEMPORAL_EDITS)
def test_each_temporal_edit_leaves_only_current_values_valid(name):
    net = hmm()
    assert set(valid_values(net)) == {"X", "E"}
    TEMPORAL_EDITS[name](net)
    assert stale_values(net) == [], name


# Beyond the first seeds, two sequences (of about 4,000) that end in evidence the update finds impossible
# after a deletion and an added arc reordered the nodes, where the outcome it forced read as valid.
@pytest.mark.parametrize("seed", [*range(150), 1631, 3971])
def test_random_sequences_on_bayesian_networks(seed):
    assert run_sequence(seed, diagram=False) is None


# A node of many children (or parents) deleted while an observation, a likelihood, a control, a number
# on an equation node, evidence in a later slice or a chosen decision is held: its arcs go together,
# and what they forced and the values they leave valid are those of the network without the node.
@pytest.mark.parametrize("held", HUB_HELD)
@pytest.mark.parametrize("seed", range(12))
def test_a_node_of_many_arcs_deleted_whatever_is_held(seed, held):
    assert run_hub_deletion(seed, held) is None


@pytest.mark.parametrize("seed", range(100))
def test_random_sequences_with_runs_of_edits_and_clears(seed):
    assert run_sequence(seed, diagram=seed % 4 == 3, runs=True) is None


@pytest.mark.parametrize("seed", range(100))
def test_random_sequences_on_influence_diagrams(seed):
    assert run_sequence(seed, diagram=True) is None


@pytest.mark.parametrize("seed", range(80))
def test_random_sequences_on_dynamic_networks(seed):
    assert run_sequence(seed, dynamic=True) is None


def dynamic_refusal(slices, algorithm, where, evidence):
    """Static C -> plate A, C -> plate B, A with an arc of order 1 onto itself, B always 0; A = 0
    observed in slice 0; B = 1 in the last slice cannot happen. where "static": C = 1 observed, or
    likelihoods (0, 1) on C; where "plate": B = 1 in the last slice observed, or likelihoods (0, 1)
    there. The update is refused."""
    net = z.Network()
    for name in "CAB":
        net.add_node(NT.CPT, name)
    for name in "AB":
        net.set_node_temporal_type(name, z.NodeTemporalType.PLATE)
    net.add_arc("C", "A")
    net.add_arc("C", "B")
    net.set_node_definition("C", [0.4, 0.6])
    net.set_node_definition("A", [0.7, 0.3, 0.2, 0.8])
    net.set_node_definition("B", [1.0, 0.0, 1.0, 0.0])
    net.add_temporal_arc("A", "A", 1)
    net.set_node_temporal_definition("A", 1, [0.7, 0.3, 0.2, 0.8, 0.5, 0.5, 0.1, 0.9])
    net.set_slice_count(slices)
    net.set_rand_seed(5)
    net.set_relevance_enabled(False)
    net.set_bayesian_algorithm(algorithm)
    net.set_evidence("A", 0)
    last = slices - 1
    if where == "static":
        net.set_temporal_evidence("B", last, 1)
        if evidence == "likelihoods":
            net.set_virtual_evidence("C", [0.0, 1.0])
        else:
            net.set_evidence("C", 1)
    elif evidence == "likelihoods":
        net.set_temporal_virtual_evidence("B", last, [0.0, 1.0])
    else:
        net.set_temporal_evidence("B", last, 1)
    with pytest.raises(z.TOLVAException):
        net.update_beliefs()
    return net


@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A(11), A.L_SAMPLING, A.AIS_SAMPLING, A.LBP])
@pytest.mark.parametrize("slices", [1, 3])
@pytest.mark.parametrize("where", ["static", "plate"])
def test_likelihoods_of_one_outcome_in_a_dynamic_network_answer_as_its_observation(algorithm, slices, where):
    """Refused alike with likelihoods and with the observation; the static node's likelihoods read as
    its outcome; once the impossible evidence goes, an update leaves every observed node valid."""
    nets = {e: dynamic_refusal(slices, algorithm, where, e) for e in ("likelihoods", "observation")}
    assert readings(nets["likelihoods"]) == readings(nets["observation"])
    if where == "static":
        assert nets["likelihoods"].get_node_value("C") == [0.0, 1.0]
    for net in nets.values():
        if slices == 1:
            net.clear_evidence("B")
        else:
            net.clear_temporal_evidence("B", slices - 1)
        net.update_beliefs()
        for n in net.get_all_node_ids():
            if net.is_real_evidence(n):
                assert net.is_value_valid(n), n
    assert readings(nets["likelihoods"]) == readings(nets["observation"])


def forced_against_likelihoods(algorithm, relevance, dynamic, evidence):
    """P -> Q, Q = 0 whenever P = 0, P = 0 observed, then Q's other outcome held as likelihoods (0, 1) or
    observed; in a dynamic network P and Q lie outside the plate, beside plate X (X -> X of order 1, two
    slices). The network, before any update."""
    net = z.Network()
    for name in "PQ":
        net.add_node(NT.CPT, name)
    net.add_arc("P", "Q")
    net.set_node_definition("P", [0.5, 0.5])
    net.set_node_definition("Q", [1.0, 0.0, 0.3, 0.7])
    if dynamic:
        net.add_node(NT.CPT, "X")
        net.set_node_temporal_type("X", z.NodeTemporalType.PLATE)
        net.set_node_definition("X", [0.8, 0.2])
        net.add_temporal_arc("X", "X", 1)
        net.set_node_temporal_definition("X", 1, [0.7, 0.3, 0.2, 0.8])
        net.set_slice_count(2)
    net.set_bayesian_algorithm(algorithm)
    net.set_sample_count(500)
    net.set_rand_seed(3)
    net.set_relevance_enabled(relevance)
    net.set_evidence("P", 0)
    if evidence == "likelihoods":
        net.set_virtual_evidence("Q", [0.0, 1.0])
    else:
        net.set_evidence("Q", 1)
    return net


@pytest.mark.parametrize("algorithm", [A(code) for code in range(13)])
@pytest.mark.parametrize("relevance", [True, False])
@pytest.mark.parametrize("dynamic", [False, True])
def test_likelihoods_of_one_outcome_against_an_outcome_other_evidence_forces_read_as_their_own(algorithm, relevance,
                                                                                            dynamic):
    """With relevance on, P = 0 forces Q = 0, so the observation Q = 1 is refused on entry and the
    likelihoods (0, 1) by the update: Q then read valid (1, 0), the forced outcome, where with relevance
    off (nothing forced) it read its likelihoods' outcome. Every algorithm, either switch: Q reads (0, 1),
    valid, and P its observation; with relevance off every value reads as with Q = 1 observed."""
    net = forced_against_likelihoods(algorithm, relevance, dynamic, "likelihoods")
    assert net.is_propagated_evidence("Q") == relevance
    # Not valid until the update says what it is (the forced indicator was valid here).
    assert not net.is_value_valid("Q")
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code in (-43, -5)
    assert net.is_value_valid("Q") and net.get_node_value("Q") == [0.0, 1.0]
    assert net.is_value_valid("P") and net.get_node_value("P") == [1.0, 0.0]
    if relevance:
        with pytest.raises(z.TOLVAException) as entry:
            forced_against_likelihoods(algorithm, relevance, dynamic, "observation")
        assert entry.value.error_code == -26
        return
    observed = forced_against_likelihoods(algorithm, relevance, dynamic, "observation")
    with pytest.raises(z.TOLVAException) as refused:
        observed.update_beliefs()
    assert refused.value.error_code == e.value.error_code
    assert readings(net) == readings(observed)


def forced_beside_likelihoods(algorithm, relevance, likelihoods, extra=None):
    """P -> Q -> R, Q = 0 whenever P = 0 (Q of as many outcomes as the likelihoods), P = 0 observed, then
    the likelihoods on Q, which rule out the outcome P forces there; extra "equation" adds an equation
    node E = 3 apart, "target" makes R a target. The update is refused (-43, or -5 by sampling)."""
    net = z.Network()
    for name in "PQR":
        net.add_node(NT.CPT, name)
    if len(likelihoods) == 3:
        net.add_outcome("Q", "q2")
    net.add_arc("P", "Q")
    net.add_arc("Q", "R")
    net.set_node_definition("P", [0.5, 0.5])
    net.set_node_definition("Q", [1.0, 0.0, 0.3, 0.7] if len(likelihoods) == 2 else [1.0, 0.0, 0.0, 0.3, 0.3, 0.4])
    net.set_node_definition("R", [0.9, 0.1, 0.2, 0.8, 0.6, 0.4][:2 * len(likelihoods)])
    if extra == "equation":
        net.add_node(NT.EQUATION, "E")
        net.set_node_equation("E", "E=3")
    elif extra == "target":
        net.set_target("R", True)
    net.set_bayesian_algorithm(algorithm)
    net.set_sample_count(500)
    net.set_rand_seed(3)
    net.set_relevance_enabled(relevance)
    net.set_evidence("P", 0)
    net.set_virtual_evidence("Q", likelihoods)
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code in (-43, -5)
    return net


@pytest.mark.parametrize("likelihoods, q, r", [([0.0, 1.0], [0.0, 1.0], [0.2, 0.8]), ([0.0, 1.0, 1.0], None, None)],
                         ids=["one outcome", "several outcomes"])
@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A.PEARL, A(10), A(11), A(12)])
def test_a_refused_update_leaves_the_values_relevance_off_leaves(algorithm, likelihoods, q, r):
    """Relevance on and off leave the same values. Likelihoods of one outcome answer as that outcome
    observed: Q reads (0, 1), its child R reads R | Q = 1 (not R | Q = 0, the forced outcome; PEARL,
    whose messages vanish over the whole connected part, leaves R no value). Likelihoods of several
    outcomes against the forced one leave neither Q nor R any value."""
    if algorithm == A.PEARL:
        r = None
    seen = {}
    for relevance in (True, False):
        net = forced_beside_likelihoods(algorithm, relevance, likelihoods)
        seen[relevance] = readings(net)
        for node, expected in (("Q", q), ("R", r)):
            assert net.is_value_valid(node) == (expected is not None), (relevance, node)
            if expected is not None:
                assert net.get_node_value(node) == pytest.approx(expected, abs=1e-12), (relevance, node)
        assert enumeration_contradicts(net, True) == []
    assert seen[True] == seen[False]


@pytest.mark.parametrize("change", [lambda net: net.clear_evidence("Q"), lambda net: net.set_virtual_evidence("Q", [1.0, 0.0]),
                                    lambda net: net.set_virtual_evidence("Q", [0.5, 0.5])],
                         ids=["cleared", "(1, 0)", "(0.5, 0.5)"])
@pytest.mark.parametrize("extra", [None, "equation", "target"])
@pytest.mark.parametrize("algorithm", [A(code) for code in range(13)])
def test_the_outcome_forced_beside_likelihoods_that_went_reads_its_indicator(algorithm, extra, change):
    """After the refused update Q reads its likelihoods' outcome, (0, 1). Once they are cleared or
    replaced by likelihoods that leave the forced outcome possible, Q is P's consequence again: (1, 0),
    valid at once and after the next update, which succeeds, whatever the algorithm, with an equation
    node in the network or a target elsewhere (updates that leave a forced node's value as it stands
    kept (0, 1) there)."""
    net = forced_beside_likelihoods(algorithm, True, [0.0, 1.0], extra)
    assert net.get_node_value("Q") == [0.0, 1.0]
    change(net)
    assert net.is_value_valid("Q") and net.get_node_value("Q") == [1.0, 0.0]
    assert enumeration_contradicts(net, False) == []
    net.update_beliefs()
    assert net.is_value_valid("Q") and net.get_node_value("Q") == [1.0, 0.0]
    assert net.get_node_value("P") == [1.0, 0.0]


@pytest.mark.parametrize("seed", range(100))
def test_random_sequences_of_likelihoods_of_one_outcome_under_every_algorithm(seed):
    assert run_one_hot_sequence(seed) is None


@pytest.mark.parametrize("seed", range(60))
def test_random_sequences_of_likelihoods_of_one_outcome_in_dynamic_networks(seed):
    assert run_one_hot_sequence(seed, dynamic=True) is None


# head_queries' seeded sequence families, each value marked valid checked after every step against exact
# answers of the model as it stands (a dynamic network unrolled, an influence diagram by backward
# induction), and every update against one with relevance switched the other way. Seeds 14, 45 and 56 of the one-hot family are
# those where a value a refused update left read as valid after the evidence beside it changed.
@pytest.mark.parametrize("kind", ENUMERATED_KINDS)
@pytest.mark.parametrize("seed", range(200))
def test_random_sequences_answer_as_enumeration_does_with_relevance_on_or_off(kind, seed):
    assert run_enumerated_sequence(seed, kind) is None


def test_the_order_assumed_between_two_decisions_follows_the_model_after_a_deletion():
    """Z, D1, D2 added in that order, U1(D2, X) and U2(D1): no path orders D1 and D2, so the update
    assumes D1 (the first in the model's order) before D2. Once Z is gone, its free slot is the first
    in the handle order, which no node of the model holds."""
    net = z.Network()
    net.add_node(NT.CPT, "Z")
    for name in ("D1", "D2"):
        net.add_node(NT.DECISION, name)
    net.add_node(NT.CPT, "X")
    net.set_node_definition("X", [0.3, 0.7])
    for name, parents, table in (("U1", ["D2", "X"], [4.0, -7.0, 5.0, 2.0]), ("U2", ["D1"], [1.0, 3.0])):
        net.add_node(NT.UTILITY, name)
        for p in parents:
            net.add_arc(p, name)
        net.set_node_definition(name, table)
    net.delete_node("Z")
    reference = fresh(net)
    net.update_beliefs()
    assert net.get_parent_ids("D2") == ["D1"]  # the arc the update adds
    assert net.get_value_indexing_parent_ids("D2") == ["D1"]
    assert stale_values(net, reference) == []


@pytest.mark.parametrize("seed", range(150))
def test_random_deletions_in_diagrams_whose_decisions_no_path_orders(seed):
    assert run_deletion_sequence(seed) is None


@pytest.mark.parametrize("seed", range(60))
def test_random_deletions_in_dynamic_diagrams(seed):
    assert run_deletion_sequence(seed, dynamic=True) is None
