"""Loading wendle.material.progress.fillgauge, each case in a new interpreter: what the body
binds and in which order, that it runs once, and how a failed body is retried."""

import textwrap

import pytest

from bodies import FILLGAUGE_NAMES

NAME = "wendle.material.progress.fillgauge"

# Shared by the child scripts: report the names a module object holds so far.
HELPERS = f"""
import builtins, importlib, json, sys
from tracebacks import entries
NAME = {NAME!r}

def names(module):
    return [k for k in vars(module) if not k.startswith("__")]

def snapshot():
    # Called from stand-in modules while the body runs; only the first call counts, a
    # retried import may call it again.
    if hasattr(builtins, "PARTIAL"):
        return
    module = sys.modules[NAME]
    builtins.PARTIAL = module
    builtins.SEEN = names(module)
    builtins.INITIALISING = module.__spec__._initializing
    builtins.IMPORTED_INSIDE = importlib.import_module(NAME) is module

builtins.snapshot = snapshot
"""

# Counts every fetch of useTheme, i.e. every run of the body's line 8.
COUNTING_STYLES = """
import builtins
builtins.snapshot()
builtins.FETCHES = 0

def _use_theme():
    return None

def __getattr__(name):
    if name == "useTheme":
        builtins.FETCHES += 1
        return _use_theme
    raise AttributeError(name)
"""


def run(fresh, code, fakes=None):
    """The helpers, then `code`, in a fresh interpreter; what it printed last."""
    return fresh.json(HELPERS + textwrap.dedent(code), fakes=fakes)


def test_import_binds_the_names_in_order_and_the_module_attributes(fresh):
    out = run(
        fresh,
        """
        from PySide6.QtWidgets import QApplication
        m = importlib.import_module(NAME)
        spec = m.__spec__
        print(json.dumps({
            "seen": builtins.SEEN,
            "initialising": builtins.INITIALISING,
            "imported_inside": builtins.IMPORTED_INSIDE,
            "same": builtins.PARTIAL is m,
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
        }))
        """,
        fakes={"wendle.material.styles": COUNTING_STYLES},
    )
    # Line 8 runs with the seven earlier names bound, on the module being initialised,
    # which an import from inside the body hands back as it is.
    assert out.pop("seen") == FILLGAUGE_NAMES[:7]
    assert out.pop("names") == FILLGAUGE_NAMES
    assert out == {
        "initialising": True,
        "imported_inside": True,
        "same": True,
        "builtins": True,
        "doc": None,
        "file": True,
        "package": "wendle.material.progress",
        "parent": "wendle.material.progress",
        "loader": True,
        "has_path": False,
        "in_sys_modules": True,
        "app": True,
    }


def test_the_body_runs_once_whatever_the_imports(fresh):
    out = run(
        fresh,
        """
        m = importlib.import_module(NAME)
        cls, colours = m.FillGauge, m.COLORS
        again = importlib.import_module(NAME)
        del sys.modules[NAME]
        after_delete = importlib.import_module(NAME)
        reloaded = importlib.reload(m)
        print(json.dumps({
            "same": [x is m for x in (again, after_delete, reloaded, sys.modules[NAME])],
            "kept": m.FillGauge is cls and m.COLORS is colours,
            "fetches": builtins.FETCHES,
        }))
        """,
        fakes={"wendle.material.styles": COUNTING_STYLES},
    )
    assert out == {"same": [True] * 4, "kept": True, "fetches": 1}


def broken_styles(body, error, repairs=""):
    """A row whose styles module runs `body` with builtins.BROKEN set, until the repair
    clears it (and runs `repairs`)."""
    return dict(
        fakes={"wendle.material.styles": "import builtins\nbuiltins.snapshot()\n"
               + textwrap.dedent(body)},
        breaks="builtins.BROKEN = True",
        repairs="builtins.BROKEN = False\n" + repairs,
        error=error,
        line=8,
        seen=FILLGAUGE_NAMES[:7],
    )


def qt_lacks(module, name, line, seen):
    """A row whose Qt module lacks `name` until the repair puts it back."""
    return dict(
        fakes={},
        breaks=f"""
            import {module} as qt
            saved = qt.{name}
            del qt.{name}
            def _missing(name):
                # The import machinery probes other names (__path__) first.
                if name == {name!r}:
                    snapshot()
                raise AttributeError(name)
            qt.__getattr__ = _missing
            """,
        repairs=f"qt.{name} = saved; del qt.__getattr__",
        error=["ImportError", f"cannot import name {name}"],
        line=line,
        seen=seen,
    )


# Each row breaks one step of the body in the child and then repairs it.
FAILURES = {
    "styles raises": broken_styles(
        """
        if builtins.BROKEN:
            raise LookupError("styles unavailable")
        def useTheme():
            return None
        """,
        ["LookupError", "styles unavailable"],
    ),
    "styles lacks useTheme": broken_styles(
        """
        if not builtins.BROKEN:
            def useTheme():
                return None
        """,
        ["ImportError", "cannot import name useTheme"],
        # The half-made styles module stays loaded; drop it so the next import makes it anew.
        repairs="del sys.modules['wendle.material.styles']",
    ),
    # Names are bound as they are fetched: QPainter is in place when QColor is asked for.
    "QtGui lacks QColor": qt_lacks("PySide6.QtGui", "QColor", line=3, seen=FILLGAUGE_NAMES[:4]),
    "QtWidgets lacks QApplication": qt_lacks(
        "PySide6.QtWidgets", "QApplication", line=1, seen=FILLGAUGE_NAMES[:1]
    ),
    "random raises": dict(
        fakes={"random": """
            import builtins
            builtins.snapshot()
            raise LookupError("random unavailable")
            """},
        breaks="real_random = sys.modules.pop('random')",
        repairs="sys.modules['random'] = real_random",
        error=["LookupError", "random unavailable"],
        line=5,
        seen=FILLGAUGE_NAMES[:6],
    ),
}


@pytest.mark.parametrize("case", FAILURES)
def test_a_failed_body_fails_the_import_and_is_retried(fresh, case):
    row = FAILURES[case]
    code = (
        textwrap.dedent(row["breaks"])
        + "\ntry:\n    importlib.import_module(NAME)\nexcept Exception as exc:\n    err = exc\n"
        + "first = [type(err).__name__, str(err)]\n"
        + "first_entries = entries(err)\n"
        + "left = NAME in sys.modules\n"
        + textwrap.dedent(row["repairs"])
        + "\n"
        + textwrap.dedent(
            """
            m = importlib.import_module(NAME)
            print(json.dumps({
                "first": first,
                "entries": first_entries,
                "left": left,
                "seen": builtins.SEEN,
                "partial": names(builtins.PARTIAL),
                "new": m is not builtins.PARTIAL,
                "names": names(m),
                "registered": sys.modules[NAME] is m,
                "works": m.alpha("#ff0000", 0.5).alphaF() > 0.4,
            }))
            """
        )
    )
    out = run(fresh, code, fakes=row["fakes"])
    assert out["first"] == row["error"]
    assert out["entries"] == [["init " + NAME, row["line"]]]
    assert out["left"] is False
    assert out["seen"] == row["seen"]
    # The dropped module keeps what it had bound; the retry builds a new one from scratch.
    assert out["partial"] == row["seen"]
    assert out["new"] is True
    assert out["names"] == FILLGAUGE_NAMES
    assert out["registered"] is True
    assert out["works"] is True


def test_rebound_dunder_import_is_never_consulted(fresh):
    out = run(
        fresh,
        """
        real_import = builtins.__import__
        from_module = []

        def recording_import(name, globals=None, *args, **kwargs):
            if (globals or {}).get("__name__") == NAME:
                from_module.append(name)
            return real_import(name, globals, *args, **kwargs)

        builtins.__import__ = recording_import
        m = importlib.import_module(NAME)
        builtins.__import__ = real_import
        print(json.dumps({"from_module": from_module, "names": names(m)}))
        """,
    )
    assert out == {"from_module": [], "names": FILLGAUGE_NAMES}


def test_a_second_interpreter_is_refused(fresh):
    out = run(
        fresh,
        """
        from child import interpreters
        importlib.import_module(NAME)
        print(json.dumps(interpreters.run("import " + NAME, isolated=False)))
        """,
    )
    assert out == [
        "ImportError",
        "Interpreter change detected - this module can only be loaded into one interpreter "
        "per process.",
    ]
