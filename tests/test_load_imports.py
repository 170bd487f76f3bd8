"""A freezer cannot see what a compiled module imports as it loads. PyInstaller, cx_Freeze
and Nuitka read the stub beside the module to find out, and PyInstaller also the package's
hook for it: both must name every module that the body imports, as its twin shows them.
A module missing from both is missing from every bundle that nothing else pulls it into."""

import ast
import importlib.util
import runpy

import pytest

from modules import MODULES, ROOT

PACKAGE = ROOT / "python"
HOOKS = PACKAGE / "wendle" / "_pyinstaller"


def imported_modules(tree, package):
    """The modules a module's import statements name as it loads: those of its top level and
    of its class bodies, not those that run only when a function is called."""
    found = set()
    stack = list(tree.body)
    while stack:
        node = stack.pop()
        if isinstance(node, ast.FunctionDef | ast.AsyncFunctionDef | ast.Lambda):
            continue
        if isinstance(node, ast.Import):
            found.update(alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            found.add(importlib.util.resolve_name("." * node.level + (node.module or ""), package))
        stack.extend(ast.iter_child_nodes(node))
    return found


def stub_imports(dotted):
    path = PACKAGE.joinpath(*dotted.split(".")).with_suffix(".pyi")
    return imported_modules(ast.parse(path.read_text()), dotted.rpartition(".")[0])


def hook_imports(dotted):
    return set(runpy.run_path(str(HOOKS / f"hook-{dotted}.py"))["hiddenimports"])


@pytest.mark.parametrize("declared", [stub_imports, hook_imports], ids=["stub", "hook"])
@pytest.mark.parametrize("native", MODULES.values(), ids=lambda m: m.dotted.rpartition(".")[2])
def test_every_module_the_body_imports_is_declared(native, declared):
    body = imported_modules(ast.parse(native.twin.read_text()), native.dotted.rpartition(".")[0])
    assert body  # a twin read wrong would pass anything
    assert body - declared(native.dotted) == set()
