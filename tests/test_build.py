"""What the built libraries are: their exported symbols, what they link against, and which
build a test run has loaded."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import wendle.hooks.wayline as wayline
import wendle.material.progress.fillgauge as fillgauge

ROOT = Path(__file__).resolve().parents[1]
TOOLS = Path(sys.executable).parent
DEBUG = hasattr(sys, "gettotalrefcount")
LIBRARIES = [(wayline, "PyInit_wayline"), (fillgauge, "PyInit_fillgauge")]
SANITIZED = os.environ.get("WENDLE_SANITIZED") == "1"


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


def dynamic_symbols(module, which):
    """The names of the library's dynamic symbols, --defined-only or --undefined-only."""
    out = subprocess.run(
        [tool("nm"), "-D", which, module.__file__], capture_output=True, text=True, check=True
    ).stdout
    return [line.split()[-1] for line in out.splitlines() if line.strip()]


@pytest.mark.parametrize("module, entry", LIBRARIES, ids=["wayline", "fillgauge"])
def test_only_the_entry_point_is_exported(module, entry):
    assert dynamic_symbols(module, "--defined-only") == [entry]


@pytest.mark.parametrize("module, entry", LIBRARIES, ids=["wayline", "fillgauge"])
def test_links_only_against_the_platform_runtime(module, entry):
    out = subprocess.run(
        [tool("readelf"), "-d", module.__file__], capture_output=True, text=True, check=True
    ).stdout
    needed = {line.split("[")[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line}
    allowed = {"libc.so.6"} | (
        {"libasan.so.8", "libubsan.so.1", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1"}
        if SANITIZED
        else set()
    )
    assert needed <= allowed


# What only a Py_DEBUG compile calls: the reference-count totals and the negative-count check.
DEBUG_ONLY_IMPORTS = {"_Py_INCREF_IncRefTotal", "_Py_DECREF_DecRefTotal", "_Py_NegativeRefcount"}


@pytest.mark.parametrize("module, entry", LIBRARIES, ids=["wayline", "fillgauge"])
def test_compiled_with_the_interpreters_own_configuration(module, entry):
    # A debug interpreter's headers taken with a release pyconfig.h build a release library
    # with a debug suffix, and a release interpreter must never get a debug one.
    imported = set(dynamic_symbols(module, "--undefined-only"))
    expected = DEBUG_ONLY_IMPORTS if DEBUG else set()
    assert imported & DEBUG_ONLY_IMPORTS == expected


# Builds that compile another configuration than the interpreter's: the build's own check must
# stop each, naming what the compile has and what the interpreter is.
MISMATCHES = [
    pytest.param(
        ["-DCMAKE_CXX_FLAGS=-DPy_DEBUG"],
        "this compile has Py_DEBUG, but the interpreter",
        None if not DEBUG else "a debug interpreter defines Py_DEBUG itself",
        id="Py_DEBUG-on-release",
    ),
    pytest.param(
        ["-DCMAKE_CXX_FLAGS=-DPy_GIL_DISABLED"],
        "this compile has Py_GIL_DISABLED, but the interpreter",
        None,
        id="Py_GIL_DISABLED-with-the-GIL",
    ),
    # The include handling before the check: the interpreter's headers as system headers,
    # which take the release pyconfig.h where the debug headers link to the release ones.
    pytest.param(
        ["-DCMAKE_NO_SYSTEM_FROM_IMPORTED=OFF"],
        "this compile has no Py_DEBUG, but the interpreter",
        None
        if DEBUG and Path(sysconfig.get_path("include"), "Python.h").is_symlink()
        else "needs a debug interpreter whose headers link to the release ones",
        id="system-headers-on-debug",
    ),
]


@pytest.mark.parametrize("options, message, cannot_run", MISMATCHES)
def test_a_build_of_another_configuration_fails_naming_both(options, message, cannot_run, tmp_path):
    if cannot_run:
        pytest.skip(cannot_run)
    build = tmp_path / "build"
    subprocess.run(
        [TOOLS / "cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
         f"-DCMAKE_MAKE_PROGRAM={TOOLS / 'ninja'}", f"-DPython_EXECUTABLE={sys.executable}",
         *options],
        capture_output=True,
        check=True,
    )  # fmt: skip
    # Only the check's own file: the frame would compile, or fail, for its own reasons.
    proc = subprocess.run(
        [TOOLS / "ninja", "-C", build, "CMakeFiles/wendle_frame.dir/interpreter_check.cpp.o"],
        capture_output=True,
        text=True,
    )
    assert proc.returncode != 0
    assert f"{message} {sys.executable} " in proc.stdout, proc.stdout


def test_the_run_loads_the_build_it_says():
    # The sanitizer run names its stage (its folder differs between interpreters).
    staged = os.environ.get("WENDLE_STAGE")
    assert (staged is not None) == SANITIZED
    for module, _ in LIBRARIES:
        assert SANITIZED == (
            staged is not None and Path(staged).resolve() in Path(module.__file__).resolve().parents
        )
