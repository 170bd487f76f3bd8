from PySide6.QtWidgets import QWidget, QApplication
from PySide6.QtCore import QTimer
from PySide6.QtGui import QPainter, QColor
import sys
import random


from wendle.material.styles import useTheme

COLORS = ["default", "primary", "secondary", "info", "success", "warning", "error"]

def alpha(color: "QColor", alpha: "float") -> "QColor":
    """Trả về QColor với alpha (0..1)."""
    c = QColor(color)
    c.setAlphaF(alpha)
    return c

class FillGauge(QWidget):
    def __init__(
        self, key: "str" = None,
        color: "str" = "default",

        value: "float" = 0.0,
    ):
        super().__init__()
        self.setMinimumHeight(5)
        self.setMinimumWidth(300)


        self.progress = value


        self.theme = useTheme()

        if color == "default":
            self.value_color = self.theme.palette.text.secondary
        elif color in COLORS:
            self.value_color = getattr(self.theme.palette, color).main

        self.bg_color = alpha(self.value_color, 0.16)



        self.progress_timer = QTimer()
        self.progress_timer.timeout.connect(self.update_progress)
        self.progress_timer.start(500)


        self.render_timer = QTimer()
        self.render_timer.timeout.connect(self.update)
        self.render_timer.start(16)

    def update_progress(self):

        diff = random.uniform(0, 10)
        if self.progress + diff > 100:
            self.progress = 0
        else:
            self.progress += diff

    def paintEvent(self, event):
        w = self.width()
        h = self.height()
        painter = QPainter(self)
        painter.setRenderHint(QPainter.Antialiasing)


        painter.fillRect(0, 0, w, h, self.bg_color)


        value_width = w * (self.progress / 100)
        painter.fillRect(0, 0, value_width, h, self.value_color)
