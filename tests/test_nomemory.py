"""Allocation failure, swept over a call of every function of both modules and over their
imports: with each allocation in turn made to fail, the call gives MemoryError (or the step's own
exception), reported at the failing statement, or succeeds with the right result; it never
crashes, trips an assertion or raises SystemError.

Each sweep runs in a fresh interpreter, which forks a copy of itself per allocation index, so that
every attempt starts from the same state and a crash is reported with its index. Qt is replaced
by Python stand-ins: PySide6 crashes at its first failed allocation.

By default the calls are swept at every index with one failing allocation and the imports at a
sparse subset of indices; WENDLE_FULL_SWEEP=1 sweeps the imports at every index and adds wider
windows of consecutive failing allocations.
"""

import json
import os
import sys

import pytest

from bodies import FILLGAUGE_NAMES, WAYLINE_NAMES
from child import layers
from modules import FILLGAUGE, WAYLINE
from tracebacks import SOURCES

pytest.importorskip("_testcapi")

FULL = os.environ.get("WENDLE_FULL_SWEEP") == "1"
# Under valgrind every attempt is some fifty times slower: one failing allocation at a time,
# unless the full sweep is asked for.
LIGHT = os.environ.get("WENDLE_UNDER_VALGRIND") == "1" and not FULL
# Windows of consecutive failing allocations, besides one at a time: the second one fails what
# reports the first (the exception, its traceback entry).
WIDER = (2, 3, 8) if FULL else () if LIGHT else (2,)
# Out of memory, 3.12.1 and 3.13.0 themselves sometimes lose an exception as it unwinds, and drop
# a reference to the code object of a function whose making failed; 3.14 and 3.15 do neither
# (the cpython_fault tests below show both ways). Only where the interpreter does it is such a
# loss left out of the modules' sweeps.
CPYTHON_LOSES = sys.version_info < (3, 14)


# The child's side is tests/child/sweep.py, with the objects the calls work on in
# tests/child/sweep_wayline.py and tests/child/sweep_fillgauge.py, and the stand-in layers of
# the import sweeps in tests/child/layers/sweep.


def run_sweep(fresh, code, fakes=None, timeout=900):
    proc = fresh(code, fakes=fakes, timeout=timeout)
    records = json.loads(proc.stdout.strip().splitlines()[-1])
    # What a crashed copy said on its way down (a sanitizer's report, say).
    said = proc.stderr.strip().splitlines()[-40:]
    return records, said


# --- the checks -------------------------------------------------------------------------------


def windows(records):
    """How many windows of failing allocations the call reached."""
    return sum(1 for r in records if r.get("reached", True))


def compress(seq):
    out = []
    for x in seq:
        if not out or out[-1] != x:
            out.append(x)
    return out


def is_subsequence(seq, trace):
    it = iter(trace)
    return all(any(x == y for y in it) for x in seq)


def lost_by_cpython(outcome):
    """3.13.0 itself, out of memory while an exception unwinds, sometimes loses it: in the
    caller's frames after the call had failed ("error return without exception set", nothing of
    the module in its traceback), or in a plain Python function (a stand-in) that then "returned
    NULL without setting an exception". test_cpython_loses_exceptions_out_of_memory shows both
    without the modules."""
    if not CPYTHON_LOSES or outcome["kind"] != "SystemError":
        return False
    if outcome["message"] == "error return without exception set":
        return not outcome["entries"]
    return outcome["message"].endswith("returned NULL without setting an exception") and outcome[
        "names"
    ] == ["function"]


def check_records(records, prefix, trace, allowed=(), entryless_start=False, said=()):
    """`trace`: (place, line) of the statements in the order the call runs them; `allowed`: the
    frame's own errors the call may give besides MemoryError and the own exception;
    `entryless_start`: failures before the module's first statement carry no entry (an
    import's create and exec steps)."""
    problems, seen = [], []
    body_started = not entryless_start
    for r in records:
        where = f"allocation {r['start'] + 1}" + (
            f" (window of {r['width']})" if r["width"] > 1 else ""
        )
        if "crash" in r:
            problems.append(f"{where}: crashed (status {r['crash']})")
            continue
        if not r["reached"]:
            continue
        o = r["outcome"]
        if o["kind"] == "ok":
            if not o["right"]:
                problems.append(f"{where}: succeeded with a wrong result")
            if "after" in r and r["after"] is not True:
                problems.append(f"{where}: {r['after']}")
            continue
        if "after" in r and r["after"] is not True:
            problems.append(f"{where}: after the failure, {r['after']}")
        if lost_by_cpython(o):
            continue
        if o["kind"] not in ("MemoryError", "own", *allowed):
            problems.append(f"{where}: {o['kind']}: {o.get('message')}")
            continue
        if not o["entries"]:
            # Without an entry: the allocation for it was the one that failed, while an earlier
            # exception was being reported (then it is the context) or unwound out of the
            # caller's frame (then it never came out of the call); or an import failed before
            # its body, which is before the frame's function type is ready at a first import.
            # One that did come out of the call on its own has lost its entry.
            early = not body_started or r.get("function type") in ("absent", "readying")
            if (
                o["kind"] == "MemoryError"
                and r["width"] == 1
                and not early
                and o["through"]
                and "context" not in o
            ):
                problems.append(f"{where}: MemoryError without the module's traceback entry")
            continue
        body_started = True
        place, line = o["entries"][-1]
        if r["width"] == 1 and o["kind"] == "MemoryError":
            seen.append((place[len(prefix) :], line))
        if (place[len(prefix) :], line) not in trace:
            problems.append(f"{where}: reported at {place} line {line}")
    order = compress(seen)
    if not is_subsequence(order, trace):
        problems.append(f"statements reported out of their order: {order}")
    if said and any("crash" in r for r in records):
        problems += ["--- the child's last words:", *said]
    assert not problems, "\n".join(problems)
    return seen


# --- calls of the routing module ----------------------------------------------------------------

R = "useRouter."
WAYLINE_CALLS = {
    # id: (setup, call, check, trace, allowed)
    "reducer without a state": (
        "w.InitialState = lambda: ['initial']",
        "w.reducer(None, at_location)",
        "result == ['initial']",
        [("reducer", 46)],
        (),
    ),
    "reducer with a location action": (
        "w.replace = action",
        "w.reducer(state, at_location)",
        "result == {'currentLocation': '/a'}",
        [("reducer", 49), ("reducer", 50), ("reducer", 52), ("reducer", 50)],
        (),
    ),
    "reducer with a params action": (
        "w.replace = action",
        "w.reducer(state, with_params)",
        "result == {'params': {'k': 'v'}}",
        [("reducer", 49), ("reducer", 55), ("reducer", 56), ("reducer", 58), ("reducer", 56)],
        (),
    ),
    "reducer whose replace raises": (
        "w.replace = hostile",
        "w.reducer(state, at_location)",
        "False",
        [("reducer", 49), ("reducer", 50), ("reducer", 52), ("reducer", 50)],
        (),
    ),
    "useRouter": (
        "",
        "w.useRouter()",
        "type(result).__name__ == 'Route' and result.location is w.location",
        [
            ("useRouter", 73),
            ("useRouter", 74),
            ("useRouter", 76),
            ("useRouter", 84),
            ("useRouter", 86),
            ("useRouter", 73),
            ("useRouter", 88),
            ("useRouter.Route.__init__", 75),
            ("useRouter", 89),
        ],
        (),
    ),
    "push": (
        "w.UpdatePushParamsAction = action",
        "nav.push('/l?a=1&&b=2')",
        "w.router_store.last == {'params': {'a': '1', 'b': '2'}}",
        [(R + "Route.push", n) for n in (78, 79, 80, 81, 82, 81, 82, 81, 83)],
        (),
    ),
    "push without a query": (
        "",
        "nav.push('/home')",
        "False",
        [(R + "Route.push", 78)],
        ("IndexError",),
    ),
    "replace": (
        "w.UpdateCurrentLocationAction = action",
        "nav.replace(5)",
        "w.router_store.last == {'currentLocation': 'replace//:5'}",
        [(R + "Route.replace", 85)],
        (),
    ),
    "to": (
        "w.UpdateCurrentLocationAction = action",
        "nav.to('/x')",
        "w.router_store.last == {'currentLocation': '/x'}",
        [(R + "Route.to", 87)],
        (),
    ),
    "useSearchParams without params": (
        "del w.params",
        "w.useSearchParams()",
        "False",
        [("useSearchParams", 96)],
        ("NameError",),
    ),
    "useLocation without location": (
        "del w.location",
        "w.useLocation()",
        "False",
        [("useLocation", 101)],
        ("NameError",),
    ),
    "update_location": (
        "w.setLocation = action",
        "w.update_location.__wrapped__('/x')",
        "result is None",
        [("update_location", 105)],
        (),
    ),
    "update_params": (
        "w.setParams = hostile\nnew_params = {}",
        "w.update_params.__wrapped__(new_params)",
        "False",
        [("update_params", 109)],
        (),
    ),
    "lambda": (
        "class Reads:\n    currentLocation = property(lambda self: ['/a'])\nreads = Reads()",
        "w.update_location._selector(reads)",
        "result == ['/a']",
        [("lambda", 103)],
        (),
    ),
    "lambda1": (
        "class Reads:\n    params = property(lambda self: {'a': '1'})\nreads = Reads()",
        "w.update_params._selector(reads)",
        "result == {'a': '1'}",
        [("lambda1", 107)],
        (),
    ),
}


# The call expression makes nothing before it is in the module: a failure there would be the
# caller's, with no entry of the module to show. No stand-in makes a function while memory fails:
# 3.13.0 then drops a reference to the function's code object
# (test_cpython_loses_a_code_object_making_a_function_out_of_memory).
def sweep_call(module, more, call, check):
    """The child of a call sweep: `more` (a case's own setup), then call() swept."""
    objects = "child.sweep_" + module.rpartition(".")[2]
    return (
        f"from child.sweep import *\nfrom {objects} import *\n{more}\n"
        f"def call():\n    return {call}\n"
        f"def check(result):\n    return {check}\n"
        f"sweep_calls(call, check, widths={WIDER!r}, source=SOURCE)\n"
    )


# --- calls of the progress bar module -----------------------------------------------------------

INIT = "FillGauge.__init__"
INIT_TRACE = [
    (INIT, 23),
    (INIT, 25),
    (INIT, 26),
    (INIT, 27),
    (INIT, 30),
    (INIT, 33),
    (INIT, 35),
    (INIT, 36),
    (INIT, 37),
    (INIT, 38),
    (INIT, 40),
    ("alpha", 14),
    ("alpha", 15),
    (INIT, 40),
    (INIT, 44),
    (INIT, 45),
    (INIT, 46),
    (INIT, 49),
    (INIT, 50),
    (INIT, 51),
]
INIT_RESULT = (
    "me.progress == 0.0 and me.bg_color.alpha == 0.16 and me.min_width == 300 "
    "and me.progress_timer.interval == 500 and me.render_timer.interval == 16"
)
FILLGAUGE_CALLS = {
    "alpha": (
        "",
        "fg.alpha('#ff0000', 0.5)",
        "result.colour == '#ff0000' and result.alpha == 0.5",
        [("alpha", 14), ("alpha", 15)],
        (),
    ),
    "update_progress, a step": (
        "me.progress = 5.0",
        "update(me)",
        "me.progress == 6.5",
        [("FillGauge.update_progress", n) for n in (55, 56, 59)],
        (),
    ),
    "update_progress, a reset": (
        "me.progress = 99.0",
        "update(me)",
        "me.progress == 0",
        [("FillGauge.update_progress", n) for n in (55, 56, 57)],
        (),
    ),
    "paintEvent": (
        "me.progress, me.bg_color, me.value_color = 50.0, 'bg', 'value'",
        "paint(me, None)",
        "result is None",
        [("FillGauge.paintEvent", n) for n in (62, 63, 64, 65, 68, 71, 72)],
        (),
    ),
    "__init__, default colour": (
        "",
        "init(me)",
        INIT_RESULT + " and me.value_color == '#010203'",
        INIT_TRACE,
        (),
    ),
    "__init__, primary": (
        "",
        "init(me, None, 'primary', 7)",
        INIT_RESULT.replace("0.0", "7.0") + " and me.value_color == '#040506'",
        INIT_TRACE,
        (),
    ),
    "__init__ without COLORS": (
        "del fg.COLORS",
        "init(me, None, 'primary')",
        "False",
        INIT_TRACE,
        ("NameError",),
    ),
}


CALLS = {WAYLINE: WAYLINE_CALLS, FILLGAUGE: FILLGAUGE_CALLS}


@pytest.mark.parametrize(
    "module, name",
    [pytest.param(m, n, id=f"{m.rpartition('.')[2]}: {n}") for m in CALLS for n in CALLS[m]],
)
def test_call_under_allocation_failure(fresh, module, name):
    more, call, check, trace, allowed = CALLS[module][name]
    records, said = run_sweep(fresh, sweep_call(module, more, call, check))
    check_records(records, module + ".", trace, allowed, said=said)
    print(f"{name}: {windows(records)} windows")


# --- the imports ---------------------------------------------------------------------------------

# The framework layers and Qt as stand-ins (tests/child/layers/sweep), loaded before the
# sweep: a class statement on their bases gives a plain object, so no type is made while memory
# fails (making one is the interpreter's own, and 3.13.0 crashes at some of its failed
# allocations: test_cpython_crashes_making_a_type_out_of_memory).
IMPORT_FAKES = {WAYLINE: layers.SWEEP_WAYLINE, FILLGAUGE: layers.SWEEP_FILLGAUGE}
PRELOAD = {
    WAYLINE: [
        "uuid",
        "typing",
        "dataclasses",
        "functools",
        "wendle.hooks.use_state",
        "wendle.immutable",
        "wendle.redux",
        "wendle.redux.main",
    ],
    FILLGAUGE: [
        "random",
        "PySide6.QtWidgets",
        "PySide6.QtCore",
        "PySide6.QtGui",
        "wendle.material.styles",
    ],
}
# An import before the sweep that fails at the body's first statement, so that what the first
# initialisation makes once (names, code objects, the function type) is there already.
WARM = {
    WAYLINE: "typing",
    FILLGAUGE: "PySide6.QtWidgets",
}
BODY_NAMES = {WAYLINE: WAYLINE_NAMES, FILLGAUGE: FILLGAUGE_NAMES}
BODY_TRACE = {
    WAYLINE: [
        ("", n)
        for n in (
            4,
            5,
            7,
            8,
            10,
            11,
            15,
            17,
            24,
            27,
            28,
            29,
            27,
            33,
            34,
            33,
            36,
            41,
            64,
            65,
            66,
            68,
            69,
            71,
            94,
            98,
            103,
            107,
        )
    ],
    FILLGAUGE: [("", n) for n in (1, 2, 3, 4, 5, 8, 10, 12, 18)],
}
FIRST_LINE = {WAYLINE: 4, FILLGAUGE: 1}


def left_out_type_crashes(records):
    """Crashes while the frame's function type was being readied (the attempts on both sides,
    with windows of the same width, failed with the type half made): 3.13.0's own PyType_Ready,
    after a failed dict insertion."""
    left = []
    for r in records:
        if "crash" not in r:
            continue
        done = [d for d in records if "crash" not in d and d["width"] == r["width"]]
        before = [d for d in done if d["start"] < r["start"]]
        after = [d for d in done if d["start"] > r["start"]]
        if (
            before
            and after
            and before[-1].get("function type") == "readying"
            and after[0].get("function type") == "readying"
        ):
            left.append(r)
    return left


# Under valgrind, PYTHONMALLOC=malloc changes where 3.13.0's own type and dict code fail out
# of memory (PyType_Ready crashes at other indices, and the allocations of the import differ
# from one forked attempt to the next), so the import sweeps stay with the plain and sanitized
# runs; the calls are swept under valgrind too.
@pytest.mark.skipif(
    os.environ.get("WENDLE_UNDER_VALGRIND") == "1",
    reason="import sweeps need the interpreter's own allocator",
)
@pytest.mark.parametrize("module", [WAYLINE, FILLGAUGE])
@pytest.mark.parametrize("phase", ["first import", "import after a failed one"])
def test_import_under_allocation_failure(fresh, module, phase):
    warm = WARM[module] if phase != "first import" else ""
    # The first import is swept up to its first statement; later ones to the end.
    stride = 1 if FULL else (3 if warm else 2)
    args = (
        module,
        SOURCES[module],
        BODY_NAMES[module],
        PRELOAD[module],
        warm,
        FIRST_LINE[module],
        (2, 8) if FULL else (),
        stride,
    )
    code = f"from child.sweep import sweep_import\nsweep_import(*{args!r})\n"
    records, said = run_sweep(fresh, code, fakes=IMPORT_FAKES[module])
    left = left_out_type_crashes(records)
    kept = [r for r in records if r not in left]
    check_records(kept, "init " + module, BODY_TRACE[module], entryless_start=True, said=said)
    print(f"{module}, {phase}: {windows(records)} windows, {len(left)} left out")


# --- what the interpreter does on its own, without the modules --------------------------------


@pytest.mark.cpython_fault
def test_cpython_loses_exceptions_and_crashes_out_of_memory(fresh):
    # The same statements in plain Python, swept the same way: 3.13.0 loses the exception of a
    # failing call in the caller's frames, or inside a Python function, and reports SystemError;
    # making a type crashes at a failed dict insertion while the type is readied.
    proc = fresh("from child.cpython_faults import plain_python_kinds\nplain_python_kinds()\n")
    kinds = json.loads(proc.stdout.strip().splitlines()[-1])
    assert ("SystemError: error return without exception set" in kinds["push"]) == CPYTHON_LOSES
    assert (
        any(
            k.startswith("SystemError: <function hostile at ")
            and k.endswith("returned NULL without setting an exception")
            for k in kinds["stand-in"]
        )
        == CPYTHON_LOSES
    )
    # Where nothing is lost, each attempt gives what the statement raises or MemoryError.
    if not CPYTHON_LOSES:
        assert kinds["push"] == ["IndexError: list index out of range", "MemoryError: "]
        assert kinds["stand-in"] == ["MemoryError: ", "own: "]
    # 3.12.1, 3.14 and 3.15 make the type without that crash.
    crashed = any(k.startswith("signal ") for k in kinds["type"])
    assert crashed == (sys.version_info[:2] == (3, 13)), kinds["type"]


@pytest.mark.cpython_fault
def test_cpython_loses_a_code_object_making_a_function_out_of_memory(fresh):
    # A function whose making fails for want of memory takes a reference to its code object
    # with it: enough such failures free the code object that its maker still uses.
    proc = fresh("from child.cpython_faults import code_refs_lost\ncode_refs_lost()\n")
    assert json.loads(proc.stdout.strip().splitlines()[-1]) == (1 if CPYTHON_LOSES else 0)
