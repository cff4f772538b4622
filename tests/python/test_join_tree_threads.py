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
