"""Every refusal of the learning classes says why.

Seeded random calls on data sets, background knowledge, the structure learners, EM, patterns and
validators, with arguments drawn well outside what the calls accept as often as inside. Each refused
call must raise `TOLVAException` whose text carries a reason after the code line ("TOLVA Error <code>
in function <operation>. " and then the reason), or a check's own text; and made again on the same
objects it must give the same text, so that a reason left behind by the first refusal cannot pass
for the second's.
"""

import random
import re

import numpy as np
import pandas as pd
import pytest

from zuvozod import Network, NodeType, TOLVAException
from zuvozod.learning import (BayesianSearch, BkKnowledge, DataMatch, DataSet, EM, GreedyThickThinning,
                              NaiveBayes, PC, Pattern, TAN, Validator)

STATUS = re.compile(r"TOLVA Error (-?\d+) in function ")
# What the process can still obtain moves with the rest of the machine between two calls.
CAPACITY = re.compile(r"\d+ MB this process can use")
INTS = [-100000, -2, -1, 0, 1, 2, 3, 5, 100, 2**31 - 1]
NAMES = ["v0", "v1", "v2", "", "nope", "1a", "v 0"]
FLOATS = [-1.0, 0.0, 0.05, 0.5, 1.0, 2.0, float("nan"), float("inf"), 1e39, 1e-50]
BK_TEXTS = [
    "", "garbage", "<x/>", "<knowledge/>", '<knowledge version="1"/>',
    '<knowledge version="1"><variables><variable id="a"/><variable id="a"/></variables></knowledge>',
    '<knowledge version="1"><variables><variable/></variables></knowledge>',
    '<knowledge version="1"><variables><variable id="a"/></variables><tiers><tier index="x">'
    '<variable id="a"/></tier></tiers></knowledge>',
    '<knowledge version="1"><forced><arc parent="a" child="b"/></forced></knowledge>',
]


def reason_of(error):
    """The reason a refusal gives: the text after the code line, or a check's whole text."""
    text = str(error)
    status = STATUS.match(text)
    if status:
        assert int(status.group(1)) == error.error_code, text
        rest = text[status.end():]
        return rest.partition(". ")[2].strip()
    if text.startswith("TOLVA Error Occured."):
        return text[len("TOLVA Error Occured."):].strip()
    return text.strip()


class Calls:
    """A random world (a data set, a network, background knowledge) and random calls on it."""

    def __init__(self, rng, folder):
        self.rng, self.folder = rng, folder
        self.ds = self.dataset()
        self.net = self.network()
        self.bk = BkKnowledge()
        try:
            self.matches = self.ds.match_network(self.net)
        except TOLVAException:
            self.matches = []
        if rng.random() < 0.3 and self.ds.get_variable_count():
            try:
                self.bk.match_data(self.ds)
            except TOLVAException:
                pass

    def i(self):
        return self.rng.choice(INTS)

    def s(self):
        return self.rng.choice(NAMES)

    def f(self):
        return self.rng.choice(FLOATS)

    def dataset(self):
        rng, ds = self.rng, DataSet()
        count = rng.randint(0, 4)
        for v in range(count):
            (ds.add_int_variable if rng.random() < 0.75 else ds.add_float_variable)(f"v{v}")
        records = rng.choice([0, 1, 3, 12])
        for _ in range(records):
            ds.add_empty_record()
        for v in range(count):
            states = rng.choice([1, 2, 3])
            if ds.is_discrete(v):
                ds.set_state_names(v, [f"s{k}" for k in range(states)])
            for r in range(records):
                if rng.random() < 0.9:
                    if ds.is_discrete(v):
                        ds.set_int(v, r, rng.randrange(states))
                    else:
                        ds.set_float(v, r, rng.uniform(-2, 2))
        return ds

    def network(self):
        rng, net = self.rng, Network()
        names = [f"v{k}" for k in range(rng.randint(0, 4))]
        kinds = [NodeType.CPT] * 6 + [NodeType.DECISION, NodeType.NOISY_MAX, NodeType.EQUATION, NodeType.UTILITY]
        for name in names:
            net.add_node(rng.choice(kinds), name)
        for a in range(len(names)):
            for b in range(a + 1, len(names)):
                if rng.random() < 0.3:
                    try:
                        net.add_arc(names[a], names[b])
                    except TOLVAException:
                        pass
        return net

    def learner(self, kind):
        rng, learner = self.rng, kind()
        setters = {
            BayesianSearch: [("set_link_probability", self.f), ("set_prior_link_probability", self.f),
                             ("set_max_parents", self.i), ("set_prior_sample_size", self.i)],
            GreedyThickThinning: [("set_max_parents", self.i)],
            PC: [("set_max_adjacency", self.i), ("set_significance", self.f)],
            TAN: [("set_class_variable_id", self.s)],
            NaiveBayes: [("set_class_variable_id", self.s)],
        }[kind]
        for name, value in setters:
            if rng.random() < 0.5:
                getattr(learner, name)(value())
        if kind is BayesianSearch:
            learner.set_iteration_count(rng.choice([1, 2]))
        if hasattr(learner, "set_bk_knowledge") and rng.random() < 0.5:
            learner.set_bk_knowledge(self.bk if rng.random() < 0.5 else self.knowledge())
        return learner

    def knowledge(self):
        """Background knowledge over the data set's variables, with random forced and forbidden arcs and tiers."""
        rng, bk = self.rng, BkKnowledge()
        n = self.ds.get_variable_count()
        for v in range(n):
            bk.add_variable(self.ds.get_variable_id(v))
        for _ in range(rng.randint(0, 3) if n else 0):
            a, b = rng.randrange(n), rng.randrange(n)
            try:
                rng.choice([lambda: bk.add_forced_arc(a, b), lambda: bk.add_forbidden_arc(a, b),
                            lambda: bk.set_tier(a, rng.choice([0, 1, 2, -1]))])()
            except TOLVAException:
                pass
        return bk

    def match_list(self):
        if self.rng.random() < 0.7:
            return self.matches
        return [DataMatch(self.i(), self.i(), self.i()) for _ in range(self.rng.randint(0, 2))]

    def pattern(self):
        rng, p = self.rng, Pattern()
        p.set_size(rng.choice([0, 1, 2, 3, 5]))
        for _ in range(rng.randint(0, 3)):
            try:
                p.set_edge(rng.randrange(4), rng.randrange(4), rng.choice(list(Pattern.EdgeType.__members__.values())))
            except TOLVAException:
                pass
        return p

    def validator(self):
        v = Validator(self.net, self.ds, self.matches)
        if self.rng.random() < 0.6 and self.net.get_node_count():
            try:
                v.add_class_node(self.rng.choice(self.net.get_all_nodes()))
            except TOLVAException:
                pass
        return v

    def draw(self):
        """One call: (callable, arguments), made on objects built for it so it can be made again."""
        rng, ds, bk = self.rng, self.ds, self.bk
        algorithms = list(DataSet.DiscretizationAlgorithmType.__members__.values())
        bk_file = self.folder / "bk.xml"
        choices = [
            lambda: (ds.get_int, (self.i(), self.i())), lambda: (ds.set_int, (self.i(), self.i(), self.i())),
            lambda: (ds.get_float, (self.i(), self.i())), lambda: (ds.set_float, (self.i(), self.i(), self.f())),
            lambda: (ds.get_variable_id, (self.i(),)), lambda: (ds.is_discrete, (self.s(),)),
            lambda: (ds.get_state_names, (self.i(),)),
            lambda: (ds.set_state_names, (self.i(), rng.choice([[], ["a"], ["a", "a"], ["a", ""], ["x", "y"]]))),
            lambda: (ds.is_missing, (self.i(), self.i())), lambda: (ds.set_missing, (self.i(), self.i())),
            lambda: (ds.add_int_variable, (self.s(),)), lambda: (ds.add_float_variable, (self.s(), self.f())),
            lambda: (ds.discretize, (self.i(), rng.choice(algorithms), self.i(), rng.choice(["s", ""]))),
            lambda: (ds.match_network, (self.net,)),
            lambda: (ds.read_file, (str(self.folder / rng.choice(["none.txt", "empty.txt"])),)),
            lambda: (ds.write_file, (str(self.folder / "no" / "d.txt"),)),
            lambda: (bk.add_forbidden_arc, (self.i(), self.i())), lambda: (bk.add_forced_arc, (self.s(), self.s())),
            lambda: (bk.get_tier, (self.i(),)), lambda: (bk.set_tier, (self.s(), self.i())),
            lambda: (bk.get_variable_id, (self.i(),)), lambda: (bk.get_forced_children, (self.i(),)),
            lambda: (bk.match_data, (ds,)),
            lambda: (bk_file.write_text(rng.choice(BK_TEXTS)), (BkKnowledge().read_file, (str(bk_file),)))[1],
            lambda: (bk.write_file, (str(self.folder / "no" / "bk.xml"),)),
            lambda: (self.learner(rng.choice([BayesianSearch, GreedyThickThinning, PC, TAN, NaiveBayes])).learn,
                     (ds,)),
            lambda: (self.em().learn, (ds, self.net, self.match_list(), rng.choice([[], [self.i()]]))),
            lambda: (self.pattern().make_network, (ds,)),
            lambda: (Pattern().get_edge, (self.i(), self.i())),
            lambda: (DataSet().read_pandas_dataframe, (self.frame(),)),
            lambda: (Validator, (self.net, ds, self.match_list())),
            lambda: (self.validator().add_class_node, (self.s(),)),
            lambda: (self.validator().k_fold, (EM(), self.i(), 1)),
            lambda: (self.validator().test, ()),
            lambda: (self.validator().get_accuracy, (self.s(), self.i())),
            lambda: (self.validator().get_confusion_matrix, (self.i(),)),
        ]
        return rng.choice(choices)()

    def frame(self):
        """A DataFrame of random columns: numbers single precision cannot hold, int64 beyond 32 bits,
        texts, missing cells, names repeated or empty."""
        rng, columns = self.rng, {}
        for c in range(rng.randint(0, 3)):
            kind = rng.choice(["int", "float", "text", "category", "big"])
            name = rng.choice(["a", "", "a", f"x{c}"]) + ("" if kind == "int" else str(c))
            if kind == "int":
                columns[name] = [rng.randint(-3, 3) for _ in range(4)]
            elif kind == "float":
                columns[name] = [rng.choice([0.5, float("nan"), 1e39, 1e-50, 2.0]) for _ in range(4)]
            elif kind == "text":
                columns[name] = [rng.choice(["x", "y", None, ""]) for _ in range(4)]
            elif kind == "category":
                columns[name] = pd.Categorical([rng.choice(["x", "y"]) for _ in range(4)])
            else:
                columns[name] = np.array([2**40, 1, 2, 3], dtype=np.int64)
        return pd.DataFrame(columns)

    def em(self):
        em = EM()
        if self.rng.random() < 0.3:
            em.set_eq_sample_size(self.rng.choice([0, 1, 10]))
        em.set_randomize_parameters(self.rng.random() < 0.5)
        em.set_relevance(self.rng.random() < 0.5)
        return em


def test_every_refusal_of_a_random_learning_call_says_why(tmp_path):
    (tmp_path / "empty.txt").write_text("")
    refused = set()
    for world in range(1500):
        rng = random.Random(f"learning refusals {world}")
        calls = Calls(rng, tmp_path)
        for _ in range(5):
            try:
                # Building the objects for a call (a validator, a learner's settings) can be refused too.
                call, args = calls.draw()
            except TOLVAException as error:
                assert reason_of(error), str(error)
                continue
            try:
                call(*args)
            except TOLVAException as error:
                first = str(error)
                assert reason_of(error), first
                with pytest.raises(TOLVAException) as again:
                    call(*args)
                # The same refusal each time, but for the memory the process can obtain at that moment.
                assert CAPACITY.sub("", str(again.value)) == CAPACITY.sub("", first)
                refused.add(STATUS.sub("", first).partition(". ")[0] if STATUS.match(first) else "check")
    # The worlds reach the refusals of every class, not only the argument checks.
    for operation in ("DataSet.ReadFile", "DataSet.ReadPandasDataframe", "DataSet.MatchNetwork", "BkKnowledge.ReadFile", "EM.Learn", "PC.Learn",
                      "NaiveBayes.Learn", "Validator.KFold"):
        assert operation in refused, (operation, sorted(refused))
