"""Every query on every kind of model, against its reference or its documented refusal.

The kinds: a Bayesian network of probability tables with entered evidence and likelihoods; one with a
noisy-MAX node; chains of DeMorgan and of CAST nodes with likelihoods; a diagnostic network (a fault
node of three outcomes, tests with costs); a network with an equation node; an influence diagram; a
dynamic network with evidence in a later slice; a dynamic influence diagram. The queries: beliefs
(update_beliefs), the best-policy search, P(e), the most probable explanation, annealed MAP,
sensitivity, value of information, diagnosis and unrolling.

The reference of a static network is enumeration of its joint distribution (the expanded table of a
noisy-MAX node, the tables a logic node's parameters imply, the discretized table of an equation
node); of an influence diagram, backward induction over every configuration; of a dynamic model, the
same query on the network unroll returns. A query a kind does not answer is refused with the code and
the reason its documentation gives. The sensitivity of influence diagrams and of equation networks has
tests of its own and no cell here.
"""

import itertools

import pytest

import zuvozod as z
from exact_enumeration import enumerate_exact, node
from random_diagrams import BruteForce, make_diagram, table_index
from test_diag_network import EQUATION_NETWORK
from test_influence_diagrams import build, check_against_brute_force
from test_network_analyses import logic_chain, tuning
from zuvozod import NodeType as NT

PLATE = z.NodeTemporalType.PLATE


def cpt(net, name, parents, table, outcomes=2):
    net.add_node(NT.CPT, name)
    while net.get_outcome_count(name) < outcomes:
        net.add_outcome(name, "s%d" % net.get_outcome_count(name))
    for p in parents:
        net.add_arc(p, name)
    net.set_node_definition(name, table)


def roles(net, fault, outcomes, tests):
    net.set_node_diag_type(fault, z.NodeDiagType.FAULT)
    for o in outcomes:
        net.set_fault_outcome(fault, o, True)
    for t in tests:
        net.set_node_diag_type(t, z.NodeDiagType.OBSERVATION)
        net.set_ranked(t, True)


# ---- Kinds: each makes its network and says how to compute its references ----

class Kind:
    """make() gives the network, evidence entered. spec(net): the nodes of exact_enumeration for a
    static network (None otherwise); its evidence is the network's entered evidence and its likelihoods
    the network's as stored. map_nodes: for annealed MAP; sensitivity: (source, target)."""

    def __init__(self, make, spec=None, map_nodes=(), sensitivity=None, diagram=None, dynamic=False):
        self.make, self.spec, self.map_nodes, self.sensitivity = make, spec, list(map_nodes), sensitivity
        self.diagram, self.dynamic = diagram, dynamic


def table_spec(net):
    """The network's CPTs as enumeration nodes (its nodes are added in a topological order)."""
    return [node(n, net.get_outcome_count(n), net.get_parent_ids(n), net.get_node_definition(n))
            for n in net.get_all_node_ids()]


def make_bn():
    net = z.Network()
    cpt(net, "A", [], [0.3, 0.7])
    cpt(net, "B", ["A"], [0.9, 0.1, 0.2, 0.8])
    cpt(net, "C", ["B"], [0.7, 0.3, 0.1, 0.9])
    cpt(net, "D", ["B"], [0.6, 0.4, 0.25, 0.75])
    roles(net, "A", [1], ["B", "D"])
    net.set_evidence("C", 0)
    net.set_virtual_evidence("A", [0.4, 0.8])
    return net


def make_noisy():
    net = z.Network()
    cpt(net, "A", [], [0.3, 0.7])
    cpt(net, "B", [], [0.6, 0.4])
    net.add_node(NT.NOISY_MAX, "N")
    net.add_arc("A", "N")
    net.add_arc("B", "N")
    net.set_node_definition("N", [0.8, 0.2, 0.0, 1.0, 0.6, 0.4, 0.0, 1.0, 0.1, 0.9])
    cpt(net, "T", ["N"], [0.9, 0.1, 0.3, 0.7])
    roles(net, "A", [0], ["N"])
    net.set_evidence("T", 0)
    return net


def noisy_spec(net):
    spec = table_spec(net)
    spec[2] = node("N", 2, ["A", "B"], net.get_noisy_expanded_definition("N"))
    return spec


def make_logic(kind):
    def make():
        net = logic_chain(kind)[0]
        roles(net, "A", [0], ["B"])
        net.set_virtual_evidence("B", [0.2, 0.9])
        return net
    return make


def logic_spec(kind):
    return lambda net: [node(n, k, parents, table) for n, k, parents, table in logic_chain(kind)[1]]


def make_diagnostic():
    net = z.Network()
    cpt(net, "F", [], [0.6, 0.3, 0.1], outcomes=3)
    cpt(net, "T1", ["F"], [0.9, 0.1, 0.3, 0.7, 0.5, 0.5])
    cpt(net, "T2", ["F"], [0.8, 0.2, 0.6, 0.4, 0.1, 0.9])
    cpt(net, "T3", ["F"], [0.5, 0.5, 0.4, 0.6, 0.2, 0.8])
    roles(net, "F", [1, 2], ["T1", "T2", "T3"])
    net.set_node_cost("T1", [2.0])
    net.set_node_cost("T2", [0.5])
    net.set_evidence("T3", 1)
    return net


def make_equation():
    """x = Normal(5, 2) on [0, 10] in the intervals lo, mid, hi, nominal between 3 and 7, a fault; the
    ranked test t and the node u below it, u observed."""
    net = z.Network()
    net.read_string(EQUATION_NETWORK)
    cpt(net, "u", ["x"], [0.6, 0.4, 0.5, 0.5, 0.1, 0.9])
    roles(net, "x", [], ["t"])
    net.set_evidence("u", 1)
    return net


def equation_spec(net):
    """The discretized network: x a table over its intervals, as a copy changed to CPT holds it."""
    twin = z.Network(net)
    twin.set_node_type("x", NT.CPT)
    return table_spec(twin)


DIAGRAM = make_diagram(4)


def make_diagram_network():
    net = build(DIAGRAM)
    # The first decision's observations are made: the best-policy search then answers.
    for p in DIAGRAM["nodes"]["D1"]["parents"]:
        net.set_evidence(p, 0)
    return net


def diagram_evidence():
    return {p: 0 for p in DIAGRAM["nodes"]["D1"]["parents"]}


def hidden_markov(observed_slice):
    """X -> E in the plate, X -> X of order 1, three slices, E = 1 observed in the slice given."""
    net = z.Network()
    for name, parents, table in (("X", [], [0.6, 0.4]), ("E", ["X"], [0.9, 0.1, 0.2, 0.8])):
        net.add_node(NT.CPT, name)
        net.set_node_temporal_type(name, PLATE)
        for p in parents:
            net.add_arc(p, name)
        net.set_node_definition(name, table)
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.7, 0.3, 0.4, 0.6])
    net.set_slice_count(3)
    net.set_temporal_evidence("E", observed_slice, 1)
    return net


def make_dynamic():
    net = hidden_markov(1)
    roles(net, "X", [1], ["E"])
    return net


def make_dynamic_diagram():
    net = z.Network()
    net.add_node(NT.CPT, "X")
    net.set_node_temporal_type("X", PLATE)
    net.set_node_definition("X", [0.5, 0.5])
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.9, 0.1, 0.2, 0.8])
    net.add_node(NT.DECISION, "D")
    net.add_node(NT.UTILITY, "U")
    net.set_node_temporal_type("U", PLATE)
    net.add_arc("X", "U")
    net.add_arc("D", "U")
    net.set_node_definition("U", [10.0, 0.0, 0.0, 8.0])
    net.set_slice_count(3)
    roles(net, "X", [1], [])
    return net


KINDS = {
    "Bayesian network": Kind(make_bn, table_spec, ["A", "B"], ("A", "B")),
    "noisy-MAX": Kind(make_noisy, noisy_spec, ["A", "B"], ("A", "N")),
    "DeMorgan": Kind(make_logic("DEMORGAN"), logic_spec("DEMORGAN"), ["A", "B"], ("A", "B")),
    "CAST": Kind(make_logic("CAST"), logic_spec("CAST"), ["A", "B"], ("A", "B")),
    "diagnostic network": Kind(make_diagnostic, table_spec, ["F", "T1"], ("F", "T1")),
    "equation network": Kind(make_equation, equation_spec),
    "influence diagram": Kind(make_diagram_network, diagram=DIAGRAM),
    "dynamic network": Kind(make_dynamic, map_nodes=["X", "E"], sensitivity=("X", "X"), dynamic=True),
    "dynamic influence diagram": Kind(make_dynamic_diagram, dynamic=True),
}

STATIC = ["Bayesian network", "noisy-MAX", "DeMorgan", "CAST", "diagnostic network"]
DIAGRAMS = ["influence diagram", "dynamic influence diagram"]


def exact(kind, net, extra=None):
    """(posteriors, P(e), P(best configuration | e)) of the static network by enumeration."""
    evidence = {n: net.get_evidence(n) for n in net.get_all_node_ids() if net.is_real_evidence(n)}
    evidence.update(extra or {})
    likelihoods = {n: net.get_virtual_evidence(n) for n in net.get_all_node_ids() if net.is_virtual_evidence(n)}
    return enumerate_exact(kind.spec(net), evidence, likelihoods)


def joint(kind, net):
    """Every configuration of the static network with its weight under the evidence."""
    spec = kind.spec(net)
    evidence = {n: net.get_evidence(n) for n in net.get_all_node_ids() if net.is_real_evidence(n)}
    likelihoods = {n: net.get_virtual_evidence(n) for n in net.get_all_node_ids() if net.is_virtual_evidence(n)}
    ids = [x["id"] for x in spec]
    sizes = {x["id"]: x["k"] for x in spec}
    for states in itertools.product(*(range(sizes[i]) for i in ids)):
        a = dict(zip(ids, states))
        if any(a[n] != v for n, v in evidence.items()):
            continue
        p = 1.0
        for x in spec:
            row = 0
            for q in x["parents"]:
                row = row * sizes[q] + a[q]
            total = sum(x["table"][row * x["k"]:(row + 1) * x["k"]])
            p *= x["table"][row * x["k"] + a[x["id"]]] / total
        for n, w in likelihoods.items():
            p *= w[a[n]]
        yield a, p


def refusal(code, text):
    return ("refused", code, text)


# Each names the query refused and the kind of network.
ON_DIAGRAMS = "is a decision or utility: %s needs a Bayesian network of chance nodes, and an influence diagram is refused"
ON_EQUATIONS = "is an equation: %s needs a Bayesian network of chance nodes, and a network with equation nodes is refused"
QUERY_NAMES = {"P(e)": "the probability of evidence", "MPE": "the most probable explanation",
               "annealed MAP": "the annealed MAP search"}
NO_UTILITY = "Value of information can't be computed without utility nodes"
NOT_DYNAMIC = "The network has no plate nodes to unroll: it is not a dynamic network"
DIAGNOSIS_OF_DIAGRAMS = "is a decision or utility: diagnosis needs a Bayesian network of chance nodes"


# ---- Queries: each checks the kind's answer against its reference ----

def beliefs(kind, net):
    net.update_beliefs()
    if kind.diagram is not None:
        check_against_brute_force(net, kind.diagram, BruteForce(kind.diagram, evidence=diagram_evidence()))
        return
    if kind.dynamic:
        unrolled = net.unroll()
        u, mapping = unrolled.unrolled, unrolled.mapping
        u.update_beliefs()
        plates = [n for n in net.get_all_nodes() if net.get_node_temporal_type(n) == PLATE]
        slices = net.get_slice_count()
        for i, h in enumerate(plates):
            k = len(net.get_node_value(h)) // slices
            for s in range(slices):
                row = net.get_node_value(h)[s * k:(s + 1) * k]
                copy = mapping[s * len(plates) + i]
                if net.get_node_type(h) == NT.UTILITY:
                    # A plate utility's row holds the first configuration of its copy's indexing parents.
                    assert row == pytest.approx(u.get_node_value(copy)[:1], rel=1e-12), (h, s)
                else:
                    assert row == pytest.approx(u.get_node_value(copy), rel=1e-12), (h, s)
        for h in net.get_all_nodes():
            if h not in plates:
                assert net.get_node_value(h) == pytest.approx(u.get_node_value(h), rel=1e-12), h
        return
    posteriors, _, _ = exact(kind, net)
    for n, expected in posteriors.items():
        assert net.get_node_value(n) == pytest.approx([float(p) for p in expected], rel=1e-9, abs=1e-12), n


def best_policy(kind, net):
    net.set_influence_diagram_algorithm(z.InfluenceDiagramAlgorithmType.FIND_BEST_POLICY)
    if kind.diagram is None and not kind.dynamic:
        return beliefs(kind, net)  # the setting is the influence diagrams' alone
    net.update_beliefs()
    if kind.diagram is not None:
        info, table = BruteForce(kind.diagram, evidence=diagram_evidence()).policy["D1"]
        key = tuple(diagram_evidence()[p] for p in info)
        values = [table[key + (a,)] for a in range(kind.diagram["nodes"]["D1"]["states"])]
        best = max(a for a in range(len(values)) if values[a] == max(values))
        assert net.get_node_value("D1") == [1.0 if a == best else 0.0 for a in range(len(values))]
        return
    if kind.dynamic:
        u = net.unroll().unrolled
        u.set_influence_diagram_algorithm(z.InfluenceDiagramAlgorithmType.FIND_BEST_POLICY)
        u.update_beliefs()
        for n in net.get_all_node_ids():
            if net.get_node_type(n) == NT.DECISION:
                assert net.get_node_value(n) == u.get_node_value(n), n


def prob_evidence(kind, net):
    found = net.prob_evidence()
    if kind.dynamic:
        assert found == pytest.approx(net.unroll().unrolled.prob_evidence(), rel=1e-12)
        return
    _, pe, _ = exact(kind, net)
    assert found == pytest.approx(float(pe), rel=1e-12)


def most_probable_explanation(kind, net):
    r = net.most_probable_explanation()
    if kind.dynamic:
        o = net.unroll().unrolled.most_probable_explanation()
        assert (r.mpe_nodes, r.mpe_states) == (o.mpe_nodes, o.mpe_states)
        assert (r.prob_m1e, r.prob_e) == pytest.approx((o.prob_m1e, o.prob_e), rel=1e-9)
        return
    scores = {tuple(a[net.get_node_id(h)] for h in r.mpe_nodes): p for a, p in joint(kind, net)}
    pe = sum(scores.values())
    assert scores[tuple(r.mpe_states)] == pytest.approx(max(scores.values()), rel=1e-9)
    assert r.prob_m1e == pytest.approx(scores[tuple(r.mpe_states)] / pe, rel=1e-9)
    assert r.prob_e == pytest.approx(pe, rel=1e-12)


def annealed_map(kind, net):
    r = net.annealed_map(kind.map_nodes, tuning(rand_seed=5))
    if kind.dynamic:
        o = net.unroll().unrolled.annealed_map(kind.map_nodes, tuning(rand_seed=5))
        assert r.map_states == o.map_states
        assert (r.prob_m1e, r.prob_e) == pytest.approx((o.prob_m1e, o.prob_e), rel=1e-9)
        return
    scores = {}
    for a, p in joint(kind, net):
        key = tuple(a[m] for m in kind.map_nodes)
        scores[key] = scores.get(key, 0.0) + p
    pe = sum(scores.values())
    assert scores[tuple(r.map_states)] == pytest.approx(max(scores.values()), rel=1e-9)
    assert r.prob_m1e == pytest.approx(scores[tuple(r.map_states)] / pe, rel=1e-9)
    assert r.prob_e == pytest.approx(pe, rel=1e-12)


def sensitivity(kind, net):
    source, target = kind.sensitivity
    net.set_target(target, True)
    found = net.calc_sensitivity().get_node_sensitivity(net.get_node(source), net.get_node(target), 0)
    if kind.dynamic:
        # One block per slice: the unrolled network's answer for each copy of the target.
        unrolled = net.unroll()
        u = unrolled.unrolled
        plates = [n for n in net.get_all_nodes() if net.get_node_temporal_type(n) == PLATE]
        at = plates.index(net.get_node(target))
        copies = [unrolled.mapping[s * len(plates) + at] for s in range(net.get_slice_count())]
        for c in copies:
            if not u.is_target(c):
                u.set_target(c, True)
        results = u.calc_sensitivity()
        blocks = [results.get_node_sensitivity(net.get_node(source), c, 0) for c in copies]
        for field in ("coeff_a", "coeff_b", "coeff_c", "coeff_d", "sensitivity"):
            expected = [x for b in blocks for x in getattr(b, field)]
            assert getattr(found, field) == pytest.approx(expected, rel=1e-9, abs=1e-12), field
        return
    # P(target = 0 | e) as a function of each parameter of the source: (a x + b) / (c x + d) at the
    # parameter's present value is the posterior itself.
    posteriors, _, _ = exact(kind, net)
    parameters = [x for x in kind.spec(net) if x["id"] == source][0]["table"]
    for i, x in enumerate(parameters):
        a, b, c, d = (getattr(found, f)[i] for f in ("coeff_a", "coeff_b", "coeff_c", "coeff_d"))
        assert (a * x + b) / (c * x + d) == pytest.approx(float(posteriors[target][0]), rel=1e-9), i


def value_of_information(kind, net):
    voi = z.ValueOfInfo(net)
    if kind.diagram is None and not kind.dynamic or kind.dynamic and "D" not in net.get_all_node_ids():
        voi.add_node(net.get_all_node_ids()[0])
        voi.update()
        return
    if kind.dynamic:
        voi.set_decision("D")
        voi.add_node("X")
        voi.update()
        o = z.ValueOfInfo(net.unroll().unrolled)
        o.set_decision("D")
        o.add_node("X")
        o.update()
        assert (voi.get_indexing_node_ids(), voi.get_values()) == (o.get_indexing_node_ids(), o.get_values())
        assert voi.get_values() == pytest.approx([7.14], rel=1e-12)
        return
    # The value of observing the hidden root before the second decision, for each configuration of
    # what that decision sees.
    diagram = kind.diagram
    voi.set_decision("D2")
    voi.add_node("H")
    voi.update()
    informed = {**diagram, "nodes": {**diagram["nodes"], "D2": {**diagram["nodes"]["D2"],
                                                                "parents": diagram["nodes"]["D2"]["parents"] + ["H"]}}}
    plain, better = BruteForce(diagram, evidence=diagram_evidence()), BruteForce(informed, evidence=diagram_evidence())

    def best(bf, cfg):
        info, table = bf.policy["D2"]
        return max(table[tuple(cfg[n] for n in info) + (a,)] for a in range(diagram["nodes"]["D2"]["states"]))

    indexing = voi.get_indexing_node_ids()
    sizes = [diagram["nodes"][n]["states"] for n in indexing]
    info = [n for n in plain.info["D2"] if n not in diagram_evidence()]
    for values in itertools.product(*[range(diagram["nodes"][n]["states"]) for n in info]):
        cfg = dict(zip(info, values), **diagram_evidence())
        expected = better.expect(lambda c: best(better, c), cfg) - best(plain, cfg)
        got = voi.get_values()[table_index(sizes + [1], [cfg[n] for n in indexing] + [0])]
        assert got == pytest.approx(expected, abs=1e-9), cfg


def diagnosis(kind, net):
    diag = z.DiagNetwork(net)
    results = diag.update()
    if kind.dynamic:
        # As the unrolled network is diagnosed, its copies of the plate nodes in slice 0 being the
        # faults and tests.
        u = net.unroll().unrolled
        other = z.DiagNetwork(u)
        other.set_pursued_fault(other.get_fault_index("X", 1))
        expected = {o.node: o for o in other.update().observations}
        for o in results.observations:
            assert o.observation_priors == pytest.approx(expected[o.node].observation_priors, rel=1e-12)
            assert o.fault_posteriors == pytest.approx(expected[o.node].fault_posteriors, rel=1e-12)
            assert o.info_gain == pytest.approx(expected[o.node].info_gain, rel=1e-12)
        assert results.observations
        return
    fault = diag.get_pursued_fault()
    f, outcome = diag.get_fault_node_id(fault), diag.get_fault_outcome(fault)
    if kind.spec is equation_spec:
        # A fault of an equation node is its value below (or above) the nominal range: an interval.
        outcome = {-1: 0, 1: 2}[outcome]
    posteriors, _, _ = exact(kind, net)
    assert {r.node for r in results.faults} == {net.get_node(f)}
    assert results.observations
    for o in results.observations:
        t = net.get_node_id(o.node)
        priors = [float(p) for p in posteriors[t]]
        after = [float(exact(kind, net, {t: k})[0][f][outcome]) for k in range(len(priors))]
        assert o.observation_priors == pytest.approx(priors, rel=1e-9), t
        assert o.fault_posteriors == pytest.approx(after, rel=1e-9), t
        change = max((q - float(posteriors[f][outcome]) for q in after), key=abs)
        assert o.info_gain == pytest.approx(change - o.cost, rel=1e-9, abs=1e-12), t


def unroll(kind, net):
    unrolled = net.unroll()
    plates = [n for n in net.get_all_nodes() if net.get_node_temporal_type(n) == PLATE]
    assert len(unrolled.mapping) == len(plates) * net.get_slice_count()
    assert unrolled.mapping[:len(plates)] == plates
    for i, h in enumerate(plates):
        for s in range(1, net.get_slice_count()):
            assert unrolled.unrolled.get_node_id(unrolled.mapping[s * len(plates) + i]) == "%s_%d" % (
                net.get_node_id(h), s)


QUERIES = {"beliefs": beliefs, "best policy": best_policy, "P(e)": prob_evidence, "MPE": most_probable_explanation,
           "annealed MAP": annealed_map, "sensitivity": sensitivity, "value of information": value_of_information,
           "diagnosis": diagnosis, "unroll": unroll}


def expected(kind, query):
    """What the query must give on the kind: "reference", a refusal, or None (no cell)."""
    diagram = kind in DIAGRAMS
    dynamic = kind.startswith("dynamic")
    if query in ("P(e)", "MPE", "annealed MAP"):
        if diagram:
            return refusal(-51, "ERROR: node [D" + ("1" if kind == "influence diagram" else "") + "] " +
                           ON_DIAGRAMS % QUERY_NAMES[query])
        if kind == "equation network":
            return refusal(-51, "ERROR: node [x] " + ON_EQUATIONS % QUERY_NAMES[query])
    if query == "sensitivity" and (diagram or kind == "equation network"):
        return None
    if query == "value of information" and not diagram:
        return refusal(-2, NO_UTILITY)
    if query == "diagnosis" and diagram:
        return refusal(-51, "Node 'D" + ("1" if kind == "influence diagram" else "") + "' " + DIAGNOSIS_OF_DIAGRAMS)
    if query == "best policy" and kind == "influence diagram" and DIAGRAM["nodes"]["D1"]["parents"] == []:
        return "reference"
    if query == "unroll" and not dynamic:
        return refusal(-2, NOT_DYNAMIC)
    return "reference"


CELLS = [(k, q) for k in KINDS for q in QUERIES if expected(k, q) is not None]


@pytest.mark.parametrize("kind, query", CELLS, ids=["%s, %s" % cell for cell in CELLS])
def test_every_query_on_every_kind(kind, query):
    net = KINDS[kind].make()
    answer = expected(kind, query)
    if answer == "reference":
        QUERIES[query](KINDS[kind], net)
        return
    _, code, text = answer
    with pytest.raises(z.TOLVAException) as info:
        QUERIES[query](KINDS[kind], net)
    assert info.value.error_code == code
    assert text in str(info.value)
