"""The examples of docs/debugging.md run as written and print what the page says they print.

An example is a `<!-- example: NAME -->` marker and the fenced blocks after it, up to the next
marker or heading: its code (```python), a command (```sh) where it has one, and the output
(```text). How an example runs and how its output is compared depends on what it shows, so
each name has its runner here."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "debugging.md"

MARKER = re.compile(r"^<!-- example: (\S+) -->$", re.MULTILINE)
HEADING = re.compile(r"^#+ ", re.MULTILINE)
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
ADDRESS = re.compile(r"0x[0-9a-fA-F]+")


def examples():
    """{name: {language: [block, ...]}} in the order of the page."""
    text = PAGE.read_text()
    fences = list(FENCE.finditer(text))

    def in_fence(pos):
        return any(f.start() <= pos < f.end() for f in fences)

    # Markers open an example, headings (outside code) close it; each fence joins the open one.
    events = [(m.start(), m.group(1)) for m in MARKER.finditer(text)]
    events += [(h.start(), None) for h in HEADING.finditer(text) if not in_fence(h.start())]
    events += [(f.start(), f) for f in fences]
    found, current = {}, None
    for _, what in sorted(events, key=lambda e: e[0]):
        if what is None or isinstance(what, str):
            current = what and found.setdefault(what, {})
        elif current is not None:
            current.setdefault(what.group(1), []).append(what.group(2))
    return found


EXAMPLES = examples()


def one(example, language):
    (block,) = EXAMPLES[example][language]
    return block


# Each runner is given the fresh-interpreter fixture, the test's folder and the example's name.


def prints_what_the_page_says(fresh, tmp_path, name):
    assert fresh(one(name, "python")).stdout == one(name, "text")


def post_mortem(fresh, tmp_path, name):
    # The session's commands are the lines typed at the prompt; the debugger, reading them from
    # a pipe, prints its prompts without them, so they are put back to compare with the page.
    session = one(name, "text")
    prompt = "(Pdb) "
    commands = [line[len(prompt) :] for line in session.splitlines() if line.startswith(prompt)]
    proc = fresh(one(name, "python"), input="".join(c + "\n" for c in commands))
    first, *answers = proc.stdout.replace(f"{tmp_path}{os.sep}", "").split(prompt)
    assert len(answers) == len(commands), proc.stdout
    assert (
        first + "".join(prompt + c + "\n" + a for c, a in zip(commands, answers, strict=True))
        == session
    )


def pytest_locals(fresh, tmp_path, name):
    code = one(name, "python")
    filename = code.splitlines()[0].removeprefix("# ")
    (tmp_path / filename).write_text(code)
    command = one(name, "sh").split()
    assert command[0] == "pytest" and command[-1] == filename
    proc = subprocess.run(
        [sys.executable, "-m", *command, "-p", "no:cacheprovider"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert proc.returncode == 1, proc.stdout + proc.stderr
    assert one(name, "text") in ADDRESS.sub("0x...", proc.stdout), proc.stdout


def native(fresh, tmp_path, name):
    # The commands as a developer types them at the tree's root, with the tree's tools/dev and
    # this run's interpreter; tools/dev sets up the venv of its interpreter, so only that venv's
    # own run checks the example (the floor venv's would set up another).
    version = "%d.%d" % sys.version_info[:2]
    venv = ".venv" if version == "3.13" else f".venv-{version}"
    if Path(sys.prefix).resolve() != (ROOT / venv).resolve():
        pytest.skip(f"tools/dev symbols builds for {venv}, not for this interpreter's venv")
    if not (shutil.which("valgrind") and shutil.which("callgrind_annotate")):
        pytest.skip("valgrind is not installed")
    code = one(name, "python")
    (tmp_path / code.splitlines()[0].removeprefix("# ")).write_text(code)
    dev = f"{ROOT / 'tools' / 'dev'}" + ("" if venv == ".venv" else f" --python {version}")
    script = one(name, "sh").replace("tools/dev", dev).replace(".venv/bin/python", sys.executable)
    # The example stages its own build: nothing of this run's environment may take its place.
    env = {
        k: v
        for k, v in os.environ.items()
        if k not in ("PYTHONPATH", "LD_PRELOAD") and not k.startswith(("ASAN_", "UBSAN_"))
    }
    proc = subprocess.run(
        ["bash", "-euo", "pipefail", "-c", script],
        cwd=tmp_path,
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr
    # The page shows the lines with their counts and shortened paths: the functions they name
    # must be among those listed (the file a function is shown under follows the inlining).
    for line in one(name, "text").splitlines():
        assert line.split(".../", 1)[1].split(":", 1)[1] in proc.stdout, proc.stdout


ON_313 = pytest.mark.skipif(
    sys.version_info < (3, 13), reason="3.12's monitoring has no C API: cProfile cannot see them"
)

RUNNERS = {
    "post-mortem": (post_mortem, []),
    "pytest-locals": (pytest_locals, []),
    "cprofile": (prints_what_the_page_says, [ON_313]),
    "native": (native, []),
    "traceback-lines": (prints_what_the_page_says, []),
    "stack-walk": (prints_what_the_page_says, []),
    "no-stepping": (prints_what_the_page_says, []),
    "by-value": (prints_what_the_page_says, []),
}


def test_every_example_of_the_page_has_its_runner():
    assert list(EXAMPLES) == list(RUNNERS)


@pytest.mark.parametrize(
    "name", [pytest.param(name, marks=marks, id=name) for name, (_, marks) in RUNNERS.items()]
)
def test_example_runs_and_shows_what_the_page_says(fresh, tmp_path, name):
    run, _ = RUNNERS[name]
    run(fresh, tmp_path, name)
