"""Operands the frame refuses when a module is compiled: an operation keeps a pointer to each
Ref operand, so a temporary Ref, gone before the statement runs, must not compile."""

import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

SOURCE = """
#include "frame/frame.hpp"
using namespace frame;
Ref made(PyObject* f) noexcept { return Ref::borrow(f); }
bool statement(Scope& s, PyObject* f) noexcept {
    %s
}
"""

# The same statement with the Ref kept in a local, and with it made in place.
KEPT = "Ref g = made(f);\n    return s.run(1, call(g, f));"
TEMPORARY = "return s.run(1, call(made(f), f));"


def compile_statement(tmp_path, body, *defines):
    compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    source = tmp_path / "statement.cpp"
    source.write_text(SOURCE % body)
    return subprocess.run(
        [
            compiler,
            "-std=c++20",
            "-fsyntax-only",
            f"-I{ROOT}",
            f"-I{sysconfig.get_paths()['include']}",
            *(f"-D{d}" for d in defines),
            str(source),
        ],
        capture_output=True,
        text=True,
    )


@pytest.mark.parametrize("defines", [(), ("WENDLE_CHECKED",)], ids=["release", "checked"])
def test_a_temporary_ref_operand_fails_to_compile(tmp_path, defines):
    kept = compile_statement(tmp_path, KEPT, *defines)
    assert kept.returncode == 0, kept.stderr
    temporary = compile_statement(tmp_path, TEMPORARY, *defines)
    assert temporary.returncode != 0
    assert "deleted" in temporary.stderr and "operand" in temporary.stderr, temporary.stderr
