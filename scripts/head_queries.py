"""The seeded generators' queries, run on whichever build of zuvozod is first on the path, and the
comparison of two such runs. scripts/compare-heads.sh drives it; run alone:

    python scripts/head_queries.py run OUT.jsonl [--jobs N] [--only PREFIX] [--seeds N]   answers of this build
    python scripts/head_queries.py compare BASE.jsonl HEAD.jsonl [--messages]  what moved between two runs

A run is a list of tasks, a (family, seed) each. A task builds its models from its seed with the suite's
own generators (tests/python), asks them every query their kind answers and writes one record per
answer: the numbers, texts and codes the module gave, or the refusal (code and text). Tasks run in
worker processes; a worker that crashes or runs past its time costs its task a record saying so, not the
run.
"""

import argparse
import hashlib
import inspect
import json
import math
import os
import random
import selectors
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), "tests", "python")
TASK_SECONDS = 240
# Under the address sanitizer, whose shadow memory is mapped up front, an address-space limit bounds
# nothing of ours, and the sanitizer's runtime can hang when a mapping of its own fails under one.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
NOT_UNDER_SANITIZER = "not measured under the address sanitizer"
TOLERANCE = 1e-9


# ---- Recording ----

class Recorder:
    """Collects (key, answer) pairs; ask() runs a query and records what it gave or why it refused. Where
    the oracle judges (JUDGING), a record also holds its verdict on the answer."""

    def __init__(self, task):
        self.task = task
        self.records = []

    def put(self, key, answer, verdict=None):
        record = {"k": "%s | %s" % (self.task, key), "r": plain(answer)}
        if verdict is not None:
            record["o"] = verdict
        self.records.append(record)

    def ask(self, key, query, *args, judge=None):
        """judge(answer): the oracle's verdict on what the query gave (its refusal as {"refused": code,
        "text": text}), called only while judging."""
        import zuvozod as z
        try:
            answer = query(*args)
        except z.TOLVAException as e:
            refusal = {"refused": e.error_code, "text": str(e)}
            self.put(key, refusal, judged(judge, refusal))
            return None
        except Exception as e:  # an interface the build lacks, or a wrong type: a difference all the same
            self.put(key, {"error": "%s: %s" % (type(e).__name__, e)})
            return None
        self.put(key, answer, judged(judge, answer))
        return answer


# Whether the answers are judged against the exact answers of the models as they stand (tests/python/
# model_oracle.py): in the runs that record answers, never in the measured ones, whose time is the
# module's.
JUDGING = False


def judged(judge, *args):
    """The oracle's verdict, or None where it does not judge. A fault of the oracle itself is a verdict of
    its own kind, "oracle failed: ...", listed apart from the answers."""
    if not JUDGING or judge is None:
        return None
    try:
        return judge(*args)
    except Exception as e:
        return "oracle failed: %s: %s" % (type(e).__name__, e)


def oracle():
    import model_oracle
    return model_oracle


def plain(x):
    """The answer as JSON can hold it: records become dicts of their public fields."""
    if x is None or isinstance(x, (bool, int, str)):
        return x
    if isinstance(x, float):
        return x if math.isfinite(x) else repr(x)
    if isinstance(x, dict):
        return {str(k): plain(v) for k, v in x.items()}
    if isinstance(x, (list, tuple)):
        return [plain(v) for v in x]
    if hasattr(x, "__int__") and type(x).__name__ in ENUMS:
        return int(x)
    fields = [f for f in dir(x) if not f.startswith("_") and not callable(getattr(x, f, None))]
    return {f: plain(getattr(x, f)) for f in fields}


ENUMS = {"NodeType", "NodeTemporalType", "NodeDiagType", "BayesianAlgorithmType", "InfluenceDiagramAlgorithmType",
         "EdgeType", "CaseEvidenceType"}


def node_state(net):
    """Every node's kind, evidence and value as the network holds them now."""
    import zuvozod as z
    out = {}
    for n in net.get_all_node_ids():
        row = {"type": int(net.get_node_type(n)), "parents": net.get_parent_ids(n)}
        try:
            row["valid"] = net.is_value_valid(n)
            if row["valid"]:
                row["value"] = net.get_node_value(n)
            row["real"] = net.is_real_evidence(n)
            if row["real"]:
                row["evidence"] = net.get_evidence(n)
            row["virtual"] = net.is_virtual_evidence(n)
            if row["virtual"]:
                row["likelihoods"] = net.get_virtual_evidence(n)
            row["forced"] = net.is_propagated_evidence(n)
        except z.TOLVAException as e:
            row["refused"] = e.error_code
        out[n] = row
    return out


def beliefs(net):
    net.update_beliefs()
    return {n: net.get_node_value(n) for n in net.get_all_node_ids() if net.is_value_valid(n)}


def chance_nodes(net):
    import zuvozod as z
    kinds = {z.NodeType.CPT, z.NodeType.TRUTH_TABLE, z.NodeType.NOISY_MAX, z.NodeType(274), z.NodeType(50),
             z.NodeType.DEMORGAN}
    return [n for n in net.get_all_node_ids() if net.get_node_type(n) in kinds]


def decisions(net):
    import zuvozod as z
    return [n for n in net.get_all_node_ids() if net.get_node_type(n) == z.NodeType.DECISION]


def plates(net):
    import zuvozod as z
    return [n for n in net.get_all_node_ids() if net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE]


def sensitivity(net, targets):
    for t in targets:
        net.set_target(t, True)
    results = net.calc_sensitivity()
    out = {}
    for s in chance_nodes(net):
        for t in targets:
            try:
                out["%s->%s" % (s, t)] = plain(results.get_node_sensitivity(net.get_node(s), net.get_node(t), 0))
            except Exception as e:  # a target the analysis dropped says why
                out["%s->%s" % (s, t)] = {"refused": getattr(e, "error_code", None), "text": str(e)}
    return out


def value_of_information(net, decision, nodes, point_of_view=None):
    import zuvozod as z
    voi = z.ValueOfInfo(net)
    if decision is not None:
        voi.set_decision(decision)
    for n in nodes:
        voi.add_node(n)
    if point_of_view is not None:
        voi.set_point_of_view(point_of_view)
    voi.update()
    return {"indexing": voi.get_indexing_node_ids(), "values": voi.get_values()}


def diagnosis(net):
    import zuvozod as z
    diag = z.DiagNetwork(net)
    results = diag.update()
    return {"faults": [(f.node, f.outcome, f.probability) for f in results.faults],
            "observations": [(o.node, o.info_gain, o.observation_priors, o.fault_posteriors)
                             for o in results.observations]}


def unrolled_beliefs(net):
    u = net.unroll()
    u.unrolled.update_beliefs()
    return {"mapping": u.mapping, "values": beliefs(u.unrolled)}


def map_tuning():
    import zuvozod as z
    t = z.AnnealedMapTuning()
    for name, value in dict(speed=0.8, t_min=0.001, t_init=0.99, k_reheat=0.1, num_cycle=1, i_reheat_steps=10,
                            i_stop_steps=20, rand_seed=5).items():
        setattr(t, name, value)
    return t


def every_query(rec, make, prefix=""):
    """Every query of the network kinds on a fresh copy of make()'s network each: those a kind does not
    answer are recorded as its refusals."""
    import zuvozod as z
    net = make()
    rec.ask(prefix + "beliefs", beliefs, net, judge=lambda a: oracle().judge_beliefs(net, a))
    best = make()
    best.set_influence_diagram_algorithm(z.InfluenceDiagramAlgorithmType.FIND_BEST_POLICY)
    rec.ask(prefix + "best policy", beliefs, best, judge=lambda a: oracle().judge_beliefs(best, a))
    net = make()
    rec.ask(prefix + "P(e)", net.prob_evidence, judge=lambda a: oracle().judge_prob_evidence(net, a))
    mpe = make()
    rec.ask(prefix + "MPE", mpe.most_probable_explanation, judge=lambda a: oracle().judge_explanation(mpe, a))
    net = make()
    rec.ask(prefix + "annealed MAP", lambda: net.annealed_map(chance_nodes(net)[:2], map_tuning()),
            judge=lambda a: oracle().judge_explanation(net, a, chance_nodes(net)[:2]))
    net = make()
    targets = chance_nodes(net)[-2:] or net.get_all_node_ids()[-1:]
    rec.ask(prefix + "sensitivity", sensitivity, net, targets,
            judge=lambda a: oracle().judge_sensitivity(net, targets, a))
    net = make()
    for d in decisions(net)[:2]:
        judged_net, nodes = make(), chance_nodes(net)[:2]
        rec.ask(prefix + "VOI %s" % d, value_of_information, judged_net, d, nodes,
                judge=lambda a, n=judged_net, d=d, nodes=nodes: oracle().judge_value_of_information(n, d, nodes, None, a))
    rec.ask(prefix + "VOI without a decision", value_of_information, make(), None, chance_nodes(net)[:1])
    net = make()
    rec.ask(prefix + "diagnosis", diagnosis, net, judge=lambda a: oracle().judge_diagnosis(net, a))
    unrolled = make()
    rec.ask(prefix + "unroll", unrolled_beliefs, unrolled, judge=lambda a: oracle().judge_unrolled(unrolled, a))


def held_evidence(net):
    """The evidence each node holds: controls, outcomes, numbers, likelihoods, and those of later slices."""
    import zuvozod as z
    out = {}
    for n in net.get_all_node_ids():
        kind, held = net.get_node_type(n), []
        if kind in (z.NodeType.UTILITY, z.NodeType.MAU):
            continue
        chance = kind not in (z.NodeType.DECISION, z.NodeType.EQUATION)
        if chance and net.is_controlled(n):
            held.append(["control", net.get_evidence(n)])
        elif net.is_real_evidence(n):
            try:
                held.append(["number", net.get_cont_evidence(n)])
            except z.TOLVAException:
                held.append(["outcome", net.get_evidence(n)])
        elif chance and net.is_virtual_evidence(n):
            held.append(["likelihoods", net.get_virtual_evidence(n)])
        if net.get_node_temporal_type(n) == z.NodeTemporalType.PLATE:
            for t in range(1, net.get_slice_count()):
                if net.is_temporal_virtual_evidence(n, t):
                    held.append(["likelihoods", t, net.get_temporal_virtual_evidence(n, t)])
                elif net.is_temporal_evidence(n, t):
                    held.append(["outcome", t, net.get_temporal_evidence(n, t)])
        if held:
            out[n] = held
    return out


def ask_marginalized(rec, make):
    """Beliefs after summing out each node in turn, each from a fresh model, and the evidence the nodes
    left hold then (the node goes with its own)."""
    for n in make().get_all_node_ids():
        net, other = make(), make()
        before = judged(lambda: oracle().snapshot(net))

        def marginalized(node=n, net=net):
            net.marginalize_node(node)
            return beliefs(net)
        rec.ask("marginalize %s" % n, marginalized,
                judge=lambda a, node=n, net=net: oracle().judge_marginalized(before, node, net, a))

        def kept(node=n, net=other):
            net.marginalize_node(node)
            return held_evidence(net)
        rec.ask("marginalize %s: evidence kept" % n, kept,
                judge=lambda a, node=n: oracle().judge_kept_evidence(before, node, a))


def add_diag_roles(rng, net):
    import zuvozod as z
    chance = chance_nodes(net)
    if len(chance) < 2:
        return
    fault = chance[0]
    net.set_node_diag_type(fault, z.NodeDiagType.FAULT)
    net.set_fault_outcome(fault, net.get_outcome_count(fault) - 1, True)
    for t in chance[1:]:
        if rng.random() < 0.7:
            net.set_node_diag_type(t, z.NodeDiagType.OBSERVATION)
            net.set_ranked(t, True)
            net.set_node_cost(t, [round(rng.uniform(0.5, 3.0), 3)])


def random_evidence(rng, net, share=0.3):
    """Observations, likelihoods and now and then a control on some chance nodes."""
    import zuvozod as z
    for n in chance_nodes(net):
        roll = rng.random()
        try:
            if roll < share:
                net.set_evidence(n, rng.randrange(net.get_outcome_count(n)))
            elif roll < share * 1.5:
                w = [rng.choice((0.1, 0.5, 1.0)) for _ in range(net.get_outcome_count(n))]
                net.set_virtual_evidence(n, w)
            elif roll < share * 1.6:
                net.set_controlled_value(n, rng.randrange(net.get_outcome_count(n)))
        except z.TOLVAException:
            pass


# ---- Families ----

def family_kinds(rec, seed):
    """The fixed model of each kind in the suite's table of every query on every kind."""
    from test_queries_by_model_kind import KINDS
    for name, kind in KINDS.items():
        every_query(rec, kind.make, name + ": ")


def family_bn(rec, seed):
    """A random Bayesian network under random evidence: every algorithm, every query, marginalization
    of each node, diagnosis with random roles."""
    import value_validity as vv
    import zuvozod as z

    def make():
        rng = random.Random(seed)
        net = vv.bayesian_network(rng)
        add_diag_roles(rng, net)
        random_evidence(rng, net)
        if seed % 3 == 0:
            net.set_relevance_enabled(False)
        return net

    every_query(rec, make)
    for algorithm in z.BayesianAlgorithmType.__members__.values():
        net = make()
        net.set_bayesian_algorithm(algorithm)
        net.set_sample_count(2000)
        net.set_rand_seed(7)
        rec.ask("beliefs by %s" % algorithm.name, beliefs, net, judge=lambda a, net=net: oracle().judge_beliefs(net, a))
    ask_marginalized(rec, make)


def family_diagram(rec, seed):
    """Random influence diagrams of the suite's generators under both algorithms, with value of
    information for each decision and point of view, and sensitivity."""
    import random_diagrams as rd
    import value_validity as vv
    from test_influence_diagrams import build
    import zuvozod as z

    makers = [("diagram", lambda: build(rd.make_diagram(seed))),
              ("late diagram", lambda: build(rd.make_late_diagram(seed))),
              ("mixed diagram", lambda: build(rd.make_mixed_diagram(seed))),
              ("shared consequence", lambda: build(rd.make_shared_consequence_diagram(seed))),
              ("edited diagram", lambda: vv.influence_diagram(random.Random(seed)))]
    for label, make in makers:
        every_query(rec, make, label + ": ")
        net = make()
        for d in decisions(net):
            for pov in [None] + decisions(net):
                judged_net = make()
                rec.ask("%s: VOI %s from %s" % (label, d, pov), value_of_information, judged_net, d,
                        chance_nodes(net)[:3], pov,
                        judge=lambda a, n=judged_net, d=d, pov=pov:
                        oracle().judge_value_of_information(n, d, chance_nodes(net)[:3], pov, a))
        net = make()
        net.set_relevance_enabled(False)
        rec.ask(label + ": beliefs, relevance off", beliefs, net,
                judge=lambda a, net=net: oracle().judge_beliefs(net, a))


def family_dynamic(rec, seed):
    """A random dynamic network under random temporal evidence: every query, sensitivity of its plate
    nodes, marginalization."""
    import value_validity as vv
    import zuvozod as z

    def make():
        rng = random.Random(seed)
        net = vv.dynamic_network(rng)
        for n in plates(net):
            for t in range(net.get_slice_count()):
                if rng.random() < 0.3:
                    net.set_temporal_evidence(n, t, rng.randrange(net.get_outcome_count(n)))
        add_diag_roles(rng, net)
        return net

    every_query(rec, make)
    net = make()
    rec.ask("sensitivity of every plate node", sensitivity, net, plates(net))
    ask_marginalized(rec, make)


def family_dynamic_diagram(rec, seed):
    """Random dynamic diagrams: value of information of each plate and static node for each decision,
    beliefs, against nothing but themselves."""
    import value_validity as vv
    import zuvozod as z
    rng = random.Random(seed)

    def make():
        r = random.Random(seed)
        net = vv.dynamic_network(r)
        net.add_node(z.NodeType.DECISION, "D")
        net.add_node(z.NodeType.UTILITY, "U")
        net.set_node_temporal_type("U", z.NodeTemporalType.PLATE)
        net.add_arc("X", "U")
        net.add_arc("D", "U")
        net.set_node_definition("U", [float(r.randint(-5, 10)) for _ in range(len(net.get_node_definition("U")))])
        if r.random() < 0.5:
            net.add_node(z.NodeType.DECISION, "TD")
            net.set_node_temporal_type("TD", z.NodeTemporalType.TERMINAL)
            net.add_arc("X", "TD")
            net.add_node(z.NodeType.UTILITY, "V")
            net.set_node_temporal_type("V", z.NodeTemporalType.TERMINAL)
            net.add_arc("TD", "V")
            net.add_arc("R", "V")
            net.set_node_definition("V", [float(r.randint(-5, 10)) for _ in range(len(net.get_node_definition("V")))])
        return net

    try:
        make()
    except z.TOLVAException as e:
        rec.put("build", {"refused": e.error_code, "text": str(e)})
        return
    every_query(rec, make)
    net = make()
    for d in decisions(net):
        for n in net.get_all_node_ids():
            if n not in ("U", "V") and n != d:
                rec.ask("VOI %s of %s" % (d, n), value_of_information, make(), d, [n])
        for pov in plates(net):
            rec.ask("VOI %s from %s" % (d, pov), value_of_information, make(), d, ["R"], pov)
    del rng


def family_sequence(rec, seed, kind):
    """A seeded sequence of edits, evidence, settings and queries; after each step the whole state."""
    import value_validity as vv
    import zuvozod as z
    rng = random.Random(seed)
    dynamic, diagram = kind in ("dynamic", "one-hot dynamic"), kind == "diagram"
    if kind == "deletion":
        net = vv.unordered_diagram(rng)
        diagram = True
    elif kind.startswith("one-hot"):
        rng, net = vv.one_hot_network(seed, dynamic)
    else:
        net = vv.dynamic_network(rng) if dynamic else vv.influence_diagram(rng) if diagram else vv.bayesian_network(rng)
    for i in range(25):
        if kind == "deletion":
            step = vv.draw_deletion_step(rng, net)
        elif kind.startswith("one-hot"):
            step = vv.draw_one_hot_step(rng, net)
            if step[0] in vv.ONE_HOT_SKIPPED:
                continue
        elif kind == "runs" and rng.random() < 0.3:
            step = vv.draw_run(rng, net)
        else:
            step = vv.draw_step(rng, net, diagram, dynamic)
        label = "step %02d %s %s" % (i, step[0], json.dumps(plain(step[1]))[:120])
        status = None
        if step[0] == "update":
            try:
                net.update_beliefs()
                status = 0
                rec.put(label, "updated", judged(lambda: oracle().judge_update(net, 0)))
            except z.TOLVAException as e:
                status = e.error_code
                rec.put(label, {"refused": e.error_code, "text": str(e)},
                        judged(lambda: oracle().judge_update(net, status)))
        else:
            try:
                net = vv.apply(net, step)
            except Exception as e:
                rec.put(label, {"error": "%s: %s" % (type(e).__name__, e)})
                return
        state = node_state(net)
        rec.put(label + " state", state, judged(lambda: oracle().judge_state(net, state, status)))


def family_hub_deletion(rec, seed):
    """A node of many arcs deleted while one thing or another is held, updated before or not: the
    state it leaves, then the update."""
    import value_validity as vv
    import zuvozod as z
    held = vv.HUB_HELD[seed % len(vv.HUB_HELD)]
    rng = random.Random(seed)
    net = vv.hub_network(rng, held)
    # An update of equation nodes samples: drawn from a seed, it draws alike in both runs.
    net.set_rand_seed(seed + 1)
    if rng.random() < 0.5:
        rec.ask("update before", beliefs, net)
    try:
        net.delete_node("H")
        rec.put("deleted %s" % held, node_state(net))
    except z.TOLVAException as e:
        rec.put("deleted %s" % held, {"refused": e.error_code, "text": str(e)})
    rec.ask("update after", beliefs, net)


def family_learning(rec, seed):
    """Data drawn from a random network, then every learner, EM with missing data, PC's pattern."""
    import value_validity as vv
    import zuvozod as z
    from zuvozod import learning as L
    rng = random.Random(seed)
    source = vv.bayesian_network(rng)
    for n in source.get_all_node_ids():
        if source.get_node_type(n) != z.NodeType.CPT:
            source.set_node_type(n, z.NodeType.CPT)
        # Dense rows: a learner refuses a column that holds one value.
        table = []
        for _ in range(len(source.get_node_definition(n)) // source.get_outcome_count(n)):
            w = [rng.uniform(0.2, 1.0) for _ in range(source.get_outcome_count(n))]
            table.extend(x / sum(w) for x in w)
        source.set_node_definition(n, table)
    ids = source.get_all_node_ids()
    rows = sample(rng, source, 400)
    with tempfile.TemporaryDirectory() as folder:
        def written(name, separator, cell, missing=0.0):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(separator.join(ids) + "\n")
                for row in rows:
                    f.write(separator.join("*" if rng.random() < missing else cell(n, v) for n, v in zip(ids, row)) + "\n")
            return path

        ds, dm, dn = L.DataSet(), L.DataSet(), L.DataSet()
        rec.ask("read data", ds.read_file, written("data.txt", " ", lambda n, v: source.get_outcome_ids(n)[v]))
        rec.ask("read data with missing values", dm.read_file,
                written("missing.txt", " ", lambda n, v: source.get_outcome_ids(n)[v], 0.05))
        rec.ask("read integer data", dn.read_file, written("numbers.csv", ",", lambda n, v: str(v * 10 - 5)))

        def structure(net):
            return {n: net.get_parent_ids(n) for n in net.get_all_node_ids()}

        def learned(net):
            return {"parents": structure(net), "tables": {n: net.get_node_definition(n) for n in net.get_all_node_ids()}}

        for data, label in ((ds, "text"), (dn, "integers")):
            bs = L.BayesianSearch()
            bs.set_rand_seed(seed + 1)
            bs.set_iteration_count(3)
            rec.ask("Bayesian search on %s" % label, lambda: learned(bs.learn(data)))
            rec.ask("greedy thick thinning on %s" % label, lambda: learned(L.GreedyThickThinning().learn(data)))
        for data, label in ((ds, "text"), (dn, "integers")):
            def pc(data=data):
                pattern = L.PC().learn(data)
                size = pattern.get_size()
                edges = [[int(pattern.get_edge(a, b)) for b in range(size)] for a in range(size)]
                return {"edges": edges, "network": learned(pattern.make_network(data))}
            rec.ask("PC on %s" % label, pc)

        def pc_knowledge():
            # Forced and forbidden arcs and tiers drawn apart from the data's generator.
            krng = random.Random(seed + 7)
            bk = L.BkKnowledge()
            pairs = [(a, b) for a in ids for b in ids if a != b]
            for name in ids:
                bk.add_variable(name)
            forced = krng.sample(pairs, min(len(pairs), krng.randint(0, 3)))
            for a, b in forced:
                bk.add_forced_arc(a, b)
            for a, b in krng.sample([p for p in pairs if p not in forced], min(len(pairs) - len(forced), krng.randint(0, 3))):
                bk.add_forbidden_arc(a, b)
            for name in krng.sample(ids, min(len(ids), krng.randint(0, 3))):
                bk.set_tier(name, krng.randint(0, 2))
            x = L.PC()
            x.set_bk_knowledge(bk)
            pattern = x.learn(ds)
            size = pattern.get_size()
            return {"edges": [[int(pattern.get_edge(a, b)) for b in range(size)] for a in range(size)],
                    "network": structure(pattern.make_network(ds))}
        rec.ask("PC with background knowledge", pc_knowledge)
        for learner in ("TAN", "NaiveBayes"):
            def classify(learner=learner):
                x = getattr(L, learner)()
                x.set_class_variable_id(ids[0])
                if learner == "TAN":
                    x.set_rand_seed(seed + 1)
                return learned(x.learn(ds))
            rec.ask(learner, classify)

        def em():
            net = z.Network(source)
            matches = dm.match_network(net)
            e = L.EM()
            e.set_seed(seed + 1)
            e.set_randomize_parameters(seed % 2 == 0)
            e.learn(dm, net, matches)
            return {"tables": {n: net.get_node_definition(n) for n in net.get_all_node_ids()},
                    "score": e.get_last_score()}
        rec.ask("EM", em)
        written = os.path.join(folder, "written.txt")
        out = os.path.join(folder, "written.txt")
        rec.ask("write data", lambda: (dm.write_file(out), digest(open(out, "rb").read()))[1])


def sample(rng, net, count):
    """Forward samples of a network of probability tables (nodes in a topological order)."""
    ids = net.get_all_node_ids()
    order, done = [], set()
    while len(order) < len(ids):
        for n in ids:
            if n not in done and all(p in done for p in net.get_parent_ids(n)):
                order.append(n)
                done.add(n)
    tables = {n: net.get_node_definition(n) for n in ids}
    out = []
    for _ in range(count):
        a = {}
        for n in order:
            k = net.get_outcome_count(n)
            row = 0
            for p in net.get_parent_ids(n):
                row = row * net.get_outcome_count(p) + a[p]
            probs = tables[n][row * k:(row + 1) * k]
            u, acc, v = rng.random() * sum(probs), 0.0, k - 1
            for i, p in enumerate(probs):
                acc += p
                if u < acc:
                    v = i
                    break
            a[n] = v
        out.append([a[n] for n in ids])
    return out


def family_learning_certain(rec, seed):
    """EM beside nodes whose rows are certain (fixed or learned, static and dynamic, relevance on and
    off), PC's forced arcs through pairs forced both ways against the score-based learners, the
    classifiers without a class variable, and a DataFrame read with keyword arguments."""
    import zuvozod as z
    from zuvozod import learning as L
    rng = random.Random(seed)
    net = z.Network()
    count = rng.randint(3, 6)
    for i in range(count):
        h = net.add_node(z.NodeType.CPT, "n%d" % i)
        for _ in range(rng.choice((0, 0, 1))):
            net.add_outcome(h, "s%d" % net.get_outcome_count(h))
        for p in rng.sample(range(i), min(i, rng.randint(0, 2))):
            net.add_arc(p, h)
    certain = [n for n in net.get_all_node_ids() if rng.random() < 0.5]
    for n in net.get_all_node_ids():
        k = net.get_outcome_count(n)
        table = []
        for _ in range(len(net.get_node_definition(n)) // k):
            if n in certain and rng.random() < 0.8:
                one = 0 if rng.random() < 0.5 else rng.randrange(k)
                table += [1.0 if x == one else 0.0 for x in range(k)]
            else:
                w = [rng.uniform(0.05, 1.0) for _ in range(k)]
                table += [x / sum(w) for x in w]
        net.set_node_definition(n, table)
    ids = net.get_all_node_ids()
    data = L.DataSet()
    for n in ids:
        data.add_int_variable(n)
    for row in sample(rng, net, rng.randint(2, 12)):
        data.add_empty_record()
        r = data.get_record_count() - 1
        for v, x in enumerate(row):
            if rng.random() > 0.4:
                data.set_int(v, r, x)
    fixed = [n for n in ids if (n in certain) == (rng.random() < 0.7)]
    for relevance in (False, True):
        for randomize in (True, False):
            def em(relevance=relevance, randomize=randomize):
                learned = z.Network(net)
                e = L.EM()
                e.set_seed(seed + 1)
                e.set_relevance(relevance)
                e.set_randomize_parameters(randomize)
                e.learn(data, learned, data.match_network(learned), fixed)
                return {"tables": {n: learned.get_node_definition(n) for n in ids}, "score": e.get_last_score()}
            rec.ask("EM beside certain rows, relevance %s, randomize %s" % (relevance, randomize), em)

    def hmm(fix):
        dyn = z.Network()
        for name in ("X", "E"):
            dyn.add_node(z.NodeType.CPT, name)
            dyn.set_node_temporal_type(name, z.NodeTemporalType.PLATE)
        dyn.add_arc("X", "E")
        dyn.add_temporal_arc("X", "X", 1)
        dyn.set_node_temporal_definition("X", 1, [0.8, 0.2, 0.3, 0.7])
        dyn.set_node_definition("E", [1.0, 0.0, 0.0, 1.0])
        dyn.set_slice_count(3)
        seq = L.DataSet()
        for name in ("X", "X_1", "X_2", "E", "E_1", "E_2"):
            seq.add_int_variable(name)
        for _ in range(rng.randint(2, 6)):
            xs = [rng.randrange(2)]
            for _ in range(2):
                xs.append(xs[-1] if rng.random() < 0.75 else 1 - xs[-1])
            seq.add_empty_record()
            r = seq.get_record_count() - 1
            for v, x in enumerate(xs + xs):
                if rng.random() > 0.5:
                    seq.set_int(v, r, x)
        results = {}
        for relevance in (False, True):
            learned = z.Network(dyn)
            e = L.EM()
            e.set_seed(seed + 1)
            e.set_relevance(relevance)
            e.learn(seq, learned, seq.match_network(learned), ["E"] if fix else [])
            results[str(relevance)] = {"X": learned.get_node_definition("X"),
                                       "X1": learned.get_node_temporal_definition("X", 1),
                                       "E": learned.get_node_definition("E"), "score": e.get_last_score()}
        return results
    rec.ask("EM on an HMM with a certain emission", hmm, False)
    rec.ask("EM on an HMM with a fixed certain emission", hmm, True)

    k = max(3, count)
    knowledge_data = L.DataSet()
    for v in range(k):
        knowledge_data.add_int_variable("v%d" % v)
    for _ in range(60):
        knowledge_data.add_empty_record()
        r = knowledge_data.get_record_count() - 1
        for v in range(k):
            knowledge_data.set_int(v, r, rng.randrange(2))
    a, b, c = rng.sample(range(k), 3)
    arcs = [(a, b), (b, a), (b, c)] + ([(c, a)] if rng.random() < 0.7 else [(a, c)])
    if rng.random() < 0.2:
        arcs.append((c, c))
    for name in ("PC", "BayesianSearch", "GreedyThickThinning"):
        def learn(name=name):
            learner = getattr(L, name)()
            bk = L.BkKnowledge()
            for f, t in arcs:
                bk.add_forced_arc(f, t)
            learner.set_bk_knowledge(bk)
            if name == "BayesianSearch":
                learner.set_iteration_count(1)
                learner.set_rand_seed(seed + 1)
            learner.learn(knowledge_data)
            return "learned"
        rec.ask("%s with forced arcs %s" % (name, arcs), learn)
    for name in ("TAN", "NaiveBayes"):
        rec.ask("%s without a class variable" % name,
                lambda name=name: getattr(L, name)().learn(knowledge_data) and "learned")

    def pandas_keywords():
        import pandas as pd
        ds = L.DataSet()
        ds.read_pandas_dataframe(pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "x"]}), missing_int=-9)
        return [ds.get_variable_id(v) for v in range(ds.get_variable_count())]
    rec.ask("read_pandas_dataframe with a keyword argument", pandas_keywords)


def definition(net, n):
    import zuvozod as z
    try:
        return net.get_node_definition(n)
    except z.TOLVAException as e:
        return {"refused": e.error_code}


def outcomes(net, n):
    import zuvozod as z
    try:
        return net.get_outcome_ids(n)
    except z.TOLVAException as e:
        return {"refused": e.error_code}


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


FORMATS = ["xquv", "quv", "erg", "net", "dne", "dsc", "bif"]


def written_and_read(net, path):
    """The network written to path and read back, as a new network."""
    import zuvozod as z
    net.write_file(path)
    back = z.Network()
    back.read_file(path)
    return back


def family_files(rec, seed):
    """A random network (positions at the edges of the range now and then) written in every format and
    read back; the suite's damaged files read."""
    import value_validity as vv
    import zuvozod as z
    rng = random.Random(seed)
    net = vv.bayesian_network(rng) if seed % 2 else vv.influence_diagram(rng)
    for n in net.get_all_node_ids():
        x = rng.choice((0, 100, -2147483648, 2147483647 - 200, rng.randint(-5000, 5000)))
        w = rng.choice((40, 75, 76, 120))
        try:
            net.set_node_position(n, x, rng.randint(0, 500), w, 30)
        except (z.TOLVAException, TypeError):
            pass
    with tempfile.TemporaryDirectory() as folder:
        for ext in FORMATS:
            path = os.path.join(folder, "net." + ext)

            def round_trip(path=path):
                back = written_and_read(net, path)
                return {"written": digest(open(path, "rb").read()),
                        "nodes": {n: (int(back.get_node_type(n)), outcomes(back, n), back.get_parent_ids(n),
                                      definition(back, n), plain(back.get_node_position(n)))
                                  for n in back.get_all_node_ids()}}
            rec.ask("round trip ." + ext, round_trip)
        from test_damaged_files import TEXTS, damaged
        for ext in sorted(TEXTS):
            drng = random.Random("%s %d" % (ext, seed))
            path = os.path.join(folder, "damaged." + ext)
            codes = []
            for _ in range(40):
                with open(path, "w") as f:
                    f.write(damaged(drng, TEXTS[ext]))
                back = z.Network()
                try:
                    back.read_file(path)
                    codes.append([0, back.get_all_node_ids()])
                except z.TOLVAException as e:
                    codes.append([e.error_code])
            rec.put("damaged .%s" % ext, codes)


def family_equation(rec, seed):
    """A chain of equation nodes with a discrete child, continuous and discrete evidence, under every
    algorithm; the edits an equation meets (outcome renamed, kind changed, functions changed)."""
    import zuvozod as z
    rng = random.Random(seed)
    a, b, s = rng.uniform(0.5, 2.0), rng.uniform(-3, 3), rng.uniform(0.5, 2.0)
    observed = rng.uniform(-4, 4)

    def make():
        net = z.Network()
        net.add_node(z.NodeType.EQUATION, "X")
        net.set_node_equation("X", "X = Normal(0, 2)")
        net.set_node_equation_bounds("X", -10.0, 10.0)
        net.add_node(z.NodeType.EQUATION, "Y")
        net.set_node_equation("Y", "Y = %r * X + %r + Normal(0, %r)" % (a, b, s))
        net.set_node_equation_bounds("Y", -30.0, 30.0)
        net.add_node(z.NodeType.EQUATION, "W")
        net.set_node_equation("W", "W = X * X")
        net.set_node_equation_bounds("W", 0.0, 100.0)
        if seed % 2:
            for n in ("X", "Y", "W"):
                net.set_node_equation_uniform_discretization(n, 6)
        net.set_rand_seed(3)
        net.set_discretization_sample_count(4000)
        net.set_sample_count(4000)
        return net

    for algorithm in (z.BayesianAlgorithmType.LAURITZEN, z.BayesianAlgorithmType.EPIS_SAMPLING,
                      z.BayesianAlgorithmType.L_SAMPLING):
        net = make()
        net.set_bayesian_algorithm(algorithm)
        rec.ask("prior by %s" % algorithm.name, lambda: summary(net))
        rec.ask("observed Y by %s" % algorithm.name, lambda: (net.set_cont_evidence("Y", observed), summary(net))[1])
        rec.ask("then W by %s" % algorithm.name, lambda: (net.set_cont_evidence("W", rng.uniform(0, 9)), summary(net))[1])
    net = make()
    rec.ask("as CPT", lambda: (net.update_beliefs(), net.set_node_type("Y", z.NodeType.CPT),
                               definition(net, "Y"), net.get_outcome_ids("Y"))[2:])


def family_equation_sequence(rec, seed):
    """A seeded sequence of edits on an equation network (evidence entered, changed and cleared on
    equation nodes, functions, seed, outcomes and kinds changed): after each step what it answered,
    and after each update every valid value and the equations as the XML text reads back."""
    import equation_sequences as es
    for i, (net, log) in enumerate(es.sequence(seed)):
        step, answer = log[-1]
        label = "step %02d %s %s" % (i, step[0], json.dumps(plain(step[1]))[:120])
        rec.put(label, answer if answer is None else {"refused": answer[0], "text": answer[1]})
        if step[0] == "update" and answer is None:
            rec.put(label + " state", node_state(net))
            rec.ask(label + " read back", es.literals_resolve, net)


def summary(net):
    net.update_beliefs()
    out = {}
    for n in net.get_all_node_ids():
        if not net.is_value_valid(n):
            continue
        try:
            out[n] = [net.get_node_mean(n), net.get_node_std_dev(n)]
        except Exception:
            out[n] = net.get_node_value(n)
    return out


# Each memory case runs in a new interpreter under its own address-space limit, so that nothing an
# earlier query allocated and freed counts for it. What a refusal says of the memory the process holds
# and can obtain moves with the machine and the run: those figures are left out of what is compared.
MEMORY_PRELUDE = """
import os, re, resource, zuvozod as z
def refused(e):
    text = re.sub(r"more than the \\d+ MB this process can use", "more than the N MB this process can use", str(e))
    text = re.sub(r"the process holds \\d+ MB and can obtain \\d+ MB more", "the process holds N MB and can obtain M MB more", text)
    print("refused", e.error_code, " ".join(text.split()))
def plates(slices, outcomes, second_order=False):
    net = z.Network()
    for n in ("X", "Y"):
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, n), z.NodeTemporalType.PLATE)
        for k in range(2, outcomes):
            net.add_outcome(n, "s%d" % k)
    net.add_arc("X", "Y")
    net.add_temporal_arc("X", "X", 1)
    if second_order:
        net.add_temporal_arc("Y", "Y", 1)
    net.set_slice_count(slices)
    return net
def room(megabytes):
    with open("/proc/self/statm") as f:
        mapped = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (megabytes << 20), resource.RLIM_INFINITY))
"""

MEMORY_CASES = {
    # Two plate nodes of eight outcomes over 110,000 slices, which run in about 850 MB: under a limit of
    # 1,200 MB the probability of evidence answers, and so does the unrolling.
    "unroll under a limit": """
resource.setrlimit(resource.RLIMIT_AS, (1200 << 20, 1200 << 20))
try:
    print("P(e)", plates(110000, 8, True).prob_evidence())
except z.TOLVAException as e:
    refused(e)
""",
    "unroll that fits under a limit": """
resource.setrlimit(resource.RLIMIT_AS, (1200 << 20, 1200 << 20))
try:
    print("unrolled", len(plates(110000, 8, True).unroll().mapping))
except z.TOLVAException as e:
    refused(e)
""",
    # A large unrolled network made and dropped: the heap it freed serves the next update.
    "update after a dropped unrolling": """
net = plates(60000, 2)
room(200)
try:
    big = net.unroll()
    del big
    small = plates(10000, 2)
    small.update_beliefs()
    print("updated", len(small.get_node_value("X")))
except z.TOLVAException as e:
    refused(e)
""",
    # A 32 x 32 grid of binary nodes: its clique tree, solved by clique potentials, is far beyond the
    # memory a limit leaves.
    "large clique under a limit": """
resource.setrlimit(resource.RLIMIT_AS, (600 << 20, 600 << 20))
try:
    net = z.Network()
    k = 32
    for i in range(k):
        for j in range(k):
            net.add_node(z.NodeType.CPT, "G%d_%d" % (i, j))
            for parent in ["G%d_%d" % (i - 1, j)] * (i > 0) + ["G%d_%d" % (i, j - 1)] * (j > 0):
                net.add_arc(parent, "G%d_%d" % (i, j))
    net.set_evidence("G%d_%d" % (k - 1, k - 1), 0)
    net.set_bayesian_algorithm(z.BayesianAlgorithmType(10))
    net.update_beliefs()
    print("updated")
except z.TOLVAException as e:
    refused(e)
""",
    # Clique potentials past the join tree's entry limit, whose slices at the evidence fit.
    "clique potentials past the entry limit": """
resource.setrlimit(resource.RLIMIT_AS, (1200 << 20, 1200 << 20))
net = z.Network()
for i in range(9):
    net.add_node(z.NodeType.CPT, "X%d" % i)
    for k in range(2, 10):
        net.add_outcome("X%d" % i, "s%d" % k)
for i in range(9):
    for j in range(i + 1, 9):
        n = "Y%d%d" % (i, j)
        net.add_node(z.NodeType.CPT, n)
        net.add_arc("X%d" % i, n)
        net.add_arc("X%d" % j, n)
for i in range(4):
    net.set_evidence("X%d" % i, i % 2)
net.set_evidence("Y78", 1)
net.set_bayesian_algorithm(z.BayesianAlgorithmType(10))
try:
    net.update_beliefs()
    print("X8", [round(v, 12) for v in net.get_node_value("X8")])
except z.TOLVAException as e:
    refused(e)
""",
}


def family_memory(rec, seed):
    name = sorted(MEMORY_CASES)[seed]
    run = subprocess.run([sys.executable, "-c", MEMORY_PRELUDE + MEMORY_CASES[name]], capture_output=True, text=True,
                         timeout=200)
    rec.put(name, {"status": run.returncode, "out": run.stdout.strip().splitlines()[-1:] or run.stderr[-200:]})


# ---- What a change costs beside its answers ----
#
# A figure is a cost a family measures itself where the process's own peak and time cannot show it
# (the least address space an update needs): it is compared as memory or time, not as an answer.

def figure(value, unit):
    return {"figure": value, "unit": unit}


def random_rows(rng, count, outcomes):
    out = []
    for _ in range(count):
        w = [rng.uniform(0.05, 1.0) for _ in range(outcomes)]
        out.extend(x / sum(w) for x in w)
    return out


# Generated networks of a few hundred nodes, each shaped like a kind of network met in practice: many
# nodes of few outcomes and two parents (a pedigree), a long chain of wide nodes, a few nodes of many
# outcomes and large tables. Parents come from a window of earlier nodes, so that the cliques stay
# within what an update answers in about a second.
SHAPES = [
    # name, nodes, outcome counts, window of parents, most parents, copies held
    ("pedigree", 440, (3,), 60, 2, 4),
    ("wide nodes", 400, (2, 4, 8), 12, 3, 4),
    ("large tables", 60, (4, 8, 16), 12, 3, 4),
    ("mixed", 300, (2, 3, 5), 16, 3, 3),
]


def shaped_network(rng, nodes, outcome_counts, window, most_parents):
    import zuvozod as z
    net = z.Network()
    for i in range(nodes):
        name = "n%d" % i
        net.add_node(z.NodeType.CPT, name)
        for k in range(2, rng.choice(outcome_counts)):
            net.add_outcome(name, "s%d" % k)
        earlier = list(range(max(0, i - window), i))
        for p in rng.sample(earlier, min(len(earlier), rng.randint(0, most_parents))):
            net.add_arc("n%d" % p, name)
    for name in net.get_all_node_ids():
        k = net.get_outcome_count(name)
        net.set_node_definition(name, random_rows(rng, len(net.get_node_definition(name)) // k, k))
    return net


def held_updates(seed):
    """The copies of one shape, each updated three times with five observations drawn at random and
    every belief read: (label, beliefs or refusal) of each update of each copy, and the resident memory
    in MB after building, after the updates, and at the peak."""
    import zuvozod as z
    name, nodes, outcome_counts, window, most_parents, copies = SHAPES[seed % len(SHAPES)]
    held = [shaped_network(random.Random(0), nodes, outcome_counts, window, most_parents) for _ in range(copies)]
    built = resident()
    rng = random.Random(seed + 1000)
    ids = held[0].get_all_node_ids()
    answers = []
    for update in range(3):
        observed = [(n, rng.randrange(held[0].get_outcome_count(n))) for n in rng.sample(ids, 5)]
        for i, net in enumerate(held):
            net.clear_all_evidence()
            try:
                for n, outcome in observed:
                    net.set_evidence(n, outcome)
                answer = beliefs(net)
            except z.TOLVAException as e:
                answer = {"refused": e.error_code, "text": str(e)}
            answers.append(("%s: update %d of copy %d" % (name, update, i), answer))
    return answers, (built, resident(), resident("VmHWM"))


def resident(field="VmRSS"):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


# The memory the updates keep, counted in a process of one thread, whose heap holds nothing else.
HELD_PROBE = """
sys.path.insert(0, %r)
import head_queries
built, after, peak = head_queries.held_updates(int(sys.argv[1]))[1]
print("held", round(after - built, 1), round(peak - built, 1))
""" % HERE


def family_held_networks(rec, seed):
    """Several copies of one generated network held at once, each updated three times with five
    observations drawn at random and every belief read; the memory the process holds afterwards and at
    its peak beyond the built networks."""
    for label, answer in held_updates(seed)[0]:
        rec.put(label, answer)
    out = probe(HELD_PROBE, [seed], threads=1)
    if not out[0].startswith("held"):
        rec.put("held memory", {"error": out[0]})
        return
    held, peak = (float(x) for x in out[0].split()[1:])
    rec.put("memory held beyond the built networks", figure(held, "MB"))
    rec.put("peak beyond the built networks", figure(peak, "MB"))


# Each probe of a cost below runs in a new interpreter, so that its address space holds only what it
# built; the model is built before the limit is set.
COST_PRELUDE = MEMORY_PRELUDE + "import random, sys\n" + inspect.getsource(random_rows) + """
rows = random_rows
def vm():
    with open("/proc/self/status") as f:
        return {l.split(":")[0]: int(l.split()[1]) >> 10 for l in f if l.startswith(("VmSize", "VmPeak"))}
def chain(names, outcomes, slices, seed):
    rng = random.Random(seed)
    net = z.Network()
    for i, n in enumerate(names):
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, n), z.NodeTemporalType.PLATE)
        for k in range(2, outcomes):
            net.add_outcome(n, "s%d" % k)
        if i:
            net.add_arc(names[i - 1], n)
        net.add_temporal_arc(n, n, 1)
    for n in names:
        net.set_node_definition(n, rows(rng, len(net.get_node_definition(n)) // outcomes, outcomes))
        net.set_node_temporal_definition(n, 1, rows(rng, len(net.get_node_temporal_definition(n, 1)) // outcomes,
                                                    outcomes))
    net.set_slice_count(slices)
    return net, rng
def update_under(net, megabytes):
    before = vm()
    if megabytes:
        resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
    try:
        net.update_beliefs()
        print("answered", [round(v, 12) for v in net.get_node_value(net.get_all_node_ids()[0])[:6]])
    except z.TOLVAException as e:
        refused(e)
    after = vm()
    print("vm", before["VmSize"], after["VmPeak"])
"""

# Three plate nodes of six outcomes, A -> B -> C, each its own temporal parent of order 1, C observed in
# the last slice.
ADDRESS_SPACE_PROBE = """
slices, megabytes = int(sys.argv[1]), int(sys.argv[2])
net, rng = chain(["A", "B", "C"], 6, slices, 5)
net.set_temporal_evidence("C", slices - 1, 2)
update_under(net, megabytes)
"""


def probe(script, args, threads=None, timeout=200):
    """Runs a cost probe in a new interpreter: its lines of output, or a line saying why there are none."""
    env = dict(os.environ)
    if threads:
        env["TOLVA_THREADS"] = str(threads)
    try:
        run = subprocess.run([sys.executable, "-c", COST_PRELUDE + script] + [str(a) for a in args], env=env,
                             capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return ["ran past %d s" % timeout]
    lines = run.stdout.strip().splitlines()
    return lines if run.returncode == 0 and lines else ["status %d: %s" % (run.returncode, run.stderr[-200:])]


def least_address_space(script, args, threads):
    """The least address-space limit, in MB, under which the probe answers, by bisection between what
    it maps before updating and what it mapped at its peak without a limit; None when it does not answer
    even unlimited, and under the address sanitizer."""
    free = probe(script, args + [0], threads)
    if not free[0].startswith("answered") or SANITIZED:
        return None, free[0]
    built, peak = (int(x) for x in free[-1].split()[1:])
    low, high = built - 1, peak + 1
    for _ in range(4):
        if probe(script, args + [high], threads)[0].startswith("answered"):
            break
        low, high = high, high * 2
    else:
        return None, free[0]
    while high - low > 1:
        middle = (low + high) // 2
        if probe(script, args + [middle], threads)[0].startswith("answered"):
            high = middle
        else:
            low = middle
    return high, free[0]


def family_address_space(rec, seed):
    """The least address space an update of a dynamic network needs at 1, 2 and 4 threads."""
    slices = (3000, 6000)[seed]
    for threads in (1, 2, 4):
        least, answer = least_address_space(ADDRESS_SPACE_PROBE, [slices], threads)
        rec.put("%d slices at %d threads: answer" % (slices, threads), answer)
        rec.put("%d slices at %d threads: least address space" % (slices, threads),
                figure(least, "MB") if least is not None else
                NOT_UNDER_SANITIZER if SANITIZED else "answers only without a limit")


# X -> E, both plate nodes, X its own temporal parent of order 1, E observed in one slice of every step.
LIMITED_UPDATE_PROBE = """
slices, step, megabytes = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
net, rng = chain(["X", "E"], 2, slices, 11)
for t in range(0, slices, step or slices + 1):
    net.set_temporal_evidence("E", t, rng.randrange(2))
update_under(net, megabytes)
"""


def family_limited_update(rec, seed):
    """An update under an address-space limit half of what it needs: it answers or refuses, and the
    family's time says how long that took."""
    slices, step = ((5000, 3), (10000, 1))[seed]
    free = probe(LIMITED_UPDATE_PROBE, [slices, step, 0])
    rec.put("%d slices unlimited" % slices, free[0])
    if not free[0].startswith("answered"):
        return
    if SANITIZED:
        rec.put("%d slices under half their need" % slices, NOT_UNDER_SANITIZER)
        return
    built, peak = (int(x) for x in free[-1].split()[1:])
    rec.put("%d slices under half their need" % slices,
            probe(LIMITED_UPDATE_PROBE, [slices, step, built + (peak - built) // 2])[0])


# Corners and sizes at both edges of a 32-bit position, and near them.
EDGE_POSITIONS = [(2147483647, 0), (-2147483648, 0), (0, 2147483647), (0, -2147483648), (2147483647, 2147483647),
                  (-2147483648, -2147483648), (2147483647, -2147483648), (2147483600, 2147483600),
                  (-2147483600, -2147483600)]
WRITABLE = ["xquv", "quv", "erg", "net", "dne", "dsc", "bif"]


def family_edge_positions(rec, seed):
    """A node at each edge of the position range, with widths and heights drawn from the seed, written
    in every writable format and read back."""
    import zuvozod as z
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        for x, y in EDGE_POSITIONS:
            width, height = rng.choice((1, 40, 76, 120, 1000)), rng.choice((1, 30, 36, 500))
            for ext in WRITABLE:
                def round_trip(ext=ext):
                    net = z.Network()
                    net.add_node(z.NodeType.CPT, "A")
                    net.add_node(z.NodeType.CPT, "B")
                    net.add_arc("A", "B")
                    net.set_node_position("A", x, y, width, height)
                    path = os.path.join(folder, "edge." + ext)
                    back = written_and_read(net, path)
                    return {n: back.get_node_position(n) for n in back.get_all_node_ids()}
                rec.ask("(%d, %d) %d x %d .%s" % (x, y, width, height, ext), round_trip)


def family_positions(rec, seed):
    """Nodes and a submodel at and near both edges of the int range, on both axes, written in every
    format and read back."""
    import zuvozod as z
    rng = random.Random(seed)
    lo, hi = -2**31, 2**31 - 1

    def coordinate():
        return rng.choice((lo, hi, lo + rng.randrange(200), hi - rng.randrange(200), rng.randint(-5000, 5000)))
    net = z.Network()
    for i in range(3):
        net.add_node(z.NodeType.CPT, "N%d" % i)
        net.set_node_position(i, coordinate(), coordinate(), rng.choice((0, 40, 76, 120, -30)),
                              rng.choice((0, 30, 36, 90, -7)))
    net.add_arc(0, 1)
    net.add_arc(1, 2)
    group = net.add_submodel(net.get_main_submodel(), "Group")
    net.set_submodel_position(group, coordinate(), coordinate(), 200, 100)
    rec.put("set", [net.get_node_position(i) for i in range(3)])
    with tempfile.TemporaryDirectory() as folder:
        for ext in FORMATS:
            path = os.path.join(folder, "edges." + ext)

            def round_trip(path=path):
                back = written_and_read(net, path)
                return {"nodes": [back.get_node_position(n) for n in back.get_all_node_ids()],
                        "group": back.get_submodel_position("Group") if back.get_submodel_count() > 1 else None}
            rec.ask("positions ." + ext, round_trip)


def family_case_deletion(rec, seed, by_name):
    """Many cases, the oldest sixteenth deleted one at a time by name or by index: the family's time is
    the cost of the deletions."""
    import zuvozod as z
    count = (16000, 64000)[seed]
    net = z.Network()
    net.add_node(z.NodeType.CPT, "A")
    for i in range(count):
        net.add_case("case%d" % i)
    for i in range(count // 16):
        if by_name:
            net.delete_case("case%d" % i)
        else:
            net.delete_case(0)
    names = net.get_all_case_names()
    rec.put("%d cases, the oldest %d deleted" % (count, count // 16),
            {"left": len(names), "first": names[:3], "last": names[-3:], "names": digest("\n".join(names).encode())})


FAMILIES = {
    "kinds": (family_kinds, 1),
    "bn": (family_bn, 150),
    "diagram": (family_diagram, 60),
    "dynamic": (family_dynamic, 100),
    "dynamic diagram": (family_dynamic_diagram, 60),
    "sequence bn": (lambda rec, seed: family_sequence(rec, seed, "bn"), 300),
    "sequence diagram": (lambda rec, seed: family_sequence(rec, seed, "diagram"), 200),
    "sequence dynamic": (lambda rec, seed: family_sequence(rec, seed, "dynamic"), 200),
    "sequence runs": (lambda rec, seed: family_sequence(rec, seed, "runs"), 150),
    "sequence deletion": (lambda rec, seed: family_sequence(rec, seed, "deletion"), 100),
    # Likelihoods of one outcome under every algorithm, refused updates among them.
    "sequence one-hot": (lambda rec, seed: family_sequence(rec, seed, "one-hot"), 100),
    "sequence one-hot dynamic": (lambda rec, seed: family_sequence(rec, seed, "one-hot dynamic"), 60),
    "hub deletion": (family_hub_deletion, 40),
    "equation": (family_equation, 12),
    "sequence equation": (family_equation_sequence, 60),
    "learning": (family_learning, 16),
    # EM beside certain rows, PC's forced arcs against the score-based learners, classifier refusals.
    "learning certain rows": (family_learning_certain, 24),
    "files": (family_files, 16),
    "memory": (family_memory, len(MEMORY_CASES)),
    "held networks": (family_held_networks, len(SHAPES)),
    "address space": (family_address_space, 2),
    "limited update": (family_limited_update, 2),
    "edge positions": (family_edge_positions, 3),
    # Random positions at and near both edges, nodes and a submodel together.
    "positions near the edges": (family_positions, 20),
    "cases by name": (lambda rec, seed: family_case_deletion(rec, seed, True), 2),
    "cases by index": (lambda rec, seed: family_case_deletion(rec, seed, False), 2),
}


def run_task(family, seed):
    rec = Recorder("%s seed=%d" % (family, seed))
    import zuvozod as z
    try:
        FAMILIES[family][0](rec, seed)
    except z.TOLVAException as e:
        rec.put("task", {"refused": e.error_code, "text": str(e)})
    except Exception as e:
        rec.put("task", {"error": "%s: %s" % (type(e).__name__, e)})
    return rec.records


# ---- Workers ----

def worker():
    """Reads "family<TAB>seed" lines, answers each with one line of JSON records, judged."""
    global JUDGING
    sys.path.insert(0, TESTS)
    JUDGING = True
    oracle().install()
    for line in sys.stdin:
        family, seed = line.rstrip("\n").split("\t")
        records = run_task(family, int(seed))
        sys.stdout.write(json.dumps(records) + "\n")
        sys.stdout.flush()


class Worker:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "worker"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.task, self.started = None, 0.0

    def give(self, task):
        self.task, self.started = task, time.monotonic()
        self.proc.stdin.write("%s\t%d\n" % task)
        self.proc.stdin.flush()

    def kill(self):
        self.proc.kill()
        self.proc.wait()


def run(out, jobs, only, seeds=None):
    tasks = [(f, s) for f, (_, count) in FAMILIES.items() for s in range(min(count, seeds or count))
             if not only or f.startswith(only)]
    pending, records, done = list(reversed(tasks)), [], 0
    workers = [Worker() for _ in range(min(jobs, len(tasks)))]
    sel = selectors.DefaultSelector()
    for w in workers:
        sel.register(w.proc.stdout, selectors.EVENT_READ, w)
        if pending:
            w.give(pending.pop())
    busy = sum(1 for w in workers if w.task)
    while busy:
        for key, _ in sel.select(timeout=5):
            w = key.data
            line = w.proc.stdout.readline()
            if line:
                records.extend(json.loads(line))
            else:  # the worker died inside its task
                records.append({"k": "%s seed=%d | task" % w.task, "r": {"error": "crashed (status %s)" % w.proc.wait()}})
                sel.unregister(w.proc.stdout)
                replacement = Worker()
                workers[workers.index(w)] = replacement
                sel.register(replacement.proc.stdout, selectors.EVENT_READ, replacement)
                w = replacement
            done += 1
            w.task = None
            if pending:
                w.give(pending.pop())
        now = time.monotonic()
        for i, w in enumerate(workers):
            if w.task and now - w.started > TASK_SECONDS:
                records.append({"k": "%s seed=%d | task" % w.task, "r": {"error": "ran past %d s" % TASK_SECONDS}})
                sel.unregister(w.proc.stdout)
                w.kill()
                replacement = Worker()
                workers[i] = replacement
                sel.register(replacement.proc.stdout, selectors.EVENT_READ, replacement)
                done += 1
                if pending:
                    replacement.give(pending.pop())
        busy = sum(1 for w in workers if w.task)
        if sys.stderr.isatty():
            sys.stderr.write("\r%d of %d tasks" % (done, len(tasks)))
    sys.stderr.write("\r%d of %d tasks, %d answers\n" % (done, len(tasks), len(records)))
    for w in workers:
        w.proc.stdin.close()
        w.proc.wait()
    with open(out, "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


# ---- Memory and time ----
#
# Each family runs in a process of its own, and that process is started by a launcher of a few
# megabytes, not by this script or its caller: the kernel keeps, across the exec that starts a process,
# the resident high-water mark of the process it was spawned from, so a child of a large parent would
# report at least that parent's size. The peak and the CPU time are the kernel's own accounting of the
# child, read by the launcher's wait4 (the probes a family waits for count in both). The heads take
# turns within each round, in opposite order from one round to the next.

MEASURE_SECONDS = 900

LAUNCHER = """
import json, os, sys
null = os.open(os.devnull, os.O_RDWR)
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ,
                     file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
_, status, usage = os.wait4(pid, 0)
print(json.dumps({"peak": usage.ru_maxrss * 1024, "cpu": round(usage.ru_utime + usage.ru_stime, 3),
                  "status": os.waitstatus_to_exitcode(status)}))
"""


def measured(family, seeds):
    """Runs the first seeds of a family and drops the answers: the process of a measured run."""
    sys.path.insert(0, TESTS)
    import zuvozod  # noqa: F401  (loaded before the first task, as every head loads it)
    for seed in range(min(seeds or FAMILIES[family][1], FAMILIES[family][1])):
        run_task(family, seed)


def measure(out, builds, rounds, seeds, jobs, only=""):
    """Peak resident memory and CPU time of each family under each build, rounds times."""
    # The longest first, so that the rounds do not end waiting on it.
    families = sorted((f for f in FAMILIES if f.startswith(only)), key=lambda f: f != "address space")
    tasks = []
    for r in range(rounds):
        for i, family in enumerate(families):
            order = builds if (r + i) % 2 == 0 else builds[::-1]
            tasks.extend((r, family, name, path) for name, path in order)
    total = len(tasks)
    results = {f: {name: [None] * rounds for name, _ in builds} for f in families}
    running, done = [], 0
    while tasks or running:
        while tasks and len(running) < jobs:
            task = tasks.pop(0)
            # One thread each: an update's thread count follows the processors idle when it starts, which
            # would make its CPU time follow the load of the machine.
            env = dict(os.environ, PYTHONPATH=task[3], TOLVA_THREADS="1")
            launcher = subprocess.Popen([sys.executable, "-S", "-c", LAUNCHER, sys.executable, os.path.abspath(__file__),
                                         "measured", task[1], str(seeds)], env=env, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True, start_new_session=True)
            running.append((launcher, task, time.monotonic()))
        time.sleep(0.05)
        for entry in list(running):
            launcher, (r, family, name, _), started = entry
            if launcher.poll() is None:
                if time.monotonic() - started > MEASURE_SECONDS:
                    os.killpg(launcher.pid, 9)  # the launcher leads a session of its own and its child
                continue
            running.remove(entry)
            line = launcher.stdout.read().strip()
            results[family][name][r] = json.loads(line) if line else {"peak": 0, "cpu": 0, "status": "killed"}
            done += 1
        if sys.stderr.isatty():
            sys.stderr.write("\r%d of %d measured runs" % (done, total))
    sys.stderr.write("\r%d measured runs\n" % done)
    with open(out, "w") as f:
        json.dump({"rounds": rounds, "seeds": seeds, "families": results}, f)


MEMORY_SHARE, MEMORY_BYTES, TIME_RATIO = 1.05, 2 << 20, 1.2


def memory_rose(base, head):
    return head > base * MEMORY_SHARE and head - base > MEMORY_BYTES


def time_rose(base, head):
    return head > base * TIME_RATIO


def rose_every_round(rule, base_rounds, head_rounds):
    """A cost rose when it rose in every round, each head's figure against the other's of that round; so
    it rose also between the best of the rounds."""
    pairs = list(zip(base_rounds, head_rounds))
    return bool(pairs) and all(b is not None and h is not None and rule(b, h) for b, h in pairs)


def cost_differences(costs):
    """(kind, key, text) for each family whose peak or time rose, and the table of every family."""
    diffs, table = [], []
    for family, runs in costs["families"].items():
        base, head = runs.get("base", []), runs.get("head", [])
        failed = [("base", r) for r in base if r and r["status"]] + [("head", r) for r in head if r and r["status"]]
        if failed or None in base or None in head:
            diffs.append(("one run only", "%s | measured run" % family,
                          "a measured run ended with status %s" % [r["status"] for _, r in failed] if failed
                          else "a measured run is missing"))
            continue
        row = [family]
        for kind, field, rule, scale, unit in (("memory", "peak", memory_rose, 1 << 20, "MB"),
                                                ("time", "cpu", time_rose, 1, "s")):
            b, h = [r[field] for r in base], [r[field] for r in head]
            row += [min(b) / scale, min(h) / scale]
            if rose_every_round(rule, b, h):
                label = "peak resident memory" if kind == "memory" else "CPU time"
                diffs.append((kind, "%s | %s" % (family, label),
                              "%s rose: best of %d %.1f %s -> %.1f %s (rounds %s -> %s)"
                              % (label, len(b), min(b) / scale, unit, min(h) / scale, unit,
                                 [round(x / scale, 1) for x in b], [round(x / scale, 1) for x in h])))
                row.append(kind)
        table.append(row)
    return diffs, table


# ---- Expectations ----

KINDS = ["answer changed", "refusal appeared", "refusal vanished", "code changed", "one run only", "memory", "time"]


class Expectation:
    """One line of an expectations file: a pattern on the key, the kinds it covers, the reason."""

    def __init__(self, line, number):
        import fnmatch
        import re
        fields = line.rstrip("\n").split("\t")
        if len(fields) not in (2, 3) or not fields[0] or not fields[-1].strip():
            raise ValueError("line %d: PATTERN<TAB>REASON or PATTERN<TAB>KINDS<TAB>REASON, not %r" % (number, line))
        self.pattern, self.reason = fields[0], fields[-1].strip()
        self.kinds = set(KINDS)
        if len(fields) == 3:
            self.kinds = {k.strip() for k in fields[1].split(",")}
            unknown = self.kinds - set(KINDS)
            if unknown:
                raise ValueError("line %d: unknown kind %s (the kinds: %s)" % (number, ", ".join(sorted(unknown)),
                                                                                 ", ".join(KINDS)))
        if self.pattern.startswith("re:"):
            self.regex = re.compile(self.pattern[3:])
        else:
            self.regex = re.compile(fnmatch.translate(self.pattern))
        self.count = 0

    def covers(self, kind, key):
        return kind in self.kinds and (self.regex.search(key) if self.pattern.startswith("re:")
                                       else self.regex.match(key)) is not None


def read_expectations(path):
    out = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if line.strip() and not line.lstrip().startswith("#"):
                out.append(Expectation(line, number))
    return out


# ---- Comparison ----

def differ(a, b, path=""):
    """The first place where b departs from a beyond the tolerance, or None."""
    if isinstance(a, bool) or isinstance(b, bool) or not isinstance(a, (int, float)) or not isinstance(b, (int, float)):
        if isinstance(a, dict) and isinstance(b, dict):
            for k in sorted(set(a) | set(b)):
                if k not in a or k not in b:
                    return "%s.%s: %s -> %s" % (path, k, short(a.get(k, "(none)")), short(b.get(k, "(none)")))
                d = differ(a[k], b[k], "%s.%s" % (path, k))
                if d:
                    return d
            return None
        if isinstance(a, list) and isinstance(b, list):
            if len(a) != len(b):
                return "%s: %d entries -> %d: %s -> %s" % (path or ".", len(a), len(b), short(a), short(b))
            for i, (x, y) in enumerate(zip(a, b)):
                d = differ(x, y, "%s[%d]" % (path, i))
                if d:
                    return d
            return None
        return None if a == b else "%s: %s -> %s" % (path or ".", short(a), short(b))
    if a == b or abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b)):
        return None
    return "%s: %r -> %r" % (path or ".", a, b)


def short(x, n=160):
    s = json.dumps(x)
    return s if len(s) <= n else s[:n] + "..."


def outcome(r):
    """("refused", code), ("error", text), ("figure", unit) or ("answer",)."""
    if isinstance(r, dict) and "refused" in r and set(r) <= {"refused", "text"}:
        return ("refused", r["refused"])
    if isinstance(r, dict) and set(r) == {"error"}:
        return ("error", r["error"].split(":")[0])
    if isinstance(r, dict) and set(r) == {"figure", "unit"}:
        return ("figure", r["unit"])
    return ("answer",)


# The sections of the report, by the kind of difference each lists.
SECTIONS = [("answer changed", "Answers that changed beyond %g" % TOLERANCE), ("refusal appeared", "Refusals that appeared"),
            ("refusal vanished", "Refusals that vanished"), ("code changed", "Refusals whose code or kind changed"),
            ("one run only", "Answers found in one run only"), ("memory", "Memory that rose"),
            ("time", "Time that rose")]


def answer_differences(base, head):
    """(kind, key, text) for each answer that moved, and the refusals whose text alone changed."""
    diffs, texts = [], []
    for k in sorted(set(base) | set(head)):
        if k not in base or k not in head:
            diffs.append(("one run only", k, "only in %s" % ("head" if k not in base else "base")))
            continue
        a, b = base[k], head[k]
        oa, ob = outcome(a), outcome(b)
        if oa[0] == "figure" and oa == ob:
            kind, rule = ("memory", lambda x, y: memory_rose(x * 2 ** 20, y * 2 ** 20)) if oa[1] == "MB" else ("time", time_rose)
            if a["figure"] != b["figure"] and rule(a["figure"], b["figure"]):
                diffs.append((kind, k, "%s %s -> %s %s" % (a["figure"], oa[1], b["figure"], oa[1])))
        elif oa[0] in ("answer", "figure") and ob[0] in ("answer", "figure"):
            d = differ(a, b)
            if d:
                diffs.append(("answer changed", k, d))
        elif oa[0] not in ("answer", "figure") and ob[0] in ("answer", "figure"):
            diffs.append(("refusal vanished", k, "%s -> answer %s" % (short(a), short(b))))
        elif oa[0] in ("answer", "figure") and ob[0] not in ("answer", "figure"):
            diffs.append(("refusal appeared", k, "answer %s -> %s" % (short(a), short(b))))
        elif oa != ob:
            diffs.append(("code changed", k, "%s -> %s" % (short(a), short(b))))
        elif a != b:
            texts.append("%s\n    %s\n ->  %s" % (k, a.get("text", a.get("error")), b.get("text", b.get("error"))))
    return diffs, texts


def load_run(path):
    """({key: answer}, {key: the oracle's verdict}) of a run's records."""
    answers, verdicts = {}, {}
    with open(path) as f:
        for line in f:
            r = json.loads(line)
            answers[r["k"]] = r["r"]
            if "o" in r:
                verdicts[r["k"]] = r["o"]
    return answers, verdicts


def wrong(verdict):
    return verdict is not None and verdict.startswith("wrong")


def judged_right(verdict):
    return verdict is not None and verdict.startswith("right")


def which_is_right(base_verdict, head_verdict):
    """Which head the oracle finds right where the two answers differ."""
    b, h = base_verdict, head_verdict
    if not (judged_right(b) or wrong(b)) and not (judged_right(h) or wrong(h)):
        return "neither judged"
    if judged_right(b) and judged_right(h):
        return "both right"
    if wrong(b) and wrong(h):
        return "both wrong"
    if wrong(h):
        return "base right" if judged_right(b) else "head wrong, base not judged"
    if wrong(b):
        return "head right" if judged_right(h) else "base wrong, head not judged"
    return "head right, base not judged" if judged_right(h) else "base right, head not judged"


def finding_shape(verdict):
    """A contradiction with its names and numbers taken out, to group alike findings under one heading."""
    import re
    text = verdict[len("wrong: "):].split("; ")[0]
    text = re.sub(r"\[[^\[\]]*\]", "[...]", text)
    text = re.sub(r"'[^']*'|-?\b\d+(\.\d+)?(e-?\d+)?", "#", text)
    text = re.sub(r"\b(of|node|nodes) (?!the )[A-Za-z_]\w*", r"\1 #", text)
    text = re.sub(r"^[A-Za-z_]\w*( in slice #)? (reads|holds|is|not|indexed|cell|valid)", r"#\1 \2", text)
    return text[:140]


def contradicted(verdicts):
    """{shape: [(key, verdict)]} of the answers the oracle contradicts, in key order."""
    out = {}
    for key in sorted(verdicts):
        if wrong(verdicts[key]):
            out.setdefault(finding_shape(verdicts[key]), []).append((key, verdicts[key]))
    return out


def compare(base_path, head_path, messages, costs_path=None, expect_path=None):
    (base, base_verdicts), (head, head_verdicts) = load_run(base_path), load_run(head_path)
    expectations = read_expectations(expect_path) if expect_path else []
    diffs, texts = answer_differences(base, head)
    table = None
    if costs_path:
        with open(costs_path) as f:
            costs = json.load(f)
        cost_diffs, table = cost_differences(costs)
        diffs += cost_diffs
    unexplained = []
    for kind, key, text in diffs:
        # A difference where the head's answer is wrong is never expected.
        if not wrong(head_verdicts.get(key)):
            for e in expectations:
                if e.covers(kind, key):
                    e.count += 1
                    break
            else:
                unexplained.append((kind, key, text))
        else:
            unexplained.append((kind, key, text))
    print("%d answers compared (%d in base, %d in head)" % (len(set(base) & set(head)), len(base), len(head)))
    for name, answers, verdicts in (("base", base, base_verdicts), ("head", head, head_verdicts)):
        right = sum(1 for v in verdicts.values() if judged_right(v))
        bad = sum(1 for v in verdicts.values() if wrong(v))
        print("the oracle judged %d answers of the %s: %d right, %d contradicted, %d not judged"
              % (right + bad, name, right, bad, len(answers) - right - bad))
    if table is not None:
        print("\n== Memory and time of each family, best of %d rounds, %s (peak resident MB, CPU s)"
              % (costs["rounds"], "the first %d seeds of each" % costs["seeds"] if costs["seeds"] else "every seed"))
        print("%-26s %9s %9s %7s %9s %9s %7s" % ("family", "base MB", "head MB", "ratio", "base s", "head s", "ratio"))
        for family, bm, hm, bt, ht, *rose in table:
            print("%-26s %9.1f %9.1f %7.2f %9.2f %9.2f %7.2f  %s" % (family, bm, hm, hm / bm if bm else 0, bt, ht,
                                                                    ht / bt if bt else 0, " ".join(rose)))
    if expect_path:
        print("\n== Expected: %d of %d differences" % (len(diffs) - len(unexplained), len(diffs)))
        for e in expectations:
            kinds = "" if e.kinds == set(KINDS) else " [%s]" % ", ".join(k for k in KINDS if k in e.kinds)
            print("%6d  %s%s: %s" % (e.count, e.pattern, kinds, e.reason))
        print("\n== Unexplained: %d" % len(unexplained))
    for kind, title in SECTIONS:
        rows = [(key, text) for k, key, text in unexplained if k == kind]
        print("\n== %s: %d" % (title, len(rows)))
        for key, text in rows:
            if kind == "one run only":
                print("%s: %s" % (key, text))
                continue
            print("%s\n    %s" % (key, text))
            if kind in ("memory", "time"):
                continue
            print("    the oracle: %s" % which_is_right(base_verdicts.get(key), head_verdicts.get(key)))
            for name, verdicts in (("base", base_verdicts), ("head", head_verdicts)):
                if wrong(verdicts.get(key)):
                    print("      %s %s" % (name, verdicts[key]))
    mine = contradicted(head_verdicts)
    theirs = contradicted(base_verdicts)
    print("\n== Answers of the head the oracle contradicts: %d" % sum(len(v) for v in mine.values()))
    for shape, rows in sorted(mine.items(), key=lambda item: -len(item[1])):
        print("-- %d: %s" % (len(rows), shape))
        for key, verdict in rows:
            also = "" if wrong(base_verdicts.get(key)) else "  [the base's answer is not contradicted]"
            print("%s%s\n    %s" % (key, also, verdict))
    print("\n== Answers of the base the oracle contradicts: %d" % sum(len(v) for v in theirs.values()))
    for shape, rows in sorted(theirs.items(), key=lambda item: -len(item[1])):
        print("-- %d: %s   e.g. %s" % (len(rows), shape, rows[0][0]))
    failed = sorted((k, v) for k, v in list(base_verdicts.items()) + list(head_verdicts.items())
                    if v.startswith("oracle failed"))
    if failed:
        print("\n== Answers the oracle failed to judge (a fault of the oracle): %d" % len(failed))
        for key, verdict in failed[:20]:
            print("%s\n    %s" % (key, verdict))
    if messages:
        print("\n== Refusals whose text changed: %d" % len(texts))
        for row in texts:
            print(row)
    else:
        print("\n== Refusals whose text changed: %d (shown with --messages)" % len(texts))
    return 1 if unexplained or mine else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run", help="answers of the zuvozod on the path, written as JSON lines")
    r.add_argument("out")
    r.add_argument("--jobs", type=int, default=os.cpu_count())
    r.add_argument("--only", default="", help="only the families whose name begins so")
    r.add_argument("--seeds", type=int, help="at most this many seeds of each family")
    c = sub.add_parser("compare", help="what moved between two runs")
    c.add_argument("base")
    c.add_argument("head")
    c.add_argument("--messages", action="store_true", help="list refusals whose text alone changed")
    c.add_argument("--costs", help="the memory and time measured of both (the measure command's output)")
    c.add_argument("--expect", help="the differences the change intends (scripts/compare-heads.sh --help)")
    m = sub.add_parser("measure", help="peak memory and CPU time of each family under each build")
    m.add_argument("out")
    m.add_argument("--build", action="append", required=True, metavar="NAME=PATH",
                   help="a build's name (base, head) and the folder of its module; give both")
    m.add_argument("--rounds", type=int, default=3)
    m.add_argument("--seeds", type=int, default=0, help="only the first seeds of each family (default: every seed)")
    m.add_argument("--jobs", type=int, default=os.cpu_count())
    m.add_argument("--only", default="", help="only the families whose name begins so")
    one = sub.add_parser("measured")
    one.add_argument("family")
    one.add_argument("seeds", type=int)
    sub.add_parser("worker")
    args = parser.parse_args()
    if args.command == "worker":
        worker()
    elif args.command == "run":
        run(args.out, args.jobs, args.only, args.seeds)
    elif args.command == "measure":
        measure(args.out, [tuple(b.split("=", 1)) for b in args.build], args.rounds, args.seeds, args.jobs, args.only)
    elif args.command == "measured":
        measured(args.family, args.seeds)
    else:
        sys.exit(compare(args.base, args.head, args.messages, args.costs, args.expect))


if __name__ == "__main__":
    main()
