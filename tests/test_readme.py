"""The README's examples run as written, each in a fresh interpreter, and print what the
README says they print; its links and pictures point at files that exist."""

import re

import pytest

import readme

# An example may run the event loop as an application would; end it shortly after it
# starts, as a user closing the window would.
BRIEF_EVENT_LOOP = """
from PySide6.QtCore import QTimer
from PySide6.QtWidgets import QApplication
_exec = QApplication.exec
def _exec_briefly(*args):
    QTimer.singleShot(300, QApplication.quit)
    return _exec()
QApplication.exec = _exec_briefly
"""

EXAMPLES = readme.examples()


@pytest.mark.parametrize("code, expected", EXAMPLES,
                         ids=[f"example{i}" for i in range(1, len(EXAMPLES) + 1)])
def test_example_runs_and_prints_what_the_readme_says(fresh, code, expected):
    prelude = BRIEF_EVENT_LOOP if ".exec()" in code else ""
    proc = fresh(prelude + code)
    if expected is not None:
        assert proc.stdout == expected


def test_relative_links_point_at_files():
    text = readme.README.read_text()
    targets = re.findall(r"\]\(([^)#]+)\)", text)
    local = [t for t in targets if "://" not in t]
    assert local, "the README links its API page and shows the demo picture"
    for target in local:
        assert (readme.README.parent / target).is_file(), target
