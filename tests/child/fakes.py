"""Stand-in modules for a child interpreter: a meta path finder, first on sys.meta_path, that
loads each named module from its file. A stand-in named inside the real ``wendle`` package
(``wendle.redux``...) is loaded in place of the real one while the native modules next to it
stay importable."""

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
