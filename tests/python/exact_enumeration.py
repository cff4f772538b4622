"""Exact answers for small discrete networks: every configuration enumerated in fractions.

A network is a list of nodes, each a dict with "id", "k" (its outcome count), "parents" (ids) and "table"
(rows of k doubles, parents first in parent order, the last parent varying fastest). Each row is read
divided by its exact sum, as inference reads it."""

import itertools
from fractions import Fraction


def node(id, k, parents, table):
    return {"id": id, "k": k, "parents": parents, "table": table}


def divided_rows(x):
    """The node's rows, each divided by its exact sum."""
    k = x["k"]
    out = []
    for i in range(0, len(x["table"]), k):
        exact = [Fraction(v) for v in x["table"][i:i + k]]
        total = sum(exact)
        out.append([v / total for v in exact])
    return out


def enumerate_exact(nodes, evidence, likelihoods, controls=None):
    """(posterior of every node, P(e), P(most probable configuration | e)), all fractions; the posteriors
    and the last figure are None when P(e) is 0. The likelihoods are taken as the exact values of the
    doubles given. A controlled node is cut from its parents and certain of its outcome."""
    controls = controls or {}
    ids = [x["id"] for x in nodes]
    sizes = {x["id"]: x["k"] for x in nodes}
    rows = {x["id"]: divided_rows(x) for x in nodes}
    weights = {h: [Fraction(v) for v in w] for h, w in likelihoods.items()}
    fixed = dict(evidence, **controls)
    marginal = {h: [Fraction(0)] * sizes[h] for h in ids}
    total = best = Fraction(0)
    for states in itertools.product(*([fixed[h]] if h in fixed else range(sizes[h]) for h in ids)):
        a = dict(zip(ids, states))
        p = Fraction(1)
        for x in nodes:
            if x["id"] in controls:
                continue
            row = 0
            for parent in x["parents"]:
                row = row * sizes[parent] + a[parent]
            p *= rows[x["id"]][row][a[x["id"]]]
            if p == 0:
                break
        for h, w in weights.items():
            p *= w[a[h]]
        if p == 0:
            continue
        total += p
        best = max(best, p)
        for h in ids:
            marginal[h][a[h]] += p
    if total == 0:
        return None, total, None
    return {h: [m / total for m in marginal[h]] for h in ids}, total, best / total
