"""Builds of this tree with other settings, for tests that need a differently built library.

Each variant builds in build/variants/<name>-cp<version><ABI flags> and is kept there, so a later
run (the sanitizer run, a re-run) only rebuilds what changed.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def _tool(name):
    found = shutil.which(name, path=str(Path(sys.executable).parent))
    return found or shutil.which(name)


def build(name, target, *defines):
    """Builds `target` with the CMake `defines` ("NAME=VALUE") and gives the library's path."""
    cmake, ninja = _tool("cmake"), _tool("ninja")
    if not cmake or not ninja:
        pytest.skip("cmake or ninja is not available")
    # One folder per interpreter: a build never switches the interpreter it was configured for.
    # The ABI flags tell a debug build (d) from the release one of the same version.
    tag = f"cp{sys.version_info[0]}{sys.version_info[1]}{sys.abiflags}"
    folder = ROOT / "build" / "variants" / f"{name}-{tag}"
    folder.mkdir(parents=True, exist_ok=True)
    # A sanitizer run preloads its runtime; the compiler should not get it.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONPATH")}
    log = folder / "build.log"
    with open(log, "w") as out:
        for cmd in (
            [
                cmake,
                "-S",
                str(ROOT),
                "-B",
                str(folder),
                "-G",
                "Ninja",
                f"-DCMAKE_MAKE_PROGRAM={ninja}",
                f"-DPython_EXECUTABLE={sys.executable}",
                "-DCMAKE_BUILD_TYPE=Release",
                *(f"-D{d}" for d in defines),
            ],
            [cmake, "--build", str(folder), "--target", target],
        ):
            rc = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, env=env).returncode
            assert rc == 0, f"building the {name} variant failed:\n{log.read_text()}"
    (lib,) = folder.glob(f"{target}*.so")
    return lib


def loader(dotted, path):
    """Child code that makes `import <dotted>` load the library at `path` (through the stand-in
    finder of ``child.fakes``, first on the meta path)."""
    return f"from child.fakes import install\ninstall({{{dotted!r}: {str(path)!r}}})\n"
