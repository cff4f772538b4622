import itertools
import random

import pytest

from zuvozod import BayesianAlgorithmType, Network, NodeType, TOLVAException, UserProperty


def cycle_network():
    """A->B, A->C, B->D, C->E, D->F, E->F: a moral graph with a chordless five-cycle."""
    net = Network()
    for name in "ABCDEF":
        net.add_node(NodeType.CPT, name)
    for parent, child in [("A", "B"), ("A", "C"), ("B", "D"), ("C", "E"), ("D", "F"), ("E", "F")]:
        net.add_arc(parent, child)
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6])
    net.set_node_definition("C", [0.2, 0.8, 0.6, 0.4])
    net.set_node_definition("D", [0.5, 0.5, 0.1, 0.9])
    net.set_node_definition("E", [0.7, 0.3, 0.3, 0.7])
    net.set_node_definition("F", [0.1, 0.9, 0.5, 0.5, 0.6, 0.4, 0.8, 0.2])
    return net


def test_beliefs_by_handle_and_identifier():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_outcome("B", "State2")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.25, 0.75])
    net.set_node_definition("B", [0.1, 0.2, 0.7, 0.5, 0.3, 0.2])
    with pytest.raises(TOLVAException) as info:
        net.get_node_value("B")
    assert info.value.error_code == -4
    assert "NodeValueValidation" in str(info.value)
    assert "Value of node 'B' is not valid" in str(info.value)

    net.update_beliefs()
    expected = [0.25 * 0.1 + 0.75 * 0.5, 0.25 * 0.2 + 0.75 * 0.3, 0.25 * 0.7 + 0.75 * 0.2]
    assert net.get_node_value("B") == pytest.approx(expected, abs=1e-15)
    assert net.get_node_value(1) == net.get_node_value("B")
    assert net.get_node_value("A") == [0.25, 0.75]


def test_prob_evidence_without_evidence_is_one():
    assert cycle_network().prob_evidence() == 1.0
    assert Network().prob_evidence() == 1.0


def test_update_beliefs_failure_raises_with_status():
    net = cycle_network()
    net.set_user_properties([UserProperty("QUV_TRIANG_HEUR", "4"), UserProperty("QUV_REL_DECOMP_DISABLE_FALLBACK", "")])
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -42
    assert str(info.value).startswith("TOLVA Error -42 in function Network.UpdateBeliefs")
    with pytest.raises(TOLVAException):
        net.get_node_value("F")

    net.set_user_properties([UserProperty("QUV_TRIANG_HEUR", "2")])
    net.update_beliefs()
    assert sum(net.get_node_value("F")) == pytest.approx(1.0, abs=1e-15)


def _observed_cycle(heuristic):
    net = cycle_network()
    net.set_user_properties([UserProperty("QUV_TRIANG_HEUR", heuristic)])
    net.set_evidence("F", 0)
    return net


def _sensitivity(net):
    net.set_target("A", True)
    net.calc_sensitivity()


# (property text, query, context): each query builds the join tree the update builds.
UNKNOWN_HEURISTICS = [
    ("7", lambda net: net.update_beliefs(), "Network.UpdateBeliefs"),
    ("4", lambda net: net.prob_evidence(), "Network.ProbEvidence"),
    ("-4", lambda net: net.most_probable_explanation(), "Network.MostProbableExplanation"),
    (" +100", _sensitivity, "Sensitivity Analisis Calculation failed"),
]


@pytest.mark.parametrize("text, query, context", UNKNOWN_HEURISTICS)
def test_a_heuristic_outside_the_table_is_named_where_the_tree_cannot_be_built(text, query, context):
    """A value that names no heuristic leaves only elimination without added edges, which the
    chordless five-cycle needs: the refusal says which property holds which value, not only -42."""
    net = _observed_cycle(text)
    with pytest.raises(TOLVAException) as info:
        query(net)
    assert info.value.error_code == -42
    message = str(info.value)
    assert message.startswith(f"TOLVA Error -42 in function {context}")
    named = f"he network property QUV_TRIANG_HEUR is {int(text)}, which names no elimination heuristic"
    assert named in message, message


@pytest.mark.parametrize("text", ["7.0", "7 ", "seven"])
def test_a_heuristic_that_is_not_a_whole_integer_reads_as_the_default(text):
    """As the docs say: such a text is no integer property, so the default heuristic builds the tree
    that "7" cannot, and the beliefs are those of the default."""
    net = _observed_cycle(text)
    net.update_beliefs()
    default = _observed_cycle("1")
    default.update_beliefs()
    assert net.get_node_value("A") == default.get_node_value("A")


def test_evidence_posterior_and_probability():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6])
    net.set_evidence("B", 1)
    pe = 0.3 * 0.1 + 0.7 * 0.6
    assert net.prob_evidence() == pytest.approx(pe, abs=1e-15)
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([0.3 * 0.1 / pe, 0.7 * 0.6 / pe], abs=1e-15)
    assert net.get_node_value("B") == [0.0, 1.0]


def test_impossible_evidence_raises_with_the_log():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [1.0, 0.0])
    net.set_relevance_enabled(False)
    net.set_evidence("A", 1)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -43
    assert str(info.value).count("All potential entries are zeros for node A") == 1
    assert net.prob_evidence() == 0.0


@pytest.mark.parametrize("hard", [None, ("B", 1)])
def test_prob_evidence_weighs_likelihoods(hard):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6])
    net.set_virtual_evidence("A", [0.2, 0.8])
    expected = 0.3 * 0.2 + 0.7 * 0.8
    if hard is not None:
        net.set_evidence(*hard)
        expected = 0.3 * 0.2 * 0.1 + 0.7 * 0.8 * 0.6
    assert net.prob_evidence() == pytest.approx(expected, abs=1e-15)
    assert net.get_virtual_evidence("A") == [0.2, 0.8]


def test_a_failed_update_leaves_no_value_valid_and_says_why():
    # A small component X -> Y comes first and is solved; the cycle's join tree then outgrows the limit.
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.add_node(NodeType.CPT, "Y")
    net.add_arc("X", "Y")
    cycle = cycle_network()
    net.read_string(cycle.write_string().replace("<nodes>", '<nodes><cpt id="X"><state id="a" /><state id="b" />'
                    '<probabilities>0.5 0.5</probabilities></cpt><cpt id="Y"><state id="a" /><state id="b" />'
                    '<parents>X</parents><probabilities>0.9 0.1 0.2 0.8</probabilities></cpt>', 1))
    net.set_user_properties([UserProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", "5"),
                             UserProperty("QUV_REL_DECOMP_DISABLE_FALLBACK", "")])
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -42
    assert "ERROR: a join tree of " in str(info.value)
    assert "entries exceeds the limit of 5 entries" in str(info.value)
    assert not any(net.is_value_valid(name) for name in "XYABCDEF")


def grid_network(k):
    """A k x k grid of binary nodes, each the child of its upper and left neighbours, the last observed:
    its join tree is about k wide, past the join tree's entry limit for k = 32."""
    net = Network()
    for i in range(k):
        for j in range(k):
            net.add_node(NodeType.CPT, f"G{i}_{j}")
            for parent in [f"G{i - 1}_{j}"] * (i > 0) + [f"G{i}_{j - 1}"] * (j > 0):
                net.add_arc(parent, f"G{i}_{j}")
    net.set_evidence(f"G{k - 1}_{k - 1}", 0)
    return net


def _targets(net, names):
    for name in names:
        net.set_target(name, True)
    return net


GRID_LIMIT = "a join tree of 295654892 entries exceeds the limit of 268435456 entries"


@pytest.mark.parametrize("query, context, reason", [
    (lambda net: _targets(net, ["G0_0", "G5_5", "G9_9"]).update_beliefs(), "Network.UpdateBeliefs. \nERROR: ",
     GRID_LIMIT),
    (lambda net: _targets(net, ["G0_0"]).calc_sensitivity(), "Sensitivity Analisis Calculation failed. ERROR: ",
     GRID_LIMIT),
    (lambda net: net.distributed_helper_em(), "Network.DistributedHelperEM. EM: inference cannot be performed. ",
     GRID_LIMIT[0].upper() + GRID_LIMIT[1:]),
], ids=["update", "sensitivity", "EM counts"])
def test_a_join_tree_past_its_limit_is_named_by_every_query_it_refuses(query, context, reason):
    """Each query that needs the grid's join tree refuses -42 naming the entries the tree reached and the
    limit, not only that it failed."""
    with pytest.raises(TOLVAException) as info:
        query(grid_network(32))
    assert info.value.error_code == -42
    assert str(info.value) == "TOLVA Error -42 in function " + context + reason


MEMBERS = ("has a clique of more than 30 nodes, more than a clique can hold")


@pytest.mark.parametrize("query, context", [
    (lambda net: _targets(net, ["G0_0"]).update_beliefs(), "Network.UpdateBeliefs. \nERROR: "),
    (lambda net: net.most_probable_explanation(), "Network.MostProbableExplanation. ERROR: "),
], ids=["update of one target", "explanation"])
def test_a_late_failure_of_a_join_tree_says_why(query, context):
    """A single target is solved without the entry limit, and the explanation's search updates so too:
    the grid's cliques then outgrow what a clique can hold, and the failure says so after "belief
    updating with algorithm 0 failed"."""
    with pytest.raises(TOLVAException) as info:
        query(grid_network(32))
    assert info.value.error_code == -42
    text = str(info.value)
    assert text.startswith("TOLVA Error -42 in function " + context +
                           "belief updating with algorithm 0 failed. A join tree of more than ")
    assert text.split("\n")[-1].endswith(" entries " + MEMBERS)


ALGORITHMS = [
    BayesianAlgorithmType.LAURITZEN,
    BayesianAlgorithmType.PEARL,
    BayesianAlgorithmType.LBP,
    BayesianAlgorithmType.HENRION,
    BayesianAlgorithmType.L_SAMPLING,
    BayesianAlgorithmType.SELF_IMPORTANCE,
    BayesianAlgorithmType.BACK_SAMPLING,
    BayesianAlgorithmType.AIS_SAMPLING,
    BayesianAlgorithmType.EPIS_SAMPLING,
]


def controlled_chain():
    """A -> B -> C, A (0.3, 0.7), B rows (0.9, 0.1 | 0.2, 0.8), C rows (0.7, 0.3 | 0.1, 0.9)."""
    net = Network()
    for name in "ABC":
        net.add_node(NodeType.CPT, name)
    net.add_arc("A", "B")
    net.add_arc("B", "C")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("C", [0.7, 0.3, 0.1, 0.9])
    return net


# A controlled B is an intervention: its arc from A is cut and it is certain of its outcome, so P(e) is
# that of the other evidence under do(B = 1), and A keeps its prior under every algorithm.
@pytest.mark.parametrize("evidence, expected", [({}, 1.0), ({"C": 0}, 0.1), ({"A": 0}, 0.3),
                                                ({"A": 1, "C": 1}, 0.7 * 0.9)])
def test_a_controlled_value_is_an_intervention(evidence, expected):
    net = controlled_chain()
    if "A" in evidence:
        net.set_evidence("A", evidence["A"])
    net.set_controlled_value("B", 1)
    if "C" in evidence:
        net.set_evidence("C", evidence["C"])
    assert net.prob_evidence() == pytest.approx(expected, abs=1e-15)
    assert net.most_probable_explanation().prob_e == pytest.approx(expected, abs=1e-15)
    # Only B's row under A's outcome could matter through the cut arc: changing its first row does not.
    net.set_node_definition("B", [0.5, 0.5, 0.2, 0.8])
    assert net.is_controlled("B")
    assert net.prob_evidence() == pytest.approx(expected, abs=1e-15)
    if "A" in evidence:
        return
    net.set_sample_count(10000)
    for algorithm in ALGORITHMS:
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
        # P(A | B = 1) would be (0.0508, 0.9492).
        tolerance = 1e-12 if ALGORITHMS.index(algorithm) < 3 else 0.02
        assert net.get_node_value("A") == pytest.approx([0.3, 0.7], abs=tolerance), algorithm
        assert net.get_node_value("B") == [0.0, 1.0], algorithm


def random_network(rng, n):
    """n CPT nodes N0.. in topological order, up to 3 earlier parents each, 2 or 3 outcomes, rows with
    some zero cells."""
    net = Network()
    nodes = []
    for i in range(n):
        name = f"N{i}"
        net.add_node(NodeType.CPT, name)
        k = rng.choice([2, 3])
        while net.get_outcome_count(name) < k:
            net.add_outcome(name, f"extra{net.get_outcome_count(name)}")
        parents = rng.sample(range(i), rng.randint(0, min(3, i)))
        for p in parents:
            net.add_arc(f"N{p}", name)
        rows = 1
        for p in parents:
            rows *= nodes[p][0]
        table = []
        for _ in range(rows):
            row = [0.0 if rng.random() < 0.15 else 0.05 + rng.random() for _ in range(k)]
            if sum(row) == 0.0:
                row[rng.randrange(k)] = 1.0
            table += [x / sum(row) for x in row]
        net.set_node_definition(name, table)
        nodes.append((k, parents, table))
    return net, nodes


def enumerate_intervened(nodes, fixed, controlled):
    """P(e) and posteriors of the network in which each controlled node lost its incoming arcs and is
    certain of its outcome; fixed maps node index to its observed or controlled outcome."""
    free = [i for i in range(len(nodes)) if i not in fixed]
    pe = 0.0
    post = [[0.0] * k for k, _, _ in nodes]
    for values in itertools.product(*[range(nodes[i][0]) for i in free]):
        state = dict(fixed)
        state.update(zip(free, values))
        p = 1.0
        for i, (k, parents, table) in enumerate(nodes):
            if i in controlled:
                continue
            row = 0
            for q in parents:
                row = row * nodes[q][0] + state[q]
            p *= table[row * k + state[i]]
        pe += p
        for i in range(len(nodes)):
            post[i][state[i]] += p
    return pe, [[x / pe for x in row] for row in post]


def test_random_networks_with_controlled_values_against_enumeration():
    rng = random.Random(2929)
    for _ in range(30):
        n = rng.randint(2, 7)
        net, nodes = random_network(rng, n)
        controlled = {}
        for i in rng.sample(range(n), rng.randint(1, 2)):
            # Any outcome: an intervention is taken whatever its table and its controlled parents say.
            controlled[i] = rng.randrange(nodes[i][0])
            net.set_controlled_value(f"N{i}", controlled[i])
        # Observations at a sample of the network under the interventions: always possible.
        fixed = dict(controlled)
        sample = {}
        for i, (k, parents, table) in enumerate(nodes):
            if i in controlled:
                sample[i] = controlled[i]
                continue
            row = 0
            for q in parents:
                row = row * nodes[q][0] + sample[q]
            sample[i] = rng.choices(range(k), weights=table[row * k:(row + 1) * k])[0]
        for i in range(n):
            if i not in fixed and rng.random() < 0.4:
                net.set_evidence(f"N{i}", sample[i])
                fixed[i] = sample[i]
        pe, post = enumerate_intervened(nodes, fixed, controlled)
        assert net.prob_evidence() == pytest.approx(pe, rel=1e-9)
        mpe = net.most_probable_explanation()
        assert mpe.prob_e == pytest.approx(pe, rel=1e-9)
        assert set(mpe.mpe_nodes).isdisjoint(set(controlled))
        for algorithm in [BayesianAlgorithmType.LAURITZEN, BayesianAlgorithmType.PEARL]:
            net.set_bayesian_algorithm(algorithm)
            try:
                net.update_beliefs()
            except TOLVAException as e:
                assert algorithm == BayesianAlgorithmType.PEARL and e.error_code == -1  # not singly connected
                continue
            for i in range(n):
                assert net.get_node_value(f"N{i}") == pytest.approx(post[i], abs=1e-9), (algorithm, i)
