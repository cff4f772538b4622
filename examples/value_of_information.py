"""Value of information: what knowing the weather itself is worth to the umbrella decision."""
from zuvozod import Network, NodeType, ValueOfInfo

net = Network()
for kind, name, outcomes in ((NodeType.CPT, "Weather", ("rain", "sun")),
                             (NodeType.CPT, "Forecast", ("rainy", "sunny")),
                             (NodeType.DECISION, "Umbrella", ("take", "leave"))):
    net.add_node(kind, name)
    net.set_outcome_id(name, 0, outcomes[0])
    net.set_outcome_id(name, 1, outcomes[1])
net.add_node(NodeType.UTILITY, "Comfort")
# The arc from Forecast to Umbrella: the forecast is known when the decision is made.
for parent, child in (("Weather", "Forecast"), ("Forecast", "Umbrella"),
                      ("Weather", "Comfort"), ("Umbrella", "Comfort")):
    net.add_arc(parent, child)
net.set_node_definition("Weather", [0.3, 0.7])
net.set_node_definition("Forecast", [0.8, 0.2,    # Weather = rain
                                     0.1, 0.9])   # Weather = sun
net.set_node_definition("Comfort", [70, 0,        # rain: take, leave
                                    20, 100])     # sun: take, leave

net.update_beliefs()
print(net.get_value_indexing_parent_ids("Umbrella"))   # ['Forecast']
print([round(v, 2) for v in net.get_node_value("Umbrella")])
# [58.71, 22.58, 24.35, 91.3]: take, leave after a rainy forecast; take, leave after a sunny one

voi = ValueOfInfo(net)
voi.add_node("Weather")        # what would it be worth to see the weather itself ...
voi.set_decision("Umbrella")   # ... before this decision?
voi.update()
# One value per configuration of the indexing nodes, in the order of get_indexing_node_ids(), the
# last varying fastest (a single value when there are none).
print(voi.get_indexing_node_ids())                    # ['Forecast']
print([round(v, 4) for v in voi.get_values()])        # [18.0645, 6.087]: after rainy, after sunny
