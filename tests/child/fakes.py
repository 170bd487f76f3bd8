"""Stand-in modules for a child interpreter: a meta path finder, first on sys.meta_path, that
loads each named module from its file. A stand-in named inside the real ``wendle`` package
(``wendle.redux``...) is loaded in place of the real one while the native modules next to it
stay importable."""

import importlib
import importlib.abc
import importlib.util
import sys


class Fakes(importlib.abc.MetaPathFinder):
    def __init__(self, files):
        self.files = files  # dotted name -> file

    def find_spec(self, name, path=None, target=None):
        if name in self.files:
            return importlib.util.spec_from_file_location(name, self.files[name])
        return None


def install(files):
    sys.meta_path.insert(0, Fakes(files))


def real(*names):
    """Imports the real modules `names`, and what they import, with the stand-ins out of the way:
    what the interpreter itself has loaded before a child starts differs between versions."""
    fakes = [f for f in sys.meta_path if isinstance(f, Fakes)]
    sys.meta_path[:] = [f for f in sys.meta_path if f not in fakes]
    try:
        for name in names:
            importlib.import_module(name)
    finally:
        sys.meta_path[:0] = fakes
