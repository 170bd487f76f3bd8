"""What the built libraries are: their exported symbols, what they link against, and which
build a test run has loaded."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import wendle.hooks.wayline as wayline
import wendle.material.progress.fillgauge as fillgauge

LIBRARIES = [(wayline, "PyInit_wayline"), (fillgauge, "PyInit_fillgauge")]
SANITIZED = os.environ.get("WENDLE_SANITIZED") == "1"


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


@pytest.mark.parametrize("module, entry", LIBRARIES, ids=["wayline", "fillgauge"])
def test_only_the_entry_point_is_exported(module, entry):
    out = subprocess.run(
        [tool("nm"), "-D", "--defined-only", module.__file__],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == [entry]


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


def test_the_run_loads_the_build_it_says():
    # The sanitizer run names its stage (its folder differs between interpreters).
    staged = os.environ.get("WENDLE_STAGE")
    assert (staged is not None) == SANITIZED
    for module, _ in LIBRARIES:
        assert SANITIZED == (
            staged is not None and Path(staged).resolve() in Path(module.__file__).resolve().parents
        )
