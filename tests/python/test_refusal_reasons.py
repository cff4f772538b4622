"""Every refusal of the API says why: each row calls one refusing path and requires, after the code
and the operation's name, a reason that names what was refused (the node, the arc, the id, the
value) and the rule it breaks. Each call is made twice on the same object, so that a reason left in
the log by the first refusal cannot pass for the second's."""

import math
import pathlib
import random
import re
import sys

import pytest

import zuvozod as z
from zuvozod import Network, NodeType, TOLVAException
from zuvozod.learning import DataSet, Validator, Pattern
from test_network_file_round_trip import CANNOT_SAVE

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "fuzz"))
import binding_fuzz  # noqa: E402

T = z.NodeTemporalType
IDENTIFIER_RULE = "is no identifier: it should start with a letter and hold only letters, digits and underscores"


def rich():
    """A -> B -> C (C with intervals, a cost arc from A), noisy-MAX N under A, decision D and utility U
    under a MAU node M, equation E, DeMorgan L1 -> L2, plate nodes P -> Q with a temporal arc of order 1,
    a case 'k' and a submodel 'S'."""
    net = Network()
    kinds = [(NodeType.CPT, "A"), (NodeType.CPT, "B"), (NodeType.CPT, "C"), (NodeType.NOISY_MAX, "N"),
             (NodeType.DECISION, "D"), (NodeType.UTILITY, "U"), (NodeType.MAU, "M"), (NodeType.EQUATION, "E"),
             (NodeType.DEMORGAN, "L1"), (NodeType.DEMORGAN, "L2"), (NodeType.CPT, "P"), (NodeType.CPT, "Q")]
    for kind, node in kinds:
        net.add_node(kind, node)
    for arc in [("A", "B"), ("B", "C"), ("A", "N"), ("D", "U"), ("B", "U"), ("U", "M"), ("L1", "L2")]:
        net.add_arc(*arc)
    net.set_intervals("C", [0.0, 1.0, 2.0], False)
    net.add_cost_arc("A", "C")
    net.set_node_equation("E", "E = Normal(0, 1)")
    net.set_node_temporal_type("P", T.PLATE)
    net.set_node_temporal_type("Q", T.PLATE)
    net.add_arc("P", "Q")
    net.add_temporal_arc("P", "P", 1)
    net.add_case("k")
    net.add_submodel(net.get_main_submodel(), "S")
    return net


def certain_case():
    """A is State0 for sure; case 'k' observes State1."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.set_node_definition("A", [1.0, 0.0])
    net.add_case("k")
    net.set_case_evidence("k", "A", z.CaseEvidenceInfo(0, 1, 0.0, [], 0))
    return net


def forced_case():
    """B copies A; case 'k' observes B = State0 and then A = State1, which B's evidence rules out."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("B", [1.0, 0.0, 0.0, 1.0])
    net.set_intervals("A", [0.0, 1.0, 2.0], False)
    net.add_case("k")
    net.set_case_evidence("k", "B", z.CaseEvidenceInfo(0, 0, 0.0, [], 0))
    net.set_case_evidence("k", "A", z.CaseEvidenceInfo(0, 1, 0.0, [], 0))
    return net


def forced_plate():
    """Plate nodes A (with intervals) and B, which copies A, over three slices."""
    net = forced_case()
    net.delete_all_cases()
    for node in "BA":
        net.set_node_temporal_type(node, T.PLATE)
    net.set_slice_count(3)
    return net


def full_submodel_table():
    """As many submodels as handles can name."""
    net = Network()
    for i in range(32767):
        net.add_submodel(32768, f"S{i}")
    return net


def plate_utility():
    """A utility node K in the plate of three slices."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.UTILITY, "K")
    net.set_node_temporal_type("K", T.PLATE)
    net.set_slice_count(3)
    return net


def targeted():
    """A -> B, A the only target, updated."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_target("A", True)
    net.update_beliefs()
    return net


def check(code):
    """A check of the binding's own, whose text names the check and then the reason."""
    return lambda code_: "TOLVA Error Occured. " + code


def blank_outcome_ids():
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.set_intervals("X", [0.0, 1.0, 2.0], True)
    return net


def slices():
    """Plate nodes X -> X (temporal, order 1) in two slices, and an equation node E whose intervals a
    plate child C reads through a temporal arc."""
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.set_node_temporal_type("X", T.PLATE)
    net.add_temporal_arc("X", "X", 1)
    net.set_slice_count(2)
    net.add_node(NodeType.EQUATION, "E")
    net.set_node_equation("E", "E = Normal(0, 1)")
    net.set_node_equation_uniform_discretization("E", 3)
    net.add_node(NodeType.CPT, "C")
    for node in ("E", "C"):
        net.set_node_temporal_type(node, T.PLATE)
    net.add_temporal_arc("E", "C", 1)
    return net


def only(kind):
    def make():
        net = Network()
        net.add_node(NodeType.CPT, "A")
        net.add_node(kind, "K")
        return net
    return make


def data_set():
    ds = DataSet()
    ds.add_int_variable("a")
    ds.add_float_variable("f")
    for r in range(4):
        ds.add_empty_record()
        ds.set_int(0, r, r % 2)
        ds.set_float(1, r, 1.0)
    return ds


def diagnosis():
    net = Network()
    net.add_node(NodeType.CPT, "F")
    net.add_node(NodeType.CPT, "T")
    net.add_arc("F", "T")
    net.set_node_diag_type("F", z.NodeDiagType.FAULT)
    net.set_fault_outcome("F", 1, True)
    net.set_node_diag_type("T", z.NodeDiagType.OBSERVATION)
    return z.DiagNetwork(net)


def value_of_info():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("A", "U")
    net.add_arc("D", "U")
    voi = z.ValueOfInfo(net)
    voi.add_node("A")
    return voi


def solved_by_best_policy():
    """X observed before decision D, utility U of both, solved by the best-policy search."""
    net = Network()
    for kind, name in ((NodeType.CPT, "X"), (NodeType.DECISION, "D"), (NodeType.UTILITY, "U")):
        net.add_node(kind, name)
    for arc in (("X", "D"), ("X", "U"), ("D", "U")):
        net.add_arc(*arc)
    net.set_influence_diagram_algorithm(z.InfluenceDiagramAlgorithmType.FIND_BEST_POLICY)
    net.set_evidence("X", 1)
    net.update_beliefs()
    return net


def unobserved_before_best_policy():
    """Decisions D1 and D2 in turn, D2 observing O1 and O2, the best-policy search chosen, D1 made."""
    net = Network()
    for kind, name in ((NodeType.DECISION, "D1"), (NodeType.CPT, "O1"), (NodeType.CPT, "O2"),
                       (NodeType.DECISION, "D2"), (NodeType.UTILITY, "U")):
        net.add_node(kind, name)
    for arc in (("D1", "O1"), ("D1", "D2"), ("O1", "D2"), ("O2", "D2"), ("D2", "U"), ("O1", "U")):
        net.add_arc(*arc)
    net.set_influence_diagram_algorithm(z.InfluenceDiagramAlgorithmType.FIND_BEST_POLICY)
    net.set_evidence("D1", 0)
    return net


def without_utilities():
    """Decision D and its chance child X, no utility, updated."""
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.CPT, "X")
    net.add_arc("D", "X")
    net.update_beliefs()
    return net


def validator():
    net = Network()
    net.add_node(NodeType.CPT, "a")
    ds = DataSet()
    ds.add_int_variable("a")
    ds.add_empty_record()
    ds.set_int(0, 0, 1)
    v = Validator(net, ds, ds.match_network(net))
    v.add_class_node("a")
    return v


def epis_with_one_field():
    params = z.EPISParams()
    params.propagation_length = 5
    return params


def both(*calls):
    def call(net, tmp):
        for c in calls[:-1]:
            c(net)
        return calls[-1](net)
    return call


def write(extension):
    return lambda net, tmp: net.write_file(str(tmp / f"refused.{extension}"))


def n(call):
    """A call that needs no folder."""
    return lambda net, tmp: call(net)


def status(context):
    return lambda code: f"TOLVA Error {code} in function {context}. "


# The operations whose errors have always listed the call's log, each message after a newline, so that
# their first line ends in ". " with its blank; every other reason follows ". " on the first line.
LISTS_THE_LOG = ("Network.ReadFile", "Network.ReadString", "Network.WriteFile", "Network.WriteString",
                 "Network.UpdateBeliefs", "Network.AddTemporalArc", "Cost arc")

ADD_ARC = status("Network.AddArc")
WRITE = status("Network.WriteFile")


def cannot_save(case, fixture, extension, reason):
    """A row for a write the format refuses: its refusal, then the reason."""
    code, refusal = CANNOT_SAVE[extension]
    return case, fixture, write(extension), code, WRITE, f"{refusal}: {reason}"


# (case, fixture, call, code, how the text starts given the code, the reason that must follow)
REFUSALS = [
    # Arcs.
    ("cycle", rich, n(lambda x: x.add_arc("C", "A")), -11, ADD_ARC,
     "Arc from 'C' to 'A': it would close the cycle A -> B -> C -> A"),
    ("arc exists", rich, n(lambda x: x.add_arc("A", "B")), -2, ADD_ARC, "Arc from 'A' to 'B': the arc exists already"),
    ("reverse arc exists", rich, n(lambda x: x.add_arc("B", "A")), -2, ADD_ARC,
     "Arc from 'B' to 'A': the arc from 'A' to 'B' exists already"),
    ("own parent", rich, n(lambda x: x.add_arc(0, 0)), -2, ADD_ARC,
     "Arc from 'A' to 'A': a node cannot be its own parent"),
    ("arc to no node", rich, n(lambda x: x.add_arc(0, 99)), -2, ADD_ARC, "Arc from 'A' to 99: 99 names no node"),
    ("arc out of a utility", rich, n(lambda x: x.add_arc("U", "C")), -51, ADD_ARC,
     "Arc from 'U' to 'C': a UTILITY node can be the parent of MAU nodes only"),
    ("arc into a DeMorgan node", rich, n(lambda x: x.add_arc("A", "L2")), -51, ADD_ARC,
     "Arc from 'A' to 'L2': a DEMORGAN node takes DEMORGAN parents only"),
    ("arc out of the plate", rich, n(lambda x: x.add_arc("P", "A")), -51, ADD_ARC,
     "Arc from 'P' to 'A': a node in the plate can be the parent of plate and terminal nodes only"),
    ("absent arc", rich, n(lambda x: x.delete_arc("C", "A")), -2, status("Network.DeleteArc"),
     "Arc from 'C' to 'A': there is no such arc"),
    ("cost arc twice", rich, n(lambda x: x.add_cost_arc("A", "C")), -32, ADD_ARC,
     "Cost arc from 'A' to 'C': the cost arc exists already"),
    ("cost arc from a utility", rich, n(lambda x: x.add_cost_arc("U", "C")), -19, ADD_ARC,
     "Cost arc from 'U' to 'C': 'U' is of kind UTILITY, which has no outcomes to cost"),
    ("absent cost arc", rich, n(lambda x: x.delete_cost_arc("C", "A")), -2,
     lambda code: "Cannot delete arc parent parent: 'C' to child: 'A' in arc layer: '1'. ",
     "Cost arc from 'C' to 'A': there is no such cost arc"),
    # Nodes and their ids.
    ("node id taken", rich, n(lambda x: x.add_node(NodeType.CPT, "A")), -2, status("Network.AddNode"),
     "Node id 'A' is already the id of the node with handle 0"),
    ("node id of a submodel", rich, n(lambda x: x.add_node(NodeType.CPT, "S")), -2, status("Network.AddNode"),
     "Node id 'S' is already the id of a submodel"),
    ("deleting no node", rich, n(lambda x: x.delete_node(99)), -2, status("Network.DeleteNode"),
     "Handle 99 names no node"),
    ("renaming onto another node", rich, n(lambda x: x.set_node_id("A", "B")), -32, status("Network.SetNodeId"),
     "Node id 'B' is already the id of the node with handle 1"),
    ("renaming to no identifier", rich, n(lambda x: x.set_node_id("A", "1x")), -30, status("Network.SetNodeId"),
     f"Node id '1x' {IDENTIFIER_RULE}"),
    ("no node kind", rich, n(lambda x: x.set_node_type("A", 19)), -51, status("Network.SetNodeType"),
     "Node type 19 of node 'A' is no node kind"),
    # Outcomes and their numbers.
    ("deleting one of two outcomes", rich, n(lambda x: x.delete_outcome("A", 0)), -2, status("Network.DeleteOutcome"),
     "Node 'A' has 2 outcomes, the fewest a discrete node may have"),
    ("inserting past the end", rich, n(lambda x: x.insert_outcome("A", 5, "x")), -2, status("Network.InsertOutcome"),
     "Outcome position 5 of node 'A' is out of range: a new outcome goes at 0..2"),
    ("an outcome for a utility", rich, n(lambda x: x.add_outcome("U", "x")), -51, status("Network.AddOutcome"),
     "Node 'U' is a UTILITY node, which has no outcomes"),
    ("an outcome for a DeMorgan node", rich, n(lambda x: x.add_outcome("L1", "x")), -51, status("Network.AddOutcome"),
     "Node 'L1' is a DEMORGAN node, whose outcomes are fixed"),
    ("outcome id taken", rich, n(lambda x: x.set_outcome_id("A", 0, "State1")), -2, status("Network.SetOutcomeId"),
     "Outcome id 'State1' is already the id of outcome 1 of node 'A'"),
    ("outcome count of a utility", rich, n(lambda x: x.get_outcome_count("U")), -51, status("Network.GetOutcomeCount"),
     "Node 'U' is a UTILITY node, which has no outcomes"),
    ("outcome ids of an equation", rich, n(lambda x: x.get_outcome_ids("E")), -2, status("IdArrayToVector"),
     "ID Array is NULL. Node 'E' is an EQUATION node, which has no outcomes"),
    ("decreasing bounds", rich, n(lambda x: x.set_intervals("A", [0.0, 2.0, 1.0], False)), -4,
     status("Network.SetIntervals"), "Interval bounds of node 'A' decrease from 2 (bound 1) to 1 (bound 2)"),
    ("too few bounds", rich, n(lambda x: x.set_intervals("A", [0.0, 1.0], False)), -2, status("Network.SetIntervals"),
     "Node 'A' needs at least 3 interval bounds (two intervals), but 2 were given"),
    ("no intervals to read", rich, n(lambda x: x.get_intervals("A")), -3, status("Network.GetIntervals"),
     "Node 'A' has no intervals"),
    ("no point values to remove", rich, n(lambda x: x.remove_point_values("A")), -3,
     status("Network.RemovePointValues"), "Node 'A' has no point values"),
    ("point values of another count", rich, n(lambda x: x.set_point_values("A", [1.0])), -2,
     status("Network.SetPointValues"), "Node 'A' has 2 outcomes, but 1 point value was given"),
    ("a point value that is no number", rich, n(lambda x: x.set_point_values("A", [1.0, math.nan])), -4,
     status("Network.SetPointValues"), "Point value 1 of node 'A' is not a number"),
    ("default outcome out of range", rich, n(lambda x: x.set_default_outcome("A", 5)), -2,
     status("Network.SetDefaultOutcome"), "Outcome index 5 of node 'A' is out of range 0..1"),
    # Evidence and values.
    ("no evidence to read", rich, n(lambda x: x.get_evidence("A")), -2, status("Network.GetEvidence"),
     "Node 'A' holds no evidence"),
    ("no likelihoods to read", rich, n(lambda x: x.get_virtual_evidence("A")), -2,
     status("Network.GetVirtualEvidence"), "Node 'A' holds no virtual evidence"),
    ("no value to read", rich, n(lambda x: x.get_cont_evidence("E")), -2, status("Network.GetContEvidence"),
     "Node 'E' holds no continuous evidence"),
    ("a value without intervals", rich, n(lambda x: x.set_cont_evidence("A", 1.0)), -3,
     status("Network.SetContEvidence"), "Node 'A' takes a continuous value only when its outcomes have intervals"),
    ("a value that is no number", rich, n(lambda x: x.set_cont_evidence("E", math.nan)), -4,
     status("Network.SetContEvidence"), "Value nan of node 'E' is no finite number: continuous evidence must be finite"),
    ("an infinite value", rich, n(lambda x: x.set_cont_evidence("C", math.inf)), -4,
     status("Network.SetContEvidence"), "Value inf of node 'C' is no finite number"),
    ("an infinite slice value", slices, n(lambda x: x.set_temporal_cont_evidence("E", 1, -math.inf)), -4,
     status("Network.SetTemporalContEvidence"), "Value -inf of node 'E' is no finite number"),
    ("an id no node has", rich, n(lambda x: x.set_evidence("Rian", 0)), -3, check("Invalid node handle: -2. "),
     "No node has the identifier 'Rian'"),
    ("a MAP node no node is", rich, n(lambda x: x.annealed_map(["A", "zz"])), -3, check("Invalid node handle: -2. "),
     "No node has the identifier 'zz'"),
    ("a value targets left out", targeted, n(lambda x: x.get_node_value("B")), -4, status("NodeValueValidation"),
     "Value of node 'B' is not valid: it is not a target and was not computed"),
    ("a diagnostic role that is none", rich, n(lambda x: x.set_node_diag_type("A", z.NodeDiagType(99))), -51,
     status("Network.SetNodeDiagType"), "Diagnostic type 99 of node 'A' is none of 0 (FAULT), 1 (OBSERVATION) and 2 "
     "(AUXILIARY)"),
    ("a value outside the intervals", rich, n(lambda x: x.set_cont_evidence("C", 7.0)), -2,
     status("Network.SetContEvidence"), "Value 7 lies in no interval of node 'C'"),
    ("a control above evidence", rich, both(lambda x: x.set_evidence("C", 0), lambda x: x.set_controlled_value("A", 0)),
     -2, status("Network.SetControlledValue"), "Node 'A' cannot be controlled while its descendant 'C' holds evidence"),
    ("a control above a later slice's evidence", slices,
     both(lambda x: x.set_temporal_evidence("X", 1, 0), lambda x: x.set_controlled_value("X", 1)), -2,
     status("Network.SetControlledValue"),
     "Node 'X' cannot be controlled while its descendant 'X' in slice 1 holds evidence"),
    ("no control to read", rich, n(lambda x: x.get_controlled_value("A")), -2,
     status("Network.GetControlledValue\nCan't get Controlled Value of node 'A'"), "The node holds no controlled value"),
    ("a mean before an update", rich, n(lambda x: x.get_node_mean("C")), -4, status("Network.GetNodeMean"),
     "Value of node 'C' is not valid: update the beliefs first"),
    ("samples before an update", rich, n(lambda x: x.get_node_sample_stats("E")), 1,
     status("Network.GetNodeSampleStats"), "Value of node 'E' is not valid: update the beliefs first"),
    ("a value before an update", rich, n(lambda x: x.get_node_value("C")), -4, status("NodeValueValidation"),
     "Value of node 'C' is not valid: update the beliefs first"),
    *((f"a {kind} value after the best-policy search", solved_by_best_policy,
       n(lambda x, name=name: x.get_node_value(name)), -4, status("NodeValueValidation"),
       f"Value of node '{name}' is not valid: the best-policy search (FIND_BEST_POLICY) computes only the best "
       "alternative of decision 'D'; policy evaluation (POLICY_EVALUATION) computes every value")
      for kind, name in (("utility", "U"), ("chance", "X"))),
    ("a decision of a diagram without utilities", without_utilities, n(lambda x: x.get_node_value("D")), -4,
     status("NodeValueValidation"), "Value of node 'D' is not valid: the network has no utility node, so its "
     "decisions get no policy values"),
    ("the best-policy search with an unobserved parent", unobserved_before_best_policy, n(lambda x: x.update_beliefs()),
     -2, status("Network.UpdateBeliefs"),
     "Can't solve this network using best policy algorithm: parents [O1], [O2] of decision [D2] hold no evidence"),
    ("the best-policy search with every decision made", unobserved_before_best_policy,
     both(lambda x: x.set_evidence("D2", 0), lambda x: x.update_beliefs()), -2, status("Network.UpdateBeliefs"),
     "Can't solve this network using best policy algorithm: every decision holds evidence"),
    ("the best-policy search with one unobserved parent", unobserved_before_best_policy,
     both(lambda x: x.set_evidence("O2", 0), lambda x: x.update_beliefs()), -2, status("Network.UpdateBeliefs"),
     "Can't solve this network using best policy algorithm: parent [O1] of decision [D2] holds no evidence"),
    ("a virtual evidence a decision does not take", rich, n(lambda x: x.set_virtual_evidence("D", [0.5, 0.5])), -51,
     status("Network.SetVirtualEvidence"), "Node 'D' is a DECISION node, which takes no virtual evidence"),
    ("a virtual evidence an equation does not take", rich, n(lambda x: x.set_virtual_evidence("E", [0.5, 0.5])), -51,
     status("Network.SetVirtualEvidence"), "Node 'E' is an EQUATION node, which takes no virtual evidence"),
    ("a value a utility does not take", rich, n(lambda x: x.set_cont_evidence("U", 1.0)), -51,
     status("Network.SetContEvidence"), "Node 'U' is a UTILITY node, which takes no continuous evidence"),
    ("a value other evidence rules out", forced_case, both(lambda x: x.set_evidence("B", 0),
                                                           lambda x: x.set_cont_evidence("A", 1.5)), -26,
     status("Network.SetContEvidence"),
     "Value 1.5 of node 'A' contradicts outcome [State0], which other evidence forces on it"),
    # Targets.
    ("a target twice", rich, both(lambda x: x.set_target("A", True), lambda x: x.set_target("A", True)), -4,
     status("Network.SetTarget"), "Node 'A' is a target already"),
    ("clearing a target never set", rich, n(lambda x: x.set_target("B", False)), -4,
     status("Network.SetTarget"), "Node 'B' is not a target"),
    # Settings.
    ("one field of new EPIS parameters", rich, n(lambda x: x.set_epis_params(epis_with_one_field())), -2,
     status("Network.SetEPISParams"), "num_state_small must be below num_state_medium"),
    ("no samples", rich, n(lambda x: x.set_sample_count(0)), -2, status("Network.SetSampleCount"),
     "Sample count 0: it must be 1 or more"),
    ("network id",
     rich, n(lambda x: x.set_id("1a")), -30, status("Network.SetId"), f"Network id '1a' {IDENTIFIER_RULE}"),
    ("log file in no folder", rich, lambda x, tmp: x.redirect_log(str(tmp / "none" / "x.log")), -103,
     status("Network.RedirectLog"), "for appending: No such file or directory"),
    ("annealing tuning", rich, n(lambda x: x.annealed_map(["A"], z.AnnealedMapTuning())), -2,
     status("Network.AnnealedMap - invalid AnnealedMapTuning"), "speed must lie between 0.5 and 0.99"),
    # Parameters of the parametric kinds, equations and expressions.
    ("noisy strengths", rich, n(lambda x: x.set_noisy_parent_strengths("N", 0, [0, 0])), -4,
     status("Network.SetNoisyParentStrengths\nInvalid Parent Strengths"),
     "Strengths of parent 'A' of node 'N' must list each of its 2 outcomes 0..1 once"),
    ("prior belief", rich, n(lambda x: x.set_de_morgan_prior_belief("L1", 1.5)), -4,
     status("Network.SetDeMorganPriorBelief"), "Prior belief 1.5 of node 'L1' is not between 0 and 1"),
    ("DeMorgan weight", rich, n(lambda x: x.set_de_morgan_parent_weight("L2", 0, 1.5)), -4,
     status("Network.SetDeMorganParentWeight"), "Weight 1.5 of parent 'L1' of node 'L2' is not between 0 and 1"),
    ("DeMorgan weight of no parent", rich, n(lambda x: x.get_de_morgan_parent_weight("L2", 3)), -1,
     status("Network.GetDeMorganParentWeight"), "Parent index 3 of node 'L2' is out of range 0..0"),
    ("no expressions", rich, n(lambda x: x.get_mau_expressions("M")), -51, status("Network.GetMauExpressions"),
     "Node 'M' holds no expressions: its weights combine its parents"),
    ("one interval", rich, n(lambda x: x.set_node_equation_uniform_discretization("E", 1)), -19,
     status("Network.SetNodeEquationUniformDiscretization"), "Node 'E' needs 2 intervals or more, not 1"),
    ("falling discretization", rich,
     n(lambda x: x.set_node_equation_discretization("E", [z.DiscretizationInterval("a", 0.5),
                                                          z.DiscretizationInterval("b", 0.2),
                                                          z.DiscretizationInterval("c", 1.0)])),
     -4, status("Network.SetNodeEquationDiscretization"),
     "Discretization bounds of node 'E' must rise: 0.5 (interval 0) is not below 0.2 (interval 1)"),
    ("intervals a temporal child reads", slices, n(lambda x: x.set_node_equation_discretization("E", [])), -51,
     status("Network.SetNodeEquationDiscretization"),
     "Node 'E' keeps its discretization intervals: its temporal child 'C' reads them as outcomes"),
    ("no constant", rich, n(lambda x: x.get_node_equation_constant("E")), -51,
     status("Network.GetNodeEquationConstant"), "of node 'E' is not a constant"),
    ("marginalizing a decision", rich, n(lambda x: x.marginalize_node("D")), -51, status("Network.MarginalizeNode"),
     "Node 'D' is a decision node: it has no probability distribution to marginalize"),
    ("sensitivity of a diagram without utilities", only(NodeType.MAU), n(lambda x: x.calc_sensitivity()), -3,
     status("Sensitivity Analisis Calculation failed"),
     "sensitivity analysis of an influence diagram differentiates the expected utilities of its utility nodes, "
     "and it has none"),
    # Dynamic networks.
    ("absent temporal arc", rich, n(lambda x: x.delete_temporal_arc("Q", "P", 1)), -2,
     status("Network.DeleteTemporalArc"), "Temporal arc from 'Q' to 'P' of order 1: there is no such arc"),
    ("leaving the plate with a temporal arc", rich, n(lambda x: x.set_node_temporal_type("P", T.CONTEMPORAL)), -2,
     status("Network.SetNodeTemporalType"),
     "Node 'P' cannot become a contemporal node: it has temporal arcs or temporal equations"),
    ("entering the plate above contemporal children", rich, n(lambda x: x.set_node_temporal_type("A", T.PLATE)), -2,
     status("Network.SetNodeTemporalType"),
     "Node 'A' cannot become a plate node: its child 'B' is neither in the plate nor terminal"),
    ("no slices", rich, n(lambda x: x.set_slice_count(0)), -4, status("Network.SetSliceCount"),
     "Slice count 0: it must be 1 or more, as every plate node has a slice 0; the network keeps its 10 slices"),
    ("temporal orders outside the plate", rich, n(lambda x: x.get_temporal_orders("A")), -2,
     status("Network.GetTemporalOrders"), "Node 'A' is not in the temporal plate"),
    ("temporal parents of order 0", rich, n(lambda x: x.get_temporal_parents("P", 0)), -2,
     status("Network.GetTemporalParents"), "Temporal order 0 of node 'P': it must be 1 or more"),
    ("slice evidence outside the plate", rich, n(lambda x: x.set_temporal_evidence("A", 0, 0)), -51,
     status("Network.SetTemporalEvidence"), "Node 'A' is not in the temporal plate"),
    ("slice evidence out of range", rich, n(lambda x: x.set_temporal_evidence("P", 1, 7)), -2,
     status("Network.SetTemporalEvidence"), "Outcome index 7 of node 'P' is out of range 0..1"),
    ("slice evidence for a utility", plate_utility, n(lambda x: x.set_temporal_evidence("K", 1, 0)), -2,
     status("Network.SetTemporalEvidence"), "Node 'K' is a UTILITY node, which has no outcomes"),
    ("slice likelihoods for a utility", plate_utility, n(lambda x: x.set_temporal_virtual_evidence("K", 1, [0.5])),
     -51, status("Network.SetTemporalVirtualEvidence"), "Node 'K' is a UTILITY node, which takes no virtual evidence"),
    ("a slice value for a utility", plate_utility, n(lambda x: x.set_temporal_cont_evidence("K", 1, 0.5)), -51,
     status("Network.SetTemporalContEvidence"), "Node 'K' is a UTILITY node, which takes no continuous evidence"),
    ("a slice-0 outcome other evidence rules out", forced_plate,
     both(lambda x: x.set_temporal_evidence("B", 0, 0), lambda x: x.set_temporal_evidence("A", 0, 1)), -26,
     status("Network.SetTemporalEvidence"),
     "Outcome [State1] of node [A] contradicts outcome [State0], which other evidence forces on it"),
    ("a slice-0 value other evidence rules out", forced_plate,
     both(lambda x: x.set_temporal_evidence("B", 0, 0), lambda x: x.set_temporal_cont_evidence("A", 0, 1.5)), -26,
     status("Network.SetTemporalContEvidence"),
     "Value 1.5 of node 'A' contradicts outcome [State0], which other evidence forces on it"),
    ("no slice evidence to read", rich, n(lambda x: x.get_temporal_evidence("P", 1)), -2,
     status("Network.GetTemporalEvidence"), "Node 'P' holds no evidence in slice 1"),
    ("no slice evidence to clear", rich, n(lambda x: x.clear_temporal_evidence("P", 2)), -4,
     status("Network.ClearTemporalEvidence"), "Node 'P' holds no evidence in slice 2"),
    ("slice likelihoods of another count", rich, n(lambda x: x.set_temporal_virtual_evidence("P", 1, [0.5])), -2,
     status("Network.SetTemporalVirtualEvidence"), "Node [P] has 2 outcomes, but 1 likelihood was given"),
    ("slice means before an update", rich, n(lambda x: x.get_node_temporal_mean("P")), -4,
     status("Network.GetNodeTemporalMean"), "Value of node 'P' is not valid: update the beliefs first"),
    ("unrolling a network without a plate", certain_case, n(lambda x: x.unroll()), -2, status("Network.Unroll"),
     "The network has no plate nodes to unroll: it is not a dynamic network"),
    # Submodels: a refusal raises, where a negative result would go on as a submodel's handle.
    ("a submodel under no submodel", rich, n(lambda x: x.add_submodel(12345, "T")), -2,
     status("Network.AddSubmodel"), "Parent handle 12345 names no submodel"),
    ("a submodel id taken", rich, n(lambda x: x.add_submodel("S", "S")), -2, status("Network.AddSubmodel"),
     "Submodel id 'S' is already the id of the submodel with handle 32769"),
    ("a submodel with the network's id", rich, n(lambda x: x.add_submodel(32768, "Unnamed")), -2,
     status("Network.AddSubmodel"), "Submodel id 'Unnamed' is already the id of the network"),
    ("a submodel past the last handle", full_submodel_table, n(lambda x: x.add_submodel(32768, "T")), -2,
     status("Network.AddSubmodel"), "The network holds 32768 submodels, as many as submodel handles can name"),
    ("deleting the main submodel", rich, n(lambda x: x.delete_submodel(32768)), -2, status("Network.DeleteSubmodel"),
     "The main submodel, which is the network itself, cannot be deleted"),
    ("a parent for the main submodel", rich,
     n(lambda x: x.set_submodel_of_submodel(x.get_submodel("S"), 32768)), -2, status("Network.SetSubmodelOfSubmodel"),
     "The main submodel, which is the network itself, has no parent submodel"),
    ("submodel id", rich, n(lambda x: x.set_submodel_id(x.get_submodel("S"), "1x")), -30,
     status("Network.SetSubmodelId"), f"Submodel id '1x' {IDENTIFIER_RULE}"),
    # Cases.
    ("no such case", rich, n(lambda x: x.delete_case(5)), -2, status("Network.DeleteCase"),
     "Case index 5 is out of range 0..0"),
    ("empty case name", rich, n(lambda x: x.set_case_name("k", "")), -30, status("Network.SetCaseName"),
     "A case name must not be empty"),
    ("case outcome out of range", rich, n(lambda x: x.set_case_evidence("k", "A", z.CaseEvidenceInfo(0, 5, 0.0, [], 0))),
     -2, status("Network.SetCaseEvidence"), "Case 'k': outcome index 5 of node 'A' is out of range 0..1"),
    ("a case no case is named", rich, n(lambda x: x.apply_case_to_network("nope")), -3,
     check("Invalid case index: -1. "), "No case is named 'nope'"),
    ("case evidence the case holds none of", rich, n(lambda x: x.get_case_evidence("k", "A")), -3,
     status("Network.GetCaseEvidence"), "Cannot get case evidence. Case 'k' holds no evidence for node 'A'"),
    ("case outcome for a utility", rich, n(lambda x: x.set_case_evidence("k", "U", z.CaseEvidenceInfo(0, 0, 0.0, [], 0))),
     -51, status("Network.SetCaseEvidence"), "Case 'k': node 'U' is a UTILITY node, which takes no outcome evidence"),
    ("case likelihood above 1", rich,
     n(lambda x: x.set_case_evidence("k", "A", z.CaseEvidenceInfo(2, 0, 0.0, [0.5, 1.5], 0))), -4,
     status("Network.SetCaseEvidence"), "Case 'k': likelihood 1.5 of outcome 'State1' of node 'A' is not between 0 and 1"),
    ("case likelihoods all 0", rich,
     n(lambda x: x.set_case_evidence("k", "A", z.CaseEvidenceInfo(2, 0, 0.0, [0.0, 0.0], 0))), -3,
     status("Network.SetCaseEvidence"), "Case 'k': the likelihoods of node 'A' are all 0"),
    ("case value that is no number", rich,
     n(lambda x: x.set_case_evidence("k", "E", z.CaseEvidenceInfo(1, 0, math.nan, [], 0))), -4,
     status("Network.SetCaseEvidence"), "Case 'k': the value nan of node 'E' is no finite number"),
    ("case slice past the network's", rich,
     n(lambda x: x.set_case_temporal_evidence("k", "P", [z.CaseEvidenceInfo(0, 0, 0.0, [], 10)])), -2,
     status("Network.SetCaseTemporalEvidence"), "Case 'k': slice 10 of node 'P' is past the network's 10 slices"),
    ("case target no node is", rich, n(lambda x: x.set_case_targets("k", [0, 99])), -3, check(""),
     "Invalid node handle: 99"),
    ("case evidence of no type", rich,
     n(lambda x: x.set_case_evidence("k", "A", z.CaseEvidenceInfo(3, 0, 0.0, [], 0))), -1,
     status("Network.SetCaseEvidence"), "Case evidence type 3 is none of 0 (discrete), 1 (continuous) and 2 (virtual)"),
    ("case slices outside the plate", rich,
     n(lambda x: x.set_case_temporal_evidence("k", "A", [z.CaseEvidenceInfo(0, 0, 0.0, [], 1)])), -51,
     status("Network.SetCaseTemporalEvidence"), "Case 'k': node 'A' is not in the temporal plate"),
    ("a case the network cannot take", certain_case, n(lambda x: x.apply_case_to_network("k")), -2,
     status("Network.ApplyCaseToNetwork"),
     "Outcome [State1] of node [A] is impossible\n"
     "Case 'k': the outcome 'State1' of node 'A' could not be restored (code -2); the rest of the case is applied"),
    ("a case outcome other evidence rules out", forced_case, n(lambda x: x.apply_case_to_network("k")), -26,
     status("Network.ApplyCaseToNetwork"),
     "Case 'k': the outcome 'State1' of node 'A' could not be restored (code -26): the evidence applied before "
     "it forces the outcome 'State0' on the node; the rest of the case is applied"),
    # Files the formats cannot hold: the format's refusal, then the node and the reason.
    ("A control character in a text", rich, n(lambda x: x.set_node_description("B", "a\x01b")),
     -2, status("Network.SetNodeDescription"), "The text holds the control character U+0001, which XML files cannot hold"),
    cannot_save("QUV and a dynamic network", rich, "quv",
                "node 'P' is a temporal node, and QUV files hold no dynamic network"),
    cannot_save("QUV and outcomes without ids", blank_outcome_ids, "quv",
                "node 'X' has outcomes without ids, and QUV files name every outcome"),
    cannot_save("Hugin and a MAU node", rich, "net", "node 'M' is a MAU node, which Hugin files cannot hold"),
    ("Hugin and a DeMorgan node", only(NodeType.DEMORGAN), write("net"), -2, WRITE,
     "ERROR: 'K' : Node type not supported by Hugin: the node is of kind DEMORGAN, and Hugin files hold CPT, "
     "TRUTH_TABLE, NOISY_MAX, NOISY_ADDER, DECISION and UTILITY nodes only"),
    cannot_save("MSBN and outcomes without ids", blank_outcome_ids, "dsc",
                "node 'X' has outcomes without ids, and MSBN files name every outcome"),
    cannot_save("Netica and a MAU node", rich, "dne", "node 'M' is a MAU node, which Netica files cannot hold"),
    cannot_save("Ergo and a decision", only(NodeType.DECISION), "erg",
                "node 'K' is of kind DECISION, and Ergo files hold CPT and TRUTH_TABLE nodes only"),
    cannot_save("Ergo and a dynamic network", rich, "erg",
                "node 'P' is a temporal node, and Ergo files hold no dynamic network"),
    # The other classes.
    ("variable id taken", data_set, n(lambda x: x.add_int_variable("a")), -32, status("DataSet.AddIntVariable"),
     "Variable id 'a' is the id of variable 0 already"),
    ("state names of a continuous variable", data_set, n(lambda x: x.set_state_names(1, ["x"])), -4,
     status("DataSet.SetStateNames"), "Variable 'f' is continuous: only a discrete variable has state names"),
    ("one interval of data", data_set, n(lambda x: x.discretize(1, DataSet.DiscretizationAlgorithmType.HIERARCHICAL,
                                                                  1, "")), -19,
     status("DataSet.Discretize"), "Interval count 1: a discretization needs 2 or more"),
    ("a pattern of more variables than data",
     lambda: Pattern(), n(lambda x: (x.set_size(3), x.make_network(data_set()))),
     1, status("Pattern.MakeNetwork"), "The data set has 2 variables, fewer than the 3 of the pattern"),
    ("no fault to pursue", diagnosis, n(lambda x: x.set_pursued_faults([])), -2,
     status("DiagNetwork.SetPursuedFaults"), "The list of faults to pursue is empty"),
    ("no fault at that outcome", diagnosis, n(lambda x: x.get_fault_index("F", 0)), -2,
     status("DiagNetwork.GetFaultIndex"), "Outcome 0 of node 'F' is no fault"),
    ("a node twice in the analysis", value_of_info, n(lambda x: x.add_node("A")), -2,
     status("ValueOfInfo.AddNode. Cannot add node A to ValueOfInfo object"), "Node 'A' is in the analysis already"),
    ("a class node twice", validator, n(lambda x: x.add_class_node("a")), -32, status("Validator.AddClassNode"),
     "Node 'a' is a class node already"),
]


@pytest.mark.parametrize("case, fixture, call, code, start, reason", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_every_refusal_says_why(case, fixture, call, code, start, reason, tmp_path):
    target = fixture()
    for _ in range(2):
        with pytest.raises(TOLVAException) as info:
            call(target, tmp_path)
        assert info.value.error_code == code
        text = str(info.value)
        assert text.startswith(start(code)), text
        assert text.count(reason) == 1, text
        lines = text.split("\n")
        if not any(what in text for what in LISTS_THE_LOG):
            assert all(line == line.rstrip() for line in lines), text


STATUS_HEAD = re.compile(r"TOLVA Error -?\d+ in function ")


def says_why(text):
    """Whether a refusal's text gives a reason: a check's own text is one; a status error needs one
    after its operation, after ". " or on a line of its own."""
    if not STATUS_HEAD.match(text):
        return True
    rest = STATUS_HEAD.sub("", text, count=1)
    return ". " in rest or "\n" in rest or " - " in rest


@pytest.mark.parametrize("first", [0, 25])
def test_random_calls_with_bad_arguments_are_refused_with_a_reason(first):
    """The seeded call sequences of fuzz/binding_fuzz.py: edits of every kind, degenerate numbers and
    analyses on whatever the network has become. Every refusal among them says why, and only the
    errors that list the log end a line with a blank."""
    refused = 0
    for seed in range(first, first + 25):
        try:
            seq = binding_fuzz.Sequence(random.Random(seed))
        except TOLVAException:
            continue
        for step in range(40):
            try:
                seq.step()
            except TOLVAException as error:
                refused += 1
                text = str(error)
                assert says_why(text), f"sequence {seed}, step {step}: {text!r}"
                if not any(what in text for what in LISTS_THE_LOG):
                    assert all(line == line.rstrip() for line in text.split("\n")), \
                        f"sequence {seed}, step {step}: {text!r}"
            except Exception:  # noqa: BLE001 - other exceptions are test_objects_beside_network_edits' concern
                pass
    assert refused > 100
