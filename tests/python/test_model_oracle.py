"""The oracle that judges the answers the comparison of two heads lists: it finds the generators' answers
right where they are, and reports an answer fed in wrong as contradicted."""

import importlib.util
import os
import types

import pytest

import model_oracle as mo
import zuvozod as z
from random_diagrams import make_diagram
from test_queries_by_model_kind import cpt, hidden_markov

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "head_queries.py")


@pytest.fixture
def hooks():
    """The Network methods wrapped for the test's duration, as the comparison's workers wrap them."""
    mo.install()
    yield
    mo.uninstall()


@pytest.fixture
def head_queries(hooks):
    spec = importlib.util.spec_from_file_location("head_queries", SCRIPT)
    hq = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(hq)
    hq.JUDGING = True
    return hq


# A few seeds of the families the oracle judges, each free of the faults the comparison has found.
SEEDS = [("sequence bn", range(6)), ("sequence one-hot", range(3)), ("sequence dynamic", range(3)),
         ("sequence diagram", range(3)), ("bn", range(3)), ("dynamic", range(2)), ("diagram", range(2))]


@pytest.mark.parametrize("family, seeds", SEEDS, ids=[f for f, _ in SEEDS])
def test_the_answers_of_a_few_seeds_are_judged_and_found_right(family, seeds, head_queries):
    verdicts = [r.get("o") for seed in seeds for r in head_queries.run_task(family, seed)]
    failed = [v for v in verdicts if v and not v.startswith(("right", "wrong"))]
    assert failed == []
    assert [v for v in verdicts if v and v.startswith("wrong")] == []
    # The oracle judges: only the queries it does not compute (sensitivity, diagnosis, refusals of a
    # kind of network) go without a verdict.
    judged = sum(1 for v in verdicts if v)
    assert judged >= 0.5 * len(verdicts), (judged, len(verdicts))


def state(net, **override):
    """node_state of head_queries for net, with the values given as {node: value or None (not valid)}."""
    out = {}
    for n in net.get_all_node_ids():
        valid = net.is_value_valid(n)
        row = {"valid": valid, "forced": net.is_propagated_evidence(n)}
        if valid:
            row["value"] = net.get_node_value(n)
        if n in override:
            row["valid"] = override[n] is not None
            row["value"] = override[n]
        out[n] = row
    return out


def forced_against_likelihoods():
    """P -> Q, Q = (1, 0) when P = 0; P observed 0, likelihoods (0, 1) on Q: the update refuses them."""
    net = z.Network()
    cpt(net, "P", [], [0.4, 0.6])
    cpt(net, "Q", ["P"], [1.0, 0.0, 0.3, 0.7])
    net.set_evidence("P", 0)
    net.set_virtual_evidence("Q", [0.0, 1.0])
    with pytest.raises(z.TOLVAException) as refused:
        net.update_beliefs()
    assert refused.value.error_code == -43
    return net


def with_child(net):
    cpt(net, "R", ["Q"], [0.9, 0.1, 0.2, 0.8])
    return net


def test_a_stale_value_after_the_likelihoods_that_made_an_update_fail_are_cleared_is_contradicted(hooks):
    net = forced_against_likelihoods()
    # After the refusal, the likelihoods' own outcome is Q's value, and it must be valid.
    assert mo.judge_state(net, state(net, Q=[0.0, 1.0]), update=-43) == mo.RIGHT
    verdict = mo.judge_state(net, state(net, Q=None), update=-43)
    assert verdict.startswith("wrong: Q, whose likelihoods leave one outcome, not valid"), verdict
    net.clear_evidence("Q")
    # P observed 0 leaves Q = 0 certain: the likelihoods' outcome, valid still, is a value of probability 0.
    verdict = mo.judge_state(net, state(net, Q=[0.0, 1.0]))
    assert verdict.startswith("wrong: Q reads [0, 1], the model gives [1, 0]"), verdict
    assert mo.judge_state(net, state(net, Q=[1.0, 0.0])) == mo.RIGHT
    assert mo.judge_state(net, state(net, Q=None)) == mo.RIGHT


def child_of_the_forced_outcome():
    """After the refused update, Q counts as observed 1: its child R reads its row for Q = 1, (0.2, 0.8),
    not the row of the outcome P forced on Q."""
    net = forced_against_likelihoods()
    with_child(net)
    with pytest.raises(z.TOLVAException):
        net.update_beliefs()
    assert mo.judge_state(net, state(net, R=[0.2, 0.8]), update=-43) == mo.RIGHT
    return mo.judge_state(net, state(net, R=[0.9, 0.1]), update=-43)


def chain():
    net = z.Network()
    for name, parents, table in (("A", [], [0.3, 0.7]), ("B", ["A"], [0.9, 0.1, 0.2, 0.8]),
                                 ("C", ["B"], [0.6, 0.4, 0.25, 0.75])):
        cpt(net, name, parents, table)
    net.set_evidence("C", 1)
    return net


def hmm():
    return hidden_markov(2)


def off(values, i=0, by=1e-6):
    return [v + by if j == i else v - by if j == i + 1 else v for j, v in enumerate(values)]


def updated(net):
    net.update_beliefs()
    return net


def belief_off(net):
    return mo.judge_state(net, state(updated(net), A=off(net.get_node_value("A"))), update=0)


def not_valid_after_the_update(net):
    return mo.judge_state(net, state(updated(net), B=None), update=0)


def evidence_cannot_happen(net):
    net.set_relevance_enabled(False)
    net.set_node_definition("C", [0.6, 0.4, 1.0, 0.0])
    net.set_evidence("B", 1)
    return mo.judge_update(net, 0)


def valid_after_likelihoods(net):
    a = updated(net).get_node_value("A")
    net.set_virtual_evidence("B", [0.2, 0.9])
    return mo.judge_state(net, state(net, A=a))


def prob_evidence_off(net):
    return mo.judge_prob_evidence(net, net.prob_evidence() * (1 + 1e-6))


def explanation_not_the_most_probable(net):
    found = net.most_probable_explanation()
    states = list(found.mpe_states)
    states[0] = 1 - states[0]
    return mo.judge_explanation(net, types.SimpleNamespace(mpe_nodes=found.mpe_nodes, mpe_states=states,
                                                           prob_m1e=found.prob_m1e, prob_e=found.prob_e))


def sensitivity(net, shift=0.0):
    net.set_target("A", True)
    found = net.calc_sensitivity().get_node_sensitivity(net.get_node("B"), net.get_node("A"), 0)
    coefficients = {f: list(getattr(found, f)) for f in ("coeff_a", "coeff_b", "coeff_c", "coeff_d")}
    coefficients["coeff_b"][0] += shift
    return mo.judge_sensitivity(net, ["A"], {"B->A": coefficients})


def sensitivity_off(net):
    return sensitivity(net, 1e-3)


def diagnosis(net, shift=0.0):
    net.set_node_diag_type("A", z.NodeDiagType.FAULT)
    net.set_fault_outcome("A", 1, True)
    net.set_node_diag_type("B", z.NodeDiagType.OBSERVATION)
    net.set_ranked("B", True)
    results = z.DiagNetwork(net).update()
    observations = [(o.node, o.info_gain, o.observation_priors, [x + shift for x in o.fault_posteriors])
                    for o in results.observations]
    return mo.judge_diagnosis(net, {"faults": [(f.node, f.outcome, f.probability) for f in results.faults],
                                    "observations": observations})


def fault_posterior_off(net):
    return diagnosis(net, 1e-6)


def later_slice_off(net):
    value = updated(net).get_node_value("X")
    return mo.judge_state(net, state(net, X=value[:4] + off(value[4:])), update=0)


def decision_value_off():
    from test_influence_diagrams import build
    net = build(make_diagram(4))
    net.update_beliefs()
    return mo.judge_state(net, state(net, D1=off(net.get_node_value("D1"), by=1e-3)), update=0)


def evidence_the_mirror_did_not_see(net):
    # Entered past the wrapper: the network holds evidence the caller never set.
    z.Network.set_evidence.__wrapped__(net, "A", 0)
    return mo.judge_state(net, state(net))


# (what is fed in, the network it is judged on, what the verdict must name)
WRONG = {
    "a belief off by 1e-6": (belief_off, chain, "A reads"),
    "a value not valid after an update": (not_valid_after_the_update, chain, "B not valid after the update"),
    "an update that succeeds on evidence that cannot happen": (evidence_cannot_happen, chain, "cannot happen"),
    "P(e) off by a millionth": (prob_evidence_off, chain, "the model gives"),
    "an explanation that is not the most probable": (explanation_not_the_most_probable, chain, "the best"),
    "a later slice's belief off": (later_slice_off, hmm, "X in slice 2 reads"),
    "a decision's expected utility off": (decision_value_off, None, "D1"),
    "a child reading the row of an outcome its parent's likelihoods rule out": (child_of_the_forced_outcome, None,
                                                                               "R reads [0.9, 0.1]"),
    "evidence the caller never entered": (evidence_the_mirror_did_not_see, chain, "readout: evidence of A"),
    "a sensitivity coefficient off": (sensitivity_off, chain, "B->A: at entry 0"),
    "a fault's probability after a test off": (fault_posterior_off, chain, "fault A = 1 after B = 0"),
    "a value left valid by likelihoods entered": (valid_after_likelihoods, chain,
                                                  "A valid after likelihoods entered, which leaves no value valid"),
}


@pytest.mark.parametrize("case", sorted(WRONG))
def test_a_wrong_answer_fed_in_is_contradicted(case, hooks):
    feed, make, named = WRONG[case]
    verdict = feed(make()) if make else feed()
    assert verdict.startswith("wrong: ") and named in verdict, verdict


@pytest.mark.parametrize("make", [chain, hmm, lambda: forced_against_likelihoods()], ids=["chain", "hmm", "refused"])
def test_the_answers_as_given_are_right(make, hooks):
    net = make()
    try:
        net.update_beliefs()
        status = 0
    except z.TOLVAException as e:
        status = e.error_code
    assert mo.judge_state(net, state(net), update=status) == mo.RIGHT
    if status == 0:
        assert mo.judge_prob_evidence(net, net.prob_evidence()) == mo.RIGHT
        assert mo.judge_explanation(net, net.most_probable_explanation()) == mo.RIGHT
    if make is chain:
        assert sensitivity(net) == mo.RIGHT
        assert diagnosis(net) == mo.RIGHT
