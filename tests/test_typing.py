"""The package is typed as installed: stubs and the py.typed marker ship beside the built
modules, the stubs agree with those modules, and mypy and pyright in strict mode accept
the framework layers, the demo and the pages example, and the examples of the README
and the API page."""

import ast
import importlib.metadata
import inspect
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import wendle.hooks.wayline as wayline
import wendle.material.progress.fillgauge as fillgauge

import readme

ROOT = Path(__file__).resolve().parent.parent
MODULES = [wayline, fillgauge]
SANITIZED = os.environ.get("WENDLE_SANITIZED") == "1"


def run(args, cwd, env):
    return subprocess.run(
        [sys.executable, "-m", *args], cwd=cwd, env=env, capture_output=True, text=True, timeout=300
    )


def test_installed_package_ships_stubs_and_marker_beside_the_modules():
    dist = importlib.metadata.distribution("wendle-native")
    files = {str(f) for f in dist.files}
    assert "wendle/py.typed" in files
    for module in MODULES:
        stem = module.__name__.replace(".", "/")
        assert f"{stem}.pyi" in files
        assert any(f.startswith(stem + ".") and f.endswith(".so") for f in files)
        assert Path(dist.locate_file(f"{stem}.pyi")).is_file()


def test_stubs_agree_with_the_built_modules(tmp_path):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = run(
        [
            "mypy.stubtest",
            *(m.__name__ for m in MODULES),
            "--allowlist",
            str(Path(__file__).with_name("stubtest-allowlist.txt")),
        ],
        cwd=tmp_path,
        env=env,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_navigator_stub_agrees_with_the_navigator():
    # stubtest cannot see Route: every useRouter() call makes its own class, and no
    # module attribute holds one.
    stub = ast.parse(Path(wayline.__file__).with_name("wayline.pyi").read_text())
    route_stub = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "Route")
    stub_methods = {
        n.name: [a.arg for a in n.args.args]
        for n in route_stub.body
        if isinstance(n, ast.FunctionDef)
    }
    stub_attributes = {
        n.target.id
        for n in route_stub.body
        if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)
    }

    route = wayline.useRouter()
    methods = {
        name: list(inspect.signature(value).parameters)
        for name, value in vars(type(route)).items()
        if callable(value)
    }
    del methods["__init__"]  # not for users: a Route is only had from useRouter()
    assert stub_methods == methods
    assert stub_attributes == set(vars(route))


# The type checkers read source files only, never a build, so the sanitized run would
# repeat the release run's work exactly.
static = pytest.mark.skipif(SANITIZED, reason="reads source files only; checked in the release run")


@pytest.fixture(scope="module")
def readme_examples(tmp_path_factory):
    folder = tmp_path_factory.mktemp("readme")
    paths = []
    for name, code, _ in readme.all_examples():
        path = folder / f"{name}_example.py"
        path.write_text(code)
        paths.append(path)
    return paths


def checker_env():
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    # pyright finds the environment's packages through the `python` on PATH, and must
    # not look for a newer version of itself online.
    env["PATH"] = os.pathsep.join([str(Path(sys.executable).parent), env.get("PATH", "")])
    env["PYRIGHT_PYTHON_IGNORE_WARNINGS"] = "1"
    return env


def mypy(targets, search_root, tmp_path):
    # mypy finds the import root of each target itself.
    return run(
        ["mypy", "--strict", "--cache-dir", str(tmp_path / "mypy-cache"), *map(str, targets)],
        cwd=tmp_path,
        env=checker_env(),
    )


def pyright(targets, search_root, tmp_path):
    config = tmp_path / "pyrightconfig.json"
    config.write_text(
        json.dumps(
            {
                "typeCheckingMode": "strict",
                "pythonVersion": "%d.%d" % sys.version_info[:2],
                "extraPaths": [str(search_root)],
            }
        )
    )
    return run(
        ["pyright", "-p", str(config), "--pythonpath", sys.executable, *map(str, targets)],
        cwd=tmp_path,
        env=checker_env(),
    )


@static
@pytest.mark.parametrize("checker", [mypy, pyright], ids=["mypy", "pyright"])
def test_framework_layers_and_stubs_pass_strict_checking(checker, tmp_path):
    proc = checker([ROOT / "python" / "wendle"], ROOT / "python", tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr


@static
@pytest.mark.parametrize("checker", [mypy, pyright], ids=["mypy", "pyright"])
def test_demo_and_examples_pass_strict_checking_against_the_installed_package(
    checker, readme_examples, tmp_path
):
    # The search root holds the demo package (the demo and the pages example) but no
    # wendle, which must come from the installed, typed package as it does for users.
    assert (ROOT / "demo" / "pages.py").is_file()
    proc = checker([ROOT / "demo", ROOT / "tests" / "typed", *readme_examples], ROOT, tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr
