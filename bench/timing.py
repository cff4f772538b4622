"""Wall-clock timing shared by the Python benchmarks: the best of several runs, which is the figure
least disturbed by other work on the machine."""

import time


def best_with_result(call, repeat=3):
    """The shortest of `repeat` runs of call(), in seconds, and the last run's result."""
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
    return best, result


def best_of(call, repeat=3):
    """The shortest of `repeat` runs of call(), in seconds."""
    return best_with_result(call, repeat)[0]
