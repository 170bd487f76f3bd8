"""The child of tests/test_entry_locals.py: one failing call made by a native module and by its
twin, and what the innermost frame standing in each one's file shows as its locals."""

import importlib

from child import report
from modules import FILLGAUGE, WAYLINE
from tracebacks import SOURCES, walk
from twins import TWINS, load


class Colour:
    """Stands in for QColor in alpha(): made from the colour, it refuses an alpha."""

    def __init__(self, colour):
        self.colour = colour

    def setAlphaF(self, alpha):
        raise ValueError("no alpha")


def push(m, location):
    route = m.useRouter()
    return type(route).push, (route, location)


def unreadable_action(m):
    class Unreadable(m.UpdateCurrentLocationAction):
        def __getattribute__(self, name):
            if name == "currentLocation":
                raise LookupError("unreadable")
            return super().__getattribute__(name)

    return m.reducer, (m.InitialState(), Unreadable(currentLocation="/a"))


def alpha_refused(m):
    m.QColor = Colour
    return m.alpha, ("red", 0.5)


# case -> (module, what to call in it and the arguments it is handed)
CASES = {
    "push without a query": (WAYLINE, lambda m: push(m, "/no-query")),
    "push, a pair without '='": (WAYLINE, lambda m: push(m, "/x?a=1&&b")),
    "reducer, an action's attribute read raises": (WAYLINE, unreadable_action),
    "alpha, a colour QColor refuses": (FILLGAUGE, lambda m: (m.alpha, (object(), 0.5))),
    "alpha, an alpha the colour refuses": (FILLGAUGE, alpha_refused),
    "FillGauge, a colour it does not know": (
        FILLGAUGE,
        lambda m: (m.FillGauge, (None, "nope", 5)),
    ),
}


def shown(value, handed):
    """A local as both sides can show it: the argument it is, a builtin value, or the type of
    an object each side makes for itself."""
    for i, a in enumerate(handed):
        if value is a:
            return ["argument", i]
    if type(value).__module__ == "builtins":
        return ["value", repr(value)]
    return ["instance of", type(value).__qualname__]


def innermost(exc, filename):
    frames = [tb for tb in walk(exc) if tb.tb_frame.f_code.co_filename == filename]
    return frames[-1]


def failing(m, case, filename):
    fn, handed = CASES[case][1](m)
    try:
        fn(*handed)
    except Exception as exc:
        tb = innermost(exc, filename)
        return exc, tb, handed
    raise AssertionError(f"{case}: no failure")


def main(case):
    dotted = CASES[case][0]
    if dotted == FILLGAUGE:
        from PySide6.QtWidgets import QApplication

        app = QApplication.instance() or QApplication([])  # noqa: F841 (kept alive)
    native_exc, native_tb, native_handed = failing(
        importlib.import_module(dotted), case, SOURCES[dotted]
    )
    twin_exc, twin_tb, twin_handed = failing(load(dotted), case, str(TWINS[dotted]))
    twin_frame = twin_tb.tb_frame
    native_locals = native_tb.tb_frame.f_locals
    # The twin's frame also shows its free variables (__class__ where super() is used).
    twin_locals = {
        n: v for n, v in twin_frame.f_locals.items() if n in twin_frame.f_code.co_varnames
    }
    report(
        {
            "native": {
                "raised": type(native_exc).__name__,
                "line": native_tb.tb_lineno,
                "locals": [[n, shown(v, native_handed)] for n, v in native_locals.items()],
            },
            "twin": {
                "raised": type(twin_exc).__name__,
                "line": twin_tb.tb_lineno,
                "locals": [[n, shown(v, twin_handed)] for n, v in twin_locals.items()],
            },
        }
    )
