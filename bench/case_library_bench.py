"""Cases from Python: adding N named cases, finding each by name, writing them to an XML file and reading
it back, for N of 4,000, 16,000 and 64,000 (each step costs a lookup by name, so the time grows with N,
not with its square); deleting N/16 of N cases one by one, for N of 16,000 and 64,000: the oldest by
name and by index, the newest, the one in the middle, every second one by name and ones drawn at random
(no deletion moves the other cases, so each costs about the same whatever the count); a case of the
evidence and targets of every node of an N-node network, for N of 5,000 and 20,000: stored from the
network, read back from an XML file, and emptied by deleting the nodes from the last and from the
first (each deletion from the first still moves the records after the node's); and applying one case
of evidence on every second node of a 200-node chain, many times over, with the network unchanged
between applications. With build folders as arguments, the builds take turns and each figure is the
best of the rounds:
    .venv/bin/python bench/case_library_bench.py build/base build/release
Without, the module on PYTHONPATH is timed once.
"""
import json
import os
import random
import sys
import tempfile
import time

SIZES = (4_000, 16_000, 64_000)
APPLICATIONS = 2_000


def chain(n):
    from zuvozod import Network, NodeType

    net = Network()
    for i in range(n):
        net.add_node(NodeType.CPT, f"N{i}")
    for i in range(1, n):
        net.add_arc(i - 1, i)
    return net


def many_cases(n, folder):
    net = chain(2)
    times = {}
    start = time.perf_counter()
    for i in range(n):
        net.add_case(f"case {i}")
    times[f"add {n}"] = time.perf_counter() - start
    start = time.perf_counter()
    for i in range(n - 1, -1, -1):
        assert net.find_case(f"case {i}") == i
    times[f"find {n}"] = time.perf_counter() - start
    path = os.path.join(folder, "cases.xquv")
    net.write_file(path)
    back = type(net)()
    start = time.perf_counter()
    back.read_file(path)
    times[f"read {n}"] = time.perf_counter() - start
    assert back.get_case_count() == n
    return times


DELETION_SIZES = (16_000, 64_000)


def deletions(n):
    times = {}
    count = n // 16
    rng = random.Random(76)
    # The index (or name) of the next case to delete, among the cases left, in deletion i.
    patterns = {
        "oldest by name": lambda left, i: left[0],
        "oldest by index": lambda left, i: 0,
        "newest by index": lambda left, i: len(left) - 1,
        "middle by index": lambda left, i: len(left) // 2,
        "every second by name": lambda left, i: left[i],
        "random by index": lambda left, i: rng.randrange(len(left)),
    }
    for how, pick in patterns.items():
        net = chain(2)
        left = []
        for i in range(n):
            net.add_case(f"case {i}")
            left.append(f"case {i}")
        chosen = []
        for i in range(count):
            at = pick(left, i)
            chosen.append(at)
            left.pop(at if isinstance(at, int) else left.index(at))
        net2 = chain(2)
        for i in range(n):
            net2.add_case(f"case {i}")
        start = time.perf_counter()
        for at in chosen:
            net2.delete_case(at)
        times[f"delete {count} of {n}, {how}"] = time.perf_counter() - start
        assert net2.get_all_case_names() == left
    return times


EVIDENCE_SIZES = (5_000, 20_000)


def case_of_every_node(n, folder):
    """A case of the evidence and targets of every node of an n-node network."""
    from zuvozod import Network, NodeType

    net = Network()
    for i in range(n):
        net.add_node(NodeType.CPT, f"N{i}")
    for i in range(n):
        net.set_evidence(i, i % 2)
        net.set_target(i, True)
    net.add_case("all")
    times = {}
    start = time.perf_counter()
    net.save_network_to_case("all")
    times[f"store case of {n} nodes"] = time.perf_counter() - start
    path = os.path.join(folder, "evidence.xquv")
    net.write_file(path)
    back = Network()
    start = time.perf_counter()
    back.read_file(path)
    times[f"read case of {n} nodes"] = time.perf_counter() - start
    assert back.get_case_evidence_count("all") == n
    first = Network()
    first.read_file(path)
    start = time.perf_counter()
    for h in range(n - 1, -1, -1):
        back.delete_node(h)
    times[f"delete {n} nodes of a case, last first"] = time.perf_counter() - start
    assert back.get_case_evidence_count("all") == 0
    start = time.perf_counter()
    for h in range(n):
        first.delete_node(h)
    times[f"delete {n} nodes of a case, first first"] = time.perf_counter() - start
    assert first.get_case_evidence_count("all") == 0
    return times


def applications():
    net = chain(200)
    for i in range(0, 200, 2):
        net.set_evidence(i, i % 2)
    net.add_case("k")
    net.save_network_to_case("k")
    net.clear_all_evidence()
    start = time.perf_counter()
    for _ in range(APPLICATIONS):
        net.apply_case_to_network("k")
    return {f"apply x{APPLICATIONS}": time.perf_counter() - start}


def child():
    times = {}
    with tempfile.TemporaryDirectory() as folder:
        for n in SIZES:
            times.update(many_cases(n, folder))
    for n in DELETION_SIZES:
        times.update(deletions(n))
    with tempfile.TemporaryDirectory() as folder:
        for n in EVIDENCE_SIZES:
            times.update(case_of_every_node(n, folder))
    times.update(applications())
    print(json.dumps(times))


def main():
    if "--child" in sys.argv:
        child()
        return
    builds = [os.path.abspath(b) for b in sys.argv[1:]]
    if not builds:
        child()
        return
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import interleaved

    interleaved.report(builds, interleaved.compare(builds, __file__, rounds=3), unit=1.0, label="s")


if __name__ == "__main__":
    main()
