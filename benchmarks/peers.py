"""benchmarks/reference.py compiled by Cython and by Nuitka, as baselines.

A user who did not have the native modules would run the same Python as it is,
or compiled by one of these tools. Both compile the one file reference.py.
Cython's C is built with the compiler and flags of this Python (-O3, as the
project's release build); Nuitka builds its C with its own defaults. The builds,
and the small C helper of the instruction-count mode, go to a cache outside the
source tree,
${XDG_CACHE_HOME:-~/.cache}/wendle-native/peers, in a folder named by a hash of
their source, the tool's version and the Python version, and are loaded from
there by path. Nothing here is installed or shipped with the package.

The tools come from the pinned ``bench-peers`` dependency group of
pyproject.toml, which ``tools/dev`` installs into .venv with the rest of "dev"
(about 20 seconds). Building both peers the first time takes about a minute.
"""

from __future__ import annotations

import hashlib
import importlib.machinery
import importlib.metadata
import importlib.util
import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from collections.abc import Callable
from pathlib import Path
from types import ModuleType

BENCH_DIR = Path(__file__).resolve().parent
REFERENCE = BENCH_DIR / "reference.py"
EXT_SUFFIX: str = sysconfig.get_config_var("EXT_SUFFIX")

# Name of each peer, and the distribution that brings its tool.
TOOLS = {"cython": "Cython", "nuitka": "Nuitka"}


class PeerError(RuntimeError):
    """A peer cannot be built; the message says what to do."""


def cache_root() -> Path:
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return Path(base) / "wendle-native" / "peers"


def missing_text(peer: str) -> str:
    return (
        f"{TOOLS[peer]} is not installed in this Python ({sys.executable}); it comes with the "
        "bench-peers dependency group of pyproject.toml, which tools/dev installs with "
        "the rest of the dev group (`tools/dev test --co -q` sets up .venv and stops there)"
    )


def tool_version(peer: str) -> str:
    try:
        return importlib.metadata.version(TOOLS[peer])
    except importlib.metadata.PackageNotFoundError:
        raise PeerError(missing_text(peer)) from None


def installed() -> dict[str, str]:
    """The version of each peer's tool that this Python has, in the order of TOOLS."""
    versions = {}
    for peer, dist in TOOLS.items():
        try:
            versions[peer] = importlib.metadata.version(dist)
        except importlib.metadata.PackageNotFoundError:
            pass
    return versions


def build_key(*parts: bytes) -> str:
    """A short hash of what a build depends on; the Python version is always part of it."""
    h = hashlib.sha256()
    for part in (*parts, sys.version.encode(), EXT_SUFFIX.encode()):
        h.update(len(part).to_bytes(8, "little"))
        h.update(part)
    return h.hexdigest()[:16]


def run(cmd: list[str], cwd: Path, log: Path) -> None:
    with open(log, "a") as f:
        f.write("$ " + shlex.join(cmd) + "\n")
        f.flush()
        done = subprocess.run(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT)
    if done.returncode:
        raise PeerError(f"`{shlex.join(cmd)}` failed")


def compile_extension(c_file: Path, out: Path, log: Path) -> None:
    """Compiles one generated C file the way setuptools would, with the
    compiler and flags this Python was built with."""
    var = sysconfig.get_config_var
    cmd = [
        *shlex.split(var("CC")),
        *shlex.split(var("CFLAGS")),
        *shlex.split(var("CCSHARED")),
        "-I" + sysconfig.get_path("include"),
        "-c",
        str(c_file),
        "-o",
        str(out) + ".o",
    ]
    run(cmd, out.parent, log)
    run([*shlex.split(var("LDSHARED")), str(out) + ".o", "-o", str(out)], out.parent, log)


def build_cython(work: Path, log: Path) -> Path:
    c_file = work / "reference.c"
    run(
        [
            sys.executable,
            "-m",
            "cython",
            "-3",
            "--module-name",
            "reference",
            "-o",
            str(c_file),
            str(REFERENCE),
        ],
        work,
        log,
    )
    out = work / ("reference" + EXT_SUFFIX)
    compile_extension(c_file, out, log)
    return out


def build_nuitka(work: Path, log: Path) -> Path:
    run(
        [
            sys.executable,
            "-m",
            "nuitka",
            "--mode=module",
            "--output-dir=" + str(work),
            "--remove-output",
            "--no-pyi-file",
            "--quiet",
            str(REFERENCE),
        ],
        work,
        log,
    )
    return work / ("reference" + EXT_SUFFIX)


BUILDERS = {"cython": build_cython, "nuitka": build_nuitka}


def cached_build(
    folder: Path, filename: str, what: str, builder: Callable[[Path, Path], Path]
) -> Path:
    """folder/filename, made by builder(work, log) in a temporary folder beside it first
    if it is not there yet."""
    target = folder / filename
    if target.exists():
        return target
    folder.parent.mkdir(parents=True, exist_ok=True)
    print(f"benchmarks: building {what} into {folder}", file=sys.stderr)
    with tempfile.TemporaryDirectory(prefix=folder.name + ".", dir=folder.parent) as tmp:
        work = Path(tmp)
        log = work / "build.log"
        try:
            built = builder(work, log)
            if not built.exists():
                raise PeerError(f"building {what} made no {built.name}")
        except PeerError as exc:
            # The work folder goes; its log stays beside the cache's folders.
            kept = folder.parent / (folder.name + ".failed.log")
            shutil.copyfile(log, kept)
            raise PeerError(f"{exc}; the build's output is in {kept}") from None
        final = Path(tmp + ".done")
        final.mkdir()
        shutil.copy2(built, final / filename)
        shutil.copy2(log, final / "build.log")
        try:
            # Another run may have finished the same build meanwhile; either one will do.
            final.rename(folder)
        except OSError:
            shutil.rmtree(final)
    return target


def ensure_built(peer: str) -> Path:
    """The peer's extension module of reference.py, built into the cache if it is not there."""
    key = build_key(REFERENCE.read_bytes(), peer.encode(), tool_version(peer).encode())
    return cached_build(
        cache_root() / f"{peer}-{key}",
        "reference" + EXT_SUFFIX,
        f"reference.py with {TOOLS[peer]} {tool_version(peer)}",
        BUILDERS[peer],
    )


def load_extension(name: str, path: Path) -> ModuleType:
    loader = importlib.machinery.ExtensionFileLoader(name, str(path))
    spec = importlib.util.spec_from_file_location(name, path, loader=loader)
    assert spec is not None
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    loader.exec_module(module)
    return module


def load(peer: str) -> ModuleType:
    """Imports the peer's build under a name of its own, beside benchmarks.reference."""
    # The last part of the name must stay "reference": it names the module's init function.
    return load_extension(f"benchmarks._{peer}.reference", ensure_built(peer))


def load_all() -> dict[str, ModuleType]:
    """The peers whose tool is installed; the others are left out."""
    return {peer: load(peer) for peer in installed()}


MARKS = BENCH_DIR / "callgrind_marks.c"


def load_marks() -> ModuleType:
    """The small helper of the instruction-count mode (callgrind_marks.c)."""
    if not Path("/usr/include/valgrind/callgrind.h").exists():
        raise PeerError("valgrind's callgrind.h is missing (apt-get install valgrind)")

    def build(work: Path, log: Path) -> Path:
        out = work / ("callgrind_marks" + EXT_SUFFIX)
        compile_extension(MARKS, out, log)
        return out

    path = cached_build(
        cache_root() / f"marks-{build_key(MARKS.read_bytes())}",
        "callgrind_marks" + EXT_SUFFIX,
        "callgrind_marks.c",
        build,
    )
    return load_extension("callgrind_marks", path)
