"""Calls every method of every class of the module with hostile arguments and reports the native
exceptions that reach Python as anything but TOLVAException.

Each method is called once per overload and argument position with that argument taken from a pool of
hostile values of its declared type (huge and negative integers, NaN and infinities, empty, long and
nested lists, texts with zero bytes) and the other arguments at plain values, on a fresh fixture every
time. pybind11's own TypeError for arguments no overload takes is expected; so are the ValueError and
RuntimeError texts that the argument checks raise on purpose (ALLOWED). Anything else is printed with
the call that raised it.

    PYTHONPATH=build/dev python fuzz/binding_fuzz.py [--filter SUBSTRING] [--progress FILE]

Run it under a memory limit (ulimit -v) so that a huge count becomes an allocation failure rather than
exhausting the machine; --progress names a file that receives every call before it is made, so that a
crash or a hang can be traced to its call.
"""

import argparse
import math
import os
import re
import sys
import tempfile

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", default="")
    parser.add_argument("--progress")
    parser.add_argument("--networks", default="", help="network fixtures to use, as indices (default all)")
    parser.add_argument("--exclude", action="append", default=[], help="skip calls whose label holds this")
    options = parser.parse_args()
    # Methods that write files get texts such as "A" for a path: keep what they write out of the way.
    os.chdir(tempfile.mkdtemp(prefix="binding_fuzz_"))
    progress = open(options.progress, "w") if options.progress else None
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
