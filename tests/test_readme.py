"""The examples of the README and of the API page run as written, each in a fresh
interpreter, and print what the text says they print; the README's links and pictures point
at files that exist."""

import re

import pytest

import readme

# An example may run the event loop as an application would, until the window is closed;
# end it shortly after it starts (tests/child/readme.py).
BRIEF_EVENT_LOOP = "from child import readme as _readme\n_readme.end_event_loop_briefly()\n"

EXAMPLES = readme.all_examples()


@pytest.mark.parametrize("code, expected", [e[1:] for e in EXAMPLES], ids=[e[0] for e in EXAMPLES])
def test_example_runs_and_prints_what_the_text_says(fresh, code, expected):
    # Examples that end their own event loop run as written.
    prelude = BRIEF_EVENT_LOOP if ".exec()" in code and "app.quit" not in code else ""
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
