"""Stands in for PySide6.QtWidgets in the import sweeps."""

from child.layers.sweep.classes import Meta


class QWidget(metaclass=Meta):
    pass


class QApplication:
    pass
