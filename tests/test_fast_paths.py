"""The frame's fast paths against Python's own operations. The progress arithmetic gives
exactly what Python's operators give, for every kind of number a caller may store in
`progress`: floats of any value, small and huge ints, bools, float subclasses and other
number types; push's cut of a field out of an exact str gives what split() and indexing
give."""

import math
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
