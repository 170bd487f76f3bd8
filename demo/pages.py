"""A small multi-page app on the two native modules.

The page shown follows the router location: every navigation deletes the page
that was shown, with its gauges, and builds the one for the new location. The
report page is loaded by a worker thread, which navigates to it when it is done;
the holders hand the new location to the window in the GUI thread.

Without a display it runs briefly, clicks through the pages itself, writes a
screenshot and prints a line on the gauges it made; with one it shows the window
until it is closed. Run it with ``python -m demo.pages``.
"""

from __future__ import annotations

import sys
import threading
import time
from collections.abc import Sequence
from pathlib import Path

from PySide6.QtCore import Qt
from PySide6.QtGui import QCloseEvent
from PySide6.QtWidgets import (
    QFormLayout,
    QHBoxLayout,
    QLabel,
    QLayout,
    QPushButton,
    QVBoxLayout,
    QWidget,
)

from demo import after, parse_args, start_app
from wendle.hooks.wayline import router_store, useLocation, useRouter, useSearchParams
from wendle.material.progress.fillgauge import COLORS, FillGauge
from wendle.material.styles import ColorName

DEFAULT_SCREENSHOT = Path(__file__).resolve().parent / "pages.png"
HEADLESS_SECONDS = 3.0
# How long the worker "fetches" the report.
FETCH_SECONDS = 0.3
GAUGE_HEIGHT = 14

# The report the worker fetches: (name, colour, percent done).
REPORT: list[tuple[str, ColorName, int]] = [
    ("passed", "success", 72),
    ("failed", "error", 8),
    ("skipped", "warning", 20),
]


def still_gauge(color: ColorName, percent: float) -> FillGauge:
    """A gauge that shows ``percent`` and nothing else: no steps, no repaints of its own."""
    gauge = FillGauge(color=color, value=percent)
    gauge.progress_timer.stop()
    gauge.render_timer.stop()
    gauge.setFixedHeight(GAUGE_HEIGHT)
    return gauge


def heading(text: str) -> QLabel:
    label = QLabel(text)
    font = label.font()
    font.setPointSizeF(font.pointSizeF() * 1.3)
    font.setBold(True)
    label.setFont(font)
    return label


class Page(QWidget):
    """One page: a heading and what the location asks for."""

    def __init__(self, title: str) -> None:
        super().__init__()
        self.gauges: list[FillGauge] = []
        self.form = QFormLayout()
        layout = QVBoxLayout(self)
        layout.addWidget(heading(title))
        layout.addLayout(self.form)
        layout.addStretch()


def home_page() -> Page:
    page = Page("Home")
    page.form.addRow(QLabel("Pick a page above. The report is loaded by a worker thread."))
    return page


def gauges_page() -> Page:
    page = Page("Gauges")
    for i, color in enumerate(COLORS):
        gauge = FillGauge(color=color, value=12 * i)  # each walks on its own timers
        gauge.setFixedHeight(GAUGE_HEIGHT)
        page.form.addRow(color, gauge)
        page.gauges.append(gauge)
    return page


def report_page(params: dict[str, str]) -> Page:
    page = Page("Report")
    for name, color, _ in REPORT:
        percent = float(params.get(name, "0"))
        gauge = still_gauge(color, percent)
        page.form.addRow(f"{name} ({percent:.0f} %)", gauge)
        page.gauges.append(gauge)
    return page


def not_found_page(location: str) -> Page:
    page = Page("Not found")
    label = QLabel(f"Nothing lives at {location!r}.")
    label.setTextFormat(Qt.TextFormat.PlainText)
    page.form.addRow(label)
    return page


class PagesWindow(QWidget):
    def __init__(self) -> None:
        super().__init__()
        self.setWindowTitle("wendle pages")
        self.resize(520, 320)
        self.route = useRouter()
        self.gauges_made = 0
        self.gauges_alive = 0
        self._worker: threading.Thread | None = None

        bar = QHBoxLayout()
        self.home_button = QPushButton("Home")
        self.gauges_button = QPushButton("Gauges")
        self.report_button = QPushButton("Load report")
        self.missing_button = QPushButton("Missing page")
        self.home_button.clicked.connect(lambda: self.route.to("/home"))
        self.gauges_button.clicked.connect(lambda: self.route.to("/gauges"))
        self.report_button.clicked.connect(self.load_report)
        self.missing_button.clicked.connect(lambda: self.route.to("/missing"))
        for button in (
            self.home_button,
            self.gauges_button,
            self.report_button,
            self.missing_button,
        ):
            bar.addWidget(button)

        self.location_label = QLabel()
        self.location_label.setTextFormat(Qt.TextFormat.PlainText)
        self.status_label = QLabel("ready")

        self.page: Page = home_page()
        self.shown = useLocation().value
        self._layout = QVBoxLayout(self)
        # Pages come and go; the window keeps its own size limits, so that
        # changing a page does not resize the window.
        self._layout.setSizeConstraint(QLayout.SizeConstraint.SetNoConstraint)
        self.setMinimumSize(480, 300)
        self._layout.addLayout(bar)
        self._layout.addWidget(self.location_label)
        self._layout.addWidget(self.page, 1)
        self._layout.addWidget(self.status_label)

        location = useLocation()
        self.location_label.setText(f"location: {location.value!r}")
        # Both run in the GUI thread whichever thread navigates, and end with
        # their widgets; the second one, a method of this window, with the window.
        location.subscribe(
            lambda value: self.location_label.setText(f"location: {value!r}"),
            owner=self.location_label,
        )
        location.subscribe(self.show_page)

    def show_page(self, location: str) -> None:
        if location == "/gauges":
            new = gauges_page()
        elif location == "/report":
            new = report_page(useSearchParams().value)
        elif location in ("", "/home"):
            new = home_page()
        else:
            new = not_found_page(location)
        for gauge in new.gauges:
            self.gauges_made += 1
            self.gauges_alive += 1
            gauge.destroyed.connect(self._gauge_deleted)
        self._layout.replaceWidget(self.page, new)
        # Deleting the page deletes its gauges; their timers stop with them.
        self.page.deleteLater()
        self.page = new
        self.shown = location
        self.status_label.setText(
            f"showing {location!r} (router state: {router_store.state.currentLocation!r})"
        )

    def load_report(self) -> None:
        if self._worker is not None and self._worker.is_alive():
            return
        self.status_label.setText("loading the report...")
        self._worker = threading.Thread(target=fetch_report, daemon=True)
        self._worker.start()

    def _gauge_deleted(self) -> None:
        self.gauges_alive -= 1

    def closeEvent(self, event: QCloseEvent) -> None:
        if self._worker is not None:
            self._worker.join()
        super().closeEvent(event)


def fetch_report() -> None:
    """The worker: fetch, then navigate to the report from this thread."""
    time.sleep(FETCH_SECONDS)
    navigator = useRouter()
    navigator.push("/report?" + "&&".join(f"{name}={percent}" for name, _, percent in REPORT))
    navigator.to("/report")


def main(argv: Sequence[str] | None = None) -> int:
    args = parse_args(argv, "python -m demo.pages", __doc__, DEFAULT_SCREENSHOT, HEADLESS_SECONDS)
    app, headless = start_app()
    window = PagesWindow()
    window.show()

    seconds, screenshot = args.seconds, args.screenshot
    if headless:
        seconds = seconds or HEADLESS_SECONDS
        screenshot = screenshot or DEFAULT_SCREENSHOT
        # Through the pages in the first half of the run, ending on the report,
        # which the worker brings up while the rest of the run goes by.
        clicks = [
            window.gauges_button,
            window.missing_button,
            window.home_button,
            window.gauges_button,
            window.report_button,
        ]
        step_ms = int(seconds * 1000 / 2 / len(clicks))
        for i, button in enumerate(clicks, start=1):
            after(i * step_ms, button.click, window)
    if seconds is not None:
        # Headless, the run waits for the worker's report to be on the screen,
        # however slow the machine.
        def quit_when_done() -> None:
            if headless and window.shown != "/report":
                after(50, quit_when_done, app)
            else:
                app.quit()

        after(int(seconds * 1000), quit_when_done, app)

    app.exec()

    if screenshot is not None:
        if not window.grab().save(str(screenshot)):
            print(f"pages: could not write the screenshot to {screenshot}", file=sys.stderr)
            return 1
        print(f"Screenshot written to {screenshot.resolve()}")
    window.close()
    if headless:
        print(f"gauges made: {window.gauges_made}, alive: {window.gauges_alive}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
