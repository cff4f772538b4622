"""One target in a network with zeros: the time of an exact update (LAURITZEN) with one target beside
the same update without targets, on a network as it ships and with a share of its rows given a zero.

    PYTHONPATH=build/dev .venv/bin/python bench/targets_zeros_bench.py /tmp/andes.bif [repeat] [draws]

The network file (XMLBIF) comes from bench/andes_network.py, run once with the peer environment; this
script needs only the module. With zeros, 20% of the rows (drawn with a fixed seed) get one positive
entry set to 0 and the rest of the row scaled to sum 1 (in a binary network such a row is
deterministic). Each draw (default 3) observes 20 nodes at the outcomes of a forward sample, so that
the evidence is possible, then updates once without targets and once with each other node as the only
target. A target drops the parts of the network it does not need; with zeros, the evidence those
parts hold must be shown possible before the update may leave it out, which is what the columns of
one target measure. Times are per update in ms, the best of `repeat` runs (default 3): without
targets, one target on average over the nodes, and the slowest one target; the ratio is the time
without targets over the average one (what one target saves).
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_of  # noqa: E402

import zuvozod as z  # noqa: E402

PATH = sys.argv[1] if len(sys.argv) > 1 else "/tmp/andes.bif"
REPEAT = int(sys.argv[2]) if len(sys.argv) > 2 else 3
DRAWS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
ZERO_SHARE = 0.2
OBSERVED = 20


def read(zeros):
    net = z.Network()
    net.read_file(PATH)
    if zeros:
        rng = random.Random(1)
        for h in net.get_all_nodes():
            k = net.get_outcome_count(h)
            table = net.get_node_definition(h)
            for start in range(0, len(table), k):
                if rng.random() >= ZERO_SHARE:
                    continue
                row = table[start:start + k]
                # The entry dropped is never the row's only positive one.
                positive = [i for i, x in enumerate(row) if x > 0]
                if len(positive) < 2:
                    continue
                row[rng.choice(positive)] = 0.0
                total = sum(row)
                table[start:start + k] = [x / total for x in row]
            net.set_node_definition(h, table)
    return net


def forward_sample(net, rng):
    order, placed, state = [], set(), {}
    nodes = net.get_all_nodes()
    while len(order) < len(nodes):
        for h in nodes:
            if h not in placed and all(p in placed for p in net.get_parents(h)):
                placed.add(h)
                order.append(h)
    for h in order:
        k = net.get_outcome_count(h)
        row = 0
        for p in net.get_parents(h):
            row = row * net.get_outcome_count(p) + state[p]
        weights = net.get_node_definition(h)[row * k:(row + 1) * k]
        state[h] = rng.choices(range(k), weights)[0]
    return state


def main():
    print(f"{'network':<14} {'no targets ms':>14} {'one target ms':>14} {'slowest ms':>11} {'ratio':>6}")
    for zeros in (False, True):
        net = read(zeros)
        rng = random.Random(7)
        whole = one = slowest = 0.0
        count = 0
        for _ in range(DRAWS):
            sample = forward_sample(net, rng)
            nodes = net.get_all_nodes()
            observed = rng.sample(nodes, OBSERVED)
            net.clear_all_evidence()
            net.clear_all_targets()
            for h in observed:
                net.set_evidence(h, sample[h])
            first = observed[0]

            def update():
                # A change of evidence invalidates the values, so every run updates anew.
                net.clear_evidence(first)
                net.set_evidence(first, sample[first])
                net.update_beliefs()

            whole += best_of(update, REPEAT)
            worst = 0.0
            for target in nodes:
                if target in observed:
                    continue
                net.clear_all_targets()
                net.set_target(target, True)
                t = best_of(update, REPEAT)
                one += t
                worst = max(worst, t)
                count += 1
            net.clear_all_targets()
            slowest += worst
        average = one / count
        name = "andes, zeros" if zeros else "andes"
        print(f"{name:<14} {whole / DRAWS * 1e3:>14.3f} {average * 1e3:>14.3f} {slowest / DRAWS * 1e3:>11.3f} "
              f"{whole / DRAWS / average:>6.1f}")


if __name__ == "__main__":
    main()
