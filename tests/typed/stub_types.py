"""What the stubs promise to a type checker, checked by tests/test_typing.py (never run)."""

from typing import assert_type

from PySide6.QtWidgets import QLabel

from wendle.hooks.wayline import InitialState, router_store, useLocation
from wendle.material.progress.fillgauge import COLORS, FillGauge
from wendle.material.styles import ColorName

# Set from import on: no None to rule out.
assert_type(router_store.state, InitialState)
assert_type(router_store.state.currentLocation, str)

# The names are literals; any str is still taken where the widget takes one.
assert_type(COLORS[0], ColorName)
name: ColorName = "success"
FillGauge(color=name)
FillGauge(color=" ".join(["primary"]))

label = QLabel()
stop = useLocation().subscribe(lambda location: label.setText(location), owner=label)
stop()
