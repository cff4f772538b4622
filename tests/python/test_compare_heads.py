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


def write(path, records):
    with open(path, "w") as f:
        for k, r in records.items():
            f.write(json.dumps({"k": k, "r": r}) + "\n")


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
