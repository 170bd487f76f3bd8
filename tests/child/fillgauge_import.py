"""The children of tests/test_fillgauge_import.py: each loads the progress bar module its own
way and reports what it saw. Stand-ins that run while the body does call snapshot()."""

import builtins
import importlib
import sys

from child import report
from modules import FILLGAUGE
from tracebacks import entries

NAME = FILLGAUGE

PARTIAL = None  # the module object being initialised, as the first snapshot saw it
SEEN = None  # the names it held then
INITIALISING = None  # whether its spec said it was initialising
IMPORTED_INSIDE = None  # whether an import from inside the body gave it back as it was
FETCHES = 0  # fetches of useTheme from the counting styles layer
BROKEN = False  # whether a stand-in should fail


def names(module):
    return [k for k in vars(module) if not k.startswith("__")]


def snapshot():
    """Called from stand-in modules while the body runs; only the first call counts, a retried
    import may call it again."""
    global PARTIAL, SEEN, INITIALISING, IMPORTED_INSIDE
    if PARTIAL is not None:
        return
    module = sys.modules[NAME]
    PARTIAL = module
    SEEN = names(module)
    INITIALISING = module.__spec__._initializing
    IMPORTED_INSIDE = importlib.import_module(NAME) is module


def binds_in_order():
    from PySide6.QtWidgets import QApplication

    m = importlib.import_module(NAME)
    spec = m.__spec__
    report(
        {
            "seen": SEEN,
            "initialising": INITIALISING,
            "imported_inside": IMPORTED_INSIDE,
            "same": PARTIAL is m,
            "names": names(m),
            "builtins": m.__builtins__ is builtins,
            "doc": m.__doc__,
            "file": m.__file__ == spec.origin,
            "package": m.__package__,
            "parent": spec.parent,
            "loader": m.__loader__ is spec.loader,
            "has_path": hasattr(m, "__path__"),
            "in_sys_modules": sys.modules[NAME] is m,
            "app": QApplication.instance() is None,
        }
    )


def runs_once():
    m = importlib.import_module(NAME)
    cls, colours = m.FillGauge, m.COLORS
    again = importlib.import_module(NAME)
    del sys.modules[NAME]
    after_delete = importlib.import_module(NAME)
    reloaded = importlib.reload(m)
    report(
        {
            "same": [x is m for x in (again, after_delete, reloaded, sys.modules[NAME])],
            "kept": m.FillGauge is cls and m.COLORS is colours,
            "fetches": FETCHES,
        }
    )


def lack(module, name):
    """Takes `name` away from the Qt module `module` (snapshot() runs when the body asks for
    it); gives the function that puts it back."""
    qt = importlib.import_module(module)
    saved = getattr(qt, name)
    delattr(qt, name)

    def missing(attr):
        # The import machinery probes other names (__path__) first.
        if attr == name:
            snapshot()
        raise AttributeError(attr)

    qt.__getattr__ = missing

    def repair():
        setattr(qt, name, saved)
        del qt.__getattr__

    return repair


def first_attempt():
    """The import, which the case has broken: how it failed."""
    try:
        importlib.import_module(NAME)
    except Exception as exc:
        err = exc
    return {
        "first": [type(err).__name__, str(err)],
        "entries": entries(err),
        "left": NAME in sys.modules,
    }


def retry(first):
    """The import again, once the case repaired what it broke."""
    m = importlib.import_module(NAME)
    report(
        {
            **first,
            "seen": SEEN,
            "partial": names(PARTIAL),
            "new": m is not PARTIAL,
            "names": names(m),
            "registered": sys.modules[NAME] is m,
            "works": m.alpha("#ff0000", 0.5).alphaF() > 0.4,
        }
    )


def with_import_rebound():
    real_import = builtins.__import__
    from_module = []

    def recording_import(name, globals=None, *args, **kwargs):
        if (globals or {}).get("__name__") == NAME:
            from_module.append(name)
        return real_import(name, globals, *args, **kwargs)

    builtins.__import__ = recording_import
    m = importlib.import_module(NAME)
    builtins.__import__ = real_import
    report({"from_module": from_module, "names": names(m)})


def in_a_second_interpreter():
    from child import interpreters

    importlib.import_module(NAME)
    report(interpreters.run("import " + NAME, isolated=False))
