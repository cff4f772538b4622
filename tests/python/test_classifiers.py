import copy
import json
import pathlib

import numpy as np
import pytest

import zuvozod
from zuvozod import learning

DataSet = learning.DataSet
NaiveBayes = learning.NaiveBayes
TAN = learning.TAN

ORACLE = pathlib.Path(__file__).resolve().parent / "peer" / "tan_oracle.json"


def raises(code, text, call, *args):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert str(info.value) == text
    assert zuvozod.TOLVAException.error_code == code


def to_dataset(ids, states, codes, missing=None):
    """codes: one row of state codes per variable; missing: boolean mask of cells to leave missing."""
    ds = DataSet()
    for v, name in enumerate(ids):
        ds.add_int_variable(name)
        ds.set_state_names(v, [f"s{k}" for k in range(states[v])])
    for _ in range(len(codes[0])):
        ds.add_empty_record()
    for v in range(len(ids)):
        for r, x in enumerate(np.asarray(codes[v]).tolist()):
            if missing is None or not missing[v][r]:
                ds.set_int(v, r, x)
    return ds


def snapshot(ds):
    return ([ds.get_variable_id(v) for v in range(ds.get_variable_count())],
            [ds.get_state_names(v) for v in range(ds.get_variable_count())],
            [[ds.get_int(v, r) for r in range(ds.get_record_count())] for v in range(ds.get_variable_count())])


def counted(codes, node, parents, states):
    """numpy counts with prior 0: relative frequencies; a configuration with a zero count somewhere gets
    1/r added to each cell. Parents lead, the node's own states last."""
    r = states[node]
    shape = [states[p] for p in parents] + [r]
    n = np.zeros(shape)
    np.add.at(n, tuple(np.asarray(codes[p]) for p in parents) + (np.asarray(codes[node]),), 1)
    n = n.reshape(-1, r)
    zero = (n == 0).any(axis=1, keepdims=True)
    total = n.sum(axis=1, keepdims=True)
    table = np.where(zero, (n + 1.0 / r) / (total + 1.0), n / np.where(total == 0, 1, total))
    return table.ravel()


def naive_bayes_sample(records, seed):
    rng = np.random.default_rng(seed)
    states = [3, 2, 4, 2]  # Class, then three features
    klass = rng.choice(3, size=records, p=[0.5, 0.3, 0.2])
    codes = [klass]
    for r in states[1:]:
        table = rng.dirichlet(np.ones(r), size=3)
        codes.append(np.array([rng.choice(r, p=table[c]) for c in klass]))
    return ["Class", "X", "Y", "Z"], states, codes


def test_new_objects_defaults_setters_and_copies():
    nb, tan = NaiveBayes(), TAN()
    assert nb.get_class_variable_id() == ""
    assert (tan.get_class_variable_id(), tan.get_rand_seed(), tan.get_max_search_time()) == ("", 0, 0)
    nb.set_class_variable_id("C")
    tan.set_class_variable_id("K")
    tan.set_rand_seed(12)
    tan.set_max_search_time(30)
    assert NaiveBayes(nb).get_class_variable_id() == "C"
    other = TAN(tan)
    assert (other.get_class_variable_id(), other.get_rand_seed(), other.get_max_search_time()) == ("K", 12, 30)
    for obj in (nb, tan):
        raises(-1, "Copying this object is not allowed", copy.copy, obj)
        raises(-1, "Copying this object is not allowed", copy.deepcopy, obj)


def test_naive_bayes_tables_equal_numpy_counts_and_data_stays():
    ids, states, codes = naive_bayes_sample(300, 4)
    ds = to_dataset(ids, states, codes)
    before = snapshot(ds)
    nb = NaiveBayes()
    nb.set_class_variable_id("Class")
    net = nb.learn(ds)
    assert snapshot(ds) == before
    assert net.get_all_node_ids() == ids
    assert net.get_parent_ids("Class") == []
    for v in range(1, 4):
        assert net.get_parent_ids(ids[v]) == ["Class"]
        np.testing.assert_allclose(net.get_node_definition(ids[v]), counted(codes, v, [0], states), rtol=0, atol=1e-12)
    np.testing.assert_allclose(net.get_node_definition("Class"), counted(codes, 0, [], states), rtol=0, atol=1e-12)


def test_naive_bayes_with_missing_cells_lands_near_complete_frequencies():
    ids, states, codes = naive_bayes_sample(5000, 8)
    rng = np.random.default_rng(1)
    missing = rng.random((4, 5000)) < 0.05
    nb = NaiveBayes()
    nb.set_class_variable_id("Class")
    net = nb.learn(to_dataset(ids, states, codes, missing))
    for v in range(4):
        parents = [] if v == 0 else [0]
        learned = np.array(net.get_node_definition(ids[v]))
        assert np.abs(learned - counted(codes, v, parents, states)).max() < 0.03, ids[v]


def test_naive_bayes_refusals_carry_code_context_and_reason():
    nb = NaiveBayes()
    raises(-2, "TOLVA Error -2 in function NaiveBayes.Learn. NaiveBayes: class variable not found. No class variable "
               "was given", nb.learn, to_dataset(["A", "B"], [2, 2], [[0, 1, 0], [1, 0, 0]]))
    nb.set_class_variable_id("Nope")
    raises(-2, "TOLVA Error -2 in function NaiveBayes.Learn. NaiveBayes: class variable not found: Nope", nb.learn,
           to_dataset(["A", "B"], [2, 2], [[0, 1, 0], [1, 0, 0]]))
    nb.set_class_variable_id("A")
    raises(-1, "TOLVA Error -1 in function NaiveBayes.Learn. NaiveBayes: too few data points (at least 3 needed)",
           nb.learn, to_dataset(["A", "B"], [2, 2], [[0, 1], [1, 0]]))


@pytest.mark.parametrize("case", json.loads(ORACLE.read_text()), ids=lambda c: f"{len(c['ids'])}vars")
def test_tan_tree_is_the_maximum_spanning_tree_of_conditional_information(case):
    ids, states, codes, klass = case["ids"], case["states"], case["codes"], case["class"]
    ds = to_dataset(ids, states, codes)
    before = snapshot(ds)
    tan = TAN()
    tan.set_class_variable_id(klass)
    tan.set_rand_seed(5)
    net = tan.learn(ds)
    assert snapshot(ds) == before
    tree = sorted(sorted([p, child]) for child in ids for p in net.get_parent_ids(child) if p != klass)
    assert tree == case["tree"] == case["pgmpy_tree"]
    roots = 0
    for v, name in enumerate(ids):
        parents = net.get_parent_ids(name)
        if name == klass:
            assert parents == []
            continue
        assert parents[-1] == klass and len(parents) in (1, 2)
        roots += len(parents) == 1
        columns = [ids.index(p) for p in parents]
        np.testing.assert_allclose(net.get_node_definition(name), counted(codes, v, columns, states), rtol=0, atol=1e-12)
    assert roots == 1
    # A fixed seed repeats the directions.
    again = tan.learn(ds)
    assert [again.get_parent_ids(n) for n in ids] == [net.get_parent_ids(n) for n in ids]


def test_tan_keeps_the_callers_ids_names_and_codes():
    # An id that is no valid identifier and states without names: learning renames and recodes its own copy.
    ds = DataSet()
    ds.add_int_variable("class var")
    ds.add_int_variable("x")
    for r, (c, x) in enumerate([(7, 3), (9, 3), (7, 5), (9, 5), (7, 3)]):
        ds.add_empty_record()
        ds.set_int(0, r, c)
        ds.set_int(1, r, x)
    before = snapshot(ds)
    tan = TAN()
    tan.set_class_variable_id("class var")
    tan.set_rand_seed(1)
    net = tan.learn(ds)
    assert snapshot(ds) == before
    assert net.get_all_node_ids() == ["class_var", "x"]
    assert net.get_outcome_ids(1) == ["x3", "x5"]
    assert net.get_parents(1) == [0]
    assert net.get_node_definition(1) == pytest.approx([2 / 3, 1 / 3, 0.5, 0.5])


def test_tan_refusals_carry_code_context_and_reason():
    tan = TAN()
    raises(-30, "TOLVA Error -30 in function TAN.Learn. TAN: class variable not found. No class variable was given",
           tan.learn, to_dataset(["A", "B"], [2, 2], [[0, 1, 0], [1, 0, 0]]))
    tan.set_class_variable_id("Nope")
    raises(-30, "TOLVA Error -30 in function TAN.Learn. TAN: class variable not found - Nope", tan.learn,
           to_dataset(["A", "B"], [2, 2], [[0, 1, 0], [1, 0, 0]]))
    tan.set_class_variable_id("A")
    raises(-1, "TOLVA Error -1 in function TAN.Learn. TAN: too few data points (at least 3 needed)\n", tan.learn,
           to_dataset(["A", "B"], [2, 2], [[0, 1], [1, 0]]))
