"""Every public class, method and property of both modules documents itself: `help(zuvozod.Network)`
is a reference a newcomer can work from.

A docstring opens with its one-line summary and goes on below a blank line. A method's text follows
the signatures pybind11 lists (once, after the last overload's), and has the sections its signatures
call for: "Args:" naming every argument of every overload (`name (type)` at the start of an entry,
alternatives joined by " / ") and nothing else, "Returns:" exactly when some overload returns
something, and "Raises:" wherever it takes a node (a node that does not exist is refused), each
entry naming an exception class. An enumeration says what it chooses above its list of members."""
import builtins
import inspect
import re

import pytest

import zuvozod
from zuvozod import learning

SECTION = re.compile(r"^([A-Z][a-z]+):$")
ENTRY = re.compile(r"^    (\S.*?): ")
DOCUMENTED_NAME = re.compile(r"(\w+) \(")


def is_enumeration(cls):
    return hasattr(cls, "__members__")


def public_classes():
    for module in (zuvozod, learning):
        for name, value in vars(module).items():
            if isinstance(value, type) and not name.startswith("_") and not is_enumeration(value):
                yield f"{module.__name__}.{name}", value


def cases(pairs):
    return [pytest.param(where, value, id=where) for where, value in pairs]


def public_members(kind):
    for qualified, cls in public_classes():
        for name, value in vars(cls).items():
            if name.startswith("_") or isinstance(value, type):
                continue
            if isinstance(value, property) == (kind == "property"):
                yield f"{qualified}.{name}", value


def parameter_names(text):
    """The argument names of a pybind11 signature's parameter text, self left out."""
    names, depth, current = [], 0, ""
    for char in text + ",":
        if char in "[(":
            depth += 1
        elif char in "])":
            depth -= 1
        if char == "," and depth == 0:
            name = current.split(":")[0].strip()
            if name and name != "self":
                names.append(name)
            current = ""
        else:
            current += char
    return names


def split_method_doc(name, function):
    """(one list of argument names per overload, one return annotation per overload, the text)."""
    signature = re.compile(r"^(?:(\d+)\. )?" + re.escape(name) + r"\((.*)\) -> (.+)$")
    overloads, returns, text, texts_between = [], [], [], []
    for line in (function.__doc__ or "").split("\n"):
        match = signature.match(line)
        if match:
            overloads.append(parameter_names(match.group(2)))
            returns.append(match.group(3))
            texts_between.append("\n".join(text).strip())
            text = []
        elif line not in (f"{name}(*args, **kwargs)", "Overloaded function."):
            text.append(line)
    text = "\n".join(text).strip()
    if not overloads:
        # A signature given as a text signature (the docstring then holds the text alone).
        # A text signature cannot carry a return annotation: such a method returns None.
        parameters = list(inspect.signature(function).parameters.values())
        overloads = [[p.name for p in parameters if p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]]
        returns = ["None"]
    assert not any(texts_between[1:]), f"{name}: the text goes once, after the last overload's signature"
    return overloads, returns, text


def sections(text):
    found, current = {}, None
    for line in text.split("\n"):
        header = SECTION.match(line)
        if header:
            current = found.setdefault(header.group(1), [])
        elif current is not None:
            current.append(line)
    return found


def assert_summary_and_more(where, text):
    assert text, f"{where}: no docstring"
    summary, _, rest = text.partition("\n")
    assert summary.strip() and not summary.startswith(" "), f"{where}: the first line is the summary"
    assert rest.startswith("\n") and rest.strip(), f"{where}: says no more than its summary line"


@pytest.mark.parametrize("where,cls", cases(public_classes()))
def test_every_class_says_what_it_is(where, cls):
    assert_summary_and_more(where, (cls.__doc__ or "").strip())


@pytest.mark.parametrize("where,prop", cases(public_members("property")))
def test_every_property_says_what_it_holds(where, prop):
    assert_summary_and_more(where, (prop.__doc__ or "").strip())


@pytest.mark.parametrize("where,method", cases(public_members("method")))
def test_every_method_documents_its_arguments_and_result(where, method):
    overloads, returns, text = split_method_doc(where.rsplit(".", 1)[1], method)
    assert_summary_and_more(where, text)
    found = sections(text)
    arguments = {name for names in overloads for name in names}
    if arguments:
        assert "Args" in found, f"{where}: takes {sorted(arguments)} but has no Args section"
        documented = set()
        for line in found["Args"]:
            entry = ENTRY.match(line)
            if entry:
                documented.update(DOCUMENTED_NAME.findall(entry.group(1)))
        assert arguments - documented == set(), f"{where}: arguments not documented"
        assert documented - arguments == set(), f"{where}: documents arguments it does not take"
    else:
        assert "Args" not in found, f"{where}: takes no argument"
    gives_something = any(annotation != "None" for annotation in returns)
    assert ("Returns" in found) == gives_something, f"{where}: a Returns section exactly when it returns"


def public_enumerations():
    """The enumerations of both modules, and those nested in their classes."""
    for module in (zuvozod, learning):
        for name, value in vars(module).items():
            if isinstance(value, type) and not name.startswith("_"):
                if is_enumeration(value):
                    yield f"{module.__name__}.{name}", value
                for nested, inner in vars(value).items():
                    if isinstance(inner, type) and not nested.startswith("_") and is_enumeration(inner):
                        yield f"{module.__name__}.{name}.{nested}", inner


@pytest.mark.parametrize("where,cls", cases(public_enumerations()))
def test_every_enumeration_says_what_it_chooses(where, cls):
    # pybind11 appends the list of members, each with its own line, after the class's text.
    text, members_header, _ = (cls.__doc__ or "").partition("Members:")
    assert members_header, f"{where}: the members are listed"
    assert_summary_and_more(where, text.strip())


NODE_ARGUMENTS = {"node_handle", "node_id"}
EXCEPTION_ENTRY = re.compile(r"^    (\w+): ")


@pytest.mark.parametrize("where,method", cases(public_members("method")))
def test_every_refusal_names_an_exception_the_module_raises(where, method):
    """A method that takes a node refuses one that does not exist, so it has a Raises section; every
    entry of a Raises section names an exception a caller can catch."""
    overloads, _, text = split_method_doc(where.rsplit(".", 1)[1], method)
    found = sections(text)
    if NODE_ARGUMENTS & {name for names in overloads for name in names}:
        assert "Raises" in found, f"{where}: takes a node but says nothing of what it refuses"
    for line in found.get("Raises", []):
        entry = EXCEPTION_ENTRY.match(line)
        if entry:
            name = entry.group(1)
            raised = getattr(zuvozod, name, None) or getattr(builtins, name, None)
            assert isinstance(raised, type) and issubclass(raised, BaseException), \
                f"{where}: {name} is no exception"
