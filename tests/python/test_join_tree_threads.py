"""Exact updating with the thread count that TOLVA_THREADS asks for: a network large enough for its
cliques to be cut into pieces for the threads gives the same posteriors, bit for bit, with 1, 2 and 8 threads and
from one update to the next, with and without evidence; and a child process forked after threaded
updates updates too (no thread of the engine outlives an update)."""

import os
import random
import warnings

import pytest

from test_network_analyses import build
from zuvozod import Network


def window(count, width, seed):
    """Three-state nodes, each a child of the width nodes before it: cliques of width + 1 nodes (3 ** 11
    = 177147 entries for width 10), large enough to be cut into pieces for the threads."""
    rng = random.Random(seed)
    spec = []
    for k in range(count):
        parents = [f"x{j}" for j in range(max(0, k - width), k)]
        table = []
        for _ in range(3 ** len(parents)):
            row = [rng.uniform(0.05, 1.0) for _ in range(3)]
            table += [v / sum(row) for v in row]
        spec.append((f"x{k}", 3, parents, table))
    return build(spec)


@pytest.fixture
def threads(monkeypatch):
    def use(count):
        if count is None:
            monkeypatch.delenv("TOLVA_THREADS", raising=False)
        else:
            monkeypatch.setenv("TOLVA_THREADS", str(count))
    return use


def posteriors(net):
    net.update_beliefs()
    return [tuple(net.get_node_value(h)) for h in net.get_all_nodes()]


@pytest.mark.parametrize("observed", [[], ["x0", "x6", "x13"]])
def test_thread_counts_give_the_same_posteriors_bit_for_bit(threads, observed):
    net = window(14, 10, 7)
    for node in observed:
        net.set_evidence(node, 1)
    results = {}
    for count in (1, 2, 8, None, "not a number"):
        threads(count)
        results[count] = posteriors(net)
        assert posteriors(net) == results[count]
    assert all(r == results[1] for r in results.values())
    # The distributions themselves, not only their agreement.
    for handle, row in zip(net.get_all_nodes(), results[1]):
        assert abs(sum(row) - 1.0) < 1e-12
        assert min(row) > 0.0 or net.is_evidence(handle)


@pytest.mark.skipif(not os.path.isdir("/proc/self/task") or not hasattr(os, "fork"), reason="needs Linux")
def test_a_forked_child_updates_after_threaded_updates(threads):
    net = window(14, 10, 11)
    threads(4)
    before = len(os.listdir("/proc/self/task"))
    expected = posteriors(net)
    # The workers are joined when the update returns.
    assert len(os.listdir("/proc/self/task")) == before
    read, write = os.pipe()
    with warnings.catch_warnings():
        # The interpreter warns when it forks a process that runs other threads.
        warnings.simplefilter("error", DeprecationWarning)
        pid = os.fork()
    if pid == 0:
        os.close(read)
        ok = posteriors(net) == expected
        os.write(write, b"1" if ok else b"0")
        os._exit(0)
    os.close(write)
    answer = os.read(read, 1)
    os.close(read)
    _, status = os.waitpid(pid, 0)
    assert status == 0 and answer == b"1"


def streamed_chain(seed):
    """G -> H -> M -> A, M -> B, (A, B) -> C -> D -> F -> J, and the same spec for the oracle. The clique
    of A, B and C (40 * 40 * 50 = 80,000 entries) lies two cliques below the root: too large to keep in
    cache and cheap to make again, it is never written but made again in the distribution, in pieces
    whose sums onto its child's message are added at the end."""
    rng = random.Random(seed)
    shape = [("G", 3, []), ("H", 4, ["G"]), ("M", 3, ["H"]), ("A", 40, ["M"]), ("B", 40, ["M"]),
             ("C", 50, ["A", "B"]), ("D", 3, ["C"]), ("F", 3, ["D"]), ("J", 3, ["F"])]
    counts = {node: k for node, k, _ in shape}
    spec = []
    for node, k, parents in shape:
        rows = 1
        for p in parents:
            rows *= counts[p]
        table = []
        for _ in range(rows):
            row = [rng.uniform(0.05, 1.0) for _ in range(k)]
            table += [v / sum(row) for v in row]
        spec.append((node, k, parents, table))
    return spec


def chain_posteriors(spec, evidence):
    """Every node's posterior by sums over the tables (numpy), the evidence as indicator factors."""
    import numpy as np

    tables = {}
    for node, k, parents, table in spec:
        shape = [next(s[1] for s in spec if s[0] == p) for p in parents] + [k]
        t = np.array(table).reshape(shape)
        if node in evidence:
            t = t * (np.arange(k) == evidence[node])
        tables[node] = (t, parents + [node])
    letters = {node: i for i, (node, _, _, _) in enumerate(spec)}
    operands = []
    for t, axes in tables.values():
        operands += [t, [letters[a] for a in axes]]
    result = {}
    for node, _, _, _ in spec:
        m = np.einsum(*operands, [letters[node]], optimize=True)
        result[node] = m / m.sum()
    return result


@pytest.mark.parametrize("count", [1, 8])
@pytest.mark.parametrize("evidence", [{"G": 2, "J": 1}, {"G": 0}])
def test_a_clique_made_again_in_pieces_sums_every_piece(threads, count, evidence):
    spec = streamed_chain(5)
    net = build(spec)
    for node, outcome in evidence.items():
        net.set_evidence(node, outcome)
    threads(count)
    got = dict(zip((s[0] for s in spec), posteriors(net)))
    want = chain_posteriors(spec, evidence)
    for node, row in got.items():
        assert max(abs(a - b) for a, b in zip(row, want[node])) < 1e-12, node
