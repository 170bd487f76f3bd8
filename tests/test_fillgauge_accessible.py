"""What Qt's accessibility reads of a FillGauge: a progress bar with the gauge's value, its
changes announced while accessibility is active, nothing left once a gauge is destroyed,
nothing changed for other widgets, and the gauge made from a Qt Designer form."""

from pathlib import Path

import pytest
from PySide6.QtGui import QAccessible, QColor
from PySide6.QtWidgets import QProgressBar

from wendle.material.progress.fillgauge import FillGauge

ROOT = Path(__file__).resolve().parent.parent

Text = QAccessible.Text


class Sub(FillGauge):
    pass


@pytest.fixture
def active(qapp):
    QAccessible.setActive(True)
    yield
    QAccessible.setActive(False)


def reading(widget):
    """(role, (current, minimum, maximum), value text) of the widget's interface."""
    iface = QAccessible.queryAccessibleInterface(widget)
    value = iface.valueInterface()
    numbers = (value.currentValue(), value.minimumValue(), value.maximumValue())
    return iface.role(), numbers, iface.text(Text.Value)


# progress -> (current value, value text)
VALUES = {
    0: (0.0, "0"),
    42: (42.0, "42"),
    42.7: (42.7, "43"),
    42.5: (42.5, "43"),  # halves round up, as Qt rounds
    100: (100.0, "100"),
    150: (100.0, "100"),
    -5: (0.0, "0"),
    float("nan"): (0.0, "0"),
}


def stopped(gauge):
    gauge.progress_timer.stop()
    gauge.render_timer.stop()
    return gauge


@pytest.mark.parametrize("cls", [FillGauge, Sub])
@pytest.mark.parametrize("progress", VALUES)
def test_a_gauge_reads_as_a_progress_bar_with_its_value(active, qtbot, cls, progress):
    gauge = stopped(cls(value=progress))
    qtbot.addWidget(gauge)
    current, text = VALUES[progress]
    role, numbers, value_text = reading(gauge)
    assert (role, numbers, value_text) == (QAccessible.Role.ProgressBar, (current, 0, 100), text)
    assert type(numbers[0]) is float
    # Where a QProgressBar can hold the value, it reads the same.
    if current == int(current) and current == progress:
        bar = QProgressBar()
        bar.setValue(int(current))
        assert reading(bar) == (role, numbers, value_text)


def test_a_direct_set_is_read_at_once(active, gauge):
    gauge.progress_timer.stop()
    iface = QAccessible.queryAccessibleInterface(gauge)
    gauge.progress = 61.2
    assert (iface.valueInterface().currentValue(), iface.text(Text.Value)) == (61.2, "61")


def test_names_are_the_widgets_own(active, gauge):
    iface = QAccessible.queryAccessibleInterface(gauge)
    assert (iface.text(Text.Name), iface.text(Text.Description)) == ("", "")
    gauge.setAccessibleName("Upload")
    gauge.setAccessibleDescription("How much of the file has been sent")
    assert iface.text(Text.Name) == "Upload"
    assert iface.text(Text.Description) == "How much of the file has been sent"
    assert iface.object() is gauge and iface.isValid()


def test_each_change_is_announced_by_the_next_render_tick(fresh):
    out = fresh.json("from child import accessible\naccessible.announcements()\n")
    progress, announced = out.pop("update_progress")
    expected = {
        "unchanged": [10.0, []],
        "set directly": [50, [["g", 50.0]]],
        "past 100": [150, [["g", 100.0]]],
        "further past 100": [170, []],  # still 100 once clamped
        "below 0": [-5, [["g", 0.0]]],
        "back to 0": [0, []],
        # update() and the layer's follower
        "receivers active": 2,
        # Nothing announced, and the follower gone after the tick that saw it inactive.
        "inactive": [[], 1],
        "active again": [35, [["g", 35.0]]],
    }
    if out.pop("active"):
        assert announced == [["g", progress]] and progress != 50
    else:
        # Qt 6.8 tells accessibility active only where the platform has a bridge for it,
        # which offscreen has not, whatever setActive says: then nothing runs at all.
        assert announced == []
        for name in ("set directly", "past 100", "below 0", "active again"):
            expected[name][1] = []
        expected["receivers active"] = 1
    assert out == expected


def test_destroyed_gauges_leave_no_interface_behind(fresh):
    out = fresh.json("from child import accessible\naccessible.destroyed_gauges(1000)\n")
    assert out == {
        "resolvable ids": 0,
        "trackers and values alive": 0,
        "tracker classes alive": 0,
        # PySide6 keeps each interface a Python factory returns until the application goes,
        # a factory that keeps nothing itself included: one empty wrapper per gauge.
        "wrappers left": 1000,
        "plain wrappers left": 1000,
        "any valid": False,
        "holding nothing": True,
        "after the application": [0, 0],
    }


def test_interfaces_an_application_holds_to_its_exit_free_cleanly(fresh):
    # The debug allocator scribbles over freed memory, so a reference into a gauge that the
    # exit freed shows up as a crash rather than passing unseen.
    code = """
    from PySide6.QtGui import QAccessible
    from PySide6.QtWidgets import QApplication
    from wendle.material.progress.fillgauge import FillGauge

    app = QApplication([])
    gauge = FillGauge(value=42)
    iface = QAccessible.queryAccessibleInterface(gauge)
    value = iface.valueInterface()
    print(value.currentValue())
    """
    proc = fresh(code, env={"PYTHONMALLOC": "debug"})
    assert (proc.stdout, proc.stderr) == ("42.0\n", "")


def test_other_widgets_read_as_before_the_gauges_module_loaded(fresh):
    before, after = fresh.json("from child import accessible\naccessible.other_widgets()\n")
    assert after == before
    assert [row[1] for row in before] == [
        "ProgressBar",
        "StaticText",
        "Button",
        "Slider",
        "Client",
        "Client",
    ]


def test_the_factory_is_installed_once(fresh):
    assert fresh.json("from child import accessible\naccessible.installs()\n") == 1


def test_a_designer_form_makes_gauges_that_animate_and_are_accessible(active, qtbot, monkeypatch):
    monkeypatch.syspath_prepend(str(ROOT))
    from demo.designer import DesignerGauge, load

    form = load()
    qtbot.addWidget(form)
    gauges = form.findChildren(DesignerGauge)
    try:
        assert [(g.objectName(), g.parent() is form) for g in gauges] == [
            ("upload", True),
            ("check", True),
        ]
        form.show()
        upload = gauges[0]
        qtbot.waitUntil(lambda: upload.progress > 1, timeout=5000)
        image = upload.grab().toImage()
        middle = image.height() // 2
        assert image.pixelColor(0, middle) == QColor(upload.value_color)
        assert image.pixelColor(image.width() - 1, middle) != QColor(upload.value_color)

        iface = QAccessible.queryAccessibleInterface(upload)
        assert iface.role() == QAccessible.Role.ProgressBar
        assert iface.text(Text.Name) == "Upload"
        assert iface.text(Text.Description) == "How much of the file has been sent"
        assert iface.valueInterface().currentValue() == min(upload.progress, 100.0)
    finally:
        for g in gauges:
            stopped(g)
