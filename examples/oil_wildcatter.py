"""The oil wildcatter: an influence diagram solved by policy evaluation, each value laid out by the
decisions and observations that index it."""
from zuvozod import Network, NodeType

net = Network()


def add(kind, name, outcomes=()):
    net.add_node(kind, name)
    for k, outcome in enumerate(outcomes):
        if k < 2:
            net.set_outcome_id(name, k, outcome)
        else:
            net.add_outcome(name, outcome)


add(NodeType.DECISION, "Test", ["yes", "no"])
add(NodeType.CPT, "Oil", ["dry", "wet", "soaking"])
add(NodeType.CPT, "Seismic", ["closed", "open", "diffuse"])
add(NodeType.DECISION, "Drill", ["yes", "no"])
add(NodeType.UTILITY, "TestCost")
add(NodeType.UTILITY, "Payoff")
for parent, child in [("Test", "Seismic"), ("Oil", "Seismic"), ("Test", "Drill"), ("Seismic", "Drill"),
                      ("Test", "TestCost"), ("Drill", "Payoff"), ("Oil", "Payoff")]:
    net.add_arc(parent, child)
net.set_node_definition("Oil", [0.5, 0.3, 0.2])
net.set_node_definition("Seismic", [0.1, 0.3, 0.6,   # Test=yes, Oil=dry
                                    0.3, 0.4, 0.3,   # Test=yes, Oil=wet
                                    0.5, 0.4, 0.1,   # Test=yes, Oil=soaking
                                    1/3, 1/3, 1/3,   # Test=no: no result to read, whatever the oil
                                    1/3, 1/3, 1/3,
                                    1/3, 1/3, 1/3])
net.set_node_definition("TestCost", [-10, 0])                # Test = yes, no
net.set_node_definition("Payoff", [-70, 50, 200,              # Drill=yes; Oil = dry, wet, soaking
                                   0, 0, 0])                  # Drill=no
net.update_beliefs()
print(net.get_value_indexing_parent_ids("Drill"))  # ['Test', 'Seismic']
print([round(v, 6) for v in net.get_node_value("Test")])   # [22.5, 20.0]: test, do not test
print([round(v, 6) for v in net.get_node_value("Drill")][:6])
# [77.5, -10.0, 22.857143, -10.0, -40.487805, -10.0]: after a test, drill or not for each result
