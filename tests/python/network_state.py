"""What a refused or failed call must leave as it was: a network's XML text, and what that text does
not hold (evidence, targets and which values are valid)."""


def network_state(net):
    nodes = net.get_all_nodes()
    return (
        net.write_string(),
        [net.is_evidence(h) and net.get_evidence(h) for h in nodes],
        [net.is_target(h) for h in nodes],
        [net.is_value_valid(h) for h in nodes],
    )
