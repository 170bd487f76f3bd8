"""Progress indicators.

Importing the package imports no Qt. When ``fillgauge`` is loaded, the import system binds it
on this package; that moment installs the gauges' accessibility (``_accessible``), once.
"""

import sys
from types import ModuleType

from wendle.material.progress import _accessible


class _Package(ModuleType):
    # The import system sets each submodule on its package once the submodule has loaded:
    # the one hook that sees the gauge's module complete without wrapping any import.
    def __setattr__(self, name: str, value: object) -> None:
        super().__setattr__(name, value)
        if name == "fillgauge" and isinstance(value, ModuleType):
            if value is sys.modules.get(f"{__name__}.fillgauge"):
                _accessible.attach(value)


sys.modules[__name__].__class__ = _Package
