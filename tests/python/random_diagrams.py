"""Seeded random influence diagrams and a brute-force no-forgetting solver for them.

A diagram is a dict: "order" lists the node names topologically, "nodes" maps a name to
{"kind": "chance" | "decision" | "utility", "states": int, "parents": [...], "table": [...]}
(tables in the engine's storage order: parents in order, own outcomes last and fastest; a utility
table holds one value per parent configuration) and "decisions" lists the decisions in order.

Shape: hidden root H, optional root C observed before D1, decision D1, observation O (parents D1, H)
before D2, decision D2, optional chance B (parents D2, H), two terminal utilities U1 (some of D1,
C, H) and U2 (D2 and some of H, O, B).
"""

import itertools
import random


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


def make_diagram(seed, observed_root=None):
    rng = random.Random(seed)
    st = lambda: rng.choice((2, 3))
    nodes = {}
    order = []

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


def table_index(sizes, coords):
    index = 0
    for s, c in zip(sizes, coords):
        index = index * s + c
    return index


class BruteForce:
    """Exact no-forgetting solution by enumerating every configuration of every non-utility node."""

    def __init__(self, diagram, evidence=None):
        self.d = diagram
        self.evidence = dict(evidence or {})
        self.names = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] != "utility"]
        self.utilities = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] == "utility"]
        nodes = diagram["nodes"]
        self.configs = []
        for values in itertools.product(*[range(nodes[n]["states"]) for n in self.names]):
            cfg = dict(zip(self.names, values))
            if any(cfg[k] != v for k, v in self.evidence.items()):
                continue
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
        self._solve()

    def _weight(self, cfg):
        w = 1.0
        for n in self.names:
            node = self.d["nodes"][n]
            if node["kind"] != "chance":
                continue
            sizes = [self.d["nodes"][p]["states"] for p in node["parents"]] + [node["states"]]
            coords = [cfg[p] for p in node["parents"]] + [cfg[n]]
            w *= node["table"][table_index(sizes, coords)]
        return w

    def utility(self, name, cfg):
        node = self.d["nodes"][name]
        sizes = [self.d["nodes"][p]["states"] for p in node["parents"]]
        return node["table"][table_index(sizes, [cfg[p] for p in node["parents"]])]

    def total(self, cfg):
        return sum(self.utility(u, cfg) for u in self.utilities)

    def expect(self, f, fixed):
        """E[f | fixed, evidence]; None when the condition has probability 0."""
        num = den = 0.0
        for cfg, w in self.configs:
            if all(cfg[k] == v for k, v in fixed.items()):
                num += w * f(cfg)
                den += w
        return None if den == 0.0 else num / den

    def _solve(self):
        decisions = self.d["decisions"]
        self.policy = {}
        later = None  # value of the configuration when every later decision is chosen best
        for k in range(len(decisions) - 1, -1, -1):
            dec = decisions[k]
            info = [n for n in self.info[dec] if n not in self.evidence]
            table = {}
            fixed_later = {d: 0 for d in decisions[k + 1:] if d not in self.evidence}
            value_of = later if later is not None else self.total
            for ivals in itertools.product(*[range(self.d["nodes"][n]["states"]) for n in info]):
                for a in range(self.d["nodes"][dec]["states"]):
                    fixed = dict(zip(info, ivals))
                    fixed[dec] = a
                    fixed.update(fixed_later)
                    table[ivals + (a,)] = self.expect(value_of, fixed)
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
