"""Each compiler builds the sources without a single warning, and what it builds loads."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SMOKE = Path(__file__).with_name("smoke.py")
TOOLS = Path(sys.executable).parent


def run(cmd):
    proc = subprocess.run([str(c) for c in cmd], capture_output=True, text=True)
    assert proc.returncode == 0, f"{cmd}\n{proc.stdout}\n{proc.stderr}"
    return proc.stdout + proc.stderr


@pytest.mark.parametrize("name, compiler", [("gcc", "g++"), ("clang", "clang++")])
def test_builds_warning_free_and_loads(name, compiler, tmp_path):
    cxx = shutil.which(compiler)
    if cxx is None:
        pytest.skip(f"{compiler} is not installed: the build with it is NOT checked")
    # One folder per interpreter (the ABI flags tell a debug build): a CMake cache never
    # switches interpreters.
    tag = f"cp{sys.version_info[0]}{sys.version_info[1]}{sys.abiflags}"
    build = ROOT / "build" / f"check-{name}-{tag}"
    log = run(
        [
            TOOLS / "cmake",
            "-S",
            ROOT,
            "-B",
            build,
            "-G",
            "Ninja",
            f"-DCMAKE_MAKE_PROGRAM={TOOLS / 'ninja'}",
            f"-DCMAKE_CXX_COMPILER={cxx}",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
    )
    log += run([TOOLS / "cmake", "--build", build])
    # -Werror covers the compiler; this also catches CMake's and the linker's warnings.
    assert "warning" not in log.lower(), log

    stage = tmp_path / "stage"
    shutil.copytree(ROOT / "python" / "wendle", stage / "wendle")
    [wayline] = build.glob("wayline.*.so")
    [fillgauge] = build.glob("fillgauge.*.so")
    shutil.copy(wayline, stage / "wendle" / "hooks")
    shutil.copy(fillgauge, stage / "wendle" / "material" / "progress")

    env = dict(os.environ, PYTHONPATH=str(stage), QT_QPA_PLATFORM="offscreen")
    proc = subprocess.run([sys.executable, SMOKE], capture_output=True, text=True, env=env)
    assert proc.returncode == 0, proc.stderr
    assert all(Path(f).is_relative_to(stage) for f in json.loads(proc.stdout)["files"])
