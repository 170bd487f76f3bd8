"""What CPython's refleak hunt (regrtest -R) reads, on a debug interpreter: the total of
references, sys.gettotalrefcount(), around many calls of each public operation of both modules,
against the same loop over their plain-Python twins.

PySide6 is built for release interpreters: its own reference counting is not in the total, which
therefore drifts wherever Qt is called (by about one reference per QColor, some sixty per
FillGauge made), as much for a twin as for its module. So each round of a module is held to the
twin's worst round under the same loop, plus SLACK; a twin that calls no Qt moves by 1, the loop's
own."""

import sys

import pytest

pytestmark = pytest.mark.skipif(
    not hasattr(sys, "gettotalrefcount"), reason="sys.gettotalrefcount needs a debug interpreter"
)

CALLS = 2000  # per round
ROUNDS = 3  # measured, after three of warm-up
# How many more references a module's round may leave than its twin's worst round, and at most
# how many fewer than none: a reference lost or gained per call moves a round by 2000.
SLACK = 4
ROUTING = [
    "useRouter",
    "useLocation",
    "useSearchParams",
    "push",
    "push without a query",
    "to",
    "replace",
    "reducer without a state",
    "reducer with a location action",
    "reducer with a params action",
    "reducer with another action",
    "reducer with a missing argument",
]
GAUGE = ["FillGauge()", "update_progress", "paintEvent", "alpha"]


@pytest.mark.parametrize("operation", ROUTING + GAUGE)
def test_repeated_calls_leave_no_references_behind(fresh, operation):
    moved = fresh.json(
        f"from child.refleaks import measure\nmeasure({operation!r}, {CALLS}, {ROUNDS})\n"
    )
    assert len(moved["native"]) == ROUNDS
    assert all(-SLACK <= n <= max(moved["twin"]) + SLACK for n in moved["native"]), moved
    if operation in ROUTING:
        # Plain Python that calls no Qt leaves nothing behind but the loop's own reference.
        assert moved["twin"] == [1] * ROUNDS
