import os
import subprocess
import sys

import pytest

import zuvozod
import _tolva_testhooks as hooks

TOLVAException = zuvozod.TOLVAException


STATUS_ERRORS = [
    (-2, "Network.AddArc", "", "TOLVA Error -2 in function Network.AddArc"),
    (
        -32,
        "Network.AddCase",
        "Case with a given name already exists",
        "TOLVA Error -32 in function Network.AddCase. Case with a given name already exists",
    ),
    (7, "Ctx", "m", "TOLVA Error 7 in function Ctx. m"),
    (-2147483648, "X.Y", "", "TOLVA Error -2147483648 in function X.Y"),
    (0, "a whole sentence as context", "\nfirst\nsecond", "TOLVA Error 0 in function a whole sentence as context. \nfirst\nsecond"),
]


@pytest.mark.parametrize("code,context,message,text", STATUS_ERRORS)
def test_status_error_text_and_code(code, context, message, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_status(code, context, message)
    assert str(info.value) == text
    assert info.value.args == (text,)
    assert TOLVAException.error_code == code
    assert type(TOLVAException.error_code) is int


@pytest.mark.parametrize(
    "code,text",
    [
        (-3, "TOLVA Error Occured. Invalid node handle: -2"),
        (-4, "Identifier '1x' is invalid - it should start with a letter and contain only letters, digits and underscores"),
        (1, ""),
    ],
)
def test_check_error_keeps_its_text(code, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_check(code, text)
    assert str(info.value) == text
    assert info.value.error_code == code


def test_null_object_error():
    with pytest.raises(TOLVAException) as info:
        hooks.raise_null_object()
    assert str(info.value) == "TOLVA Error Occured. Passed object is NULL"
    assert TOLVAException.error_code == -1


def test_memory_exhaustion_becomes_code_minus_42():
    with pytest.raises(TOLVAException) as info:
        hooks.raise_bad_alloc()
    assert str(info.value) == "std::bad_alloc"
    assert TOLVAException.error_code == -42


@pytest.mark.parametrize(
    "raise_it,expected",
    [
        (hooks.raise_overflow, OverflowError),
        (hooks.raise_invalid_argument, ValueError),
        (hooks.raise_runtime, RuntimeError),
    ],
)
def test_other_standard_errors_keep_the_default_translation(raise_it, expected):
    with pytest.raises(TOLVAException):
        hooks.raise_status(-5, "Before", "")
    with pytest.raises(expected) as info:
        raise_it("table size too large")
    assert not isinstance(info.value, TOLVAException)
    assert str(info.value) == "table size too large"
    assert TOLVAException.error_code == -5


def test_error_code_is_on_the_class_and_on_each_instance():
    with pytest.raises(TOLVAException) as first:
        hooks.raise_status(-2, "First", "")
    assert first.value.error_code == -2
    with pytest.raises(TOLVAException) as second:
        hooks.raise_check(-11, "second")
    # A caught exception keeps its own code; the class shows the latest one.
    assert first.value.error_code == -2
    assert second.value.error_code == -11
    assert TOLVAException.error_code == -11


def test_error_code_does_not_exist_before_the_first_failure():
    script = (
        "import zuvozod\n"
        "try:\n"
        "    zuvozod.TOLVAException.error_code\n"
        "except AttributeError:\n"
        "    print('absent')\n"
        "else:\n"
        "    print('present')\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.strip() == "absent"


LOGGED = [
    ([], "TOLVA Error -2 in function Network.ReadFile"),
    ([(-2, "Unknown File Format")], "TOLVA Error -2 in function Network.ReadFile. \nUnknown File Format"),
    (
        [(-2, "first"), (-11, "second line"), (-5, "")],
        "TOLVA Error -2 in function Network.ReadFile. \nfirst\nsecond line\n",
    ),
]


@pytest.mark.parametrize("entries,text", LOGGED)
def test_status_error_lists_every_logged_message(entries, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_with_log(-2, "Network.ReadFile", entries)
    assert str(info.value) == text
    assert TOLVAException.error_code == -2


@pytest.mark.parametrize(
    "raw,text",
    [
        (b"bad id 'ab\x00cd'", "bad id 'ab\x00cd'"),
        (b"Z\xc3\xbcrich", "Zürich"),
        (b"latin \xfc byte", "latin \ufffd byte"),
    ],
)
def test_error_text_keeps_every_byte(raw, text):
    with pytest.raises(TOLVAException) as info:
        hooks.raise_check_bytes(-4, raw)
    assert str(info.value) == text
    assert info.value.error_code == -4
