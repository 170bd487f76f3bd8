"""The Windows compile check: both modules built for 64-bit Windows with mingw-w64 against this
interpreter's headers, warning-free, then linked against an import library of the interpreter's
DLL, each exporting nothing but its PyInit_ function. MSVC builds stay with the wheel CI."""

import re
import shutil
import subprocess
import sys
import sysconfig
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TARGET = "x86_64-w64-mingw32"
MODULES = {
    "wayline": ROOT / "hooks" / "wayline.cpp",
    "fillgauge": ROOT / "material" / "progress" / "fillgauge.cpp",
}
DLL = "python%d%d.dll" % sys.version_info[:2]


def tool(name):
    path = shutil.which(f"{TARGET}-{name}")
    if path is None:
        pytest.skip(f"{TARGET}-{name} is not installed: the Windows build is NOT checked")
    return path


def run(*cmd, cwd=None):
    proc = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, cwd=cwd)
    assert proc.returncode == 0, f"{cmd}\n{proc.stdout}\n{proc.stderr}"
    return proc.stdout + proc.stderr


@pytest.fixture(scope="module")
def objects():
    """Every source compiled for Windows: (folder, {name: (output, object)})."""
    cxx = tool("g++")
    folder = ROOT / "build" / ("check-windows-cp%d%d" % sys.version_info[:2])
    shutil.rmtree(folder, ignore_errors=True)
    # The interpreter's headers with a Windows pyconfig.h in place of this platform's: Python.h
    # includes it from its own folder, so a copy of the folder is the one way to swap it.
    include = folder / "include"
    shutil.copytree(sysconfig.get_paths()["include"], include)
    shutil.copy(Path(__file__).with_name("windows") / "pyconfig.h", include / "pyconfig.h")
    # The flags of the CMake build's Release configuration, warnings as errors.
    flags = [
        "-std=c++20",
        "-O3",
        "-DNDEBUG",
        "-Wall",
        "-Wextra",
        "-Werror",
        "-fno-exceptions",
        "-fno-rtti",
        f"-I{ROOT}",
        f"-I{include}",
        "-DWENDLE_BUILT_MAJOR=%d" % sys.version_info[0],
        "-DWENDLE_BUILT_MINOR=%d" % sys.version_info[1],
    ]
    sources = sorted((ROOT / "frame").glob("*.cpp")) + list(MODULES.values())

    def compile_one(source):
        obj = folder / (source.stem + ".o")
        return source.stem, (run(cxx, *flags, "-c", source, "-o", obj), obj)

    with ThreadPoolExecutor() as pool:
        return folder, dict(pool.map(compile_one, sources))


def test_compiles_for_windows_without_a_warning(objects):
    _, built = objects
    assert {name: out for name, (out, _) in built.items() if out} == {}


def test_each_library_links_and_exports_only_its_entry_point(objects):
    folder, built = objects
    frame = [obj for name, (_, obj) in built.items() if name not in MODULES]
    run(tool("ar"), "rcs", folder / "libframe.a", *frame)
    # An import library of the interpreter's DLL, made from the names the objects use (data
    # marked as such): enough for the linker to resolve every one against that DLL.
    undefined = run(tool("nm"), "-u", *(obj for _, obj in built.values())).split()
    used = sorted({re.sub(r"^__imp_", "", s) for s in undefined if re.match(r"(__imp_)?_?Py", s)})
    data = re.compile(r"PyExc_\w+|\w+_Type|\w+Struct|Py_Version")
    (folder / "python.def").write_text(
        f"LIBRARY {DLL}\nEXPORTS\n"
        + "".join(f"{n} DATA\n" if data.fullmatch(n) else f"{n}\n" for n in used)
    )
    run(tool("dlltool"), "-d", folder / "python.def", "-D", DLL, "-l", folder / "libpython.a")

    for name in MODULES:
        library = folder / f"{name}.pyd"
        out = run(
            tool("g++"),
            "-shared",
            "-o",
            library,
            built[name][1],
            f"-L{folder}",
            "-lframe",
            "-lpython",
            "-static-libgcc",
            "-static-libstdc++",
            "-Wl,--fatal-warnings",
        )
        assert out == ""
        dump = run(tool("objdump"), "-p", library)
        exports = dump.split("[Ordinal/Name Pointer] Table")[1].strip().split("\n\n")[0]
        assert re.findall(r"\]\s+(\S+)", exports) == [f"PyInit_{name}"]
        # The interpreter's DLL and the C runtime and system DLLs the toolchain links.
        dlls = set(re.findall(r"DLL Name: (\S+)", dump))
        assert DLL in dlls and dlls <= {DLL, "KERNEL32.dll", "msvcrt.dll"}, dlls
