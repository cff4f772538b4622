"""Peak memory of exact inference on public networks (diabetes, mildew, munin1, pigs) beside another
library's (the LazyPropagation of pyAgrum): the growth of the peak resident set while the network is
read and one update without evidence runs, each network in a process of its own, with the total entries
of both join trees' cliques. Our side is bench/jointree_memory_bench; pyAgrum is measured once with
makeInference alone (it computes posteriors lazily) and once with every posterior read, which is what
our update computes. Ours is measured with the default triangulation and again with the network
property QUV_TRIANG_HEUR set to 2 (fewest fill-in edges first).

Run it with a Python that has pyagrum and pgmpy (the peer environment, not a dependency of this
project):
    cmake -DTOLVA_BUILD_BENCH=ON build/dev && cmake --build build/dev --target jointree_memory_bench
    /work/peers/venv/bin/python bench/jointree_memory_peer.py build/dev/bench/jointree_memory_bench
The networks are pgmpy's shipped BIF files, which pyAgrum writes as Hugin NET files for both sides to
read. Without pyagrum and pgmpy only munin1 is measured, from tests/python/data/formats, and only ours.
"""

import gzip
import pathlib
import subprocess
import sys
import tempfile

NETWORKS = ["diabetes", "mildew", "munin1", "pigs"]
REPOSITORY = pathlib.Path(__file__).resolve().parent.parent

PEER = r"""
import math, sys, time
import pyagrum as gum

def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1])

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS:")
start = time.perf_counter()
bn = gum.loadBN(sys.argv[1])
ie = gum.LazyPropagation(bn)
ie.makeInference()
if sys.argv[2] == "all":
    for node in bn.nodes():
        ie.posterior(node)
elapsed = time.perf_counter() - start
peak = status("VmHWM:")
jt = ie.junctionTree()
entries = sum(math.prod(bn.variable(v).domainSize() for v in jt.clique(c)) for c in jt.nodes())
print((peak - base) / 1024.0, elapsed, jt.size(), entries)
"""


def write_networks(folder):
    """Hugin NET files of the networks: pyAgrum's writing of pgmpy's shipped files, or the repository's
    munin1 when the peer libraries are missing. Returns {name: path}."""
    try:
        import pgmpy
        import pyagrum as gum
    except ImportError:
        path = folder / "munin1.net"
        path.write_bytes(gzip.open(REPOSITORY / "tests/python/data/formats/munin1.agrum.net.gz").read())
        return {"munin1": path}
    shipped = pathlib.Path(pgmpy.__file__).parent / "utils" / "example_models"
    files = {}
    for name in NETWORKS:
        bif = folder / f"{name}.bif"
        bif.write_bytes(gzip.open(shipped / f"{name}.bif.gz").read())
        files[name] = folder / f"{name}.net"
        gum.saveBN(gum.loadBN(str(bif)), str(files[name]))
    return files


def ours(bench, path, heuristic=None):
    """(peak MB, seconds, cliques, clique entries) of our read and update; entries -1 when the join
    tree outgrew the default limit and the update solved the nodes in groups."""
    options = ["--heuristic", heuristic] if heuristic else []
    out = subprocess.run([bench, *options, str(path)], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    fields = out[-1].split()
    return float(fields[3]), float(fields[4]), int(fields[6]), int(fields[7])


def peer(path, mode):
    out = subprocess.run([sys.executable, "-c", PEER, str(path), mode], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2]), int(out[3])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        files = write_networks(pathlib.Path(folder))
        try:
            import pyagrum  # noqa: F401
            compare = True
        except ImportError:
            compare = False
        print(f"{'network':10} {'ours (MB)':>10} {'s':>6} {'cliques':>8} {'clique entries':>15}"
              f" {'heur. 2 (MB)':>12} {'clique entries':>15}", end="")
        if compare:
            print(f" {'pyAgrum (MB)':>13} {'s':>6} {'all post. (MB)':>15} {'s':>6} {'cliques':>8}"
                  f" {'clique entries':>15} {'ratio':>6} {'ratio all':>9}", end="")
        print()
        for name, path in files.items():
            mb, seconds, cliques, entries = ours(bench, path)
            mb2, _, _, entries2 = ours(bench, path, "2")
            shown = str(entries2) if entries2 >= 0 else "in groups"
            print(f"{name:10} {mb:10.1f} {seconds:6.2f} {cliques:8d} {entries:15d} {mb2:12.1f} {shown:>15}",
                  end="")
            if compare:
                lazy = peer(path, "lazy")
                full = peer(path, "all")
                print(f" {lazy[0]:13.1f} {lazy[1]:6.2f} {full[0]:15.1f} {full[1]:6.2f} {lazy[2]:8d}"
                      f" {lazy[3]:15d} {mb / lazy[0]:6.2f} {mb / full[0]:9.2f}", end="")
            print(flush=True)
    print("MB: growth of the peak resident set (MiB) while reading the file and running one update; "
          "s: the same, in seconds; ratio: ours (default triangulation) / pyAgrum's.")


if __name__ == "__main__":
    main()
