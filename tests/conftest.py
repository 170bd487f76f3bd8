"""Shared fixtures: a fresh interpreter for anything that happens at import, and Qt offscreen."""
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

ROOT = Path(__file__).resolve().parent.parent


class Fresh:
    """Runs code in a new interpreter of the test run's own Python.

    ``fakes`` maps dotted module names to module source; they are written to a temporary
    folder put first on the path, so a test can stand in for a framework layer. A fake
    named inside the real ``wendle`` package (``wendle.redux``...) is loaded from that file
    in place of the real one through a meta path finder, so the native modules next to it
    stay importable.
    """

    def __init__(self, tmp_path):
        self.tmp_path = tmp_path

    def __call__(self, code, *, fakes=None, check=True, env=None, timeout=120):
        fakes_dir = self.tmp_path / "fakes"
        fakes_dir.mkdir(exist_ok=True)
        mapping = {}
        for dotted, source in (fakes or {}).items():
            path = fakes_dir / (dotted.replace(".", "_") + ".py")
            path.write_text(textwrap.dedent(source))
            mapping[dotted] = str(path)
        prelude = textwrap.dedent(
            f"""
            import importlib.abc, importlib.util, sys
            _FAKES = {mapping!r}
            class _FakeFinder(importlib.abc.MetaPathFinder):
                def find_spec(self, name, path=None, target=None):
                    if name in _FAKES:
                        return importlib.util.spec_from_file_location(name, _FAKES[name])
                    return None
            sys.meta_path.insert(0, _FakeFinder())
            """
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
        )
        if check and proc.returncode != 0:
            raise AssertionError(
                f"fresh interpreter failed ({proc.returncode}):\n"
                f"--- stdout\n{proc.stdout}\n--- stderr\n{proc.stderr}"
            )
        return proc


@pytest.fixture
def fresh(tmp_path):
    """``fresh(code, fakes=..., check=True)`` runs code in a new interpreter."""
    return Fresh(tmp_path)
