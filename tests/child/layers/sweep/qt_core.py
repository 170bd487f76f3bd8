"""Stands in for PySide6.QtCore in the import sweeps."""


class QTimer:
    pass
