"""Sensitivity analysis: how a posterior moves when one entry of a table moves."""
from zuvozod import Network, NodeType

net = Network()
for name in ("Rain", "WetGrass"):
    net.add_node(NodeType.CPT, name)
    net.set_outcome_id(name, 0, "yes")
    net.set_outcome_id(name, 1, "no")
net.add_arc("Rain", "WetGrass")
net.set_node_definition("Rain", [0.2, 0.8])
net.set_node_definition("WetGrass", [0.9, 0.1,  0.1, 0.9])
net.set_evidence("WetGrass", "yes")
net.set_target("Rain", True)      # the posteriors to analyse: those of the targets

results = net.calc_sensitivity()
# How P(Rain = yes | evidence) depends on each entry of WetGrass's table: one list per quantity,
# one element per entry, in the table's own order (see get_node_definition).
s = results.get_node_sensitivity("WetGrass", "Rain", "yes")
print("derivative:", [round(x, 4) for x in s.sensitivity])    # [0.2367, -0.2367, -2.1302, 2.1302]
# When entry i moves to x and the other entries of its row keep their ratios, the posterior is
# (a[i] * x + b[i]) / (c[i] * x + d[i]).
a, b, c, d = s.coeff_a[2], s.coeff_b[2], s.coeff_c[2], s.coeff_d[2]
for x in (0.1, 0.05):
    print("P(WetGrass = yes | Rain = no) = %.2f gives P(Rain = yes | evidence) = %.4f"
          % (x, (a * x + b) / (c * x + d)))                   # 0.6923, then 0.8182
