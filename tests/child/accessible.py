"""The children of tests/test_fillgauge_accessible.py: what Qt's accessibility sees of gauges
in a process of its own, with accessibility active on the offscreen platform."""

import gc
import sys
import weakref

from child import report

# Value changes that reached Qt, seen by wrapping QAccessible.updateAccessibility before the
# gauge's module is loaded: (object name, value).
ANNOUNCED = []


def observe_updates():
    """Wraps QAccessible.updateAccessibility (the real one still runs) and makes the
    application, with accessibility active."""
    from PySide6.QtGui import QAccessible
    from PySide6.QtWidgets import QApplication

    real = QAccessible.updateAccessibility

    def recording(event):
        if event.type() == QAccessible.Event.ValueChanged:
            ANNOUNCED.append((event.object().objectName(), event.value()))
        return real(event)

    QAccessible.updateAccessibility = recording
    app = QApplication([])
    QAccessible.setActive(True)
    return app


def ticks(gauge, n=1):
    """Runs the event loop until the gauge's render timer has fired n more times; what was
    announced by the end of each tick."""
    from PySide6.QtCore import QEventLoop

    seen = []
    loop = QEventLoop()

    def tick():
        seen.append(list(ANNOUNCED))
        if len(seen) == n:
            loop.quit()

    gauge.render_timer.timeout.connect(tick)
    loop.exec()
    gauge.render_timer.timeout.disconnect(tick)
    return seen


def announcements():
    """Each way the progress changes: the progress after it, and what had been announced by
    the end of the render tick right after it."""
    observe_updates()
    from PySide6.QtCore import SIGNAL
    from PySide6.QtGui import QAccessible

    from wendle.material.progress.fillgauge import FillGauge

    gauge = FillGauge(value=10)
    gauge.setObjectName("g")
    gauge.progress_timer.stop()
    QAccessible.queryAccessibleInterface(gauge)
    out = {"active": QAccessible.isActive()}

    def step(name, change):
        ANNOUNCED.clear()
        change()
        out[name] = [gauge.progress, ticks(gauge)[0]]

    step("unchanged", lambda: None)
    step("set directly", lambda: setattr(gauge, "progress", 50))
    step("update_progress", gauge.update_progress)
    step("past 100", lambda: setattr(gauge, "progress", 150))
    step("further past 100", lambda: setattr(gauge, "progress", 170))
    step("below 0", lambda: setattr(gauge, "progress", -5))
    step("back to 0", lambda: setattr(gauge, "progress", 0))

    timeout = SIGNAL("timeout()")
    out["receivers active"] = gauge.render_timer.receivers(timeout)
    QAccessible.setActive(False)
    ANNOUNCED.clear()
    gauge.progress = 30
    ticks(gauge, 2)
    out["inactive"] = [list(ANNOUNCED), gauge.render_timer.receivers(timeout)]
    # Back on: the first question an assistive technology asks starts the following again.
    QAccessible.setActive(True)
    QAccessible.queryAccessibleInterface(gauge).text(QAccessible.Text.Value)
    step("active again", lambda: setattr(gauge, "progress", 35))
    report(out)


def destroyed_gauges(count):
    """count gauges made, asked for their interface and destroyed in the ways an application
    destroys widgets; what of their interfaces is left, and whether it goes with the
    application. Beside them, as many plain widgets behind a factory that keeps nothing
    itself, which shows what PySide6 holds of any Python factory's interfaces."""
    app = observe_updates()
    from PySide6.QtCore import QCoreApplication, QEvent
    from PySide6.QtGui import QAccessible
    from PySide6.QtWidgets import QAccessibleWidget, QWidget
    from shiboken6 import Shiboken

    from wendle.material.progress import _accessible
    from wendle.material.progress.fillgauge import FillGauge

    class Plain(QWidget):
        pass

    QAccessible.installFactory(
        lambda name, obj: QAccessibleWidget(obj) if isinstance(obj, Plain) else None
    )

    class Sub(FillGauge):
        pass

    gauges, plains, ids, ours = [], [], [], []
    parent = QWidget()
    for i in range(count):
        kind = i % 3
        g = (FillGauge if i % 2 else Sub)(value=i % 101)
        if kind == 2:
            g.setParent(parent)
        iface = QAccessible.queryAccessibleInterface(g)
        ids.append(QAccessible.uniqueId(iface))
        gauges.append(weakref.ref(iface))
        ours.append(weakref.ref(iface.tracker))
        ours.append(weakref.ref(iface.tracker.value))
        if kind == 1:
            g.deleteLater()
        del g, iface
        p = Plain()
        plains.append(weakref.ref(QAccessible.queryAccessibleInterface(p)))
        del p
    parent.deleteLater()
    del parent
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    gc.collect()

    left = [r() for r in gauges if r() is not None]
    out = {
        "resolvable ids": sum(QAccessible.accessibleInterface(i) is not None for i in ids),
        "trackers and values alive": sum(r() is not None for r in ours),
        "wrappers left": len(left),
        "any valid": any(Shiboken.isValid(w) for w in left),
        # Its class, its emptied slot and an empty instance dict, nothing of the gauge's.
        "holding nothing": all(
            o is type(w) or o is None or o == {} for w in left for o in gc.get_referents(w)
        ),
        "plain wrappers left": sum(r() is not None for r in plains),
        "tracker classes alive": sum(
            type(o).__name__ == "Tracker" and type(o).__module__ == _accessible.__name__
            for o in gc.get_objects()
        ),
    }
    del left
    app.shutdown()
    del app
    gc.collect()
    out["after the application"] = [
        sum(r() is not None for r in gauges),
        sum(r() is not None for r in plains),
    ]
    report(out)


def other_widgets():
    """Role, value and text of Qt's own widgets' interfaces, before and after the gauge's
    module is loaded (each time on new widgets)."""
    observe_updates()
    from PySide6.QtGui import QAccessible
    from PySide6.QtWidgets import QLabel, QProgressBar, QPushButton, QSlider, QWidget

    class Mine(QWidget):
        pass

    def read():
        made = [QProgressBar(), QLabel("label"), QPushButton("push"), QSlider(), QWidget()]
        made += [Mine()]
        made[0].setValue(42)
        rows = []
        for w in made:
            iface = QAccessible.queryAccessibleInterface(w)
            value = iface.valueInterface()
            rows.append(
                [
                    type(iface).__name__,
                    iface.role().name,
                    iface.text(QAccessible.Text.Value),
                    iface.text(QAccessible.Text.Name),
                    None if value is None else value.currentValue(),
                ]
            )
        return rows

    before = read()
    import wendle.material.progress.fillgauge  # noqa: F401

    report([before, read()])


def installs():
    """How many factories importing the gauge's module installs, across two imports of it and
    reloads of its package and of the styles."""
    import importlib

    from PySide6.QtGui import QAccessible

    calls = []
    real = QAccessible.installFactory

    def counting(factory):
        calls.append(factory)
        return real(factory)

    QAccessible.installFactory = counting
    import wendle.material.progress as package
    import wendle.material.styles as styles

    importlib.import_module("wendle.material.progress.fillgauge")
    del sys.modules["wendle.material.progress.fillgauge"]
    importlib.import_module("wendle.material.progress.fillgauge")
    importlib.reload(package)
    importlib.reload(styles)
    importlib.import_module("wendle.material.progress.fillgauge")
    report(len(calls))
