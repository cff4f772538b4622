"""Cases from Python: adding N named cases, finding each by name, writing them to an XML file and reading
it back, for N of 4,000, 16,000 and 64,000 (each step costs a lookup by name, so the time grows with N,
not with its square); deleting the N/16 oldest of N cases one by one, by name and by index, for N of
16,000 and 64,000 (by name costs what by index costs); and applying one case of evidence on every second
node of a 200-node chain, many times over, with the network unchanged between applications. With build
folders as arguments, the builds
take turns and each figure is the best of the rounds:
    .venv/bin/python bench/case_library_bench.py build/base build/release
Without, the module on PYTHONPATH is timed once.
"""
import json
import os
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
    for how in ("name", "index"):
        net = chain(2)
        for i in range(n):
            net.add_case(f"case {i}")
        start = time.perf_counter()
        for i in range(n // 16):
            net.delete_case(f"case {i}" if how == "name" else 0)
        times[f"delete {n // 16} of {n} by {how}"] = time.perf_counter() - start
        assert net.get_case_count() == n - n // 16
        assert net.find_case(f"case {n // 16}") == 0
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
