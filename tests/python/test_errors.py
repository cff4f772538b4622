import os
import re
import subprocess
import sys

import pytest

import zuvozod
import _tolva_testhooks as hooks

TOLVAException = zuvozod.TOLVAException


STATUS_ERRORS = [
    (-2, "Network.AddArc", "", "TOLVA Error -2 in function Network.AddArc"),
    (
        -32,
        "Network.AddCase",
        "Case with a given name already exists",
        "TOLVA Error -32 in function Network.AddCase. Case with a given name already exists",
    ),
    (7, "Ctx", "m", "TOLVA Error 7 in function Ctx. m"),
    (-2147483648, "X.Y", "", "TOLVA Error -2147483648 in function X.Y"),
    (0, "a whole sentence as context", "\nfirst\nsecond", "TOLVA Error 0 in function a whole sentence as context. \nfirst\nsecond"),
]


@pytest.mark.parametrize("code,context,message,text", STATUS_ERRORS)
def test_status_error_text_and_code(code, context, message, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_status(code, context, message)
    assert str(info.value) == text
    assert info.value.args == (text,)
    assert TOLVAException.error_code == code
    assert type(TOLVAException.error_code) is int


@pytest.mark.parametrize(
    "code,text",
    [
        (-3, "TOLVA Error Occured. Invalid node handle: -2"),
        (-4, "Identifier '1x' is invalid - it should start with a letter and contain only letters, digits and underscores"),
        (1, ""),
    ],
)
def test_check_error_keeps_its_text(code, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_check(code, text)
    assert str(info.value) == text
    assert info.value.error_code == code


def test_null_object_error():
    with pytest.raises(TOLVAException) as info:
        hooks.raise_null_object()
    assert str(info.value) == "TOLVA Error Occured. Passed object is NULL"
    assert TOLVAException.error_code == -1


def test_memory_exhaustion_becomes_code_minus_42():
    """Memory that ran out where no operation named itself says so, with the process's memory, never
    the exception's bare name."""
    with pytest.raises(TOLVAException) as info:
        hooks.raise_bad_alloc()
    assert re.fullmatch(r"TOLVA Error -42\. Memory ran out: the process holds \d+ MB( \(\d+ MB of it freed and "
                        r"kept by its allocator\))? and can obtain \d+ MB more", str(info.value)), str(info.value)
    assert TOLVAException.error_code == -42


@pytest.mark.parametrize(
    "raise_it,expected",
    [
        (hooks.raise_overflow, OverflowError),
        (hooks.raise_invalid_argument, ValueError),
        (hooks.raise_runtime, RuntimeError),
    ],
)
def test_other_standard_errors_keep_the_default_translation(raise_it, expected):
    with pytest.raises(TOLVAException):
        hooks.raise_status(-5, "Before", "")
    with pytest.raises(expected) as info:
        raise_it("table size too large")
    assert not isinstance(info.value, TOLVAException)
    assert str(info.value) == "table size too large"
    assert TOLVAException.error_code == -5


def test_error_code_is_on_the_class_and_on_each_instance():
    with pytest.raises(TOLVAException) as first:
        hooks.raise_status(-2, "First", "")
    assert first.value.error_code == -2
    with pytest.raises(TOLVAException) as second:
        hooks.raise_check(-11, "second")
    # A caught exception keeps its own code; the class shows the latest one.
    assert first.value.error_code == -2
    assert second.value.error_code == -11
    assert TOLVAException.error_code == -11


def test_error_code_does_not_exist_before_the_first_failure():
    script = (
        "import zuvozod\n"
        "try:\n"
        "    zuvozod.TOLVAException.error_code\n"
        "except AttributeError:\n"
        "    print('absent')\n"
        "else:\n"
        "    print('present')\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.strip() == "absent"


LOGGED = [
    ([], "TOLVA Error -2 in function Network.ReadFile"),
    ([(-2, "Unknown File Format")], "TOLVA Error -2 in function Network.ReadFile. \nUnknown File Format"),
    (
        [(-2, "first"), (-11, "second line"), (-5, "")],
        "TOLVA Error -2 in function Network.ReadFile. \nfirst\nsecond line\n",
    ),
]


@pytest.mark.parametrize("entries,text", LOGGED)
def test_status_error_lists_every_logged_message(entries, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_with_log(-2, "Network.ReadFile", entries)
    assert str(info.value) == text
    assert TOLVAException.error_code == -2


@pytest.mark.parametrize(
    "raw,text",
    [
        (b"bad id 'ab\x00cd'", "bad id 'ab\x00cd'"),
        (b"Z\xc3\xbcrich", "Zürich"),
        (b"latin \xfc byte", "latin \ufffd byte"),
    ],
)
def test_error_text_keeps_every_byte(raw, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_check_bytes(-4, raw)
    assert str(info.value) == text
    assert info.value.error_code == -4


# ---- Engine failures that used to escape as other exceptions ----

WIDE_TABLE = "the table of node 'X' has 2147483648 entries, over the limit of 2147483647 entries"


def wide_noisy_max(parents=30):
    """P0 ... P29 (binary) parents of the noisy-MAX node X: 122 parameters, a full table of 2^31 entries."""
    net = zuvozod.Network()
    for i in range(parents):
        net.add_node(zuvozod.NodeType.CPT, f"P{i}")
    net.add_node(zuvozod.NodeType.NOISY_MAX, "X")
    for i in range(parents):
        net.add_arc(f"P{i}", "X")
    return net


def plate_with_order_one():
    """X, a plate node with a temporal arc of order 1 from itself."""
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.CPT, "X")
    net.set_node_temporal_type("X", zuvozod.NodeTemporalType.PLATE)
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.9, 0.1, 0.2, 0.8])
    return net


def with_algorithm(algorithm):
    def call(net):
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
    return call


def observed_x_prob_evidence(net):
    net.set_evidence("X", 0)
    return net.prob_evidence()


ALGORITHMS = list(zuvozod.BayesianAlgorithmType.__members__.values())

# (case, fixture, call, code, every text the message must hold, what must still hold afterwards)
ENGINE_FAILURES = [
    *[
        (f"update {a.name}", wide_noisy_max, with_algorithm(a), -42,
         ["in function Network.UpdateBeliefs", WIDE_TABLE], lambda net: not net.is_value_valid("X"))
        for a in ALGORITHMS
    ],
    ("expanded definition", wide_noisy_max, lambda net: net.get_noisy_expanded_definition("X"), -42, [WIDE_TABLE],
     None),
    ("into a CPT", wide_noisy_max, lambda net: net.set_node_type("X", zuvozod.NodeType.CPT), -42, [WIDE_TABLE],
     lambda net: net.get_node_type("X") == zuvozod.NodeType.NOISY_MAX and len(net.get_parents("X")) == 30),
    ("EM counts", wide_noisy_max, lambda net: net.distributed_helper_em(), -42, [WIDE_TABLE], None),
    ("P(e) of the node", wide_noisy_max, observed_x_prob_evidence, -42, ["Network.ProbEvidence"],
     lambda net: net.get_evidence("X") == 0),
    ("set order 2", plate_with_order_one, lambda net: net.set_node_temporal_definition("X", 2, [0.5] * 6), -2,
     ["node 'X'", "for order 2"], lambda net: net.get_node_temporal_definition("X", 1) == [0.9, 0.1, 0.2, 0.8]),
    ("get order 2", plate_with_order_one, lambda net: net.get_node_temporal_definition("X", 2), -2,
     ["node 'X'", "for order 2"], None),
    ("set order 0", plate_with_order_one, lambda net: net.set_node_temporal_definition("X", 0, [0.5] * 2), -2,
     ["node 'X'", "for order 0"], None),
]


@pytest.mark.parametrize("case,fixture,call,code,texts,after", ENGINE_FAILURES, ids=[c[0] for c in ENGINE_FAILURES])
def test_engine_failures_reach_python_as_tolva_exceptions(case, fixture, call, code, texts, after):
    net = fixture()
    with pytest.raises(TOLVAException) as info:
        call(net)
    assert info.value.error_code == code
    for text in texts:
        assert text in str(info.value)
    if after is not None:
        assert after(net)


def test_a_table_too_large_to_build_leaves_the_network_usable():
    net = wide_noisy_max()
    # Evidence beside the node goes in: propagating it reads the tables, and this one cannot be built.
    net.set_evidence("P1", 1)
    net.set_controlled_value("P3", 0)
    net.clear_controlled_value("P3")
    net.add_node(zuvozod.NodeType.CPT, "Late")
    net.set_evidence("Late", 0)
    net.add_arc("Late", "X")
    assert len(net.get_parents("X")) == 31 and net.get_evidence("Late") == 0
    net.set_target("X", True)
    for algorithm in (zuvozod.BayesianAlgorithmType.LAURITZEN, zuvozod.BayesianAlgorithmType.EPIS_SAMPLING):
        net.set_bayesian_algorithm(algorithm)
        with pytest.raises(TOLVAException):
            net.update_beliefs()
        assert TOLVAException.error_code == -42
    # Narrowed to two parents (without relevance, whose propagation would build the legal but huge
    # tables on the way down), it answers what a network built that way answers.
    net.set_relevance_enabled(False)
    for i in range(2, 30):
        net.delete_arc(f"P{i}", "X")
    net.delete_arc("Late", "X")
    net.set_relevance_enabled(True)
    net.set_bayesian_algorithm(zuvozod.BayesianAlgorithmType.LAURITZEN)
    net.update_beliefs()
    fresh = wide_noisy_max(2)
    fresh.set_evidence("P1", 1)
    fresh.update_beliefs()
    assert net.get_node_value("X") == pytest.approx(fresh.get_node_value("X"), abs=1e-12)
    assert net.is_target("X") and net.get_evidence("P1") == 1


@pytest.mark.parametrize("extension", ["net", "dsc", "dne"])
def test_writers_refuse_a_table_too_large_to_build_before_touching_the_file(tmp_path, extension):
    # These formats hold noisy-MAX nodes as their full tables; one that cannot be built must not leave
    # a half-written file in place of the one that was there.
    path = tmp_path / f"wide.{extension}"
    path.write_text("earlier content")
    with pytest.raises(zuvozod.TOLVAException) as error:
        wide_noisy_max().write_file(str(path))
    assert error.value.error_code == -42
    assert WIDE_TABLE in str(error.value)
    assert path.read_text() == "earlier content"


# ---- Refusals that say why ----

def zero_row():
    """B's row for A = State1 sums to 0: no algorithm can read it."""
    net = zuvozod.Network()
    for node in ("A", "B"):
        net.add_node(zuvozod.NodeType.CPT, node)
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.4, 0.6])
    net.set_node_definition("B", [0.5, 0.5, 0.0, 0.0])
    net.set_evidence("B", 0)
    return net


def certain_root():
    """A is State0 for sure."""
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.CPT, "A")
    net.set_node_definition("A", [1.0, 0.0])
    return net


def with_a_decision():
    net = certain_root()
    net.add_node(zuvozod.NodeType.DECISION, "D")
    return net


def tuning():
    t = zuvozod.AnnealedMapTuning()
    t.speed, t.t_min, t.t_init, t.k_reheat = 0.8, 0.001, 0.99, 0.1
    t.num_cycle, t.i_reheat_steps, t.i_stop_steps, t.rand_seed = 1, 10, 20, 7
    return t


def learn_with_a_missing_cell(learner):
    ds = zuvozod.learning.DataSet()
    for name in ("x", "y"):
        ds.add_int_variable(name)
    for r in range(6):
        ds.add_empty_record()
        ds.set_int(0, r, r % 2)
        ds.set_int(1, r, (r // 2) % 2)
    ds.set_missing(1, 4)
    return lambda net: learner().learn(ds)


ZERO_ROW = "ERROR: row 1 (A = State1) of node B sums to 0"

# (case, fixture, call, code, context, reason the text must give after the context)
REFUSALS = [
    ("P(e)", zero_row, lambda net: net.prob_evidence(), -4, "Network.ProbEvidence", ZERO_ROW),
    ("explanation", zero_row, lambda net: net.most_probable_explanation(), -4, "Network.MostProbableExplanation",
     ZERO_ROW),
    ("annealed MAP", zero_row, lambda net: net.annealed_map(["A"]), -4, "Network.AnnealedMap", ZERO_ROW),
    ("annealed MAP with a tuning", zero_row, lambda net: net.annealed_map([0], tuning()), -4,
     "Network.AnnealedMap", ZERO_ROW),
    ("MAP node that is none", certain_root, lambda net: net.annealed_map([7]), -2, "Network.AnnealedMap",
     "ERROR: MAP node handle 7 names no node"),
    *[(f"{name} of a decision network", with_a_decision, call, -51, context,
       f"ERROR: node [D] is a decision or utility: {query} needs a Bayesian network of chance nodes, and an "
       "influence diagram is refused")
      for name, call, context, query in (
          ("P(e)", lambda net: net.prob_evidence(), "Network.ProbEvidence", "the probability of evidence"),
          ("explanation", lambda net: net.most_probable_explanation(), "Network.MostProbableExplanation",
           "the most probable explanation"),
          ("annealed MAP", lambda net: net.annealed_map(["A"]), "Network.AnnealedMap", "the annealed MAP search"))],
    ("likelihoods above 1", certain_root, lambda net: net.set_virtual_evidence("A", [1e308, 1e308]), -4,
     "Network.SetVirtualEvidence", "Likelihood 1e+308 of outcome [State0] of node [A] is not between 0 and 1"),
    ("negative likelihood", certain_root, lambda net: net.set_virtual_evidence("A", [0.5, -0.25]), -4,
     "Network.SetVirtualEvidence", "Likelihood -0.25 of outcome [State1] of node [A] is not between 0 and 1"),
    ("likelihoods all 0", certain_root, lambda net: net.set_virtual_evidence(0, [0.0, 0.0]), -3,
     "Network.SetVirtualEvidence", "Likelihoods of node [A] are all 0"),
    ("too many likelihoods", certain_root, lambda net: net.set_virtual_evidence("A", [0.2, 0.3, 0.5]), -2,
     "Network.SetVirtualEvidence", "Node [A] has 2 outcomes, but 3 likelihoods were given"),
    ("impossible outcome", certain_root, lambda net: net.set_evidence("A", 1), -2, "Network.SetEvidence",
     "Outcome [State1] of node [A] is impossible"),
    ("impossible outcome by id", certain_root, lambda net: net.set_evidence("A", "State1"), -2, "Network.SetEvidence",
     "Outcome [State1] of node [A] is impossible"),
    ("greedy thick thinning", None, learn_with_a_missing_cell(zuvozod.learning.GreedyThickThinning), -1,
     "GreedyThickThinning.Learn", "Greedy Thick Thinning: missing values not allowed; variable: y"),
    ("bayesian search", None, learn_with_a_missing_cell(zuvozod.learning.BayesianSearch), -1,
     "BayesianSearch.Learn", "Bayesian Search: missing values not allowed; variable: y"),
]


@pytest.mark.parametrize("case,fixture,call,code,context,reason", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_a_refusal_says_why(case, fixture, call, code, context, reason):
    net = fixture() if fixture else None
    for _ in range(2):
        with pytest.raises(TOLVAException) as info:
            call(net)
        assert info.value.error_code == code
        text = str(info.value)
        assert text.startswith(f"TOLVA Error {code} in function {context}. ")
        # The reason of this call, once: what the log held from an earlier failure is not repeated.
        assert text.count(reason) == 1, text



# ---- Memory that runs out while a call's result is made ----

def _dynamic_pair():
    """X -> E in the plate, X -> X of order 1, three slices, E observed in slice 1, a case and a fault."""
    net = zuvozod.Network()
    for name in "XE":
        net.set_node_temporal_type(net.add_node(zuvozod.NodeType.CPT, name), zuvozod.NodeTemporalType.PLATE)
    net.add_arc("X", "E")
    net.add_temporal_arc("X", "X", 1)
    net.set_slice_count(3)
    net.set_temporal_evidence("E", 1, 1)
    net.set_user_properties([zuvozod.UserProperty("p", "v")])
    net.add_case("c")
    net.set_case_temporal_evidence("c", "E", [zuvozod.CaseEvidenceInfo(2, 0, 0.0, [0.25, 0.75], 2)])
    net.set_node_diag_type("X", zuvozod.NodeDiagType.FAULT)
    net.set_fault_outcome("X", 1, True)
    net.set_node_diag_type("E", zuvozod.NodeDiagType.OBSERVATION)
    net.set_ranked("E", True)
    net.update_beliefs()
    return net


def _diagnosis(net):
    """The DiagNetwork, made before the call; the network stays alive with it."""
    return zuvozod.DiagNetwork(net)


# (context, call on the network, what of its result to compare): methods that return a record, a list of
# records, numbers or texts, or the object of a class, made after their engine call.
RESULTS_MADE_AFTER_THE_ENGINE = [
    ("Network.Unroll", lambda net: net.unroll(), lambda r: (len(r.mapping), r.unrolled.get_node_count())),
    ("Network.GetAllNodes", lambda net: net.get_all_nodes(), list),
    ("Network.GetAllNodeIds", lambda net: net.get_all_node_ids(), list),
    ("Network.GetNodeValue", lambda net: net.get_node_value("X"), list),
    ("Network.GetTemporalChildren", lambda net: net.get_temporal_children("X"), lambda r: [(t.id, t.order) for t in r]),
    ("Network.GetUserProperties", lambda net: net.get_user_properties(), lambda r: [(p.name, p.value) for p in r]),
    ("Network.GetCaseTemporalEvidence", lambda net: net.get_case_temporal_evidence("c", "E"),
     lambda r: [(e.slice, e.virtual) for e in r]),
    ("Network.MostProbableExplanation", lambda net: net.most_probable_explanation(),
     lambda r: (r.mpe_nodes, r.mpe_states)),
    ("DiagNetwork.Update", lambda diag: diag.update(), lambda r: [(f.node, f.outcome) for f in r.faults], _diagnosis),
    ("Network.Network", lambda net: zuvozod.Network(net), lambda r: r.get_node_count()),
]


def _call_with_one_allocation_refused(call, summary, prepare, nth):
    """call(prepare(net)) with the interpreter's nth allocation from just before the call refused (as where
    the process's memory ran out at that moment): what of the result summary gives, or the exception."""
    import _testcapi
    made = prepare(_dynamic_pair())
    _testcapi.set_nomemory(nth, nth + 1)
    try:
        result = call(made)
    finally:
        _testcapi.remove_mem_hooks()
    return summary(result)


@pytest.mark.parametrize("case", RESULTS_MADE_AFTER_THE_ENGINE, ids=[c[0] for c in RESULTS_MADE_AFTER_THE_ENGINE])
def test_memory_that_runs_out_while_a_result_is_made_is_refused_as_minus_42_naming_the_call(case):
    """Each allocation of the call refused in turn, each in a child process: the call answers as it does
    with memory, or refuses -42 naming itself and the memory, never a crash, a TypeError ("Unable to
    convert function return value"), a RuntimeError ("Could not allocate list object!") or a MemoryError
    from inside the binding. A MemoryError of the interpreter's own steps before the call is let be."""
    pytest.importorskip("_testcapi")
    from cost_guard import Raised, in_child
    context, call, summary, prepare = (case + (lambda net: net,))[:4]
    answer = summary(call(prepare(_dynamic_pair())))
    refused = 0
    for nth in range(24):
        outcome = in_child(lambda: _call_with_one_allocation_refused(call, summary, prepare, nth))
        if isinstance(outcome, Raised):
            if outcome.kind == "MemoryError" and outcome.text == "":
                continue
            assert outcome.kind == "TOLVAException" and outcome.error_code == -42, (nth, outcome)
            assert re.match(rf"TOLVA Error -42 in function {re.escape(context)}[ .].*[Mm]emory ran out.*the process holds "
                            r"\d+ MB", outcome.text, re.S), (nth, outcome)
            refused += 1
        else:
            assert outcome == answer, nth
    assert refused > 0
