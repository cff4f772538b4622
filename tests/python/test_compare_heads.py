"""The script that compares two heads: what it counts as moved, and that every family of queries runs
on this build without tripping over its own code."""

import importlib.util
import json
import os
import re
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "head_queries.py")
spec = importlib.util.spec_from_file_location("head_queries", SCRIPT)
hq = importlib.util.module_from_spec(spec)
spec.loader.exec_module(hq)


def write(path, records, verdicts=None):
    with open(path, "w") as f:
        for k, r in records.items():
            record = {"k": k, "r": r}
            if verdicts and verdicts.get(k) is not None:
                record["o"] = verdicts[k]
            f.write(json.dumps(record) + "\n")


SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

REFUSED = {"refused": -2, "text": "TOLVA Error -2 in function X. why"}


@pytest.mark.parametrize("base, head, section", [
    ([0.5, 0.25], [0.5, 0.25 + 1e-12], None),
    ([0.5, 0.25], [0.5, 0.2500001], "Answers that changed"),
    ({"a": [1.0]}, {"a": [1.0], "b": [2.0]}, "Answers that changed"),
    ([1.0, 2.0], [1.0], "Answers that changed"),
    ("text", "other text", "Answers that changed"),
    ([0.5], REFUSED, "Refusals that appeared"),
    (REFUSED, [0.5], "Refusals that vanished"),
    (REFUSED, {"refused": -43, "text": REFUSED["text"]}, "Refusals whose code or kind changed"),
    (REFUSED, {"refused": -2, "text": "TOLVA Error -2 in function X. another reason"}, None),
    (1e300, 1e300 * (1 + 1e-12), None),
])
def test_what_counts_as_moved(base, head, section, tmp_path, capsys):
    write(tmp_path / "b.jsonl", {"f seed=1 | q": base})
    write(tmp_path / "h.jsonl", {"f seed=1 | q": head})
    status = hq.compare(str(tmp_path / "b.jsonl"), str(tmp_path / "h.jsonl"), messages=False)
    out = capsys.readouterr().out
    counts = {m.group(1): int(m.group(2)) for m in re.finditer(r"^== (.*?): (\d+)", out, re.M)}
    moved = {title for title, n in counts.items() if n and not title.startswith("Refusals whose text")}
    if section is None:
        assert status == 0 and not moved, out
    else:
        assert status == 1 and len(moved) == 1 and next(iter(moved)).startswith(section), out
        assert "f seed=1 | q" in out


def test_an_answer_one_run_lacks_is_listed(tmp_path, capsys):
    write(tmp_path / "b.jsonl", {"f seed=1 | q": 1.0, "f seed=2 | q": 2.0})
    write(tmp_path / "h.jsonl", {"f seed=1 | q": 1.0})
    assert hq.compare(str(tmp_path / "b.jsonl"), str(tmp_path / "h.jsonl"), messages=False) == 1
    assert "f seed=2 | q: only in base" in capsys.readouterr().out


def test_every_family_runs_on_this_build(tmp_path):
    """One seed of each family: a query may be refused, but none may fail in the script's own code."""
    out = tmp_path / "answers.jsonl"
    subprocess.run([sys.executable, SCRIPT, "run", str(out), "--seeds", "1", "--jobs", "2"], check=True,
                   capture_output=True)
    records = [json.loads(line) for line in out.read_text().splitlines()]
    families = {r["k"].split(" seed=")[0] for r in records}
    assert families == set(hq.FAMILIES)
    errors = [r for r in records if isinstance(r["r"], dict) and "error" in r["r"]]
    assert errors == []
    # The oracle judges what it can and never trips over its own code.
    assert any(r.get("o") == "right" for r in records)
    assert [r for r in records if r.get("o", "").startswith("oracle failed")] == []
    # The costs a family measures itself come as figures, one per thread count (an address-space limit
    # is no bound under the address sanitizer, whose shadow memory is mapped up front).
    least = [r["r"] for r in records if r["k"].endswith("least address space")]
    assert len(least) == 3
    if SANITIZED:
        assert least == [hq.NOT_UNDER_SANITIZER] * 3, least
    else:
        assert all(hq.outcome(r) == ("figure", "MB") and r["figure"] > 0 for r in least), least


MB = 1 << 20


def costs(base_rounds, head_rounds, field):
    """A measured pass of one family whose rounds give these figures of one kind, the other kind equal."""
    other = {"peak": 100 * MB, "cpu": 10.0}

    def runs(values):
        return [dict(other, **{field: v}, status=0) for v in values]
    return {"rounds": len(base_rounds), "seeds": 0, "families": {"f": {"base": runs(base_rounds), "head": runs(head_rounds)}}}


@pytest.mark.parametrize("field, base, head, rose", [
    ("peak", [100 * MB] * 3, [110 * MB] * 3, True),                      # 10% and 10 MB
    ("peak", [20 * MB] * 3, [23 * MB] * 3, True),                        # 15% and 3 MB
    ("peak", [20 * MB] * 3, [21.5 * MB] * 3, False),                     # 7.5% but 1.5 MB
    ("peak", [100 * MB] * 3, [104 * MB] * 3, False),                     # 4 MB but 4%
    ("peak", [100 * MB, 100 * MB, 112 * MB], [110 * MB] * 3, False),     # not in the last round
    ("peak", [110 * MB] * 3, [100 * MB] * 3, False),                     # fell
    ("cpu", [1.0, 1.0, 1.0], [1.3, 1.25, 1.21], True),
    ("cpu", [1.0, 2.0, 1.0], [1.3, 2.5, 1.3], True),                     # each round against its own base
    ("cpu", [1.0, 1.0, 1.0], [1.3, 1.3, 1.19], False),                   # one round within 1.2 times
    ("cpu", [1.0, 1.0, 1.0], [1.19, 1.19, 1.19], False),
    ("cpu", [1.0, 0.5, 1.0], [1.3, 1.3, 1.3], True),                     # the best of each rose too
])
def test_what_counts_as_a_rise_in_memory_or_time(field, base, head, rose):
    diffs, table = hq.cost_differences(costs(base, head, field))
    kind = "memory" if field == "peak" else "time"
    assert [d[0] for d in diffs] == ([kind] if rose else [])
    # The table shows the best of the rounds of each head.
    scale, at = (MB, 1) if field == "peak" else (1, 3)
    assert table[0][0] == "f" and table[0][at:at + 2] == [min(base) / scale, min(head) / scale]


def test_a_measured_run_that_failed_is_a_difference():
    data = costs([1.0] * 3, [1.0] * 3, "cpu")
    data["families"]["f"]["head"][1]["status"] = -9
    diffs, _ = hq.cost_differences(data)
    assert [d[:2] for d in diffs] == [("one run only", "f | measured run")]


@pytest.mark.parametrize("base, head, kind", [
    (172, 190, "memory"), (172, 174, None), (172, 160, None), (40, 44, "memory"), (40, 41.9, None),
])
def test_a_figure_a_family_measures_is_compared_as_a_cost(base, head, kind):
    diffs, _ = hq.answer_differences({"a seed=0 | least": {"figure": base, "unit": "MB"}},
                                     {"a seed=0 | least": {"figure": head, "unit": "MB"}})
    assert [d[0] for d in diffs] == ([kind] if kind else [])


EXPECT_BASE = {"files seed=1 | round trip .bif": {"x": 2147483647}, "files seed=2 | round trip .net": {"x": 1},
               "bn seed=3 | marginalize N1": REFUSED, "bn seed=4 | marginalize N2": REFUSED,
               "bn seed=5 | beliefs": [0.5, 0.5], "edge positions seed=0 | (1, 2) .dne": {"x": 1}}
EXPECT_HEAD = {"files seed=1 | round trip .bif": {"x": -2147483648}, "files seed=2 | round trip .net": {"x": 2},
               "bn seed=3 | marginalize N1": [0.25, 0.75], "bn seed=4 | marginalize N2": [0.5, 0.5],
               "bn seed=5 | beliefs": REFUSED, "edge positions seed=0 | (1, 2) .dne": {"x": 2}}


def run_with_expectations(tmp_path, capsys, lines, costs_data=None):
    write(tmp_path / "b.jsonl", EXPECT_BASE)
    write(tmp_path / "h.jsonl", EXPECT_HEAD)
    (tmp_path / "expect.tsv").write_text("".join(line + "\n" for line in lines))
    costs_path = None
    if costs_data:
        costs_path = tmp_path / "costs.json"
        costs_path.write_text(json.dumps(costs_data))
    status = hq.compare(str(tmp_path / "b.jsonl"), str(tmp_path / "h.jsonl"), False,
                        costs_path and str(costs_path), str(tmp_path / "expect.tsv"))
    return status, capsys.readouterr().out


def test_expected_differences_are_counted_per_pattern_and_the_rest_listed_in_full(tmp_path, capsys):
    status, out = run_with_expectations(tmp_path, capsys, [
        "# the positions",
        "files seed=* | round trip .*\tanswer changed\tthe centre is kept",
        "re:^bn seed=\\d+ \\| marginalize \\w+$\trefusal vanished\tevidence goes with the node",
        "bn seed=5 *\tanswer changed\tnot the kind of difference it is",
        "",
        "f | CPU time\ttime\tthe search is thorough now",
        "files seed=1 *\tthe first line that matches takes a difference: none is left for this one",
    ], costs([1.0] * 3, [1.5] * 3, "cpu"))
    assert status == 1
    assert "== Expected: 5 of 7 differences" in out
    assert re.search(r"^\s+2  files seed=\* \| round trip \.\* \[answer changed\]: the centre is kept$", out, re.M)
    assert re.search(r"^\s+2  re:.*: evidence goes with the node$", out, re.M)
    assert re.search(r"^\s+0  bn seed=5 \*", out, re.M)
    assert re.search(r"^\s+1  f \| CPU time \[time\]", out, re.M)
    assert re.search(r"^\s+0  files seed=1 \*: the first line", out, re.M)
    unexplained = out.split("== Unexplained: 2")[1]
    # Every unexplained difference in full; no expected one.
    assert "bn seed=5 | beliefs\n    answer [0.5, 0.5] -> " in unexplained
    assert "edge positions seed=0 | (1, 2) .dne\n    .x: 1 -> 2" in unexplained
    assert "files seed=" not in unexplained and "marginalize" not in unexplained and "CPU time" not in unexplained


def test_a_change_whose_every_difference_is_expected_passes(tmp_path, capsys):
    status, out = run_with_expectations(tmp_path, capsys, ["*\teverything, for this test"])
    assert status == 0 and "== Unexplained: 0" in out and re.search(r"^\s+6  \*: everything", out, re.M)


@pytest.mark.parametrize("line", ["no reason", "a\tcode moved\tno such kind", "\treason without a pattern"])
def test_a_malformed_expectation_is_refused(line, tmp_path, capsys):
    with pytest.raises(ValueError, match="line 1"):
        run_with_expectations(tmp_path, capsys, [line])


def test_a_measured_family_is_held_to_its_own_peak_not_its_callers(tmp_path):
    """The measuring process here holds far more than a small family needs: the family's peak must not
    show it."""
    held = bytearray(1024 * MB)
    held[::4096] = b"x" * len(held[::4096])  # touched, so resident
    build = os.path.dirname(__import__("zuvozod").__file__)
    out = tmp_path / "costs.json"
    hq.measure(str(out), [("base", build), ("head", build)], rounds=1, seeds=1, jobs=2, only="edge positions")
    runs = json.loads(out.read_text())["families"]["edge positions"]
    for name in ("base", "head"):
        (run,) = runs[name]
        assert run["status"] == 0 and 0 < run["cpu"]
        assert 10 * MB < run["peak"] < 700 * MB, run
    del held


WRONG = "wrong: Q reads [0, 1], the model gives [1, 0]"


@pytest.mark.parametrize("base_verdict, head_verdict, which", [
    ("right", WRONG, "base right"),
    (WRONG, "right", "head right"),
    (WRONG, WRONG, "both wrong"),
    (None, None, "neither judged"),
    (None, WRONG, "head wrong, base not judged"),
])
def test_each_difference_says_which_head_the_oracle_finds_right(base_verdict, head_verdict, which, tmp_path,
                                                                 capsys):
    key = "sequence one-hot seed=56 | step 11 clear_evidence [\"N3\"] state"
    write(tmp_path / "b.jsonl", {key: [1.0, 0.0]}, {key: base_verdict})
    write(tmp_path / "h.jsonl", {key: [0.0, 1.0]}, {key: head_verdict})
    (tmp_path / "expect.tsv").write_text("sequence one-hot *\tanswer changed\tthe intended change\n")
    status = hq.compare(str(tmp_path / "b.jsonl"), str(tmp_path / "h.jsonl"), messages=False,
                        expect_path=str(tmp_path / "expect.tsv"))
    out = capsys.readouterr().out
    head_wrong = head_verdict == WRONG
    # A difference where the head's answer is wrong is never expected, and the head's wrong answer is
    # listed apart.
    assert status == (1 if head_wrong else 0), out
    assert ("== Unexplained: 1" if head_wrong else "== Unexplained: 0") in out
    assert ("    the oracle: %s" % which in out) == head_wrong, out
    if not head_wrong:
        # Each difference, expected or not, is judged; the expected ones are counted, not listed.
        assert "the oracle:" not in out
    assert ("== Answers of the head the oracle contradicts: %d" % head_wrong) in out
    assert hq.which_is_right(base_verdict, head_verdict) == which


def test_an_answer_of_the_head_the_oracle_contradicts_fails_the_comparison_though_nothing_moved(tmp_path, capsys):
    key = "sequence one-hot seed=14 | step 23 set_virtual_evidence [\"N3\", [0.5, 0.0]] state"
    write(tmp_path / "b.jsonl", {key: [0.0, 1.0], "bn seed=1 | P(e)": 0.5}, {key: WRONG, "bn seed=1 | P(e)": "right"})
    write(tmp_path / "h.jsonl", {key: [0.0, 1.0], "bn seed=1 | P(e)": 0.5}, {key: WRONG, "bn seed=1 | P(e)": "right"})
    assert hq.compare(str(tmp_path / "b.jsonl"), str(tmp_path / "h.jsonl"), messages=False) == 1
    out = capsys.readouterr().out
    assert "the oracle judged 2 answers of the head: 1 right, 1 contradicted, 0 not judged" in out
    listed = out.split("== Answers of the head the oracle contradicts: 1")[1]
    assert "-- 1: # reads [...], the model gives [...]\n%s\n    %s" % (key, WRONG) in listed
