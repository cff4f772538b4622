"""A dynamic network: rain from day to day, seen through an umbrella, in a wet or a dry season."""
from zuvozod import Network, NodeTemporalType, NodeType

net = Network()
for name, outcomes in (("Season", ("wet", "dry")), ("Rain", ("yes", "no")),
                       ("Umbrella", ("yes", "no"))):
    net.add_node(NodeType.CPT, name)
    net.set_outcome_id(name, 0, outcomes[0])
    net.set_outcome_id(name, 1, outcomes[1])
# Rain and Umbrella repeat in every time slice (the plate); Season holds for all of them.
net.set_node_temporal_type("Rain", NodeTemporalType.PLATE)
net.set_node_temporal_type("Umbrella", NodeTemporalType.PLATE)
net.add_arc("Season", "Rain")
net.add_arc("Rain", "Umbrella")
net.add_temporal_arc("Rain", "Rain", 1)  # Rain in slice t - 1 is a parent of Rain in slice t

net.set_node_definition("Season", [0.5, 0.5])
net.set_node_definition("Umbrella", [0.9, 0.1,    # Rain = yes
                                     0.2, 0.8])   # Rain = no
# Rain in slice 0 has its ordinary parents only: Season.
net.set_node_definition("Rain", [0.6, 0.4,        # Season = wet
                                 0.2, 0.8])       # Season = dry
# Rain in later slices: the table of order 1 has the ordinary parents first (Season), then the
# temporal parent (Rain at t - 1), then the node itself (Rain at t), the last varying fastest.
net.set_node_temporal_definition("Rain", 1, [0.8, 0.2,    # wet, Rain(t-1) = yes
                                             0.5, 0.5,    # wet, Rain(t-1) = no
                                             0.4, 0.6,    # dry, Rain(t-1) = yes
                                             0.1, 0.9])   # dry, Rain(t-1) = no

net.set_slice_count(3)
for t, seen in enumerate(["yes", "yes", "no"]):
    net.set_temporal_evidence("Umbrella", t, seen)
net.update_beliefs()

# A plate node's value holds one row of beliefs per slice.
rain = net.get_node_value("Rain")
for t in range(net.get_slice_count()):
    print("slice %d: P(Rain = yes) = %.4f" % (t, rain[2 * t]))   # 0.7891, 0.7407, 0.2025
print("P(Season = wet) = %.4f" % net.get_node_value("Season")[0])  # 0.5965
print("P(evidence)     = %.6f" % net.prob_evidence())              # 0.096624

# unroll() gives the same model as a static network, one node per plate node and slice.
unrolled = net.unroll().unrolled
print("unrolled:", unrolled.get_node_count(), "nodes")              # 7
