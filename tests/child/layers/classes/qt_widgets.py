"""Stands in for PySide6.QtWidgets: a QWidget whose metaclass calls the new class's __init__
while the class is still being made."""

EARLY = []
LOG = []


class Stop(Exception):
    pass


class WMeta(type):
    def __new__(mcls, name, bases, ns):
        if bases:
            try:
                ns["__init__"](object.__new__(Widget))
            except SystemError as e:
                EARLY.append(e)
        return type.__new__(mcls, name, bases, ns)


class Widget(metaclass=WMeta):
    def __init__(self):
        LOG.append(["QWidget.__init__", type(self).__name__])

    def setMinimumHeight(self, h):
        raise Stop()


QWidget = Widget
QApplication = object
