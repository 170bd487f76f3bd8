"""What the swept calls of the progress bar module work on: Qt's painter, colour and timers as
Python stand-ins, and a `me` that the functions take as their self. A call sweep's child imports
all of it."""

from PySide6.QtWidgets import QWidget

import wendle.material.progress.fillgauge as fg

from modules import FILLGAUGE
from tracebacks import SOURCES

SOURCE = SOURCES[FILLGAUGE]


class Entry:
    def __init__(self, **kw):
        self.__dict__.update(kw)


class Colour:
    def __init__(self, colour):
        self.colour = colour

    def setAlphaF(self, alpha):
        self.alpha = alpha


class Painter:
    Antialiasing = 1

    def __init__(self, device):
        self.fills = []

    def setRenderHint(self, hint):
        self.hint = hint

    def fillRect(self, *args):
        self.fills.append(args)


def nothing():
    pass


class Signal:
    def connect(self, slot):
        self.slot = slot


class Timer:
    @property
    def timeout(self):
        return Signal()  # a new object at each read, as Qt's binding gives

    def start(self, interval):
        self.interval = interval


# FillGauge.__init__'s super().__init__() lands here, ahead of QWidget's, for a self that is
# no widget at all: Qt stays out of the sweep.
class Stub(QWidget):
    def __init__(self):
        pass


class Gauge(fg.FillGauge, Stub):
    pass


class Self:
    @property
    def __class__(self):
        return Gauge

    def setMinimumHeight(self, h):
        self.min_height = h

    def setMinimumWidth(self, w):
        self.min_width = w

    def width(self):
        return 301

    def height(self):
        return 5

    @property
    def update_progress(self):  # a method, read as a property
        return nothing

    @property
    def update(self):
        return nothing


fg.QColor = Colour
fg.QPainter = Painter
fg.QTimer = Timer
fg.random = Entry(uniform=lambda low, high: 1.5)
theme = Entry(palette=Entry(text=Entry(secondary="#010203"), primary=Entry(main="#040506")))
fg.useTheme = lambda: theme
me = Self()
init, update, paint = (vars(fg.FillGauge)[n] for n in ("__init__", "update_progress", "paintEvent"))
