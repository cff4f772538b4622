"""Most probable explanation: its time beside one exact update (LAURITZEN) and beside pyAgrum's exact
MPE (LazyPropagation.mpe), with five evidence nodes drawn from a forward sample.

    .venv/bin/python bench/mpe_bench.py [repeat]

Networks: alarm, hailfinder and win95pts (pgmpy's shipped files, read with pgmpy, as sampling_bench
does). The peer comes from the peer environment (/work/peers/venv, or PEER_SITE); without pyAgrum its
column is skipped with a note (pyAgrum 3.3.1 answers "Empty tensor" on all three). Times are the best
of `repeat` runs (default 5). Each network also checks the answer: the returned states are scored in
a copy of the network as a product of table entries, against the reported P(m|e) P(e), and no
change of a single node may raise that joint; the peer's states, when it answers, are scored alike.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sampling_bench import evidence_for, gum, peer_network, pgmpy, shipped  # noqa: E402
from test_network_analyses import build  # noqa: E402
from timing import best_of, best_with_result  # noqa: E402

from zuvozod import BayesianAlgorithmType as A  # noqa: E402

REPEAT = int(sys.argv[1]) if len(sys.argv) > 1 else 5


def update(net):
    net.set_bayesian_algorithm(A.LAURITZEN)
    net.update_beliefs()


class Scorer:
    """P(x, e) of full assignments, read from a copy of our network as the probability of that
    evidence (every node observed: a product of table entries)."""

    def __init__(self, net):
        self.net = type(net)()
        self.net.read_string(net.write_string())
        self.net.set_relevance_enabled(False)

    def joint(self, assignment):
        self.net.clear_all_evidence()
        for node, state in assignment.items():
            self.net.set_evidence(node, state)
        return self.net.prob_evidence()

    def improving_flips(self, assignment, outcomes, free):
        """Single-node changes of the free nodes that raise P(x, e): none for a most probable state."""
        base = self.joint(assignment)
        count = 0
        for node in free:
            for s in range(outcomes[node]):
                if s != assignment[node] and self.joint({**assignment, node: s}) > base * (1 + 1e-9):
                    count += 1
        return count


def peer_mpe(bn, evidence):
    def run():
        ie = gum.LazyPropagation(bn)
        ie.setEvidence(evidence)
        return ie.mpe()
    try:
        seconds, inst = best_with_result(run, REPEAT)
    except Exception as e:  # the peer fails on some networks; that is reported, not fatal
        return None, None, str(e).splitlines()[0][:60]
    return seconds, {inst.variable(i).name(): inst.val(i) for i in range(inst.nbrDim())}, None


def main():
    if not pgmpy:
        print("note: pgmpy not found, the shipped networks cannot be read")
        return
    if not gum:
        print("note: pyAgrum not found, the peer column is skipped")
    print(f"best of {REPEAT}; 5 evidence nodes; MPE / update = our MPE time over one exact update")
    for name in ("alarm", "hailfinder", "win95pts"):
        nodes = shipped(name)
        evidence = evidence_for(nodes, 7)
        net = build(nodes)
        for node, state in evidence.items():
            net.set_evidence(node, state)
        t_update = best_of(lambda: update(net), REPEAT)
        t_mpe, r = best_with_result(net.most_probable_explanation, REPEAT)
        ours = dict(evidence)
        ours.update({nodes[h][0]: s for h, s in zip(r.mpe_nodes, r.mpe_states)})
        scorer = Scorer(net)
        mine = scorer.joint(ours)
        flips = scorer.improving_flips(ours, {n[0]: n[1] for n in nodes}, [nodes[h][0] for h in r.mpe_nodes])
        print(f"{name} ({len(nodes)} nodes): update {t_update * 1e3:.3f} ms, MPE {t_mpe * 1e3:.3f} ms, "
              f"MPE / update {t_mpe / t_update:.2f}")
        print(f"  P(m|e) {r.prob_m1e:.6g}, P(e) {r.prob_e:.6g}; P(m, e) of the states {mine:.6g} "
              f"(reported {r.prob_m1e * r.prob_e:.6g}); single-node changes that improve it: {flips}")
        if gum:
            t_peer, theirs, error = peer_mpe(peer_network(nodes), evidence)
            if t_peer is None:
                print(f"  pyAgrum MPE failed: {error}")
            else:
                agree = "same states" if theirs == ours else f"{sum(theirs[v] != ours[v] for v in ours)} nodes differ"
                print(f"  pyAgrum MPE {t_peer * 1e3:.3f} ms, ours / peer {t_mpe / t_peer:.2f}; "
                      f"its P(m, e) {scorer.joint(theirs):.6g} ({agree})")


if __name__ == "__main__":
    main()
