"""A budget of time and memory for one call, as tests/engine/cost_guard.h gives the engine tests.

A call that regresses into building a table of gigabytes, or into a loop, would otherwise take the
machine's memory or hang the run; a call of the module holds the interpreter's lock, so no watcher
thread of this process could stop it. The call runs in a forked child instead, which the parent
watches and kills when it grows past the budget or runs past the time, failing the test with what ran
over. What the call returned, or the exception it raised, comes back to the test.
"""

import os
import pickle
import signal
import time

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


def within_budget(call, seconds=20, megabytes=256):
    """Runs call() in a child process and returns its result, or a Raised for the exception it raised.
    Fails the test when the child's resident memory grows by more than megabytes, or when it runs longer
    than seconds; the result must be picklable."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: run, report, leave without running the parent's cleanup
        os.close(read_end)
        try:
            try:
                outcome = ("returned", call())
            except BaseException as error:  # the test decides what an exception means
                outcome = ("raised", Raised(error))
            data = pickle.dumps(outcome)
        except BaseException as error:
            data = pickle.dumps(("raised", Raised(error)))
        with os.fdopen(write_end, "wb") as pipe:
            pipe.write(data)
        os._exit(0)
    os.close(write_end)
    start = time.monotonic()
    base = _resident_bytes(pid)
    chunks = []
    os.set_blocking(read_end, False)
    over = None
    try:
        while True:
            try:
                chunk = os.read(read_end, 1 << 16)
                if chunk:
                    chunks.append(chunk)
            except BlockingIOError:
                chunk = None
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            spent = time.monotonic() - start
            try:
                grown = _resident_bytes(pid) - base
            except OSError:  # ended between the two checks
                grown = 0
            if grown > megabytes << 20 or spent > seconds:
                over = f"over budget ({grown >> 20} MB grown, {spent * 1000:.0f} ms spent)"
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                break
            if chunk is None:
                time.sleep(0.005)
        if over is None:
            os.set_blocking(read_end, True)
            while chunk := os.read(read_end, 1 << 16):
                chunks.append(chunk)
    finally:
        os.close(read_end)
    if over is not None:
        pytest.fail(over)
    if not chunks:
        pytest.fail("the call ended its process without a result")
    _, value = pickle.loads(b"".join(chunks))
    return value
