"""FillGauges laid out in Qt Designer and loaded with ``QUiLoader``.

``gauges.ui`` promotes two ``QWidget`` placeholders to ``DesignerGauge``: the loader (and
the code ``pyside6-uic`` writes) makes each one as ``DesignerGauge(parent)``, so the class
takes the parent first and hands the gauge's own arguments to ``FillGauge``. Without a
display it runs briefly; with one it shows the window until it is closed; then it prints
what assistive technology reads of the gauges. Run it with ``python -m demo.designer``.
"""

from __future__ import annotations

import argparse
from collections.abc import Iterator, Sequence
from pathlib import Path

from PySide6.QtCore import QFile, QIODevice, QObject
from PySide6.QtGui import QAccessible
from PySide6.QtUiTools import QUiLoader
from PySide6.QtWidgets import QWidget

from demo import after, start_app
from wendle.material.progress.fillgauge import FillGauge

UI_FILE = Path(__file__).resolve().with_name("gauges.ui")
HEADLESS_SECONDS = 1.0


class DesignerGauge(FillGauge):
    """A FillGauge made the way Designer's forms make widgets: ``DesignerGauge(parent)``."""

    def __init__(self, parent: QWidget | None = None) -> None:
        super().__init__()  # FillGauge's first parameter is its key, not a parent
        self.setParent(parent)


def load(path: Path = UI_FILE, parent: QWidget | None = None) -> QWidget:
    """The form of ``path``, with its promoted placeholders made as DesignerGauges."""
    loader = QUiLoader()
    loader.registerCustomWidget(DesignerGauge)
    ui_file = QFile(str(path))
    if not ui_file.open(QIODevice.OpenModeFlag.ReadOnly):
        raise OSError(f"cannot open {path}: {ui_file.errorString()}")
    try:
        return loader.load(ui_file, parent)
    finally:
        ui_file.close()


def gauges_of(obj: QObject) -> Iterator[DesignerGauge]:
    """The gauges below ``obj``, in the order of ``findChildren``, whose item type older
    PySide6 stubs leave open."""
    for child in obj.children():
        if isinstance(child, DesignerGauge):
            yield child
        yield from gauges_of(child)


def describe(form: QWidget) -> list[str]:
    """What assistive technology reads of each gauge of the form."""
    lines: list[str] = []
    for gauge in gauges_of(form):
        iface = QAccessible.queryAccessibleInterface(gauge)
        name = iface.text(QAccessible.Text.Name)
        value = iface.text(QAccessible.Text.Value)
        lines.append(f"{gauge.objectName()}: {iface.role().name} {name!r} at {value}")
    return lines


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m demo.designer", description="FillGauges loaded from a .ui file."
    )
    parser.add_argument("--seconds", type=float, metavar="N", help="quit after N seconds")
    args = parser.parse_args(argv)
    app, headless = start_app()
    form = load()
    form.show()
    seconds = args.seconds or (HEADLESS_SECONDS if headless else None)
    if seconds is not None:
        after(int(seconds * 1000), app.quit, app)
    app.exec()
    print("\n".join(describe(form)))
    return 0
