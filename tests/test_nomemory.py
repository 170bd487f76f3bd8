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
import textwrap

import pytest

from bodies import FILLGAUGE_NAMES, WAYLINE_NAMES
from tracebacks import SOURCES

pytest.importorskip("_testcapi")

FULL = os.environ.get("WENDLE_FULL_SWEEP") == "1"
# Under valgrind every attempt is some fifty times slower: one failing allocation at a time,
# unless the full sweep is asked for.
LIGHT = os.environ.get("WENDLE_UNDER_VALGRIND") == "1" and not FULL
# Windows of consecutive failing allocations, besides one at a time: the second one fails what
# reports the first (the exception, its traceback entry).
WIDER = (2, 3, 8) if FULL else () if LIGHT else (2,)

WAYLINE = "wendle.hooks.wayline"
FILLGAUGE = "wendle.material.progress.fillgauge"

# The child's side. Everything an attempt reports is plain data; the checks are the test's.
DRIVER = r'''
import gc, json, os, sys, _testcapi
from tracebacks import SOURCES, entries, walk

SOURCE = None


# A stand-in's own exception, which a sweep tells apart from MemoryError.
class Hostile(Exception):
    pass


raised = []


def hostile(*args, **kw):
    raised.append(Hostile())
    raise raised[-1]


def passed_through(exc, code):
    return any(tb.tb_frame.f_code is code for tb in walk(exc))


def describe(exc, own, call):
    if own is not None and exc is own:
        return {"kind": "own", "entries": entries(exc, SOURCE)}
    out = {"kind": type(exc).__name__, "message": str(exc), "entries": entries(exc, SOURCE),
           # Whether it came out of the call, rather than up in the frame that made it.
           "through": passed_through(exc, call.__code__)}
    if exc.__context__ is not None:
        out["context"] = describe(exc.__context__, own, call)
    if isinstance(exc, SystemError):
        # Which function the message names, if it names one: one of the modules' own, or a
        # plain Python function.
        kinds = {type(o).__name__ for o in gc.get_objects()
                 if callable(o) and f" at {hex(id(o))}>" in out["message"]}
        out["names"] = sorted(kinds)
    return out


def function_type():
    """How far the frame's function type got with being readied: its descriptors exist once
    readying has begun, and its flags say whether it finished."""
    for o in gc.get_objects():
        if type(o).__name__ == "getset_descriptor":
            t = o.__objclass__
            if t.__module__ == "wendle" and t.__name__ == "function":
                return "ready" if t.__flags__ & (1 << 12) else "readying"
    return "absent"


def drain():
    """Empties the interpreter's free lists (floats, lists, dicts and their small key tables,
    short tuples), so that every object the call makes is a real allocation that can fail."""
    held = [float(i) + 0.5 for i in range(120)]
    held += [[i] for i in range(100)]
    held += [{"k": i} for i in range(100)]
    for n in range(1, 8):
        held += [tuple(range(i, i + n)) for i in range(2100)]
    return held


def attempt(call, start, width, own=lambda: None, check=None, after=None):
    """call() with allocations start+1 .. start+width failing, in a forked copy of this process."""
    rfd, wfd = os.pipe()
    pid = os.fork()
    if pid == 0:
        status = 3
        try:
            os.close(rfd)
            record = {"start": start, "width": width}
            # Made before the window: whatever of it the call did not reach fails in here.
            probe = iter([None] * (start + width + 2))
            missed = 0
            held = drain()
            try:
                _testcapi.set_nomemory(start, start + width)
                try:
                    result = call()
                    caught = None
                except BaseException as e:
                    caught, result = e, None
                for _ in probe:
                    try:
                        object()
                    except BaseException:
                        missed += 1
            finally:
                _testcapi.remove_mem_hooks()
            record["reached"] = missed < width
            if caught is None:
                record["outcome"] = {"kind": "ok", "right": check(result) if check else True}
            else:
                record["outcome"] = describe(caught, own(), call)
                if not record["outcome"]["entries"]:
                    record["function type"] = function_type()
            if after is not None:
                record["after"] = after(caught)
            os.write(wfd, json.dumps(record).encode())
            status = 0
        except BaseException:
            import traceback
            traceback.print_exc()
        finally:
            os._exit(status)  # never back into the sweep
    os.close(wfd)
    chunks = []
    while True:
        chunk = os.read(rfd, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(rfd)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return {"start": start, "width": width, "crash": f"signal {os.WTERMSIG(status)}"}
    if status or not chunks:
        return {"start": start, "width": width, "crash": f"exit status {os.WEXITSTATUS(status)}"}
    return json.loads(b"".join(chunks))


def sweep(call, widths=(1,), stride=1, stop=None, **kw):
    """One failing allocation at every `stride`-th index, until the call no longer reaches it;
    then windows of each further width at every index the call reached."""
    records, start = [], 0
    while True:
        record = attempt(call, start, 1, **kw)
        if "crash" not in record and not record["reached"]:
            break
        records.append(record)
        if stop is not None and stop(record):
            break
        start += stride
    reach = start
    for width in widths:
        for start in range(0, reach, stride):
            records.append(attempt(call, start, width, **kw))
    return records


def report(records):
    print(json.dumps(records))
'''


def run_sweep(fresh, code, fakes=None, timeout=900):
    proc = fresh(DRIVER + textwrap.dedent(code), fakes=fakes, timeout=timeout)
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
    if outcome["kind"] != "SystemError":
        return False
    if outcome["message"] == "error return without exception set":
        return not outcome["entries"]
    return (outcome["message"].endswith("returned NULL without setting an exception")
            and outcome["names"] == ["function"])


def check_records(records, prefix, trace, allowed=(), entryless_start=False, said=()):
    """`trace`: (place, line) of the statements in the order the call runs them; `allowed`: the
    frame's own errors the call may give besides MemoryError and the own exception;
    `entryless_start`: failures before the module's first statement carry no entry (an
    import's create and exec steps)."""
    problems, seen = [], []
    body_started = not entryless_start
    for r in records:
        where = f"allocation {r['start'] + 1}" + (f" (window of {r['width']})" if r["width"] > 1
                                                   else "")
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
            if (o["kind"] == "MemoryError" and r["width"] == 1 and not early
                    and o["through"] and "context" not in o):
                problems.append(f"{where}: MemoryError without the module's traceback entry")
            continue
        body_started = True
        place, line = o["entries"][-1]
        if r["width"] == 1 and o["kind"] == "MemoryError":
            seen.append((place[len(prefix):], line))
        if (place[len(prefix):], line) not in trace:
            problems.append(f"{where}: reported at {place} line {line}")
    order = compress(seen)
    if not is_subsequence(order, trace):
        problems.append(f"statements reported out of their order: {order}")
    if said and any("crash" in r for r in records):
        problems += ["--- the child's last words:", *said]
    assert not problems, "\n".join(problems)
    return seen


# --- calls of the routing module ----------------------------------------------------------------

WAYLINE_SETUP = """
import wendle.hooks.wayline as w
SOURCE = SOURCES["wendle.hooks.wayline"]

class Store:
    def dispatch(self, action):
        self.last = action

def action(*args, **kw):
    return kw

nav = w.useRouter()
state = object()
at_location = w.UpdateCurrentLocationAction(currentLocation="/a")
with_params = w.UpdatePushParamsAction(params={"k": "v"})
w.router_store = Store()
"""

R = "useRouter."
WAYLINE_CALLS = {
    # id: (setup, call, check, trace, allowed)
    "reducer without a state": (
        "w.InitialState = lambda: ['initial']", "w.reducer(None, at_location)",
        "result == ['initial']", [("reducer", 46)], ()),
    "reducer with a location action": (
        "w.replace = action", "w.reducer(state, at_location)",
        "result == {'currentLocation': '/a'}",
        [("reducer", 49), ("reducer", 50), ("reducer", 52), ("reducer", 50)], ()),
    "reducer with a params action": (
        "w.replace = action", "w.reducer(state, with_params)",
        "result == {'params': {'k': 'v'}}",
        [("reducer", 49), ("reducer", 55), ("reducer", 56), ("reducer", 58), ("reducer", 56)], ()),
    "reducer whose replace raises": (
        "w.replace = hostile", "w.reducer(state, at_location)", "False",
        [("reducer", 49), ("reducer", 50), ("reducer", 52), ("reducer", 50)], ()),
    "useRouter": (
        "", "w.useRouter()", "type(result).__name__ == 'Route' and result.location is w.location",
        [("useRouter", 73), ("useRouter", 74), ("useRouter", 76), ("useRouter", 84),
         ("useRouter", 86), ("useRouter", 73), ("useRouter", 88),
         ("useRouter.Route.__init__", 75), ("useRouter", 89)], ()),
    "push": (
        "w.UpdatePushParamsAction = action", "nav.push('/l?a=1&&b=2')",
        "w.router_store.last == {'params': {'a': '1', 'b': '2'}}",
        [(R + "Route.push", n) for n in (78, 79, 80, 81, 82, 81, 82, 81, 83)], ()),
    "push without a query": (
        "", "nav.push('/home')", "False", [(R + "Route.push", 78)], ("IndexError",)),
    "replace": (
        "w.UpdateCurrentLocationAction = action", "nav.replace(5)",
        "w.router_store.last == {'currentLocation': 'replace//:5'}",
        [(R + "Route.replace", 85)], ()),
    "to": (
        "w.UpdateCurrentLocationAction = action", "nav.to('/x')",
        "w.router_store.last == {'currentLocation': '/x'}", [(R + "Route.to", 87)], ()),
    "useSearchParams without params": (
        "del w.params", "w.useSearchParams()", "False", [("useSearchParams", 96)],
        ("NameError",)),
    "useLocation without location": (
        "del w.location", "w.useLocation()", "False", [("useLocation", 101)], ("NameError",)),
    "update_location": (
        "w.setLocation = action", "w.update_location.__wrapped__('/x')", "result is None",
        [("update_location", 105)], ()),
    "update_params": (
        "w.setParams = hostile\nnew_params = {}", "w.update_params.__wrapped__(new_params)",
        "False",
        [("update_params", 109)], ()),
    "lambda": (
        "class Reads:\n    currentLocation = property(lambda self: ['/a'])\nreads = Reads()",
        "w.update_location._selector(reads)", "result == ['/a']", [("lambda", 103)], ()),
    "lambda1": (
        "class Reads:\n    params = property(lambda self: {'a': '1'})\nreads = Reads()",
        "w.update_params._selector(reads)", "result == {'a': '1'}", [("lambda1", 107)], ()),
}

# The call expression makes nothing before it is in the module: a failure there would be the
# caller's, with no entry of the module to show. No stand-in makes a function while memory fails:
# 3.13.0 then drops a reference to the function's code object
# (test_cpython_loses_a_code_object_making_a_function_out_of_memory).
SWEEP_CALL = """
{setup}
{more}
def call():
    return {call}
def check(result):
    return {check}
for _ in range(3):  # warm: what a first call makes once is made outside the sweep
    try:
        call()
    except Exception:
        pass
report(sweep(call, widths={widths!r}, own=lambda: raised[-1] if raised else None,
             check=check))
"""


# --- calls of the progress bar module -----------------------------------------------------------

FILLGAUGE_SETUP = """
from PySide6.QtWidgets import QWidget
import wendle.material.progress.fillgauge as fg
SOURCE = SOURCES["wendle.material.progress.fillgauge"]

class Entry:
    def __init__(self, **kw):
        self.__dict__.update(kw)

class Colour:
    def __init__(self, colour):
        self.colour = colour
    def setAlphaF(self, alpha):
        self.alpha = alpha

class Painter:
    Antialiasing = 1
    def __init__(self, device):
        self.fills = []
    def setRenderHint(self, hint):
        self.hint = hint
    def fillRect(self, *args):
        self.fills.append(args)

def nothing():
    pass

class Signal:
    def connect(self, slot):
        self.slot = slot

class Timer:
    @property
    def timeout(self):
        return Signal()  # a new object at each read, as Qt's binding gives
    def start(self, interval):
        self.interval = interval

# FillGauge.__init__'s super().__init__() lands here, ahead of QWidget's, for a self that is
# no widget at all: Qt stays out of the sweep.
class Stub(QWidget):
    def __init__(self):
        pass

class Gauge(fg.FillGauge, Stub):
    pass

class Self:
    @property
    def __class__(self):
        return Gauge
    def setMinimumHeight(self, h):
        self.min_height = h
    def setMinimumWidth(self, w):
        self.min_width = w
    def width(self):
        return 301
    def height(self):
        return 5
    @property
    def update_progress(self):  # a method, read as a property
        return nothing
    @property
    def update(self):
        return nothing

fg.QColor = Colour
fg.QPainter = Painter
fg.QTimer = Timer
fg.random = Entry(uniform=lambda low, high: 1.5)
theme = Entry(palette=Entry(text=Entry(secondary="#010203"), primary=Entry(main="#040506")))
fg.useTheme = lambda: theme
me = Self()
init, update, paint = (vars(fg.FillGauge)[n] for n in ("__init__", "update_progress", "paintEvent"))
"""

I = "FillGauge.__init__"
INIT_TRACE = [(I, 23), (I, 25), (I, 26), (I, 27), (I, 30), (I, 33), (I, 35), (I, 36), (I, 37), (I, 38),
              (I, 40), ("alpha", 14), ("alpha", 15), (I, 40), (I, 44), (I, 45), (I, 46), (I, 49),
              (I, 50), (I, 51)]
INIT_RESULT = ("me.progress == 0.0 and me.bg_color.alpha == 0.16 and me.min_width == 300 "
               "and me.progress_timer.interval == 500 and me.render_timer.interval == 16")
FILLGAUGE_CALLS = {
    "alpha": ("", "fg.alpha('#ff0000', 0.5)", "result.colour == '#ff0000' and result.alpha == 0.5",
              [("alpha", 14), ("alpha", 15)], ()),
    "update_progress, a step": (
        "me.progress = 5.0", "update(me)", "me.progress == 6.5",
        [("FillGauge.update_progress", n) for n in (55, 56, 59)], ()),
    "update_progress, a reset": (
        "me.progress = 99.0", "update(me)", "me.progress == 0",
        [("FillGauge.update_progress", n) for n in (55, 56, 57)], ()),
    "paintEvent": (
        "me.progress, me.bg_color, me.value_color = 50.0, 'bg', 'value'", "paint(me, None)",
        "result is None", [("FillGauge.paintEvent", n) for n in (62, 63, 64, 65, 68, 71, 72)],
        ()),
    "__init__, default colour": ("", "init(me)", INIT_RESULT + " and me.value_color == '#010203'",
                                 INIT_TRACE, ()),
    "__init__, primary": ("", "init(me, None, 'primary', 7)",
                          INIT_RESULT.replace("0.0", "7.0") + " and me.value_color == '#040506'",
                          INIT_TRACE, ()),
    "__init__ without COLORS": ("del fg.COLORS", "init(me, None, 'primary')", "False",
                                INIT_TRACE, ("NameError",)),
}


CALLS = {WAYLINE: (WAYLINE_SETUP, WAYLINE_CALLS), FILLGAUGE: (FILLGAUGE_SETUP, FILLGAUGE_CALLS)}


@pytest.mark.parametrize(
    "module, name",
    [pytest.param(m, n, id=f"{m.rpartition('.')[2]}: {n}") for m in CALLS for n in CALLS[m][1]],
)
def test_call_under_allocation_failure(fresh, module, name):
    setup, table = CALLS[module]
    more, call, check, trace, allowed = table[name]
    code = SWEEP_CALL.format(setup=setup, more=more, call=call, check=check, widths=WIDER)
    records, said = run_sweep(fresh, code)
    check_records(records, module + ".", trace, allowed, said=said)
    print(f"{name}: {windows(records)} windows")


# --- the imports ---------------------------------------------------------------------------------

# The framework layers and Qt as stand-ins, loaded before the sweep: a class statement on their
# bases gives a plain object, so no type is made while memory fails (making one is the
# interpreter's own, and 3.13.0 crashes at some of its failed allocations:
# test_cpython_crashes_making_a_type_out_of_memory).
CLASS_STAND_IN = """
class Made:
    def __init__(self, name, ns):
        self.name, self.ns = name, ns
    def __call__(self, *args, **kw):
        return kw

class Meta(type):
    def __new__(mcls, name, bases, ns, **kw):
        if bases:
            return Made(name, ns)
        return super().__new__(mcls, name, bases, ns)
"""

IMPORT_FAKES = {
    WAYLINE: {
        "sweep_classes": CLASS_STAND_IN,
        "wendle.hooks.use_state": "def setter(value):\n    pass\n"
                                  "def useState(value):\n    return value, setter\n",
        "wendle.immutable": "from sweep_classes import Meta\nclass Immutable(metaclass=Meta): pass\n",
        "wendle.redux": """
            __path__ = []
            from sweep_classes import Meta
            class BaseAction(metaclass=Meta): pass
            class BaseEvent: pass
            class CompleteReducerResult: pass
            class FinishAction: pass
            class ReducerResult: pass
        """,
        "wendle.redux.main": """
            class State:
                currentLocation = ""
                params = {}
            def decorator(fn):
                return fn
            class Store:
                _state = State()
                def __init__(self, reducer):
                    self.reducer = reducer
                def dispatch(self, action):
                    self.last = action
                def autorun(self, selector):
                    return decorator
        """,
    },
    FILLGAUGE: {
        "sweep_classes": CLASS_STAND_IN,
        "PySide6": "__path__ = []\n",
        "PySide6.QtWidgets": """
            from sweep_classes import Meta
            class QWidget(metaclass=Meta): pass
            class QApplication: pass
        """,
        "PySide6.QtCore": "class QTimer: pass\n",
        "PySide6.QtGui": "class QPainter: pass\nclass QColor: pass\n",
        "wendle.material.styles": "def useTheme():\n    return None\n",
    },
}
PRELOAD = {
    WAYLINE: "import uuid, typing, dataclasses, functools\n"
             "import wendle.hooks.use_state, wendle.immutable, wendle.redux, wendle.redux.main\n",
    FILLGAUGE: "import random\n"
               "import PySide6.QtWidgets, PySide6.QtCore, PySide6.QtGui, wendle.material.styles\n",
}
# An import before the sweep that fails at the body's first statement, so that what the first
# initialisation makes once (names, code objects, the function type) is there already.
WARM = {
    WAYLINE: "typing",
    FILLGAUGE: "PySide6.QtWidgets",
}
BODY_NAMES = {WAYLINE: WAYLINE_NAMES, FILLGAUGE: FILLGAUGE_NAMES}
BODY_TRACE = {
    WAYLINE: [("", n) for n in (4, 5, 7, 8, 10, 11, 15, 17, 24, 27, 28, 29, 27, 33, 34, 33, 36,
                                41, 64, 65, 66, 68, 69, 71, 94, 98, 103, 107)],
    FILLGAUGE: [("", n) for n in (1, 2, 3, 4, 5, 8, 10, 12, 18)],
}
FIRST_LINE = {WAYLINE: 4, FILLGAUGE: 1}

IMPORT_SWEEP = """
import importlib.util, sys
SOURCE = {source!r}
MOD = {module!r}
NAMES = {names!r}
{preload}
spec = importlib.util.find_spec(MOD)

def load():
    # What the import system does with the module: create it, put it in sys.modules, run its
    # exec step, and take it out again when that fails.
    module = importlib.util.module_from_spec(spec)
    spec._initializing = True
    sys.modules[MOD] = module
    try:
        spec.loader.exec_module(module)
    except BaseException:
        sys.modules.pop(MOD, None)
        raise
    finally:
        spec._initializing = False
    return module

def names(module):
    return [k for k in vars(module) if not k.startswith("__")]

def after(caught):
    # A failed import leaves nothing behind: the next one makes the module afresh, whole.
    if caught is None:
        return True
    try:
        module = load()
    except BaseException as e:
        return f"the next import failed too: {{e!r}}"
    return True if names(module) == NAMES else f"the next import bound {{names(module)}}"

if {warm!r}:
    saved = sys.modules[{warm!r}]
    sys.modules[{warm!r}] = None
    try:
        load()
    except ModuleNotFoundError:
        pass
    sys.modules[{warm!r}] = saved

def past_first_statement(record):
    found = record.get("outcome", {{}}).get("entries")
    return bool(found) and found[-1][1] > {first}

report(sweep(load, widths={widths!r}, stride={stride}, check=lambda m: names(m) == NAMES,
             after=after, stop=None if {warm!r} else past_first_statement))
"""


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
        if (before and after and before[-1].get("function type") == "readying"
                and after[0].get("function type") == "readying"):
            left.append(r)
    return left


# Under valgrind, PYTHONMALLOC=malloc changes where 3.13.0's own type and dict code fail out
# of memory (PyType_Ready crashes at other indices, and the allocations of the import differ
# from one forked attempt to the next), so the import sweeps stay with the plain and sanitized
# runs; the calls are swept under valgrind too.
@pytest.mark.skipif(os.environ.get("WENDLE_UNDER_VALGRIND") == "1",
                    reason="import sweeps need the interpreter's own allocator")
@pytest.mark.parametrize("module", [WAYLINE, FILLGAUGE])
@pytest.mark.parametrize("phase", ["first import", "import after a failed one"])
def test_import_under_allocation_failure(fresh, module, phase):
    warm = WARM[module] if phase != "first import" else ""
    # The first import is swept up to its first statement; later ones to the end.
    stride = 1 if FULL else (3 if warm else 2)
    code = IMPORT_SWEEP.format(source=SOURCES[module], module=module, names=BODY_NAMES[module],
                               preload=PRELOAD[module], warm=warm, first=FIRST_LINE[module],
                               widths=(2, 8) if FULL else (), stride=stride)
    records, said = run_sweep(fresh, code, fakes=IMPORT_FAKES[module])
    left = left_out_type_crashes(records)
    kept = [r for r in records if r not in left]
    check_records(kept, "init " + module, BODY_TRACE[module], entryless_start=True, said=said)
    print(f"{module}, {phase}: {windows(records)} windows, {len(left)} left out")


# --- what 3.13.0 does on its own, without the modules ----------------------------------------

TWINS = """
SOURCE = "the modules are not in this"

def push(location):
    return location.split("?")[1]

ns = {"m0": 0, "m1": 1, "m2": 2}
kinds = {}
# The stand-in that raises, called from C code as the modules call it (map's, here).
for name, call in [("push", lambda: push("/home")), ("stand-in", lambda: list(map(hostile, [1]))),
                   ("type", lambda: type("Route", (), dict(ns)))]:
    for _ in range(3):
        try:
            call()
        except Exception:
            pass
    records = sweep(call, own=lambda: raised[-1] if raised else None)
    kinds[name] = sorted({r["crash"] if "crash" in r else
                          r["outcome"]["kind"] + ": " + r["outcome"].get("message", "")
                          for r in records})
print(json.dumps(kinds))
"""


@pytest.mark.cpython_fault
def test_cpython_loses_exceptions_and_crashes_out_of_memory(fresh):
    # The same statements in plain Python, swept the same way: 3.13.0 loses the exception of a
    # failing call in the caller's frames, or inside a Python function, and reports SystemError;
    # making a type crashes at a failed dict insertion while the type is readied.
    proc = fresh(DRIVER + textwrap.dedent(TWINS))
    kinds = json.loads(proc.stdout.strip().splitlines()[-1])
    assert "SystemError: error return without exception set" in kinds["push"]
    assert any(k.startswith("SystemError: <function hostile at ")
               and k.endswith("returned NULL without setting an exception")
               for k in kinds["stand-in"])
    # 3.12.1 makes the type without that crash.
    crashed = any(k.startswith("signal ") for k in kinds["type"])
    assert crashed == (sys.version_info[:2] == (3, 13)), kinds["type"]


@pytest.mark.cpython_fault
def test_cpython_loses_a_code_object_making_a_function_out_of_memory(fresh):
    # A function whose making fails for want of memory takes a reference to its code object
    # with it: enough such failures free the code object that its maker still uses.
    code = """
import json, sys, _testcapi
def maker():
    return lambda fn: fn
maker()
inner = next(c for c in maker.__code__.co_consts if hasattr(c, "co_code"))
before = sys.getrefcount(inner)
_testcapi.set_nomemory(0, 1)
try:
    maker()
except MemoryError:
    pass
finally:
    _testcapi.remove_mem_hooks()
print(json.dumps(before - sys.getrefcount(inner)))
"""
    proc = fresh(code)
    assert json.loads(proc.stdout.strip().splitlines()[-1]) == 1
