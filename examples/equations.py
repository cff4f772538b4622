"""Equation nodes: a continuous observation over automatic and over finer discretization."""
from zuvozod import Network, NodeType

net = Network()
net.set_rand_seed(1)
net.add_node(NodeType.EQUATION, "X")
net.set_node_equation("X", "X = Normal(0, 5)")
net.set_node_equation_bounds("X", -20, 20)
net.add_node(NodeType.EQUATION, "Y")
net.set_node_equation("Y", "Y = X + Normal(0, 1)")
net.set_node_equation_bounds("Y", -25, 25)

# An observed Y is a number, but X's posterior comes from tables over intervals. Without intervals
# of its own each node is cut in two at the middle of its bounds: all X learns is that Y < 0.
net.set_cont_evidence("Y", -7.6)
net.update_beliefs()
print("two intervals: X = %.1f +- %.1f" % (net.get_node_mean("X"), net.get_node_std_dev("X")))

# Intervals of one width, many of them, give the posterior its shape (the exact one here is
# -7.3 +- 1.0): X and Y are each cut into 80.
net.set_node_equation_uniform_discretization("X", 80)
net.set_node_equation_uniform_discretization("Y", 80)
net.update_beliefs()
print("80 intervals:  X = %.1f +- %.1f" % (net.get_node_mean("X"), net.get_node_std_dev("X")))
