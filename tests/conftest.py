"""Shared fixtures: a fresh interpreter for anything that happens at import, Qt offscreen,
FillGauges that stop their timers, and stand-ins for what the native modules look up."""

import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from modules import WAYLINE

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

TESTS = Path(__file__).resolve().parent


class Fresh:
    """Runs code in a new interpreter of the test run's own Python.

    ``fakes`` maps dotted module names to a stand-in: a file (a ``Path``, most often one of
    the stand-in layers of ``tests/child/layers``) or a few lines of module source, written to
    a temporary folder; ``child.fakes`` loads each in place of the module it stands in for, so a
    test can stand in for a framework layer. The folder of the tests is on the path too, so that
    the code can use the shared helpers (``from tracebacks import entries``) and the child-side
    modules of ``tests/child``. ``input`` is what the child reads from its standard input.
    """

    def __init__(self, tmp_path):
        self.tmp_path = tmp_path

    def __call__(self, code, *, fakes=None, check=True, env=None, timeout=120, input=None):
        fakes_dir = self.tmp_path / "fakes"
        fakes_dir.mkdir(exist_ok=True)
        mapping = {}
        for dotted, source in (fakes or {}).items():
            if isinstance(source, Path):
                mapping[dotted] = str(source)
                continue
            path = fakes_dir / (dotted.replace(".", "_") + ".py")
            path.write_text(textwrap.dedent(source))
            mapping[dotted] = str(path)
        prelude = (
            f"import sys\n"
            f"sys.path.append({str(TESTS)!r})\n"
            f"from child.fakes import install\ninstall({mapping!r})\n"
        )
        script = self.tmp_path / "fresh_main.py"
        script.write_text(prelude + "\n" + textwrap.dedent(code))
        run_env = dict(os.environ)
        run_env["QT_QPA_PLATFORM"] = "offscreen"
        run_env.update(env or {})
        proc = subprocess.run(
            [sys.executable, str(script)],
            capture_output=True,
            text=True,
            env=run_env,
            cwd=self.tmp_path,
            timeout=timeout,
            input=input,
        )
        if check and proc.returncode != 0:
            raise AssertionError(
                f"fresh interpreter failed ({proc.returncode}):\n"
                f"--- stdout\n{proc.stdout}\n--- stderr\n{proc.stderr}"
            )
        return proc

    def json(self, code, **kw):
        """Runs code as a call does and returns the JSON value that it printed last."""
        return json.loads(self(code, **kw).stdout.strip().splitlines()[-1])


@pytest.fixture
def fresh(tmp_path):
    """``fresh(code, fakes=..., check=True)`` runs code in a new interpreter;
    ``fresh.json(code, ...)`` gives what it printed last, read as JSON."""
    return Fresh(tmp_path)


@pytest.fixture
def store(monkeypatch):
    """A stand-in router store that only records what is dispatched to it."""
    import wendle.hooks.wayline as w

    from standins import RecordingStore

    recorder = RecordingStore()
    monkeypatch.setattr(w, "router_store", recorder)
    return recorder


@pytest.fixture(scope="session")
def wayline_twin():
    """The plain Python the routing module stands for (tests/twins), loaded beside it with a
    router store of its own."""
    from twins import load

    return load(WAYLINE)


@pytest.fixture
def twin_store(monkeypatch, wayline_twin):
    """The twin's router store replaced, as ``store`` replaces the module's."""
    from standins import RecordingStore

    recorder = RecordingStore()
    monkeypatch.setattr(wayline_twin, "router_store", recorder)
    return recorder


@pytest.fixture
def gauges(qtbot):
    """Makes FillGauges; their timers are stopped afterwards, so that no tick of a test's
    gauge lands in a later test's event loop."""
    from wendle.material.progress.fillgauge import FillGauge

    made = []

    def make(*args, **kwargs):
        g = FillGauge(*args, **kwargs)
        qtbot.addWidget(g)
        made.append(g)
        return g

    yield make
    for g in made:
        g.progress_timer.stop()
        g.render_timer.stop()


@pytest.fixture
def gauge(gauges):
    return gauges()


@pytest.fixture
def theme_calls(monkeypatch):
    """Rebinds the progress module's useTheme to a recorder that returns the real theme."""
    import wendle.material.progress.fillgauge as fg
    from wendle.material.styles import useTheme

    calls = []

    def recording_use_theme(*args, **kwargs):
        calls.append((args, kwargs))
        return useTheme()

    monkeypatch.setattr(fg, "useTheme", recording_use_theme)
    return calls


# Under valgrind (``tools/dev valgrind``): the routing and frame tests, unless the command
# names its own. New files of these groups join by their names.
VALGRIND_FILES = (
    "test_wayline*.py",
    "test_frame_*.py",
    "test_fail_steps*.py",
    "test_nomemory*.py",
    "test_entry_locals*.py",
    "test_monitoring*.py",
)
# Left out there: the two 100 000-round tracemalloc growth checks, about 7 minutes together
# under valgrind, which would double the run; they run in the plain and sanitized runs, and the
# same navigation paths pass through memcheck in the other tests.
VALGRIND_SKIPS = ("test_navigation_leaves_no_memory_behind",)


def under_valgrind():
    return os.environ.get("WENDLE_UNDER_VALGRIND") == "1"


def pytest_ignore_collect(collection_path, config):
    if not under_valgrind() or config.args_source is not pytest.Config.ArgsSource.TESTPATHS:
        return None
    if collection_path.is_file() and collection_path.suffix == ".py":
        if collection_path.name.startswith("test_"):
            return not any(collection_path.match(p) for p in VALGRIND_FILES) or None
    return None


def pytest_collection_modifyitems(config, items):
    # Under valgrind, the tests that show CPython's own faults would only show them again.
    if not under_valgrind():
        return
    left_out = [
        item
        for item in items
        if item.get_closest_marker("cpython_fault")
        or getattr(item, "originalname", item.name) in VALGRIND_SKIPS
    ]
    if left_out:
        config.hook.pytest_deselected(items=left_out)
        items[:] = [item for item in items if item not in left_out]
