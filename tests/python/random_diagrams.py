"""Seeded random influence diagrams and a brute-force no-forgetting solver for them.

A diagram is a dict: "order" lists the node names topologically, "nodes" maps a name to
{"kind": "chance" | "decision" | "utility" | "mau", "states": int, "parents": [...], "table": [...]}
(tables in the engine's storage order: parents in order, own outcomes last and fastest; a utility
table holds one value per parent configuration; a MAU node's, one weight per combined parent for each
configuration of its decision parents, as with_mau_nodes describes) and "decisions" lists the
decisions in order.

make_diagram: hidden root H, optional root C observed before D1, decision D1, observation O (parents
D1, H) before D2, decision D2, optional chance B (parents D2, H), two terminal utilities U1 (some of D1,
C, H) and U2 (D2 and some of H, O, B).

make_late_diagram: three decisions, the hidden H seen only before the last one. Root decision D0;
observations O1 (H, D0) and O2 (H, sometimes D0) seen before D1; optional chance B (D1, H); D2 after
D1 observes H; utilities U0 (D0, sometimes H), U1 (H, D1, sometimes O1), U2 (D2 and some of H, B).

make_mixed_diagram: two or three decisions in a chain, chance nodes X0.. placed between them with up
to two random earlier parents, each seen before a random later decision or never, and two or three
utilities over random non-utility nodes.

make_shared_consequence_diagram: decisions D1 -> D2, sometimes an observation O (H, sometimes D1) seen
before D2, and a chance node X of two or three of D1, D2 and H, on which no utility depends: evidence on
X ties D1 to D2's alternatives; utilities of D2, H or O, and sometimes of D1.

make_wide_diagram: three or four decisions among 40 to 60 chance nodes, for counting work, not for
the brute force; evidence_below_first_decision picks an outcome to enter below the first decision
and below what the decisions observe.

with_mau_nodes combines a diagram's utilities by MAU nodes whose weights decisions choose.

with_deterministic_rows turns some rows of a diagram's chance tables into indicators;
forced_by_an_entered_parent makes an entered node force a chance child that holds likelihoods.

BruteForce solves a diagram under evidence given as entered outcomes (any node), likelihoods and
controlled values (chance nodes); random_evidence draws such evidence, on nodes below decisions not
yet made too.
"""

import copy
import itertools
import random

# The kinds whose values are expected utilities: their nodes take part in no configuration.
UTILITY_KINDS = ("utility", "mau")


def _cpt(rng, parent_states, states):
    rows = 1
    for s in parent_states:
        rows *= s
    table = []
    for _ in range(rows):
        w = [rng.uniform(0.05, 1.0) for _ in range(states)]
        total = sum(w)
        table.extend(x / total for x in w)
    return table


def _builder(rng):
    """(nodes, order, add): add(name, kind, states, parents) puts a node with random tables (utilities
    whole numbers in [-50, 100]) into nodes and order."""
    nodes, order = {}, []

    def add(name, kind, states, parents):
        pstates = [nodes[p]["states"] for p in parents]
        if kind == "utility":
            rows = 1
            for s in pstates:
                rows *= s
            table = [float(rng.randint(-50, 100)) for _ in range(rows)]
        elif kind == "decision":
            table = []
        else:
            table = _cpt(rng, pstates, states)
        nodes[name] = {"kind": kind, "states": states, "parents": list(parents), "table": table}
        order.append(name)

    return nodes, order, add


def make_diagram(seed, observed_root=None):
    rng = random.Random(seed)
    st = lambda: rng.choice((2, 3))
    nodes, order, add = _builder(rng)

    use_c = rng.random() < 0.5 if observed_root is None else observed_root
    add("H", "chance", st(), [])
    if use_c:
        add("C", "chance", st(), [])
    add("D1", "decision", st(), ["C"] if use_c else [])
    add("O", "chance", st(), ["D1", "H"])
    d2_parents = ["O"] + (["D1"] if rng.random() < 0.5 else [])
    add("D2", "decision", st(), d2_parents)
    use_b = rng.random() < 0.5
    if use_b:
        add("B", "chance", st(), ["D2", "H"])
    # D1 sometimes acts on the utilities only through the observation O.
    u1 = (["D1"] if rng.random() < 0.6 else []) + [p for p in (["C"] if use_c else []) + ["H"] if rng.random() < 0.7]
    if not u1:
        u1 = ["H"]
    add("U1", "utility", 1, u1)
    u2 = ["D2"] + [p for p in ["H", "O"] + (["B"] if use_b else []) if rng.random() < 0.7]
    add("U2", "utility", 1, u2)
    return {"nodes": nodes, "order": order, "decisions": ["D1", "D2"]}


def make_late_diagram(seed):
    rng = random.Random(seed)
    st = lambda: 3 if rng.random() < 0.3 else 2
    nodes, order, add = _builder(rng)

    add("H", "chance", st(), [])
    add("D0", "decision", st(), [])
    add("O1", "chance", st(), ["H", "D0"])
    add("O2", "chance", st(), ["H"] + (["D0"] if rng.random() < 0.3 else []))
    seen = [o for o in ("O1", "O2") if rng.random() < 0.8] or ["O1", "O2"]
    add("D1", "decision", st(), seen + (["D0"] if rng.random() < 0.3 else []))
    use_b = rng.random() < 0.4
    if use_b:
        add("B", "chance", st(), ["D1", "H"])
    add("D2", "decision", st(), ["D1", "H"])
    add("U0", "utility", 1, ["D0"] + (["H"] if rng.random() < 0.3 else []))
    add("U1", "utility", 1, ["H", "D1"] + (["O1"] if rng.random() < 0.3 else []))
    add("U2", "utility", 1, ["D2"] + [p for p in ["H"] + (["B"] if use_b else []) if rng.random() < 0.8])
    return {"nodes": nodes, "order": order, "decisions": ["D0", "D1", "D2"]}


def make_mixed_diagram(seed):
    rng = random.Random(seed)
    st = lambda: 3 if rng.random() < 0.25 else 2
    k = rng.choice((2, 3))
    m = rng.choice((3, 4, 5))
    layers = sorted(rng.randrange(k + 1) for _ in range(m))
    nodes, order, add = _builder(rng)

    chance = []
    for j in range(k + 1):
        for i, layer in enumerate(layers):
            if layer != j:
                continue
            parents = rng.sample(order, min(len(order), rng.choice((0, 1, 1, 2))))
            add("X%d" % i, "chance", st(), parents)
            chance.append("X%d" % i)
        if j < k:
            seen = [c for c in chance if rng.random() < 0.5]
            add("D%d" % j, "decision", st(), seen + (["D%d" % (j - 1)] if j > 0 else []))
    others = list(order)
    for u in range(rng.choice((2, 3))):
        add("U%d" % u, "utility", 1, rng.sample(others, rng.choice((1, 2, 2, 3))))
    return {"nodes": nodes, "order": order, "decisions": ["D%d" % j for j in range(k)]}


def make_shared_consequence_diagram(seed):
    rng = random.Random(seed)
    st = lambda: 3 if rng.random() < 0.3 else 2
    nodes, order, add = _builder(rng)

    add("H", "chance", st(), [])
    add("D1", "decision", st(), [])
    use_o = rng.random() < 0.5
    if use_o:
        add("O", "chance", st(), ["H", "D1"] if rng.random() < 0.5 else ["H"])
    add("D2", "decision", st(), (["O"] if use_o else []) + ["D1"])
    add("X", "chance", st(), rng.sample(["D1", "D2", "H"], rng.choice((2, 3))) if rng.random() < 0.5 else ["D1", "D2"])
    add("U1", "utility", 1, rng.sample(["D2", "H"] + (["O"] if use_o else []), rng.choice((1, 2))))
    if rng.random() < 0.5:
        add("U2", "utility", 1, ["D1"])
    return {"nodes": nodes, "order": order, "decisions": ["D1", "D2"]}


def make_wide_diagram(seed):
    """Three or four decisions in a chain among 40 to 60 chance nodes, too many for the brute force:
    each chance node has up to two parents anywhere before it (decisions among them), each decision
    observes up to two earlier chance nodes that no decision observed before, and two or three
    utilities depend on one to three nodes each. No table holds a zero."""
    rng = random.Random(seed)
    st = lambda: 3 if rng.random() < 0.2 else 2
    k = rng.choice((3, 4))
    m = rng.randint(40, 60)
    layers = sorted(rng.randrange(k + 1) for _ in range(m))
    nodes, order, add = _builder(rng)

    chance, observed = [], set()
    for j in range(k + 1):
        for i, layer in enumerate(layers):
            if layer != j:
                continue
            add("X%d" % i, "chance", st(), rng.sample(order, min(len(order), rng.choice((0, 1, 1, 2)))))
            chance.append("X%d" % i)
        if j < k:
            seen = [c for c in chance if c not in observed and rng.random() < 0.5][:2]
            observed.update(seen)
            add("D%d" % j, "decision", st(), seen + (["D%d" % (j - 1)] if j > 0 else []))
    others = list(order)
    for u in range(rng.choice((2, 3))):
        add("U%d" % u, "utility", 1, rng.sample(others, rng.choice((1, 2, 2, 3))))
    return {"nodes": nodes, "order": order, "decisions": ["D%d" % j for j in range(k)]}


def ancestors(diagram, name):
    out, todo = set(), [name]
    while todo:
        for p in diagram["nodes"][todo.pop()]["parents"]:
            if p not in out:
                out.add(p)
                todo.append(p)
    return out


def evidence_below_first_decision(diagram, rng):
    """An outcome to enter on a chance node below the first decision that no decision observes, one of
    those below the most observed nodes (a symptom downstream of what is seen), so that how likely it
    is depends on what the decisions observe: {name: outcome}, empty when there is no such node."""
    first = diagram["decisions"][0]
    observed = {p for d in diagram["decisions"] for p in diagram["nodes"][d]["parents"]
                if diagram["nodes"][p]["kind"] == "chance"}
    below = [n for n in diagram["order"] if n in descendants(diagram, first)
             and diagram["nodes"][n]["kind"] == "chance" and n not in observed]
    if not below:
        return {}
    most = max(len(ancestors(diagram, n) & observed) for n in below)
    name = rng.choice([n for n in below if len(ancestors(diagram, n) & observed) == most])
    return {name: rng.randrange(diagram["nodes"][name]["states"])}


def with_mau_nodes(diagram, rng, form="weights"):
    """The diagram with its utilities combined by one or two MAU nodes whose combination depends on
    decisions: some of the diagram's, and at times a new last decision W that acts on nothing but the
    weights. A MAU node is {"kind": "mau", "parents": utilities and decisions in parent order, "table":
    one weight per combined parent for each configuration of its decision parents, "constants": one per
    configuration, "form": "weights" or "expressions"}; with expressions each configuration's expression
    is the affine combination that its weights and constant give (the constants are 0 with weights)."""
    diagram = copy.deepcopy(diagram)
    nodes, order, decisions = diagram["nodes"], diagram["order"], diagram["decisions"]
    if rng.random() < 0.5:
        nodes["W"] = {"kind": "decision", "states": rng.choice((2, 3)), "parents": [decisions[-1]], "table": []}
        order.insert(max(order.index(d) for d in decisions) + 1, "W")
        decisions.append("W")
    utilities = [n for n in order if nodes[n]["kind"] == "utility"]
    rng.shuffle(utilities)
    groups = [utilities] if len(utilities) < 3 or rng.random() < 0.5 else [utilities[:2], utilities[2:]]
    made = []
    for i, group in enumerate(groups):
        chosen = rng.sample(decisions, rng.choice((1, 1, 2)))
        if "W" in decisions and "W" not in chosen and i == 0:
            chosen[0] = "W"
        combined = list(group) + made[-1:] * rng.choice((0, 1))
        parents = combined + chosen
        rng.shuffle(parents)
        combined = [p for p in parents if p not in chosen]
        rows = 1
        for d in parents:
            if d in chosen:
                rows *= nodes[d]["states"]
        table = [rng.choice((-1.0, 0.0, 0.5, 1.0, 2.0, 3.0)) for _ in range(rows * len(combined))]
        constants = [float(rng.randint(-30, 30)) if form == "expressions" else 0.0 for _ in range(rows)]
        name = "M%d" % i
        nodes[name] = {"kind": "mau", "states": 1, "parents": parents, "table": table, "constants": constants,
                       "form": form}
        order.append(name)
        made.append(name)
    return diagram


def forced_by_an_entered_parent(diagram, rng):
    """The diagram with an entered parent D (a decision already made, or a chance node) forcing the
    outcome of a chance child C: C's rows where D takes its outcome are all the indicator of one outcome
    k. C holds likelihoods, which give k weight 0 (the evidence cannot happen) about half the time.
    Gives (diagram, evidence in BruteForce's keywords), or None when no node has a chance child."""
    nodes = diagram["nodes"]
    pairs = [(d, c) for c in diagram["order"] if nodes[c]["kind"] == "chance"
             for d in nodes[c]["parents"] if nodes[d]["kind"] in ("chance", "decision")]
    if not pairs:
        return None
    diagram = copy.deepcopy(diagram)
    nodes = diagram["nodes"]
    d, c = rng.choice(pairs)
    made, k = rng.randrange(nodes[d]["states"]), rng.randrange(nodes[c]["states"])
    parents, states = nodes[c]["parents"], nodes[c]["states"]
    sizes = [nodes[p]["states"] for p in parents]
    for row, coords in enumerate(itertools.product(*[range(s) for s in sizes])):
        if coords[parents.index(d)] == made:
            nodes[c]["table"][row * states:(row + 1) * states] = [1.0 if i == k else 0.0 for i in range(states)]
    weights = [rng.uniform(0.1, 1.0) for _ in range(states)]
    if rng.random() < 0.5:
        weights[k] = 0.0
    return diagram, {"evidence": {d: made}, "likelihoods": {c: weights}, "controls": {}}


def with_deterministic_rows(diagram, rng, share=0.4):
    """The diagram with about share of its chance rows made indicators, so that some configurations
    cannot happen."""
    for node in diagram["nodes"].values():
        if node["kind"] != "chance":
            continue
        k, table = node["states"], node["table"]
        for r in range(len(table) // k):
            if rng.random() < share:
                j = rng.randrange(k)
                table[r * k:(r + 1) * k] = [1.0 if i == j else 0.0 for i in range(k)]
    return diagram


def sequence(diagram):
    """The decisions with the nodes first observed before each, in order; the nodes first observed
    before the same decision in the order of the diagram (its nodes are added in that order)."""
    out = []
    for dec in diagram["decisions"]:
        seen = [p for p in diagram["nodes"][dec]["parents"] if p not in out]
        out.extend(sorted(seen, key=diagram["order"].index))
        out.append(dec)
    return out


def table_index(sizes, coords):
    index = 0
    for s, c in zip(sizes, coords):
        index = index * s + c
    return index


def _strides(nodes, parents, last):
    """[(parent, stride)]: how far one outcome of each parent moves in a table whose own last axis holds
    last entries (table_index's order)."""
    out, stride = [], last
    for p in reversed(parents):
        out.append((p, stride))
        stride *= nodes[p]["states"]
    return out[::-1]


def random_evidence(diagram, rng, decisions=False):
    """Evidence on one or two nodes anywhere in the diagram, below decisions not yet made included, as
    keyword arguments of BruteForce: entered outcomes, likelihoods (some with zeros, some one-hot) and
    controlled values of chance nodes; an entered alternative of a decision too when decisions is set."""
    nodes = diagram["nodes"]
    pool = [n for n in diagram["order"] if nodes[n]["kind"] == "chance" or (decisions and nodes[n]["kind"] == "decision")]
    out = {"evidence": {}, "likelihoods": {}, "controls": {}}
    for name in rng.sample(pool, min(len(pool), rng.choice((1, 2, 2)))):
        states = nodes[name]["states"]
        kind = "evidence" if nodes[name]["kind"] == "decision" else rng.choice(
            ("evidence", "evidence", "likelihoods", "likelihoods", "likelihoods", "controls"))
        if kind == "likelihoods":
            weights = [rng.choice((0.0, rng.uniform(0.05, 1.0), rng.uniform(0.05, 1.0))) for _ in range(states)]
            if rng.random() < 0.25 or not any(weights):
                hot = rng.randrange(states)
                weights = [1.0 if k == hot else 0.0 for k in range(states)]
            out[kind][name] = weights
        else:
            out[kind][name] = rng.randrange(states)
    return out


class BruteForce:
    """Exact no-forgetting solution by enumerating every configuration of every non-utility node, under
    entered outcomes (evidence), likelihoods (a list per node, weighing each outcome) and controlled
    values (a chance node cut from its parents and certain of the outcome). A decision not yet made
    weighs each of its alternatives alike where the evidence depends on it."""

    def __init__(self, diagram, evidence=None, likelihoods=None, controls=None):
        self.d = diagram
        self.controls = dict(controls or {})
        self.likelihoods = {n: list(l) for n, l in (likelihoods or {}).items()}
        # The nodes whose values hold evidence: entered outcomes and controlled values.
        self.evidence = {**dict(evidence or {}), **self.controls}
        self.names = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] not in UTILITY_KINDS]
        self.utilities = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] in UTILITY_KINDS]
        # The total is the sum of the utilities that no MAU node combines.
        combined = {p for n in self.utilities for p in diagram["nodes"][n]["parents"]}
        self.terminal = [n for n in self.utilities if n not in combined]
        nodes = diagram["nodes"]
        unknown = [k for k in self.evidence if k not in self.names]
        if unknown:
            raise KeyError(unknown[0])
        # Each chance node's table and its parents' strides into it, in the order of the names; each
        # utility's parents' strides as they are first needed.
        self._families = [(n, _strides(nodes, nodes[n]["parents"], nodes[n]["states"]), nodes[n]["table"])
                          for n in self.names if nodes[n]["kind"] == "chance" and n not in self.controls]
        self._strides = {}
        # The configurations that agree with the evidence, in the order of the product of every outcome.
        ranges = [[k for k in range(nodes[n]["states"]) if n not in self.evidence or k == self.evidence[n]]
                  for n in self.names]
        self.configs = []
        for values in itertools.product(*ranges):
            cfg = dict(zip(self.names, values))
            self.configs.append((cfg, self._weight(cfg)))
        # Information set of each decision: everything observed before it, earlier decisions included.
        self.info = {}
        seen = []
        for dec in diagram["decisions"]:
            for p in nodes[dec]["parents"]:
                if p not in seen:
                    seen.append(p)
            self.info[dec] = list(seen)
            seen.append(dec)
        self._moments, self._best = {}, {}
        self._solve()

    def _weight(self, cfg):
        w = 1.0
        for n, strides, table in self._families:
            w *= table[sum(cfg[p] * stride for p, stride in strides) + cfg[n]]
        for n, l in self.likelihoods.items():
            w *= l[cfg[n]]
        return w

    def probability(self):
        """The probability of the evidence, up to the likelihoods' scale: 0 when it cannot happen."""
        return sum(w for _, w in self.configs)

    def utility(self, name, cfg):
        node = self.d["nodes"][name]
        if node["kind"] == "mau":
            decisions = [p for p in node["parents"] if self.d["nodes"][p]["kind"] == "decision"]
            row = table_index([self.d["nodes"][d]["states"] for d in decisions], [cfg[d] for d in decisions])
            combined = [p for p in node["parents"] if p not in decisions]
            weights = node["table"][row * len(combined):(row + 1) * len(combined)]
            return sum(w * self.utility(p, cfg) for w, p in zip(weights, combined)) + node["constants"][row]
        strides = self._strides.get(name)
        if strides is None:
            strides = self._strides[name] = _strides(self.d["nodes"], node["parents"], 1)
        return node["table"][sum(cfg[p] * stride for p, stride in strides)]

    def total(self, cfg):
        return sum(self.utility(u, cfg) for u in self.terminal)

    def expect(self, f, fixed):
        """E[f | fixed, evidence]; None when the condition has probability 0."""
        num = den = 0.0
        for cfg, w in self.configs:
            # A configuration that cannot happen may leave a decision nothing to choose.
            if w == 0.0:
                continue
            if all(cfg[k] == v for k, v in fixed.items()):
                num += w * f(cfg)
                den += w
        return None if den == 0.0 else num / den

    def expected_best(self, decision, fixed):
        """E[the value of the decision's best alternative | fixed, evidence], None where fixed cannot
        happen; an alternative that the evidence rules out somewhere has no value there. Kept for the
        next question."""
        key = (decision, tuple(sorted(fixed.items())))
        if key not in self._best:
            info, table = self.policy[decision]
            states = self.d["nodes"][decision]["states"]

            def best(c):
                values = (table[tuple(c[i] for i in info) + (a,)] for a in range(states))
                return max(v for v in values if v is not None)

            self._best[key] = self.expect(best, fixed)
        return self._best[key]

    def moments(self, cond, chance):
        """(expected utilities {utility: value}, beliefs {node: [probability of each outcome]} of the chance
        nodes) given cond ({node: outcome}), None for each where cond cannot happen. One pass over the
        configurations sums them for every configuration of cond's nodes at once."""
        names, chance = tuple(sorted(cond)), tuple(chance)
        groups = self._moments.get((names, chance))
        if groups is None:
            sums = {}
            for c, w in self.configs:
                key = tuple(c[k] for k in names)
                s = sums.get(key)
                if s is None:
                    s = sums[key] = [0.0, dict.fromkeys(self.utilities, 0.0),
                                     {n: [0.0] * self.d["nodes"][n]["states"] for n in chance}]
                s[0] += w
                for u in self.utilities:
                    s[1][u] += w * self.utility(u, c)
                for n in chance:
                    s[2][n][c[n]] += w
            groups = {key: ({u: x / den if den else None for u, x in us.items()},
                            {n: [x / den if den else None for x in b] for n, b in bs.items()})
                      for key, (den, us, bs) in sums.items()}
            self._moments[(names, chance)] = groups
        found = groups.get(tuple(cond[k] for k in names))
        if found is None:
            return dict.fromkeys(self.utilities), {n: [None] * self.d["nodes"][n]["states"] for n in chance}
        return found

    def _solve(self):
        decisions = self.d["decisions"]
        self.policy = {}
        later = None  # value of the configuration when every later decision is chosen best
        for k in range(len(decisions) - 1, -1, -1):
            dec = decisions[k]
            info = [n for n in self.info[dec] if n not in self.evidence]
            value_of = later if later is not None else self.total
            # E[value | information, decision], the alternatives of later decisions alike, in one pass
            # over the configurations.
            num, den = {}, {}
            for cfg, w in self.configs:
                # A configuration of probability zero may leave a later decision nothing to choose.
                if w == 0.0:
                    continue
                key = tuple(cfg[n] for n in info) + (cfg[dec],)
                num[key] = num.get(key, 0.0) + w * value_of(cfg)
                den[key] = den.get(key, 0.0) + w
            table = {}
            for ivals in itertools.product(*[range(self.d["nodes"][n]["states"]) for n in info]):
                for a in range(self.d["nodes"][dec]["states"]):
                    key = ivals + (a,)
                    table[key] = num[key] / den[key] if den.get(key, 0.0) != 0.0 else None
            self.policy[dec] = (info, table)

            def best(cfg, info=info, table=table, dec=dec):
                key = tuple(cfg[n] for n in info)
                vals = [table[key + (a,)] for a in range(self.d["nodes"][dec]["states"])]
                return max(v for v in vals if v is not None)

            later = best

    def meu(self):
        first = self.d["decisions"][0]
        info, table = self.policy[first]
        n = self.d["nodes"][first]["states"]

        def best(cfg):
            key = tuple(cfg[x] for x in info)
            return max(table[key + (a,)] for a in range(n))

        return self.expect(best, {d: 0 for d in self.d["decisions"]})


def descendants(diagram, name):
    out, todo = set(), [name]
    while todo:
        y = todo.pop()
        for n, node in diagram["nodes"].items():
            if y in node["parents"] and n not in out:
                out.add(n)
                todo.append(n)
    return out


_SOLVED = {}
# Configurations the kept solutions may hold in all: beyond, the oldest go.
SOLVED_CONFIGS = 1 << 18


def solved(diagram, **evidence):
    """BruteForce(diagram, **evidence), solved once and kept for the questions asked of the same diagram
    and evidence again: a solution is kept under the diagram as it was solved, and solved afresh should
    its diagram have changed since."""
    shown = repr(diagram)
    key = (shown, repr(sorted((k, sorted(v.items())) for k, v in evidence.items() if v)))
    bf = _SOLVED.get(key)
    if bf is None or repr(bf.d) != shown:
        _SOLVED.pop(key, None)
        bf = BruteForce(diagram, **evidence)
        while _SOLVED and sum(len(b.configs) for b in _SOLVED.values()) + len(bf.configs) > SOLVED_CONFIGS:
            del _SOLVED[next(iter(_SOLVED))]
        _SOLVED[key] = bf
    return bf


def value_of_information(diagram, decision, observed, point_of_view, **evidence):
    """The value of observing the nodes before the decision, judged just before the point of view (a
    node of the sequence), under the evidence (BruteForce's keywords): (past, {configuration of past:
    value}), past being the sequence nodes before the point of view; None for a configuration that
    cannot happen. A node below the decision cannot be observed before it and adds nothing. The value is
    the expected utility before the point of view (the following decision and later ones chosen best)
    with the nodes observed, less that without them."""
    informed = copy.deepcopy(diagram)
    below = descendants(diagram, decision)
    for n in observed:
        if n not in below and n not in informed["nodes"][decision]["parents"]:
            informed["nodes"][decision]["parents"].append(n)
    seq = sequence(diagram)
    past = seq[: seq.index(point_of_view)]
    following = next(x for x in seq[seq.index(point_of_view):] if diagram["nodes"][x]["kind"] == "decision")
    plain, better = solved(diagram, **evidence), solved(informed, **evidence)
    values = {}
    for key in itertools.product(*[range(diagram["nodes"][x]["states"]) for x in past]):
        cfg = dict(zip(past, key))
        gained, had = better.expected_best(following, cfg), plain.expected_best(following, cfg)
        values[key] = None if gained is None or had is None else gained - had
    return past, values
