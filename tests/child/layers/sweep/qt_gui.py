"""Stands in for PySide6.QtGui in the import sweeps."""


class QPainter:
    pass


class QColor:
    pass
