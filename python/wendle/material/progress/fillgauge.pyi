"""The determinate progress bar :class:`FillGauge`, with :func:`alpha` and :data:`COLORS`.

Importing the module creates no application or widget. Create gauges on the GUI
thread, after the ``QApplication``::

    from PySide6.QtWidgets import QApplication
    from wendle.material.progress.fillgauge import FillGauge

    app = QApplication([])
    gauge = FillGauge(color="primary", value=40)
    gauge.show()
    app.exec()
"""

# Every module the compiled body imports as it loads is imported here too, used or not:
# freezers read this stub to learn what a compiled module needs in the bundle.
import random  # noqa: F401  # pyright: ignore[reportUnusedImport]
import sys  # noqa: F401  # pyright: ignore[reportUnusedImport]
from typing import ClassVar

from PySide6.QtCore import QMetaObject, Qt, QTimer
from PySide6.QtGui import QColor, QPaintEvent
from PySide6.QtWidgets import QWidget

from wendle.material.styles import ColorName, Theme

COLORS: list[ColorName]
"""The colour names :class:`FillGauge` accepts, in order: ``"default"``,
``"primary"``, ``"secondary"``, ``"info"``, ``"success"``, ``"warning"``,
``"error"``."""

def alpha(color: QColor | Qt.GlobalColor | str | int, alpha: float) -> QColor:
    """Return a new ``QColor`` made from ``color`` with its alpha set to ``alpha``.

    ``color`` is anything ``QColor(...)`` accepts, and is left unchanged.
    ``alpha`` is the opacity from 0 to 1 (an int is accepted); it is passed to
    ``QColor.setAlphaF`` as given.
    """

class FillGauge(QWidget):
    """A horizontal bar filled to :attr:`progress` percent of its width.

    The bar is drawn in :attr:`value_color` over a track of the same colour at
    16 % opacity. The gauge animates itself: every 500 ms its progress timer
    adds a random step between 0 and 10, and once the sum would pass 100 the
    progress starts again at 0 (a sum of exactly 100 is kept); every 16 ms its
    render timer repaints it. The timers only fire while a Qt event loop runs
    in the thread that created the gauge.

    The minimum size is 300 by 5 pixels.
    """

    staticMetaObject: ClassVar[QMetaObject]

    progress: float
    """Progress on the scale 0 to 100; assign to move the bar. The starting
    value is stored as a float and not clamped; a restart stores the int 0."""

    theme: Theme
    """The theme the colours were taken from (``useTheme()`` at construction)."""

    value_color: str
    """Colour of the bar: the theme palette's ``text.secondary`` for
    ``"default"``, otherwise ``palette.<color>.main``."""

    bg_color: QColor
    """Colour of the track: :attr:`value_color` at 16 % opacity."""

    progress_timer: QTimer
    """Calls :meth:`update_progress` every 500 ms."""

    render_timer: QTimer
    """Calls ``update()`` every 16 ms."""

    def __init__(
        self, key: str | None = None, color: ColorName | str = "default", value: float = 0.0
    ) -> None:
        """Create a gauge and start its timers.

        Args:
            key: an optional identifier; checked to be a ``str`` and otherwise unused.
            color: one of :data:`COLORS`; any ``str`` is taken, and one outside
                them raises.
            value: the starting progress, 0 to 100 (an int is accepted).

        Raises:
            TypeError: ``key`` is not None or a ``str``, ``color`` is not a
                ``str``, or ``value`` is not a number. Subclasses of ``str``
                are refused too.
            AttributeError: ``color`` is not one of :data:`COLORS`.
        """

    def update_progress(self) -> None:
        """Take one step: add a random amount between 0 and 10 to :attr:`progress`,
        or set it to 0 if the sum would be over 100. The progress timer calls this."""

    def paintEvent(self, event: QPaintEvent) -> None:
        """Paint the track over the whole widget, then the bar from the left edge,
        ``width() * progress / 100`` pixels wide and as high as the widget."""
