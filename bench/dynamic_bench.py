"""Times update_beliefs on hidden Markov models of 200 and 1,000 slices (2 to 4 hidden states, an
observation in every slice) beside a numpy forward-backward of the same model and, for 200 slices,
pgmpy's DBNInference answering one smoothing query, and prints milliseconds and ratios (ours / peer;
below 1 we are faster). Every answer is checked against forward-backward.

Run with the project's Python:
    .venv/bin/python bench/dynamic_bench.py
The pgmpy half runs in another Python (TOLVA_PEER_PYTHON, default /work/peers/venv/bin/python); without
it the pgmpy column is skipped.
"""

import json
import os
import pathlib
import subprocess

import numpy as np

import zuvozod as z
from timing import best_of, best_with_result

ROOT = pathlib.Path(__file__).resolve().parents[1]
PEER = os.environ.get("TOLVA_PEER_PYTHON", "/work/peers/venv/bin/python")
REPEATS = 20


def rows(rng, r, c):
    t = rng.uniform(0.05, 1.0, size=(r, c))
    return t / t.sum(axis=1, keepdims=True)


def model(seed, states, slices):
    rng = np.random.default_rng(seed)
    observed = 3
    return {"prior": rows(rng, 1, states)[0].tolist(), "transition": rows(rng, states, states).tolist(),
            "emission": rows(rng, states, observed).tolist(),
            "observations": rng.integers(0, observed, size=slices).tolist(), "target": slices // 2}


def network(m):
    net = z.Network()
    n = len(m["prior"])
    x = net.add_node(z.NodeType.CPT, "X")
    e = net.add_node(z.NodeType.CPT, "E")
    for h, count in ((x, n), (e, len(m["emission"][0]))):
        for k in range(2, count):
            net.add_outcome(h, "s%d" % k)
        net.set_node_temporal_type(h, z.NodeTemporalType.PLATE)
    net.add_arc(x, e)
    net.set_node_definition(x, m["prior"])
    net.set_node_definition(e, list(np.ravel(m["emission"])))
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, list(np.ravel(m["transition"])))
    net.set_slice_count(len(m["observations"]))
    for s, o in enumerate(m["observations"]):
        net.set_temporal_evidence(e, s, o)
    return net, x


def forward_backward(m):
    prior, transition, emission = (np.array(m[k]) for k in ("prior", "transition", "emission"))
    obs = m["observations"]
    T = len(obs)
    alpha = np.zeros((T, len(prior)))
    a = prior * emission[:, obs[0]]
    alpha[0] = a / a.sum()
    scale = np.zeros(T)
    scale[0] = a.sum()
    for t in range(1, T):
        a = (alpha[t - 1] @ transition) * emission[:, obs[t]]
        scale[t] = a.sum()
        alpha[t] = a / scale[t]
    posterior = np.zeros_like(alpha)
    posterior[-1] = alpha[-1]
    beta = np.ones(len(prior))
    for t in range(T - 2, -1, -1):
        beta = transition @ (emission[:, obs[t + 1]] * beta) / scale[t + 1]
        p = alpha[t] * beta
        posterior[t] = p / p.sum()
    return posterior


def main():
    cases = [(seed, states, slices) for slices in (200, 1000) for seed, states in ((1, 2), (2, 3), (3, 4))]
    models = [model(*c) for c in cases]
    peer = None
    if os.path.exists(PEER):
        wanted = [m for m, c in zip(models, cases) if c[2] == 200]
        out = subprocess.run([PEER, str(ROOT / "bench" / "dynamic_peer.py")], input=json.dumps(wanted),
                             capture_output=True, text=True, check=True)
        peer = iter(json.loads(out.stdout))
    else:
        print("pgmpy half skipped: no peer Python at", PEER)
    print(f"{'slices':>6} {'states':>6} {'ours ms':>9} {'numpy FB ms':>12} {'ours/numpy':>10} "
          f"{'pgmpy ms':>9} {'ours/pgmpy':>10}")
    for (seed, states, slices), m in zip(cases, models):
        net, x = network(m)
        ours = best_of(net.update_beliefs, REPEATS)
        numpy_time, posterior = best_with_result(lambda: forward_backward(m), REPEATS)
        rows_ = np.array(net.get_node_value(x)).reshape(slices, states)
        assert np.abs(rows_ - posterior).max() < 1e-9
        line = f"{slices:>6} {states:>6} {ours * 1e3:>9.3f} {numpy_time * 1e3:>12.3f} {ours / numpy_time:>10.2f}"
        if peer is not None and slices == 200:
            p = next(peer)
            assert np.abs(np.array(p["posterior"]) - posterior[m["target"]]).max() < 1e-9
            line += f" {p['seconds'] * 1e3:>9.1f} {ours / p['seconds']:>10.4f}"
        print(line)


if __name__ == "__main__":
    main()
