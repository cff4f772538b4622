"""Replays the networks that jointree_bench wrote with another library's exact inference (the
LazyPropagation of pyAgrum) after checking that both give the same posteriors and P(e), and prints
the time ratios (ours / peer; below 1 means we are faster). The peer is timed with a fresh engine per
call, which is what our update does, and with one engine kept across calls; its times include the
Python calls that read every posterior, ours are taken inside the engine.

Run it with a Python that has pyagrum installed in a throwaway environment; it is not a dependency
of this project:
    python3 -m venv /tmp/peer && /tmp/peer/bin/pip install pyagrum
    build/bench/bench/jointree_bench /tmp/jt && /tmp/peer/bin/python bench/jointree_peer.py /tmp/jt
"""

import glob
import os
import sys
import time

import pyagrum as gum


def read(path):
    nodes, evidence, posterior, pe, times = [], {}, {}, None, None
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "node":
                nodes.append((int(parts[1]), int(parts[2]), [int(x) for x in parts[3:]]))
            elif parts[0] == "cpt":
                nodes[-1] = nodes[-1] + ([float(x) for x in parts[1:]],)
            elif parts[0] == "evidence":
                evidence[int(parts[1])] = int(parts[2])
            elif parts[0] == "posterior":
                posterior[int(parts[1])] = [float(x) for x in parts[2:]]
            elif parts[0] == "pe":
                pe = float(parts[1])
            elif parts[0] == "time":
                times = (float(parts[1]), float(parts[2]))
    return nodes, evidence, posterior, pe, times


def build(nodes):
    bn = gum.BayesNet()
    k = {}
    for h, outcomes, parents, cpt in nodes:
        bn.add(gum.LabelizedVariable(f"n{h}", f"n{h}", outcomes))
        k[h] = outcomes
    for h, outcomes, parents, cpt in nodes:
        for p in parents:
            bn.addArc(f"n{p}", f"n{h}")
    for h, outcomes, parents, cpt in nodes:
        rows = len(cpt) // outcomes
        table = bn.cpt(f"n{h}")
        for r in range(rows):
            # Our rows run over the parent configurations with the last parent fastest.
            config, rest = {}, r
            for p in reversed(parents):
                config[f"n{p}"] = rest % k[p]
                rest //= k[p]
            table[config] = cpt[r * outcomes:(r + 1) * outcomes]
    return bn


def per_call(repeats, call):
    start = time.perf_counter()
    for _ in range(repeats):
        call()
    return (time.perf_counter() - start) / repeats * 1e6


def main(directory):
    print(f"{'nodes':>6} {'max |diff|':>11} {'P(e) rel diff':>14} {'ours upd us':>12} {'peer upd us':>12} "
          f"{'ratio':>6} {'peer reused us':>15} {'ratio':>6} {'peer msgs us':>13} {'ratio':>6} {'ours P(e) us':>13} {'peer P(e) us':>13} {'ratio':>6}")
    for path in sorted(glob.glob(os.path.join(directory, "jt_*.txt")), key=lambda p: int(p.split("_")[-1][:-4])):
        nodes, evidence, posterior, pe, (ours_update, ours_pe) = read(path)
        bn = build(nodes)
        names = [f"n{h}" for h, *_ in nodes]
        ev = {f"n{h}": s for h, s in evidence.items()}

        def update():
            ie = gum.LazyPropagation(bn)
            ie.setEvidence(ev)
            ie.makeInference()
            return [ie.posterior(n).tolist() for n in names]

        engine = gum.LazyPropagation(bn)

        def update_reused():
            # The peer keeps its junction tree between calls; only the evidence is entered again.
            engine.eraseAllEvidence()
            engine.setEvidence(ev)
            engine.makeInference()
            return [engine.posterior(n).tolist() for n in names]

        def inference_only():
            # A lower bound for the peer: messages only, no posterior read back.
            ie = gum.LazyPropagation(bn)
            ie.setEvidence(ev)
            ie.makeInference()

        def prob():
            ie = gum.LazyPropagation(bn)
            ie.setEvidence(ev)
            return ie.evidenceProbability()

        peer = update()
        diff = max(abs(a - b) for (h, *_), row in zip(nodes, peer) for a, b in zip(posterior[h], row))
        peer_pe = prob()
        rel = abs(peer_pe - pe) / pe
        if diff > 1e-9 or rel > 1e-9:
            print(f"{path}: posteriors or P(e) disagree (max diff {diff}, P(e) {pe} vs {peer_pe})")
            return 1
        repeats = 20 if len(nodes) >= 1000 else 100
        peer_update = per_call(repeats, update)
        peer_pe_time = per_call(repeats, prob)
        peer_reused = per_call(repeats, update_reused)
        peer_messages = per_call(repeats, inference_only)
        print(f"{len(nodes):>6} {diff:>11.2e} {rel:>14.2e} {ours_update:>12.1f} {peer_update:>12.1f} "
              f"{ours_update / peer_update:>6.2f} {peer_reused:>15.1f} {ours_update / peer_reused:>6.2f} {peer_messages:>13.1f} {ours_update / peer_messages:>6.2f} {ours_pe:>13.1f} {peer_pe_time:>13.1f} {ours_pe / peer_pe_time:>6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
