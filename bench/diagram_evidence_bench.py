"""Influence diagrams with and without evidence below the first decision: figures, not a test.

The diagrams are make_wide_diagram's (tests/python/random_diagrams.py): three or four decisions in a
chain among 40 to 60 chance nodes, each decision observing up to two of them, two or three utilities. Each
is solved three ways: without evidence, with an outcome entered on a chance node below the first
decision that no decision observes, and with likelihoods (0.9 on that outcome, 0.3 on the others) on
the same node. For each it prints the scenarios policy evaluation enumerates (the product of the
outcome counts of the nodes that index some value), the time of policy evaluation and the time of a
value of information (the first chance node observed before the last decision), each the best of
three runs, and the ratio of each figure to the one without evidence. The last lines give, per kind
of evidence, the geometric mean and the largest of the ratios.

Run with a Python that sees the module, e.g. from the checkout:
    PYTHONPATH=build/dev .venv/bin/python bench/diagram_evidence_bench.py [first seed] [seed count]
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from random_diagrams import evidence_below_first_decision, make_wide_diagram  # noqa: E402
from timing import best_with_result  # noqa: E402
from zuvozod import Network, NodeType, TOLVAException, ValueOfInfo  # noqa: E402

KINDS = {"chance": NodeType.CPT, "decision": NodeType.DECISION, "utility": NodeType.UTILITY}


def build(diagram):
    net = Network()
    for name in diagram["order"]:
        node = diagram["nodes"][name]
        net.add_node(KINDS[node["kind"]], name)
        if node["kind"] != "utility":
            for k in range(2, node["states"]):
                net.add_outcome(name, "s%d" % k)
        for p in node["parents"]:
            net.add_arc(p, name)
        if node["kind"] != "decision":
            net.set_node_definition(name, node["table"])
    return net


def enter(net, evidence, form):
    for name, outcome in evidence.items():
        if form == "outcome":
            net.set_evidence(name, outcome)
        elif form == "likelihoods":
            states = net.get_outcome_count(name)
            net.set_virtual_evidence(name, [0.9 if k == outcome else 0.3 for k in range(states)])


def scenarios(net):
    indexing = set()
    for name in net.get_all_node_ids():
        if net.is_value_valid(name):
            indexing.update(net.get_value_indexing_parent_ids(name))
    count = 1
    for name in indexing:
        count *= net.get_outcome_count(name)
    return count


def measure(diagram, evidence, form):
    """(scenarios, policy evaluation seconds, value of information seconds), None when refused."""
    net = build(diagram)
    enter(net, evidence, form)
    try:
        solve, _ = best_with_result(net.update_beliefs)
    except TOLVAException:
        return None
    count = scenarios(net)
    chance = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] == "chance"]
    voi = ValueOfInfo(net)
    voi.add_node(chance[0])
    voi.set_decision(diagram["decisions"][-1])
    value, _ = best_with_result(voi.update)
    return count, solve, value


def main(first, count):
    forms = ("outcome", "likelihoods")
    print("seed  nodes  decisions  evidence | scenarios  policy ms  voi ms | per form: scenarios, policy ms, "
          "voi ms (ratio to no evidence)")
    ratios = {form: [] for form in forms}
    for seed in range(first, first + count):
        diagram = make_wide_diagram(seed)
        evidence = evidence_below_first_decision(diagram, random.Random(seed))
        if not evidence:
            continue
        base = measure(diagram, {}, "none")
        entered = ",".join("%s=%d" % kv for kv in evidence.items())
        line = "%4d  %5d  %9d  %-8s | %9d  %9.2f  %6.1f |" % (
            seed, len(diagram["order"]), len(diagram["decisions"]), entered, base[0], base[1] * 1e3, base[2] * 1e3)
        for form in forms:
            got = measure(diagram, evidence, form)
            if got is None:
                line += "  %s refused |" % form
                continue
            r = [g / b for g, b in zip(got, base)]
            ratios[form].append(r)
            line += "  %d %.2f %.1f (%.1fx %.1fx %.1fx) |" % (got[0], got[1] * 1e3, got[2] * 1e3, *r)
        print(line)
    for form in forms:
        rows = ratios[form]
        if not rows:
            continue
        mean = [math.exp(sum(math.log(r[i]) for r in rows) / len(rows)) for i in range(3)]
        top = [max(r[i] for r in rows) for i in range(3)]
        print("%-11s geometric mean of ratios: scenarios %.2fx, policy %.2fx, voi %.2fx; "
              "largest: %.2fx, %.2fx, %.2fx" % (form, *mean, *top))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 0, int(sys.argv[2]) if len(sys.argv) > 2 else 20)
