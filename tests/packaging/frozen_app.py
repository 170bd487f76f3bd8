"""A small app on both native modules, as a user would freeze it.

A window with two gauges, labels that follow the router and a button that navigates; the
button is clicked once the event loop runs, and the app prints what it then shows as JSON
and quits. Run it unfrozen and frozen: the two outputs must match.
"""

import json
import sys

from PySide6.QtCore import QTimer
from PySide6.QtGui import QColor
from PySide6.QtWidgets import QApplication, QLabel, QMainWindow, QPushButton, QVBoxLayout, QWidget

import wendle
from wendle.hooks.wayline import useLocation, useRouter, useSearchParams
from wendle.material.progress.fillgauge import COLORS, FillGauge, alpha

app = QApplication(sys.argv)
window = QMainWindow()
body = QWidget()
layout = QVBoxLayout(body)
window.setCentralWidget(body)

gauges = [FillGauge(color="primary", value=40), FillGauge(color="error", value=75)]
for gauge in gauges:
    gauge.progress_timer.stop()  # held still, so that every run paints the same bars
    layout.addWidget(gauge)

location_label = QLabel()
params_label = QLabel()
useLocation().subscribe(lambda location: location_label.setText(location), owner=location_label)
useSearchParams().subscribe(lambda params: params_label.setText(str(params)), owner=params_label)
for label in (location_label, params_label):
    layout.addWidget(label)

button = QPushButton("Report")
route = useRouter()
button.clicked.connect(lambda: (route.push("/report?page=2&&sort=asc"), route.to("/report")))
layout.addWidget(button)
window.show()


def painted(gauge: FillGauge) -> int:
    """How many pixels of the gauge's top row have the bar's colour."""
    image = gauge.grab().toImage()
    bar = QColor(gauge.value_color).rgb()
    return sum(image.pixel(x, 0) == bar for x in range(image.width()))


def report() -> None:
    json.dump(
        {
            "version": wendle.__version__,
            "location": useLocation().value,
            "params": useSearchParams().value,
            "labels": [location_label.text(), params_label.text()],
            "gauges": [
                {"width": g.width(), "progress": g.progress, "painted": painted(g)} for g in gauges
            ],
            "colors": COLORS,
            "alpha": alpha("#1976d2", 0.5).name(QColor.NameFormat.HexArgb),
        },
        sys.stdout,
        sort_keys=True,
    )
    app.quit()


QTimer.singleShot(0, button.click)
QTimer.singleShot(50, report)
sys.exit(app.exec())
