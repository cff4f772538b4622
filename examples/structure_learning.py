"""Structure learning: the sprinkler network found again from 3,000 records drawn from it."""
import os
import random
import tempfile

from zuvozod.learning import PC, BayesianSearch, DataSet

rng = random.Random(3)
draw = lambda p_true: "T" if rng.random() < p_true else "F"
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "sprinkler.txt")
    with open(path, "w") as out:
        out.write("Cloudy\tSprinkler\tRain\tWetGrass\n")   # one column per variable, tab-separated
        for _ in range(3000):
            c = draw(0.5)
            s = draw(0.1 if c == "T" else 0.5)
            r = draw(0.8 if c == "T" else 0.2)
            w = draw({("T", "T"): 0.99, ("T", "F"): 0.9, ("F", "T"): 0.9, ("F", "F"): 0.0}[(s, r)])
            out.write("\t".join((c, s, r, w)) + "\n")
    data = DataSet()
    data.read_file(path)

# Score-based search: a new Network, with its tables counted from the data. Give a seed other than 0
# to repeat a run; 0 (the default) seeds the random restarts from the clock.
search = BayesianSearch()
search.set_rand_seed(1)
net = search.learn(data)
for node in net.get_all_node_ids():
    print(node, "<-", net.get_parent_ids(node))
# WetGrass <- ['Sprinkler', 'Rain']: the only arcs the data can orient. Cloudy - Sprinkler and
# Cloudy - Rain may come out either way round.

# Constraint-based search: a Pattern, whose undirected edges the data leave unoriented.
pattern = PC().learn(data)
names = [data.get_variable_id(i) for i in range(data.get_variable_count())]
for i in range(pattern.get_size()):
    for j in range(i + 1, pattern.get_size()):
        if pattern.get_edge(i, j) == pattern.EdgeType.DIRECTED:
            print(names[i], "->", names[j])
        elif pattern.get_edge(j, i) == pattern.EdgeType.DIRECTED:
            print(names[j], "->", names[i])
        elif pattern.get_edge(i, j) == pattern.EdgeType.UNDIRECTED:
            print(names[i], "--", names[j])
# Cloudy -- Sprinkler, Cloudy -- Rain, Sprinkler -> WetGrass, Rain -> WetGrass
