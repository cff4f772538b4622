"""What a refused or failed call must leave as it was: a network's XML text, and what that text does
not hold (evidence, targets and which values are valid, with the values); and what a network read back
from a file must answer as the network written did."""

from zuvozod import NodeDiagType, NodeTemporalType, NodeType, TOLVAException


def saved_text(net):
    """The network's XML text; for a network the XML format refuses (a truth table with a row that makes no
    outcome certain), the reason and every node's table instead."""
    try:
        return net.write_string()
    except TOLVAException as refused:
        return str(refused), [answer(net.get_node_definition, h) for h in net.get_all_nodes()]


def network_state(net):
    nodes = net.get_all_nodes()
    return (
        saved_text(net),
        [net.is_evidence(h) and net.get_evidence(h) for h in nodes],
        [net.is_target(h) for h in nodes],
        [net.is_value_valid(h) for h in nodes],
    )


def evidence_state(net):
    """Per node, by id: what it holds (entered, forced, likelihoods, control, continuous value, every later
    slice's evidence), whether it is a target, whether its value is valid and, where it is, the value."""
    out = {}
    for n in net.get_all_node_ids():
        kind = net.get_node_type(n)
        row = [net.is_real_evidence(n), net.is_propagated_evidence(n), net.is_virtual_evidence(n),
               answer(net.get_evidence, n), answer(net.get_virtual_evidence, n), answer(net.get_cont_evidence, n),
               kind not in (NodeType.DECISION, NodeType.UTILITY, NodeType.MAU, NodeType.EQUATION)
               and net.is_controlled(n), net.is_target(n), net.is_value_valid(n)]
        if net.is_value_valid(n):
            row.append(net.get_node_value(n))
        if net.get_node_temporal_type(n) == NodeTemporalType.PLATE:
            row.extend((answer(net.get_temporal_evidence, n, t), answer(net.get_temporal_virtual_evidence, n, t),
                        answer(net.get_temporal_cont_evidence, n, t)) for t in range(1, net.get_slice_count()))
        out[n] = row
    return out


def answer(getter, *args):
    """A getter's result, or the code it refuses with."""
    try:
        return getter(*args)
    except TOLVAException as refused:
        return ("refused", refused.error_code)
    except ValueError:
        return ("refused", "ValueError")


# What each format holds beside the nodes, their outcomes, parents and tables (the formats of other tools
# turn every table into a probability table, and read names and positions their own way).
HOLDS_DIAGNOSIS = "diagnosis"        # roles, fault marks, labels, fixes, descriptions, default outcomes, questions
HOLDS_COSTS = "costs"                # cost arcs and cost tables
HOLDS_VALUES = "values"              # interval bounds and point values
HOLDS_KINDS = "kinds"                # node kinds and the parameters of each kind


def node_answers(net, held=(HOLDS_DIAGNOSIS, HOLDS_COSTS, HOLDS_VALUES, HOLDS_KINDS)):
    """Per node, by id: what its getters answer, as far as a format holding `held` keeps it. The XML format
    holds all of it, with the quirks its format has: ranked and mandatory flags are written for
    observations, fault marks and labels for faults, and a logic node's outcome attributes not at all."""
    out = {}
    for n in net.get_all_node_ids():
        kind = net.get_node_type(n)
        role = net.get_node_diag_type(n)
        logic = kind == NodeType.DEMORGAN
        row = {"parents": net.get_parent_ids(n), "outcomes": answer(net.get_outcome_ids, n)}
        if HOLDS_KINDS in held:
            row.update(kind=kind, definition=answer(net.get_node_definition, n),
                       strengths=[answer(net.get_noisy_parent_strengths, n, i) for i in range(len(row["parents"]))]
                       if kind == NodeType.NOISY_MAX else None,
                       equation=answer(net.get_node_equation, n) if kind == NodeType.EQUATION else None,
                       temporal=net.get_node_temporal_type(n))
        if HOLDS_VALUES in held:
            row.update(intervals=answer(net.get_intervals, n), points=answer(net.get_point_values, n))
        if HOLDS_COSTS in held:
            row.update(cost_parents=net.get_cost_parent_ids(n), cost_children=sorted(net.get_cost_child_ids(n)),
                       cost=net.get_node_cost(n))
        if HOLDS_DIAGNOSIS in held:
            observation = role == NodeDiagType.OBSERVATION
            fault = role == NodeDiagType.FAULT and not logic
            row.update(role=role, ranked=observation and net.is_ranked(n),
                       mandatory=observation and net.is_mandatory(n), question=answer(net.get_node_question, n),
                       default=None if logic else answer(net.get_default_outcome, n))
            count = answer(net.get_outcome_count, n)
            for i in range(count if isinstance(count, int) else 0):
                row[f"outcome {i}"] = (
                    fault and answer(net.is_fault_outcome, n, i), fault and answer(net.get_outcome_label, n, i),
                    answer(net.get_outcome_fix, n, i), answer(net.get_outcome_description, n, i),
                    [(d.title, d.path) for d in net.get_outcome_documentation(n, i)])
        out[n] = row
    return out


