"""Diagnosis on hepar2 and win95pts (pgmpy's shipped copies), made diagnostic: root nodes are faults
(every outcome but the first), leaves are ranked tests with random costs. Prints the time of one
`DiagNetwork.update` per single-fault code and per multi-fault family, and the time per test outcome.
Then, when the peer environment is there, pyAgrum's LazyPropagation computes the same fault
posteriors (one query per test outcome); once they agree, the ratio ours / peer per test outcome is
printed (below 1: we are faster).

    .venv/bin/python bench/diag_bench.py [path to the peer python, default /work/peers/venv/bin/python]
"""

import json
import os
import random
import subprocess
import sys
import time

import zuvozod as z

HERE = os.path.dirname(os.path.abspath(__file__))


def peer(python, args, request=None):
    result = subprocess.run([python, os.path.join(HERE, "diag_peer.py")] + args, input=request,
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def build(nodes, rng):
    net = z.Network()
    handle = {}
    for node in nodes:
        h = net.add_node(z.NodeType.CPT, node["name"])
        handle[node["name"]] = h
        for i, state in enumerate(node["states"]):
            if i < 2:
                net.set_outcome_id(h, i, state)
            else:
                net.add_outcome(h, state)
        for p in node["parents"]:
            net.add_arc(handle[p], h)
        count = len(node["states"])
        cpt = node["cpt"]
        rows = [cpt[i:i + count] for i in range(0, len(cpt), count)]
        net.set_node_definition(h, [x / sum(row) for row in rows for x in row])
    roots, leaves = [], []
    for node in nodes:
        h = handle[node["name"]]
        if not node["parents"]:
            roots.append(h)
            net.set_node_diag_type(h, z.NodeDiagType.FAULT)
            for o in range(1, len(node["states"])):
                net.set_fault_outcome(h, o, True)
        elif not net.get_children(h):
            leaves.append(h)
            net.set_node_diag_type(h, z.NodeDiagType.OBSERVATION)
            net.set_ranked(h, True)
            net.set_node_cost(h, [rng.uniform(0.5, 5.0)])
    return net, roots, leaves


def timed_update(diag, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        results = diag.update()
        best = min(best, time.perf_counter() - start)
    return best, results


def main(peer_python):
    have_peer = os.path.exists(peer_python)
    if not have_peer:
        print(f"note: no peer environment at {peer_python}; pgmpy's networks and the peer part are skipped")
        return
    rng = random.Random(19)
    for name in ("hepar2", "win95pts"):
        nodes = peer(peer_python, ["dump", name])
        net, roots, leaves = build(nodes, rng)
        diag = z.DiagNetwork(net)
        diag.set_entropy_cost_ratio(0.3)
        outcomes = sum(net.get_outcome_count(t) for t in leaves)
        print(f"{name}: {len(nodes)} nodes, {diag.get_fault_count()} faults on {len(roots)} roots, "
              f"{len(leaves)} tests with {outcomes} outcomes")
        pursued = diag.get_pursued_fault()
        fault_node = diag.get_fault_node(pursued)
        for code in (z.SingleFaultAlgorithmType.PROB_CHANGE, z.SingleFaultAlgorithmType.CROSSENTROPY,
                     z.SingleFaultAlgorithmType.NORM_CROSSENTROPY):
            diag.set_pursued_fault(pursued)
            diag.set_single_fault_algorithm(code)
            seconds, results = timed_update(diag)
            print(f"  {code.name:<26} update {seconds * 1e3:8.1f} ms   {seconds / outcomes * 1e6:8.1f} us per test outcome")
        single = results
        # Two faults on different roots, the two most likely.
        faults = sorted(range(diag.get_fault_count()), key=lambda i: -diag.get_fault(i).probability)
        two = [faults[0]] + [i for i in faults if diag.get_fault_node(i) != diag.get_fault_node(faults[0])][:1]
        diag.set_pursued_faults(two)
        for code in (z.MultiFaultAlgorithmType.MAX_PROB_CHANGE, z.MultiFaultAlgorithmType.MARGINAL_1,
                     z.MultiFaultAlgorithmType.INDEPENDENCE_AT_LEAST_ONE,
                     z.MultiFaultAlgorithmType.DEPENDENCE_AT_LEAST_ONE):
            diag.set_multi_fault_algorithm(code)
            seconds, _ = timed_update(diag, repeats=1)
            print(f"  {code.name:<26} update {seconds * 1e3:8.1f} ms   {seconds / outcomes * 1e6:8.1f} us per test outcome")

        # The peer: the pursued fault node's posterior under each test outcome.
        names = {h: net.get_node_id(h) for h in leaves}
        queries = [[names[o.node], k] for o in single.observations for k in range(len(o.observation_priors))]
        request = json.dumps({"network": name, "fault": net.get_node_id(fault_node), "queries": queries})
        answer = peer(peer_python, ["posteriors"], request)
        fault_outcome = diag.get_fault_outcome(pursued)
        ours = [o.fault_posteriors[k] for o in single.observations for k in range(len(o.observation_priors))]
        theirs = [p[fault_outcome] for p in answer["posteriors"]]
        diff = max(abs(a - b) for a, b in zip(ours, theirs))
        print(f"  agreement with the peer: max |diff| {diff:.2e} over {len(queries)} test outcomes")
        diag.set_pursued_fault(pursued)
        diag.set_single_fault_algorithm(z.SingleFaultAlgorithmType.PROB_CHANGE)
        seconds, _ = timed_update(diag)
        per_outcome = seconds / outcomes * 1e6
        print(f"  peer LazyPropagation: {answer['fresh_us']:.1f} us per test outcome (fresh engine), "
              f"{answer['reused_us']:.1f} us (engine reused)")
        print(f"  ratio ours / peer: {per_outcome / answer['fresh_us']:.2f} (fresh), "
              f"{per_outcome / answer['reused_us']:.2f} (reused)")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/work/peers/venv/bin/python")
