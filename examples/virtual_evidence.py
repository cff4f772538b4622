"""Virtual evidence: a likelihood per outcome instead of an observed outcome."""
from zuvozod import Network, NodeType

net = Network()
for name in ("Rain", "WetGrass"):
    net.add_node(NodeType.CPT, name)
    net.set_outcome_id(name, 0, "yes")
    net.set_outcome_id(name, 1, "no")
net.add_arc("Rain", "WetGrass")
net.set_node_definition("Rain", [0.2, 0.8])
net.set_node_definition("WetGrass", [0.9, 0.1,  0.1, 0.9])

# A neighbour says the grass looked wet. She is right four times in five: the likelihood of her
# report is 0.8 if the grass is wet and 0.2 if it is not. One entry per outcome of the node.
net.set_virtual_evidence("WetGrass", [0.8, 0.2])
net.update_beliefs()
print("P(Rain = yes | report)     = %.4f" % net.get_node_value("Rain")[0])      # 0.4157
print("P(report)                  = %.4f" % net.prob_evidence())                # 0.3560

# Only the ratio of the likelihoods counts: [0.4, 0.1] is the same evidence. Every entry must lie
# within [0, 1]; the network keeps them divided by their sum.
net.set_virtual_evidence("WetGrass", [0.4, 0.1])
net.update_beliefs()
print("P(Rain = yes | [0.4, 0.1]) = %.4f" % net.get_node_value("Rain")[0])      # 0.4157
print("kept as", net.get_virtual_evidence("WetGrass"))                          # [0.8, 0.2]

# A likelihood that is 0 at every other outcome is the same as observing that outcome.
net.set_virtual_evidence("WetGrass", [1.0, 0.0])
net.update_beliefs()
print("P(Rain = yes | [1, 0])     = %.4f" % net.get_node_value("Rain")[0])      # 0.6923

net.clear_evidence("WetGrass")  # removes the likelihoods, as it removes an observed outcome
print("is virtual evidence:", net.is_virtual_evidence("WetGrass"))              # False
