"""A first model end to end: build a network, enter evidence, read beliefs, save and
reload it, and learn its tables back from data with missing values."""
import os
import random
import tempfile

import zuvozod
from zuvozod import Network, NodeType, TOLVAException, learning

print("zuvozod", zuvozod.__version__)

# Rain and a sprinkler both wet the grass.
net = Network()
for name in ("Rain", "Sprinkler", "Wet"):
    net.add_node(NodeType.CPT, name)
    net.set_outcome_id(name, 0, "yes")
    net.set_outcome_id(name, 1, "no")
net.add_arc("Rain", "Sprinkler")
net.add_arc("Rain", "Wet")
net.add_arc("Sprinkler", "Wet")
net.set_node_definition("Rain", [0.2, 0.8])
net.set_node_definition("Sprinkler", [0.01, 0.99, 0.4, 0.6])
net.set_node_definition("Wet", [0.99, 0.01, 0.8, 0.2, 0.9, 0.1, 0.0, 1.0])

net.update_beliefs()
print("P(Wet)                 =", [round(p, 4) for p in net.get_node_value("Wet")])

net.set_evidence("Wet", "yes")
net.update_beliefs()
print("P(Rain | Wet=yes)      =", [round(p, 4) for p in net.get_node_value("Rain")])
print("P(Wet=yes)             =", round(net.prob_evidence(), 4))
net.clear_all_evidence()

# Errors come back as TOLVAException with the engine's status code.
try:
    net.add_arc("Wet", "Rain")
except TOLVAException as error:
    print("refused:", error, "| error_code", TOLVAException.error_code)

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "sprinkler.xquv")
    net.write_file(path)
    again = Network()
    again.read_file(path)
    print("read back", again.get_node_count(), "nodes; same text:", again.write_string() == net.write_string())

# Learn the tables back by EM from 5,000 sampled records, 20% of cells missing.
rng = random.Random(7)
data = learning.DataSet()
for name in ("Rain", "Sprinkler", "Wet"):
    data.add_int_variable(name)
    data.set_state_names(data.get_variable_count() - 1, ["yes", "no"])
for _ in range(5000):
    rain = 0 if rng.random() < 0.2 else 1
    sprinkler = 0 if rng.random() < (0.01 if rain == 0 else 0.4) else 1
    p_wet = {(0, 0): 0.99, (0, 1): 0.8, (1, 0): 0.9, (1, 1): 0.0}[(rain, sprinkler)]
    wet = 0 if rng.random() < p_wet else 1
    data.add_empty_record()
    record = data.get_record_count() - 1
    for column, value in enumerate((rain, sprinkler, wet)):
        if rng.random() >= 0.2:
            data.set_int(column, record, value)

learned = Network(net)
learned.set_node_definition("Rain", [0.5, 0.5])
em = learning.EM()
em.set_seed(1)
em.learn(data, learned, data.match_network(learned))
print("learned P(Rain)        =", [round(p, 3) for p in learned.get_node_definition("Rain")])
print("log-likelihood         =", round(em.get_last_score(), 2))
