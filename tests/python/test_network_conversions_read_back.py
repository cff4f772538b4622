"""Whatever state an accepted call leaves is written and read back as it was, or the call is refused and
changes nothing: type conversions, outcome edits, cases kept while synchronisation is off, temporal
edits and marginalization. A table per family of cases, then random sequences of such calls (with cost
arcs, diagnosis data, intervals without ids and tables of extreme numbers among them): after every
accepted call the XML text reads back, writes the same text again and answers every getter alike, and
sequences of the kinds the other formats hold go through every format the same way, or the write is
refused with its reason."""

import random
import re

import pytest

from network_state import HOLDS_COSTS, HOLDS_DIAGNOSIS, HOLDS_KINDS, HOLDS_VALUES, network_state, node_answers
from zuvozod import (BayesianAlgorithmType, CaseEvidenceInfo, DocItemInfo, Network, NodeDiagType, NodeTemporalType,
                     NodeType, TOLVAException)

PLATE = NodeTemporalType.PLATE


def round_trip(net):
    """The network's XML text, after checking that it reads back and writes the same text again."""
    text = net.write_string()
    again = Network()
    again.read_string(text)
    assert again.write_string() == text
    return again


def state(kind, discrete=0, continuous=0.0, virtual=(), slice=0):
    return CaseEvidenceInfo(kind, discrete, continuous, list(virtual), slice)


def expect_refusal(code, call, *args):
    with pytest.raises(TOLVAException) as caught:
        call(*args)
    assert caught.value.error_code == code
    return str(caught.value)


# ---- A logic node's outcomes are True and False from the conversion on ------------------------------


def with_case_on(net, node):
    net.add_case("k")
    net.set_case_evidence(0, node, state(0, discrete=1))
    net.set_case_evidence(0, "w", state(2, virtual=[0.5, 1.0]))
    return net


# (kind of a before the conversion, edit before it): point values and blank ids of the old outcomes, or a
# third outcome, are not what a logic node holds or writes.
MADE_DEMORGAN = [
    (NodeType.CPT, lambda net: None),
    (NodeType.DECISION, lambda net: None),
    (NodeType.CPT, lambda net: net.set_intervals("a", [0.0, 1.0, 2.0], True)),
    (NodeType.CPT, lambda net: net.add_outcome("a", "third")),
]


@pytest.mark.parametrize("kind, edit", MADE_DEMORGAN, ids=["cpt", "decision", "valued cpt", "three outcomes"])
def test_a_node_made_demorgan_has_the_outcomes_the_reader_expects(kind, edit):
    net = Network()
    net.add_node(kind, "a")
    edit(net)
    net.add_node(NodeType.CPT, "w")
    net.set_node_type("a", NodeType.DEMORGAN)
    with_case_on(net, "a")
    assert net.get_outcome_ids("a") == ["True", "False"]
    assert not net.has_intervals("a") and not net.has_point_values("a")
    again = round_trip(net)
    assert again.get_outcome_ids("a") == ["True", "False"]
    assert again.get_case_evidence(0, "a").discrete == 1


# ---- A table whose rows do not sum to 1, made noisy-MAX ------------------------------------------------

UNNORMALISED = [
    [0.6, 0.7, 0.8, 0.4],
    [0.2, 0.2, 3.0, 1.0],
    [5.0, 0.0, 0.0, 7.0],
    [1e308, 1e308, 1e-300, 1e-300],
    [0.0, 0.0, 0.3, 0.1],
]


def noisy_from(table):
    net = Network()
    net.add_node(NodeType.CPT, "p")
    net.add_node(NodeType.CPT, "c")
    net.add_arc("p", "c")
    net.set_node_definition("c", table)
    return net


def row_read(row):
    top = max(row)
    if top == 0:
        return [1 / len(row)] * len(row)
    total = sum(x / top for x in row)
    return [x / top / total for x in row]


@pytest.mark.parametrize("table", UNNORMALISED)
def test_noisy_max_fit_reads_each_row_divided_by_its_sum(table):
    net = noisy_from(table)
    net.set_node_type("c", NodeType.NOISY_MAX)
    parameters = net.get_node_definition("c")
    assert all(0.0 <= x <= 1.0 for x in parameters)
    # The same conversion of the rows divided by their sums gives the same parameters.
    normalised = noisy_from(row_read(table[:2]) + row_read(table[2:]))
    normalised.set_node_type("c", NodeType.NOISY_MAX)
    assert parameters == pytest.approx(normalised.get_node_definition("c"), abs=1e-12)
    assert round_trip(net).get_node_definition("c") == parameters


# ---- Outcomes added to an interval node -----------------------------------------------------------------


def discretized_equation_made_cpt():
    net = Network()
    net.add_node(NodeType.EQUATION, "e")
    net.add_node(NodeType.CPT, "k")
    net.add_arc("e", "k")
    net.set_node_type("e", NodeType.CPT)
    return net


def cpt_with(bounds):
    def make():
        net = Network()
        net.add_node(NodeType.CPT, "e")
        for i in range(len(bounds) - 3):
            net.add_outcome("e", f"s{i + 2}")
        net.set_intervals("e", bounds, False)
        return net
    return make


# (network, calls of (position or None for add_outcome), bounds after them)
SPLITS = [
    (discretized_equation_made_cpt, [None, None], [-float("inf"), 0.0, 1.0, 2.0, float("inf")]),
    (discretized_equation_made_cpt, [0, 0], [-float("inf"), -2.0, -1.0, 0.0, float("inf")]),
    (cpt_with([-float("inf"), -3.0, float("inf")]), [None, 0], [-float("inf"), -6.0, -3.0, 3.0, float("inf")]),
    (cpt_with([0.0, 4.0, float("inf")]), [None, 1], [0.0, 4.0, 6.0, 8.0, float("inf")]),
    (cpt_with([-float("inf"), float("inf"), float("inf")]), [0], [-float("inf"), 0.0, float("inf"),
                                                                   float("inf")]),
    (cpt_with([0.0, 1e308, 1.7e308]), [None, 0], [0.0, 5e307, 1e308, 1.35e308, 1.7e308]),
    (cpt_with([0.0, 1e308, float("inf")]), [None], [0.0, 1e308, 1.7976931348623157e308, float("inf")]),
]


@pytest.mark.parametrize("make, positions, bounds", SPLITS)
def test_new_outcomes_split_an_interval_with_increasing_bounds(make, positions, bounds):
    net = make()
    for p in positions:
        if p is None:
            net.add_outcome("e", f"n{net.get_outcome_count('e')}")
        else:
            net.insert_outcome("e", p, f"n{net.get_outcome_count('e')}")
    assert net.get_intervals("e") == pytest.approx(bounds)
    assert round_trip(net).get_intervals("e") == net.get_intervals("e")


# An interval without room for a bound strictly inside: a zero-width one, or two adjacent doubles.
NO_ROOM = [
    ([0.0, 5.0, 5.0], None),
    ([0.0, 5.0, 5.0], 1),
    ([-float("inf"), -float("inf"), 0.0], 0),
    ([0.0, 1.0, 1.0000000000000002], None),
    ([0.0, float("inf"), float("inf")], None),
    ([0.0, 1.7976931348623157e308, float("inf")], None),
]


@pytest.mark.parametrize("bounds, position", NO_ROOM)
def test_an_interval_without_room_refuses_the_outcome(bounds, position):
    net = cpt_with(bounds)()
    net.add_node(NodeType.CPT, "child")
    net.add_arc("e", "child")
    before = network_state(net)
    call = (lambda: net.add_outcome("e", "new")) if position is None else (
        lambda: net.insert_outcome("e", position, "new"))
    text = expect_refusal(-4, call)
    assert "has no room for the bound of a new outcome" in text
    assert network_state(net) == before


def test_intervals_of_another_count_replace_the_old_ones_whatever_room_they_had():
    net = cpt_with([0.0, 5.0, 5.0])()
    net.add_node(NodeType.CPT, "child")
    net.add_arc("e", "child")
    net.set_intervals("e", [0.0, 1.0, 2.0, 3.0, 4.0], False)
    assert net.get_intervals("e") == [0.0, 1.0, 2.0, 3.0, 4.0]
    assert len(net.get_node_definition("child")) == 8
    round_trip(net)


# ---- Cases kept while synchronisation is off -------------------------------------------------------


def three_and_intervals():
    net = Network()
    net.add_node(NodeType.CPT, "a")
    net.add_outcome("a", "s2")
    net.set_intervals("a", [0.0, 1.0, 2.0, 3.0], False)
    net.add_node(NodeType.CPT, "b")
    net.add_case("k")
    return net


# (evidence of a, edit with synchronisation off, whether the case still holds it as written)
STALE = [
    (state(2, virtual=[0.2, 0.3, 0.5]), lambda n: n.delete_outcome("a", 0), False),
    (state(2, virtual=[0.2, 0.3, 0.5]), lambda n: n.add_outcome("a", "s3"), False),
    (state(0, discrete=2), lambda n: n.delete_outcome("a", 1), False),
    (state(0, discrete=1), lambda n: n.delete_outcome("a", 2), True),
    (state(1, continuous=1.5), lambda n: n.remove_intervals("a"), False),
    (state(1, continuous=1.5), lambda n: n.set_node_type("a", NodeType.NOISY_MAX), True),
    (state(0, discrete=2), lambda n: n.set_node_type("a", NodeType.DEMORGAN), False),
]


@pytest.mark.parametrize("evidence, edit, kept", STALE)
def test_cases_write_only_the_evidence_their_nodes_can_take(evidence, edit, kept):
    net = three_and_intervals()
    net.set_case_evidence(0, "a", evidence)
    net.set_case_evidence(0, "b", state(0, discrete=1))
    net.enable_case_sync(False)
    edit(net)
    # The case itself is left as it was: synchronisation is off.
    assert net.get_case_evidence_node_ids(0) == ["a", "b"]
    again = round_trip(net)
    assert again.get_case_evidence_node_ids(0) == (["a", "b"] if kept else ["b"])
    assert again.get_case_evidence(0, "b").discrete == 1


# ---- Temporal equations after a node they name is deleted ------------------------------------------

# (equations of x, what is left when w goes): an equation that names nothing at its order any more is
# that of the lower order it now has, when that order is free, or goes.
DELETED_PARENT = [
    (["x{0} = 1", "x{t} = x{t-1}", "x{t} = w{t-2}"], ["x{0}=1", "x{t}=x{t-1}"]),
    (["x{0} = 1", "x{t} = x{t-1}", "x{t} = x{t-1} + w{t-2}"], ["x{0}=1", "x{t}=x{t-1}"]),
    (["x{0} = 1", "x{t} = x{t-1} + w{t-2}"], ["x{0}=1", "x{t}=x{t-1}"]),
    (["x{0} = 1", "x{t} = w{t-1}", "x{t} = x{t-2}"], ["x{0}=1", "x{t}=x{t-2}"]),
    (["x{0} = w{0}", "x{t} = x{t-1} + w{t}"], ["x{0}=0", "x{t}=x{t-1}"]),
    (["x{0} = 1", "x{t} = 5 + w{t-1}"], ["x=1"]),
]


@pytest.mark.parametrize("texts, left", DELETED_PARENT)
def test_temporal_equations_left_by_a_deleted_node_read_back(texts, left):
    net = Network()
    for node in "xw":
        net.add_node(NodeType.EQUATION, node)
        net.set_node_temporal_type(node, PLATE)
    net.set_node_temporal_equations("x", texts)
    net.delete_node("w")
    assert net.get_node_temporal_equations("x") == left
    assert round_trip(net).get_node_temporal_equations("x") == left


# ---- Refused marginalization -----------------------------------------------------------------------


def decisions_and_an_improbable_configuration():
    # T is in its second state with probability 1e-12, so C's new table meets it as evidence that logic
    # sampling with a hundred samples never draws, in an influence diagram, whose update then fails
    # after the first updates assumed an order of the decisions. (Evidence that cannot happen gets the
    # row the tables give, which keeps the joint.)
    net = Network()
    for kind, node in [(NodeType.DECISION, "D1"), (NodeType.DECISION, "D2"), (NodeType.CPT, "Z"),
                       (NodeType.CPT, "T"), (NodeType.CPT, "C")]:
        net.add_node(kind, node)
    for arc in [("Z", "T"), ("T", "C"), ("Z", "C"), ("D1", "C")]:
        net.add_arc(*arc)
    net.set_node_definition("T", [1 - 1e-12, 1e-12, 1 - 1e-12, 1e-12])
    net.set_bayesian_algorithm(BayesianAlgorithmType.HENRION)
    net.set_sample_count(100)
    net.set_rand_seed(1)
    return net, -5


def plate_and_terminal_children():
    # Z's terminal child would become a parent of its plate child, which no arc may do.
    net = Network()
    for kind, node in [(NodeType.DECISION, "D1"), (NodeType.DECISION, "D2"), (NodeType.CPT, "Z"),
                       (NodeType.CPT, "C1"), (NodeType.CPT, "C2"), (NodeType.UTILITY, "U")]:
        net.add_node(kind, node)
    net.set_node_temporal_type("Z", PLATE)
    net.set_node_temporal_type("C1", NodeTemporalType.TERMINAL)
    net.set_node_temporal_type("C2", PLATE)
    for arc in [("Z", "C1"), ("Z", "C2"), ("D1", "U"), ("D2", "U")]:
        net.add_arc(*arc)
    return net, -51


@pytest.mark.parametrize("make", [decisions_and_an_improbable_configuration, plate_and_terminal_children])
def test_a_refused_marginalization_leaves_the_network_as_it_was(make):
    net, code = make()
    net.set_evidence("D2", 1)
    before = network_state(net)
    expect_refusal(code, net.marginalize_node, "Z")
    assert network_state(net) == before
    assert net.get_parent_ids("D2") == []


# ---- Random sequences ---------------------------------------------------------------------------------

KINDS = [NodeType.CPT, NodeType.CPT, NodeType.TRUTH_TABLE, NodeType.DECISION, NodeType.UTILITY, NodeType.NOISY_MAX,
         NodeType.EQUATION, NodeType.DEMORGAN, NodeType.MAU]
TEMPORAL = [NodeTemporalType.CONTEMPORAL, NodeTemporalType.ANCHOR, NodeTemporalType.TERMINAL, PLATE, PLATE]
NUMBERS = [0.0, 0.25, 0.5, 1.0, 3.0, 1e-300, 1e308, 1e200, 5e-324]
BOUNDS = [-float("inf"), -2.0, 0.0, 0.0, 1.0, 5.0, float("inf")]
COSTS = [0.0, 1.0, 2.5, 1e308, -3.0]
TEXTS = ["recalibrate", "swap the part", "line\nbreak", ""]
# The XML format keeps tab, newline and carriage return in every text field; the calls that set a text
# refuse U+0007, which no XML document can hold.
XML_TEXTS = TEXTS + ["tab\tand cr\r\n", "bell\x07"]
ROLES = [NodeDiagType.FAULT, NodeDiagType.OBSERVATION, NodeDiagType.AUXILIARY]


# Kinds every format of other tools holds, as tables; the calls that make temporal nodes or equations,
# which those formats cannot hold, are left out of sequences drawn for them.
PORTABLE_KINDS = [NodeType.CPT, NodeType.CPT, NodeType.TRUTH_TABLE, NodeType.NOISY_MAX, NodeType.DECISION,
                  NodeType.UTILITY]
NOT_PORTABLE = {11, 12, 13, 14, 19, 23, 24, 27}


class Sequence:
    """Random calls on one small network, drawn among the nodes each call can take."""

    def __init__(self, seed, portable=False):
        self.rng = random.Random(seed)
        self.net = Network()
        self.made = 0
        self.portable = portable
        self.kinds = PORTABLE_KINDS if portable else KINDS
        self.texts = TEXTS if portable else XML_TEXTS

    def node(self, kind=None, plate=None):
        net = self.net
        nodes = [n for n in net.get_all_node_ids()
                 if (kind is None or net.get_node_type(n) == kind) and
                 (plate is None or (net.get_node_temporal_type(n) == PLATE) == plate)]
        if not nodes:
            nodes = net.get_all_node_ids()
        return self.rng.choice(nodes) if nodes else None

    def outcomes(self, node):
        try:
            return self.net.get_outcome_count(node)
        except TOLVAException:
            return 2

    def rows(self, node):
        cells = len(self.net.get_node_definition(node))
        if self.rng.random() < 0.3:
            # Zeros and ones: what a truth table holds, and rows of a probability table too.
            return [float(self.rng.random() < 0.4) for _ in range(cells)]
        return [self.rng.choice(NUMBERS) for _ in range(cells)]

    def likelihoods(self, node):
        return [self.rng.choice([0.0, 0.2, 1.0, 4.0]) for _ in range(self.outcomes(node) + self.rng.choice([0, 0, 1]))]

    def call(self):
        """One random call, as (name, thunk); None when its arguments cannot be drawn."""
        try:
            return self.draw()
        except (TOLVAException, ValueError):
            return None

    def draw(self):
        net, rng = self.net, self.rng
        a, b = self.node(), self.node()
        if a is None or len(net.get_all_node_ids()) < 3 or rng.random() < 0.08:
            self.made += 1
            return "add_node", lambda: net.add_node(rng.choice(self.kinds), f"n{self.made}")
        choice = rng.randrange(28)
        if self.portable and choice in NOT_PORTABLE:
            return self.draw_diagnosis(a, b)
        if choice in (0, 1):
            return "add_arc", lambda: net.add_arc(a, b)
        if choice == 2:
            parents = net.get_parent_ids(a)
            return "delete_arc", lambda: net.delete_arc(rng.choice(parents) if parents else b, a)
        if choice == 3 and rng.random() < 0.5:
            return "delete_node", lambda: net.delete_node(a)
        if choice in (4, 5):
            return "set_node_type", lambda: net.set_node_type(a, rng.choice(self.kinds))
        if choice == 6:
            return "add_outcome", lambda: net.add_outcome(a, f"o{rng.randrange(9)}")
        if choice == 7:
            return "insert_outcome", lambda: net.insert_outcome(a, rng.randrange(self.outcomes(a) + 1), "x")
        if choice == 8:
            return "delete_outcome", lambda: net.delete_outcome(a, rng.randrange(self.outcomes(a)))
        if choice == 9:
            return "set_node_definition", lambda: net.set_node_definition(a, self.rows(a))
        if choice == 10:
            bounds = sorted(rng.choice(BOUNDS) for _ in range(rng.choice([3, 4, self.outcomes(a) + 1])))
            return "set_intervals", lambda: net.set_intervals(a, bounds, rng.random() < 0.4)
        if choice == 11:
            return "set_node_temporal_type", lambda: net.set_node_temporal_type(a, rng.choice(TEMPORAL))
        if choice == 12:
            a = self.node(NodeType.EQUATION)
            text = rng.choice([f"{a} = {b} + 1", f"{a} = 2", f"{a} = Normal({b}, 1)"])
            return "set_node_equation", lambda: net.set_node_equation(a, text)
        if choice == 13:
            a, b = self.node(NodeType.EQUATION, True), self.node(None, True)
            texts = rng.choice([[f"{a}{{0}} = 1", f"{a}{{t}} = {a}{{t-1}} + {b}{{t-1}}"],
                                [f"{a}{{0}} = {b}{{0}}", f"{a}{{t}} = {b}{{t}}"],
                                [f"{a}{{0}} = 0", f"{a}{{t}} = {b}{{t-2}} * 2"]])
            return "set_node_temporal_equations", lambda: net.set_node_temporal_equations(a, texts)
        if choice == 14:
            a, b = self.node(None, True), self.node(None, True)
            return "add_temporal_arc", lambda: net.add_temporal_arc(a, b, rng.randint(1, 2))
        if choice == 15:
            return self.draw_diagnosis(a, b)
        if choice == 16:
            return "add_case", lambda: net.add_case(f"c{rng.randrange(3)}")
        if choice in (17, 18):
            kind = rng.randrange(3)
            record = state(kind, discrete=rng.randrange(self.outcomes(a)), continuous=rng.choice([0.5, 1.5]),
                           virtual=self.likelihoods(a))
            return "set_case_evidence", lambda: net.set_case_evidence(rng.randrange(2), a, record)
        if choice == 19:
            a = self.node(None, True)
            record = state(rng.randrange(3), discrete=rng.randrange(self.outcomes(a)), continuous=0.5,
                           virtual=self.likelihoods(a), slice=rng.randrange(3))
            return "set_case_temporal_evidence", lambda: net.set_case_temporal_evidence(0, a, [record])
        if choice == 20:
            return "enable_case_sync", lambda: net.enable_case_sync(rng.random() < 0.4)
        if choice == 21:
            return "set_case_targets", lambda: net.set_case_targets(0, [a, b])
        if choice == 22:
            return "marginalize_node", lambda: net.marginalize_node(a)
        if choice == 23:
            a, b = self.node(None, True), self.node(None, True)
            return "delete_temporal_arc", lambda: net.delete_temporal_arc(a, b, rng.randint(1, 2))
        if choice == 24:
            a = self.node(NodeType.EQUATION)
            low, high = sorted(rng.choice(BOUNDS) for _ in range(2))
            return "set_node_equation_bounds", lambda: net.set_node_equation_bounds(a, low, high)
        if choice == 25:
            return "set_outcome_id", lambda: net.set_outcome_id(a, rng.randrange(self.outcomes(a)),
                                                                 rng.choice(["True", "False", "x", "State0"]))
        if choice == 26:
            return self.draw_diagnosis(a, b)
        return "set_slice_count", lambda: net.set_slice_count(rng.randint(1, 4))

    def draw_diagnosis(self, a, b):
        """Cost arcs and costs, roles, fault marks, labels, fixes, descriptions, links and default outcomes."""
        net, rng = self.net, self.rng
        outcome = rng.randrange(self.outcomes(a))
        choice = rng.randrange(12)
        if choice in (0, 1):
            return "add_cost_arc", lambda: net.add_cost_arc(a, b)
        if choice == 2:
            children = [n for n in net.get_all_node_ids() if net.get_cost_parent_ids(n)] or [a]
            child = rng.choice(children)
            parents = net.get_cost_parent_ids(child)
            return "delete_cost_arc", lambda: net.delete_cost_arc(rng.choice(parents) if parents else b, child)
        if choice == 3:
            costs = [rng.choice(COSTS) for _ in net.get_node_cost(a)]
            return "set_node_cost", lambda: net.set_node_cost(a, costs)
        if choice == 4:
            return "set_node_diag_type", lambda: net.set_node_diag_type(a, rng.choice(ROLES))
        if choice == 5:
            return "set_fault_outcome", lambda: net.set_fault_outcome(a, outcome, rng.random() < 0.8)
        if choice == 6:
            return "set_outcome_label", lambda: net.set_outcome_label(a, outcome, rng.choice(["L1", "L2", ""]))
        if choice == 7:
            return "set_outcome_fix", lambda: net.set_outcome_fix(a, outcome, rng.choice(self.texts))
        if choice == 8:
            return "set_outcome_description", lambda: net.set_outcome_description(a, outcome, rng.choice(self.texts))
        if choice == 9:
            links = [DocItemInfo("manual", "m.pdf")] if rng.random() < 0.7 else []
            return "set_outcome_documentation", lambda: net.set_outcome_documentation(a, outcome, links)
        if choice == 10:
            flag = rng.random() < 0.5
            return "set_ranked", lambda: (net.set_ranked(a, flag), net.set_mandatory(b, not flag))
        return "set_default_outcome", lambda: net.set_default_outcome(a, rng.randrange(-1, self.outcomes(a)))


# A truth table with a row that makes no outcome certain has no resulting outcome to write for it.
HOLDS_A_CONTROL_CHARACTER = re.compile(r"ERROR: Network '\w*' cannot be saved in XML format: the (fix|description) "
                                       r"of outcome '\w*' of node '\w+' holds the control character U\+0007")
UNCERTAIN_TRUTH_TABLE = re.compile(r"ERROR: Node '\w+' cannot be saved in XML format: (its row \d+|row \d+ of its "
                                   r"table of temporal order \d+)\b.* makes no outcome certain")


def read_back_text(net, where):
    """The XML text read back into a new network, which must write it again and answer every getter as net
    does; None when the XML format refuses the network, for the one reason it may."""
    try:
        text = net.write_string()
    except TOLVAException as refused:
        assert refused.error_code == -2, (where, str(refused))
        assert UNCERTAIN_TRUTH_TABLE.search(str(refused)) or HOLDS_A_CONTROL_CHARACTER.search(str(refused)), (
            where, str(refused))
        return None
    again = Network()
    try:
        again.read_string(text)
    except TOLVAException as error:
        pytest.fail(f"{where}: {error}")
    assert again.write_string() == text, where
    assert node_answers(again) == node_answers(net), where
    return again


def run_sequence(seed, steps, check, portable=False):
    sequence = Sequence(seed, portable)
    for step in range(steps):
        drawn = sequence.call()
        if drawn is None:
            continue
        before = network_state(sequence.net)
        name, thunk = drawn
        try:
            thunk()
        except (TOLVAException, ValueError):
            assert network_state(sequence.net) == before, (seed, step, name)
            continue
        check(sequence.net, (seed, step, name))


@pytest.mark.parametrize("block", range(10))
def test_random_sequences_write_what_reads_back_or_refuse(block):
    for seed in range(block * 40, block * 40 + 40):
        run_sequence(seed, 60, read_back_text)


# What each format keeps beside nodes, outcomes and parents (node_answers); the other formats turn every
# table into a probability table of their own.
HELD = {"quv": (HOLDS_DIAGNOSIS, HOLDS_COSTS, HOLDS_KINDS), "dne": (HOLDS_VALUES,), "erg": (), "net": (), "dsc": (), "bif": ()}


def read_back_files(folder):
    def check(net, where):
        for extension, held in HELD.items():
            first = folder / f"written.{extension}"
            first.unlink(missing_ok=True)
            try:
                net.write_file(str(first))
            except TOLVAException as refused:
                # Refused with its reason (the text past the function's name), before the file was opened.
                assert str(refused).split("\n", 1)[1].strip() and not first.exists(), (where, extension, str(refused))
                continue
            again = Network()
            try:
                again.read_file(str(first))
            except TOLVAException as error:
                pytest.fail(f"{where} {extension}: {error}")
            assert node_answers(again, held) == node_answers(net, held), (where, extension)
            second = folder / f"again.{extension}"
            again.write_file(str(second))
            if extension in ("net", "bif"):
                # Hugin tables are divided by their sums on reading, and XMLBIF nodes that all stand at
                # one place are laid out: from the first reading on, the file stays as it is.
                first, second = second, folder / f"third.{extension}"
                third = Network()
                third.read_file(str(first))
                third.write_file(str(second))
            assert second.read_bytes() == first.read_bytes(), (where, extension)
    return check


@pytest.mark.parametrize("block", range(4))
def test_random_sequences_read_back_in_every_format(block, tmp_path):
    for seed in range(10000 + block * 15, 10000 + block * 15 + 15):
        run_sequence(seed, 40, read_back_files(tmp_path), portable=True)
