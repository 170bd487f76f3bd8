"""What assistive technology reads of a ``FillGauge``: a progress bar with its value.

``wendle.material.styles``, which the gauge's module imports while it loads, imports this
layer; the layer then waits for the import system to bind the loaded module on its package,
and at that moment installs one accessibility factory, once. The factory answers for
``FillGauge`` and its subclasses and for no other object. A gauge's interface has the role
``ProgressBar``, a value interface (the progress clamped to 0..100, as a float, between 0 and
100) and that value, rounded, as its ``Value`` text. While accessibility is active it follows
the gauge's render timer and announces each change of the clamped progress; while it is
inactive nothing of this runs.

Importing this module imports no Qt, and it runs no import statement while the gauge's module
is being bound, so that the gauge's import goes as it would without it (whatever
``builtins.__import__`` has become).
"""

import sys
import weakref
from importlib import import_module
from types import ModuleType
from typing import TYPE_CHECKING, cast

if TYPE_CHECKING:
    from collections.abc import Callable

    from PySide6.QtCore import QObject, QTimer
    from PySide6.QtGui import (
        QAccessible,
        QAccessibleInterface,
        QAccessibleValueChangeEvent,
        QAccessibleValueInterface,
    )
    from PySide6.QtWidgets import QAccessibleWidget
    from shiboken6 import Shiboken

    from wendle.material.progress.fillgauge import FillGauge


_PACKAGE = __name__.rpartition(".")[0]


class _Package(ModuleType):
    # The import system sets each submodule on its package once the submodule has loaded:
    # the one hook that sees the gauge's module complete without wrapping any import.
    def __setattr__(self, name: str, value: object) -> None:
        super().__setattr__(name, value)
        if name == "fillgauge" and isinstance(value, ModuleType):
            if value.__name__ == f"{_PACKAGE}.fillgauge":
                _attach(value)


sys.modules[_PACKAGE].__class__ = _Package

_attached = False


def _attach(module: ModuleType) -> None:
    """Install the gauges' accessibility factory; the first call does, later ones do nothing.

    The gauge's module has just imported Qt; the classes are fetched with ``import_module``,
    which leaves ``builtins.__import__`` alone.
    """
    global _attached
    if _attached:
        return
    core, gui = import_module("PySide6.QtCore"), import_module("PySide6.QtGui")
    # The annotations above give these names their types; at run time they are bound here.
    globals().update(
        QObject=core.QObject,
        QTimer=core.QTimer,
        QAccessible=gui.QAccessible,
        QAccessibleInterface=gui.QAccessibleInterface,
        QAccessibleValueChangeEvent=gui.QAccessibleValueChangeEvent,
        QAccessibleValueInterface=gui.QAccessibleValueInterface,
        QAccessibleWidget=import_module("PySide6.QtWidgets").QAccessibleWidget,
        Shiboken=import_module("shiboken6.Shiboken"),
    )
    gui.QAccessible.installFactory(_factory(module.FillGauge))
    _attached = True


def clamped(progress: float) -> float:
    """The progress as the value interface gives it: a float from 0 to 100."""
    try:
        value = float(progress)
    except (TypeError, ValueError, OverflowError):  # an application's own value; never raise
        return 0.0
    if not value >= 0.0:  # NaN too
        return 0.0
    return 100.0 if value > 100.0 else value


def value_text(value: float) -> str:
    """The value text of a clamped value: the nearest whole number, halves up, as Qt rounds."""
    return str(int(value + 0.5))


def _no_gauge() -> None:
    """The gauge of an interface whose gauge is destroyed."""
    return None


def _factory(
    gauge_class: "type[FillGauge]",
) -> "Callable[[str, QObject], QAccessibleInterface | None]":
    role = QAccessible.Role.ProgressBar
    value_text_kind = QAccessible.Text.Value
    value_kind = QAccessible.InterfaceType.ValueInterface

    class Value(QAccessibleValueInterface):
        """The value interface of one gauge; it holds the gauge weakly."""

        __slots__ = ("gauge",)

        def __init__(self, gauge: "Callable[[], FillGauge | None]") -> None:
            super().__init__()
            self.gauge = gauge

        def currentValue(self) -> float:
            gauge = self.gauge()
            return 0.0 if gauge is None else clamped(gauge.progress)

        def minimumValue(self) -> float:
            return 0.0

        def maximumValue(self) -> float:
            return 100.0

        def minimumStepSize(self) -> float:
            return 0.0  # any value between the bounds can be shown

        def setCurrentValue(self, value: object) -> None:
            pass  # read only, as a progress bar is

    class Tracker:
        """The layer's state for one living gauge: its value interface, the value last
        announced, and the render timer it follows while accessibility is active."""

        # PySide6 holds the instance of a connected method weakly.
        __slots__ = ("gauge", "value", "value_address", "last", "timer", "__weakref__")

        def __init__(self, gauge: "FillGauge") -> None:
            self.gauge: "Callable[[], FillGauge | None]" = weakref.ref(gauge)
            self.value = Value(self.gauge)
            self.value_address = Shiboken.VoidPtr(Shiboken.getCppPointer(self.value)[0])
            self.last = clamped(gauge.progress)
            self.timer: "weakref.ref[QTimer] | None" = None

        def follow(self) -> None:
            if self.timer is not None or not QAccessible.isActive():
                return
            gauge = self.gauge()
            timer = getattr(gauge, "render_timer", None)
            if not isinstance(timer, QTimer) or gauge is None:
                return
            # Nobody was listening before: only changes from here on are news.
            self.last = clamped(gauge.progress)
            timer.timeout.connect(self.tick)
            self.timer = weakref.ref(timer)

        def tick(self) -> None:
            gauge = self.gauge()
            if gauge is None or not QAccessible.isActive():
                self.unfollow()
                return
            value = clamped(gauge.progress)
            if value != self.last:
                self.last = value
                QAccessible.updateAccessibility(QAccessibleValueChangeEvent(gauge, value))

        def forget(self) -> None:
            # No weak reference to the gauge may outlive its destruction: at the
            # interpreter's exit its wrapper can be freed with its weak references left
            # set, and a value interface that the application still holds would then
            # reach into freed memory when it goes.
            self.gauge = self.value.gauge = _no_gauge

        def unfollow(self) -> None:
            ref, self.timer = self.timer, None
            timer = None if ref is None else ref()
            if timer is not None and Shiboken.isValid(timer):
                timer.timeout.disconnect(self.tick)

    class Interface(QAccessibleWidget):
        # PySide6 keeps every interface a Python factory returns until the application
        # object goes, so this wrapper outlives its gauge: all it holds goes with the gauge.
        __slots__ = ("tracker",)

        def __init__(self, gauge: "FillGauge") -> None:
            super().__init__(gauge, role)
            tracker = Tracker(gauge)
            self.tracker: "Tracker | None" = tracker
            tracker.follow()

            def released(*_: object) -> None:
                self.release()

            gauge.destroyed.connect(released)

        def release(self) -> None:
            tracker, self.tracker = self.tracker, None
            if tracker is not None:
                tracker.unfollow()
                tracker.forget()

        def text(self, t: "QAccessible.Text") -> str:
            tracker = self.tracker
            if tracker is not None:
                tracker.follow()  # accessibility may have come back since it stopped
                if t == value_text_kind:
                    return value_text(tracker.value.currentValue())
            return super().text(t)

        def interface_cast(self, t: "QAccessible.InterfaceType") -> int:
            tracker = self.tracker
            if tracker is not None and t == value_kind:
                tracker.follow()
                # PySide6's stubs say int, but the C++ returns a void*, which PySide6 gives
                # and takes as a VoidPtr: an int would be read as the address of the int.
                return cast("int", tracker.value_address)
            return super().interface_cast(t)

    def factory(classname: str, obj: "QObject") -> "QAccessibleInterface | None":
        if not isinstance(obj, gauge_class):
            return None
        try:
            return Interface(obj)
        except Exception as error:
            # PySide6 drops a factory's exception without a word: report it as a slot's
            # would be, and let Qt's own interface stand in.
            sys.excepthook(type(error), error, error.__traceback__)
            return None

    return factory
