"""Stands in for wendle.material.styles: notes the module being initialised when it is loaded,
and counts every fetch of useTheme (every run of the progress bar body's line 8)."""

from child import fillgauge_import

fillgauge_import.snapshot()


def _use_theme():
    return None


def __getattr__(name):
    if name == "useTheme":
        fillgauge_import.FETCHES += 1
        return _use_theme
    raise AttributeError(name)
