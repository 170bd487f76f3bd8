"""Loading wendle.material.progress.fillgauge, each case in a new interpreter: what the body
binds and in which order, that it runs once, and how a failed body is retried."""

import pytest

from bodies import FILLGAUGE_NAMES
from child import layers
from modules import FILLGAUGE

NAME = FILLGAUGE

# The children are functions of tests/child/fillgauge_import.py (imported as `f`); stand-ins that
# run while the body does call f.snapshot(), which notes the module being initialised.
PRELUDE = "import sys\nfrom child import fillgauge_import as f\n"


def run(fresh, code, fakes=None):
    """`code` in a fresh interpreter, with `f` and `sys` imported; what it printed last."""
    return fresh.json(PRELUDE + code, fakes=fakes)


def test_import_binds_the_names_in_order_and_the_module_attributes(fresh):
    out = run(fresh, "f.binds_in_order()", fakes=layers.COUNTING)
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
    out = run(fresh, "f.runs_once()", fakes=layers.COUNTING)
    assert out == {"same": [True] * 4, "kept": True, "fetches": 1}


def broken_styles(body, error, repairs=""):
    """A row whose styles module runs `body` with f.BROKEN set, until the repair clears it
    (and runs `repairs`)."""
    return dict(
        fakes={"wendle.material.styles": SNAPSHOT + body},
        breaks="f.BROKEN = True",
        repairs="f.BROKEN = False\n" + repairs,
        error=error,
        line=8,
        seen=FILLGAUGE_NAMES[:7],
    )


def qt_lacks(module, name, line, seen):
    """A row whose Qt module lacks `name` until the repair puts it back."""
    return dict(
        fakes={},
        breaks=f"repair = f.lack({module!r}, {name!r})",
        repairs="repair()",
        error=["ImportError", f"cannot import name {name}"],
        line=line,
        seen=seen,
    )


# A stand-in's first lines: the snapshot of the module being initialised.
SNAPSHOT = "from child import fillgauge_import as f\nf.snapshot()\n"

# Each row breaks one step of the body in the child and then repairs it.
FAILURES = {
    "styles raises": broken_styles(
        "if f.BROKEN:\n    raise LookupError('styles unavailable')\n"
        "def useTheme():\n    return None\n",
        ["LookupError", "styles unavailable"],
    ),
    "styles lacks useTheme": broken_styles(
        "if not f.BROKEN:\n    def useTheme():\n        return None\n",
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
        fakes={"random": SNAPSHOT + "raise LookupError('random unavailable')\n"},
        # The real one first, with Qt, which imports it too (through tempfile): some interpreters
        # have it loaded before the child starts, some not.
        breaks="from child.fakes import real\nreal('random', 'PySide6.QtWidgets')\n"
        "real_random = sys.modules.pop('random')",
        repairs="sys.modules['random'] = real_random",
        error=["LookupError", "random unavailable"],
        line=5,
        seen=FILLGAUGE_NAMES[:6],
    ),
}


@pytest.mark.parametrize("case", FAILURES)
def test_a_failed_body_fails_the_import_and_is_retried(fresh, case):
    row = FAILURES[case]
    code = f"{row['breaks']}\nfirst = f.first_attempt()\n{row['repairs']}\nf.retry(first)\n"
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
    out = run(fresh, "f.with_import_rebound()")
    assert out == {"from_module": [], "names": FILLGAUGE_NAMES}


def test_a_second_interpreter_is_refused(fresh):
    out = run(fresh, "f.in_a_second_interpreter()")
    assert out == [
        "ImportError",
        "Interpreter change detected - this module can only be loaded into one interpreter "
        "per process.",
    ]
