"""Times a two-node dynamic chain (plate nodes X -> Y, X -> X of order 1, Y observed in every fifth
slice) at 50, 200 and 800 slices: update_beliefs, unroll, and update_beliefs of a plain static chain
of the same unrolled shape built directly. Prints milliseconds, best of several repeats.

Run with the project's Python:
    .venv/bin/python bench/dynamic_chain_bench.py
To compare builds of the module, interleaved (one child process per build and round, best over the
rounds), name their directories:
    .venv/bin/python bench/dynamic_chain_bench.py --builds /path/a/build /path/b/build [--rounds 7]
"""

import argparse
import json

from interleaved import compare, report
from timing import best_of

SLICES = (50, 200, 800)
REPEATS = 20


def dynamic_chain(z, slices):
    net = z.Network()
    x = net.add_node(z.NodeType.CPT, "X")
    y = net.add_node(z.NodeType.CPT, "Y")
    for h in (x, y):
        net.set_node_temporal_type(h, z.NodeTemporalType.PLATE)
    net.add_arc(x, y)
    net.set_node_definition(x, [0.6, 0.4])
    net.set_node_definition(y, [0.8, 0.2, 0.3, 0.7])
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, [0.9, 0.1, 0.25, 0.75])
    net.set_slice_count(slices)
    for s in range(0, slices, 5):
        net.set_temporal_evidence(y, s, s % 2)
    return net


def plain_chain(z, slices):
    """The unrolled shape as an ordinary network: X_0 -> X_1 -> ..., X_s -> Y_s, the same evidence."""
    net = z.Network()
    xs = []
    for s in range(slices):
        x = net.add_node(z.NodeType.CPT, "X_%d" % s)
        y = net.add_node(z.NodeType.CPT, "Y_%d" % s)
        net.add_arc(x, y)
        if xs:
            net.add_arc(xs[-1], x)
            net.set_node_definition(x, [0.9, 0.1, 0.25, 0.75])
        else:
            net.set_node_definition(x, [0.6, 0.4])
        net.set_node_definition(y, [0.8, 0.2, 0.3, 0.7])
        if s % 5 == 0:
            net.set_evidence(y, s % 2)
        xs.append(x)
    return net


def measure():
    """Seconds per case of the module on sys.path, as a dict."""
    import zuvozod as z

    out = {}
    for slices in SLICES:
        net = dynamic_chain(z, slices)
        out["update %d" % slices] = best_of(net.update_beliefs, REPEATS)
        out["unroll %d" % slices] = best_of(net.unroll, REPEATS)
        plain = plain_chain(z, slices)
        out["plain %d" % slices] = best_of(plain.update_beliefs, REPEATS)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--builds", nargs="*", help="module build directories to compare, interleaved")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure()))
        return
    builds = args.builds or [None]
    report(builds, compare(builds, __file__, rounds=args.rounds if args.builds else 1))


if __name__ == "__main__":
    main()
