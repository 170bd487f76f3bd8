"""For the README's examples (tests/test_readme.py) that run the event loop as an application
would, until the window is closed."""


def end_event_loop_briefly():
    """Makes QApplication.exec end shortly after it starts, as a user closing the window
    would."""
    from PySide6.QtCore import QTimer
    from PySide6.QtWidgets import QApplication

    _exec = QApplication.exec

    def _exec_briefly(*args):
        QTimer.singleShot(300, QApplication.quit)
        return _exec()

    QApplication.exec = _exec_briefly
