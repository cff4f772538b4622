import pytest

from zuvozod import Network, NodeType, TOLVAException


def test_functions_round_trip_in_order():
    net = Network()
    assert net.get_ext_functions() == []
    net.set_ext_functions(["Area(w, h) = w * h", "Noisy(x)=Normal(x,1)", "Vol(w,h,d)=Area(w,h)*d"])
    # Texts come back in the engine's own spelling, random functions included.
    assert net.get_ext_functions() == ["Area(w,h)=w*h", "Noisy(x)=Normal(x,1)", "Vol(w,h,d)=Area(w,h)*d"]
    net.set_ext_functions(external_functions=[])
    assert net.get_ext_functions() == []


@pytest.mark.parametrize(
    "texts, index, position, message",
    [
        (["f(x)=x", "g(x)=x+z"], 1, 7, "z: not a function parameter"),
        (["Sin(x)=x"], 0, 7, "Cannot redefine function Sin"),
        (["f(x)"], 0, 0, "Missing toplevel ="),
        (["g(x)=h(x)"], 0, 7, "Unknown function: h"),
    ],
)
def test_refused_list_raises_and_keeps_the_old_functions(texts, index, position, message):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.set_ext_functions(["Keep(x)=x+1"])
    with pytest.raises(TOLVAException) as info:
        net.set_ext_functions(texts)
    assert info.value.error_code == -4
    assert str(info.value) == (
        f"TOLVA Error -4 in function Network.SetExtFunctions. "
        f"Error in function #{index} at position {position}: {message}"
    )
    assert net.get_ext_functions() == ["Keep(x)=x+1"]


def test_copies_carry_their_own_functions():
    import copy

    net = Network()
    net.set_ext_functions(["Sq(x)=x*x"])
    twin = copy.deepcopy(net)
    net.set_ext_functions(["Other(x)=x"])
    assert twin.get_ext_functions() == ["Sq(x)=x*x"]
    assert net.get_ext_functions() == ["Other(x)=x"]


def test_functions_calling_each_other_twice_read_from_a_small_file():
    lines = ["F0(x)=x+1"] + [f"F{i}(x)=F{i - 1}(x)+F{i - 1}(x)" for i in range(1, 41)]
    net = Network()
    net.set_ext_functions(lines)
    text = net.write_string()
    assert len(text) < 4096
    other = Network()
    other.read_string(text)
    assert other.get_ext_functions() == lines
