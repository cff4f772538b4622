import copy
import gc

import numpy as np
import pytest

import zuvozod
from zuvozod import Network, NodeType
from zuvozod import learning

DataSet = learning.DataSet
DataMatch = learning.DataMatch
EM = learning.EM
Validator = learning.Validator

PRIOR = np.array([0.6, 0.4])
TABLE_A = np.array([[0.9, 0.1], [0.2, 0.8]])
TABLE_B = np.array([[0.5, 0.3, 0.2], [0.1, 0.3, 0.6]])


def raises(code, call, *args, text=None):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert zuvozod.TOLVAException.error_code == code
    if text is not None:
        assert str(info.value) == text


def network(prior=PRIOR, table_a=TABLE_A, table_b=TABLE_B):
    """C (yes, no) -> A (a0, a1), C -> B (b0, b1, b2)."""
    net = Network()
    for name, outcomes in (("C", ["yes", "no"]), ("A", ["a0", "a1"]), ("B", ["b0", "b1", "b2"])):
        net.add_node(NodeType.CPT, name)
        while net.get_outcome_count(name) < len(outcomes):
            net.add_outcome(name, f"x{net.get_outcome_count(name)}")
        for k, o in enumerate(outcomes):
            net.set_outcome_id(name, k, o)
    net.add_arc("C", "A")
    net.add_arc("C", "B")
    net.set_node_definition("C", list(prior))
    net.set_node_definition("A", list(np.ravel(table_a)))
    net.set_node_definition("B", list(np.ravel(table_b)))
    return net


def dataset(columns, states, missing=-1):
    """columns: name -> list of codes (None for missing)."""
    ds = DataSet()
    names = list(columns)
    for v, name in enumerate(names):
        ds.add_int_variable(name)
        ds.set_state_names(v, states[name])
    for _ in range(len(columns[names[0]])):
        ds.add_empty_record()
    for v, name in enumerate(names):
        for r, x in enumerate(columns[name]):
            if x is not None:
                ds.set_int(v, r, x)
    return ds


STATES = {"A": ["a0", "a1"], "B": ["b0", "b1", "b2"], "C": ["yes", "no"]}


def sampled(records, seed, hole=0.1):
    rng = np.random.default_rng(seed)
    c = rng.choice(2, size=records, p=PRIOR)
    a = np.array([rng.choice(2, p=TABLE_A[k]) for k in c])
    b = np.array([rng.choice(3, p=TABLE_B[k]) for k in c])
    a_list = [None if rng.random() < hole else int(x) for x in a]
    return {"A": a_list, "B": b.tolist(), "C": c.tolist()}


def bayes(a, b, prior=PRIOR, table_a=TABLE_A, table_b=TABLE_B):
    p = prior * (table_a[:, a] if a is not None else 1.0) * table_b[:, b]
    return p / p.sum()


def validator_for(net, ds):
    v = Validator(net, ds, ds.match_network(net))
    v.add_class_node("C")
    return v


def roc_by_numpy(score, actual, o):
    pos, neg = score[actual == o], score[actual != o]
    xs, ys = [], []
    for t in np.unique(score):
        xs.append((neg >= t).mean())
        ys.append((pos >= t).mean())
    if xs[0] != 1:
        xs.insert(0, 1.0)
        ys.insert(0, 1.0)
    # Mann-Whitney: P(positive scores above negative), ties counting one half.
    auc = ((pos[:, None] > neg[None, :]).sum() + 0.5 * (pos[:, None] == neg[None, :]).sum()) / (len(pos) * len(neg))
    return xs + [0.0], ys + [0.0], auc


def test_test_matches_bayes_rule_and_numpy_measures():
    columns = sampled(300, 2)
    net = network()
    ds = dataset(columns, STATES)
    v = validator_for(net, ds)
    v.test()
    result = v.get_result_data_set()
    names = [result.get_variable_id(i) for i in range(result.get_variable_count())]
    assert names == ["A", "B", "C", "C_yes", "C_no", "C_predicted"]
    assert result.get_state_names(5) == ["yes", "no"]
    post = np.array([bayes(a, b) for a, b in zip(columns["A"], columns["B"])])
    got = np.array([[result.get_float(3, r), result.get_float(4, r)] for r in range(300)])
    np.testing.assert_allclose(got, post.astype(np.float32), rtol=0, atol=1e-6)
    predicted = post.argmax(axis=1)
    assert [result.get_int(5, r) for r in range(300)] == predicted.tolist()

    actual = np.array(columns["C"])
    matrix = np.zeros((2, 2), dtype=int)
    np.add.at(matrix, (actual, predicted), 1)
    assert v.get_confusion_matrix("C") == matrix.tolist() == v.get_confusion_matrix(0)
    for o, name in enumerate(["yes", "no"]):
        recall = matrix[o, o] / matrix[o].sum()
        for node in ("C", 0):
            for outcome in (o, name):
                assert v.get_accuracy(node, outcome) == pytest.approx(recall, abs=1e-15)

    for o in (0, 1):
        score = post[:, o]
        xs, ys, auc = roc_by_numpy(score, actual, o)
        roc = v.get_roc("C", o)
        np.testing.assert_allclose(roc.x, xs, atol=1e-12)
        np.testing.assert_allclose(roc.y, ys, atol=1e-12)
        assert roc.stat == pytest.approx(auc, abs=1e-12)

        # Bins of equal size over the records sorted by the posterior (ties by record).
        order = np.lexsort((np.arange(300), score))
        bins = 7
        curve = v.get_calibration_curve_b("C", o, bins)
        xs, ys, hl = [], [], 0.0
        for f in range(bins):
            idx = order[300 * f // bins: 300 * (f + 1) // bins]
            n, s, m = (actual[idx] == o).sum(), score[idx].sum(), len(idx)
            xs += [score[idx[0]], score[idx[-1]]]
            ys += [n / m, n / m]
            hl += (s - n) ** 2 / ((1 - s / m) * s)
        np.testing.assert_allclose(curve.x, xs, atol=1e-12)
        np.testing.assert_allclose(curve.y, ys, atol=1e-12)
        assert curve.stat == pytest.approx(hl, rel=1e-9)

        # Moving average over groups of equal posterior.
        values = np.unique(score)
        hits = np.array([(actual[score == x] == o).sum() for x in values])
        counts = np.array([(score == x).sum() for x in values])
        for window in (0, 2):
            ma = v.get_calibration_curve_ma("C", o, window)
            want = [hits[max(0, i - window): i + window + 1].sum() / counts[max(0, i - window): i + window + 1].sum()
                    for i in range(len(values))]
            np.testing.assert_allclose(ma.x, values, atol=1e-12)
            np.testing.assert_allclose(ma.y, want, atol=1e-12)
            assert ma.stat == 0.0


def test_three_record_roc_example():
    # P(yes | a0) = 0.9 and P(yes | a1) = 0.4.
    net = network(np.array([0.5, 0.5]), np.array([[0.36, 0.64], [0.04, 0.96]]))
    ds = dataset({"A": [0, 1, 1], "C": [0, 1, 0]}, STATES)
    v = validator_for(net, ds)
    v.test()
    roc = v.get_roc("C", "yes")
    np.testing.assert_allclose(roc.x, [1, 0, 0], atol=1e-12)
    np.testing.assert_allclose(roc.y, [1, 0.5, 0], atol=1e-12)
    assert roc.stat == pytest.approx(0.75)


def test_result_columns_take_a_free_name_and_two_class_nodes_add_class():
    columns = sampled(40, 3)
    net = network()
    ds = dataset(columns, STATES)
    ds.add_float_variable("C_yes")
    v = Validator(net, ds, ds.match_network(net))
    v.add_class_node("C")
    v.add_class_node("B")
    v.test()
    result = v.get_result_data_set()
    names = [result.get_variable_id(i) for i in range(result.get_variable_count())]
    assert names == ["A", "B", "C", "C_yes", "class", "C_yes_1", "C_no", "C_predicted",
                     "B_b0", "B_b1", "B_b2", "B_predicted"]
    assert result.get_state_names(4) == ["C", "B"]
    assert ds.get_variable_count() == 4
    for r in range(40):
        pc = max(result.get_float(5, r), result.get_float(6, r))
        pb = max(result.get_float(8 + k, r) for k in range(3))
        if abs(pb - pc) > 1e-6:  # the float columns cannot settle near-ties
            assert result.get_int(4, r) == (1 if pb > pc else 0), r


def counted(values, parents, r, skip):
    """Counting with prior 0 without record `skip`: a configuration with a zero somewhere gets 1/r."""
    q = 2 if parents is not None else 1
    n = np.zeros((q, r))
    for i, x in enumerate(values):
        if i != skip:
            n[parents[i] if parents is not None else 0, x] += 1
    zero = (n == 0).any(axis=1, keepdims=True)
    total = n.sum(axis=1, keepdims=True)
    return np.where(zero, (n + 1 / r) / (total + 1), n / total)


def test_leave_one_out_uses_tables_counted_without_the_record_and_k_fold_n_equals_it():
    columns = sampled(12, 5, hole=0.0)
    net = network()
    ds = dataset(columns, STATES)
    before = [[ds.get_int(v, r) for r in range(12)] for v in range(3)]
    tables = [net.get_node_definition(n) for n in ("C", "A", "B")]
    loo = validator_for(net, ds)
    loo.leave_one_out(EM())
    fold = validator_for(net, ds)
    fold.k_fold(EM(), 12, 3)
    a, b, c = columns["A"], columns["B"], columns["C"]
    got = loo.get_result_data_set()
    same = fold.get_result_data_set()
    for r in range(12):
        prior = counted(c, None, 2, r)[0]
        ta = counted(a, c, 2, r)
        tb = counted(b, c, 3, r)
        want = bayes(a[r], b[r], prior, ta, tb)
        assert [got.get_float(3, r), got.get_float(4, r)] == pytest.approx(want, abs=1e-6)
        assert [same.get_float(3, r), same.get_float(4, r)] == [got.get_float(3, r), got.get_float(4, r)]
    assert [[ds.get_int(v, r) for r in range(12)] for v in range(3)] == before
    assert [net.get_node_definition(n) for n in ("C", "A", "B")] == tables
    assert not any(net.is_evidence(n) or net.is_target(n) for n in ("C", "A", "B"))


def test_fold_counts_and_seeds():
    net = network()
    ds = dataset(sampled(10, 6, hole=0.0), STATES)
    v = validator_for(net, ds)
    for k in (2, 3, 4, 5, 10):
        v.k_fold(EM(), k, 1)
    for k in (1, 6, 9, 11):
        raises(-1, v.k_fold, EM(), k, 1, text="TOLVA Error -1 in function Validator.KFold. Invalid fold count: "
                                              f"{k} for 10 records; the count must be 10 (one record a fold) or lie "
                                              "within 2..5")

    def run(seed):
        v.k_fold(EM(), 5, seed)
        result = v.get_result_data_set()
        return [result.get_float(3, r) for r in range(10)]

    assert run(11) == run(11)


def test_refusals():
    net = network()
    ds = dataset(sampled(10, 7), STATES)
    v = Validator(net, ds, ds.match_network(net))
    raises(-3, v.test, text="TOLVA Error -3 in function Validator.Test. No class nodes specified")
    raises(-3, v.leave_one_out, EM(), text="TOLVA Error -3 in function Validator.LeaveOneOut. No class nodes specified")
    v.add_class_node("C")
    raises(-32, v.add_class_node, "C", text="TOLVA Error -32 in function Validator.AddClassNode. Node 'C' is a class "
                                           "node already")
    lone = Validator(net, ds, [m for m in ds.match_network(net) if m.node != 1])
    raises(-30, lone.add_class_node, 1, text="TOLVA Error -30 in function Validator.AddClassNode. Node 'A' is matched "
                                            "to no column of the data set")
    raises(-3, v.add_class_node, 9)
    v.test()
    raises(-2, v.get_accuracy, "C", 7)
    raises(-2, v.get_confusion_matrix, "A", text="TOLVA Error -2 in function Validator.GetConfusionMatrix. Node 'A' is "
                                                "no class node of the validator: add_class_node makes it one")
    v.add_class_node("A")
    not_run = "The validator has not run since node 'A' became a class node"
    raises(-4, v.get_accuracy, "A", 0, text=f"TOLVA Error -4 in function Validator.GetAccuracy. {not_run}")
    raises(-4, v.get_roc, "A", 0, text=f"TOLVA Error -4 in function Validator.GetROC. {not_run}")
    raises(-2, v.get_calibration_curve_b, "C", 0, -1,
           text="TOLVA Error -2 in function Validator.GetCalibrationCurveB. The bin count -1 is negative")
    raises(-1, copy.copy, v)
    raises(-1, copy.deepcopy, v)

    # An invented match never reaches the engine.
    bad = DataMatch()
    bad.column, bad.node = 0, 42
    raises(-2, Validator, net, ds, [bad])
    bad.node, bad.column = 0, 17
    raises(-2, Validator, net, ds, [bad])

    # A copy shares network and data but its class nodes are its own.
    other = Validator(v)
    other.add_class_node("B")
    other.test()
    assert len(other.get_confusion_matrix("B")) == 3
    raises(-2, v.get_confusion_matrix, "B")


def test_validator_keeps_network_and_data_set_alive():
    columns = sampled(30, 9)
    net = network()
    ds = dataset(columns, STATES)
    v = validator_for(net, ds)
    del net, ds
    gc.collect()
    v.test()
    assert sum(map(sum, v.get_confusion_matrix("C"))) == 30
    assert v.get_result_data_set().get_record_count() == 30


@pytest.mark.parametrize("kind", [NodeType.UTILITY, NodeType.EQUATION])
def test_a_class_node_without_outcomes_fails_the_run(kind):
    net = network()
    ds = dataset(sampled(10, 7), STATES)
    m = DataMatch()
    m.column, m.node = 0, net.add_node(kind, "N")
    v = Validator(net, ds, ds.match_network(net) + [m])
    v.add_class_node("C")
    v.test()
    matrix = v.get_confusion_matrix("C")
    v.add_class_node("N")
    # Its outcome count is a status (-51), not a length; the last results stay.
    raises(-51, v.test, text="TOLVA Error -51 in function Validator.Test. Class node 'N' has no outcomes")
    raises(-51, v.leave_one_out, EM(), text="TOLVA Error -51 in function Validator.LeaveOneOut. Class node 'N' has no outcomes")
    assert v.get_confusion_matrix("C") == matrix


def test_a_node_replaced_in_its_slot_is_not_the_validated_one():
    net = network()
    ds = dataset(sampled(10, 7), STATES)
    v = Validator(net, ds, ds.match_network(net))
    v.add_class_node("A")
    v.test()
    a = net.get_node("A")
    net.delete_node("A")
    assert net.add_node(NodeType.CPT, "Z") == a
    net.add_arc("C", "Z")
    # The results, the match and the class node all name A, not the newcomer.
    raises(-2, v.get_confusion_matrix, a, text="TOLVA Error -2 in function Validator.GetConfusionMatrix. Node 'Z' took "
                                              "the place of a class node deleted since it was given")
    raises(-2, v.test, text="TOLVA Error -2 in function Validator.Test. A matched, fixed or class node was deleted or replaced since it was given")
    raises(-32, v.add_class_node, a)
    fresh = Validator(net, ds, ds.match_network(net))
    fresh.add_class_node("C")
    fresh.test()


def column_names(ds):
    return [ds.get_variable_id(i) for i in range(ds.get_variable_count())]


@pytest.mark.parametrize("run", ["test", "k_fold"])
@pytest.mark.parametrize("classes, deleted, replaced, expected", [
    (["C", "B", "A"], "B", False, ["class", "C_yes", "C_no", "C_predicted", "A_a0", "A_a1", "A_predicted"]),
    (["C", "B"], "B", False, ["C_yes", "C_no", "C_predicted"]),
    (["C", "B"], "C", False, ["B_b0", "B_b1", "B_b2", "B_predicted"]),
    (["C", "B"], "B", True, ["C_yes", "C_no", "C_predicted"]),
], ids=["one of three", "second of two", "first of two", "replaced in its slot"])
def test_result_data_set_leaves_out_class_nodes_deleted_since_the_run(run, classes, deleted, replaced, expected):
    columns = sampled(30, 5)
    net = network()
    ds = dataset(columns, STATES)
    v = Validator(net, ds, ds.match_network(net))
    for c in classes:
        v.add_class_node(c)
    if run == "test":
        v.test()
    else:
        v.k_fold(EM(), 3, 4)
    before = v.get_result_data_set()
    handle = net.get_node(deleted)
    net.delete_node(deleted)
    if replaced:
        assert net.add_node(NodeType.CPT, "Z") == handle
    result = v.get_result_data_set()
    assert column_names(result) == ["A", "B", "C"] + expected
    kept = [c for c in classes if c != deleted]
    if len(kept) >= 2:
        assert result.get_state_names(3) == kept
    # The columns that remain hold what they held before the deletion.
    names = column_names(before)
    for k, name in enumerate(column_names(result)[3:], start=3):
        if name == "class":
            continue
        src = names.index(name)
        for r in range(30):
            if name.endswith("_predicted"):
                assert result.get_int(k, r) == before.get_int(src, r)
            else:
                assert result.get_float(k, r) == before.get_float(src, r) or \
                    (np.isnan(result.get_float(k, r)) and np.isnan(before.get_float(src, r)))
    if len(kept) >= 2:
        # "class" ranks the remaining class nodes only: the more confident of C and A.
        for r in range(30):
            pc = max(result.get_float(4 + k, r) for k in range(2))
            pa = max(result.get_float(7 + k, r) for k in range(2))
            if abs(pa - pc) > 1e-6:
                assert result.get_int(3, r) == (1 if pa > pc else 0), r
