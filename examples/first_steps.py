"""A first model end to end: build the sprinkler network, enter evidence, read a posterior,
save it as XML and read it back, then learn its tables again from a data file by EM."""
import os
import random
import tempfile

import zuvozod
from zuvozod import Network, NodeType, TOLVAException
from zuvozod.learning import DataSet, EM

print("zuvozod", zuvozod.__version__)

# --- build -------------------------------------------------------------------------------
net = Network()
for name in ("Cloudy", "Sprinkler", "Rain", "WetGrass"):
    net.add_node(NodeType.CPT, name)
    net.set_outcome_id(name, 0, "T")
    net.set_outcome_id(name, 1, "F")
net.add_arc("Cloudy", "Sprinkler")
net.add_arc("Cloudy", "Rain")
net.add_arc("Sprinkler", "WetGrass")
net.add_arc("Rain", "WetGrass")

# One row per configuration of the parents (parents in the order their arcs were added, the last
# parent varying fastest); within a row, the node's own outcomes in order (T, F).
net.set_node_definition("Cloudy", [0.5, 0.5])
net.set_node_definition("Sprinkler", [0.1, 0.9,    # Cloudy=T
                                      0.5, 0.5])   # Cloudy=F
net.set_node_definition("Rain", [0.8, 0.2,         # Cloudy=T
                                 0.2, 0.8])        # Cloudy=F
net.set_node_definition("WetGrass", [0.99, 0.01,   # Sprinkler=T, Rain=T
                                     0.90, 0.10,   # Sprinkler=T, Rain=F
                                     0.90, 0.10,   # Sprinkler=F, Rain=T
                                     0.00, 1.00])  # Sprinkler=F, Rain=F

# --- evidence and beliefs ----------------------------------------------------------------
net.set_evidence("WetGrass", "T")
net.update_beliefs()
rain = net.get_node_value("Rain")
print("P(Rain=T | WetGrass=T) = %.6f" % rain[0])          # 0.707928
print("P(WetGrass=T)          = %.4f" % net.prob_evidence())  # 0.6471

# Errors come back as TOLVAException with the engine's status code.
try:
    net.add_arc("WetGrass", "Cloudy")
except TOLVAException as error:
    print("refused:", error, "| error_code", error.error_code)

with tempfile.TemporaryDirectory() as folder:
    # --- save and read back ------------------------------------------------------------------
    path = os.path.join(folder, "sprinkler.xquv")
    net.write_file(path)
    again = Network()
    again.read_file(path)
    print("read back", again.get_node_count(), "nodes; same text:", again.write_string() == net.write_string())

    # --- learn the tables back from a data file ------------------------------------------
    # 5,000 records drawn from the network, 20% of the cells left empty.
    rng = random.Random(7)
    draw = lambda p_true: "T" if rng.random() < p_true else "F"
    data_path = os.path.join(folder, "sprinkler.txt")
    with open(data_path, "w") as out:
        out.write("Cloudy\tSprinkler\tRain\tWetGrass\n")
        for _ in range(5000):
            c = draw(0.5)
            s = draw(0.1 if c == "T" else 0.5)
            r = draw(0.8 if c == "T" else 0.2)
            w = draw({("T", "T"): 0.99, ("T", "F"): 0.9, ("F", "T"): 0.9, ("F", "F"): 0.0}[(s, r)])
            out.write("\t".join(v if rng.random() >= 0.2 else "*" for v in (c, s, r, w)) + "\n")

    data = DataSet()
    data.read_file(data_path)
    print("data:", data.get_record_count(), "records of", data.get_variable_count(), "variables")

    learned = Network(net)
    learned.clear_all_evidence()
    em = EM()
    em.set_seed(1)
    em.set_uniformize_parameters(True)  # forget the tables we know; start from uniform ones
    em.learn(data, learned, data.match_network(learned))
    print("learned P(Rain=T | Cloudy) =",
          [round(p, 2) for p in learned.get_node_definition("Rain")[0::2]])  # near [0.8, 0.2]
    # The data's log-likelihood under the tables EM's last iteration started from, not the learned ones.
    print("log-likelihood             = %.1f" % em.get_last_score())
