"""Seeded sequences of edits, evidence, relevance switches, settings and queries on small networks and
influence diagrams, and the check that every value marked valid is what a network read afresh from the
network's XML text, given the same evidence and updated, computes.

A sequence is a list of steps drawn from a random.Random; each step is a (name, arguments) pair that
`apply` carries out on the network, so that a failing sequence can be printed and replayed. The fresh
network is given the evidence with relevance off, so that nothing refuses or forces anything on entry,
and is updated with the original's relevance switch; values must not depend on the switch.
"""

import math
import random

import model_oracle
import zuvozod as z
from zuvozod import BayesianAlgorithmType as A
from zuvozod import InfluenceDiagramAlgorithmType as IDA
from zuvozod import NodeType as NT

UNDEFINED = 2.0 ** -1021
EXACT = [A.LAURITZEN, A(10), A(11), A(12)]


# ---- Networks ----

def _row(rng, k, deterministic):
    if deterministic:
        hot = rng.randrange(k)
        return [1.0 if i == hot else 0.0 for i in range(k)]
    w = [rng.choice((0.0, rng.uniform(0.05, 1.0), rng.uniform(0.05, 1.0))) for _ in range(k)]
    if not any(w):
        w[rng.randrange(k)] = 1.0
    s = sum(w)
    return [x / s for x in w]


def random_table(rng, net, node):
    """A table for a chance node as it stands: rows of a third indicators, the rest with some zeros."""
    k = net.get_outcome_count(node)
    rows = 1
    for p in net.get_parent_ids(node):
        rows *= net.get_outcome_count(p)
    share = rng.choice((0.0, 0.3, 0.6))
    out = []
    for _ in range(rows):
        out.extend(_row(rng, k, rng.random() < share))
    return out


def random_utilities(rng, net, node):
    rows = 1
    for p in net.get_parent_ids(node):
        rows *= net.get_outcome_count(p)
    return [float(rng.randint(-20, 40)) for _ in range(rows)]


def bayesian_network(rng):
    """Four to seven chance nodes, two or three outcomes, up to three parents each, some truth tables."""
    net = z.Network()
    n = rng.randint(4, 7)
    names = ["N%d" % i for i in range(n)]
    for i, name in enumerate(names):
        net.add_node(NT.TRUTH_TABLE if rng.random() < 0.15 else NT.CPT, name)
        for k in range(2, rng.choice((2, 2, 3))):
            net.add_outcome(name, "s%d" % k)
        for p in rng.sample(names[:i], min(i, rng.choice((0, 1, 1, 2, 2, 3)))):
            net.add_arc(p, name)
        if net.get_node_type(name) == NT.CPT:
            net.set_node_definition(name, random_table(rng, net, name))
    return net


def influence_diagram(rng):
    """A hidden root, one or two decisions with observations before them, chance nodes below them and
    one to three utilities; now and then a MAU node over the utilities."""
    net = z.Network()
    chance, decisions, names = [], [], []

    def add(kind, name, parents):
        net.add_node(kind, name)
        if kind != NT.UTILITY and kind != NT.MAU:
            for k in range(2, rng.choice((2, 2, 3))):
                net.add_outcome(name, "s%d" % k)
        for p in parents:
            net.add_arc(p, name)
        if kind == NT.CPT:
            net.set_node_definition(name, random_table(rng, net, name))
        elif kind == NT.UTILITY:
            net.set_node_definition(name, random_utilities(rng, net, name))
        names.append(name)

    add(NT.CPT, "H", [])
    chance.append("H")
    for j in range(rng.choice((1, 1, 2))):
        seen = [c for c in chance if rng.random() < 0.4]
        d = "D%d" % j
        add(NT.DECISION, d, seen + decisions[-1:])
        decisions.append(d)
        for i in range(rng.choice((1, 1, 2))):
            x = "X%d%d" % (j, i)
            add(NT.CPT, x, rng.sample(chance, min(len(chance), rng.choice((0, 1, 1)))) + ([d] if rng.random() < 0.7 else []))
            chance.append(x)
    utilities = []
    for u in range(rng.choice((1, 2, 2, 3))):
        pool = chance + decisions
        name = "U%d" % u
        add(NT.UTILITY, name, rng.sample(pool, min(len(pool), rng.choice((1, 2, 2)))))
        utilities.append(name)
    if len(utilities) > 1 and rng.random() < 0.3:
        add(NT.MAU, "M", utilities)
    return net


def dynamic_network(rng):
    """A static root R, plate nodes X (with an arc of order 1 onto itself, sometimes of order 2) and E
    (a child of X, sometimes of R), sometimes a plate Y child of X; three to five slices."""
    net = z.Network()

    def add(name, parents, plate=True):
        net.add_node(NT.CPT, name)
        for k in range(2, rng.choice((2, 2, 3))):
            net.add_outcome(name, "s%d" % k)
        if plate:
            net.set_node_temporal_type(name, z.NodeTemporalType.PLATE)
        for p in parents:
            net.add_arc(p, name)
        net.set_node_definition(name, random_table(rng, net, name))

    add("R", [], plate=False)
    add("X", [])
    add("E", ["X"] + (["R"] if rng.random() < 0.5 else []))
    if rng.random() < 0.5:
        add("Y", ["X"])
    for order in (1, 2) if rng.random() < 0.3 else (1,):
        net.add_temporal_arc("X", "X", order)
        net.set_node_temporal_definition("X", order, temporal_table(rng, net, "X", order))
    net.set_slice_count(rng.randint(3, 5))
    return net


def temporal_table(rng, net, node, order):
    """Rows for the node's temporal definition of the order, as many as it has."""
    k = net.get_outcome_count(node)
    rows = len(net.get_node_temporal_definition(node, order)) // k
    return [x for _ in range(rows) for x in _row(rng, k, rng.random() < 0.3)]


def plate_nodes(net):
    return [n for n in net.get_all_node_ids() if net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE]


def draw_temporal_step(rng, net):
    """A step only dynamic networks have, or None."""
    plate = plate_nodes(net)
    roll = rng.random()
    slices = net.get_slice_count()
    if roll < 0.35 and plate:
        n = rng.choice(plate)
        return ("temporal_evidence", (n, rng.randrange(slices), rng.randrange(net.get_outcome_count(n))))
    if roll < 0.45 and plate:
        n = rng.choice(plate)
        k = net.get_outcome_count(n)
        return ("temporal_likelihoods", (n, rng.randrange(1, slices), [rng.choice((0.2, 1.0)) for _ in range(k)]))
    if roll < 0.6 and plate:
        return ("clear_temporal_evidence", (rng.choice(plate), rng.randrange(slices)))
    if roll < 0.7:
        return ("slice_count", (rng.randint(2, 5),))
    if roll < 0.8 and plate:
        n = rng.choice(plate)
        orders = net.get_temporal_orders(n)
        if orders:
            return ("temporal_definition", (n, rng.choice(orders), rng.random()))
    if roll < 0.9 and len(plate) > 1:
        p, c = rng.sample(plate, 2)
        return ("temporal_arc", (p, c, rng.choice((1, 2))))
    if roll < 0.95:
        arcs = [(net.get_node_id(t.handle), c, t.order) for c in plate for o in net.get_temporal_orders(c)
                for t in net.get_temporal_parents(c, o)]
        if arcs:
            return ("delete_temporal_arc", rng.choice(arcs))
    n = rng.choice(net.get_all_node_ids())
    plate_now = net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE
    return ("temporal_type", (n, z.NodeTemporalType.CONTEMPORAL if plate_now else z.NodeTemporalType.PLATE))


# ---- Steps ----# ---- Steps ----

def nodes_of(net, *kinds):
    return [n for n in net.get_all_node_ids() if not kinds or net.get_node_type(n) in kinds]


NOISY_ADDER, CAST = NT(274), NT(50)
CHANCE = (NT.CPT, NT.TRUTH_TABLE, NT.NOISY_MAX, NOISY_ADDER, CAST, NT.DEMORGAN)


def evidence_state(net, n):
    """What n holds: "control", "observed", "forced", "likelihoods" or None."""
    if controlled(net, n):
        return "control"
    if net.get_node_type(n) in (NT.UTILITY, NT.MAU, NT.EQUATION):
        return None
    if net.is_real_evidence(n):
        return "observed"
    if net.is_propagated_evidence(n):
        return "forced"
    if net.is_virtual_evidence(n):
        return "likelihoods"
    return None


def draw_kind_change(rng, net, diagram):
    """A new kind for a node, drawn from the nodes in each evidence state alike."""
    by_state = {}
    for n in net.get_all_node_ids():
        if net.get_node_type(n) not in (NT.UTILITY, NT.MAU, NT.EQUATION):
            by_state.setdefault(evidence_state(net, n), []).append(n)
    if not by_state:
        return None
    n = rng.choice(by_state[rng.choice(sorted(by_state, key=str))])
    kinds = list(CHANCE) + ([NT.DECISION, NT.DECISION, NT.UTILITY] if diagram else [])
    return ("set_node_type", (n, rng.choice([k for k in kinds if k != net.get_node_type(n)])))


def draw_step(rng, net, diagram, dynamic=False):
    """One step for the network as it stands."""
    if dynamic and rng.random() < 0.4:
        return draw_temporal_step(rng, net)
    ids = net.get_all_node_ids()
    chance = nodes_of(net, *CHANCE)
    observable = chance + nodes_of(net, NT.DECISION)
    roll = rng.random()
    if roll < 0.22:
        return ("update", ())
    if roll < 0.40 and observable:
        n = rng.choice(observable)
        return ("set_evidence", (n, rng.randrange(net.get_outcome_count(n))))
    if roll < 0.50:
        held = [n for n in ids if net.is_real_evidence(n) or net.is_virtual_evidence(n)]
        if held:
            return ("clear_evidence", (rng.choice(held),))
    if roll < 0.55 and chance:
        n = rng.choice(chance)
        k = net.get_outcome_count(n)
        w = [rng.choice((0.0, 0.3, 1.0)) for _ in range(k)]
        if not any(w):
            w[0] = 0.5
        return ("set_virtual_evidence", (n, w))
    if roll < 0.58 and chance and not diagram:
        n = rng.choice(chance)
        return ("set_controlled_value", (n, rng.randrange(net.get_outcome_count(n))))
    if roll < 0.64:
        return ("relevance", (not net.is_relevance_enabled(),))
    if roll < 0.67:
        return ("target", (rng.choice(ids),))
    if roll < 0.70:
        return ("clear_all_evidence", ())
    if roll < 0.74:
        arcs = [(p, c) for c in ids for p in net.get_parent_ids(c)]
        if arcs:
            return ("delete_arc", rng.choice(arcs))
    if roll < 0.77 and len(ids) > 1:
        p, c = rng.sample(ids, 2)
        return ("add_arc", (p, c))
    if roll < 0.80 and chance:
        n = rng.choice(chance)
        return ("definition", (n, rng.random()))
    if roll < 0.82 and len(ids) > 3:
        return ("delete_node", (rng.choice(ids),))
    if roll < 0.85:
        step = draw_kind_change(rng, net, diagram)
        if step:
            return step
    if roll < 0.87 and observable:
        return ("add_outcome", (rng.choice(observable),))
    if roll < 0.89 and observable:
        n = rng.choice(observable)
        if net.get_outcome_count(n) > 2:
            return ("delete_outcome", (n, rng.randrange(net.get_outcome_count(n))))
    if roll < 0.905 and chance:
        # Likelihoods, then an outcome deleted under them (one added first where two would leave one).
        n = rng.choice(chance)
        k = max(3, net.get_outcome_count(n))
        w = [rng.choice((0.0, 0.2, 0.5, 1.0)) for _ in range(k)]
        if not any(w):
            w[rng.randrange(k)] = 0.5
        return ("likelihoods_outcome_deleted", (n, w, rng.randrange(k)))
    if roll < 0.91:
        if diagram:
            return ("id_algorithm", (rng.choice((IDA.POLICY_EVALUATION, IDA.FIND_BEST_POLICY)),))
        return ("bn_algorithm", (rng.choice(EXACT),))
    if roll < 0.93 and diagram:
        utilities = nodes_of(net, NT.UTILITY)
        if utilities:
            return ("utilities", (rng.choice(utilities), rng.random()))
    if roll < 0.93:
        noisy = [n for n in nodes_of(net, NT.NOISY_MAX) if net.get_parent_ids(n)]
        if noisy:
            n = rng.choice(noisy)
            return ("strengths", (n, rng.choice(net.get_parent_ids(n)), rng.random()))
        if observable:
            n = rng.choice(observable)
            return ("insert_outcome", (n, rng.randrange(net.get_outcome_count(n) + 1)))
    if roll < 0.932 and chance:
        n = rng.choice(chance)
        bounds = sorted(rng.uniform(0, 10) for _ in range(net.get_outcome_count(n) + 1))
        return ("intervals", (n, bounds))
    if roll < 0.934 and chance:
        n = rng.choice(chance)
        return ("cont_evidence", (n, rng.uniform(0, 10)))
    if roll < 0.95 and len(ids) > 3:
        return ("marginalize", (rng.choice(ids),))
    if roll < 0.955:
        return ("setting", rng.choice([("set_sample_count", rng.choice((500, 1000))), ("set_rand_seed", rng.randrange(3)),
                                       ("set_noisy_decomposition_enabled", rng.random() < 0.5),
                                       ("set_zero_avoidance_enabled", rng.random() < 0.5)]))
    if roll < 0.965:
        return ("query", (rng.random(),))
    if roll < 0.975:
        return ("copy", ())
    if roll < 0.99:
        return ("case", ())
    return ("update", ())


def draw_run(rng, net):
    """An update, then a run of edits of one kind, one node after another: tables from the last node to
    the first (each edit leaves valid what lies above it, and the walks remember what the edits before
    reached), or every node's evidence, likelihoods or control cleared in turn; or a table edited, an arc
    added into its node from another component (valid where the edit left it), and the table edited
    again, before any update."""
    if rng.random() < 0.25:
        return ("join_run", (rng.random(),))
    return (rng.choice(("definitions_each", "clear_each")), (rng.random(),))


def _update(net):
    try:
        net.update_beliefs()
    except z.TOLVAException:
        pass


UPDATED = [False]  # whether the last step was an update that succeeded


def apply(net, step):
    """Carries out one step; returns the network to go on with (a copy after "copy"). Refusals are part
    of the sequence."""
    name, args = step
    UPDATED[0] = False
    try:
        if name == "update":
            net.update_beliefs()
            UPDATED[0] = True
        elif name == "set_evidence":
            net.set_evidence(*args)
        elif name == "clear_evidence":
            net.clear_evidence(*args)
        elif name == "set_virtual_evidence":
            net.set_virtual_evidence(*args)
        elif name == "set_controlled_value":
            net.set_controlled_value(*args)
        elif name == "relevance":
            net.set_relevance_enabled(*args)
        elif name == "target":
            net.set_target(args[0], not net.is_target(args[0]))
        elif name == "clear_all_evidence":
            net.clear_all_evidence()
        elif name == "delete_arc":
            net.delete_arc(*args)
        elif name == "add_arc":
            net.add_arc(*args)
        elif name == "definition":
            # A table of the node's kind: indicator rows for a truth table, parameter rows for noisy-MAX.
            node, seed = args
            rng = random.Random(seed)
            k = net.get_outcome_count(node)
            rows = len(net.get_node_definition(node)) // k
            deterministic = net.get_node_type(node) == NT.TRUTH_TABLE
            table = [x for _ in range(rows) for x in _row(rng, k, deterministic or rng.random() < 0.4)]
            if net.get_node_type(node) == NT.CPT and rng.random() < 0.3:
                # Rows that do not sum to 1, read divided by their sums, after updates that read the
                # table summing to 1; now and then a row that sums to nothing and is refused.
                factors = [rng.choice((0.5, 2.0, 3.0, 0.0 if rng.random() < 0.1 else 1.0)) for _ in range(rows)]
                table = [x * factors[i // k] for i, x in enumerate(table)]
            net.set_node_definition(node, table)
        elif name == "strengths":
            node, parent, seed = args
            order = list(range(net.get_outcome_count(parent)))
            random.Random(seed).shuffle(order)
            net.set_noisy_parent_strengths(node, parent, order)
        elif name == "insert_outcome":
            net.insert_outcome(args[0], args[1], "i%d" % net.get_outcome_count(args[0]))
        elif name == "marginalize":
            net.marginalize_node(*args)
        elif name == "intervals":
            net.set_intervals(args[0], args[1], False)
        elif name == "cont_evidence":
            net.set_cont_evidence(*args)
        elif name == "setting":
            setting, value = args
            getattr(net, setting)(value)
        elif name == "temporal_evidence":
            net.set_temporal_evidence(*args)
        elif name == "temporal_likelihoods":
            net.set_temporal_virtual_evidence(*args)
        elif name == "clear_temporal_evidence":
            net.clear_temporal_evidence(*args)
        elif name == "slice_count":
            net.set_slice_count(*args)
        elif name == "temporal_definition":
            node, order, seed = args
            net.set_node_temporal_definition(node, order, temporal_table(random.Random(seed), net, node, order))
        elif name == "temporal_arc":
            net.add_temporal_arc(*args)
        elif name == "delete_temporal_arc":
            net.delete_temporal_arc(*args)
        elif name == "temporal_type":
            net.set_node_temporal_type(*args)
        elif name == "utilities":
            node, seed = args
            net.set_node_definition(node, random_utilities(random.Random(seed), net, node))
        elif name == "delete_node":
            net.delete_node(*args)
        elif name == "set_node_type":
            net.set_node_type(*args)
        elif name == "add_outcome":
            net.add_outcome(args[0], "o%d" % net.get_outcome_count(args[0]))
        elif name == "delete_outcome":
            net.delete_outcome(*args)
        elif name == "likelihoods_outcome_deleted":
            node, w, k = args
            while net.get_outcome_count(node) < len(w):
                net.add_outcome(node, "o%d" % net.get_outcome_count(node))
            net.set_virtual_evidence(node, w)
            net.delete_outcome(node, k)
        elif name == "bn_algorithm":
            net.set_bayesian_algorithm(*args)
        elif name == "id_algorithm":
            net.set_influence_diagram_algorithm(*args)
        elif name == "query":
            # Analyses that enter evidence for a while, work on copies or read the values.
            kind = int(args[0] * 5)
            if not nodes_of(net, NT.DECISION, NT.UTILITY, NT.MAU):
                if kind == 0:
                    net.prob_evidence()
                elif kind == 1:
                    net.most_probable_explanation()
                elif kind == 2:
                    net.annealed_map(net.get_all_node_ids()[:2])
                elif kind == 3:
                    net.distributed_helper_em()
                else:
                    net.calc_sensitivity()
            elif nodes_of(net, NT.DECISION):
                d = nodes_of(net, NT.DECISION)[0]
                voi = z.ValueOfInfo(net)
                voi.set_decision(d)
                for n in nodes_of(net, *CHANCE)[:1]:
                    voi.add_node(n)
                voi.update()
                if nodes_of(net, NT.UTILITY) and args[0] < 0.3:
                    net.calc_sensitivity()
        elif name == "definitions_each":
            _update(net)
            rng = random.Random(args[0])
            for node in reversed(nodes_of(net, *CHANCE)):
                apply(net, ("definition", (node, rng.random())))
        elif name == "join_run":
            _update(net)
            rng = random.Random(args[0])
            chance = nodes_of(net, *CHANCE)
            if chance:
                node = rng.choice(chance)
                apply(net, ("definition", (node, rng.random())))
                joined, todo = {node}, [node]
                while todo:
                    for m in net.get_parent_ids(todo[-1]) + net.get_child_ids(todo.pop()):
                        if m not in joined:
                            joined.add(m)
                            todo.append(m)
                others = [n for n in net.get_all_node_ids() if n != node]
                rng.shuffle(others)
                for other in sorted(others, key=lambda n: n in joined):
                    try:
                        net.add_arc(other, node)
                        break
                    except z.TOLVAException:
                        continue
                apply(net, ("definition", (node, rng.random())))
        elif name == "clear_each":
            _update(net)
            held = [n for n in net.get_all_node_ids() if net.is_real_evidence(n) or net.is_virtual_evidence(n)]
            random.Random(args[0]).shuffle(held)
            for node in held:
                apply(net, ("clear_evidence", (node,)))
        elif name == "copy":
            return z.Network(net)
        elif name == "case":
            if net.find_case("c") >= 0:
                net.apply_case_to_network(net.find_case("c"))
                net.delete_case(net.find_case("c"))
            else:
                net.save_network_to_case(net.add_case("c"))
    except z.TOLVAException:
        pass
    return net


# ---- The check ----

def fresh(net):
    """(status, {node: (indexing parents, value)}) of a network read from net's text (a copy where the
    text cannot hold the model), given net's entered
    evidence, likelihoods and controls with relevance off, then updated with net's relevance switch and
    no targets."""
    try:
        text = net.write_string()
        other = z.Network()
        other.read_string(text)
    except z.TOLVAException:
        # A truth table with a row that makes no outcome certain has no XML form: a copy stands in,
        # with every value made not valid.
        other = z.Network(net)
        other.clear_all_evidence()
    other.set_relevance_enabled(False)
    # Controls first: a node is not controlled while a descendant holds an outcome.
    for n in net.get_all_node_ids():
        if controlled(net, n):
            other.set_controlled_value(n, net.get_controlled_value(n))
    # Later slices of plate nodes.
    for n in plate_nodes(net):
        for t in range(1, net.get_slice_count()):
            if net.is_temporal_virtual_evidence(n, t):
                other.set_temporal_virtual_evidence(n, t, net.get_temporal_virtual_evidence(n, t))
            elif net.is_temporal_evidence(n, t):
                other.set_temporal_evidence(n, t, net.get_temporal_evidence(n, t))
    for n in net.get_all_node_ids():
        if controlled(net, n) or net.get_node_type(n) in (NT.UTILITY, NT.MAU):
            continue
        if net.is_virtual_evidence(n):
            other.set_virtual_evidence(n, net.get_virtual_evidence(n))
        elif net.is_real_evidence(n):
            try:
                other.set_cont_evidence(n, net.get_cont_evidence(n))  # entered as a number
            except z.TOLVAException:
                other.set_evidence(n, net.get_evidence(n))
    # Targets only save work: the fresh network has none, and so gives every value.
    other.clear_all_targets()
    other.set_bayesian_algorithm(net.get_bayesian_algorithm())
    other.set_influence_diagram_algorithm(net.get_influence_diagram_algorithm())
    other.set_relevance_enabled(net.is_relevance_enabled())
    try:
        other.update_beliefs()
        status = 0
    except z.TOLVAException as e:
        status = e.error_code
    values = {n: (other.get_value_indexing_parent_ids(n), other.get_node_value(n))
              for n in other.get_all_node_ids() if other.is_value_valid(n)}
    return status, values, held(other)


def held(net):
    """{node: what it holds}: the outcome forced on it, and its likelihoods."""
    out = {}
    for n in net.get_all_node_ids():
        if net.is_propagated_evidence(n):
            out[n] = ("forced", net.get_evidence(n))
        elif net.get_node_type(n) in CHANCE and net.is_virtual_evidence(n):
            out[n] = ("likelihoods", net.get_virtual_evidence(n))
    return out


def same(a, b):
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if (x == UNDEFINED) != (y == UNDEFINED):
            return False
        if not math.isclose(x, y, rel_tol=1e-7, abs_tol=1e-9):
            return False
    return True


def controlled(net, n):
    return net.get_node_type(n) in CHANCE and net.is_controlled(n)


def holds_outcome(net, n):
    """Whether n's value is an outcome held rather than a result: an entered outcome or a control of a
    chance node, or an outcome that evidence forced (checked against the forced outcomes themselves). A
    decision's value is its policy values, whatever it holds."""
    if net.get_node_type(n) == NT.DECISION:
        return False
    return net.is_real_evidence(n) or controlled(net, n) or net.is_propagated_evidence(n)


def stale_values(net, reference=None):
    """The nodes whose value is marked valid and differs from the fresh network's (or is not valid
    there), with both values. Where the evidence cannot happen (-43) the values of the parts of the
    network that do not depend on that evidence are still defined; any other refusal leaves none. So
    where the fresh update fails, values left valid before the failure is found are not compared;
    instead an update of a copy of the network, without targets, must fail alike, and the values both
    leave valid must be the same. reference: what fresh gave for the model earlier, when it is to be
    compared with the network as it is now."""
    status, values, theirs_held = reference or fresh(net)
    out = [(n, "holds", mine, theirs_held.get(n)) for n, mine in held(net).items()
           if not same_held(mine, theirs_held.get(n), status)]
    out += [(n, "outcome value", v) for n, v in outcome_values(net)]
    subject = net
    if status != 0:
        subject = z.Network(net)
        subject.clear_all_targets()
        try:
            subject.update_beliefs()
            mine = 0
        except z.TOLVAException as e:
            mine = e.error_code
        if mine != status:
            return out + [("update", mine, status)]
        if status == -43:
            out += values_apart_from_their_computation(subject)
    for n in subject.get_all_node_ids():
        if not subject.is_value_valid(n) or holds_outcome(subject, n):
            continue
        theirs = values.get(n)
        if theirs is None and status != 0:
            # Evidence that cannot happen: which parts of the network depend on it follows the outcomes
            # the inconsistent evidence forces, which are not defined.
            continue
        mine = (subject.get_value_indexing_parent_ids(n), subject.get_node_value(n))
        if theirs is None or mine[0] != theirs[0] or not same(mine[1], theirs[1]):
            out.append((n, mine, theirs, status))
    return out


def values_apart_from_their_computation(net):
    """After an update without targets that found evidence impossible, the arcs between two nodes of a
    Bayesian network that hold no evidence (nothing entered, forced or weighed by likelihoods) and of
    which one value is valid and the other not. Nothing cuts such an arc: both values come from one
    computation, and one left valid was computed from a value taken back."""
    if nodes_of(net, NT.DECISION, NT.UTILITY, NT.MAU) or plate_nodes(net):
        return []
    free = {n for n in net.get_all_node_ids() if not holds_outcome(net, n) and not net.is_virtual_evidence(n)}
    return [(p, c, "one valid, the other not") for c in free for p in net.get_parent_ids(c)
            if p in free and net.is_value_valid(p) != net.is_value_valid(c)]


def same_held(mine, theirs, status):
    """Likelihoods must be the same; a forced outcome too, where the evidence can happen (inconsistent
    evidence forces what the order of propagation finds first)."""
    if mine is not None and mine[0] == "forced" or theirs is not None and theirs[0] == "forced":
        return status != 0 or mine == theirs
    if mine is None or theirs is None:
        return mine == theirs
    return same(mine[1], theirs[1])


def outcome_values(net):
    """(node, value) of each node outside the plate whose value, marked valid, is not the exact indicator of
    the outcome it holds (an entered, controlled or forced outcome of a chance node; where likelihoods
    that leave one outcome go against a forced one, theirs, as with relevance off, where nothing is
    forced)."""
    out = []
    for n in net.get_all_node_ids():
        if net.get_node_type(n) not in CHANCE or not net.is_value_valid(n) or not holds_outcome(net, n):
            continue
        if net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE:
            continue
        k = net.get_evidence(n)
        if not net.is_real_evidence(n) and net.is_virtual_evidence(n):
            hot = one_hot(net.get_virtual_evidence(n))
            k = k if hot is None else hot
        value = net.get_node_value(n)
        if value != [1.0 if i == k else 0.0 for i in range(net.get_outcome_count(n))]:
            out.append((n, value))
    return out


# Steps that may enter evidence; what else a step does must never turn into entered evidence.
ENTERING = {"set_evidence", "set_controlled_value", "cont_evidence", "case", "temporal_evidence"}
OUTCOME_EDITS = {"add_outcome", "insert_outcome", "delete_outcome", "likelihoods_outcome_deleted", "intervals",
                 "temporal_type"}


def entered(net):
    """{node: (control or observation, outcome)} of the outcomes entered."""
    out = {}
    for n in net.get_all_node_ids():
        if net.get_node_type(n) in (NT.UTILITY, NT.MAU, NT.EQUATION) or not net.is_real_evidence(n):
            continue
        out[n] = ("control" if controlled(net, n) else "observation", net.get_evidence(n))
    return out


def evidence_nobody_entered(before, net, step):
    """Where a step that enters nothing left an outcome entered that was not (an outcome forced before,
    or nothing), or turned a control of a chance node into an observation."""
    name = step[0]
    if name in ENTERING:
        return []
    out = []
    for n, (how, outcome) in entered(net).items():
        was = before.get(n)
        if was is None:
            out.append((n, "entered by", name, how, outcome))
        elif was[0] == "control" and how != "control" and net.get_node_type(n) in CHANCE:
            out.append((n, "control became an observation by", name))
        elif name not in OUTCOME_EDITS and was[1] != outcome:
            out.append((n, "outcome moved by", name, was[1], outcome))
    return out


# Steps that remove no evidence but, at most, that of the node they delete or sum out.
KEEPING = {"update", "relevance", "target", "query", "setting", "bn_algorithm", "id_algorithm", "copy", "marginalize",
           "delete_node", "definition", "utilities"}


def evidence_lost(before, net, step):
    """Where a step that removes no evidence left a node without the outcome entered on it (impossible
    evidence included: only the update refuses it)."""
    name, args = step
    if name not in KEEPING:
        return []
    gone = args[0] if name in ("marginalize", "delete_node") else None
    now, ids = entered(net), set(net.get_all_node_ids())
    return [(n, "lost by", name, was) for n, was in before.items() if n != gone and n in ids and now.get(n) != was]


def unsettled_observations(net):
    """After an update that succeeded, the chance nodes outside the plate that hold an entered or
    controlled outcome and are not valid. (The search for the best policy gives the decisions' values
    alone.)"""
    if not UPDATED[0]:
        return []
    if nodes_of(net, NT.DECISION, NT.UTILITY, NT.MAU) and \
            net.get_influence_diagram_algorithm() == IDA.FIND_BEST_POLICY:
        return []
    return [(n, "not valid after the update") for n in net.get_all_node_ids()
            if net.get_node_type(n) in CHANCE and net.is_real_evidence(n) and not net.is_value_valid(n)
            and net.get_node_temporal_type(n) != z.NodeTemporalType.PLATE]


def run_sequence(seed, diagram=False, steps=25, check=stale_values, dynamic=False, runs=False):
    """Draws and applies steps (with runs, a third of them runs of edits, draw_run); after each, returns
    (the steps so far, the finding) at the first step whose check finds something, else None."""
    rng = random.Random(seed)
    net = dynamic_network(rng) if dynamic else influence_diagram(rng) if diagram else bayesian_network(rng)
    done = []
    for _ in range(steps):
        step = draw_run(rng, net) if runs and rng.random() < 0.3 else draw_step(rng, net, diagram, dynamic)
        done.append(step)
        before = entered(net)
        net = apply(net, step)
        found = evidence_nobody_entered(before, net, step) or evidence_lost(before, net, step) or \
            unsettled_observations(net) or check(net)
        if found:
            return done, found
    return None


# ---- Diagrams whose decisions no path orders, with node deletions ----

def unordered_diagram(rng, dynamic=False):
    """Two or three decisions, often without an arc or path between them, each seeing a chance node or
    none, chance nodes around them, and two or three utilities (merged for the solution); the nodes are
    added in a shuffled order, so that a deletion leaves free slots anywhere in the handle order.
    dynamic: every node in the plate, a chance node with an arc of order 1 onto itself, two slices."""
    net = z.Network()

    def add(kind, name, parents):
        net.add_node(kind, name)
        if dynamic:
            net.set_node_temporal_type(name, z.NodeTemporalType.PLATE)
        for p in parents:
            net.add_arc(p, name)

    plan = [("decision", "D%d" % i) for i in range(rng.choice((2, 2, 3)))]
    plan += [("chance", "X%d" % i) for i in range(rng.randint(2, 4))]
    rng.shuffle(plan)
    chance, decisions = [], []
    for kind, name in plan:
        if kind == "decision":
            # An observation added before it, now and then.
            add(NT.DECISION, name, [rng.choice(chance)] if chance and rng.random() < 0.5 else [])
            decisions.append(name)
        else:
            pool = chance + decisions
            add(NT.CPT, name, rng.sample(pool, min(len(pool), rng.choice((0, 1, 2)))))
            chance.append(name)
        if rng.random() < 0.3:
            net.add_outcome(name, "s2")
    for name in chance:
        net.set_node_definition(name, random_table(rng, net, name))
    pool = chance + decisions
    for u in range(rng.choice((2, 2, 3))):
        name = "U%d" % u
        add(NT.UTILITY, name, rng.sample(pool, min(len(pool), rng.choice((1, 2)))))
        net.set_node_definition(name, random_utilities(rng, net, name))
    if dynamic:
        x = rng.choice(chance)
        net.add_temporal_arc(x, x, 1)
        net.set_node_temporal_definition(x, 1, temporal_table(rng, net, x, 1))
        net.set_slice_count(2)
    return net


def draw_deletion_step(rng, net):
    """A node deleted (anything but the last utility), evidence entered or cleared, the solver switched,
    or a node added."""
    ids = net.get_all_node_ids()
    roll = rng.random()
    deletable = [n for n in ids if net.get_node_type(n) != NT.UTILITY or len(nodes_of(net, NT.UTILITY)) > 1]
    if roll < 0.5 and len(deletable) > 3:
        return ("delete_node", (rng.choice(deletable),))
    chance = nodes_of(net, NT.CPT)
    if roll < 0.7 and chance:
        n = rng.choice(chance)
        return ("set_evidence", (n, rng.randrange(net.get_outcome_count(n))))
    held = [n for n in ids if net.is_real_evidence(n)]
    if roll < 0.8 and held:
        return ("clear_evidence", (rng.choice(held),))
    if roll < 0.85:
        return ("id_algorithm", (rng.choice((IDA.POLICY_EVALUATION, IDA.FIND_BEST_POLICY)),))
    return ("add_chance_node", (rng.random(),))


def run_deletion_sequence(seed, steps=8, dynamic=False):
    """Deletions and evidence in a diagram with unordered decisions (a dynamic one, solved unrolled);
    after each step the network is updated, and its values must be those of a network read from its
    text before that update: the order the update assumes between two decisions (the arc it adds)
    follows from the model as it stands. (The steps so far, the finding) at the first difference,
    else None."""
    rng = random.Random(seed)
    net = unordered_diagram(rng, dynamic)
    done = []
    for _ in range(steps):
        step = draw_deletion_step(rng, net)
        done.append(step)
        if step[0] == "add_chance_node":
            # A node added takes the lowest free slot: early in the handle order, late in the model.
            name = "N%d" % len(done)
            net.add_node(NT.CPT, name)
            if dynamic:
                net.set_node_temporal_type(name, z.NodeTemporalType.PLATE)
            parents = [n for n in net.get_all_node_ids() if net.get_node_type(n) == NT.CPT and n != name]
            if parents:
                net.add_arc(rng.choice(parents), name)
            net.set_node_definition(name, random_table(random.Random(step[1][0]), net, name))
        else:
            net = apply(net, step)
        reference = fresh(net)
        apply(net, ("update", ()))
        found = stale_values(net, reference)
        if found:
            return done, found
    return None


# ---- Likelihoods that leave one outcome, against the observation of that outcome ----

ALL_BN_ALGORITHMS = [A(code) for code in range(13)]


def one_hot(likelihoods):
    """The only outcome likelihoods leave possible, or None."""
    hot = [k for k, x in enumerate(likelihoods) if x != 0.0]
    return hot[0] if len(hot) == 1 else None


def observed_instead(net):
    """A copy of net where every likelihood (in any slice) that leaves one outcome is that outcome
    observed instead, or None where an observation entered with relevance on is refused or forces an
    outcome the likelihoods do not (an entered outcome forces on entry, likelihoods in the update)."""
    other = z.Network(net)
    forced = {n for n in other.get_all_node_ids() if other.is_propagated_evidence(n)}
    try:
        for n in nodes_of(other, *CHANCE):
            if other.is_virtual_evidence(n):
                k = one_hot(other.get_virtual_evidence(n))
                if k is not None:
                    other.clear_evidence(n)
                    other.set_evidence(n, k)
            if other.get_node_temporal_type(n) == z.NodeTemporalType.PLATE:
                for t in range(1, other.get_slice_count()):
                    if other.is_temporal_virtual_evidence(n, t):
                        k = one_hot(other.get_temporal_virtual_evidence(n, t))
                        if k is not None:
                            other.clear_temporal_evidence(n, t)
                            other.set_temporal_evidence(n, t, k)
    except z.TOLVAException:
        return None
    if {n for n in other.get_all_node_ids() if other.is_propagated_evidence(n)} != forced:
        return None
    return other


def updated_state(net):
    """The update's status, then {node: value} of the values it leaves valid; every other value must
    refuse to be read."""
    try:
        net.update_beliefs()
        status = 0
    except z.TOLVAException as e:
        status = e.error_code
    values = {}
    for n in net.get_all_node_ids():
        if net.is_value_valid(n):
            values[n] = net.get_node_value(n)
            continue
        try:
            net.get_node_value(n)
            values[n] = "read while not valid"
        except z.TOLVAException as e:
            if e.error_code != -4:
                values[n] = ("refused", e.error_code)
    return status, values


def one_hot_differences(net):
    """Where an update of net and of its copy that observes each one-hot likelihood's outcome instead
    differ: in status, in which values are valid, or in a value."""
    if nodes_of(net, NT.DECISION, NT.UTILITY, NT.MAU):
        return []
    other = observed_instead(net)
    if other is None:
        return []
    mine = updated_state(z.Network(net))
    theirs = updated_state(other)
    if mine[0] != theirs[0] or set(mine[1]) != set(theirs[1]):
        return [("likelihoods", mine, "observations", theirs)]
    return [(n, mine[1][n], theirs[1][n]) for n in mine[1]
            if isinstance(mine[1][n], list) and not same(mine[1][n], theirs[1][n])]


def unsettled_one_hot_likelihoods(net):
    """After an update, refused or not, the chance nodes outside the plate of a Bayesian network whose
    likelihoods leave one outcome (and that hold no entered outcome, which their value is) and whose
    value is not that outcome's indicator, valid: also where other evidence forces another outcome on
    the node (the update then refuses the evidence), as with relevance off, where nothing is forced."""
    if nodes_of(net, NT.DECISION, NT.UTILITY, NT.MAU):
        return []
    out = []
    for n in nodes_of(net, *CHANCE):
        if net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE or not net.is_virtual_evidence(n) \
                or net.is_real_evidence(n) or controlled(net, n):
            continue
        k = one_hot(net.get_virtual_evidence(n))
        if k is None:
            continue
        indicator = [1.0 if i == k else 0.0 for i in range(net.get_outcome_count(n))]
        if not net.is_value_valid(n) or net.get_node_value(n) != indicator:
            out.append((n, "likelihoods of one outcome, not its indicator after an update"))
    return out


def observations_not_valid(net):
    """After an update that succeeded in a network without targets, the observed chance nodes whose value
    is not valid, plate nodes included (with targets a plate node's other slices may go uncomputed)."""
    if not UPDATED[0] or any(net.is_target(n) for n in net.get_all_node_ids()):
        return []
    return [(n, "observed, not valid after the update") for n in nodes_of(net, *CHANCE)
            if net.is_real_evidence(n) and not net.is_value_valid(n)]


def draw_one_hot_step(rng, net):
    """Likelihoods of one outcome (or evidence, or a table with zeros) that the updates may find
    impossible, an algorithm, relevance, or an update."""
    chance = nodes_of(net, *CHANCE)
    roll = rng.random()
    if roll < 0.3 and chance:
        n = rng.choice(chance)
        k = net.get_outcome_count(n)
        hot = rng.randrange(k)
        w = [rng.choice((0.5, 1.0)) if i == hot else 0.0 for i in range(k)]
        plate = net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE and net.get_slice_count() > 1
        if plate and rng.random() < 0.5:
            return ("temporal_likelihoods", (n, rng.randrange(1, net.get_slice_count()), w))
        return ("set_virtual_evidence", (n, w))
    if roll < 0.4:
        return ("bn_algorithm", (rng.choice(ALL_BN_ALGORITHMS),))
    if roll < 0.45:
        return ("relevance", (not net.is_relevance_enabled(),))
    if roll < 0.6:
        return ("update", ())
    return draw_step(rng, net, False, dynamic=bool(plate_nodes(net)))


# Steps the one-hot sequences leave out: the seed and sample count stay, and the copies compared are made
# by the check.
ONE_HOT_SKIPPED = {"setting", "copy", "case", "query"}


def one_hot_network(seed, dynamic=False):
    """The generator and the network of a one-hot sequence: every algorithm draws from a fixed seed."""
    rng = random.Random(seed)
    net = dynamic_network(rng) if dynamic else bayesian_network(rng)
    net.set_rand_seed(1 + seed % 7)
    net.set_sample_count(500)
    net.set_bayesian_algorithm(rng.choice(ALL_BN_ALGORITHMS))
    return rng, net


def run_one_hot_sequence(seed, dynamic=False, steps=20):
    """Steps on a network whose every algorithm draws from a fixed seed, with likelihoods of one outcome
    entered often; after each update, refused or not, those likelihoods read as their outcome, and a
    copy that observes those outcomes instead updates alike; after one that succeeds, every observed
    node is valid. (The steps so far, the finding) at the
    first difference, else None."""
    rng, net = one_hot_network(seed, dynamic)
    done = []
    for _ in range(steps):
        step = draw_one_hot_step(rng, net)
        if step[0] in ONE_HOT_SKIPPED:
            continue
        done.append(step)
        net = apply(net, step)
        if step[0] != "update":
            continue
        found = observations_not_valid(net) or unsettled_one_hot_likelihoods(net) or one_hot_differences(net)
        if found:
            return done, found
    return None


# ---- A node of many arcs deleted while something is held ----

HUB_HELD = ("nothing", "hub observed", "child observed", "apart observed", "likelihood", "control",
            "equation number", "later slice", "decision chosen", "parent observed")


def hub_network(rng, held, children=30):
    """H, a root of `children` children of random tables, some deterministic, beside a root U; H a
    decision seeing P0.. (as many parents) where a decision is chosen or a parent observed; the plate
    holding H and its children for evidence in a later slice; an equation node E apart for a number.
    Then what `held` names entered."""
    net = z.Network()
    decision = held in ("decision chosen", "parent observed")
    net.add_node(NT.DECISION if decision else NT.CPT, "H")
    if decision:
        for i in range(children):
            net.add_node(NT.CPT, "P%d" % i)
            net.add_arc("P%d" % i, "H")
            net.set_node_definition("P%d" % i, random_table(rng, net, "P%d" % i))
    else:
        net.set_node_definition("H", random_table(rng, net, "H"))
    names = ["C%d" % i for i in range(children)]
    for c in names:
        net.add_node(NT.CPT, c)
        net.add_arc("H", c)
        net.set_node_definition(c, random_table(rng, net, c))
    net.add_node(NT.CPT, "U")
    if held == "later slice":
        for n in [*names, "H"]:
            net.set_node_temporal_type(n, z.NodeTemporalType.PLATE)
        net.set_slice_count(3)
    pick = rng.choice(names)
    try:
        if held in ("hub observed", "decision chosen"):
            net.set_evidence("H", rng.randrange(2))
        elif held == "child observed":
            net.set_evidence(pick, rng.randrange(2))
        elif held == "apart observed":
            net.set_evidence("U", 1)
        elif held == "likelihood":
            net.set_virtual_evidence(pick, [rng.choice((0.0, 0.3, 1.0)), 1.0])
        elif held == "control":
            net.set_controlled_value("H", rng.randrange(2))
        elif held == "equation number":
            net.add_node(NT.EQUATION, "E")
            net.set_node_equation("E", "E=Normal(0,1)")
            net.set_cont_evidence("E", 0.5)
        elif held == "later slice":
            net.set_temporal_evidence(pick, 2, rng.randrange(2))
        elif held == "parent observed":
            net.set_evidence("P%d" % rng.randrange(children), rng.randrange(2))
    except z.TOLVAException:
        # An outcome the tables make impossible is refused; the network holds the rest.
        pass
    if held == "decision chosen" or held == "parent observed":
        net.add_node(NT.UTILITY, "V")
        net.add_arc("H", "V")
        net.set_node_definition("V", random_utilities(rng, net, "V"))
    return net


def run_hub_deletion(seed, held):
    """A hub network, updated or not, its hub deleted, then updated: the forced outcomes and every value
    marked valid, before and after the update (before only, for a network of equation nodes), are those
    of a network built afresh without the hub. The finding, or None."""
    rng = random.Random(seed)
    net = hub_network(rng, held)
    if rng.random() < 0.5:
        apply(net, ("update", ()))
    net = apply(net, ("delete_node", ("H",)))
    if "H" in net.get_all_node_ids():
        return ["H not deleted"]
    found = stale_values(net)
    if found:
        return ["deleted", found]
    # A network of equation nodes is updated by sampling, which a network built afresh draws otherwise.
    if held == "equation number":
        return None
    net = apply(net, ("update", ()))
    found = stale_values(net)
    return ["updated", found] if found else None


# ---- Every value marked valid against enumeration, and relevance on against off ----

def enumeration_contradicts(net, updated):
    """What exact answers of the model net holds, read back from the network, find against the values it
    marks valid (model_oracle.contradicted). Between updates the outcomes evidence forced count as
    evidence where the evidence cannot happen: they are derived on entry, without inference, and whether
    the evidence can happen at all is the update's to tell; after an update they are consequences, as
    with relevance off, where nothing is forced."""
    return model_oracle.contradicted(net, between_updates=not updated) or []


def _updated_afresh(net, relevance):
    """A copy of net with every value made not valid (the switch turned twice), relevance as given,
    updated: its status and {node: value or None}."""
    copy = z.Network(net)
    copy.set_relevance_enabled(not relevance)
    copy.set_relevance_enabled(relevance)
    try:
        copy.update_beliefs()
        status = 0
    except z.TOLVAException as e:
        status = e.error_code
    return copy, status, {n: copy.get_node_value(n) if copy.is_value_valid(n) else None
                          for n in copy.get_all_node_ids()}


def ruled_out_forced(net):
    """Whether an outcome evidence forced on a node is ruled out by that node's likelihoods."""
    return any(net.is_propagated_evidence(n) and net.get_node_type(n) in CHANCE and net.is_virtual_evidence(n)
               and net.get_virtual_evidence(n)[net.get_evidence(n)] == 0.0 for n in net.get_all_node_ids())


def relevance_disagreements(net):
    """Where an update with relevance on and one with it off, each from no valid value, differ: in
    status, in which values they leave valid, or (under the exact algorithms and in diagrams) in a
    value. With targets only the targets are compared: an outcome forced with relevance on is valid
    whatever the targets. Where an outcome forced with relevance on is ruled out by its node's
    likelihoods, the other forced outcomes may have been forced from it: they read their indicators
    or nothing, and are not compared."""
    on, status_on, values_on = _updated_afresh(net, True)
    _, status_off, values_off = _updated_afresh(net, False)
    if status_on != status_off:
        return [("status", status_on, status_off)]
    targets = [n for n in net.get_all_node_ids() if net.is_target(n)]
    diagram = bool(nodes_of(net, NT.DECISION, NT.UTILITY, NT.MAU))
    exact = diagram or int(net.get_bayesian_algorithm()) in model_oracle.EXACT_ALGORITHMS
    skip_forced = ruled_out_forced(on)
    out = []
    for n, mine in values_on.items():
        theirs = values_off[n]
        if targets and n not in targets or skip_forced and on.is_propagated_evidence(n):
            continue
        if (mine is None) != (theirs is None):
            out.append((n, "valid with relevance on" if theirs is None else "valid with relevance off", mine, theirs))
        elif exact and mine is not None and not same(mine, theirs):
            out.append((n, "relevance on and off differ", mine, theirs))
    return out


ENUMERATED_KINDS = ("bn", "runs", "one-hot", "diagram", "dynamic", "one-hot dynamic")


def run_enumerated_sequence(seed, kind, steps=25):
    """The seeded sequences of head_queries' families ("sequence one-hot" and the others: the same
    networks and draws); after every step every value marked valid is checked against exact answers
    (a dynamic network unrolled, an influence diagram by backward induction), and after every update
    an update with relevance on and one with it off must agree. (The steps so far, the finding) at the
    first disagreement, else None."""
    dynamic = kind in ("dynamic", "one-hot dynamic")
    if kind.startswith("one-hot"):
        rng, net = one_hot_network(seed, dynamic)
    else:
        rng = random.Random(seed)
        net = dynamic_network(rng) if dynamic else influence_diagram(rng) if kind == "diagram" else bayesian_network(rng)
    done = []
    for _ in range(steps):
        if kind.startswith("one-hot"):
            step = draw_one_hot_step(rng, net)
            if step[0] in ONE_HOT_SKIPPED:
                continue
        elif kind == "runs" and rng.random() < 0.3:
            step = draw_run(rng, net)
        else:
            step = draw_step(rng, net, kind == "diagram", dynamic)
        done.append(step)
        net = apply(net, step)
        found = enumeration_contradicts(net, step[0] == "update")
        if not found and step[0] == "update":
            found = relevance_disagreements(net)
        if found:
            return done, found
    return None
