"""FillGauge on screen: the pixels it paints, what paintEvent hands the painter, and its two
timers firing in a running Qt event loop."""

import weakref

import pytest
from PySide6.QtGui import QColor, QPainter
from PySide6.QtWidgets import QWidget

import wendle.material.progress.fillgauge as fg

from standins import Boom, Steps
from tracebacks import entries, walk

PAINT = "wendle.material.progress.fillgauge.FillGauge.paintEvent"


def track_colour(gauge):
    """What bg_color looks like over the same background an unpainted widget grabs with."""
    plain = QWidget()
    plain.resize(gauge.size())
    image = plain.grab().toImage()
    painter = QPainter(image)
    painter.fillRect(0, 0, image.width(), image.height(), gauge.bg_color)
    painter.end()
    return image.pixel(0, 0)


# (width, height, progress, last column + 1 of the value bar). The float width is cut to an
# integer on its way into Qt, so 99.9 and 150.5 pixels paint 99 and 150 columns.
PIXELS = [
    (300, 5, 0.0, 0),
    (300, 5, 0, 0),
    (300, 5, 50.0, 150),
    (301, 5, 50.0, 150),
    (300, 5, 33.3, 99),
    (301, 5, 99.9, 300),
    (300, 5, 100.0, 300),
    (300, 5, 150, 300),
    (300, 5, -10, 0),
    (320, 12, 25.0, 80),
]


@pytest.mark.parametrize("color", ["default", "primary"])
@pytest.mark.parametrize("width, height, progress, bar_end", PIXELS)
def test_pixels(gauges, color, width, height, progress, bar_end):
    g = gauges(color=color)
    g.resize(width, height)
    g.progress = progress
    image = g.grab().toImage()
    assert (image.width(), image.height()) == (width, height)

    bar = QColor(g.value_color).rgb()
    track = track_colour(g)
    assert track != bar
    expected = [bar] * bar_end + [track] * (width - bar_end)
    for y in range(height):
        assert [image.pixel(x, y) for x in range(width)] == expected, f"row {y}"


class RecordingPainter:
    """Stand-in for the module's QPainter: logs what it is asked to do."""

    Antialiasing = object()
    log = []
    alive = []

    def __init__(self, *args):
        RecordingPainter.log.append(("QPainter", args))
        RecordingPainter.alive.append(weakref.ref(self))

    def setRenderHint(self, *args):
        RecordingPainter.log.append(("setRenderHint", args))

    def fillRect(self, *args):
        RecordingPainter.log.append(("fillRect", args))


@pytest.fixture
def painter_log(monkeypatch):
    RecordingPainter.log = []
    RecordingPainter.alive = []
    monkeypatch.setattr(fg, "QPainter", RecordingPainter)
    yield RecordingPainter.log
    # The handler never keeps its painter: dropping it is what ends painting.
    assert all(ref() is None for ref in RecordingPainter.alive)


@pytest.mark.parametrize(
    "width, progress, value_width",
    [(301, 50.0, 150.5), (300, 100.0, 300.0), (300, 0, 0.0), (300, 150, 450.0), (300, -10, -30.0)],
)
def test_paint_event_hands_the_painter_unclamped_float_widths(
    gauges, painter_log, width, progress, value_width
):
    g = gauges()
    g.resize(width, 5)
    g.progress = progress
    assert g.paintEvent(None) is None
    assert painter_log == [
        ("QPainter", (g,)),
        ("setRenderHint", (RecordingPainter.Antialiasing,)),
        ("fillRect", (0, 0, width, 5, g.bg_color)),
        ("fillRect", (0, 0, value_width, 5, g.value_color)),
    ]
    track, bar = painter_log[2][1], painter_log[3][1]
    assert [type(a) for a in track[:4]] == [int] * 4
    assert type(bar[2]) is float
    assert track[4] is g.bg_color and bar[4] is g.value_color


class RaisingDivide:
    def __truediv__(self, other):
        raise Boom("no division")


def drop(name):
    def mutate(g):
        delattr(g, name)

    return mutate


def set_progress(value):
    def mutate(g):
        g.progress = value

    return mutate


PAINT_FAILURES = [
    # (what breaks, exception, line, fills done before the failure)
    (drop("bg_color"), AttributeError, 68, 0),
    (set_progress("abc"), TypeError, 71, 1),
    (set_progress(None), TypeError, 71, 1),
    (set_progress(RaisingDivide()), Boom, 71, 1),
    (drop("value_color"), AttributeError, 72, 1),
]


@pytest.mark.parametrize("mutate, exc, line, fills", PAINT_FAILURES)
def test_paint_event_failures(gauges, painter_log, mutate, exc, line, fills):
    g = gauges()
    g.resize(300, 5)
    mutate(g)
    with pytest.raises(exc) as info:
        g.paintEvent(None)
    assert entries(info.value) == [(PAINT, line)]
    done = [args for what, args in painter_log if what == "fillRect"]
    assert len(done) == fills
    if fills:
        assert done[0] == (0, 0, 300, 5, g.bg_color)
    # The painter is gone even while the exception is still held: the entry shows the other
    # locals bound, but not the painter.
    assert all(ref() is None for ref in RecordingPainter.alive)
    (shown,) = [
        tb.tb_frame.f_locals for tb in walk(info.value) if tb.tb_frame.f_code.co_name == PAINT
    ]
    assert list(shown) == ["self", "event", "w", "h"] + (["value_width"] if line == 72 else [])
    assert isinstance(g, QWidget) and g.width() == 300


class MissingAttribute(AttributeError):
    pass


def preset_obj():
    exc = AttributeError("gone")
    exc.obj = "preset"
    return exc


# What a failing read raises: the interpreter tells an AttributeError that names neither an
# attribute nor an object which read failed; any other is left as raised.
READ_ERRORS = {
    "AttributeError": lambda: AttributeError("gone"),
    "a subclass": lambda: MissingAttribute("gone"),
    "name given": lambda: AttributeError("gone", name="other"),
    "obj given": preset_obj,
    "not an AttributeError": lambda: Boom("gone"),
}


@pytest.mark.parametrize("attribute", ["width", "bg_color"], ids=["method call", "attribute"])
@pytest.mark.parametrize("make", READ_ERRORS.values(), ids=READ_ERRORS.keys())
def test_a_failed_read_tells_its_error_what_python_tells_it(gauges, painter_log, attribute, make):
    gauges()

    class StandIn:
        def __getattr__(self, name):
            if name == attribute:
                raise make()
            return {"width": lambda: 300, "height": lambda: 5}[name]

    def told(read):
        stand_in = StandIn()
        with pytest.raises(Exception) as info:
            read(stand_in)
        exc = info.value
        obj = getattr(exc, "obj", "-")
        shown = "stand-in" if obj is stand_in else obj
        return type(exc), str(exc), getattr(exc, "name", "-"), shown

    python = told((lambda o: o.width()) if attribute == "width" else (lambda o: o.bg_color))
    assert told(lambda o: fg.FillGauge.paintEvent(o, None)) == python
    if make is READ_ERRORS["AttributeError"]:
        assert python[2:] == (attribute, "stand-in")


def test_paint_event_reads_qpainter_at_each_call(gauges, monkeypatch):
    g = gauges()
    monkeypatch.delattr(fg, "QPainter")
    with pytest.raises(NameError, match=r"^name 'QPainter' is not defined$") as info:
        g.paintEvent(None)
    assert entries(info.value) == [(PAINT, 64)]

    def refuse(*args):
        raise Boom("no painter")

    monkeypatch.setattr(fg, "QPainter", refuse, raising=False)
    with pytest.raises(Boom) as info:
        g.paintEvent(None)
    assert entries(info.value) == [(PAINT, 64)]


# --- a running event loop -------------------------------------------------------------------


def test_progress_timer_keeps_stepping(gauges, qtbot, monkeypatch):
    monkeypatch.setattr(fg, "random", Steps(1.0))
    g = gauges()
    g.show()
    qtbot.waitUntil(lambda: g.progress >= 2.0, timeout=5000)
    assert g.progress_timer.isActive()


def test_progress_timer_resets_a_value_above_100(gauges, qtbot):
    g = gauges(value=250)
    assert g.progress == 250.0 and type(g.progress) is float
    qtbot.waitUntil(lambda: g.progress != 250.0, timeout=5000)
    assert g.progress == 0 and type(g.progress) is int


def test_real_random_steps_stay_between_0_and_10(gauges, qtbot):
    g = gauges(value=10.0)
    seen = [g.progress]
    # Sampled in between ticks; every change must be a step of 0..10 from the last value.
    qtbot.waitUntil(lambda: seen.append(g.progress) or len(set(seen)) >= 3, timeout=5000)
    values = list(dict.fromkeys(seen))
    for before, after in zip(values, values[1:], strict=False):
        assert 0 <= after - before <= 10


@pytest.fixture
def paint_count(monkeypatch):
    """Counts the painters paintEvent makes, with the real QPainter doing the work."""
    count = [0]

    class CountingPainter(QPainter):
        def __init__(self, device):
            count[0] += 1
            super().__init__(device)

    monkeypatch.setattr(fg, "QPainter", CountingPainter)
    return count


def test_render_timer_repaints_continuously(gauges, qtbot, paint_count):
    g = gauges()
    g.show()
    qtbot.waitExposed(g)
    start = paint_count[0]
    # Nothing else asks for a repaint: the 16 ms timer alone brings these.
    qtbot.waitUntil(lambda: paint_count[0] >= start + 10, timeout=5000)


def test_render_timer_is_wired_to_update(gauges, qtbot, paint_count):
    g = gauges()
    g.progress_timer.stop()
    g.render_timer.stop()
    g.show()
    qtbot.waitExposed(g)
    qtbot.wait(50)
    start = paint_count[0]
    g.render_timer.timeout.emit()
    qtbot.waitUntil(lambda: paint_count[0] > start, timeout=5000)
