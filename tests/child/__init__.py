"""What the child interpreters of the tests run (the ``fresh`` fixture puts this folder's parent
on their path): each test hands its child a short snippet that calls in here, and the child
prints what it found as JSON for the test to check."""

import json


def report(value):
    """Prints `value` as the one JSON line that ``fresh.json`` reads."""
    print(json.dumps(value))
