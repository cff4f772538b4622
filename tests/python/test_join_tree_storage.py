"""Exact updating keeps the clique storage of its last update for the next one: a second update of the
same network takes next to no fresh pages (minor page faults counted by the kernel, far below the pages
its cliques span) and gives the same posteriors; evidence that changes the tree is served as well,
with fresh pages only where the tree grew; and networks updated in turn share that storage instead of
holding one each."""

import ctypes
import os
import random
import resource

import pytest

from test_join_tree_threads import window
from test_network_analyses import build


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def posteriors(net):
    return [tuple(net.get_node_value(h)) for h in net.get_all_nodes()]


@pytest.fixture
def small_pages():
    """Large clique storage asks the system for huge pages, on which storage written afresh takes one
    fault per 2 MB: while the test counts, the process gets small pages only, so every fresh page
    shows."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl
    set_disable, get_disable = 41, 42  # PR_SET_THP_DISABLE, PR_GET_THP_DISABLE
    zero = ctypes.c_ulong(0)
    saved = prctl(get_disable, zero, zero, zero, zero)
    prctl(set_disable, ctypes.c_ulong(1), zero, zero, zero)
    yield
    if saved >= 0:
        prctl(set_disable, ctypes.c_ulong(saved), zero, zero, zero)


@pytest.mark.parametrize("threads", ["1", "4"])
def test_a_repeated_update_takes_no_fresh_pages(monkeypatch, small_pages, threads):
    monkeypatch.setenv("TOLVA_THREADS", threads)
    # Six cliques of 3 ** 11 entries: about 8.5 MB, some 2,000 pages of potentials alone.
    count, width = 16, 10
    clique_pages = (count - width) * 3 ** (width + 1) * 8 // 4096
    net = window(count, width, 3)
    net.update_beliefs()
    first = posteriors(net)
    faults = []
    for _ in range(3):
        before = minor_faults()
        net.update_beliefs()
        faults.append(minor_faults() - before)
        assert posteriors(net) == first
    # An update that took its storage afresh would fault on every page of it, each time.
    assert min(faults) < clique_pages // 10, (faults, clique_pages)

    # Evidence shrinks the cliques; the posteriors are still those of a network read afresh.
    net.set_evidence("x5", 2)
    net.update_beliefs()
    observed = posteriors(net)
    fresh = window(count, width, 3)
    fresh.set_evidence("x5", 2)
    fresh.update_beliefs()
    assert observed == posteriors(fresh)
    # And back: the storage grows again, and stays.
    net.clear_all_evidence()
    net.update_beliefs()
    assert posteriors(net) == first
    before = minor_faults()
    net.update_beliefs()
    assert minor_faults() - before < clique_pages // 10



def grid(columns, rows, seed):
    """Three-state nodes g{x}_{y} in a grid, each a child of the node above it and of the one to its
    left: small tables, and a join tree of cliques of about columns + 1 nodes."""
    rng = random.Random(seed)
    spec = []
    for y in range(rows):
        for x in range(columns):
            parents = ([f"g{x}_{y - 1}"] if y else []) + ([f"g{x - 1}_{y}"] if x else [])
            table = []
            for _ in range(3 ** len(parents)):
                row = [rng.uniform(0.05, 1.0) for _ in range(3)]
                table += [v / sum(row) for v in row]
            spec.append((f"g{x}_{y}", 3, parents, table))
    return build(spec)


def test_evidence_changed_before_every_update_takes_fresh_pages_only_where_the_tree_grew(monkeypatch, small_pages):
    """Each update clears the evidence and enters another set, which gives the tree another shape,
    larger or smaller (a whole row observed cuts the grid in two), and answers as a network read afresh
    does. The storage kept from the update before serves it: fresh pages only where its tree outgrew
    the last one (a smaller tree takes none), and the same evidence again takes none. Its clique
    storage (about 56 MB) is more than the C library keeps for itself once freed, so an update that
    took it afresh would fault on every page it writes, as the first update does."""
    monkeypatch.setenv("TOLVA_THREADS", "1")
    columns, rows = 11, 8
    row = {f"g{x}_4": x % 3 for x in range(columns)}
    draws = [{"g2_1": 1, "g4_3": 0}, {}, row, {"g5_0": 2}, {"g7_7": 1, "g3_0": 0}, row, {"g8_1": 0, "g2_6": 1}, {}]
    # The answers of networks read afresh, first: storage goes with the network that took it last.
    answers = []
    for evidence in draws:
        fresh = grid(columns, rows, 4)
        for node, outcome in evidence.items():
            fresh.set_evidence(node, outcome)
        fresh.update_beliefs()
        answers.append(posteriors(fresh))
    del fresh
    net = grid(columns, rows, 4)
    before = minor_faults()
    net.update_beliefs()
    first = minor_faults() - before
    last = None
    for evidence, answer in zip(draws, answers):
        net.clear_all_evidence()
        for node, outcome in evidence.items():
            net.set_evidence(node, outcome)
        before = minor_faults()
        net.update_beliefs()
        faults = minor_faults() - before
        assert posteriors(net) == answer, evidence
        # The row cuts the tree, which the storage of any update before serves.
        assert faults < (first // 20 if evidence is row else first), (evidence, faults, first)
        before = minor_faults()
        net.update_beliefs()
        assert minor_faults() - before < first // 20, evidence


def address_space():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")


def test_networks_updated_in_turn_hold_the_storage_of_the_last_update_only(monkeypatch):
    """Four networks of the same shape, each updated in turn: between updates the process holds the
    storage of the last update, which the next one takes over, not one for each network: its address
    space grows by about what one update needs, not four times that. The storage goes with the network
    that took it last."""
    monkeypatch.setenv("TOLVA_THREADS", "1")
    nets = [grid(11, 8, seed) for seed in range(4)]
    base = address_space()
    nets[0].update_beliefs()
    one = address_space() - base
    assert one > 40 << 20
    for net in nets[1:]:
        net.update_beliefs()
    four = address_space() - base
    assert four < one + one // 4, (one >> 20, four >> 20)
    del net, nets
    assert address_space() - base < one // 4


WORKER_ARENA_PROBE = """
import sys
sys.path[:0] = sys.argv[2:]
from test_join_tree_threads import window
def size():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) >> 10 for l in f if l.startswith("VmSize"))
net = window(int(sys.argv[1]), 10, 3)
before = size()
net.update_beliefs()
print(size() - before)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer's allocator has no arenas and maps its own shadow")
def test_worker_threads_leave_no_address_space_behind():
    """An update on four threads holds afterwards about the address space of one on a single thread: a
    worker that allocated anything on its own thread would leave the allocator an arena of 64 MB,
    reserved for the rest of the process's life (a fresh interpreter, as arenas of earlier threads are
    handed to new ones)."""
    import subprocess
    import sys
    here = os.path.dirname(os.path.abspath(__file__))
    grown = {}
    for threads in ("1", "4"):
        env = dict(os.environ, TOLVA_THREADS=threads)
        run = subprocess.run([sys.executable, "-c", WORKER_ARENA_PROBE, "40", here] + sys.path, env=env,
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stderr[-2000:]
        grown[threads] = int(run.stdout.split()[-1])
    assert grown["4"] < grown["1"] + 48, grown


SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

# One call under an address-space limit of `room` MB beyond what the process maps once its network is
# built (no limit for a negative room). The network holds blocks of an update first: a grid cut by three
# observed rows, then the call cuts it by the middle one only, so that its trees outgrow the blocks kept
# and the pool enlarges them, releases them and maps anew. Prints "answered" and the peak address space
# beyond the start in MB, or "refused" and the code; anything else ends the process.
LIMITED_CALL = """
import random, resource, sys
sys.path[:0] = sys.argv[4:]
import zuvozod as z
from test_join_tree_storage import grid
call, seed, room = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
columns, rows = 6, 80
rng = random.Random(seed)
net = grid(columns, rows, seed)
leaf = "g%d_%d" % (columns - 1, rows - 1)
if call == "value of information":
    net.add_node(z.NodeType.DECISION, "D")
    net.add_node(z.NodeType.UTILITY, "U")
    net.add_arc("D", "U")
    net.add_arc(leaf, "U")
    net.set_node_definition("U", [float(k % 5) for k in range(6)])
def cut(cuts):
    net.clear_all_evidence()
    for y in cuts:
        for x in range(columns):
            net.set_evidence("g%d_%d" % (x, y), rng.randrange(3))
cuts = sorted(rng.sample(range(1, rows - 1), 3))
cut(cuts)
net.update_beliefs()
cut(cuts[1:2])
if call != "value of information":
    net.set_evidence(leaf, rng.randrange(3))
def mapped():
    with open("/proc/self/status") as f:
        return {l.split(":")[0]: int(l.split()[1]) >> 10 for l in f if l.startswith(("VmSize", "VmPeak"))}
start = mapped()["VmSize"]
if room >= 0:
    resource.setrlimit(resource.RLIMIT_AS, ((start + room) << 20, resource.RLIM_INFINITY))
try:
    if call == "update":
        net.update_beliefs()
    elif call == "probability of evidence":
        net.prob_evidence()
    elif call == "most probable explanation":
        net.most_probable_explanation()
    elif call == "value of information":
        voi = z.ValueOfInfo(net)
        voi.add_node("g%d_%d" % (columns // 2, rows // 2))
        voi.set_decision("D")
        voi.update()
    else:
        net.marginalize_node(leaf)
        net.update_beliefs()
    print("answered", mapped()["VmPeak"] - start)
except z.TOLVAException as e:
    print("refused", e.error_code)
"""

LIMITED_CALLS = ["update", "probability of evidence", "most probable explanation", "value of information",
                 "marginalization"]


@pytest.mark.skipif(SANITIZED, reason="under the address sanitizer an address-space limit bounds nothing of ours")
@pytest.mark.parametrize("threads, seed", [("1", 3), ("4", 8)])
def test_every_call_answers_or_refuses_under_an_address_space_limit(threads, seed):
    """Each call, in a process of its own, under limits swept through the band where the kept blocks are
    enlarged, released and mapped anew: from no room beyond what the process maps to the most the call
    took without a limit. Every one answers or refuses -42; none ends its process."""
    import concurrent.futures
    import subprocess
    import sys
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, TOLVA_THREADS=threads)

    def run(call, room):
        out = subprocess.run([sys.executable, "-c", LIMITED_CALL, call, str(seed), str(room), here] + sys.path,
                             env=env, capture_output=True, text=True)
        lines = out.stdout.split("\n")
        return out.returncode, lines[-2] if len(lines) > 1 else "", out.stderr[-2000:]

    rng = random.Random(seed)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as workers:
        free = dict(zip(LIMITED_CALLS, workers.map(lambda call: run(call, -1), LIMITED_CALLS)))
        probes = []
        for call in LIMITED_CALLS:
            status, answer, error = free[call]
            assert status == 0 and answer.startswith("answered"), (call, status, answer, error)
            need = int(answer.split()[1])
            # The first few megabytes, where the smallest trees fail, and a draw across the rest.
            rooms = sorted({0, 1, 2, 3} | {rng.randint(4, need + 4) for _ in range(3)})
            probes += [(call, room) for room in rooms]
        results = list(workers.map(lambda probe: run(*probe), probes))
    for (call, room), (status, answer, error) in zip(probes, results):
        assert status == 0 and (answer.startswith("answered") or answer == "refused -42"), \
            (call, room, status, answer, error)


# A dynamic network of three plate nodes of six outcomes, A -> B -> C, each its own temporal parent of
# order 1, C observed every tenth slice. With a network of `dropped` slices updated and dropped first
# (none for 0), the network of `slices` slices is built, and updated under a limit on the address space
# of what the process maps then, plus `need` MB less what the heap holds free, plus 8 MB for the pieces
# of free heap too small to serve (no limit for a negative need). Prints "answered" and the peak address
# space beyond the start in MB, or "refused" and the code.
AFTER_A_DROP = """
import ctypes, gc, random, resource, sys
sys.path[:0] = sys.argv[4:]
import zuvozod as z
dropped, slices, need = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def shaped(slices):
    rng = random.Random(5)
    net = z.Network()
    names = ["A", "B", "C"]
    for i, n in enumerate(names):
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, n), z.NodeTemporalType.PLATE)
        for k in range(2, 6):
            net.add_outcome(n, "s%d" % k)
        if i:
            net.add_arc(names[i - 1], n)
        net.add_temporal_arc(n, n, 1)
    def rows(count):
        out = []
        for _ in range(count):
            w = [rng.uniform(0.05, 1.0) for _ in range(6)]
            out.extend(x / sum(w) for x in w)
        return out
    for n in names:
        net.set_node_definition(n, rows(len(net.get_node_definition(n)) // 6))
        net.set_node_temporal_definition(n, 1, rows(len(net.get_node_temporal_definition(n, 1)) // 6))
    net.set_slice_count(slices)
    for t in range(0, slices, 10):
        net.set_temporal_evidence("C", t, rng.randrange(6))
    return net
def mapped(key):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) >> 10 for l in f if l.startswith(key + ":"))
class Mallinfo(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                                               "fsmblks", "uordblks", "fordblks", "keepcost")]
mallinfo = ctypes.CDLL(None).mallinfo2
mallinfo.restype = Mallinfo
if dropped:
    big = shaped(dropped)
    big.update_beliefs()
    del big
    gc.collect()
net = shaped(slices)
start = mapped("VmSize")
if need >= 0:
    limit = start + max(0, need - (mallinfo().fordblks >> 20)) + 8
    resource.setrlimit(resource.RLIMIT_AS, (limit << 20, resource.RLIM_INFINITY))
try:
    net.update_beliefs()
    print("answered", mapped("VmPeak") - start)
except z.TOLVAException as e:
    print("refused", e.error_code)
"""


@pytest.mark.skipif(SANITIZED, reason="under the address sanitizer an address-space limit bounds nothing of ours")
@pytest.mark.skipif(not hasattr(ctypes.CDLL(None), "mallinfo2"), reason="the heap's free memory cannot be read")
@pytest.mark.parametrize("threads", ["1", "4"])
def test_an_update_that_fits_in_a_fresh_process_fits_after_a_network_was_dropped(threads):
    """A dynamic network of 12,000 slices is updated and dropped; its heap stays in the address space,
    free, as something above it lives. An update of 1,500 slices then answers under a limit of what the
    process maps once it is built, plus the address space the same update needed in a fresh process,
    less what the heap holds free (and a little for its pieces): the drop's heap serves what the update
    would otherwise map beside it."""
    import subprocess
    import sys
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, TOLVA_THREADS=threads)

    def run(dropped, need):
        out = subprocess.run([sys.executable, "-c", AFTER_A_DROP, str(dropped), "1500", str(need), here] + sys.path,
                             env=env, capture_output=True, text=True)
        assert out.returncode == 0, out.stderr[-2000:]
        return out.stdout.split()

    fresh = run(0, -1)
    assert fresh[0] == "answered", fresh
    need = int(fresh[1])
    assert need > 40, need
    assert run(12000, need)[0] == "answered"
