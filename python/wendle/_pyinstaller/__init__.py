"""PyInstaller's hooks for this package, which PyInstaller finds through the package's
``pyinstaller40`` entry point: a plain ``pyinstaller app.py`` then bundles the compiled
modules with everything they import as they load, and the distribution's metadata."""

from pathlib import Path


def get_hook_dirs() -> list[str]:
    return [str(Path(__file__).parent)]
