"""Calls every method of every class of the module with hostile arguments and reports the native
exceptions that reach Python as anything but TOLVAException.

Each method is called once per overload and argument position with that argument taken from a pool of
hostile values of its declared type (huge and negative integers, NaN and infinities, empty, long and
nested lists, texts with zero bytes) and the other arguments at plain values, on a fresh fixture every
time. pybind11's own TypeError for arguments no overload takes is expected; so are the ValueError and
RuntimeError texts that the argument checks raise on purpose (ALLOWED). Anything else is printed with
the call that raised it.

    PYTHONPATH=build/dev python fuzz/binding_fuzz.py [--filter SUBSTRING] [--progress FILE]

With --sequences N it runs N random sequences of calls instead: the objects that live beside a network
(DiagNetwork, Validator, EM, SensitivityResults, ValueOfInfo) used in turn with edits of that network
(nodes of every kind added, deleted and retyped, outcomes, fault marks and roles, equations, arcs,
evidence, plate nodes and temporal arcs), with every numeric argument also given its degenerate values
(equal and adjacent bounds, zero-width intervals, both zeros, the largest and smallest doubles,
infinities, NaN, huge counts, equations that compute with them) and with the analyses run on whatever
the network has become (every belief-updating algorithm, probability of evidence, most probable
explanation, annealed MAP, the distributed EM helper, marginalization, unrolling). After every step each
node's tables, its temporal ones too, must have the size its parents' outcome counts imply, in the
network and in the network read back from its XML text (table_mismatches); a stale table is reported
like an escape. Sequence i is seeded with --seed + i, so a failing one can be run again alone:

    PYTHONPATH=build/dev python fuzz/binding_fuzz.py --sequences 2000 [--seed S] [--length 40]

A step that takes longer than --slow seconds is reported like an escape; one that takes longer than
--hang seconds stops the run with a traceback of the step (faulthandler), since the engine call it
waits on cannot be interrupted.

Run it under a memory limit (ulimit -v) so that a huge count becomes an allocation failure rather than
exhausting the machine; --progress names a file that receives every call before it is made, so that a
crash or a hang can be traced to its call.
"""

import argparse
import faulthandler
import math
import os
import random
import re
import sys
import tempfile
import time

import zuvozod as z
from zuvozod import learning as L

# The argument errors raised on purpose: (method, exception, text), the method and the text as patterns.
ALLOWED = [
    (r"", ValueError, r"^Node .* has invalid definition type: "),
    (r"temporal_definition$", ValueError, r"^Only plate nodes have temporal definitions$"),
    (r"", RuntimeError, r"^Node '.*' has no samples$"),
    (r"^Pattern\.set_size$", ValueError, r"^Pattern size cannot be negative: "),
    # A size whose cell table no container can hold: the growth failure that a negative size also is.
    (r"^Pattern\.set_size$", ValueError, r"^cannot create std::vector larger than max_size\(\)$"),
    # pybind11's conversion of a one-character text argument (the separator).
    (r"^DataSet\.write_file$", ValueError,
     r"^(Cannot convert empty string to a character|Expected a character, but multi-character string found)$"),
]
ALLOWED = [(re.compile(m), kind, re.compile(t)) for m, kind, t in ALLOWED]

INTS = [0, 1, 2, 3, 5, -1, -2, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 + 1, 2**63, -2**63 - 1, 10**30]
FLOATS = [0.5, -1.0, 0.0, math.nan, math.inf, -math.inf, 1e308, -1e-320, 2.0**31]
STRS = ["", "A", "B", "N", "X", "State0", "a\x00b", "x" * 5000, "\u00e9t\u00e9", "0bad", "Main"]
WRONG = [None, "A", 1.5, [1], [[1]], {}]


def int_lists():
    return [[], [0], [1, 0], [-1], [2**31 - 1], [0] * 10000, [5, 5, 5], [0, 1, 2, 3, 4, 5, 6, 7]]


def float_lists():
    return [[], [0.5], [0.5, 0.5], [math.nan, 0.5], [math.inf, -1.0], [0.25] * 12, [0.1] * 300, [1e308] * 6]


def str_lists():
    return [[], ["A"], ["A", "A"], [""], ["a\x00"], ["x = 1"], ["E=Normal(0,1)"], ["B", "A", "N"]]


def nested_lists():
    return [[], [[]], [[0, 1]], [[1, 0], [0, 1]], [[-1]], [[2**31 - 1]], [[0] * 1000]]


# ---- fixtures ----

def bn():
    net = z.Network()
    for i, (kind, n) in enumerate([(z.NodeType.CPT, 2), (z.NodeType.CPT, 3), (z.NodeType.NOISY_MAX, 2),
                                    (z.NodeType.TRUTH_TABLE, 2), (z.NodeType.DEMORGAN, 2)]):
        h = net.add_node(kind, "ABNTM"[i])
        while net.get_outcome_count(h) < n:
            net.add_outcome(h, f"S{net.get_outcome_count(h)}")
    net.add_arc("A", "B")
    net.add_arc("A", "N")
    net.add_arc("B", "N")
    net.add_arc("A", "T")
    net.set_evidence("A", 1)
    net.set_target("N", True)
    net.add_case("c0")
    net.add_submodel(net.get_main_submodel(), "Sub")
    net.set_node_diag_type("A", z.NodeDiagType.FAULT)
    net.set_node_diag_type("B", z.NodeDiagType.OBSERVATION)
    net.update_beliefs()
    return net


def influence():
    net = z.Network()
    net.add_node(z.NodeType.CPT, "A")
    net.add_node(z.NodeType.DECISION, "B")
    net.add_node(z.NodeType.UTILITY, "N")
    net.add_node(z.NodeType.MAU, "X")
    net.add_arc("A", "N")
    net.add_arc("B", "N")
    net.add_arc("N", "X")
    net.update_beliefs()
    return net


def dynamic():
    net = z.Network()
    net.add_node(z.NodeType.CPT, "A")
    net.add_node(z.NodeType.CPT, "B")
    net.add_node(z.NodeType.NOISY_MAX, "N")
    for h in (0, 2):
        net.set_node_temporal_type(h, z.NodeTemporalType.PLATE)
    net.add_arc("A", "N")
    net.add_arc("B", "N")
    net.add_temporal_arc("A", "A", 1)
    net.add_temporal_arc("N", "N", 2)
    net.set_temporal_evidence("A", 1, 0)
    net.update_beliefs()
    return net


def equations():
    net = z.Network()
    net.add_node(z.NodeType.CPT, "A")
    net.add_node(z.NodeType.EQUATION, "B")
    net.add_node(z.NodeType.EQUATION, "N")
    net.set_node_equation("B", "B=Normal(0,1)")
    net.set_node_equation("N", "N=B+1")
    net.set_node_equation_bounds("B", -5, 5)
    net.set_node_equation_bounds("N", -5, 5)
    net.update_beliefs()
    return net


def wide():
    """A, B and 28 more binary parents of the noisy-MAX node N, whose full table (2^31 entries) cannot be
    built."""
    net = z.Network()
    names = ["A", "B"] + [f"P{i}" for i in range(28)]
    for name in names:
        net.add_node(z.NodeType.CPT, name)
    net.add_node(z.NodeType.NOISY_MAX, "N")
    for name in names:
        net.add_arc(name, "N")
    return net


NETWORKS = [bn, influence, dynamic, equations, wide]


def dataset():
    ds = L.DataSet()
    ds.add_int_variable("A", -1)
    ds.add_int_variable("B", -1)
    ds.add_float_variable("X")
    for r in range(6):
        ds.add_empty_record()
    for r in range(6):
        ds.set_int(0, r, r % 2)
        ds.set_int(1, r, (r // 2) % 2)
        ds.set_float(2, r, r * 0.5)
    ds.set_state_names(0, ["S0", "S1"])
    ds.set_state_names(1, ["S0", "S1"])
    return ds


def fixture(cls, variant):
    """An instance of cls (variant picks among the network fixtures), or None when there is none."""
    if cls is z.Network:
        return NETWORKS[variant]()
    if variant:
        return None
    if cls is z.DiagNetwork:
        return z.DiagNetwork(bn())
    if cls is z.ValueOfInfo:
        return z.ValueOfInfo(bn())
    if cls is z.SensitivityResults:
        net = bn()
        return net.calc_sensitivity()
    if cls is L.DataSet:
        return dataset()
    if cls is L.Validator:
        net = bn()
        ds = dataset()
        return L.Validator(net, ds, [L.DataMatch(0, 0, 0), L.DataMatch(1, 1, 0)])
    if cls is L.Pattern:
        p = L.Pattern()
        p.set_size(3)
        return p
    try:
        return cls()
    except TypeError:
        return None


# ---- signatures ----

SIG = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.*)$")


def split_args(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def overloads(method):
    doc = method.__doc__ or ""
    for line in doc.splitlines():
        m = SIG.match(line.strip())
        if not m:
            continue
        args = split_args(m.group(2))
        if args and args[0].startswith("self"):
            args = args[1:]
        yield [a.split(":", 1)[1].strip() if ":" in a else a for a in args]


def enum_of(text):
    m = re.search(r"zuvozod\.(?:learning\.)?([\w.]+)", text)
    if not m:
        return None
    obj = z
    for part in m.group(1).split("."):
        obj = getattr(obj, part, None) or getattr(L, part, None) if obj is z else getattr(obj, part, None)
        if obj is None:
            return None
    return obj


def pool(kind):
    """(plain value, hostile values) for one declared argument type."""
    if kind.startswith("collections.abc.Sequence[collections.abc.Sequence"):
        return [[0, 1]], nested_lists()
    if kind.startswith("collections.abc.Sequence["):
        inner = kind[len("collections.abc.Sequence["):-1]
        if "SupportsFloat" in inner:
            return [0.5, 0.5], float_lists()
        if "SupportsInt" in inner:
            return [0, 1], int_lists()
        if inner == "str":
            return ["A"], str_lists()
        cls = enum_of(inner)
        try:
            return [], [[], [cls()] * 3] if cls is not None else [[]]
        except TypeError:
            return [], [[]]
    if "SupportsInt" in kind:
        return 1, INTS
    if "SupportsFloat" in kind:
        return 0.5, FLOATS
    if kind == "str":
        return "A", STRS
    if kind == "bool":
        return True, [True, False]
    cls = enum_of(kind)
    if cls is not None and hasattr(cls, "__members__"):
        members = list(cls.__members__.values())
        return members[0], members
    if cls is z.Network:
        return bn(), [z.Network(), influence(), dynamic(), equations()]
    if cls is L.DataSet:
        return dataset(), [L.DataSet()]
    if cls is not None:
        try:
            return cls(), []
        except TypeError:
            return None, []
    return None, WRONG


def allowed(method, exc):
    if isinstance(exc, (z.TOLVAException, TypeError)):
        return True
    return any(m.search(method) and isinstance(exc, kind) and t.search(str(exc)) for m, kind, t in ALLOWED)


class FakeFrame:
    """Answers the attributes the frame import reads, with a shape no frame has."""

    def __init__(self, shape):
        self.shape = shape
        self.columns = ["a"] * 3

    def items(self):
        return iter([])


def frames():
    import numpy as np
    import pandas as pd
    return [
        pd.DataFrame(),
        pd.DataFrame({"a": np.array([2**62, 1], dtype=np.int64)}),
        pd.DataFrame({"a": [-(2**63), 0]}),
        pd.DataFrame({"a": [math.nan, math.inf]}),
        pd.DataFrame({"a": [None, [1], {}]}),
        pd.DataFrame({"a": pd.array([1, None], dtype="Int64")}),
        pd.DataFrame({"a": [1, 2]}, index=[5, 9]),
        pd.DataFrame([[1, 2]], columns=["a", "a"]),
        pd.DataFrame({0: [1], 1.5: ["x"]}),
        FakeFrame((2**40, 1)), FakeFrame((-1, 1)), FakeFrame((1, 5)), FakeFrame(("x", 1)), FakeFrame(()),
        None, 5, [1, 2], "frame",
    ]


def extra_calls():
    """Calls the signatures do not describe: (label, callable)."""
    for frame in frames():
        yield f"DataSet.read_pandas_dataframe({short(frame)})", lambda f=frame: dataset().read_pandas_dataframe(f)


def short(value):
    text = repr(value)
    return text if len(text) < 60 else text[:57] + "..."


# ---- random sequences of calls on objects that outlive edits of their network ----

CHANCE_KINDS = [z.NodeType.CPT, z.NodeType.NOISY_MAX, z.NodeType.TRUTH_TABLE, z.NodeType.DEMORGAN]
ALL_KINDS = CHANCE_KINDS + [z.NodeType.EQUATION, z.NodeType.MAU, z.NodeType.DECISION, z.NodeType.UTILITY]
ROLES = [z.NodeDiagType.FAULT, z.NodeDiagType.OBSERVATION, z.NodeDiagType.AUXILIARY]
TEMPORAL = [z.NodeTemporalType.CONTEMPORAL, z.NodeTemporalType.PLATE, z.NodeTemporalType.ANCHOR,
            z.NodeTemporalType.TERMINAL]
ALGORITHMS = list(z.BayesianAlgorithmType.__members__.values())
ID_ALGORITHMS = list(z.InfluenceDiagramAlgorithmType.__members__.values())

# The degenerate values of a double argument, and of an integer count.
MAX = sys.float_info.max
DEGENERATE = [0.0, -0.0, 5e-324, -5e-324, MAX, -MAX, math.inf, -math.inf, math.nan, 1.0, -1.0, 0.5, 1e-300,
              2.0**31, -1e308]
COUNTS = [0, 1, 2, 3, -1, -2**31, 2**31 - 1, 1000, 10**5]
# The same values as the expression language writes them.
NUMBER_TEXTS = ["0", "-0", "1", "-1", "0.5", "Inf()", "-Inf()", "(0/0)", "1e308*1e308", "-1e308*1e308",
                "4.9406564584124654e-324", "1.7976931348623157e308", "-1.7976931348623157e308", "1e-320"]
FUNCTION_FORMS = ["Combin({0},{1})", "Multinomial({0},{1})", "Fact({0})", "FactDouble({0})", "GCD({0},{1})",
                  "LCM({0},{1})", "Poisson({0})", "Binomial({0},{1})", "Normal({0},{1})", "Uniform({0},{1})",
                  "UniformInt({0},{1})", "Gamma({0},{1})", "Beta({0},{1})", "Weibull({0},{1})",
                  "Exponential({0})", "Lognormal({0},{1})", "Bernoulli({0})", "Triangular({0},{1},{2})",
                  "TruncNormal({0},{1},{2})", "Steps({0},{1},{2})", "Mod({0},{1})", "Log({0},{1})",
                  "Round({0})", "Trim({0},{1},{2})", "NormalCDF({0},{1},{2})", "Gammaln({0})", "Sqrt({0})",
                  "Metalog(-Inf(),Inf(),2,{0},{1},0.25,0.75)", "MetalogA({0},{1},{2},1)", "{0}/{1}",
                  "{0}^{1}", "Max({0},{1})", "Choose({0},{1},{2})"]


def degenerate_pair(rng):
    """Two bounds: equal, a few ulps apart, or any two degenerate values."""
    a = rng.choice(DEGENERATE)
    choice = rng.randrange(4)
    if choice == 0:
        return a, a
    if choice == 1 and math.isfinite(a):
        b = a
        for _ in range(rng.randint(1, 3)):
            b = math.nextafter(b, math.inf)
        return a, b
    if choice == 2:
        return sorted((a, rng.choice(DEGENERATE)))
    return a, rng.choice(DEGENERATE)


class Sequence:
    """One random network, the objects over it, and a random walk of calls on all of them."""

    def __init__(self, rng):
        self.rng = rng
        self.counter = 0
        self.net = z.Network()
        for _ in range(rng.randint(2, 5)):
            self.add_chance()
        if rng.random() < 0.4:
            self.add_equation()
            self.add_equation()
        elif rng.random() < 0.3:
            self.add_decision()
        if rng.random() < 0.3:
            self.add_other()
        if rng.random() < 0.2:
            self.make_dynamic()
        self.ds = self.data()
        self.em = L.EM()
        self.em.set_seed(rng.randint(1, 100))
        self.diag = self.sens = self.voi = self.validator = None
        # Seeded from the sequence's generator as construction leaves it, and drawn from by nothing else.
        self.sizes_rng = random.Random(hash(rng.getstate()))
        self.sized = 0

    # -- the network --

    def handles(self):
        out, h = [], self.net.get_first_node()
        while h >= 0:
            out.append(h)
            h = self.net.get_next_node(h)
        return out

    def handle(self):
        """A live handle mostly; sometimes one past the end or of a deleted node."""
        live = self.handles()
        if live and self.rng.random() < 0.9:
            return self.rng.choice(live)
        return self.rng.randint(0, (max(live) if live else 0) + 2)

    def name(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def add_chance(self):
        rng, net = self.rng, self.net
        h = net.add_node(rng.choice(CHANCE_KINDS[:2]) if rng.random() < 0.8 else rng.choice(CHANCE_KINDS), self.name("N"))
        if rng.random() < 0.4 and net.get_node_type(h) == z.NodeType.CPT:
            net.add_outcome(h, "extra")
        for p in self.handles():
            if p != h and rng.random() < 0.35:
                net.add_arc(p, h)
        net.set_node_diag_type(h, rng.choice(ROLES))
        if net.get_node_diag_type(h) == z.NodeDiagType.FAULT:
            net.set_fault_outcome(h, rng.randrange(net.get_outcome_count(h)), True)
        elif net.get_node_diag_type(h) == z.NodeDiagType.OBSERVATION:
            net.set_ranked(h, rng.random() < 0.8)

    def add_decision(self):
        """A decision D before a utility U over D and a chance node: what ValueOfInfo needs."""
        net, chance = self.net, self.handles()
        d = net.add_node(z.NodeType.DECISION, self.name("D"))
        u = net.add_node(z.NodeType.UTILITY, self.name("U"))
        net.add_arc(d, u)
        net.add_arc(self.rng.choice(chance), u)
        if self.rng.random() < 0.5:
            net.add_arc(self.rng.choice(chance), d)

    def equation_text(self, node):
        rng = self.rng
        others = [self.net.get_node_id(h) for h in self.handles()
                  if self.net.get_node_type(h) == z.NodeType.EQUATION and self.net.get_node_id(h) != node]
        forms = ["Normal(0,1)", "Uniform(-2,2)", "1.5"]
        if others:
            a, b = rng.choice(others), rng.choice(others)
            forms += [f"{a}+Normal(0,1)", f"If({a}>0,{b},1)", f"2*{a}"]
        if rng.random() < 0.35:
            forms = [self.degenerate_expression(others)]
        return f"{node}={rng.choice(forms)}"

    def degenerate_expression(self, variables):
        """A library function whose arguments are degenerate numbers or other equation nodes."""
        rng = self.rng
        pool = NUMBER_TEXTS + variables
        return rng.choice(FUNCTION_FORMS).format(*(rng.choice(pool) for _ in range(3)))

    def add_other(self):
        """A node of a kind the chance nodes above do not cover, with arcs from what is there."""
        rng, net = self.rng, self.net
        kind = rng.choice([z.NodeType.MAU, z.NodeType.DEMORGAN, z.NodeType.TRUTH_TABLE, z.NodeType.UTILITY,
                           z.NodeType.DECISION, z.NodeType.EQUATION])
        h = net.add_node(kind, self.name("K"))
        for p in self.handles():
            if p != h and rng.random() < 0.3:
                try:
                    net.add_arc(p, h)
                except z.TOLVAException:
                    pass

    def make_dynamic(self):
        """Some nodes into the plate with temporal arcs, a few slices: a dynamic network, or a dynamic
        influence diagram when the network has decisions (each slice multiplies its cost, so few)."""
        rng, net = self.rng, self.net
        live = self.handles()
        for h in rng.sample(live, min(len(live), rng.randint(1, 3))):
            try:
                net.set_node_temporal_type(h, rng.choice(TEMPORAL[1:2] * 3 + TEMPORAL))
            except z.TOLVAException:
                pass
        for _ in range(rng.randint(1, 3)):
            try:
                net.add_temporal_arc(self.handle(), self.handle(), rng.randint(1, 2))
            except z.TOLVAException:
                pass
        net.set_slice_count(rng.randint(1, 3))

    def add_equation(self):
        h = self.net.add_node(z.NodeType.EQUATION, self.name("E"))
        node = self.net.get_node_id(h)
        self.net.set_node_equation(h, self.equation_text(node))
        self.net.set_node_equation_bounds(h, -5, 5)
        if self.rng.random() < 0.5:
            self.net.set_node_diag_type(h, self.rng.choice(ROLES))

    def data(self):
        ds = L.DataSet()
        discrete = [h for h in self.handles() if self.net.get_node_type(h) in CHANCE_KINDS + [z.NodeType.DECISION]]
        for h in discrete:
            ds.add_int_variable(self.net.get_node_id(h), -1)
        for _ in range(8):
            ds.add_empty_record()
        for column, h in enumerate(discrete):
            count = self.net.get_outcome_count(h)
            ds.set_state_names(column, [self.net.get_outcome_id(h, o) for o in range(count)])
            for r in range(8):
                ds.set_int(column, r, -1 if self.rng.random() < 0.1 else self.rng.randrange(count))
        return ds

    def matches(self):
        return self.ds.match_network(self.net)

    def edit(self):
        rng, net = self.rng, self.net
        h = self.handle()
        choice = rng.randrange(18)
        if choice >= 14:
            (add_families if choice == 14 else change_counts)(self)
        elif choice == 0:
            self.add_chance()
        elif choice == 1:
            self.add_equation()
        elif choice in (2, 3):
            net.delete_node(h)
        elif choice == 4:
            net.set_node_type(h, rng.choice(CHANCE_KINDS + [z.NodeType.EQUATION] + ALL_KINDS))
        elif choice == 5:
            net.add_outcome(h, self.name("s"))
        elif choice == 6:
            net.delete_outcome(h, rng.randrange(3))
        elif choice == 7:
            net.set_node_diag_type(h, rng.choice(ROLES))
        elif choice in (8, 9):
            net.set_fault_outcome(h, rng.randrange(3), rng.random() < 0.6)
        elif choice == 10:
            net.set_node_equation(h, self.equation_text(net.get_node_id(h)))
        elif choice == 11:
            (net.add_arc if rng.random() < 0.6 else net.delete_arc)(h, self.handle())
        elif choice == 12:
            if rng.random() < 0.3:
                net.clear_all_evidence()
            elif net.get_node_type(h) == z.NodeType.EQUATION:
                net.set_cont_evidence(h, rng.uniform(-3, 3))
            else:
                net.set_evidence(h, rng.randrange(3))
        else:
            net.set_target(h, rng.random() < 0.7)

    # -- the objects --

    def use_diag(self):
        rng = self.rng
        if self.diag is None or rng.random() < 0.1:
            self.diag = z.DiagNetwork(self.net)
            return
        d = self.diag
        choice = rng.randrange(11)
        if choice in (0, 1, 2):
            d.update()
        elif choice in (3, 4):
            d.restart()
        elif choice == 5:
            count = max(d.get_fault_count(), 1)
            d.set_pursued_faults(rng.sample(range(count + 1), rng.randint(1, min(3, count + 1))))
        elif choice == 6:
            d.set_pursued_fault(rng.randrange(max(d.get_fault_count(), 1)))
        elif choice == 7:
            d.instantiate_observation(self.handle(), rng.randrange(2))
        elif choice == 8:
            d.release_observation(self.handle())
        elif choice == 9:
            d.get_fault(d.find_most_likely_fault())
        else:
            d.set_multi_fault_algorithm(rng.choice(list(z.MultiFaultAlgorithmType.__members__.values())))

    def use_validator(self):
        rng = self.rng
        if self.validator is None or rng.random() < 0.1:
            self.validator = L.Validator(self.net, self.ds, self.matches())
            self.validator.add_class_node(self.handle())
            return
        v = self.validator
        choice = rng.randrange(8)
        if choice in (0, 1):
            v.add_class_node(self.handle())
        elif choice == 2:
            v.test()
        elif choice == 3:
            v.k_fold(self.em, rng.choice([2, 3, 4]), rng.randint(1, 9))
        elif choice in (4, 5):
            v.get_result_data_set()
        elif choice == 6:
            v.get_confusion_matrix(self.handle())
        else:
            (v.get_roc if rng.random() < 0.5 else v.get_accuracy)(self.handle(), 0)

    def use_em(self):
        if self.rng.random() < 0.2:
            self.ds = self.data()
        self.em.learn(self.ds, self.net, self.matches())

    def use_sensitivity(self):
        if self.sens is None or self.rng.random() < 0.4:
            if self.rng.random() < 0.5:
                self.net.set_target(self.handle(), True)
            self.sens = self.net.calc_sensitivity()
            return
        self.sens.get_node_sensitivity(self.handle(), self.handle(), 0)

    def use_voi(self):
        rng = self.rng
        if self.voi is None or rng.random() < 0.15:
            self.voi = z.ValueOfInfo(self.net)
            return
        choice = rng.randrange(5)
        if choice == 0:
            self.voi.add_node(self.handle())
        elif choice == 1:
            self.voi.remove_node(self.handle())
        elif choice == 2:
            self.voi.update()
        elif choice == 3:
            self.voi.get_values()
        else:
            self.voi.set_decision(self.handle())

    def handle_of(self, *kinds):
        """Mostly a live node of one of these kinds, when there is one; else any handle."""
        fitting = [h for h in self.handles() if self.net.get_node_type(h) in kinds]
        return self.rng.choice(fitting) if fitting and self.rng.random() < 0.85 else self.handle()

    def use_numbers(self):
        """One call whose numeric arguments take degenerate values."""
        rng, net = self.rng, self.net
        choice = rng.randrange(20)
        if choice in (0, 1, 2, 3, 4, 7, 8, 16, 18):
            h = self.handle_of(z.NodeType.EQUATION)
        elif choice in (12, 13):
            h = self.handle_of(z.NodeType.DEMORGAN)
        elif choice == 17:
            h = self.handle_of(z.NodeType.MAU)
        else:
            h = self.handle()
        x = rng.choice(DEGENERATE)
        if choice in (0, 1, 2):
            net.set_node_equation_bounds(h, *degenerate_pair(rng))
        elif choice in (3, 4):
            net.set_cont_evidence(h, x)
        elif choice == 5:
            net.set_virtual_evidence(h, [rng.choice(DEGENERATE) for _ in range(rng.randint(1, 3))])
        elif choice == 6:
            size = len(net.get_node_definition(h))
            if rng.random() < 0.5:
                values = [rng.choice(DEGENERATE) for _ in range(size)]
            else:
                # A valid distribution in every row, with a tiny or zero cell.
                count = max(net.get_outcome_count(h), 1) if net.get_node_type(h) != z.NodeType.EQUATION else 1
                row = [rng.choice([0.0, 5e-324, 1e-300])] + [0.0] * (count - 1)
                row[-1] = 1.0 - row[0] if count > 1 else 1.0
                values = (row * (size // count + 1))[:size]
            net.set_node_definition(h, values)
        elif choice == 7:
            net.set_node_equation_discretization(
                h, [z.DiscretizationInterval(f"I{i}", b) for i, b in enumerate(sorted(degenerate_pair(rng)))])
        elif choice == 8:
            net.set_node_equation_uniform_discretization(h, rng.choice(COUNTS[:7] + [1000]))
        elif choice == 9:
            edges = sorted(degenerate_pair(rng)) + [rng.choice(DEGENERATE)]
            net.set_intervals(h, edges[:net.get_outcome_count(h) + 1], rng.random() < 0.5)
        elif choice == 10:
            net.set_point_values(h, [rng.choice(DEGENERATE) for _ in range(net.get_outcome_count(h))])
        elif choice == 11:
            net.set_node_cost(h, [rng.choice(DEGENERATE)])
        elif choice == 12:
            net.set_de_morgan_prior_belief(h, x)
        elif choice == 13:
            net.set_de_morgan_parent_weight(h, rng.randrange(3), x)
        elif choice == 14:
            net.set_sample_count(rng.choice([0, 1, 2, -1, 50]))
            net.set_discretization_sample_count(rng.choice([0, 1, 2, -1, 50]))
        elif choice == 15:
            net.set_rand_seed(rng.choice(COUNTS))
        elif choice == 16:
            net.set_node_equation(h, f"{net.get_node_id(h)}={self.degenerate_expression([])}")
        elif choice == 17:
            parents = net.get_parent_ids(h)
            net.set_mau_expressions(h, [rng.choice([self.degenerate_expression(parents), "0", "1e308*1e308"])])
        elif choice == 18:
            net.set_temporal_cont_evidence(h, rng.randint(0, 2), x)
        else:
            net.set_epis_params(z.EPISParams(rng.randint(1, 4), rng.randint(1, 4), rng.randint(1, 4),
                                             rng.randint(1, 4), rng.choice(DEGENERATE), rng.choice(DEGENERATE),
                                             rng.choice(DEGENERATE), rng.choice(DEGENERATE)))

    def use_analysis(self):
        """An analysis of the network as it is now, under a random algorithm."""
        rng, net = self.rng, self.net
        choice = rng.randrange(10)
        if choice == 0:
            net.set_bayesian_algorithm(rng.choice(ALGORITHMS))
            net.set_influence_diagram_algorithm(rng.choice(ID_ALGORITHMS))
            net.update_beliefs()
        elif choice == 1:
            net.prob_evidence()
        elif choice == 2:
            net.most_probable_explanation()
        elif choice == 3:
            # A tuning the search accepts, then some fields at degenerate values.
            tuning = z.AnnealedMapTuning()
            tuning.speed, tuning.t_min, tuning.t_init, tuning.k_reheat, tuning.k_rfc = 0.9, 0.01, 1.0, 1.0, 0.5
            tuning.k_map, tuning.num_cycle, tuning.i_reheat_steps, tuning.i_stop_steps = 1, 2, 5, 10
            tuning.rand_seed = rng.randint(0, 5)
            for field in ("speed", "t_min", "t_init", "k_reheat", "k_rfc"):
                if rng.random() < 0.25:
                    setattr(tuning, field, rng.choice(DEGENERATE))
            for field in ("k_map", "num_cycle", "i_reheat_steps", "i_stop_steps"):
                if rng.random() < 0.2:
                    setattr(tuning, field, rng.choice([0, 1, 2, -1, -2**31]))
            live = self.handles()
            net.annealed_map(rng.sample(live, min(len(live), rng.randint(0, 3))), tuning)
        elif choice in (4, 5):
            net.distributed_helper_em()
        elif choice == 6:
            net.marginalize_node(self.handle())
        elif choice == 7:
            net.unroll()
        elif choice == 8:
            self.make_dynamic()
        else:
            net.set_temporal_evidence(self.handle(), rng.randint(0, 3), rng.randrange(3))

    def use_depth_and_size(self, rng):
        """One structure built as deep, or one count as large, as a caller can make it: every walk over
        it must run on its own stack or refuse at its stated depth, and every count that sizes what is
        built must be refused at once when memory cannot hold it (run with a 1 MB stack to see depth
        early). It works on copies of the network, with its own generator, so that the walk of the other
        steps stays what it is without it."""
        scratch = z.Network(self.net)
        live = self.handles()
        equations = [h for h in live if scratch.get_node_type(h) == z.NodeType.EQUATION]
        choice = rng.randrange(9)
        if choice == 0:
            scratch.set_ext_functions(deep_function_chain(rng.choice([3, 250, 251, 252, 3000])))
            if equations:
                h = rng.choice(equations)
                scratch.set_node_equation(h, f"{scratch.get_node_id(h)}=F{rng.choice([1, 2, 3])}(1)")
                scratch.update_beliefs()
        elif choice == 1:
            if equations:
                h = rng.choice(equations)
                scratch.set_node_equation(h, f"{scratch.get_node_id(h)}={deep_expression(rng)}")
                scratch.update_beliefs()
        elif choice == 2:
            inner = scratch.get_main_submodel()
            for i in range(rng.choice([5, 2000])):
                inner = scratch.add_submodel(inner, f"Deep{i}")
            if live:
                scratch.set_submodel_of_node(inner, rng.choice(live))
            text = scratch.write_string()
            back = z.Network()
            back.read_string(text)
            assert back.write_string() == text, "a network with nested submodels does not read back the same"
        elif choice == 3:
            length = rng.choice([10, 5000])
            chain = deterministic_chain(length, rng.random() < 0.5)
            chain.set_evidence(rng.choice(["C0", f"C{length - 1}"]), 1)
            chain.set_bayesian_algorithm(rng.choice(ALGORITHMS[:3]))
            chain.update_beliefs()
        elif choice == 4:
            target = rng.choice(equations) if equations else (rng.choice(live) if live else 0)
            scratch.set_node_equation_uniform_discretization(target, rng.choice([2**31 - 1, 2**30, 10**9]))
        elif choice == 5:
            algorithm = rng.choice(list(L.DataSet.DiscretizationAlgorithmType.__members__.values()))
            data = L.DataSet(self.ds)
            data.discretize(rng.randrange(max(data.get_variable_count(), 1)), algorithm, 2**31 - 1,
                            rng.choice(["", "v"]))
        elif choice == 6:
            if rng.random() < 0.5:
                for i in range(64):
                    scratch.add_node(z.NodeType.EQUATION, f"Big{i}")
                    scratch.set_node_equation(f"Big{i}", f"Big{i}=Normal(0,1)")
                scratch.set_sample_count(2**31 - 1)
            else:
                h = scratch.add_node(z.NodeType.CPT, "Plate")
                scratch.set_node_temporal_type(h, z.NodeTemporalType.PLATE)
                scratch.add_temporal_arc(h, h, 1)
                scratch.set_slice_count(2**31 - 1)
            (scratch.update_beliefs if rng.random() < 0.7 else scratch.unroll)()
        elif choice == 7:
            if self.validator is not None and live:
                (self.validator.get_calibration_curve_b if rng.random() < 0.5 else
                 self.validator.get_calibration_curve_ma)(rng.choice(live), 0, rng.choice([2**31 - 1, 2**30, 0]))
            L.Pattern().set_size(rng.choice([2**31 - 1, 10**6]))
        else:
            z.Network().read_string(deep_document(rng.choice([10, 50000])))

    def maybe_use_depth_and_size(self):
        """Now and then, before a step, one call of use_depth_and_size, drawn from a generator of its own
        (seeded from the sequence's) so that the sequence's own draws stay as they are. Its refusals are
        the module's errors; anything else is raised as any step's would be. Counts the calls that ran
        through in self.sized."""
        if self.sizes_rng.random() >= 0.08:
            return
        try:
            self.use_depth_and_size(self.sizes_rng)
            self.sized += 1
        except (z.TOLVAException, TypeError):
            pass

    def step(self):
        self.maybe_use_depth_and_size()
        kind = self.rng.choices(["edit", "diag", "validator", "em", "sens", "voi", "beliefs", "numbers",
                                 "analysis"],
                                [10, 8, 5, 1, 3, 2, 1, 6, 4])[0]
        if kind == "numbers":
            self.use_numbers()
        elif kind == "analysis":
            self.use_analysis()
        elif kind == "edit":
            self.edit()
        elif kind == "diag":
            self.use_diag()
        elif kind == "validator":
            self.use_validator()
        elif kind == "em":
            self.use_em()
        elif kind == "sens":
            self.use_sensitivity()
        elif kind == "voi":
            self.use_voi()
        else:
            self.net.update_beliefs()
        return kind


# ---- families of the kinds the edits above seldom make, and outcome counts changed by many ----

def add_families(seq):
    """A DeMorgan and a CAST family (their parents must be of their own kind) and a noisy-adder node below
    what the network holds, equation nodes included; some of them in the plate with temporal arcs."""
    rng, net = seq.rng, seq.net
    for kind in (DEMORGAN, CAST):
        family = []
        for _ in range(rng.randint(2, 4)):
            h = net.add_node(z.NodeType.CPT, seq.name("L"))
            net.set_node_type(h, kind)
            for p in family:
                if rng.random() < 0.6:
                    net.add_arc(p, h)
            family.append(h)
    adder = net.add_node(z.NodeType.CPT, seq.name("A"))
    net.set_node_type(adder, NOISY_ADDER)
    for p in seq.handles():
        if p != adder and rng.random() < (0.8 if kind_of(net, p) == EQUATION else 0.4):
            try:
                net.add_arc(p, adder)
            except z.TOLVAException:
                pass
    if rng.random() < 0.5:
        for h in rng.sample(seq.handles(), 2):
            try:
                net.set_node_temporal_type(h, z.NodeTemporalType.PLATE)
                net.add_temporal_arc(h, adder if rng.random() < 0.5 else h, rng.randint(1, 2))
            except z.TOLVAException:
                pass


def change_counts(seq):
    """A change of one node's outcome count by one or by several, through each setter that makes one:
    outcomes added, inserted and deleted in a row, an equation node's intervals (uniform or listed), or a
    new kind."""
    rng, net = seq.rng, seq.net
    choice = rng.randrange(5)
    # Mostly a node whose outcomes some child's table follows.
    followed = [h for h in seq.handles() if net.get_children(h)]
    h = rng.choice(followed) if followed and rng.random() < 0.8 else seq.handle()
    if choice in (2, 3):
        equations = [e for e in followed if kind_of(net, e) == EQUATION]
        h = rng.choice(equations) if equations and rng.random() < 0.8 else seq.handle_of(z.NodeType.EQUATION)
    if choice == 0:
        for _ in range(rng.randint(1, 4)):
            net.insert_outcome(h, rng.randrange(net.get_outcome_count(h) + 1), seq.name("s"))
    elif choice == 1:
        for _ in range(rng.randint(1, 4)):
            net.delete_outcome(h, rng.randrange(net.get_outcome_count(h)))
    elif choice == 2:
        net.set_node_equation_uniform_discretization(h, rng.randint(2, 7))
    elif choice == 3:
        low, high = net.get_node_equation_bounds(h)
        count = rng.randint(2, 7)
        edges = sorted(rng.sample(range(1, 100), count - 1)) + [100]
        net.set_node_equation_discretization(
            h, [z.DiscretizationInterval(f"I{i}", low + (high - low) * e / 100) for i, e in enumerate(edges)])
    else:
        net.set_node_type(h, rng.choice([CPT, TRUTH_TABLE, NOISY_MAX, NOISY_ADDER, CAST, DEMORGAN, EQUATION,
                                         DECISION, UTILITY, MAU]))


# ---- the tables a node's parents imply ----
#
# After any edit, every definition (and every temporal definition of a plate node) holds the table its
# parents imply: a parent gives each child as many states as it has outcomes, or an equation node as many
# as it has intervals. The sizes are worked out here from those counts alone and compared with what the
# network holds. Kinds whose parameters are arrays with an entry per parent (CAST, DeMorgan, the weights
# and distinguished states of noisy-adder) are read from the network's XML text.

CAST, NOISY_ADDER = 50, 274  # kinds that NodeType has no member for
CPT, TRUTH_TABLE, DECISION, UTILITY, NOISY_MAX, MAU, EQUATION, DEMORGAN = (
    int(k) for k in (z.NodeType.CPT, z.NodeType.TRUTH_TABLE, z.NodeType.DECISION, z.NodeType.UTILITY,
                     z.NodeType.NOISY_MAX, z.NodeType.MAU, z.NodeType.EQUATION, z.NodeType.DEMORGAN))


def kind_of(net, h):
    return int(net.get_node_type(h))


def states_of(net, h):
    """The size of the dimension node h gives a child's table."""
    if kind_of(net, h) == EQUATION:
        return len(net.get_node_equation_discretization(h))
    return net.get_outcome_count(h)


def implied_size(net, kind, outcomes, parents):
    """How many values a definition of this kind over these parents holds; None for a kind whose
    parameters are not one table (decision, equation, CAST, DeMorgan)."""
    if kind == MAU:
        decisions = [p for p in parents if kind_of(net, p) == DECISION]
        if not parents:
            return 0
        others = len(parents) - len(decisions)
        return math.prod(net.get_outcome_count(d) for d in decisions) * max(others, 1)
    if kind not in (CPT, TRUTH_TABLE, UTILITY, NOISY_MAX, NOISY_ADDER):
        return None
    counts = [states_of(net, p) for p in parents]
    if kind in (NOISY_MAX, NOISY_ADDER):
        return (1 + sum(counts)) * outcomes
    return math.prod(counts) * (1 if kind == UTILITY else outcomes)


def temporal_parents(net, h, order):
    """The parents of plate node h's temporal definition of that order, in table order: its plate and
    contemporal parents, then its temporal parents of every order up to this one."""
    base = [p for p in net.get_parents(h)
            if net.get_node_temporal_type(p) in (z.NodeTemporalType.PLATE, z.NodeTemporalType.CONTEMPORAL)]
    return base + [p.handle for k in range(1, order + 1) for p in net.get_temporal_parents(h, k)]


def xml_arrays(net):
    """(node id, temporal order or 0) -> {element: its entries} for the per-parent arrays of every
    node and temporal definition in the XML text; None when the network cannot be written."""
    import xml.etree.ElementTree as ET
    try:
        root = ET.fromstring(net.write_string())
    except (z.TOLVAException, ET.ParseError):
        return None
    out = {}
    for section, temporal in (("nodes", False), ("dynamic", True)):
        for element in root.findall(section + "/*"):
            key = (element.get("id"), int(element.get("order", 0)) if temporal else 0)
            out[key] = {child.tag: (child.text or "").split()
                        for child in element if child.tag in ("pweights", "nweights", "weights", "dstates")}
    return out


def table_mismatches(net):
    """Every definition whose size is not the one its parents imply, as readable lines; empty when all
    fit."""
    found = []
    arrays = ...  # read once, when a node needs them
    h = net.get_first_node()
    while h >= 0:
        kind, node = kind_of(net, h), net.get_node_id(h)
        outcomes = net.get_outcome_count(h) if kind not in (UTILITY, MAU, EQUATION) else 1
        definitions = [(0, net.get_parents(h))]
        if net.get_node_temporal_type(h) == z.NodeTemporalType.PLATE and kind != EQUATION:
            definitions += [(k, temporal_parents(net, h, k)) for k in net.get_temporal_orders(h)]
        for order, parents in definitions:
            where = f"{node}" + (f" order {order}" if order else "")
            want = implied_size(net, kind, outcomes, parents)
            if want is not None:
                held = net.get_node_definition(h) if order == 0 else net.get_node_temporal_definition(h, order)
                if len(held) != want:
                    found.append(f"{where}: {len(held)} values where its parents imply {want}")
            if kind == NOISY_MAX and order == 0:
                for i, p in enumerate(parents):
                    if len(net.get_noisy_parent_strengths(h, i)) != states_of(net, p):
                        found.append(f"{where}: strengths of parent {i} do not cover its states")
                want = math.prod(states_of(net, p) for p in parents) * outcomes
                if len(net.get_noisy_expanded_definition(h)) != want:
                    found.append(f"{where}: expanded table not of {want} values")
            if kind in (CAST, DEMORGAN, NOISY_ADDER):
                arrays = xml_arrays(net) if arrays is ... else arrays
                held = {} if arrays is None else arrays.get((node, order), {})
                n = len(parents)
                want = {CAST: {"pweights": n, "nweights": n} if n else {},
                        DEMORGAN: {"weights": n} if n else {},
                        NOISY_ADDER: {"weights": n + 1, "dstates": n + 1}}[kind]
                sizes = {tag: len(entries) for tag, entries in held.items()}
                if arrays is not None and sizes != want:
                    found.append(f"{where}: per-parent arrays of sizes {sizes} where its parents imply {want}")
                elif arrays is not None and kind == NOISY_ADDER:
                    # The node's own distinguished state, then one state of each parent.
                    limits = [outcomes] + [states_of(net, p) for p in parents]
                    if any(not 0 <= int(d) < limit for d, limit in zip(held["dstates"], limits)):
                        found.append(f"{where}: distinguished states {held['dstates']} outside {limits}")
        h = net.get_next_node(h)
    return found


def read_back_mismatches(net):
    """table_mismatches of the network read back from its XML text, or why that text does not read;
    empty when the network cannot be written."""
    try:
        text = net.write_string()
    except z.TOLVAException:
        return []
    copy = z.Network()
    try:
        copy.read_string(text)
    except z.TOLVAException as exc:
        return [f"its text does not read back: {exc}"]
    return table_mismatches(copy)


def stale_tables(net):
    """table_mismatches of the network, else those of its text read back; a check that raises is
    reported too."""
    try:
        return table_mismatches(net) or read_back_mismatches(net)
    except Exception as exc:  # noqa: BLE001 - reported as the finding it is
        return [f"the check raised {type(exc).__name__}: {exc}"]


# ---- structures as deep as a caller or a file makes them ----

def deep_function_chain(n, tail="+1"):
    """F<n>(x)=x, then F<k>(x)=F<k+1>(x) followed by tail down to F1: each function one level deeper than
    the next. With the default tail, F<k>(x) is x + n - k."""
    return [f"F{n}(x)=x"] + [f"F{k}(x)=F{k + 1}(x){tail}" for k in range(n - 1, 0, -1)]


def deep_expression(rng):
    """An expression nested to just within, at, or far past the parser's limit, in one of its forms, or a
    chain of operators as long as that (chains do not nest)."""
    depth = rng.choice([248, 249, 250, 5000])
    form = rng.randrange(5)
    if form == 0:
        return "(" * depth + "1" + ")" * depth
    if form == 1:
        return "Sqrt(" * depth + "1" + ")" * depth
    if form == 2:
        return "-" * depth + "1"
    if form == 3:
        return "(1>0 ? " * depth + "1" + " : 0)" * depth
    return "+".join(["1"] * depth * 20)


def deterministic_chain(length, relevance, table=(1, 0, 0, 1)):
    """C0 -> C1 -> ... where each node's table is the given deterministic one (by default a copy of its
    parent): observed at either end, the outcome is forced along the whole chain."""
    net = z.Network()
    net.set_relevance_enabled(relevance)
    previous = net.add_node(z.NodeType.CPT, "C0")
    for i in range(1, length):
        h = net.add_node(z.NodeType.CPT, f"C{i}")
        net.add_arc(previous, h)
        net.set_node_definition(h, list(table))
        previous = h
    return net


def deep_document(depth):
    """A network text whose unknown elements nest depth levels deep: skipped with a warning, whatever
    the depth."""
    return ('<?xml version="1.0"?><tolva version="1.0" id="N"><nodes/>' + "<x>" * depth + "</x>" * depth +
            "</tolva>")


def run_sequences(count, seed, length, progress, slow=20.0, hang=300.0):
    """Runs count sequences; returns the number of calls that raised anything but the module's errors,
    plus the steps slower than slow seconds. A step slower than hang seconds ends the process."""
    escapes = 0
    calls = 0
    for i in range(seed, seed + count):
        rng = random.Random(i)
        if progress:
            progress.write(f"sequence {i}\n")
            progress.flush()
        faulthandler.dump_traceback_later(hang, exit=True)
        try:
            seq = Sequence(rng)
        except z.TOLVAException:
            continue
        finally:
            faulthandler.cancel_dump_traceback_later()
        stale = []
        for step in range(length):
            if stale:
                break  # one report per sequence: what follows builds on the stale table
            calls += 1
            faulthandler.dump_traceback_later(hang, exit=True)
            start = time.monotonic()
            try:
                kind = seq.step()
            except (z.TOLVAException, TypeError):
                continue
            except Exception as exc:  # noqa: BLE001 - every kind is reported below
                if allowed("", exc):
                    continue
                escapes += 1
                print(f"{type(exc).__name__}: {str(exc)[:160]!r}\n    sequence {i}", flush=True)
            finally:
                faulthandler.cancel_dump_traceback_later()
                seconds = time.monotonic() - start
                if seconds > slow:
                    escapes += 1
                    print(f"slow step: {seconds:.1f} s\n    sequence {i}, step {step}", flush=True)
                stale = stale_tables(seq.net)
                if stale:
                    escapes += 1
                    print(f"stale table: {stale[0][:160]!r}\n    sequence {i}, step {step}", flush=True)
    print(f"{count} sequences, {calls} steps, {escapes} escapes", flush=True)
    return escapes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", default="")
    parser.add_argument("--progress")
    parser.add_argument("--networks", default="", help="network fixtures to use, as indices (default all)")
    parser.add_argument("--exclude", action="append", default=[], help="skip calls whose label holds this")
    parser.add_argument("--sequences", type=int, default=0, help="run this many random call sequences instead")
    parser.add_argument("--seed", type=int, default=1, help="seed of the first sequence")
    parser.add_argument("--length", type=int, default=40, help="steps per sequence")
    parser.add_argument("--slow", type=float, default=20.0, help="report a step slower than this (seconds)")
    parser.add_argument("--hang", type=float, default=300.0, help="stop at a step slower than this (seconds)")
    options = parser.parse_args()
    # Methods that write files get texts such as "A" for a path: keep what they write out of the way.
    os.chdir(tempfile.mkdtemp(prefix="binding_fuzz_"))
    progress = open(options.progress, "w") if options.progress else None
    if options.sequences:
        return 1 if run_sequences(options.sequences, options.seed, options.length, progress, options.slow,
                                  options.hang) else 0
    classes = [getattr(z, n) for n in dir(z) if isinstance(getattr(z, n), type)] + \
              [getattr(L, n) for n in dir(L) if isinstance(getattr(L, n), type)]
    found = {}
    calls = 0
    for cls in classes:
        if issubclass(cls, BaseException) or hasattr(cls, "__members__"):
            continue
        for name in sorted(dir(cls)):
            if name.startswith("__") or options.filter not in f"{cls.__name__}.{name}":
                continue
            method = getattr(cls, name)
            if not callable(method):
                continue
            variants = [int(v) for v in options.networks.split(",")] if options.networks else range(len(NETWORKS))
            for variant in variants:
                for types in overloads(method):
                    pools = [pool(t) for t in types]
                    cases = [[p[0] for p in pools]]
                    for i, (_, hostile) in enumerate(pools):
                        for value in hostile:
                            args = [p[0] for p in pools]
                            args[i] = value
                            cases.append(args)
                    if variant == 0:
                        # Called on an object of another class, as an unbound method.
                        label = f"{cls.__name__}.{name}(<int self>, ...)"
                        calls += 1
                        try:
                            method(5, *cases[0])
                        except Exception as exc:  # noqa: BLE001
                            if not allowed(f"{cls.__name__}.{name}", exc) and label not in found:
                                found[label] = label
                                print(f"{type(exc).__name__}: {str(exc)[:160]!r}\n    {label}", flush=True)
                    for args in cases:
                        obj = fixture(cls, variant)
                        if obj is None:
                            break
                        label = f"{cls.__name__}.{name}[{variant}]({', '.join(short(a) for a in args)})"
                        if any(x in label for x in options.exclude):
                            continue
                        if progress:
                            progress.write(label + "\n")
                            progress.flush()
                        calls += 1
                        try:
                            getattr(obj, name)(*args)
                        except Exception as exc:  # noqa: BLE001 - every kind is sorted below
                            if not allowed(f"{cls.__name__}.{name}", exc):
                                key = (cls.__name__, name, type(exc).__name__, str(exc)[:80])
                                if key not in found:
                                    found[key] = label
                                    print(f"{type(exc).__name__}: {str(exc)[:160]!r}\n    {label}", flush=True)
    for label, call in extra_calls():
        if options.filter not in label:
            continue
        calls += 1
        try:
            call()
        except Exception as exc:  # noqa: BLE001
            if not allowed(label.split("(")[0], exc) and not isinstance(exc, AttributeError):
                found[label] = label
                print(f"{type(exc).__name__}: {str(exc)[:160]!r}\n    {label}", flush=True)
    print(f"{calls} calls, {len(found)} escapes", flush=True)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
