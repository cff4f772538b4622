"""A budget of memory for one call, counted rather than timed, as tests/engine/cost_guard.h gives the
engine tests, so that a slow or busy machine cannot fail a test that a fast one passes; and a new
interpreter for a call whose answer depends on what the process has allocated before.

The call runs in a forked child, so that what it holds is measured apart from the test process: the
budget is the most memory the child held at once beyond what it held when it began, the kernel's
high-water mark of its resident memory, read once the child has ended. The parent only waits for the
child's result. A call that cannot fit its tables is refused by the engine itself before it builds
them. What the call returned, or the exception it raised, comes
back to the test.

A fork shares its parent's history: the heap earlier tests freed and the allocator keeps counts as
memory the process can obtain, so a limit on the address space leaves a forked child more room than it
says, by as much as the tests before it happened to free. in_fresh_process runs the call in a new
interpreter instead, whose heap holds only what the call's own setup made.
"""

import base64
import json
import os
import pickle
import resource
import subprocess
import sys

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


def _peak_resident_bytes():
    """The most this process's memory has held at once. Not getrusage's figure: that keeps, across the
    exec that started this interpreter, the high-water mark of the process it was forked from."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024  # in kilobytes
    raise RuntimeError("no VmHWM in /proc/self/status")


def within_budget(call, megabytes=256):
    """Runs call() in a child process and returns its result, or a Raised for the exception it raised.
    Fails the test when the child held more than megabytes of memory at once beyond what it held at the
    start; the result must be picklable."""
    value, peak = _in_forked_child(call)
    _check_budget(peak, megabytes)
    return value


def in_child(call):
    """Runs call() in a forked child process and returns its result, or a Raised for the exception it
    raised: for a call that may end its process, or that changes the interpreter's state for good."""
    return _in_forked_child(call)[0]


def _in_forked_child(call):
    """call()'s result (or Raised) in a forked child, and the most memory the child held at once beyond
    what it held at the start."""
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
    return value, usage.ru_maxrss * 1024 - start  # the kernel gives kilobytes


def _check_budget(peak, megabytes, value=None):
    if peak > megabytes << 20:
        gave = "" if value is None else f"; the call gave {value!r}"
        pytest.fail(f"over its memory budget ({peak >> 20} MB held at once){gave}")


# What the new interpreter runs: it takes its parent's import path, so that the module under test, the
# test hooks and the test's own module are found where the parent found them.
_CHILD = "import json, sys; sys.path[:] = json.loads(sys.argv[1]); import cost_guard; cost_guard._run_in_child()"
_RESULT = "cost_guard result: "


def in_fresh_process(call, setup=None, room=None, megabytes=256):
    """Runs call(setup()), or call() without a setup, in a new interpreter and returns what it returned, or
    a Raised for the exception it raised. With room (megabytes), the address space may grow by only that
    much once setup is done: the limit is set in the new process, before the call allocates anything.
    Fails the test when the call and its setup held more than megabytes of memory at once beyond what the
    interpreter held before them.

    call and setup are passed by reference: functions of a module's top level, or functools.partial of
    them, with arguments and a result that pickle."""
    request = pickle.dumps((call, setup, room))
    run = subprocess.run([sys.executable, "-c", _CHILD, json.dumps(sys.path)], input=request, capture_output=True)
    lines = run.stdout.decode(errors="replace").splitlines()
    if run.returncode != 0 or not lines or not lines[-1].startswith(_RESULT):
        pytest.fail(f"the call ended its process without a result (status {run.returncode}): "
                    f"{run.stderr.decode(errors='replace')[-2000:]}")
    value, peak = pickle.loads(base64.b64decode(lines[-1][len(_RESULT):]))
    _check_budget(peak, megabytes, value)
    return value


def _run_in_child():
    call, setup, room = pickle.loads(sys.stdin.buffer.read())  # imports the modules they come from
    start = _resident_bytes(os.getpid())
    try:
        made = setup() if setup is not None else None
        if room is not None:
            with open("/proc/self/statm") as f:
                mapped = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            _, hard = resource.getrlimit(resource.RLIMIT_AS)
            resource.setrlimit(resource.RLIMIT_AS, (mapped + (room << 20), hard))
        value = call(made) if setup is not None else call()
    except BaseException as error:  # the test decides what an exception means
        value = Raised(error)
    peak = _peak_resident_bytes() - start
    # The result goes after anything the call printed, on a line of its own.
    sys.stdout.write("\n" + _RESULT + base64.b64encode(pickle.dumps((value, peak))).decode() + "\n")
