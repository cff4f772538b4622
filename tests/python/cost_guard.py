"""A budget of memory for one call, counted rather than timed, as tests/engine/cost_guard.h gives the
engine tests, so that a slow or busy machine cannot fail a test that a fast one passes.

The call runs in a forked child, so that what it holds is measured apart from the test process: the
budget is the most memory the child held at once beyond what it held when it began, the kernel's
high-water mark of its resident memory, read once the child has ended. The parent only waits for the
child's result. A call that cannot fit its tables is refused by the engine itself before it builds
them. What the call returned, or the exception it raised, comes
back to the test.
"""

import os
import pickle

import pytest


class Raised:
    """An exception of the call: its type's name, its text and its error code (None for exceptions
    that carry none)."""

    def __init__(self, error):
        self.kind = type(error).__name__
        self.text = str(error)
        self.error_code = getattr(error, "error_code", None)

    def __str__(self):
        return self.text

    def __repr__(self):
        return f"{self.kind}({self.error_code}, {self.text!r})"


def _resident_bytes(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def within_budget(call, megabytes=256):
    """Runs call() in a child process and returns its result, or a Raised for the exception it raised.
    Fails the test when the child held more than megabytes of memory at once beyond what it held at the
    start; the result must be picklable."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: run, report, leave without running the parent's cleanup
        os.close(read_end)
        # A child holds fewer pages than its parent did: those of files are mapped again only when used.
        start = _resident_bytes(os.getpid())
        try:
            try:
                outcome = ("returned", call())
            except BaseException as error:  # the test decides what an exception means
                outcome = ("raised", Raised(error))
            data = pickle.dumps(outcome + (start,))
        except BaseException as error:
            data = pickle.dumps(("raised", Raised(error), start))
        with os.fdopen(write_end, "wb") as pipe:
            pipe.write(data)
        os._exit(0)
    os.close(write_end)
    # The pipe reaches its end when the child has written its result, or has ended without one.
    with os.fdopen(read_end, "rb") as pipe:
        data = pipe.read()
    _, _, usage = os.wait4(pid, 0)
    if not data:
        pytest.fail("the call ended its process without a result")
    _, value, start = pickle.loads(data)
    peak = usage.ru_maxrss * 1024 - start  # the kernel gives kilobytes
    if peak > megabytes << 20:
        pytest.fail(f"over its memory budget ({peak >> 20} MB held at once)")
    return value
