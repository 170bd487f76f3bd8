"""wendle.material.progress.fillgauge as Python sees it: names, the class, alpha(), the
FillGauge constructor and update_progress, and what bad input does to them. The attributes and
binding errors of its functions are in test_frame_functions.py."""

import builtins
import gc
import random
import sys
import types
import weakref
from fractions import Fraction
from types import SimpleNamespace

import pytest
from PySide6.QtCore import QTimer
from PySide6.QtGui import QColor, QPainter
from PySide6.QtWidgets import QApplication, QWidget

import wendle.material.progress.fillgauge as fg
from wendle.material.styles import useTheme

from modules import FILLGAUGE
from standins import Boom, Steps
from tracebacks import SOURCES, all_entries, entries

MODULE = FILLGAUGE
COLOR_NAMES = ["default", "primary", "secondary", "info", "success", "warning", "error"]
INIT = MODULE + ".FillGauge.__init__"
UPDATE = MODULE + ".FillGauge.update_progress"
ALPHA = MODULE + ".alpha"


def theme(**palette):
    """A stand-in theme: palette entries given as name -> main colour, "text" as the
    secondary text colour; only the entries given exist."""
    attrs = {}
    for name, colour in palette.items():
        if name == "text":
            attrs["text"] = SimpleNamespace(secondary=colour)
        else:
            attrs[name] = SimpleNamespace(main=colour)
    return SimpleNamespace(palette=SimpleNamespace(**attrs))


@pytest.fixture
def bare(qapp):
    """An instance whose __init__ has not run, so a failing constructor can be called on it
    and what it left behind inspected."""
    return fg.FillGauge.__new__(fg.FillGauge)


# --- namespace ----------------------------------------------------------------------------

BOUND = [
    ("QWidget", QWidget),
    ("QApplication", QApplication),
    ("QTimer", QTimer),
    ("QPainter", QPainter),
    ("QColor", QColor),
    ("sys", sys),
    ("random", random),
    ("useTheme", useTheme),
]


def test_namespace_holds_the_bound_names():
    # The binding order is checked on a fresh import; tests here rebind and delete names.
    names = {n for n in vars(fg) if not n.startswith("__")}
    assert names == {n for n, _ in BOUND} | {"COLORS", "alpha", "FillGauge"}
    for name, obj in BOUND:
        assert getattr(fg, name) is obj, name


def test_colors_is_a_list_of_the_seven_names():
    assert type(fg.COLORS) is list
    assert fg.COLORS == COLOR_NAMES


def test_fillgauge_class_shape():
    cls = fg.FillGauge
    assert cls.__bases__ == (QWidget,)
    assert type(cls) is type(QWidget)
    assert cls.__module__ == MODULE
    assert cls.__qualname__ == cls.__name__ == "FillGauge"
    assert cls.__doc__ is None
    assert "__orig_bases__" not in vars(cls)
    methods = ["__init__", "update_progress", "paintEvent"]
    assert [n for n in vars(cls) if n in methods] == methods


# --- alpha ----------------------------------------------------------------------------------


class RecordingColor:
    """Stand-in for the module's QColor: records construction and setAlphaF."""

    made = []

    def __init__(self, *args, **kwargs):
        self.args, self.kwargs, self.alphas = args, kwargs, []
        RecordingColor.made.append(self)

    def setAlphaF(self, *args):
        self.alphas.append(args)


@pytest.fixture
def recording_color(monkeypatch):
    RecordingColor.made = []
    monkeypatch.setattr(fg, "QColor", RecordingColor)
    return RecordingColor.made


def test_alpha_returns_a_new_colour_and_leaves_its_input_alone():
    red = QColor(255, 0, 0)
    out = fg.alpha(red, 0.5)
    assert type(out) is QColor and out is not red
    assert out.alphaF() == pytest.approx(0.5, abs=1e-3)
    assert (out.red(), out.green(), out.blue()) == (255, 0, 0)
    assert red.alphaF() == 1.0


@pytest.mark.parametrize(
    "colour, opacity",
    [("#336699", 1), (QColor("#336699"), Fraction(1, 4)), ("#336699", 2.5), ("#336699", True)],
)
def test_alpha_builds_from_the_colour_and_sets_the_converted_opacity(
    recording_color, colour, opacity
):
    out = fg.alpha(colour, opacity)
    assert recording_color == [out]
    assert out.args == (colour,) and out.kwargs == {}
    # Out-of-range values are Qt's business: passed on as they are, as a float.
    assert out.alphas == [(float(opacity),)]
    assert type(out.alphas[0][0]) is float


def test_alpha_with_a_real_colour_name_and_int_opacity():
    out = fg.alpha("#1976d2", 1)
    assert out.name() == "#1976d2" and out.alphaF() == 1.0


def test_alpha_takes_keywords():
    out = fg.alpha(alpha=0.25, color="#ff0000")
    assert out.name() == "#ff0000" and out.alphaF() == pytest.approx(0.25, abs=1e-3)


class BadFloat:
    def __float__(self):
        raise Boom("no float")


@pytest.mark.parametrize(
    "opacity, exc, message",
    [
        ("0.5", TypeError, "must be real number, not str"),
        (None, TypeError, "must be real number, not NoneType"),
        (BadFloat(), Boom, "no float"),
    ],
)
def test_alpha_opacity_conversion_fails_before_any_colour(recording_color, opacity, exc, message):
    with pytest.raises(exc, match=message) as info:
        fg.alpha("#ff0000", opacity)
    assert recording_color == []
    assert entries(info.value) == [(ALPHA, 12)]


class FailingAlphaColor(RecordingColor):
    def setAlphaF(self, *args):
        raise Boom("setAlphaF refused")


def test_alpha_failures_of_qcolor_and_setalphaf_carry_their_lines(monkeypatch):
    with pytest.raises(TypeError) as info:
        fg.alpha(object(), 0.5)
    assert entries(info.value) == [(ALPHA, 14)]

    monkeypatch.setattr(fg, "QColor", FailingAlphaColor)
    with pytest.raises(Boom) as info:
        fg.alpha("#ff0000", 0.5)
    assert entries(info.value) == [(ALPHA, 15)]


def test_alpha_looks_qcolor_up_at_each_call(monkeypatch):
    monkeypatch.delattr(fg, "QColor")
    monkeypatch.delattr(builtins, "QColor", raising=False)
    with pytest.raises(NameError, match=r"^name 'QColor' is not defined$") as info:
        fg.alpha("#ff0000", 0.5)
    assert entries(info.value) == [(ALPHA, 14)]

    # With the module attribute gone, a builtin of that name is used.
    RecordingColor.made = []
    monkeypatch.setattr(builtins, "QColor", RecordingColor, raising=False)
    out = fg.alpha("#ff0000", 0.5)
    assert RecordingColor.made == [out] and out.alphas == [(0.5,)]


class KeepsArgs(Exception):
    """A colour whose construction keeps the call's argument tuple (BaseException's does)."""

    def setAlphaF(self, a):
        pass


class Nested(RecordingColor):
    """A colour whose construction calls alpha() again before it is done."""

    def __init__(self, *args):
        super().__init__(*args)
        self.inner = fg.alpha(("inner",) + args[0], 0.25) if len(args[0]) < 3 else None


def called_through(cls):
    """Not a class but an object whose call makes a cls, handing on its argument tuple."""
    return type("Through", (), {"__call__": staticmethod(cls)})()


@pytest.fixture(params=[lambda cls: cls, called_through], ids=["class", "callable"])
def make(request):
    """The colour as a class and as a callable object: both are called through tp_call."""
    return request.param


def test_alpha_argument_tuples_kept_by_the_colour_stay_its_own(monkeypatch, make):
    monkeypatch.setattr(fg, "QColor", make(KeepsArgs))
    first, second = fg.alpha("red", 0.5), fg.alpha("blue", 0.5)
    assert first.args == ("red",) and second.args == ("blue",)
    assert first.args is not second.args
    # A cycle through a kept tuple is the collector's to find.
    holder = []
    kept = fg.alpha(holder, 0.5)
    holder.append(kept)
    ref = weakref.ref(kept)
    del kept, holder
    gc.collect()
    assert ref() is None


def test_alpha_called_again_while_colouring(recording_color, monkeypatch, make):
    monkeypatch.setattr(fg, "QColor", make(Nested))
    outer = fg.alpha(("x",), 0.5)
    after = fg.alpha(("y",), 0.75)
    assert outer.args == (("x",),) and outer.alphas == [(0.5,)]
    assert outer.inner.args == (("inner", "x"),) and outer.inner.alphas == [(0.25,)]
    assert outer.inner.inner.args == (("inner", "inner", "x"),)
    assert after.args == (("y",),) and after.inner.args == (("inner", "y"),)


# --- argument conversion --------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, exc, message",
    [
        ("50", TypeError, "must be real number, not str"),
        (None, TypeError, "must be real number, not NoneType"),
        (BadFloat(), Boom, "no float"),
    ],
)
def test_value_conversion_fails_first(qapp, theme_calls, value, exc, message):
    # The key is wrong too; the conversion of value comes before the type tests.
    with pytest.raises(exc, match=message) as info:
        fg.FillGauge(1, None, value)
    assert entries(info.value) == [(INIT, 23)]
    assert theme_calls == []


# --- constructor ----------------------------------------------------------------------------


def test_defaults(gauge):
    t = useTheme()
    assert type(gauge.progress) is float and gauge.progress == 0.0
    assert gauge.theme is t
    assert gauge.value_color == t.palette.text.secondary
    assert type(gauge.bg_color) is QColor
    assert gauge.bg_color.rgb() == QColor(t.palette.text.secondary).rgb()
    assert gauge.bg_color.alphaF() == pytest.approx(0.16, abs=1e-3)
    assert (gauge.minimumWidth(), gauge.minimumHeight()) == (300, 5)
    assert gauge.parent() is None
    for timer, interval in ((gauge.progress_timer, 500), (gauge.render_timer, 16)):
        assert type(timer) is QTimer
        assert timer.isActive() and not timer.isSingleShot()
        assert timer.interval() == interval
        assert timer.parent() is None
    assert gauge.progress_timer is not gauge.render_timer


@pytest.mark.parametrize("color", COLOR_NAMES)
def test_colour_names_pick_the_palette_entry(gauges, color):
    palette = useTheme().palette
    expected = palette.text.secondary if color == "default" else getattr(palette, color).main
    # A name built at run time, not the interned literal: names are matched by equality.
    g = gauges(None, "".join(list(color)))
    assert g.value_color == expected
    assert g.bg_color.rgb() == QColor(expected).rgb()


class AsFloat:
    def __float__(self):
        return 3.25


@pytest.mark.parametrize(
    "value, progress",
    [(50, 50.0), (12.5, 12.5), (-7, -7.0), (250, 250.0), (Fraction(1, 2), 0.5), (AsFloat(), 3.25)],
)
def test_starting_value_is_stored_as_a_float(gauges, value, progress):
    g = gauges("k", "primary", value)
    assert type(g.progress) is float and g.progress == progress
    assert g.value_color == useTheme().palette.primary.main


def test_progress_is_a_new_float_even_for_a_float_subclass(gauges):
    class F(float):
        pass

    g = gauges(value=F(2.0))
    assert type(g.progress) is float and g.progress == 2.0


def test_constructor_calls_use_theme_once_without_arguments(gauges, monkeypatch):
    calls = []
    t = theme(text="#010203")
    monkeypatch.setattr(fg, "useTheme", lambda *a, **k: calls.append((a, k)) or t)
    g = gauges()
    assert calls == [((), {})]
    assert g.theme is t and g.value_color == "#010203"


def test_constructor_uses_the_super_it_was_loaded_with(gauges, monkeypatch):
    def broken_super(*args):
        raise Boom("rebound super")

    monkeypatch.setattr(builtins, "super", broken_super)
    g = gauges()
    assert g.minimumWidth() == 300


def test_timers_are_wired_to_the_slots(gauge, monkeypatch):
    steps = Steps(4.0)
    monkeypatch.setattr(fg, "random", steps)
    gauge.progress_timer.timeout.emit()
    assert gauge.progress == 4.0 and steps.calls == [(0, 10)]


def raising(*args, **kwargs):
    raise Boom("stand-in refused")


class HostileContainer:
    def __contains__(self, item):
        raise Boom("membership refused")


CONSTRUCTOR_FAILURES = [
    # (color, module attributes rebound, exception, line, attributes present, absent)
    ("nope", {}, AttributeError, 40, ["progress", "theme"], ["value_color", "bg_color"]),
    ("default", {"useTheme": raising}, Boom, 33, ["progress"], ["theme"]),
    (
        "default",
        {"useTheme": lambda: theme(primary="#000001")},
        AttributeError,
        36,
        ["theme"],
        ["value_color"],
    ),
    (
        "default",
        {"useTheme": lambda: SimpleNamespace()},
        AttributeError,
        36,
        ["theme"],
        ["value_color"],
    ),
    (
        "primary",
        {"useTheme": lambda: theme(text="#000001")},
        AttributeError,
        38,
        ["theme"],
        ["value_color"],
    ),
    ("primary", {"COLORS": HostileContainer()}, Boom, 37, ["theme"], ["value_color"]),
    ("primary", {"alpha": raising}, Boom, 40, ["value_color"], ["bg_color"]),
    ("default", {"QTimer": raising}, Boom, 44, ["bg_color"], []),
]


@pytest.mark.parametrize("color, rebound, exc, line, present, absent", CONSTRUCTOR_FAILURES)
def test_a_failing_step_keeps_the_earlier_ones(
    bare, monkeypatch, color, rebound, exc, line, present, absent
):
    for name, value in rebound.items():
        monkeypatch.setattr(fg, name, value)
    with pytest.raises(exc) as info:
        fg.FillGauge.__init__(bare, None, color, 42)
    assert entries(info.value) == [(INIT, line)]
    # Still a working QWidget with its minimum size; nothing after the failing step ran.
    assert isinstance(bare, QWidget)
    assert (bare.minimumWidth(), bare.minimumHeight()) == (300, 5)
    bare.resize(320, 6)
    assert (bare.width(), bare.height()) == (320, 6)
    assert bare.progress == 42.0
    for name in present:
        assert hasattr(bare, name), name
    for name in absent + ["progress_timer", "render_timer"]:
        assert not hasattr(bare, name), name


@pytest.fixture
def colors():
    """The module's COLORS list, restored in place afterwards."""
    saved = list(fg.COLORS)
    yield fg.COLORS
    fg.COLORS[:] = saved


def test_colors_is_read_by_each_later_constructor(bare, gauges, colors, monkeypatch):
    monkeypatch.setattr(fg, "useTheme", lambda: theme(text="#111111", accent="#123456"))
    with pytest.raises(AttributeError) as info:
        gauges(color="accent")
    assert entries(info.value) == [(INIT, 40)]

    colors.append("accent")
    g = gauges(color="accent")
    assert g.value_color == "#123456"
    assert fg.COLORS is colors

    # A listed name the theme lacks now fails in the palette lookup instead.
    colors.append("missing")
    with pytest.raises(AttributeError) as info:
        fg.FillGauge.__init__(bare, color="missing")
    assert entries(info.value) == [(INIT, 38)]


def test_constructor_accepts_str_and_none_keys(gauges):
    assert gauges(key="k").progress == 0.0
    assert gauges(key=None).progress == 0.0


# --- update_progress ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "start, step, stored",
    [
        (95.0, 5.0, 100.0),  # exactly 100 is kept
        (95.0, 5.5, 0),  # past 100: the int 0, the sum is dropped
        (250.0, 0.0, 0),
        (0, 3.0, 3.0),  # from the int 0 of a reset, floats again
        (-20.0, 7.5, -12.5),
        (100.0, 0.0, 100.0),
    ],
)
def test_update_progress_steps(gauge, monkeypatch, start, step, stored):
    steps = Steps(step)
    monkeypatch.setattr(fg, "random", steps)
    gauge.progress = start
    assert gauge.update_progress() is None
    assert gauge.progress == stored and type(gauge.progress) is type(stored)
    assert steps.calls == [(0, 10)]
    assert [type(a) for a in steps.calls[0]] == [int, int]


def test_update_progress_adds_then_adds_in_place(gauge, monkeypatch):
    log = []

    class Tracked:
        def __add__(self, other):
            log.append(("add", other))
            return 99.0 + other

        def __iadd__(self, other):
            log.append(("iadd", other))
            return "stored"

    steps = Steps(1.0)
    monkeypatch.setattr(fg, "random", steps)
    gauge.progress = Tracked()
    gauge.update_progress()
    assert log == [("add", 1.0), ("iadd", 1.0)]
    assert gauge.progress == "stored"
    assert steps.calls == [(0, 10)]  # one step for both


class HostileTruth:
    def __gt__(self, other):
        return self

    def __bool__(self):
        raise Boom("no truth")


class AddsToHostile:
    def __add__(self, other):
        return HostileTruth()


class RaisingAdd:
    def __add__(self, other):
        raise Boom("no add")


@pytest.mark.parametrize(
    "progress, exc",
    [("abc", TypeError), (None, TypeError), (RaisingAdd(), Boom), (AddsToHostile(), Boom)],
)
def test_update_progress_failure_keeps_progress(gauge, monkeypatch, progress, exc):
    steps = Steps(1.0)
    monkeypatch.setattr(fg, "random", steps)
    gauge.progress = progress
    with pytest.raises(exc) as info:
        gauge.update_progress()
    assert entries(info.value) == [(UPDATE, 56)]
    assert steps.calls == [(0, 10)]
    assert gauge.progress is progress
    assert isinstance(gauge, QWidget) and gauge.width() > 0


def test_update_progress_random_failure_is_line_55(gauge, monkeypatch):
    monkeypatch.setattr(fg, "random", SimpleNamespace(uniform=raising))
    with pytest.raises(Boom) as info:
        gauge.update_progress()
    assert entries(info.value) == [(UPDATE, 55)]
    assert gauge.progress == 0.0


class UniformProperty(types.ModuleType):
    @property
    def uniform(self):
        return lambda low, high: 3.0


def module_with(kind):
    """A module in place of `random` whose uniform gives 3.0, found the way `kind` says."""
    if kind == "subclass":  # a property of the module's type, ahead of its dict
        m = UniformProperty("stand_in")
        m.__dict__["uniform"] = lambda low, high: 9.0
        return m
    m = types.ModuleType("stand_in")
    if kind == "getattr":  # only the module's __getattr__ knows it
        m.__getattr__ = lambda name: (lambda low, high: 3.0) if name == "uniform" else None
    else:
        m.uniform = lambda low, high: 3.0
    return m


@pytest.mark.parametrize("kind", ["dict", "getattr", "subclass"])
def test_update_progress_reads_the_module_attribute_at_each_call(gauge, monkeypatch, kind):
    module = module_with(kind)
    monkeypatch.setattr(fg, "random", module)
    gauge.update_progress()
    assert gauge.progress == 3.0
    # Rebound in the module between two calls: the second call reads the new one.
    if kind != "subclass":
        module.uniform = lambda low, high: 4.0
        gauge.update_progress()
        assert gauge.progress == 7.0


# --- hostile theme colours ------------------------------------------------------------------


class HostileColour:
    def __eq__(self, other):
        raise Boom("no comparison")

    __hash__ = object.__hash__

    def __repr__(self):
        raise Boom("no repr")


@pytest.mark.parametrize("colour", [object(), HostileColour(), b"#ff0000", [255, 0, 0]])
def test_hostile_theme_colour_fails_in_alpha_and_leaves_a_valid_widget(bare, monkeypatch, colour):
    monkeypatch.setattr(fg, "useTheme", lambda: theme(text=colour))
    with pytest.raises(TypeError) as info:
        fg.FillGauge.__init__(bare)
    # The constructor's entry, then alpha's, innermost last.
    assert entries(info.value) == [(INIT, 40), (ALPHA, 14)]
    assert bare.value_color is colour
    assert not hasattr(bare, "bg_color")
    assert isinstance(bare, QWidget) and bare.minimumWidth() == 300


def test_traceback_entries_point_into_the_module(qapp):
    with pytest.raises(AttributeError) as info:
        fg.FillGauge(color="nope")
    assert entries(info.value, globals=vars(fg)) == [(INIT, 40)]
    # The innermost entry: a native function shows through nothing else.
    assert all_entries(info.value)[-1] == (INIT, 40, SOURCES[MODULE])
