"""A small window showing the two native modules at work.

One self-animating ``FillGauge`` per palette colour, and a few buttons that
navigate through ``useRouter`` while two labels follow the location and
search-parameter holders.

Without a display the demo runs briefly, clicks the navigation buttons itself,
writes a screenshot and exits; with one it shows the window until it is closed.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Callable, Sequence
from pathlib import Path

from PySide6.QtCore import QObject, Qt, QTimer
from PySide6.QtGui import QCloseEvent, QFont, QGuiApplication
from PySide6.QtWidgets import (
    QApplication,
    QGridLayout,
    QGroupBox,
    QLabel,
    QPushButton,
    QVBoxLayout,
    QWidget,
)

from wendle.hooks.use_state import StateHolder
from wendle.hooks.wayline import useLocation, useRouter, useSearchParams
from wendle.material.progress.fillgauge import COLORS, FillGauge

DEFAULT_SCREENSHOT = Path(__file__).resolve().parent / "screenshot.png"
HEADLESS_SECONDS = 1.5

# (method, location, note): one button each. The last location has no query,
# so push raises on it and the status line shows the error.
NAVIGATIONS = [
    ("push", "/users?page=2&&sort=asc", ""),
    ("push", "/search?q=gauge&&lang=en", ""),
    ("replace", "/home", ""),
    ("to", "/settings", ""),
    ("push", "/home", "without query"),
]


def after(msec: int, action: Callable[[], object], owner: QObject) -> None:
    """Run ``action`` once, ``msec`` milliseconds from now, on a timer that ``owner`` keeps."""
    timer = QTimer(owner)
    timer.setSingleShot(True)
    timer.timeout.connect(action)
    timer.start(msec)


def follow[T](holder: StateHolder[T], label: QLabel) -> Callable[[], None]:
    """Show the holder's value in the label now and after every change, until
    the label is destroyed."""
    label.setText(repr(holder.value))
    return holder.subscribe(lambda value: label.setText(repr(value)), owner=label)


def plain_label(text: str = "") -> QLabel:
    # Router values are arbitrary text; never let Qt guess they are markup.
    label = QLabel(text)
    label.setTextFormat(Qt.TextFormat.PlainText)
    label.setTextInteractionFlags(Qt.TextInteractionFlag.TextSelectableByMouse)
    return label


class DemoWindow(QWidget):
    def __init__(self) -> None:
        super().__init__()
        self.setWindowTitle("wendle native demo")
        self.route = useRouter()

        title = QLabel("wendle native modules")
        font = title.font()
        font.setPointSizeF(font.pointSizeF() * 1.5)
        font.setWeight(QFont.Weight.Bold)
        title.setFont(font)

        layout = QVBoxLayout(self)
        layout.addWidget(title)
        layout.addWidget(self._gauges_box())
        layout.addWidget(self._routing_box())
        layout.addStretch()

    def _gauges_box(self) -> QGroupBox:
        box = QGroupBox("FillGauge: one per colour, each on its own timers")
        grid = QGridLayout(box)
        self.gauges: list[FillGauge] = []
        self._percent_labels: list[QLabel] = []
        for row, color in enumerate(COLORS):
            gauge = FillGauge(color=color, value=15 * row)
            gauge.setFixedHeight(12)
            percent = plain_label()
            percent.setAlignment(Qt.AlignmentFlag.AlignRight | Qt.AlignmentFlag.AlignVCenter)
            percent.setMinimumWidth(percent.fontMetrics().horizontalAdvance("100.0 %"))
            grid.addWidget(QLabel(color), row, 0)
            grid.addWidget(gauge, row, 1)
            grid.addWidget(percent, row, 2)
            self.gauges.append(gauge)
            self._percent_labels.append(percent)
        grid.setColumnStretch(1, 1)

        # The gauges repaint themselves; only the numbers beside them need a tick.
        self._percent_timer = QTimer(self)
        self._percent_timer.timeout.connect(self.show_percentages)
        self._percent_timer.start(100)
        self.show_percentages()
        return box

    def _routing_box(self) -> QGroupBox:
        box = QGroupBox("wayline: useRouter, useLocation, useSearchParams")
        grid = QGridLayout(box)
        self.nav_buttons: list[QPushButton] = []
        for i, (method, target, note) in enumerate(NAVIGATIONS):
            text = f'{method}("{target}")' + (f"  ({note})" if note else "")
            # A lone "&" in button text marks a shortcut key; "&&" is a literal one.
            button = QPushButton(text.replace("&", "&&"))
            button.clicked.connect(lambda _=False, m=method, t=target: self.navigate(m, t))
            grid.addWidget(button, i // 2, i % 2)
            self.nav_buttons.append(button)

        self.location_label = plain_label()
        self.params_label = plain_label()
        self.status_label = plain_label("ready")
        self.status_label.setWordWrap(True)
        details = QGridLayout()
        for row, (name, label) in enumerate(
            [
                ("Location", self.location_label),
                ("Search params", self.params_label),
                ("Status", self.status_label),
            ]
        ):
            details.addWidget(QLabel(f"{name}:"), row, 0, Qt.AlignmentFlag.AlignTop)
            details.addWidget(label, row, 1)
        details.setColumnStretch(1, 1)
        grid.addLayout(details, (len(NAVIGATIONS) + 1) // 2, 0, 1, 2)

        # The holders are module globals and outlive this window, so the
        # subscriptions must end with it (see closeEvent).
        self._unsubscribe = [
            follow(useLocation(), self.location_label),
            follow(useSearchParams(), self.params_label),
        ]
        return box

    def show_percentages(self) -> None:
        for gauge, label in zip(self.gauges, self._percent_labels, strict=True):
            label.setText(f"{gauge.progress:.1f} %")

    def navigate(self, method: str, target: str) -> None:
        call = f"{method}({target!r})"
        try:
            getattr(self.route, method)(target)
        except Exception as exc:  # a bad location must not take the window down
            self.status_label.setText(f"{call} failed: {type(exc).__name__}: {exc}")
        else:
            self.status_label.setText(f"{call} ok")

    def save_screenshot(self, path: Path) -> bool:
        # The numbers refresh on their own tick and can trail a step a gauge
        # has just taken; bring them level so the picture agrees with itself.
        self.show_percentages()
        return self.grab().save(str(path))

    def closeEvent(self, event: QCloseEvent) -> None:
        for unsubscribe in self._unsubscribe:
            unsubscribe()
        self._unsubscribe.clear()
        super().closeEvent(event)


def parse_args(
    argv: Sequence[str] | None,
    prog: str = "python -m demo",
    doc: str | None = __doc__,
    screenshot: Path = DEFAULT_SCREENSHOT,
    seconds: float = HEADLESS_SECONDS,
) -> argparse.Namespace:
    """The options of a demo program: where to write the screenshot and when to quit."""
    description = doc.splitlines()[0] if doc else None
    parser = argparse.ArgumentParser(prog=prog, description=description)
    parser.add_argument(
        "--screenshot",
        type=Path,
        metavar="PATH",
        help=f"write a PNG of the window on exit (without a display: default {screenshot})",
    )
    parser.add_argument(
        "--seconds",
        type=float,
        metavar="N",
        help=f"quit after N seconds (without a display: default {seconds})",
    )
    return parser.parse_args(argv)


def start_app() -> tuple[QApplication, bool]:
    """The application, offscreen when there is no display, and whether it is headless."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    app = QApplication(sys.argv[:1])
    return app, QGuiApplication.platformName() in ("offscreen", "minimal")


def main(argv: Sequence[str] | None = None) -> int:
    args = parse_args(argv)
    app, headless = start_app()
    window = DemoWindow()
    window.show()

    seconds, screenshot = args.seconds, args.screenshot
    if headless:
        seconds = seconds or HEADLESS_SECONDS
        screenshot = screenshot or DEFAULT_SCREENSHOT
        # Click through the buttons in order during the first two thirds of
        # the run, so the screenshot shows where the navigation ended up.
        step_ms = int(seconds * 1000 * 2 / 3 / len(window.nav_buttons))
        for i, button in enumerate(window.nav_buttons, start=1):
            after(i * step_ms, button.click, window)
    if seconds is not None:
        after(int(seconds * 1000), app.quit, app)

    app.exec()

    if screenshot is not None:
        if not window.save_screenshot(screenshot):
            print(f"demo: could not write the screenshot to {screenshot}", file=sys.stderr)
            return 1
        print(f"Screenshot written to {screenshot.resolve()}")
    return 0
