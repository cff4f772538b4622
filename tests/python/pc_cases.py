"""Small data sets for pinning PC's p-values, shared by test_pc.py and the oracle script
peer/pc_pvalue_oracle.py (numpy only, so both environments build the very same records).

Each case returns (kind, columns, states): kind "discrete" (columns of state codes, states the number of
state names per column) or "continuous" (float32 columns). The pair under test is always columns 0 and
1; a third column, when present, is the conditioning variable, strongly tied to both."""

import numpy as np


def _flip(rng, source, keep):
    return np.where(rng.random(source.size) < keep, source, 1 - source)


def pair_depth0():
    rng = np.random.default_rng(101)
    x = rng.integers(0, 2, 300)
    y = _flip(rng, x, 0.51)
    return "discrete", [x, y], [2, 2]


def given_z_depth1():
    rng = np.random.default_rng(202)
    z = rng.integers(0, 2, 800)
    x = _flip(rng, z, 0.85)
    y = np.where(rng.random(800) < 0.06, x, _flip(rng, z, 0.85))
    return "discrete", [x, y, z], [2, 2, 2]


def unused_state():
    rng = np.random.default_rng(303)
    x = rng.integers(0, 2, 250)  # the third state never occurs
    y = _flip(rng, x, 0.53)
    return "discrete", [x, y], [3, 2]


def fisher_depth0():
    rng = np.random.default_rng(404)
    x = rng.normal(size=120)
    y = 0.12 * x + rng.normal(size=120)
    return "continuous", [x.astype(np.float32), y.astype(np.float32)], None


def fisher_depth1():
    rng = np.random.default_rng(505)
    z = rng.normal(size=300)
    x = z + 0.7 * rng.normal(size=300)
    y = z + 0.015 * x + 0.7 * rng.normal(size=300)
    return "continuous", [c.astype(np.float32) for c in (x, y, z)], None


CASES = {f.__name__: f for f in (pair_depth0, given_z_depth1, unused_state, fisher_depth0, fisher_depth1)}


def g2_half(columns, states):
    """G = sum n ln(n n_s / (n_x n_y)) and the degrees of freedom with zero margins discounted."""
    x, y = columns[0], columns[1]
    rest = columns[2:]
    rx, ry = states[0], states[1]
    q = int(np.prod(states[2:])) if rest else 1
    key = np.zeros(x.size, dtype=np.int64)
    for c, r in zip(rest, states[2:]):
        key = key * r + c
    table = np.zeros((q, rx, ry))
    np.add.at(table, (key, x, y), 1)
    g, df = 0.0, 0
    for t in table:
        ns, nx, ny = t.sum(), t.sum(axis=1), t.sum(axis=0)
        nz = t > 0
        g += float((t[nz] * np.log(t[nz] * ns / np.outer(nx, ny)[nz])).sum())
        zx, zy = int((nx == 0).sum()), int((ny == 0).sum())
        if zx == 0 and zy == 0:
            df += (rx - 1) * (ry - 1)
        elif zx < rx:
            df += (rx - 1 - zx) * (ry - 1 - zy)
    return g, max(df, 1)


def fisher_z(columns):
    """z of the partial correlation of columns 0 and 1 given the rest, by the recursion on the last."""
    data = np.array(columns, dtype=np.float64)
    corr = np.corrcoef(data)

    def partial(i, j, given):
        if not given:
            return corr[i, j]
        *head, last = given
        rij, ril, rjl = partial(i, j, head), partial(i, last, head), partial(j, last, head)
        return (rij - ril * rjl) / (np.sqrt(1 - ril * ril) * np.sqrt(1 - rjl * rjl))

    given = list(range(2, len(columns)))
    r = partial(0, 1, given)
    return 0.5 * np.log((1 + r) / (1 - r)) * np.sqrt(data.shape[1] - len(given) - 3)
