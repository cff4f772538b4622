"""Awkward names through every format: seeded random networks whose ids are the formats' own words or
non-ASCII identifiers, whose names hold runs of blanks, format words, non-ASCII letters and repeat
each other, and whose outcome ids read as numbers elsewhere (inf, nan). Each is written in every
format and read back, and must keep what the format carries: ids, names, outcomes, parents, tables.
Hugin and MSBN files as other tools write them, names bare with the blanks they were given, must read
with those names whole."""

import random

import pytest

from zuvozod import Network, NodeType, TOLVAException

FORMATS = ["xquv", "quv", "erg", "dne", "dsc", "net", "bif"]
CARRIES_IDS = {f for f in FORMATS if f != "bif"}
CARRIES_NAMES = {f for f in FORMATS if f != "erg"}

# Words the formats read as their own: statement and block keywords, section names, kinds.
FORMAT_WORDS = ["net", "node", "potential", "data", "discrete", "continuous", "decision", "utility", "label",
                "position", "states", "node_size", "bnet", "kind", "probs", "parents", "title", "visual", "belief",
                "network", "probability", "information", "type", "name", "diagnostic", "kb", "nodes", "standard",
                "ci", "NAMESTATES", "PROBABILITIES", "DEFINITION", "HEADER", "PARENTS", "submodel", "TYPE",
                "OBSERVATION_COST", "VARIABLE", "BIF", "NAME", "FOR", "Probabilities", "Names", "Labels", "Centers",
                "TRUE", "FALSE", "inf", "nan", "e5", "E"]
NON_ASCII_IDS = ["café", "é", "Ωmega", "日本", "naïve_x", "ÅB", "straße"]
IDS = FORMAT_WORDS + NON_ASCII_IDS + ["A", "B_2", "x1"]
NAMES = ["a  b", "a b", "a\tb", "a   b  c", " lead", "trail ", "node 3 x", "Rain today", "café au lait", "日本 語",
         "x.y", "a-b", "50%", "net", "potential", "data"]
OUTCOMES = ["inf", "nan", "net", "node", "data", "é", "State0", "x_1", "TRUE", "yes", "日本", "Infinity"]


def random_table(rng, rows, outcomes):
    """Rows of eighths that sum to 1 exactly, so that no reader's normalising moves them."""
    table = []
    for _ in range(rows):
        cuts = sorted(rng.randint(0, 8) for _ in range(outcomes - 1))
        bounds = [0] + cuts + [8]
        table += [(bounds[k + 1] - bounds[k]) / 8 for k in range(outcomes)]
    return table


def random_network(rng):
    net = Network()
    ids = rng.sample(IDS, rng.randint(2, 5))
    handles = []
    for node in ids:
        h = net.add_node(NodeType.CPT, node)
        # Names repeat and take other nodes' ids now and then.
        net.set_node_name(h, rng.choice(NAMES + ids))
        outcomes = rng.sample(OUTCOMES, rng.randint(2, 3))
        net.set_outcome_id(h, 0, outcomes[0])
        net.set_outcome_id(h, 1, outcomes[1])
        for outcome in outcomes[2:]:
            net.add_outcome(h, outcome)
        for parent in handles:
            if rng.random() < 0.5:
                net.add_arc(parent, h)
        size = 1
        for parent in net.get_parents(h):
            size *= net.get_outcome_count(parent)
        net.set_node_definition(h, random_table(rng, size, len(outcomes)))
        handles.append(h)
    return net


def carried(net, extension):
    """Per node, keyed by id (by name where the format keeps no ids): name, outcomes, parents, table."""
    key = net.get_node_id if extension in CARRIES_IDS else net.get_node_name
    return {key(h): (net.get_node_name(h) if extension in CARRIES_NAMES else None, net.get_outcome_ids(h),
                     [key(p) for p in net.get_parents(h)], net.get_node_definition(h))
            for h in net.get_all_nodes()}


@pytest.mark.parametrize("extension", FORMATS)
def test_awkward_ids_names_and_outcomes_read_back_in_every_format(extension, tmp_path):
    rng = random.Random(f"awkward names in {extension}")
    path = tmp_path / f"awkward.{extension}"
    written = 0
    for _ in range(30):
        net = random_network(rng)
        names = [net.get_node_name(h) for h in net.get_all_nodes()]
        if extension == "bif" and len(set(names)) < len(names):
            # XMLBIF names every variable once: the write is refused, never made ambiguous.
            with pytest.raises(TOLVAException) as info:
                net.write_file(str(path))
            assert info.value.error_code == -32
            assert "have the same name; XMLBIF files name each variable once" in str(info.value)
            continue
        net.write_file(str(path))
        again = Network()
        again.read_file(str(path))
        assert carried(again, extension) == carried(net, extension)
        written += 1
    assert written >= 10


# ---- Names as other tools write them: bare, with the blanks they were given -----------------------------

# No "%": it opens a comment in a Hugin file, which no tool's bare name can hold.
WORDS = ["Rain", "today", "3", "x.y", "a-b", "net", "node", "potential", "data", "café", "日本", "v2.0"]
BLANKS = [" ", "  ", "   ", "\t", " \t "]


def random_names(rng, count):
    """Names of one to three words with random runs of blanks between them. Each begins with a word of
    its own, so that a list of names splits one way only; a few are a format word alone."""
    names = []
    for i in range(count):
        if rng.random() < 0.15:
            word = rng.choice(["potential", "data", "net", "node"])
            if word not in names:
                names.append(word)
                continue
        name = f"n{i}"
        for _ in range(rng.randint(0, 2)):
            name += rng.choice(BLANKS) + rng.choice(WORDS)
        names.append(name)
    return names


def random_model(rng):
    """Names, each node's parents (indices of earlier nodes) and its table over two outcomes."""
    names = random_names(rng, rng.randint(2, 6))
    parents = [[p for p in range(i) if rng.random() < 0.5] for i in range(len(names))]
    tables = [random_table(rng, 2 ** len(parents[i]), 2) for i in range(len(names))]
    return names, parents, tables


def hugin_text(names, parents, tables):
    """As pgmpy writes it: node names bare, potentials naming the nodes by their names."""
    lines = ["net {", "}"]
    for name in names:
        lines += [f"node {name}{{", '    states = ("yes"  "no");', "}"]
    for i, name in enumerate(names):
        given = " ".join(names[p] for p in parents[i])
        values = " ".join(repr(v) for v in tables[i])
        lines += [f"potential ({name} | {given}){{", f" data = ({values});", "}"]
    return "\n".join(lines) + "\n"


def msbn_text(names, parents, tables):
    lines = ['belief network "n"']
    for name in names:
        lines += [f"node {name}", "{", '    type : discrete[2] = { "yes", "no" };', "}"]
    for i, name in enumerate(names):
        given = ", ".join(names[p] for p in parents[i])
        values = ", ".join(repr(v) for v in tables[i])
        lines += [f"probability ({name} | {given})" if given else f"probability ({name})", "{", f"    {values};", "}"]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("extension, text", [("net", hugin_text), ("dsc", msbn_text)])
def test_names_other_tools_write_bare_keep_their_blanks(extension, text, tmp_path):
    rng = random.Random(f"bare names in {extension}")
    path = tmp_path / f"bare.{extension}"
    for _ in range(40):
        names, parents, tables = random_model(rng)
        path.write_text(text(names, parents, tables), encoding="utf-8")
        net = Network()
        net.read_file(str(path))
        by_name = {net.get_node_name(h): h for h in net.get_all_nodes()}
        assert sorted(by_name) == sorted(names)
        ids = net.get_all_node_ids()
        assert len(set(ids)) == len(ids)
        for i, name in enumerate(names):
            h = by_name[name]
            assert [net.get_node_name(p) for p in net.get_parents(h)] == [names[p] for p in parents[i]]
            assert net.get_node_definition(h) == tables[i]
        # What our writers make of it reads back with the same names, ids and tables.
        for again_extension in ("net", "xquv"):
            again_path = tmp_path / f"again.{again_extension}"
            net.write_file(str(again_path))
            again = Network()
            again.read_file(str(again_path))
            assert carried(again, again_extension) == carried(net, again_extension)
