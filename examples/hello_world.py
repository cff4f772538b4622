"""Hello world: two nodes, one observation, one belief."""
from zuvozod import Network, NodeType

net = Network()
for name in ("Rain", "WetGrass"):
    net.add_node(NodeType.CPT, name)  # a new node has two outcomes; name them
    net.set_outcome_id(name, 0, "yes")
    net.set_outcome_id(name, 1, "no")
net.add_arc("Rain", "WetGrass")
net.set_node_definition("Rain", [0.2, 0.8])                  # P(Rain = yes), P(Rain = no)
net.set_node_definition("WetGrass", [0.9, 0.1,  0.1, 0.9])   # one row per outcome of Rain
net.set_evidence("WetGrass", "yes")
net.update_beliefs()
print("P(Rain = yes | WetGrass = yes) = %.4f" % net.get_node_value("Rain")[0])  # 0.6923
