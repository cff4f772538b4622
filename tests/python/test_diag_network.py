"""`DiagNetwork`: life cycle, observations, pursued faults, costs, result ordering and errors."""

import copy
import gc
import math
import random
import re

import pytest

import zuvozod as z
from zuvozod import TOLVAException

NA = 8.900295434028806e-308


def cpt(net, name, outcomes, parents, table):
    h = net.add_node(z.NodeType.CPT, name)
    for i, o in enumerate(outcomes):
        if i < 2:
            net.set_outcome_id(h, i, o)
        else:
            net.add_outcome(h, o)
    for p in parents:
        net.add_arc(p, h)
    net.set_node_definition(h, table)
    return h


def observation(net, h, ranked=True):
    net.set_node_diag_type(h, z.NodeDiagType.OBSERVATION)
    net.set_ranked(h, ranked)


def n4():
    """N4: F (ok, broken), P(broken) = 0.1; ranked test T (pos, neg), P(pos|ok) = 0.2, P(pos|broken) = 0.9."""
    net = z.Network()
    f = cpt(net, "F", ["ok", "broken"], [], [0.9, 0.1])
    t = cpt(net, "T", ["pos", "neg"], [f], [0.2, 0.8, 0.9, 0.1])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, "broken", True)
    observation(net, t)
    return net


def entropy(ps):
    return -sum(p * math.log2(p) for p in ps if p > 0)


def test_n4_fresh_network_and_the_three_single_fault_measures():
    net = n4()
    diag = z.DiagNetwork(net)
    assert diag.get_pursued_fault() == diag.find_most_likely_fault() == 0
    assert diag.get_pursued_faults() == [0]
    assert diag.get_single_fault_algorithm() == z.SingleFaultAlgorithmType.PROB_CHANGE
    assert diag.get_multi_fault_algorithm() == z.MultiFaultAlgorithmType.MAX_PROB_CHANGE
    assert (diag.get_entropy_cost_ratio(), diag.get_max_entropy_cost_ratio()) == (1.0, 10.0)
    assert not diag.get_d_sep() and not diag.is_past_observations_measure_enabled()

    r = diag.update()
    (o,) = r.observations
    assert o.node == 1 and o.cost == 0.0
    assert o.measure == o.info_gain == pytest.approx(1 / 3 - 0.1, abs=1e-6)
    assert o.observation_priors == pytest.approx([0.27, 0.73])
    assert o.fault_posteriors == pytest.approx([1 / 3, 0.013699], abs=1e-6)
    (f,) = r.faults
    assert (f.index, f.node, f.outcome, f.is_pursued) == (0, 0, 1, True)
    assert f.probability == pytest.approx(0.1)
    assert r.past_observations is None

    h0 = entropy([0.1, 0.9])
    cross = h0 - 0.27 * entropy([1 / 3, 2 / 3]) - 0.73 * entropy([0.1 * 0.1 / 0.73, 1 - 0.01 / 0.73])
    net.set_node_cost(1, [1.0])
    for code, value in [(z.SingleFaultAlgorithmType.CROSSENTROPY, 0.144830),
                        (z.SingleFaultAlgorithmType.NORM_CROSSENTROPY, 0.308808)]:
        diag.set_single_fault_algorithm(code)
        (o,) = diag.update().observations
        assert o.measure == pytest.approx(value, abs=1e-6)
        expected = cross if code == z.SingleFaultAlgorithmType.CROSSENTROPY else cross / h0
        assert o.measure == pytest.approx(expected, rel=1e-12)
        assert o.cost == 1.0
        assert o.info_gain == pytest.approx(o.measure - 1.0, rel=1e-12)


def test_default_outcome_is_entered_at_construction_and_restart():
    net = n4()
    d = cpt(net, "D", ["no", "yes"], [0], [0.7, 0.3, 0.2, 0.8])
    observation(net, d)
    net.set_default_outcome(d, "yes")
    u = cpt(net, "U", ["a", "b"], [0], [0.5, 0.5, 0.5, 0.5])
    observation(net, u)
    diag = z.DiagNetwork(net)
    assert net.get_evidence(d) == 1
    assert diag.get_unperformed_observations() == [1, u]
    diag.instantiate_observation("U", "b")
    diag.instantiate_observation(1, 0)
    diag.set_pursued_faults([0])
    diag.restart()
    assert net.get_evidence(d) == 1
    assert not net.is_evidence(u) and not net.is_evidence(1)
    assert diag.get_unperformed_observation_ids() == ["T", "U"]
    assert diag.get_pursued_faults() == [0]


def test_a_fault_beside_an_entry_of_one_is_not_taken_for_certain():
    """R -> F -> C and F -> T. Given R = r0, F's row (1e-17, 1.0) leaves F = ok possible, and C = c0
    weighs F = broken by 1e-17 as well: F is broken with probability 1/2, not for certain, and the test T
    still tells (P(broken | pos) = 0.45 / 0.55, P(broken | neg) = 0.05 / 0.45)."""
    net = z.Network()
    r = cpt(net, "R", ["r0", "r1"], [], [0.5, 0.5])
    f = cpt(net, "F", ["ok", "broken"], [r], [1e-17, 1.0, 0.5, 0.5])
    c = cpt(net, "C", ["c0", "c1"], [f], [1.0, 0.0, 1e-17, 1.0])
    t = cpt(net, "T", ["pos", "neg"], [f], [0.2, 0.8, 0.9, 0.1])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, "broken", True)
    for h in (r, c, t):
        observation(net, h)
    diag = z.DiagNetwork(net)
    diag.instantiate_observation(r, 0)
    diag.instantiate_observation(c, 0)
    result = diag.update()
    (fault,) = result.faults
    assert fault.probability == pytest.approx(0.5, rel=1e-12)
    (test,) = result.observations
    assert test.node == t
    assert test.observation_priors == pytest.approx([0.55, 0.45], rel=1e-12)
    assert test.fault_posteriors == pytest.approx([0.45 / 0.55, 0.05 / 0.45], rel=1e-12)


def test_unobserved_mandatory_test_makes_update_raise():
    net = n4()
    net.set_mandatory(1, True)
    diag = z.DiagNetwork(net)
    assert not diag.mandatories_instantiated()
    with pytest.raises(TOLVAException) as info:
        diag.update()
    assert info.value.error_code == -2
    assert str(info.value) == ("TOLVA Error -2 in function DiagNetwork.Update ComputeTestStrengths. The mandatory "
                               "observation 'T' is not made yet")
    diag.instantiate_observation(1, 1)
    assert diag.mandatories_instantiated()
    assert diag.update().observations == []


def test_observations_move_tests_and_never_list_one_twice():
    net = n4()
    t2 = cpt(net, "T2", ["a", "b"], [0], [0.6, 0.4, 0.1, 0.9])
    observation(net, t2)
    aux = cpt(net, "X", ["a", "b"], [0], [0.6, 0.4, 0.1, 0.9])
    diag = z.DiagNetwork(net)
    assert diag.get_unperformed_observations() == [1, t2]
    diag.instantiate_observation("T", 0)
    assert diag.get_unperformed_observations() == [t2]
    assert diag.get_unperformed_test_count() == 1
    diag.release_observation("T")
    assert diag.get_unperformed_observations() == [t2, 1]
    # Evidence entered on the network itself, then released through the session: listed once.
    net.set_evidence(t2, 0)
    diag.release_observation(t2)
    assert diag.get_unperformed_observations() == [t2, 1]
    with pytest.raises(TOLVAException):
        diag.release_observation(t2)
    assert diag.get_unperformed_observations() == [t2, 1]
    # An auxiliary node takes evidence but never becomes a test.
    diag.instantiate_observation(aux, 1)
    diag.release_observation(aux)
    assert diag.get_unperformed_observations() == [t2, 1]
    with pytest.raises(TOLVAException) as info:
        diag.instantiate_observation(1, 2)
    assert info.value.error_code == -2


def two_fault_network():
    net = z.Network()
    a = cpt(net, "A", ["ok", "bad"], [], [0.7, 0.3])
    b = cpt(net, "B", ["ok", "bad", "worse"], [], [0.5, 0.3, 0.2])
    t = cpt(net, "T", ["p", "n"], [a, b], [0.9, 0.1, 0.4, 0.6, 0.2, 0.8, 0.3, 0.7, 0.1, 0.9, 0.05, 0.95])
    s = cpt(net, "S", ["p", "n"], [b], [0.8, 0.2, 0.3, 0.7, 0.1, 0.9])
    for h in (a, b):
        net.set_node_diag_type(h, z.NodeDiagType.FAULT)
    net.set_fault_outcome(a, 1, True)
    net.set_fault_outcome(b, 1, True)
    net.set_fault_outcome(b, 2, True)
    observation(net, t)
    observation(net, s)
    return net


def test_pursued_faults_drop_repeats_and_refuse_bad_lists():
    diag = z.DiagNetwork(two_fault_network())
    assert diag.get_fault_count() == 3
    assert [diag.get_fault_node_id(i) + "." + diag.get_fault_outcome_id(i) for i in range(3)] == \
        ["A.bad", "B.bad", "B.worse"]
    assert diag.get_fault_index("B", "worse") == 2
    diag.set_pursued_faults([2, 0, 2, 0])
    assert diag.get_pursued_faults() == [2, 0]
    assert diag.get_pursued_fault() == -2
    r = diag.update()
    # Multi-fault distance blocks: two pursued fault states per test outcome.
    assert all(len(o.fault_posteriors) == 2 * len(o.observation_priors) == 4 for o in r.observations)
    for bad, why in (([], "The list of faults to pursue is empty"), ([0, 3], "Fault index 3 is out of range 0..2"),
                     ([-1], "Fault index -1 is out of range 0..2")):
        with pytest.raises(TOLVAException) as info:
            diag.set_pursued_faults(bad)
        assert info.value.error_code == -2
        assert str(info.value) == f"TOLVA Error -2 in function DiagNetwork.SetPursuedFaults. {why}"
    assert diag.get_pursued_faults() == [2, 0]
    with pytest.raises(TOLVAException) as info:
        diag.set_pursued_fault(3)
    assert info.value.error_code == -4
    assert str(info.value) == "Invalid fault index 3; valid indices are 0..2"
    with pytest.raises(TOLVAException) as info:
        diag.get_fault_index("A", "ok")
    assert str(info.value) == "TOLVA Error -2 in function DiagNetwork.GetFaultIndex. Outcome 0 of node 'A' is no fault"
    for call in (diag.get_fault, diag.get_fault_node, diag.get_fault_outcome_id):
        with pytest.raises(TOLVAException) as info:
            call(-1)
        assert info.value.error_code == -4


def test_faults_are_sorted_and_a_fault_without_value_goes_last():
    net = two_fault_network()
    diag = z.DiagNetwork(net)
    r = diag.update()
    assert [f.index for f in r.faults] == [0, 1, 2]  # 0.3 (pursued), 0.3, 0.2
    assert [f.is_pursued for f in r.faults] == [True, False, False]
    # With d-separation on and only S observed, A is no ancestor of an observation: its value is
    # not valid, and the sorting puts it last.
    diag.set_d_sep(True)
    diag.instantiate_observation("S", "p")
    diag.set_pursued_fault(1)
    r = diag.update()
    assert [f.index for f in r.faults][-1] == 0
    assert r.faults[-1].probability == 1.1125369292536007e-307
    assert diag.get_fault(0).probability == 2.2250738585072014e-308
    assert not diag.get_fault(0).is_pursued and diag.get_fault(1).is_pursued
    # Only S's fault node counts under d-separation: T is below B and stays ranked.
    assert sorted(o.node for o in r.observations) == [2]


def cost_network():
    """F with ranked tests T1..T5 and T6 (not below F); group G adds its cost to T1 and T2; T4 cannot be
    performed; T5 has cost parent P."""
    net = z.Network()
    f = cpt(net, "F", ["ok", "broken"], [], [0.9, 0.1])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, 1, True)
    x = cpt(net, "X", ["a", "b"], [], [0.5, 0.5])
    p = cpt(net, "P", ["a", "b"], [], [0.25, 0.75])
    g = cpt(net, "G", ["closed", "open"], [], [0.5, 0.5])
    net.set_node_user_properties(g, [z.UserProperty("DIAG_TESTGROUPCOST", "true")])
    net.set_node_cost(g, [2.0])
    tests = {}
    for i, table in enumerate([[0.3, 0.7, 0.9, 0.1], [0.4, 0.6, 0.8, 0.2], None, [0.5, 0.5, 0.6, 0.4],
                               [0.2, 0.8, 0.7, 0.3], [0.5, 0.5, 0.2, 0.8]], start=1):
        parent = x if i == 3 else f
        tests[i] = cpt(net, f"T{i}", ["p", "n"], [parent], table or [0.3, 0.7, 0.6, 0.4])
        observation(net, tests[i])
    net.add_cost_arc(g, tests[1])
    net.add_cost_arc(g, tests[2])
    net.set_node_cost(tests[1], [5.0, 1.0])
    net.set_node_cost(tests[2], [7.0, 0.5])
    net.set_node_cost(tests[3], [1.5])
    net.set_node_cost(tests[4], [NA])
    net.add_cost_arc(p, tests[5])
    net.set_node_cost(tests[5], [4.0, 8.0])
    net.set_node_cost(tests[6], [-3.0])
    return net, tests


def ranked(results):
    return {o.node: o for o in results.observations}


def test_costs_groups_markers_and_cost_parents():
    net, t = cost_network()
    diag = z.DiagNetwork(net)
    diag.set_single_fault_algorithm(z.SingleFaultAlgorithmType.CROSSENTROPY)
    r = ranked(diag.update())
    assert r[t[1]].cost == pytest.approx(3.0)  # its cell at the group's outcome 1, plus the group's 2
    assert r[t[2]].cost == pytest.approx(2.5)
    assert r[t[5]].cost == pytest.approx(0.25 * 4 + 0.75 * 8)  # an unobserved parent weighs the cells
    assert r[t[6]].cost == 0.0 and r[t[6]].info_gain == r[t[6]].measure
    for h in (t[1], t[2], t[3], t[5]):
        assert r[h].info_gain == pytest.approx(r[h].measure - r[h].cost, rel=1e-12)
    # A test that cannot be performed is still to perform, but no test to rank.
    assert t[4] not in r and t[4] in diag.get_unperformed_observations()

    diag.instantiate_observation(t[2], 0)
    net.set_evidence("P", "a")
    r = ranked(diag.update())
    assert r[t[1]].cost == pytest.approx(1.0)  # a member performed: the group adds nothing
    assert r[t[5]].cost == pytest.approx(4.0)  # an observed cost parent selects its cell

    net.set_node_cost(t[5], [NA, 8.0])
    assert t[5] not in ranked(diag.update())
    net.clear_evidence("P")
    assert ranked(diag.update())[t[5]].cost == pytest.approx(8.0)

    diag.set_d_sep(True)
    r = ranked(diag.update())
    o = r[t[3]]
    assert (o.measure, o.cost, o.info_gain, o.observation_priors) == (0.0, 0.0, 0.0, [])
    assert r[t[1]].info_gain != 0.0


def test_results_follow_the_test_order():
    net, t = cost_network()
    diag = z.DiagNetwork(net)
    diag.set_entropy_cost_ratio(0.5)
    assert (diag.get_entropy_cost_ratio(), diag.get_max_entropy_cost_ratio()) == (0.5, 5.0)
    gains = [o.info_gain for o in diag.update().observations]
    assert [abs(g) for g in gains] == sorted((abs(g) for g in gains), reverse=True)
    assert NA not in gains and len(gains) == len(diag.get_unperformed_observations()) - 1
    assert any(g < 0 for g in gains)


@pytest.mark.parametrize("ratio", [0.0, -1.0, float("nan")])
def test_entropy_cost_ratio_not_above_zero_is_refused(ratio):
    net = n4()
    diag = z.DiagNetwork(net)
    with pytest.raises(TOLVAException) as info:
        diag.set_entropy_cost_ratio(ratio)
    assert info.value.error_code == 1
    assert str(info.value) == (f"TOLVA Error 1 in function DiagNetwork.SetEntropyCostRatio. The ratio {ratio:g} must be "
                               "a number above 0")
    assert diag.get_entropy_cost_ratio() == 1.0


def test_ratio_properties_are_written_when_read():
    net = n4()
    diag = z.DiagNetwork(net)
    assert [(p.name, p.value) for p in net.get_user_properties()] == []
    diag.get_entropy_cost_ratio()
    assert [(p.name, p.value) for p in net.get_user_properties()] == [("DIAG_alphaValue", "1")]
    net.set_user_properties([z.UserProperty("DIAG_alphaValue", "abc")])
    assert diag.get_entropy_cost_ratio() == 0.0


def test_structure_change_is_refused_until_restart():
    net = n4()
    diag = z.DiagNetwork(net)
    extra = cpt(net, "E", ["a", "b"], [0], [0.5, 0.5, 0.5, 0.5])
    observation(net, extra)
    with pytest.raises(TOLVAException) as info:
        diag.update()
    assert info.value.error_code == -2
    assert str(info.value) == f"TOLVA Error -2 in function DiagNetwork.Update ComputeTestStrengths. {STALE}"
    diag.restart()
    assert sorted(o.node for o in diag.update().observations) == [1, extra]
    net.delete_node(extra)
    with pytest.raises(TOLVAException):
        diag.update()
    diag.restart()
    assert [o.node for o in diag.update().observations] == [1]
    # Even a node that takes no part in the diagnosis changes the network the lists were built on.
    net.add_node(z.NodeType.CPT, "Unrelated")
    with pytest.raises(TOLVAException) as info:
        diag.get_fault_count()
    assert str(info.value) == f"TOLVA Error -2 in function DiagNetwork.GetFaultCount. {STALE}"
    diag.restart()
    assert diag.get_fault_count() == 1


def test_diag_network_keeps_its_network_alive_and_copies_state():
    net = n4()
    diag = z.DiagNetwork(net)
    diag.set_single_fault_algorithm(z.SingleFaultAlgorithmType.CROSSENTROPY)
    diag.set_detailed_entropy_enabled(False)
    diag.instantiate_observation(1, 0)
    del net
    gc.collect()
    twin = z.DiagNetwork(diag)
    assert twin.get_single_fault_algorithm() == z.SingleFaultAlgorithmType.CROSSENTROPY
    assert twin.get_unperformed_observations() == []
    assert not twin.is_detailed_entropy_enabled()
    twin.release_observation(1)
    assert twin.get_unperformed_observations() == [1]
    assert diag.get_unperformed_observations() == []
    del diag
    gc.collect()
    (o,) = twin.update().observations
    assert o.observation_priors == pytest.approx([0.27, 0.73])
    for protocol in (copy.copy, copy.deepcopy):
        with pytest.raises(TOLVAException) as info:
            protocol(twin)
        assert info.value.error_code == -1
        assert str(info.value) == "Copying this object is not allowed"


def test_network_without_faults():
    net = z.Network()
    t = cpt(net, "T", ["a", "b"], [], [0.5, 0.5])
    observation(net, t)
    diag = z.DiagNetwork(net)
    assert diag.get_fault_count() == 0
    with pytest.raises(TOLVAException) as info:
        diag.find_most_likely_fault()  # no index to answer: -2 is a status, not a fault
    assert info.value.error_code == -2
    assert str(info.value) == "TOLVA Error -2 in function DiagNetwork.FindMostLikelyFault. The network has no faults"
    assert diag.get_pursued_fault() == -2 and diag.get_pursued_faults() == []
    with pytest.raises(TOLVAException) as info:
        diag.update()
    assert info.value.error_code == -2


def test_detailed_entropy_reports_what_was_stored():
    diag = z.DiagNetwork(n4())
    assert diag.is_detailed_entropy_enabled()
    diag.set_detailed_entropy_enabled(False)
    assert not diag.is_detailed_entropy_enabled()


def test_failed_belief_update_inside_the_ranking_is_raised():
    net = z.Network()
    f = cpt(net, "F", ["ok", "broken"], [], [1.0, 0.0])
    t = cpt(net, "T", ["a", "b"], [f], [1.0, 0.0, 0.0, 1.0])
    s = cpt(net, "S", ["a", "b"], [f], [0.5, 0.5, 0.5, 0.5])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, 1, True)
    observation(net, s)
    diag = z.DiagNetwork(net)
    net.set_evidence(t, 1)  # impossible while F is certainly ok
    with pytest.raises(TOLVAException) as info:
        diag.update()
    assert info.value.error_code == -43
    assert str(info.value) == ("TOLVA Error -43 in function DiagNetwork.Update ComputeTestStrengths. A belief update "
                               "of the ranking found every potential zero: the evidence is impossible")


EQUATION_NETWORK = """<?xml version="1.0" encoding="UTF-8"?>
<tolva version="1.0" id="Eq" numsamples="10000" discsamples="20000" randseed="7">
	<nodes>
		<equation id="x">
			<definition lower="0" upper="10" lowernominal="3" uppernominal="7">x=Normal(5,2)</definition>
			<discretization>
				<interval label="lo" upper="3" />
				<interval label="mid" upper="7" />
				<interval label="hi" upper="10" />
			</discretization>
		</equation>
		<cpt id="t">
			<state id="p" />
			<state id="n" />
			<parents>x</parents>
			<probabilities>0.9 0.1 0.3 0.7 0.2 0.8</probabilities>
		</cpt>
	</nodes>
</tolva>
"""


def equation_fault_network(text=EQUATION_NETWORK):
    """The network of the text with x a fault and t a ranked test."""
    net = z.Network()
    net.read_string(text)
    net.set_node_diag_type("x", z.NodeDiagType.FAULT)
    observation(net, net.get_node("t"))
    return net


def test_equation_fault_node_is_diagnosed_through_its_intervals():
    net = equation_fault_network()
    diag = z.DiagNetwork(net)
    assert [(diag.get_fault_node(i), diag.get_fault_outcome(i)) for i in range(2)] == [(0, -1), (0, 1)]
    low, high = diag.get_fault(0).probability, diag.get_fault(1).probability
    # The beliefs of the intervals beyond the nominal bounds, here close to the truncated normal's mass.
    mass = [math.erf((b - 5) / (2 * math.sqrt(2))) for b in (0, 3, 7, 10)]
    total = mass[3] - mass[0]
    assert low == pytest.approx((mass[1] - mass[0]) / total, abs=0.02)
    assert high == pytest.approx((mass[3] - mass[2]) / total, abs=0.02)
    mid = 1 - low - high
    diag.set_pursued_fault(1)
    diag.set_single_fault_algorithm(z.SingleFaultAlgorithmType.PROB_CHANGE)
    (o,) = diag.update().observations
    p_pos = 0.9 * low + 0.3 * mid + 0.2 * high
    assert o.node == 1
    assert o.observation_priors == pytest.approx([p_pos, 1 - p_pos], rel=1e-9)
    assert o.fault_posteriors == pytest.approx([0.2 * high / p_pos, 0.8 * high / (1 - p_pos)], rel=1e-9)
    net.set_cont_evidence("x", 8.5)
    diag.update_fault_beliefs()
    assert (diag.get_fault(0).probability, diag.get_fault(1).probability) == (0.0, 1.0)
    with pytest.raises(TOLVAException) as info:
        diag.instantiate_observation(0, 0)
    assert info.value.error_code == -51  # the kind refuses it before any outcome is looked at


# What every call that reads or changes the faults, tests or observations says once the network changed.
STALE = (
    "The network changed since the diagnosis was built or last restarted; restart() brings the diagnosis up to date"
)

# Every call that reads or changes the faults, tests or observations, with the context it raises under.
STALE_CALLS = [
    ("update", (), "DiagNetwork.Update ComputeTestStrengths"),
    ("update_fault_beliefs", (), "DiagNetwork.UpdateFaultBeliefs"),
    ("find_most_likely_fault", (), "DiagNetwork.FindMostLikelyFault"),
    ("set_pursued_fault", (0,), "DiagNetwork.SetPursuedFault"),
    ("set_pursued_faults", ([0],), "DiagNetwork.SetPursuedFaults"),
    ("get_pursued_fault", (), "DiagNetwork.GetPursuedFault"),
    ("get_pursued_faults", (), "DiagNetwork.GetPursuedFaults"),
    ("get_fault_count", (), "DiagNetwork.GetFaultCount"),
    ("get_fault", (0,), "DiagNetwork.GetFault"),
    ("get_fault_node", (0,), "DiagNetwork.GetFaultNode"),
    ("get_fault_node_id", (0,), "DiagNetwork.GetFaultNodeId"),
    ("get_fault_outcome", (0,), "DiagNetwork.GetFaultOutcome"),
    ("get_fault_outcome_id", (0,), "DiagNetwork.GetFaultOutcomeId"),
    ("get_fault_index", ("T", 1), "DiagNetwork.GetFaultIndex"),
    ("get_unperformed_test_count", (), "DiagNetwork.GetUnperformedTestCount"),
    ("get_unperformed_observations", (), "DiagNetwork.GetUnperformedObservations"),
    ("get_unperformed_observation_ids", (), "DiagNetwork.GetUnperformedObservationIds"),
    ("instantiate_observation", ("T", "pos"), "DiagNetwork.InstantiateObservation"),
    ("instantiate_observation", (1, 0), "DiagNetwork.InstantiateObservation"),
    ("release_observation", ("T",), "DiagNetwork.ReleaseObservation"),
    ("mandatories_instantiated", (), "DiagNetwork.MandatoriesInstantiated"),
]


def delete_fault(net):
    net.delete_node("F")


def replace_fault(net):
    """The fault node deleted and a new node taking its slot: every handle is live again."""
    net.delete_node("F")
    assert cpt(net, "G", ["ok", "broken"], [], [0.5, 0.5]) == 0
    net.add_arc("G", "T")
    net.set_node_definition("T", [0.2, 0.8, 0.9, 0.1])


@pytest.mark.parametrize("change", [delete_fault, replace_fault])
def test_after_its_fault_node_goes_every_call_refuses_until_restart(change):
    net = n4()
    diag = z.DiagNetwork(net)
    assert diag.get_pursued_faults() == [0]
    change(net)
    for name, args, context in STALE_CALLS:
        with pytest.raises(TOLVAException) as info:
            getattr(diag, name)(*args)
        assert info.value.error_code == -2, name
        assert str(info.value) == f"TOLVA Error -2 in function {context}. {STALE}", name
    assert not net.is_evidence("T")
    # Settings touch no node and stay usable.
    diag.set_d_sep(True)
    assert diag.get_d_sep()
    diag.restart()
    assert diag.get_unperformed_observation_ids() == ["T"]
    if change is delete_fault:
        assert diag.get_fault_count() == 0
        with pytest.raises(TOLVAException):
            diag.find_most_likely_fault()
    else:
        assert diag.get_fault_count() == 0  # G's outcomes carry no fault flag
        net.set_node_diag_type("G", z.NodeDiagType.FAULT)
        net.set_fault_outcome("G", "broken", True)
        diag.restart()
        assert diag.find_most_likely_fault() == 0 and diag.get_fault_node_id(0) == "G"
        diag.set_pursued_fault(0)
        (o,) = diag.update().observations
        assert o.observation_priors == pytest.approx([0.5 * 0.2 + 0.5 * 0.9, 0.5 * 0.8 + 0.5 * 0.1])


def equation_test_network(split=0.5):
    """The fault F (P(broken) = 0.2) and the ranked equation test y = F + Normal(0, 1) on [-10, 10],
    seen through the intervals lo (up to split) and hi."""
    net = z.Network()
    net.set_rand_seed(9)
    net.set_discretization_sample_count(20000)
    f = cpt(net, "F", ["ok", "broken"], [], [0.8, 0.2])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, "broken", True)
    y = net.add_node(z.NodeType.EQUATION, "y")
    net.set_node_equation(y, "y = F + Normal(0, 1)")
    net.set_node_equation_bounds(y, -10, 10)
    net.set_node_equation_discretization(y, [z.DiscretizationInterval("lo", split), z.DiscretizationInterval("hi", 10)])
    observation(net, y)
    return net


def normal_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2))


@pytest.mark.parametrize("split", [-0.5, 0.5, 1.5])
def test_equation_test_is_ranked_over_its_intervals(split):
    net = equation_test_network(split)
    # The discretized table, from a copy in which y became a probability table.
    twin = z.Network(net)
    twin.set_node_type("y", z.NodeType.CPT)
    table = twin.get_node_definition("y")
    for state in (0, 1):
        mass = normal_cdf(10 - state) - normal_cdf(-10 - state)
        assert table[2 * state] == pytest.approx((normal_cdf(split - state) - normal_cdf(-10 - state)) / mass, abs=0.02)
    # Enumeration over F and y's intervals.
    joint = [[p_f * table[2 * f + k] for k in (0, 1)] for f, p_f in enumerate((0.8, 0.2))]
    priors = [joint[0][k] + joint[1][k] for k in (0, 1)]
    posteriors = [joint[1][k] / priors[k] for k in (0, 1)]
    diag = z.DiagNetwork(net)
    assert diag.get_pursued_fault() == 0
    for algorithm in (z.SingleFaultAlgorithmType.PROB_CHANGE, z.SingleFaultAlgorithmType.CROSSENTROPY):
        diag.set_single_fault_algorithm(algorithm)
        (o,) = diag.update().observations
        assert o.node == net.get_node("y")
        assert o.observation_priors == pytest.approx(priors, abs=1e-12)
        assert o.fault_posteriors == pytest.approx(posteriors, abs=1e-12)
    changes = [q - 0.2 for q in posteriors]
    assert o.info_gain == pytest.approx(
        abs(sum(p * entropy([1 - q, q]) for p, q in zip(priors, posteriors)) - entropy([0.8, 0.2])), abs=1e-12)
    diag.set_single_fault_algorithm(z.SingleFaultAlgorithmType.PROB_CHANGE)
    (o,) = diag.update().observations
    assert o.info_gain == pytest.approx(max(changes, key=abs), abs=1e-12)
    # Continuous evidence on y conditions the fault on the interval that holds it.
    net.set_cont_evidence("y", split + 0.25)
    diag.update_fault_beliefs()
    assert diag.get_fault(0).probability == pytest.approx(posteriors[1], abs=1e-12)


def pursued_pairs(diag):
    return [(diag.get_fault_node_id(i), diag.get_fault_outcome(i)) for i in diag.get_pursued_faults()]


# Faults of two_fault_network: A:1, B:1, B:2 at indices 0, 1, 2; P = 0.3, 0.3, 0.2 (B:1 0.375 without B:2).
@pytest.mark.parametrize("pursued, change, expected", [
    ([0], lambda net: net.delete_node("A"), [("B", 1)]),
    ([0], lambda net: net.set_fault_outcome("A", 1, False), [("B", 1)]),
    ([0], lambda net: net.set_node_diag_type("A", z.NodeDiagType.AUXILIARY), [("B", 1)]),
    ([2], lambda net: net.delete_outcome("B", 2), [("B", 1)]),
    ([0, 2, 1], lambda net: net.set_fault_outcome("B", 2, False), [("A", 1), ("B", 1)]),
    ([2, 0], lambda net: net.delete_node("A"), [("B", 2)]),
    ([2], lambda net: net.set_fault_outcome("A", 1, False), [("B", 2)]),
    ([1, 2], lambda net: (net.delete_node("A"), net.set_node_diag_type("B", z.NodeDiagType.OBSERVATION)), []),
], ids=["fault node deleted", "fault unmarked", "fault node made auxiliary", "fault outcome deleted",
        "one of several gone", "one of two gone", "fault before the pursued one unmarked", "no fault left"])
def test_restart_keeps_pursuing_the_faults_that_remain(pursued, change, expected):
    net = two_fault_network()
    diag = z.DiagNetwork(net)
    diag.set_pursued_faults(pursued)
    diag.update()
    change(net)
    # The old positions name nothing until the restart.
    with pytest.raises(TOLVAException) as info:
        diag.update()
    assert str(info.value) == f"TOLVA Error -2 in function DiagNetwork.Update ComputeTestStrengths. {STALE}"
    diag.restart()
    assert pursued_pairs(diag) == expected
    if not expected:
        with pytest.raises(TOLVAException):
            diag.update()
        return
    r = diag.update()
    assert sorted((f.index, f.is_pursued) for f in r.faults if f.is_pursued) == \
        sorted((i, True) for i in diag.get_pursued_faults())
    assert len(r.observations) == diag.get_unperformed_test_count()


def test_restart_with_no_pursued_fault_left_pursues_as_a_new_diagnosis():
    net = two_fault_network()
    diag = z.DiagNetwork(net)
    diag.set_pursued_fault(2)
    net.set_fault_outcome("B", 2, False)
    net.set_node_definition("A", [0.1, 0.9])
    diag.restart()
    fresh = z.DiagNetwork(net)
    assert diag.get_pursued_faults() == fresh.get_pursued_faults() == [fresh.find_most_likely_fault()] == [0]


@pytest.mark.parametrize("change", [
    lambda net: net.set_fault_outcome("B", 0, True),
    lambda net: net.set_fault_outcome("B", 1, False),
    lambda net: net.set_node_diag_type("A", z.NodeDiagType.OBSERVATION),
    lambda net: (net.set_node_diag_type("T", z.NodeDiagType.FAULT), net.set_fault_outcome("T", 0, True)),
], ids=["outcome marked", "outcome unmarked", "fault made an observation", "test made a fault"])
def test_fault_mark_edit_is_refused_until_restart(change):
    net = two_fault_network()
    diag = z.DiagNetwork(net)
    diag.set_pursued_fault(2)
    change(net)
    for call in (diag.update, diag.get_fault_count, diag.find_most_likely_fault):
        with pytest.raises(TOLVAException) as info:
            call()
        assert info.value.error_code == -2 and str(info.value).endswith(STALE)
    diag.restart()
    diag.update()


# What docs/diagnosis.md says of the result fields: `entropy` is `measure`; `info_gain` is the measure minus
# the ratio times the cost, which under every measure but the two cross-entropy ones is what `measure`
# reports too; a negative cost counts as 0; the tests are listed by |info_gain|, largest first.
SF = z.SingleFaultAlgorithmType


@pytest.mark.parametrize("code", [SF.CROSSENTROPY, SF.NORM_CROSSENTROPY, SF.PROB_CHANGE, None],
                         ids=["CROSSENTROPY", "NORM_CROSSENTROPY", "PROB_CHANGE", "multi-fault"])
def test_the_result_fields_are_what_the_readme_says(code):
    def rank(costs):
        net = two_fault_network()
        for node, cost in costs.items():
            net.set_node_cost(node, [cost])
        diag = z.DiagNetwork(net)
        diag.set_entropy_cost_ratio(2.0)
        if code is None:
            diag.set_pursued_faults([0, 1])
        else:
            diag.set_single_fault_algorithm(code)
        return {net.get_node_id(o.node): o for o in diag.update().observations}, diag.update().observations

    free, _ = rank({})
    costly, listed = rank({"T": 0.75, "S": -3.0})
    for name, o in costly.items():
        assert o.entropy == o.measure
        cost = {"T": 0.75, "S": 0.0}[name]
        assert o.cost == cost
        assert o.info_gain == pytest.approx(free[name].info_gain - 2.0 * cost, abs=1e-12)
        if code in (SF.CROSSENTROPY, SF.NORM_CROSSENTROPY):
            assert o.measure == pytest.approx(free[name].measure, abs=1e-12)
        else:
            assert o.measure == o.info_gain
    assert costly["T"].info_gain < 0
    gains = [o.info_gain for o in listed]
    assert gains == sorted(gains, key=abs, reverse=True)
    assert gains != sorted(gains, reverse=True)


@pytest.mark.parametrize("change, stale", [
    (lambda net: net.set_node_definition("T", [0.5, 0.5, 0.9, 0.1] + [0.3, 0.7] * 4), True),
    (lambda net: net.set_node_definition("B", [0.2, 0.3, 0.5]), True),
    (lambda net: net.set_node_cost("T", [2.0]), False),
    (lambda net: net.set_evidence("S", 0), False),
], ids=["test table", "fault prior", "test cost", "evidence"])
def test_table_edit_is_refused_until_restart(change, stale):
    # The ranking works on copies of the tables taken when the diagnosis was built; costs and evidence are
    # read from the network at every ranking.
    net = two_fault_network()
    diag = z.DiagNetwork(net)
    diag.set_pursued_fault(2)
    diag.update()
    change(net)
    for call in (diag.update, diag.get_fault_count, diag.find_most_likely_fault):
        if not stale:
            call()
            continue
        with pytest.raises(TOLVAException) as info:
            call()
        assert info.value.error_code == -2 and str(info.value).endswith(STALE)
    diag.restart()
    fresh = z.DiagNetwork(net)
    fresh.set_pursued_faults(diag.get_pursued_faults())
    assert [o.info_gain for o in diag.update().observations] == [o.info_gain for o in fresh.update().observations]


# ---- A likelihood on a test, roles changed later, costs and faults of a network with equation nodes ----

def two_tests(likelihood_on):
    """F (P(broken) = 0.3), tests T1 and T2 of one table (0.9, 0.1 | 0.2, 0.8), likelihoods [0.2, 0.9]
    on one of them."""
    net = z.Network()
    f = cpt(net, "F", ["ok", "broken"], [], [0.7, 0.3])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, "broken", True)
    for name in ("T1", "T2"):
        observation(net, cpt(net, name, ["pos", "neg"], [f], [0.9, 0.1, 0.2, 0.8]))
    net.set_virtual_evidence(likelihood_on, [0.2, 0.9])
    return net


@pytest.mark.parametrize("likelihood_on", ["T1", "T2"])
def test_a_likelihood_on_a_test_weighs_every_test_whatever_their_order(likelihood_on):
    net = two_tests(likelihood_on)
    other = "T2" if likelihood_on == "T1" else "T1"
    # Enumeration over F and both tests, the likelihood weighing its test's outcomes.
    weight = {likelihood_on: [0.2, 0.9]}

    def joint(fixed):
        total = 0.0
        for f, pf in enumerate((0.7, 0.3)):
            for a in (0, 1):
                for b in (0, 1):
                    cfg = {"F": f, "T1": a, "T2": b}
                    if any(cfg[k] != v for k, v in fixed.items()):
                        continue
                    p = pf * [[0.9, 0.1], [0.2, 0.8]][f][a] * [[0.9, 0.1], [0.2, 0.8]][f][b]
                    total += p * weight[likelihood_on][cfg[likelihood_on]]
        return total

    prior = joint({"F": 1}) / joint({})
    diag = z.DiagNetwork(net)
    results = {net.get_node_id(o.node): o for o in diag.update().observations}
    for test in (likelihood_on, other):
        o = results[test]
        posteriors = [joint({"F": 1, test: k}) / joint({test: k}) for k in (0, 1)]
        assert o.fault_posteriors == pytest.approx(posteriors, rel=1e-12), test
        assert o.info_gain == pytest.approx(max((q - prior for q in posteriors), key=abs), rel=1e-12), test
    # The figures of the case: the test without the likelihood measured with it.
    assert results[other].info_gain == pytest.approx(0.3593476932314058, rel=1e-12)


def n4_and_auxiliary():
    """N4 with an auxiliary node E below F."""
    net = n4()
    cpt(net, "E", ["a", "b"], [net.get_node("F")], [0.5, 0.5, 0.2, 0.8])
    net.set_node_diag_type("E", z.NodeDiagType.AUXILIARY)
    return net


@pytest.mark.parametrize("change", [
    lambda net: net.set_ranked("T", False),
    lambda net: net.set_node_diag_type("T", z.NodeDiagType.AUXILIARY),
    lambda net: observation(net, net.get_node("E")),
], ids=["ranked off", "observation made auxiliary", "a new ranked test"])
def test_a_role_changed_after_the_diagnosis_was_built_is_refused_until_restart(change):
    net = n4_and_auxiliary()
    diag = z.DiagNetwork(net)
    assert diag.get_unperformed_observation_ids() == ["T"]
    change(net)
    for name, args, context in (("update", (), "DiagNetwork.Update ComputeTestStrengths"),
                                ("get_unperformed_observations", (), "DiagNetwork.GetUnperformedObservations")):
        with pytest.raises(TOLVAException) as info:
            getattr(diag, name)(*args)
        assert info.value.error_code == -2
        assert str(info.value) == f"TOLVA Error -2 in function {context}. {STALE}"
    diag.restart()
    expected = [n for n in net.get_all_node_ids()
                if net.get_node_diag_type(n) == z.NodeDiagType.OBSERVATION and net.is_ranked(n)]
    assert diag.get_unperformed_observation_ids() == expected
    assert sorted(net.get_node_id(o.node) for o in diag.update().observations) == sorted(expected)


SPANNING_FAULT_NETWORK = EQUATION_NETWORK.replace(
    '<interval label="lo" upper="3" />', '<interval label="lo1" upper="1.5" />\n\t\t\t\t<interval label="lo2" upper="3" />'
).replace("0.9 0.1 0.3 0.7 0.2 0.8", "0.9 0.1 0.6 0.4 0.3 0.7 0.2 0.8")


@pytest.mark.parametrize("algorithm", list(z.SingleFaultAlgorithmType.__members__.values()))
def test_an_equation_fault_spanning_two_intervals_is_one_fault_under_each_measure(algorithm):
    """x below its nominal range spans the intervals lo1 and lo2: the test is measured by how it moves
    the probability of both together, under the measure chosen."""
    net = equation_fault_network(SPANNING_FAULT_NETWORK)
    twin = z.Network(net)
    twin.set_node_type("x", z.NodeType.CPT)
    px = twin.get_node_definition("x")  # the intervals' probabilities, as the diagnosis reads them
    positive = [0.9, 0.6, 0.3, 0.2]
    prior = px[0] + px[1]
    priors = [sum(p * t for p, t in zip(px, positive)), sum(p * (1 - t) for p, t in zip(px, positive))]
    posteriors = [(px[0] * positive[0] + px[1] * positive[1]) / priors[0],
                  (px[0] * (1 - positive[0]) + px[1] * (1 - positive[1])) / priors[1]]
    expected_entropy = sum(p * entropy([q, 1 - q]) for p, q in zip(priors, posteriors))
    measure = {
        z.SingleFaultAlgorithmType.PROB_CHANGE: max((q - prior for q in posteriors), key=abs),
        z.SingleFaultAlgorithmType.CROSSENTROPY: abs(expected_entropy - entropy([prior, 1 - prior])),
        z.SingleFaultAlgorithmType.NORM_CROSSENTROPY:
            abs(entropy([prior, 1 - prior]) - expected_entropy) / entropy([prior, 1 - prior]),
    }[algorithm]
    diag = z.DiagNetwork(net)
    diag.set_pursued_fault(0)
    assert (diag.get_fault_node_id(0), diag.get_fault_outcome(0)) == ("x", -1)
    diag.set_single_fault_algorithm(algorithm)
    (o,) = diag.update().observations
    assert o.observation_priors == pytest.approx(priors, rel=1e-12)
    assert o.fault_posteriors == pytest.approx(posteriors, rel=1e-12)
    assert o.info_gain == pytest.approx(measure, rel=1e-9)


def test_a_test_cost_changed_in_a_network_with_equation_nodes_is_read_at_the_next_ranking():
    net = equation_fault_network()
    diag = z.DiagNetwork(net)
    (o,) = diag.update().observations
    assert o.cost == 0.0
    gain = o.info_gain
    net.set_node_cost("t", [3.0])
    (o,) = diag.update().observations
    assert o.cost == 3.0 and o.info_gain == pytest.approx(gain - 3.0, rel=1e-12)


# ---- d-separation: the fault nodes updated, and what every query reads of them ----

def separate_root_network(kind):
    """Fault F (0.7, 0.3) with ranked test T below it, fault G (0.8, 0.2) alone, and an observation O
    that is a root of its own: no fault lies above O. kind "equation" adds an equation node (the
    diagnosis then runs on a discretized copy), "dynamic" makes the network a dynamic one of two slices
    with F, T and O in the plate."""
    net = z.Network()
    f = cpt(net, "F", ["ok", "broken"], [], [0.7, 0.3])
    g = cpt(net, "G", ["ok", "broken"], [], [0.8, 0.2])
    o = cpt(net, "O", ["a", "b"], [], [0.4, 0.6])
    t = cpt(net, "T", ["pos", "neg"], [f], [0.9, 0.1, 0.2, 0.8])
    for fault in (f, g):
        net.set_node_diag_type(fault, z.NodeDiagType.FAULT)
        net.set_fault_outcome(fault, "broken", True)
    observation(net, o)
    observation(net, t)
    if kind == "equation":
        net.add_node(z.NodeType.EQUATION, "y")
        net.set_node_equation("y", "y=Normal(0,1)")
    if kind == "dynamic":
        for n in ("T", "O", "F"):
            net.set_node_temporal_type(n, z.NodeTemporalType.PLATE)
        net.set_slice_count(2)
    return net


# Each query of a diagnosis in d-separation mode after O is observed: the probability it gives of F's
# fault (F's node is the first fault's, updated although no fault lies above O) and of G's (not updated).
D_SEP_QUERIES = {
    "update": (lambda d: {f.index: f.probability for f in d.update().faults}, 1.1125369292536007e-307),
    "get_fault after update_fault_beliefs": (
        lambda d: (d.update_fault_beliefs(), {i: d.get_fault(i).probability for i in range(2)})[1],
        2.2250738585072014e-308),
    "get_fault after update": (lambda d: (d.update(), {i: d.get_fault(i).probability for i in range(2)})[1],
                               2.2250738585072014e-308),
    "a copy's update": (lambda d: {f.index: f.probability for f in z.DiagNetwork(d).update().faults},
                        1.1125369292536007e-307),
}


@pytest.mark.parametrize("kind", ["network", "equation", "dynamic"])
@pytest.mark.parametrize("query", D_SEP_QUERIES)
def test_d_sep_with_no_fault_above_an_observation_updates_the_first_fault(kind, query):
    ask, not_updated = D_SEP_QUERIES[query]
    net = separate_root_network(kind)
    diag = z.DiagNetwork(net)
    diag.set_d_sep(True)
    diag.instantiate_observation("O", "a")
    got = ask(diag)
    assert got[0] == pytest.approx(0.3, abs=1e-12)  # F's fault read 1.1e-307 before
    assert got[1] == not_updated
    assert diag.find_most_likely_fault() == 0


def d_sep_diagnosis(seed):
    """A random network of the value-validity sequences with one or two faults and the other nodes
    ranked observations; d-separation on and one or two observations entered, now and then only ones
    that no fault lies above."""
    import value_validity as vv
    rng = random.Random(seed)
    net = vv.bayesian_network(rng)
    names = net.get_all_node_ids()
    faults = rng.sample(names, rng.choice((1, 2)))
    for f in faults:
        net.set_node_diag_type(f, z.NodeDiagType.FAULT)
        net.set_fault_outcome(f, net.get_outcome_count(f) - 1, True)
    tests = [n for n in names if n not in faults]
    for n in tests:
        observation(net, net.get_node(n))
    parents = {n: net.get_parent_ids(n) for n in names}

    def ancestors(n):
        found, stack = set(), list(parents[n])
        while stack:
            p = stack.pop()
            if p not in found:
                found.add(p)
                stack.extend(parents[p])
        return found

    free = [n for n in tests if not ancestors(n) & set(faults)]
    pool = free if free and rng.random() < 0.5 else tests
    diag = z.DiagNetwork(net)
    diag.set_d_sep(True)
    observed = []
    for n in rng.sample(pool, min(len(pool), rng.choice((1, 2)))):
        try:
            diag.instantiate_observation(n, rng.randrange(net.get_outcome_count(n)))
            observed.append(n)
        except TOLVAException:
            pass
    above = set()
    for n in observed:
        above |= ancestors(n)
    return net, diag, observed, above


@pytest.mark.parametrize("seed", range(40))
def test_d_sep_reads_every_updated_fault_as_a_fresh_update_does(seed):
    """The faults whose node lies above an observation made (the first fault's node when none does) or
    holds evidence read their posterior, in update and get_fault alike; the others read as not
    updated."""
    net, diag, observed, above = d_sep_diagnosis(seed)
    if not observed:
        return
    try:
        results = diag.update()
    except TOLVAException as e:
        assert e.error_code == -43  # observations that cannot happen together
        return
    faults = [(diag.get_fault_node_id(i), diag.get_fault_outcome(i)) for i in range(diag.get_fault_count())]
    updated = {node for node, _ in faults if node in above} or {faults[0][0]}
    fresh = z.Network(net)
    fresh.update_beliefs()
    by_index = {f.index: f.probability for f in results.faults}
    for i, (node, outcome) in enumerate(faults):
        # A fault node holding evidence (entered, or implied by other evidence) keeps its value.
        if node in updated or net.is_evidence(node) or net.is_propagated_evidence(node):
            posterior = fresh.get_node_value(node)[outcome]
            assert by_index[i] == pytest.approx(posterior, abs=1e-12), (i, node)
            assert diag.get_fault(i).probability == pytest.approx(posterior, abs=1e-12), (i, node)
        else:
            assert by_index[i] == 1.1125369292536007e-307, (i, node)
            assert diag.get_fault(i).probability == 2.2250738585072014e-308, (i, node)


# Calls that name an outcome of an equation node, whose kind refuses them before the outcome is looked
# up: (call, context, reason after "Node 'x' is an EQUATION node").
OBSERVED = ", which cannot be observed here"
NO_IDS = ", whose faults have no outcome identifiers: they are outcome -1 (below its nominal range) and 1 (above it)"
EQUATION_KIND_REFUSALS = {
    "instantiate_observation by handle and index": (
        lambda d: d.instantiate_observation(0, 0), "DiagNetwork.InstantiateObservation", OBSERVED),
    "instantiate_observation by handle and index out of range": (
        lambda d: d.instantiate_observation(0, 7), "DiagNetwork.InstantiateObservation", OBSERVED),
    "instantiate_observation by handle and identifier": (
        lambda d: d.instantiate_observation(0, "lo"), "DiagNetwork.InstantiateObservation", OBSERVED),
    "instantiate_observation by identifiers": (
        lambda d: d.instantiate_observation("x", "lo"), "DiagNetwork.InstantiateObservation", OBSERVED),
    "instantiate_observation by identifier and index": (
        lambda d: d.instantiate_observation("x", 1), "DiagNetwork.InstantiateObservation", OBSERVED),
    "get_fault_index by handle and identifier": (
        lambda d: d.get_fault_index(0, "hi"), "DiagNetwork.GetFaultIndex", NO_IDS),
    "get_fault_index by identifiers": (lambda d: d.get_fault_index("x", "hi"), "DiagNetwork.GetFaultIndex", NO_IDS),
    "get_fault_outcome_id": (lambda d: d.get_fault_outcome_id(1), "DiagNetwork.GetFaultOutcomeId", NO_IDS),
}


@pytest.mark.parametrize("case", EQUATION_KIND_REFUSALS)
def test_an_equation_node_is_refused_for_its_kind_before_its_outcome_is_checked(case):
    call, context, reason = EQUATION_KIND_REFUSALS[case]
    net = equation_fault_network()
    diag = z.DiagNetwork(net)
    with pytest.raises(TOLVAException) as info:
        call(diag)
    assert info.value.error_code == -51
    assert str(info.value) == f"TOLVA Error -51 in function {context}. Node 'x' is an EQUATION node{reason}"
    assert not net.is_evidence("x")
    assert diag.get_fault_index("x", 1) == 1  # by index, as the faults of an equation node are given


# ---- Memory that runs out while the tests are ranked ----

def _long_diagnosed_chain(slices=20000):
    """X -> E in the plate, X -> X of order 1, X a fault and E a ranked test, E observed in every
    seventh slice: the ranking unrolls the network, copies it twice and updates both copies."""
    net = z.Network()
    for name in "XE":
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, name), z.NodeTemporalType.PLATE)
    net.add_arc("X", "E")
    net.add_temporal_arc("X", "X", 1)
    net.set_node_definition("E", [0.9, 0.1, 0.2, 0.8])
    net.set_slice_count(slices)
    net.set_node_diag_type("X", z.NodeDiagType.FAULT)
    net.set_fault_outcome("X", 1, True)
    observation(net, net.get_node("E"))
    for t in range(1, slices, 7):
        net.set_temporal_evidence("E", t, t % 2)
    return net, z.DiagNetwork(net)


def _rank(made):
    _, diag = made
    try:
        diag.update()
    except TOLVAException as error:
        return error.error_code, str(error)
    return None


@pytest.mark.skipif("libasan" in __import__("os").environ.get("LD_PRELOAD", ""),
                    reason="an address-space limit is no bound under the address sanitizer")
def test_a_ranking_that_runs_out_of_memory_names_what_ran_out_and_the_memory(monkeypatch):
    """Under address-space limits from a few megabytes (the copies of the unrolled network cannot be
    made) to a few hundred (a working copy's join tree cannot), each in a new interpreter: every refusal
    is -42 under the ranking's context and says what was being made and what the process holds, never
    only that a belief update of the ranking failed."""
    from cost_guard import in_fresh_process
    monkeypatch.setenv("TOLVA_THREADS", "1")  # the new interpreter takes it over
    refused = []
    for room in (20, 80, 160, 240):
        outcome = in_fresh_process(_rank, setup=_long_diagnosed_chain, room=room, megabytes=600)
        if outcome is None:
            continue
        code, text = outcome
        assert code == -42, (room, text)
        assert text.startswith("TOLVA Error -42 in function DiagNetwork.Update ComputeTestStrengths. "), (room, text)
        assert re.search(r"Memory ran out while (the ranking \w+|a join tree)[^:]*: the process holds \d+ MB", text), \
            (room, text)
        refused.append(room)
    assert 20 in refused
