"""Diagnosis, validation, EM, sensitivity and value of information used in turn with edits of their
network: the random call sequences of fuzz/binding_fuzz.py, a short seeded run. Every call answers or
raises the module's own errors; under the sanitizer build a memory error stops the run. After every
step each node's tables (its temporal ones too, and those of the network read back from its text)
have the size its parents' outcome counts imply."""

import pathlib
import random
import sys

import pytest

import zuvozod as z

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "fuzz"))
import binding_fuzz  # noqa: E402


@pytest.mark.parametrize("first", range(1, 201, 40))
def test_random_sequences_raise_only_the_modules_errors(first):
    kinds = set()
    sized = 0
    for seed in range(first, first + 40):
        try:
            seq = binding_fuzz.Sequence(random.Random(seed))
        except z.TOLVAException:
            continue
        for step in range(40):
            try:
                kinds.add(seq.step())
            except (z.TOLVAException, TypeError):
                pass
            except Exception as exc:  # noqa: BLE001
                assert binding_fuzz.allowed("", exc), f"sequence {seed}: {type(exc).__name__}: {exc}"
            stale = binding_fuzz.table_mismatches(seq.net) or binding_fuzz.read_back_mismatches(seq.net)
            assert not stale, f"sequence {seed}, step {step}: {stale}"
        sized += seq.sized
    # The walk reaches every kind of object, not only edits, and deep structures and large counts.
    assert kinds == {"edit", "diag", "validator", "em", "sens", "voi", "beliefs", "numbers", "analysis"}
    assert sized > 0
