"""The frame's fast paths against Python's own operations. The progress arithmetic gives
exactly what Python's operators give, for every kind of number a caller may store in
`progress`: floats of any value, small and huge ints, bools, float subclasses and other
number types; push's cut of a field out of an exact str gives what split() and indexing
give; the instance check of a plain class gives what isinstance gives, whatever its
object says its `__class__` is."""

import math
import warnings
from fractions import Fraction
from types import SimpleNamespace

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import wendle.hooks.wayline as w
import wendle.material.progress.fillgauge as fg

from standins import RecordingStore, Steps

numbers = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True),
    st.integers(min_value=-(2**60), max_value=2**60),
    st.sampled_from([2**53, 2**53 + 1, -(2**53) - 1, 10**400, True, False]),
    st.fractions(max_denominator=1000),
)


class FloatSub(float):
    pass


def same(a, b):
    return type(a) is type(b) and (
        a == b or (isinstance(a, float) and math.isnan(a) and math.isnan(b))
    )


def python_step(progress, diff):
    try:
        if progress + diff > 100:
            return ("set", 0)
        progress += diff
        return ("set", progress)
    except Exception as e:  # noqa: BLE001 - the very exception is compared
        return ("raise", type(e), str(e))


@pytest.fixture(scope="module")
def gauge(qapp):
    g = fg.FillGauge()
    g.progress_timer.stop()
    g.render_timer.stop()
    return g


@settings(max_examples=300, deadline=None)
@given(progress=st.one_of(numbers, st.builds(FloatSub, st.floats())), diff=numbers)
def test_update_progress_matches_python(gauge, progress, diff):
    saved = fg.random
    fg.random = Steps(diff)
    try:
        gauge.progress = progress
        try:
            gauge.update_progress()
            got = ("set", gauge.progress)
        except Exception as e:  # noqa: BLE001
            got = ("raise", type(e), str(e))
    finally:
        fg.random = saved
    expected = python_step(progress, diff)
    assert got[0] == expected[0]
    if got[0] == "set":
        assert same(got[1], expected[1]), (progress, diff, got, expected)
    else:
        assert got == expected


class Painter:
    Antialiasing = object()
    widths = []

    def __init__(self, widget):
        pass

    def setRenderHint(self, hint):
        pass

    def fillRect(self, x, y, w, h, colour):
        Painter.widths.append(w)


@settings(max_examples=300, deadline=None)
@given(progress=numbers, width=st.sampled_from([0, 1, 300, 301, 2**53, 2**60]))
def test_paint_value_width_matches_python(gauge, progress, width):
    saved = fg.QPainter
    fg.QPainter = Painter
    stand_in = SimpleNamespace(
        width=lambda: width,
        height=lambda: 5,
        progress=progress,
        bg_color="#000",
        value_color="#fff",
    )
    Painter.widths = []
    try:
        try:
            fg.FillGauge.paintEvent(stand_in, None)
            got = ("ok", Painter.widths[1])
        except Exception as e:  # noqa: BLE001
            got = ("raise", type(e), str(e))
    finally:
        fg.QPainter = saved
    try:
        expected = ("ok", width * (progress / 100))
    except Exception as e:  # noqa: BLE001
        expected = ("raise", type(e), str(e))
    if got[0] == "ok" and expected[0] == "ok":
        assert same(got[1], expected[1]), (progress, width, got, expected)
    else:
        assert got == expected


@pytest.mark.parametrize("divisor_progress", [0, 0.0, Fraction(0)])
def test_zero_progress_paints_no_value_bar(gauge, divisor_progress):
    # The reset value and its float and Fraction cousins all give a zero width.
    saved = fg.QPainter
    fg.QPainter = Painter
    Painter.widths = []
    try:
        stand_in = SimpleNamespace(
            width=lambda: 300,
            height=lambda: 5,
            progress=divisor_progress,
            bg_color="#000",
            value_color="#fff",
        )
        fg.FillGauge.paintEvent(stand_in, None)
    finally:
        fg.QPainter = saved
    assert Painter.widths[1] == 0


def reference_push(location):
    """The query rule in plain Python: the text after the first "?" up to the next one,
    pairs split on "&&", each pair's key before its first "=", value up to the next "="."""
    query = location.split("?")[1]
    result = {}
    for pair in query.split("&&"):
        pieces = pair.split("=")
        result[pieces[0]] = pieces[1]
    return result


@settings(deadline=None)  # the sanitizer run is many times slower
# Non-ASCII letters give locations of each str width: one byte (é, ÿ), two (€) and four.
@given(st.text(alphabet="?&=ab/ éÿ€\U0001f600", max_size=24))
@example("/p?a=1&&b=2")
@example("/ÿ?é=ÿ&&€=\U0001f600")
@example("?")
def test_push_agrees_with_the_reference_rule(location):
    recorder = RecordingStore()
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(w, "router_store", recorder)
        try:
            expected = reference_push(location)
        except IndexError:
            with pytest.raises(IndexError):
                w.useRouter().push(location)
            assert recorder.actions == []
        else:
            w.useRouter().push(location)
            [action] = recorder.actions
            assert list(action.params.items()) == list(expected.items())


class Located:
    # What the reducer reads from an action it takes for a location action.
    currentLocation = "/b"


class Base(Located):
    pass


class Sub(Base):
    pass


class Other(Located):
    pass


class ClaimsBase(Located):
    @property
    def __class__(self):
        return Base


class ClassAttributeBase(Located):
    __class__ = Base


class Getattr(Located):
    def __getattr__(self, name):
        return Base


class Getattribute(Located):
    def __getattribute__(self, name):
        return Base if name == "__class__" else object.__getattribute__(self, name)


class HidesClass(Located):
    @property
    def __class__(self):
        raise AttributeError("__class__")


class ClassFails(Located):
    @property
    def __class__(self):
        raise LookupError("no class")


def own_dict_class():
    o = Other()
    o.__dict__["__class__"] = Base  # the descriptor comes first
    return o


def reassigned():
    o = Other()
    o.__class__ = Sub
    return o


def int_keyed():
    # A key of another type on the way: the read is left to the protocol.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # "non-string key in the __dict__"
        return type("IntKeyed", (Other,), {1: 2})()


INSTANCES = {
    "exact": Base,
    "subclass": Sub,
    "unrelated": Other,
    "object()": object,
    "int": lambda: 1,
    "None": lambda: None,
    "__class__ property": ClaimsBase,
    "__class__ class attribute": ClassAttributeBase,
    "__getattr__": Getattr,
    "__getattribute__": Getattribute,
    "__class__ raises AttributeError": HidesClass,
    "__class__ raises": ClassFails,
    "__class__ in the instance dict": own_dict_class,
    "__class__ assigned": reassigned,
    # A key of another type on the way: the read is left to the protocol.
    "an int key in its class dict": int_keyed,
}


def python_check(action):
    """The reducer's first test in plain Python, as an outcome."""
    try:
        return "location" if isinstance(action, Base) else "state"
    except Exception as e:  # noqa: BLE001 - the very exception is compared
        return ("raise", type(e), str(e))


@pytest.fixture
def instance_check(monkeypatch):
    """The reducer's outcome with Base as its location action class: "location" when its
    first instance check holds, "state" when neither does."""
    monkeypatch.setattr(w, "UpdateCurrentLocationAction", Base)
    monkeypatch.setattr(w, "UpdatePushParamsAction", type("Never", (), {}))
    monkeypatch.setattr(w, "replace", lambda state, **kw: "location")
    state = object()

    def check(action):
        try:
            got = w.reducer(state, action)
        except Exception as e:  # noqa: BLE001
            return ("raise", type(e), str(e))
        return "state" if got is state else got

    return check


@pytest.mark.parametrize("make", INSTANCES.values(), ids=INSTANCES.keys())
def test_instance_check_matches_isinstance(instance_check, make):
    action = make()
    # Twice: the second answer may come from what the first learnt about the type.
    assert instance_check(action) == instance_check(action) == python_check(action)


def claims_base():
    def change(target):
        # A class's own __class__ is its metaclass's: a base that claims it comes in by __bases__.
        target.__bases__ = (ClaimsBase,)

    def undo(target):
        target.__bases__ = (Located,)

    return change, undo


def getattribute():
    return (
        lambda target: setattr(target, "__getattribute__", Getattribute.__getattribute__),
        lambda target: delattr(target, "__getattribute__"),
    )


@pytest.mark.parametrize("changes", [claims_base, getattribute], ids=["bases", "__getattribute__"])
@pytest.mark.parametrize("on", ["the class", "its base"])
def test_instance_check_follows_changes_to_the_class(instance_check, changes, on):
    base = type("Mid", (Located,), {})
    cls = type("Leaf", (base,), {})
    action = cls()
    assert instance_check(action) == "state"
    change, undo = changes()
    target = cls if on == "the class" else base
    change(target)
    # Python's own check first: its lookups give the class a new version tag.
    assert python_check(action) == instance_check(action) == "location"
    undo(target)
    assert python_check(action) == instance_check(action) == "state"
