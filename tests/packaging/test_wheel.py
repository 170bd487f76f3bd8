"""The manylinux wheel: built, repaired by auditwheel, installed into a clean venv, used there."""

import importlib.metadata
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tomllib
import zipfile
from pathlib import Path

import pytest
from packaging.requirements import Requirement

ROOT = Path(__file__).resolve().parents[2]
SMOKE = Path(__file__).with_name("smoke.py")
TOOLS = Path(sys.executable).parent
# The wheel's tag follows the interpreter that builds it.
CP = f"cp{sys.version_info[0]}{sys.version_info[1]}"

pytestmark = pytest.mark.skipif(sys.platform != "linux", reason="manylinux wheels are Linux only")


def run(*cmd, **kwargs):
    proc = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kwargs)
    assert proc.returncode == 0, f"{cmd}\n{proc.stdout}\n{proc.stderr}"
    return proc.stdout


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """A repaired wheel, built from scratch with the venv's pinned build tools."""
    tmp = tmp_path_factory.mktemp("wheel")
    run(
        sys.executable,
        "-m",
        "pip",
        "wheel",
        "-q",
        "--no-deps",
        "--no-build-isolation",
        "-C",
        f"build-dir={tmp / 'build'}",
        "-w",
        tmp / "raw",
        ROOT,
    )
    [raw] = (tmp / "raw").glob("*.whl")
    # auditwheel looks patchelf up on PATH; both come from the venv.
    path = f"{TOOLS}{os.pathsep}{os.environ['PATH']}"
    run(
        TOOLS / "auditwheel", "repair", "-w", tmp / "repaired", raw, env=dict(os.environ, PATH=path)
    )
    [repaired] = (tmp / "repaired").glob("*.whl")
    return repaired


def test_wheel_is_manylinux_and_carries_the_metadata(wheel):
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    tag = re.fullmatch(rf"wendle_native-(.+)-{CP}-{CP}-(.+)\.whl", wheel.name)
    assert tag and tag[1] == project["version"]
    # Only the C library is linked, so the tags can go back as far as manylinux1.
    platforms = tag[2].split(".")
    assert all(re.fullmatch(rf"manylinux\w*_{platform.machine()}", p) for p in platforms), platforms

    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        dist_info = f"wendle_native-{project['version']}.dist-info"
        metadata = z.read(f"{dist_info}/METADATA").decode()
        entry_points = z.read(f"{dist_info}/entry_points.txt").decode()
    assert f"{dist_info}/licenses/LICENSE" in names
    lines = metadata.splitlines()
    for line in ["License-Expression: MIT", "License-File: LICENSE", "Requires-Python: >=3.12"]:
        assert line in lines
    requires = [
        str(Requirement(line.removeprefix("Requires-Dist: ")))
        for line in lines
        if line.startswith("Requires-Dist: ")
    ]
    assert requires == [str(Requirement(r)) for r in project["dependencies"]]
    assert [c for c in project["classifiers"] if re.fullmatch(r"[^:]+ :: Python :: 3\.\d+", c)] == [
        f"Programming Language :: Python :: 3.{minor}" for minor in (12, 13, 14, 15)
    ]
    # PyInstaller finds the hooks through the entry point, in the folder it names.
    assert "[pyinstaller40]\nhook-dirs = wendle._pyinstaller:get_hook_dirs" in entry_points
    assert {
        f"wendle/_pyinstaller/hook-{name}.py"
        for name in ["wendle", "wendle.hooks.wayline", "wendle.material.progress.fillgauge"]
    } <= set(names)
    # Nothing was grafted in: the two modules are the only libraries.
    suffix = f".cpython-{CP[2:]}-{platform.machine()}-linux-gnu.so"
    assert sorted(n for n in names if ".so" in n) == [
        f"wendle/hooks/wayline{suffix}",
        f"wendle/material/progress/fillgauge{suffix}",
    ]


def install_and_smoke(what, tmp_path, *pip_options):
    """Installs `what` with this run's Qt into a new venv and runs the smoke script there; gives
    the venv and what the script printed."""
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", venv)
    python = venv / "bin" / "python"
    # The same Qt as this run's, so it comes from the pip cache when there is one.
    qt = f"PySide6-Essentials=={importlib.metadata.version('PySide6-Essentials')}"
    run(
        python,
        "-m",
        "pip",
        "install",
        "-q",
        "--disable-pip-version-check",
        *pip_options,
        what,
        qt,
        cwd=tmp_path,
    )
    # -I: neither the source tree nor PYTHONPATH can stand in for the installed package.
    out = run(
        python,
        "-I",
        SMOKE,
        cwd=tmp_path,
        env={"PATH": "/usr/bin:/bin", "QT_QPA_PLATFORM": "offscreen"},
    )
    return venv, json.loads(out)


def test_wheel_installs_into_a_clean_venv_and_both_modules_work(wheel, tmp_path):
    venv, out = install_and_smoke(wheel, tmp_path)
    assert out["version"] == importlib.metadata.version("wendle-native")
    assert all(Path(file).is_relative_to(venv) for file in out["files"])


def test_pip_install_of_the_source_tree_into_a_clean_venv(tmp_path):
    # The README's command, as a user runs it: build isolation, build tools from PyPI. Its own
    # build folder, so that it never meets the set-up's CMake cache.
    venv, out = install_and_smoke(ROOT, tmp_path, "-C", f"build-dir={tmp_path / 'build'}")
    assert all(Path(file).is_relative_to(venv) for file in out["files"])


def test_pip_on_python_3_11_refuses_the_package(tmp_path):
    python = shutil.which("python3.11")
    pyenv = shutil.which("pyenv")
    if pyenv:
        root = subprocess.run([pyenv, "root"], capture_output=True, text=True).stdout.strip()
        found = sorted(Path(root, "versions").glob("3.11*/bin/python3.11"))
        python = str(found[-1]) if found else python
    if (
        python is None
        or subprocess.run(
            [python, "-c", "import sys; assert sys.version_info[:2] == (3, 11)"]
        ).returncode
    ):
        pytest.skip("no Python 3.11 here: its refusal is NOT checked")
    # The source tree's metadata says what pip decides on; nothing is built or installed.
    proc = subprocess.run(
        [
            python,
            "-m",
            "pip",
            "install",
            "--dry-run",
            "--no-deps",
            "--disable-pip-version-check",
            ROOT,
        ],
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    assert proc.returncode != 0
    assert "requires a different Python" in proc.stderr and "not in '>=3.12'" in proc.stderr, (
        proc.stderr
    )
