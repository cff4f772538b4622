"""Damaged files: every refusal of a reader says why. Each row reads one damaged file (or writes to a
path that cannot be opened) and requires, after the code and the operation's name, the reason as the
reader logs it; a refused read leaves the network or data set as it was. The rows beside them cover
files that read with a warning, and text in the encodings files come in."""

import pathlib

import pytest

from zuvozod import Network, NodeType, TOLVAException
from zuvozod.learning import BkKnowledge, DataSet

MISSING = "/nonexistent/dir"

# Small files each reader takes whole; the rows damage them.
NET = 'net\n{\n}\nnode A\n{\n    states = ("a" "b");\n}\npotential (A |)\n{\n    data = (0.5 0.5);\n}\n'
QUV = "net N {\n node A {\n  DEFINITION = {\n   NAMESTATES = (a, b);\n   PROBABILITIES = (0.5, 0.5);\n  };\n };\n};\n"
DSC = 'belief network "N"\nnode A { type : discrete [2] = { "a", "b" }; }\nprobability(A) { 0.5, 0.5; }\n'
DNE = "bnet N {\nnode A { kind = NATURE; discrete = TRUE; states = (a, b); parents = (); probs = (0.5, 0.5); };\n};\n"
ERG = "1\n\n2\n\n0\n\n/* Probabilities */\n2\n0.5 0.5\n\n/* Names */\nA\n"
DXP = ('diagnostic network "N"\nkb {\n}\nnodes {\n standard A {\n  type : discrete[2] = 3 D {\n'
       '   standard s0 { NAME : "a"; }\n   standard s1 { NAME : "b"; }\n  };\n }\n}\nnetwork {\n}\n')
BIF = ('<?xml version="1.0"?>\n<BIF VERSION="0.3"><NETWORK><NAME>N</NAME>\n'
       '<VARIABLE TYPE="nature"><NAME>A</NAME><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME></VARIABLE>\n'
       '<DEFINITION><FOR>A</FOR><TABLE>0.5 0.5</TABLE></DEFINITION>\n</NETWORK></BIF>\n')
XQUV = ("<?xml version='1.0' encoding='UTF-8'?>\n<tolva version='1.0' id='n'><nodes>"
        "<cpt id='A'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt></nodes></tolva>\n")
TEXTS = {"net": NET, "quv": QUV, "dsc": DSC, "dne": DNE, "erg": ERG, "dxp": DXP, "bif": BIF, "xquv": XQUV}


def encoded(text, encoding):
    return text.encode(encoding)


def unreadable(encoding, mark):
    return (f"The file is encoded in {encoding} ({mark}), which cannot be read: save it as UTF-8")


LE_MARK = "little-endian, with a byte-order mark"
BE_BARE = "big-endian, without a byte-order mark"
LE_BARE = "little-endian, without a byte-order mark"

# (row, extension, content, code, reason): the reason is one line of the message, whole.
NETWORK_FILES = [
    # Encodings: a text network file in UTF-16 or UTF-32, with a byte-order mark or without one.
    *[(f"{ext} in {name}", ext, encoded(TEXTS[ext], codec), -126, "ERROR: " + unreadable(label, mark))
      for ext in ("net", "quv", "dsc", "dne", "erg", "dxp")
      for name, codec, label, mark in (("UTF-16", "utf-16", "UTF-16", LE_MARK),
                                       ("UTF-16BE", "utf-16-be", "UTF-16", BE_BARE),
                                       ("UTF-32LE", "utf-32-le", "UTF-32", LE_BARE))],
    ("xquv in UTF-32", "xquv", encoded(XQUV, "utf-32"), -103,
     "Error at 1, 0 while loading {path}: " + unreadable("UTF-32", LE_MARK) + " or UTF-16"),
    ("bif in UTF-32", "bif", encoded(BIF, "utf-32-be"), -103,
     "Error at 1, 0 while loading {path}: " + unreadable("UTF-32", BE_BARE) + " or UTF-16"),
    ("xquv in UTF-16 declared UTF-8", "xquv", encoded(XQUV, "utf-16"), -103,
     "Error at 1, 31 while loading {path}: encoding specified in XML declaration is incorrect: the file is "
     "encoded in UTF-16 (little-endian, with a byte-order mark)"),
    # Ergo: every count of the structure, the sections' headers and their presence.
    ("erg outcome count", "erg", "1\n\nAAAA\t\n\n0\n\n/*\tProbabilities\t*/\n2\n0.5\t0.5\n", -127,
     "(line 3) : ERROR: 'AAAA' : Integer expected as the number of states of node 1"),
    ("erg parent count", "erg", "2\n2 2\n0\nx\n", -127,
     "(line 4) : ERROR: 'x' : Integer expected as the number of parents of node 2"),
    ("erg parent position", "erg", "2\n2 2\n0\n1 B\n", -127,
     "(line 4) : ERROR: 'B' : Integer expected as a parent position of node 2"),
    ("erg without sections", "erg", "1\n2\n0\n", -2,
     "(line 3) : ERROR: No section follows the structure: the file gives no probabilities"),
    ("erg section header", "erg", "1\n2\n0\n/ * 3 * /\n", -127,
     "(line 4) : ERROR: '3' : Section header expected as / * Name * /"),
    # KI: its three blocks.
    ("dxp without kb", "dxp", DXP.replace("kb {\n}\n", ""), -127, "(line 2) : ERROR: 'nodes' : 'kb' expected"),
    ("dxp without nodes", "dxp", DXP.replace("nodes {", "knots {"), -127,
     "(line 4) : ERROR: 'knots' : 'nodes' expected"),
    ("dxp without network", "dxp", DXP.replace("network {", "net {"), -127,
     "(line 12) : ERROR: 'net' : 'network' expected"),
    ("dxp network without brace", "dxp", DXP.replace("network {\n}", "network ;"), -127,
     "(line 12) : ERROR: ';' : '{' expected after 'network'"),
    # A node declared twice, or with an id another holds.
    ("net node twice", "net", NET.replace("potential", 'node A { states = ("a" "b"); }\npotential'), -2,
     "(line 8) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this name before"),
    ("dsc node twice", "dsc", DSC.replace("probability", 'node A { type : discrete [2] = { "a", "b" }; }\nprobability'),
     -2, "(line 3) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this name before"),
    ("quv node twice", "quv", QUV.replace(" };\n};", " };\n node A { };\n};"), -2,
     "(line 8) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this id before"),
    ("quv node with the network's id", "quv", QUV.replace("net N", "net A"), -2,
     "(line 2) : ERROR: Couldn't Create Node (\"A\"): the file gives the network this id"),
    ("quv node with a submodel's id", "quv", QUV.replace("net N {\n", "net N {\n submodel A { };\n"), -2,
     "(line 3) : ERROR: Couldn't Create Node (\"A\"): a submodel of the file has this id"),
    ("dne node twice", "dne", DNE.replace("};\n};", "};\nnode A { states = (a, b); };\n};"), -2,
     "Can't create node [A]: the file declares a node of this id before"),
    ("dxp node twice", "dxp", DXP.replace("}\nnetwork", " standard A { }\n}\nnetwork"), -2,
     "(line 11) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this id before"),
    # Tables of the wrong length say both sizes; an outcome id given twice is named.
    ("xquv table length", "xquv", XQUV.replace("0.5 0.5", "0.5"), -103,
     "Error at 2, 111 while loading {path}: SetProbabilities failed: expected 2 and got 1 for node 'A'"),
    ("bif table length", "bif", BIF.replace("0.5 0.5", "0.5"), -103,
     "Error at 4, 42 while loading {path}: Can't set definition for node 'A', error code: -4: expected 2 and got 1"),
    ("quv outcome id twice", "quv", QUV.replace("(a, b)", "(a, a)"), -19,
     "(line 4) : WRONG NUM STATES: the outcome id 'a' is given twice"),
    ("quv outcome id twice among others", "quv", QUV.replace("(a, b)", "(a, b, a)"), -19,
     "(line 4) : WRONG NUM STATES: the outcome id 'a' is given twice"),
]


@pytest.mark.parametrize("row, extension, content, code, reason", NETWORK_FILES, ids=[r[0] for r in NETWORK_FILES])
def test_a_damaged_network_file_is_refused_with_its_reason(row, extension, content, code, reason, tmp_path):
    path = tmp_path / f"damaged.{extension}"
    if isinstance(content, str):
        path.write_text(content, encoding="utf-8")
    else:
        path.write_bytes(content)
    net = Network()
    net.add_node(NodeType.CPT, "Kept")
    with pytest.raises(TOLVAException) as info:
        net.read_file(str(path))
    text = str(info.value)
    assert info.value.error_code == code, text
    assert text.startswith(f"TOLVA Error {code} in function Network.ReadFile"), text
    assert reason.replace("{path}", str(path)) in [line.strip() for line in text.split("\n")[1:]], text
    assert net.get_all_node_ids() == ["Kept"]


@pytest.mark.parametrize("extension", ["net", "quv", "dsc", "dne", "erg", "dxp", "xquv", "bif"])
def test_a_file_that_cannot_be_opened_says_why(extension):
    path = f"{MISSING}/x.{extension}"
    with pytest.raises(TOLVAException) as info:
        Network().read_file(path)
    lines = [line.strip() for line in str(info.value).split("\n")]
    if extension in ("xquv", "bif"):
        assert f"Error at 0, 0 while loading {path}: Can't open file {path}: No such file or directory" in lines
    else:
        assert f"OPEN FILE FAILED: {path}: No such file or directory" in lines
    if extension == "dxp":
        return  # read only
    net = Network()
    net.add_node(NodeType.CPT, "A")
    with pytest.raises(TOLVAException) as info:
        net.write_file(path)
    lines = [line.strip() for line in str(info.value).split("\n")]
    if extension in ("xquv", "bif"):
        assert f"Can't open file {path}: No such file or directory" in lines
    else:
        assert f"OPEN FILE FAILED: {path}: No such file or directory" in lines


# (row, content, reason) of data files; every refusal is -103.
DATA_FILES = [
    ("UTF-16", encoded("a,b\n1,2\n", "utf-16"), unreadable("UTF-16", LE_MARK)),
    ("UTF-16BE", encoded("a,b\n1,2\n", "utf-16-be"), unreadable("UTF-16", BE_BARE)),
    ("UTF-32LE", encoded("a,b\n1,2\n", "utf-32-le"), unreadable("UTF-32", LE_BARE)),
    ("UTF-32BE", encoded("a,b\n1,2\n", "utf-32-be"), unreadable("UTF-32", BE_BARE)),
    ("a number single precision makes 0", b"a,b\n1,0.5\n2,1e-50\n",
     "Line 3: value 1e-50 in column 'b' is too close to 0 for a 32-bit float, which would hold 0"),
    ("a number single precision makes infinite", b"a,b\n1,0.5\n2,-1e39\n",
     "Line 3: value -1e39 in column 'b' is outside the 32-bit float range"),
    ("a missing folder", None, "Can't open data file: {path}: No such file or directory"),
]


@pytest.mark.parametrize("row, content, reason", DATA_FILES, ids=[r[0] for r in DATA_FILES])
def test_a_damaged_data_file_is_refused_with_its_reason(row, content, reason, tmp_path):
    path = tmp_path / "data.csv" if content is not None else pathlib.Path(MISSING) / "data.csv"
    if content is not None:
        path.write_bytes(content)
    data = DataSet()
    data.add_int_variable("kept")
    with pytest.raises(TOLVAException) as info:
        data.read_file(str(path))
    assert info.value.error_code == -103
    assert str(info.value) == f"TOLVA Error -103 in function DataSet.ReadFile. {reason.replace('{path}', str(path))}"
    assert [data.get_variable_id(v) for v in range(data.get_variable_count())] == ["kept"]


KNOWLEDGE = ('<?xml version="1.0"?>\n<knowledge version="1.0"><tier index="0" width="320"/>{tiers}'
             '<variable id="A" tier="{tier}" position="1 2 3 4"/></knowledge>\n')
KNOWLEDGE_FILES = [
    ("a tier index past what the writer writes", KNOWLEDGE.format(tiers='<tier index="2000000000" width="5"/>', tier=1),
     "Error at 2, 54: Invalid tier index 2000000000: tiers are numbered up to 100000"),
    ("a variable's tier past what the writer writes",
     KNOWLEDGE.format(tiers='<tier index="100000" width="5"/>', tier=100000),
     "Error at 2, 86: Invalid tier index specified for 'A': the tiers of variables are numbered up to 99999"),
    ("UTF-32", encoded(KNOWLEDGE.format(tiers="", tier=0), "utf-32"), "Error at 1, 0: " + unreadable("UTF-32", LE_MARK)
     + " or UTF-16"),
]


@pytest.mark.parametrize("row, content, reason", KNOWLEDGE_FILES, ids=[r[0] for r in KNOWLEDGE_FILES])
def test_a_damaged_knowledge_file_is_refused_with_its_reason(row, content, reason, tmp_path):
    path = tmp_path / "bk.xml"
    if isinstance(content, str):
        path.write_text(content)
    else:
        path.write_bytes(content)
    with pytest.raises(TOLVAException) as info:
        BkKnowledge().read_file(str(path))
    assert str(info.value) == f"TOLVA Error -103 in function BkKnowledge.ReadFile. {reason}"


def test_the_highest_tiers_the_writer_writes_read_and_write_back(tmp_path):
    path = tmp_path / "bk.xml"
    path.write_text(KNOWLEDGE.format(tiers='<tier index="99999" width="5"/>', tier=99999))
    knowledge = BkKnowledge()
    knowledge.read_file(str(path))
    assert knowledge.get_tier("A") == 99999
    knowledge.write_file(str(tmp_path / "again.xml"))
    again = BkKnowledge()
    again.read_file(str(tmp_path / "again.xml"))
    assert again.get_tier("A") == 99999


# ---- Files that read, with a warning or past a byte-order mark ----------------------------------------

def read_logged(path):
    """The network read from path and the lines the read logged, as redirect_log shows them."""
    log = path.parent / "log.txt"
    log.unlink(missing_ok=True)
    net = Network()
    net.redirect_log(str(log))
    net.read_file(str(path))
    net.redirect_log(2)  # closes the file
    return net, log.read_text().splitlines()


TWICE = [
    ("net", NET + "potential (A |)\n{\n    data = (0.25 0.75);\n}\n", "-100: (line 14) : "),
    ("net", NET.replace("data = (0.5 0.5);", "data = (0.5 0.5);\n    data = (0.25 0.75);"), "-100: (line 11) : "),
    ("quv", QUV.replace("(0.5, 0.5);", "(0.5, 0.5);\n   PROBABILITIES = (0.25, 0.75);"), "-100: (line 6) : "),
    ("dsc", DSC + "probability(A) { 0.25, 0.75; }\n", "-100: (line 4) : "),
    ("dxp", DXP.replace("network {\n}", "network {\n standard A parent () { PROB : { () ; 0.5, 0.5; }\n }\n"
                                        " standard A parent () { PROB : { () ; 0.25, 0.75; }\n }\n}"),
     "-100: (line 15) : "),
    ("bif", BIF.replace("</NETWORK>", "<DEFINITION><FOR>A</FOR><TABLE>0.25 0.75</TABLE></DEFINITION></NETWORK>"),
     "-100: "),
]


@pytest.mark.parametrize("extension, content, prefix", TWICE, ids=[f"{r[0]}-{i}" for i, r in enumerate(TWICE)])
def test_a_table_given_twice_keeps_the_later_one_with_a_warning(extension, content, prefix, tmp_path):
    path = tmp_path / f"twice.{extension}"
    path.write_text(content)
    net, log = read_logged(path)
    assert log == [prefix + "Warning: the table of node 'A' is given twice; the later one is kept"]
    # KI rounds what it reads to five decimals.
    assert net.get_node_definition("A") == pytest.approx([0.25, 0.75], abs=1e-15)


def test_a_second_probabilities_section_of_an_ergo_file_is_a_warning(tmp_path):
    path = tmp_path / "twice.erg"
    path.write_text(ERG.replace("/* Names */", "/* Probabilities */\n2\n0.25 0.75\n/* Names */"))
    net, log = read_logged(path)
    assert log == ["-100: (line 11) : Warning: the Probabilities section is given twice; the later tables are kept"]
    assert net.get_node_definition("A") == [0.25, 0.75]


@pytest.mark.parametrize("extension, content", [
    ("net", NET.replace("potential (A |)", "potential (A | B)")),
    ("dsc", DSC.replace("probability(A)", "probability(A | B)")),
])
def test_a_parent_the_file_declares_nowhere_is_named(extension, content, tmp_path):
    path = tmp_path / f"parent.{extension}"
    path.write_text(content)
    net, log = read_logged(path)
    assert [line.split(") : ", 1)[1] for line in log] == [
        "ERROR: Couldn't add arc from parent node (\"B\"): the file declares no node of this name"]
    assert net.get_parent_ids("A") == []


@pytest.mark.parametrize("extension", ["net", "quv", "dsc", "dne", "erg", "dxp", "bif", "xquv"])
def test_a_utf8_byte_order_mark_is_read_past(extension, tmp_path):
    plain, marked = tmp_path / f"plain.{extension}", tmp_path / f"marked.{extension}"
    plain.write_text(TEXTS[extension])
    marked.write_bytes(b"\xef\xbb\xbf" + TEXTS[extension].encode())
    a, b = Network(), Network()
    a.read_file(str(plain))
    b.read_file(str(marked))
    assert b.get_all_node_ids() == a.get_all_node_ids() == ["A"]
    assert b.get_outcome_ids("A") == a.get_outcome_ids("A")
    assert b.get_node_definition("A") == a.get_node_definition("A")


@pytest.mark.parametrize("codec", ["utf-16", "utf-16-le", "utf-16-be"])
def test_xml_in_utf16_that_declares_it_is_read(codec, tmp_path):
    path = tmp_path / "utf16.xquv"
    path.write_bytes(XQUV.replace("UTF-8", "UTF-16").encode(codec))
    net = Network()
    net.read_file(str(path))
    assert net.get_node_definition("A") == [0.5, 0.5]


# ---- Data files whose texts read as numbers -----------------------------------------------------------

@pytest.mark.parametrize("states", [["inf", "x"], ["nan", "y"], ["-1", "z"], ["x", "-1"], ["Infinity", "-INF", "t"],
                                    ["1e-50", "b"], ["1e39", "c"], ["-1.0", "2", "w"]])
def test_text_states_that_read_as_numbers_come_back(states, tmp_path):
    data = DataSet()
    data.add_int_variable("s")
    data.set_state_names(0, states)
    for r, state in enumerate(list(range(len(states))) + [0]):
        data.add_empty_record()
        data.set_int(0, r, state)
    path = tmp_path / "states.csv"
    data.write_file(str(path))
    back = DataSet()
    back.read_file(str(path))
    names = back.get_state_names(0)
    assert sorted(names) == sorted(states)
    assert [names[back.get_int(0, r)] for r in range(back.get_record_count())] == states + [states[0]]


def test_numbers_that_equal_the_missing_marker_stay_missing_in_a_numeric_column(tmp_path):
    path = tmp_path / "numbers.csv"
    path.write_text("n,f\n-1,inf\n2,0.5\n")
    data = DataSet()
    data.read_file(str(path))
    assert data.get_state_names(0) == [] and data.is_missing(0, 0) and data.get_int(0, 1) == 2
    assert not data.is_discrete(1) and data.is_missing(1, 0)


def test_ki_entries_that_do_not_fit_are_logged_with_why(tmp_path):
    # A stray ";" among the states counts as an entry, so the second state lies past the two outcomes;
    # an unknown word among the nodes is named too.
    path = tmp_path / "entries.dxp"
    path.write_text(DXP.replace('"a"; }', '"a"; };').replace(" }\n}\nnetwork", " }\n thing B ;\n}\nnetwork"))
    net, log = read_logged(path)
    assert log == ["-127: (line 7) : ERROR: ';' : 'standard' or 'fault' expected",
                   "-2: (line 8) : ERROR: 's1' : State entry 3 of node 'A' lies past the 2 outcomes of its type field",
                   "-127: (line 11) : ERROR: 'thing' : 'standard' or 'ci' expected"]
    assert net.get_outcome_ids("A") == ["a", "State1"]


# ---- Random damage: no refusal of a read is a bare code ------------------------------------------------

PIECES = ["AAAA", "{", "}", ";", "(", ")", "0", "-1", "2.5", "node", "net", "potential", "probability", "=", ":",
          '"', "/*", "|", ",", "kb", "nodes", "network", "x y", "<", ">", "</a>"]


def damaged(rng, text):
    for _ in range(rng.randint(1, 2)):
        i = rng.randrange(len(text) + 1)
        j = min(len(text), i + rng.randint(1, 12))
        kind = rng.randrange(5)
        if kind == 0:
            text = text[:i] + text[j:]
        elif kind == 1:
            text = text[:i] + rng.choice(PIECES) + text[i:]
        elif kind == 2:
            text = text[:i] + " " + rng.choice(PIECES) + " " + text[j:]
        elif kind == 3:
            text = text[:i]
        else:
            text = text[:i] + text[i:j] + text[i:]
    return text


@pytest.mark.parametrize("extension", sorted(TEXTS))
def test_every_refused_read_of_a_randomly_damaged_file_says_why(extension, tmp_path):
    import random

    rng = random.Random(f"damage to {extension}")
    path = tmp_path / f"damaged.{extension}"
    refused = 0
    for _ in range(250):
        path.write_text(damaged(rng, TEXTS[extension]))
        try:
            Network().read_file(str(path))
        except TOLVAException as error:
            refused += 1
            head, _, reasons = str(error).partition("\n")
            assert head.startswith(f"TOLVA Error {error.error_code} in function Network.ReadFile")
            assert reasons.strip(), path.read_text()
    assert refused > 50


# A control character where a declaration or statement begins: no token holds it, and the reader stops
# there. Every text reader refuses the file, naming the character and its line, and leaves the network
# as it was, rather than take what it read before the character for the whole file.
TWO_NODES = {
    "net": NET.replace("potential", 'node B\n{\n    states = ("a" "b");\n}\npotential')
    + "potential (B |)\n{\n    data = (0.5 0.5);\n}\n",
    "dsc": DSC.replace("probability", 'node B { type : discrete [2] = { "a", "b" }; }\nprobability')
    + "probability(B) { 0.5, 0.5; }\n",
    "quv": QUV, "dne": DNE, "erg": ERG, "dxp": DXP,
}
CONTROLS = [chr(c) for c in range(0x20) if c not in (9, 10, 13)] + ["\x7f"]


@pytest.mark.parametrize("extension", sorted(TWO_NODES))
def test_a_control_character_at_a_line_start_is_refused_with_its_line(extension, tmp_path):
    import random

    rng = random.Random(f"control character in {extension}")
    lines = TWO_NODES[extension].split("\n")
    path = tmp_path / f"control.{extension}"
    for _ in range(40):
        # A line that holds a token (before a blank one the character would stand at the next line's
        # start), after the first: a file that does not begin with its opening word is refused as such.
        at = rng.choice([i for i, line in enumerate(lines) if line.strip() and i > 0])
        control = rng.choice(CONTROLS)
        damaged_lines = list(lines)
        damaged_lines[at] = control + damaged_lines[at]
        path.write_bytes("\n".join(damaged_lines).encode())
        net = Network()
        net.add_node(NodeType.CPT, "Kept")
        with pytest.raises(TOLVAException) as info:
            net.read_file(str(path))
        assert info.value.error_code == -126, (repr(control), at, str(info.value))
        code = ord(control)
        assert (f"ERROR: Line {at + 1} : UNKNOWN CHARACTER. The character U+{code:04X} (the byte 0x{code:02X}) "
                "cannot stand there") in str(info.value)
        assert net.get_all_node_ids() == ["Kept"]
