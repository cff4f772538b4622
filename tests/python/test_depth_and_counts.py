"""Structures as deep as a caller or a file makes them, and counts as large as an argument allows.

Each deep case is built at a depth whose walk, one stack frame or more per level, would take far more
than a 1 MB stack: chains of user functions, nested submodels, chains of deterministic nodes. Each large
count sizes what an operation would build, and is refused at once with -42 and a message naming it, or
costs what the data costs. Every call runs under a budget of memory in a child process, so that a
regression fails the test instead of taking the machine's memory or the run itself; the steps the deep
cases take are counted by the engine's tests of the same operations.
"""

import pathlib
import sys

import pytest

import zuvozod as z
from zuvozod import learning as L
from cost_guard import Raised, within_budget

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "fuzz"))
from binding_fuzz import deep_function_chain as chain, deterministic_chain  # noqa: E402

BIG = 2**31 - 1
TOO_DEEP = "Expression is nested too deeply: the call of {} goes more than 250 levels deep through user functions"


def test_a_long_chain_of_user_functions_is_refused_where_its_nesting_passes_the_limit():
    def run():
        refused = deeper = None
        net = z.Network()
        net.set_ext_functions(["Keep(x)=x"])
        try:
            net.set_ext_functions(chain(5000))
        except z.TOLVAException as error:
            refused = (error.error_code, str(error), net.get_ext_functions())
        # The deepest chain the limit takes is set, evaluated at its full depth, replaced and freed.
        net.set_ext_functions(chain(251))
        y = net.add_node(z.NodeType.EQUATION, "y")
        net.set_node_equation(y, "y=F2(2)")
        net.update_beliefs()
        value = net.get_node_value(y)
        try:
            net.set_node_equation(y, "y=F1(2)")
        except z.TOLVAException as error:
            deeper = str(error)
        text = net.write_string()
        back = z.Network()
        back.read_string(text)
        net.set_node_equation(y, "y=1")
        net.set_ext_functions([])
        del net
        return refused, value, deeper, back.get_node_equation("y"), len(back.get_ext_functions())

    refused, value, deeper, equation, count = within_budget(run, megabytes=512)
    assert refused is not None
    assert deeper is not None
    code, text, kept = refused
    assert code == -4
    assert text == ("TOLVA Error -4 in function Network.SetExtFunctions. Error in function #251 at position 9: "
                    + TOO_DEEP.format("F4750"))
    assert kept == ["Keep(x)=x"]
    assert value == [251.0]
    assert deeper.endswith(TOO_DEEP.format("F1"))
    assert (equation, count) == ("y=F2(2)", 251)


def test_replacing_the_functions_refuses_a_list_that_takes_an_equation_too_deep():
    net = z.Network()
    net.set_ext_functions(["G(x)=x"])
    y = net.add_node(z.NodeType.EQUATION, "y")
    net.set_node_equation(y, "y=Sqrt(G(4))")
    with pytest.raises(z.TOLVAException) as info:
        net.set_ext_functions(chain(250) + ["G(x)=F1(x)"])
    assert str(info.value) == ("TOLVA Error -4 in function Network.SetExtFunctions. Error in function #250 at "
                               "position 0: " + TOO_DEEP.format("G") + " in node y")
    assert net.get_ext_functions() == ["G(x)=x"]
    net.set_ext_functions(chain(248) + ["G(x)=F1(x)"])
    net.update_beliefs()
    assert net.get_node_value(y) == [pytest.approx((4 + 247) ** 0.5)]


def test_nested_submodels_write_read_back_and_write_the_same_text():
    depth = 30000

    def run():
        net = z.Network()
        inner = net.get_main_submodel()
        for i in range(depth):
            inner = net.add_submodel(inner, f"S{i}")
        a = net.add_node(z.NodeType.CPT, "A")
        net.set_submodel_of_node(inner, a)
        first = net.write_string()
        back = z.Network()
        back.read_string(first)
        levels, s = 0, back.get_submodel_of_node("A")
        while s != back.get_main_submodel():
            s = back.get_submodel_of_submodel(s)
            levels += 1
        return len(first), levels, back.write_string() == first

    size, levels, same = within_budget(run, megabytes=512)
    # The indentation stops growing: the text grows with the number of submodels.
    assert size < depth * 1000
    assert levels == depth
    assert same


@pytest.mark.parametrize("relevance", [True, False])
def test_evidence_is_forced_along_a_long_chain_of_deterministic_nodes(relevance):
    length = 30000

    def run():
        # Each node negates its parent, so that an outcome copied instead of forced shows.
        net = deterministic_chain(length, relevance, table=(0, 1, 1, 0))
        net.set_evidence("C0", 1)
        net.update_beliefs()
        down = net.get_node_value(f"C{length - 1}")
        net.clear_all_evidence()
        net.set_evidence(f"C{length - 1}", 1)
        net.update_beliefs()
        return down, net.get_node_value("C0")

    down, up = within_budget(run, megabytes=1024)
    assert down == [1.0, 0.0]
    assert up == [1.0, 0.0]


def equations(count):
    net = z.Network()
    for i in range(count):
        net.add_node(z.NodeType.EQUATION, f"E{i}")
        net.set_node_equation(f"E{i}", f"E{i}=Normal(0,1)")
    return net


def dynamic():
    net = z.Network()
    net.add_node(z.NodeType.CPT, "A")
    net.set_node_temporal_type("A", z.NodeTemporalType.PLATE)
    net.add_temporal_arc("A", "A", 1)
    return net


def values():
    ds = L.DataSet()
    ds.add_float_variable("x")
    for r in range(20):
        ds.add_empty_record()
        ds.set_float(0, r, r * 0.5)
    return ds


def uniform_discretization():
    net = z.Network()
    net.add_node(z.NodeType.EQUATION, "x")
    net.set_node_equation_bounds("x", -5, 5)
    net.set_node_equation_uniform_discretization("x", BIG)


def sample_count():
    net = equations(64)
    net.set_sample_count(BIG)
    net.update_beliefs()


def slice_count(call):
    def run():
        net = dynamic()
        net.set_slice_count(BIG)
        getattr(net, call)()
    return run


def discretize(algorithm, prefix):
    return lambda: values().discretize(0, algorithm, BIG, prefix)


ALGORITHM = L.DataSet.DiscretizationAlgorithmType


@pytest.mark.parametrize("call, context, named", [
    (uniform_discretization, "Network.SetNodeEquationUniformDiscretization", "2147483647 intervals"),
    (sample_count, "Network.UpdateBeliefs", "2147483647 samples of 64 equation nodes"),
    (slice_count("update_beliefs"), "Network.UpdateBeliefs", "2147483647 slices of 1 plate node"),
    (slice_count("unroll"), "Network.Unroll", "2147483647 slices of 1 plate node"),
    (discretize(ALGORITHM.UNIFORM_WIDTH, ""), "DataSet.Discretize", "2147483647 intervals"),
    (discretize(ALGORITHM.UNIFORM_COUNT, "v"), "DataSet.Discretize", "2147483647 intervals"),
    (lambda: L.Pattern().set_size(BIG), "Pattern.SetSize", "A pattern of 2147483647 nodes"),
])
def test_a_count_that_cannot_fit_is_refused_at_once_and_named(call, context, named):
    raised = within_budget(call, megabytes=256)
    assert isinstance(raised, Raised), raised
    assert raised.error_code == -42
    assert raised.text.startswith(f"TOLVA Error -42 in function {context}. ")
    assert f"{named} would need about " in raised.text
    assert " MB this process can use" in raised.text


def test_calibration_bins_and_windows_follow_the_records_not_the_count():
    def curves(bins, window):
        net = z.Network()
        net.add_node(z.NodeType.CPT, "C")
        net.add_node(z.NodeType.CPT, "A")
        net.add_arc("C", "A")
        net.set_node_definition("A", [0.9, 0.1, 0.2, 0.8])
        ds = L.DataSet()
        ds.add_int_variable("C")
        ds.add_int_variable("A")
        for r in range(20):
            ds.add_empty_record()
            ds.set_int(0, r, r % 2)
            ds.set_int(1, r, (r // 3) % 2)
        v = L.Validator(net, ds, ds.match_network(net))
        v.add_class_node("C")
        v.test()
        b = v.get_calibration_curve_b("C", 0, bins)
        ma = v.get_calibration_curve_ma("C", 0, window)
        return (b.x, b.y, b.stat), (ma.x, ma.y)

    # The steps the curves take are counted by the engine's own test of the validator: the bins and
    # windows walked follow the records. Here the largest counts must give what the record counts give.
    assert within_budget(lambda: curves(BIG, BIG)) == curves(20, 20)


@pytest.mark.parametrize("through_functions", [True, False])
def test_the_deepest_nesting_allowed_evaluates_with_operator_chains_at_every_level(through_functions):
    # Each level holds a chain of twelve operators, which evaluation follows partly by recursion.
    tail = "+1" * 12

    def run():
        net = z.Network()
        y = net.add_node(z.NodeType.EQUATION, "y")
        if through_functions:
            net.set_ext_functions(chain(251, tail))
            net.set_node_equation(y, "y=F2(2)")
        else:
            net.set_node_equation(y, "y=" + "Abs(" * 248 + "1" + (tail + ")") * 248)
        net.update_beliefs()
        return net.get_node_value(y)

    expected = 2.0 + 12 * 249 if through_functions else 1.0 + 12 * 248
    assert within_budget(run, megabytes=256) == [expected]
