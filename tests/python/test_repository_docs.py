"""The README, the examples, the status-code reference and the fuzzing guide are checked against the
code, so they cannot go stale."""
import importlib.metadata
import pathlib
import re
import runpy
import shutil
import subprocess
import sys

import pytest

import zuvozod

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*.py"))


DOCUMENTS = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))

# What each example must print: a few key figures, each a substring of its output.
EXAMPLE_OUTPUT = {
    "hello_world.py": ["P(Rain = yes | WetGrass = yes) = 0.6923"],
    "first_steps.py": ["P(Rain=T | WetGrass=T) = 0.707928", "P(WetGrass=T)          = 0.6471", "same text: True"],
    "virtual_evidence.py": ["P(Rain = yes | report)     = 0.4157", "P(report)                  = 0.3560",
                            "P(Rain = yes | [0.4, 0.1]) = 0.4157", "kept as [0.8, 0.2]",
                            "P(Rain = yes | [1, 0])     = 0.6923", "is virtual evidence: False"],
    "dynamic_network.py": ["slice 0: P(Rain = yes) = 0.7891", "slice 1: P(Rain = yes) = 0.7407",
                           "slice 2: P(Rain = yes) = 0.2025", "P(Season = wet) = 0.5965",
                           "P(evidence)     = 0.096624", "unrolled: 7 nodes"],
    "value_of_information.py": ["['Forecast']\n[58.71, 22.58, 24.35, 91.3]\n['Forecast']\n[18.0645, 6.087]"],
    "sensitivity.py": ["derivative: [0.2367, -0.2367, -2.1302, 2.1302]",
                       "= 0.10 gives P(Rain = yes | evidence) = 0.6923",
                       "= 0.05 gives P(Rain = yes | evidence) = 0.8182"],
    "structure_learning.py": ["WetGrass <- ['Sprinkler', 'Rain']", "Cloudy -- Sprinkler", "Cloudy -- Rain",
                              "Sprinkler -> WetGrass", "Rain -> WetGrass"],
    "oil_wildcatter.py": ["['Test', 'Seismic']\n[22.5, 20.0]\n[77.5, -10.0, 22.857143, -10.0, -40.487805, -10.0]"],
    "equations.py": ["two intervals: X = -9.6 +- 6.4", "80 intervals:  X = -7.5 +- 1.2"],
    "pandas_csv.py": ["DataSet.ReadFile. Column name 1 is empty", "['Rain', 'WetGrass']", "['Row', 'Rain', 'WetGrass']",
                      "3 records"],
}


@pytest.mark.parametrize("example", EXAMPLES, ids=[p.name for p in EXAMPLES])
def test_every_example_runs_and_prints_its_figures(example, tmp_path):
    result = subprocess.run([sys.executable, str(example)], cwd=tmp_path, capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    assert "Traceback" not in result.stderr
    assert example.name in EXAMPLE_OUTPUT, f"{example.name}: say what it must print in EXAMPLE_OUTPUT"
    for figure in EXAMPLE_OUTPUT[example.name]:
        assert figure in result.stdout, (example.name, figure)


def test_first_steps_learns_the_tables_back(tmp_path):
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "first_steps.py")], cwd=tmp_path,
                         capture_output=True, text=True, timeout=300, check=True).stdout
    learned = re.search(r"learned P\(Rain=T \| Cloudy\) = \[([0-9.]+), ([0-9.]+)\]", out)
    assert learned and abs(float(learned.group(1)) - 0.8) < 0.05 and abs(float(learned.group(2)) - 0.2) < 0.05


def _example_body(path):
    """An example as the documents show it: without its module docstring."""
    return path.read_text().split('"""', 2)[2].lstrip("\n")


def _python_blocks(document):
    return re.findall(r"```python\n(.*?)```", document.read_text(), re.S)


def test_the_code_the_documents_show_is_the_examples_code():
    bodies = {_example_body(path): path.name for path in EXAMPLES}
    shown = set()
    for document in DOCUMENTS:
        for block in _python_blocks(document):
            assert block in bodies, f"{document.name}: a Python block that is no example under examples/:\n{block[:200]}"
            shown.add(bodies[block])
    assert shown == {path.name for path in EXAMPLES}, "examples that no document shows"


def test_the_readme_opens_with_the_hello_world():
    blocks = _python_blocks(ROOT / "README.md")
    assert blocks and blocks[0] == _example_body(ROOT / "examples" / "hello_world.py")
    assert len(blocks[0].splitlines()) <= 15


def _slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def _anchors(document):
    return {_slug(h) for h in re.findall(r"^#+ (.*)$", document.read_text(), re.M)}


def test_every_link_between_the_documents_leads_somewhere():
    checked = 0
    for document in DOCUMENTS:
        for target in re.findall(r"\]\(([^)\s]+)\)", document.read_text()):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            linked = (document.parent / path).resolve() if path else document
            assert linked.exists(), f"{document.name}: {target} names no file"
            if anchor:
                assert anchor in _anchors(linked), f"{document.name}: {target} names no heading"
            checked += 1
    assert checked > 50


def test_the_readme_contents_lead_to_every_document():
    contents = (ROOT / "README.md").read_text().split("\n## Contents\n", 1)[1].split("\n## ", 1)[0]
    for document in DOCUMENTS[1:]:
        assert f"(docs/{document.name}" in contents, f"the contents do not link docs/{document.name}"


def test_the_algorithm_and_node_kind_tables_name_every_member():
    readme = (ROOT / "README.md").read_text()
    algorithms = _readme_section("Inference algorithms")
    for member in zuvozod.BayesianAlgorithmType.__members__.values():
        assert f"| `{member.name}` ({int(member)}" in algorithms, member
    for code in (10, 11, 12):
        assert f"| `BayesianAlgorithmType({code})` |" in algorithms
        net = zuvozod.Network()
        net.set_bayesian_algorithm(zuvozod.BayesianAlgorithmType(code))
        assert int(net.get_bayesian_algorithm()) == code
    kinds = _readme_section("Node kinds")
    for member in zuvozod.NodeType.__members__.values():
        assert re.search(rf"^\| `NodeType\.{member.name}`[^|]*\| {int(member)} \|$", kinds, re.M), member
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.CPT, "N")
    for code in re.findall(r"`set_node_type\(node, (\d+)\)` \| (\d+) \|", kinds):
        net.set_node_type("N", int(code[0]))
        assert net.get_node_type("N") == int(code[1])
    assert "BayesianAlgorithmType" in readme


def _documented_codes():
    text = (ROOT / "docs" / "status-codes.md").read_text()
    return {int(m) for m in re.findall(r"^\| (-?\d+) \|", text, re.M)}


def test_every_code_the_sources_raise_or_log_is_documented():
    documented = _documented_codes()
    # Literal codes handed to the log, to the binding's raise helpers and to the exception record.
    pattern = re.compile(r"\b(?:Log|LogFormat|LogV|RaiseError|RaiseCheck|RaiseStatus|tolva_exception)\(\s*(-?\d+)\s*,")
    used = {}
    for path in (ROOT / "src").rglob("*.[ch]*"):
        for code in pattern.findall(path.read_text(errors="replace")):
            if int(code) != 0:
                used.setdefault(int(code), path.relative_to(ROOT))
    assert used, "the scan found no code at all"
    missing = {code: str(path) for code, path in used.items() if code not in documented}
    assert not missing, f"codes used in the sources but not in docs/status-codes.md: {missing}"


def test_the_readme_links_the_status_code_reference():
    assert "docs/status-codes.md" in (ROOT / "README.md").read_text()


def test_module_exports_only_its_entry_point():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", zuvozod.__file__], capture_output=True, text=True,
                             check=True).stdout
    exported = [line.split()[-1] for line in listing.splitlines() if line.strip()]
    assert exported == ["PyInit_zuvozod"]


def test_package_metadata_carries_the_readme():
    try:
        meta = importlib.metadata.metadata("zuvozod")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the module under test comes from a build tree, not an installed wheel")
    assert meta["Description-Content-Type"] == "text/markdown"
    description = meta.get_payload() or meta["Description"]
    assert "# TOLVA / zuvozod" in description


def _identifier_fixture():
    net = zuvozod.Network()
    net.set_id("Plant")
    for node in ("a", "b"):
        net.add_node(zuvozod.NodeType.CPT, node)
    net.add_submodel(net.get_main_submodel(), "Sub")
    net.add_case("c1")
    net.add_case("c2")
    return net


# For each call of the reference's identifier table: a call with a taken identifier and one with an
# illegal identifier.
_IDENTIFIER_CALLS = {
    "Network.add_node": (lambda n: n.add_node(zuvozod.NodeType.CPT, "a"),
                         lambda n: n.add_node(zuvozod.NodeType.CPT, "1a")),
    "Network.set_node_id": (lambda n: n.set_node_id("a", "b"), lambda n: n.set_node_id("a", "1a")),
    "Network.set_outcome_id": (lambda n: n.set_outcome_id("a", 1, "State0"), lambda n: n.set_outcome_id("a", 1, "1x")),
    "Network.add_outcome": (lambda n: n.add_outcome("a", "State0"), lambda n: n.add_outcome("a", "1x")),
    "Network.insert_outcome": (lambda n: n.insert_outcome("a", 0, "State1"), lambda n: n.insert_outcome("a", 0, "1x")),
    "Network.add_submodel": (lambda n: n.add_submodel(n.get_main_submodel(), "Sub"),
                             lambda n: n.add_submodel(n.get_main_submodel(), "1s")),
    "Network.set_submodel_id": (lambda n: n.set_submodel_id(n.get_submodel("Sub"), "Plant"),
                                lambda n: n.set_submodel_id(n.get_submodel("Sub"), "1s")),
    "Network.set_id": (lambda n: n.set_id("Sub"), lambda n: n.set_id("1n")),
    "Network.add_case": (lambda n: n.add_case("c1"), lambda n: n.add_case("")),
    "Network.set_case_name": (lambda n: n.set_case_name(0, "c2"), lambda n: n.set_case_name(0, "")),
}


def _answer(call):
    """What a call answers: its error code, "returns a negative number", or "no error"."""
    try:
        result = call(_identifier_fixture())
    except zuvozod.TOLVAException as error:
        return error.error_code
    return "negative" if isinstance(result, int) and result < 0 else "none"


def _documented_answer(cell):
    if cell.startswith("no error: returns a negative number"):
        return "negative"
    if cell.startswith("no error"):
        return "none"
    return int(re.match(r"(-?\d+)", cell).group(1))


def test_the_identifier_table_says_what_each_call_answers():
    text = (ROOT / "docs" / "status-codes.md").read_text()
    section = text.split("## Identifiers: what each call answers", 1)[1]
    rows = re.findall(r"^\| (`Network\.[^|]+) \| ([^|]+) \| ([^|]+) \|$", section, re.M)
    documented = {}
    for calls, taken, illegal in rows:
        for call in re.findall(r"`(Network\.\w+)`", calls):
            documented[call] = (_documented_answer(taken.strip()), _documented_answer(illegal.strip()))
    assert set(documented) == set(_IDENTIFIER_CALLS)
    for call, (taken, illegal) in _IDENTIFIER_CALLS.items():
        assert (_answer(taken), _answer(illegal)) == documented[call], call


def _small_network():
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.CPT, "a")
    return net


def _literal_network():
    net = _small_network()
    net.add_outcome("a", "State2")
    net.add_node(zuvozod.NodeType.EQUATION, "y")
    net.set_node_equation("y", 'y = If(a = "State1", 1, 0)')
    return net


def _small_dataset():
    ds = zuvozod.learning.DataSet()
    ds.add_int_variable("x")
    ds.add_empty_record()
    ds.set_int(0, 0, 0)
    return ds


def _small_knowledge():
    bk = zuvozod.learning.BkKnowledge()
    bk.add_forced_arc(0, 1)
    return bk


# For each call of the reference's file table: the call on a path, and the extensions it is tried with
# when the row names none.
_FILE_CALLS = {
    "Network.write_file": (lambda path: _small_network().write_file(path), None),
    "Network.read_file": (lambda path: zuvozod.Network().read_file(path), None),
    "Network.redirect_log": (lambda path: _small_network().redirect_log(path), [".log"]),
    "DataSet.write_file": (lambda path: _small_dataset().write_file(path), [".txt"]),
    "DataSet.read_file": (lambda path: zuvozod.learning.DataSet().read_file(path), [".txt"]),
    "BkKnowledge.write_file": (lambda path: _small_knowledge().write_file(path), [".xml"]),
    "BkKnowledge.read_file": (lambda path: zuvozod.learning.BkKnowledge().read_file(path), [".xml"]),
}
_NETWORK_EXTENSIONS = [".xquv", ".qquv", ".quv", ".erg", ".net", ".dne", ".dsc", ".bif"]


def _file_answer(call, path):
    """The error code of the call, or "made" when it succeeded and the file is there."""
    try:
        call(path)
    except zuvozod.TOLVAException as error:
        return error.error_code
    return "made" if pathlib.Path(path).is_file() else "none"


def _documented_file_rows():
    text = (ROOT / "docs" / "status-codes.md").read_text()
    section = text.split("## Files: what each call answers", 1)[1]
    rows = re.findall(r"^\| `(\w+\.\w+)`(.*?) \| ([^|]+) \| ([^|]+) \| ([^|]+) \|$", section, re.M)
    cases = []
    for call, qualifier, *cells in rows:
        extensions = re.findall(r"`(\.\w+)`", qualifier) or _FILE_CALLS[call][1] or _NETWORK_EXTENSIONS
        answers = ["made" if cell.strip().startswith("no error") else int(cell) for cell in cells]
        cases += [(call, extension, answers) for extension in extensions]
    return cases


def test_the_file_table_says_what_each_call_answers(tmp_path):
    cases = _documented_file_rows()
    assert {call for call, _, _ in cases} == set(_FILE_CALLS)
    assert {e for call, e, _ in cases if call == "Network.write_file"} == set(_NETWORK_EXTENSIONS)
    for number, (call, extension, documented) in enumerate(cases):
        folder = tmp_path / str(number)
        folder.mkdir()
        run = _FILE_CALLS[call][0]
        # Cut at its zero byte, the last path would name a file of the same extension beside the others.
        paths = [folder / "missing" / f"file{extension}", folder / f"file{extension}",
                 f"{folder / 'cut'}{extension}\0{extension}"]
        answers = [_file_answer(run, str(path)) for path in paths[:2]]
        answers.append(_file_answer(run, paths[2]))
        assert answers == documented, (call, extension)
        assert not (folder / f"cut{extension}").exists(), (call, extension)


def test_the_fuzzing_guide_lists_every_harness_with_its_seeds():
    text = (ROOT / "docs" / "benchmarks-and-fuzzing.md").read_text()
    rows = re.findall(r"^\| `(\w+)` \| `([\w/]+)` \| (?:`([\w/.]+)`|—) \|$", text, re.M)
    assert {name for name, _, _ in rows} == {p.stem for p in (ROOT / "fuzz").glob("*_fuzz.cpp")}
    for name, seeds, dictionary in rows:
        assert any((ROOT / seeds).iterdir()), f"{name}: no seed in {seeds}"
        if dictionary:
            assert (ROOT / dictionary).is_file(), f"{name}: {dictionary} is missing"


def _section(document, title):
    text = (ROOT / document).read_text()
    return text.split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]


def _readme_section(title):
    return _section("README.md", title)


def _flat(text):
    return " ".join(text.split())


def _temporal_arc_twice():
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.CPT, "X")
    net.set_node_temporal_type("X", zuvozod.NodeTemporalType.PLATE)
    net.add_temporal_arc("X", "X", 1)
    net.add_temporal_arc("X", "X", 1)


def _cycle():
    net = _small_network()
    net.add_node(zuvozod.NodeType.CPT, "b")
    net.add_node(zuvozod.NodeType.CPT, "c")
    net.add_arc("a", "b")
    net.add_arc("b", "c")
    net.add_arc("c", "a")


# Each error text the status-code reference quotes, with a call that raises it and its code.
_QUOTED_ERRORS = [
    (_cycle, -11, "TOLVA Error -11 in function Network.AddArc. "
                  "Arc from 'c' to 'a': it would close the cycle a -> b -> c -> a"),
    (_temporal_arc_twice, -2, "TOLVA Error -2 in function Network.AddTemporalArc. \n"
                              "Temporal arc from 'X' to 'X' of order 1: the arc exists already"),
    (lambda: _small_network().get_node_id(7), -3, "TOLVA Error Occured. Invalid node handle: 7"),
    (lambda: _small_network().add_node(zuvozod.NodeType.CPT, "1a"), -4,
     "Identifier '1a' is invalid - it should start with a letter and contain only letters, digits and underscores"),
    (lambda: _small_network().set_node_position("a", [1, 2, 3]), 1,
     "TOLVA Error 1 in function zuvozod.Network.set_node_position(int, list) - rect array has invalid size"),
]


@pytest.mark.parametrize("call, code, text", _QUOTED_ERRORS, ids=[t.split(".")[0][:40] for _, _, t in _QUOTED_ERRORS])
def test_the_error_reference_quotes_whole_error_texts(call, code, text):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call()
    assert (str(info.value), info.value.error_code) == (text, code)
    section = _flat(_section("docs/status-codes.md", "How an error reads"))
    # A message after a newline is quoted on its own, as the next line.
    for part in text.replace(". \n", ". \"\n\"").split("\n"):
        quoted = part if part.startswith('"') else f'"{part}'
        quoted = quoted if quoted.endswith('"') else f'{quoted}"'
        assert _flat(quoted) in section, quoted


def test_the_influence_diagram_layout_quotes_the_numbers_the_engine_gives():
    section = _section("docs/influence-diagrams.md", "How values are laid out")
    net = runpy.run_path(str(ROOT / "examples" / "oil_wildcatter.py"))["net"]
    approx = lambda values: pytest.approx([float(v) for v in values], abs=5e-7)  # noqa: E731
    parents = net.get_value_indexing_parent_ids("Drill")
    assert parents == ["Test", "Seismic"]
    rows = re.findall(r"^\| (\d+) \| (\w+) \| (\w+) \| (\w+) \| (-?[\d.]+) \|$", section, re.M)
    values = net.get_node_value("Drill")
    assert len(rows) == len(values) == 12
    for position, *outcomes, value in rows:
        t, s, d = (net.get_outcome_ids(node).index(o) for node, o in zip(parents + ["Drill"], outcomes))
        assert int(position) == (t * 3 + s) * 2 + d
        assert values[int(position)] == pytest.approx(float(value), abs=5e-7)
    test = re.search(r'`get_node_value\("Test"\)` is `\[([\d.]+), ([\d.]+)\]`', section)
    assert net.get_value_indexing_parent_ids("Test") == [] and net.get_node_value("Test") == approx(test.groups())
    payoff = re.search(r"expected payoff alone, ([\d.]+) at position 0", _flat(section)).group(1)
    assert net.get_node_value("Payoff")[0] == pytest.approx(float(payoff), abs=5e-7)
    assert net.get_value_indexing_parent_ids("Payoff") == ["Test", "Seismic", "Drill"]
    oil = re.search(r"its first three values, ([\d.]+), ([\d.]+) and ([\d.]+)", _flat(section)).groups()
    assert net.get_value_indexing_parent_ids("Oil") == parents and net.get_node_value("Oil")[:3] == approx(oil)


def _status_row(code):
    text = (ROOT / "docs" / "status-codes.md").read_text()
    return _flat(re.search(rf"^\| {code} \|(.*)$", text, re.M).group(1))


def _discretize_into_one():
    ds = zuvozod.learning.DataSet()
    ds.add_float_variable("x")
    for r, value in enumerate((1.0, 2.0, 3.0)):
        ds.add_empty_record()
        ds.set_float(0, r, value)
    ds.discretize(0, zuvozod.learning.DataSet.DiscretizationAlgorithmType.UNIFORM_WIDTH, 1, "")


def _uniform_discretization_into_one():
    net = zuvozod.Network()
    net.add_node(zuvozod.NodeType.EQUATION, "e")
    net.set_node_equation("e", "e = Normal(0, 1)")
    net.set_node_equation_uniform_discretization("e", 1)


def _cost_arc_from_utility():
    net = _small_network()
    net.add_node(zuvozod.NodeType.UTILITY, "u")
    net.add_cost_arc("u", "a")


# For rows of the status-code reference: a call the row names, the code it answers and the text the row
# must hold for it.
_STATUS_ROWS = [
    (-19, "`set_node_equation_uniform_discretization`", _uniform_discretization_into_one),
    (-19, "`DataSet.discretize`", _discretize_into_one),
    (-19, "A cost arc from or to a node without outcomes (a utility)", _cost_arc_from_utility),
    (-2, "deleting one of a node's last two outcomes (`delete_outcome`)", lambda: _small_network().delete_outcome("a", 0)),
    (-2, "deleting an outcome that an equation names as a text literal (`delete_outcome`",
     lambda: _literal_network().delete_outcome("a", "State1")),
    (-2, "making a node whose outcome an equation names that way an equation node (`set_node_type`)",
     lambda: _literal_network().set_node_type("a", zuvozod.NodeType.EQUATION)),
    (-4, "`get_float` on a discrete variable", lambda: _small_dataset().get_float(0, 0)),
    (-4, "a cost that is not a finite number", lambda: _small_network().set_node_cost("a", [float("inf")])),
    (-2, "a temporal arc that exists", _temporal_arc_twice),
]


@pytest.mark.parametrize("code, named, call", _STATUS_ROWS, ids=[n for _, n, _ in _STATUS_ROWS])
def test_status_code_rows_name_calls_that_answer_them(code, named, call):
    assert named in _status_row(code)
    with pytest.raises(zuvozod.TOLVAException) as info:
        call()
    assert info.value.error_code == code
