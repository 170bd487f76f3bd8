"""Every statement of both modules, failing in turn: the caller gets the step's own exception
(or the frame's own error) unchanged, the module's innermost traceback entry names the step's
line, the earlier steps kept their effect, the later ones never ran, and nothing is kept alive.

Module bodies run in a fresh interpreter per case, against recording stand-ins for the
framework layers; so do the cases that the native code may still crash on, and those that hand
the exec step a module it did not make. The functions run here, with stand-ins rebound as module
globals and recording subclasses of the widget."""

import gc
import itertools
import sys
import weakref

import pytest
from PySide6.QtWidgets import QWidget

import wendle.hooks.wayline as w
import wendle.material.progress.fillgauge as fg

import tracebacks
from bodies import FILLGAUGE_NAMES, WAYLINE_NAMES
from child import layers
from modules import FILLGAUGE, WAYLINE

WAYLINE_SOURCE = tracebacks.SOURCES[WAYLINE]
WAYLINE_INIT = "init " + WAYLINE


def bound_until(names, last, without=()):
    """The names bound once `last` is (None: nothing), less the ones a case took away."""
    upto = names[: names.index(last) + 1] if last else []
    return [n for n in upto if n not in without]


# --- module bodies, in a child: recording stand-ins for the framework layers -------------------
# (tests/child/steps.py and tests/child/layers/recording)

# What the stand-ins see of a body that runs to its end.
WAYLINE_EVENTS = [
    "import use_state",  # 11
    "import immutable",  # 15
    "import redux",  # 17
    "import redux.main",  # 24
    "prepare InitialState",  # 27
    "InitialState.__module__",
    "InitialState.__qualname__",
    "InitialState.__annotations__",
    "InitialState.currentLocation",  # 28
    "InitialState.params",  # 29
    "class InitialState",  # 27
    "prepare UpdateCurrentLocationAction",  # 33
    "UpdateCurrentLocationAction.__module__",
    "UpdateCurrentLocationAction.__qualname__",
    "UpdateCurrentLocationAction.__annotations__",
    "UpdateCurrentLocationAction.currentLocation",  # 34
    "class UpdateCurrentLocationAction",
    "prepare UpdatePushParamsAction",  # 36
    "UpdatePushParamsAction.__module__",
    "UpdatePushParamsAction.__qualname__",
    "UpdatePushParamsAction.__annotations__",
    "class UpdatePushParamsAction",
    "Store",  # 64
    "get dispatch",  # 65
    "action UpdateCurrentLocationAction",
    "dispatch",
    "get dispatch#2",  # 66
    "action UpdatePushParamsAction",
    "dispatch#2",
    "get _state",  # 68
    "get currentLocation",
    "useState",
    "get _state#2",  # 69
    "get params",
    "useState#2",
    "get autorun",  # 103
    "autorun",
    "decorate",
    "get autorun#2",  # 107
    "autorun#2",
    "decorate#2",
]


def body_child(module, setup, source):
    """The child's code: the case's setup, then the body run and reported."""
    return f"from child import steps as h\nh.MOD = {module!r}\n{setup}\nh.run_body({source!r})\n"


def on(event, action):
    """Child code: run `action` (an expression of the harness `h`) when `event` happens."""
    return f"h.PLAN[{event!r}] = {action}\n"


def spies(*names, act="None", at="import use_state"):
    """Child code: when the event `at` happens (a framework layer's import, before the names
    are bound), put spies in for `names`, acting as the dict `act` (an expression) says."""
    return f"h.spies_at({at!r}, {list(names)!r}, {act})\n"


def own(line, events, bound, **more):
    return dict(raises="own", line=line, events=events, bound=bound, **more)


def frame_error(kind, message, line, events, bound, **more):
    return dict(raises=[kind, message], line=line, events=events, bound=bound, **more)


NAMES = WAYLINE_NAMES
W = bound_until

# (case id, child setup, expectation). `events` is the last event that happens; `bound` the
# names the module has at the end; `unseen` globals that must not be looked up after it.
WAYLINE_BODY = [
    (
        "4 import uuid raises",
        "",
        own(4, None, []),
        {"uuid": "from child import steps as h; h.boom()"},
    ),
    (
        "4 uuid is None in sys.modules",
        "import sys; sys.modules['uuid'] = None",
        frame_error(
            "ModuleNotFoundError", "import of uuid halted; None in sys.modules", 4, None, []
        ),
        {},
    ),
    (
        "5 typing.Dict raises",
        "import typing; h.hostile_attr(typing, 'Dict')",
        own(5, None, W(NAMES, "Callable")),
        {},
    ),
    (
        "7 dataclasses.field raises",
        "import dataclasses; h.hostile_attr(dataclasses, 'field')",
        own(7, None, W(NAMES, "dataclass")),
        {},
    ),
    (
        "8 functools.wraps raises",
        # What the body imports before line 8 first: their own imports may ask functools for
        # wraps (dataclasses' on 3.12, typing's on 3.14).
        "import uuid, typing, dataclasses, functools; h.hostile_attr(functools, 'wraps')",
        own(8, None, W(NAMES, "field")),
        {},
    ),
    (
        "10 dataclasses.replace raises",
        "import dataclasses; h.hostile_attr(dataclasses, 'replace')",
        own(10, None, W(NAMES, "wraps")),
        {},
    ),
    (
        "11 use_state raises",
        on("import use_state", "h.boom"),
        own(11, "import use_state", W(NAMES, "replace")),
        {},
    ),
    (
        "15 immutable raises",
        on("import immutable", "h.boom"),
        own(15, "import immutable", W(NAMES, "useState")),
        {},
    ),
    # wendle.redux is a package: the import's own from-list handling asks for every name
    # first, so a name that raises fails the import before any of the five is bound.
    (
        "17 redux.FinishAction raises",
        on("import redux", "lambda *_: h.hostile_attr(sys.modules['wendle.redux'], 'FinishAction')")
        + "import sys",
        own(17, "import redux", W(NAMES, "Immutable")),
        {},
    ),
    (
        "24 redux.main.Store raises",
        on(
            "import redux.main",
            "lambda *_: h.hostile_attr(sys.modules['wendle.redux.main'], 'Store')",
        )
        + "import sys",
        own(24, "import redux.main", W(NAMES, "ReducerResult")),
        {},
    ),
    (
        "27 Immutable missing",
        on("import redux.main", "h.delete('Immutable')"),
        frame_error(
            "NameError",
            "name 'Immutable' is not defined",
            27,
            "import redux.main",
            W(NAMES, "Store", ["Immutable"]),
        ),
        {},
    ),
    (
        "27 __mro_entries__ of the base raises",
        on("import redux.main", "h.rebind('Immutable', h.MroEntries())"),
        own(27, "import redux.main", W(NAMES, "Store")),
        {},
    ),
    (
        "27 __prepare__ raises",
        on("prepare InitialState", "h.boom"),
        own(27, "prepare InitialState", W(NAMES, "Store")),
        {},
    ),
    (
        "27 __module__ store raises",
        on("InitialState.__module__", "h.boom"),
        own(27, "InitialState.__module__", W(NAMES, "Store")),
        {},
    ),
    (
        "27 __annotations__ store raises",
        on("InitialState.__annotations__", "h.boom"),
        own(27, "InitialState.__annotations__", W(NAMES, "Store")),
        {},
    ),
    (
        "27 metaclass raises",
        on("class InitialState", "h.boom"),
        own(27, "class InitialState", W(NAMES, "Store")),
        {},
    ),
    (
        "27 store of InitialState raises",
        spies("InitialState", act="{'InitialState': lambda n: h.boom()}"),
        own(27, "class InitialState", W(NAMES, "Store")),
        {},
    ),
    (
        "28 attribute store raises",
        on("InitialState.currentLocation", "h.boom"),
        own(28, "InitialState.currentLocation", W(NAMES, "Store")),
        {},
    ),
    (
        "29 field missing",
        on("import redux.main", "h.delete('field')"),
        frame_error(
            "NameError",
            "name 'field' is not defined",
            29,
            "InitialState.currentLocation",
            W(NAMES, "Store", ["field"]),
        ),
        {},
    ),
    (
        "29 field raises",
        on("import redux.main", "h.rebind('field', h.boom)"),
        own(29, "InitialState.currentLocation", W(NAMES, "Store")),
        {},
    ),
    (
        "29 attribute store raises",
        on("InitialState.params", "h.boom"),
        own(29, "InitialState.params", W(NAMES, "Store")),
        {},
    ),
    (
        "33 BaseAction missing",
        on("class InitialState", "h.delete('BaseAction')"),
        frame_error(
            "NameError",
            "name 'BaseAction' is not defined",
            33,
            "class InitialState",
            W(NAMES, "InitialState", ["BaseAction"]),
        ),
        {},
    ),
    (
        "33 metaclass raises",
        on("class UpdateCurrentLocationAction", "h.boom"),
        own(33, "class UpdateCurrentLocationAction", W(NAMES, "InitialState")),
        {},
    ),
    (
        "34 attribute store raises",
        on("UpdateCurrentLocationAction.currentLocation", "h.boom"),
        own(34, "UpdateCurrentLocationAction.currentLocation", W(NAMES, "InitialState")),
        {},
    ),
    (
        "36 __prepare__ raises",
        on("prepare UpdatePushParamsAction", "h.boom"),
        own(36, "prepare UpdatePushParamsAction", W(NAMES, "UpdateCurrentLocationAction")),
        {},
    ),
    (
        "36 metaclass raises",
        on("class UpdatePushParamsAction", "h.boom"),
        own(36, "class UpdatePushParamsAction", W(NAMES, "UpdateCurrentLocationAction")),
        {},
    ),
    (
        "41 store of reducer raises",
        spies("reducer", act="{'reducer': lambda n: h.boom()}"),
        own(41, "class UpdatePushParamsAction", W(NAMES, "UpdatePushParamsAction")),
        {},
    ),
    ("64 Store raises", on("Store", "h.boom"), own(64, "Store", W(NAMES, "reducer")), {}),
    # Store goes while reducer is stored; reducer goes as soon as it is looked up. Python looks
    # Store up first, fails, and never asks for reducer.
    (
        "64 Store and reducer missing",
        spies("reducer", act="{'reducer': h.take_store_then_reducer}"),
        frame_error(
            "NameError",
            "name 'Store' is not defined",
            64,
            "class UpdatePushParamsAction",
            W(NAMES, "reducer", ["Store"]),
        ),
        {},
    ),
    (
        "64 reducer missing, Store not called",
        spies("reducer", act="{'reducer': h.delete_once_bound('reducer')}"),
        frame_error(
            "NameError",
            "name 'reducer' is not defined",
            64,
            "class UpdatePushParamsAction",
            W(NAMES, "reducer", ["reducer"]),
        ),
        {},
    ),
    (
        "65 router_store missing",
        spies(
            "router_store",
            "UpdateCurrentLocationAction",
            act="{'router_store': h.delete_once_bound('router_store')}",
        ),
        frame_error(
            "NameError",
            "name 'router_store' is not defined",
            65,
            "Store",
            W(NAMES, "router_store", ["router_store"]),
            unseen=["UpdateCurrentLocationAction"],
        ),
        {},
    ),
    (
        "65 get dispatch raises, the action is not made",
        on("get dispatch", "h.boom") + spies("UpdateCurrentLocationAction"),
        own(65, "get dispatch", W(NAMES, "router_store"), unseen=["UpdateCurrentLocationAction"]),
        {},
    ),
    (
        "65 action class missing",
        on("get dispatch", "h.delete('UpdateCurrentLocationAction')"),
        frame_error(
            "NameError",
            "name 'UpdateCurrentLocationAction' is not defined",
            65,
            "get dispatch",
            W(NAMES, "router_store", ["UpdateCurrentLocationAction"]),
        ),
        {},
    ),
    (
        "65 action raises",
        on("action UpdateCurrentLocationAction", "h.boom"),
        own(65, "action UpdateCurrentLocationAction", W(NAMES, "router_store")),
        {},
    ),
    (
        "65 dispatch raises",
        on("dispatch", "h.boom"),
        own(65, "dispatch", W(NAMES, "router_store")),
        {},
    ),
    (
        "66 get dispatch raises",
        on("get dispatch#2", "h.boom"),
        own(66, "get dispatch#2", W(NAMES, "router_store")),
        {},
    ),
    (
        "66 action raises",
        on("action UpdatePushParamsAction", "h.boom"),
        own(66, "action UpdatePushParamsAction", W(NAMES, "router_store")),
        {},
    ),
    (
        "66 dispatch raises",
        on("dispatch#2", "h.boom"),
        own(66, "dispatch#2", W(NAMES, "router_store")),
        {},
    ),
    (
        "68 useState missing, the state is not read",
        on("dispatch#2", "h.delete('useState')") + spies("router_store"),
        frame_error(
            "NameError",
            "name 'useState' is not defined",
            68,
            "dispatch#2",
            W(NAMES, "router_store", ["useState"]),
            unseen=["router_store"],
        ),
        {},
    ),
    (
        "68 get _state raises",
        on("get _state", "h.boom"),
        own(68, "get _state", W(NAMES, "router_store")),
        {},
    ),
    (
        "68 get currentLocation raises",
        on("get currentLocation", "h.boom"),
        own(68, "get currentLocation", W(NAMES, "router_store")),
        {},
    ),
    (
        "68 useState raises",
        on("useState", "h.boom"),
        own(68, "useState", W(NAMES, "router_store")),
        {},
    ),
    (
        "68 unpacking's check for a third item raises",
        on("useState", "lambda *_: iter(h.Third())"),
        own(68, "useState", W(NAMES, "router_store")),
        {},
    ),
    (
        "68 store of setLocation raises",
        spies("setLocation", act="{'setLocation': lambda n: h.boom()}"),
        own(68, "useState", W(NAMES, "location")),
        {},
    ),
    (
        "69 get params raises",
        on("get params", "h.boom"),
        own(69, "get params", W(NAMES, "setLocation")),
        {},
    ),
    (
        "69 store of setParams raises",
        spies("setParams", act="{'setParams': lambda n: h.boom()}"),
        own(69, "useState#2", W(NAMES, "params")),
        {},
    ),
    (
        "71 store of useRouter raises",
        spies("useRouter", act="{'useRouter': lambda n: h.boom()}"),
        own(71, "useState#2", W(NAMES, "setParams")),
        {},
    ),
    (
        "94 store of useSearchParams raises",
        spies("useSearchParams", act="{'useSearchParams': lambda n: h.boom()}"),
        own(94, "useState#2", W(NAMES, "useRouter")),
        {},
    ),
    (
        "98 store of useLocation raises",
        spies("useLocation", act="{'useLocation': lambda n: h.boom()}"),
        own(98, "useState#2", W(NAMES, "useSearchParams")),
        {},
    ),
    (
        "103 router_store missing",
        on("useState#2", "h.delete('router_store')"),
        frame_error(
            "NameError",
            "name 'router_store' is not defined",
            103,
            "useState#2",
            W(NAMES, "useLocation", ["router_store"]),
        ),
        {},
    ),
    (
        "103 get autorun raises",
        on("get autorun", "h.boom"),
        own(103, "get autorun", W(NAMES, "useLocation")),
        {},
    ),
    (
        "103 autorun raises",
        on("autorun", "h.boom"),
        own(103, "autorun", W(NAMES, "useLocation")),
        {},
    ),
    (
        "103 decorator raises",
        on("decorate", "h.boom"),
        own(103, "decorate", W(NAMES, "useLocation")),
        {},
    ),
    (
        "103 store of update_location raises",
        spies("update_location", act="{'update_location': lambda n: h.boom()}"),
        own(103, "decorate", W(NAMES, "useLocation")),
        {},
    ),
    (
        "107 get autorun raises",
        on("get autorun#2", "h.boom"),
        own(107, "get autorun#2", W(NAMES, "update_location")),
        {},
    ),
    (
        "107 decorator raises",
        on("decorate#2", "h.boom"),
        own(107, "decorate#2", W(NAMES, "update_location")),
        {},
    ),
    (
        "107 store of update_params raises",
        spies("update_params", act="{'update_params': lambda n: h.boom()}"),
        own(107, "decorate#2", W(NAMES, "update_location")),
        {},
    ),
]


def check_body_case(out, want, init, events):
    raised = out["raised"]
    assert raised is not None, f"the import succeeded, binding {out['bound']}"
    assert out["in sys.modules"] is False
    if want["raises"] == "own":
        assert out["own"], f"got {raised} instead of the stand-in's own exception"
    else:
        assert raised == want["raises"]
    assert out["chained"] == ["None", "None"]
    # One entry of the body, at the step's line, with the module namespace as its globals.
    assert out["entries"] == [[init, want["line"], True]]
    last = want["events"]
    assert out["log"] == (events[: events.index(last) + 1] if last else [])
    assert out["bound"] == want["bound"]
    assert out["seen"] == want.get("seen", {})
    for name in want.get("unseen", []):
        assert len(out["log"]) not in out["spies"][name], f"{name} looked up after the failure"
    assert out["refs"] == 0, "a reference to the exception was kept"
    assert out["module kept"] is False


@pytest.mark.parametrize(
    "setup, want, extra", [c[1:] for c in WAYLINE_BODY], ids=[c[0] for c in WAYLINE_BODY]
)
def test_wayline_body_step_fails(fresh, setup, want, extra):
    code = body_child(WAYLINE, setup, WAYLINE_SOURCE)
    out = fresh.json(code, fakes={**layers.RECORDING_WAYLINE, **extra})
    check_body_case(out, want, WAYLINE_INIT, WAYLINE_EVENTS)


def test_wayline_body_stand_ins_see_the_whole_body(fresh):
    code = body_child(WAYLINE, "", WAYLINE_SOURCE)
    out = fresh.json(code, fakes=layers.RECORDING_WAYLINE)
    assert out["raised"] is None
    assert out["log"] == WAYLINE_EVENTS
    assert out["bound"] == WAYLINE_NAMES


# A namespace may answer a lookup differently each time (a key whose comparison acts): Python asks
# it at every lookup, so the modules' functions must too, even when nothing was stored in between.
@pytest.mark.parametrize("where", ["module", "builtins"])
def test_every_lookup_asks_the_namespace(fresh, where):
    out = fresh.json(f"from child import steps\nsteps.lookup_again({where!r}, {WAYLINE_SOURCE!r})")
    assert out == [
        ["returned", True],
        ["raised", True, [WAYLINE + ".useLocation", 101]],
        ["returned", True],
    ]


# --- in this process: recording stand-ins for what a function touches -----------------------


class Hostile(Exception):
    """Raised on purpose by a stand-in."""


class Recorder:
    """What the stand-ins of one case saw, in order, and the exception one of them raised."""

    def __init__(self):
        self.log = []
        self.raised = None
        self.made = []  # the stand-ins a case arranged, to see that nothing keeps one
        self.arranging = True

    def reset(self):
        self.log.clear()

    def keep(self, obj):
        if self.arranging:
            self.made.append(obj)
        return obj

    def __call__(self, what, fail=False):
        self.log.append(what)
        if fail:
            self.raised = Hostile(what)
            raise self.raised

    def fn(self, what, result=None, fail=False):
        def stand_in(*args, **kwargs):
            self(what, fail)
            return result

        return self.keep(stand_in)

    def reads(self, fail=(), **values):
        """An object whose attribute reads are recorded as "get <name>"; names in `fail` raise."""

        def getter(name):
            def get(_):
                self(f"get {name}", name in fail)
                return values.get(name)

            return property(get)

        names = set(values) | set(fail)
        return self.keep(type("Reads", (), {n: getter(n) for n in names})())

    def checked(self, name, answer):
        """A class whose instance check is recorded and gives `answer`; None raises."""
        recorder = self

        class Check(type):
            def __instancecheck__(cls, obj):
                recorder(f"isinstance {name}", answer is None)
                return answer

        return Check(name, (), {})

    def store(self, get_fails=False, call_fails=False):
        return self.reads(
            fail=("dispatch",) if get_fails else (), dispatch=self.fn("dispatch", fail=call_fails)
        )

    def text(self, name, *results):
        """A string stand-in whose split() is recorded as "<name>.split" and gives `results`
        in turn, over and over; FAIL raises."""
        recorder, queue = self, itertools.cycle(results)

        class Text:
            def split(self, *args):
                result = next(queue)
                recorder(f"{name}.split", result is FAIL)
                return result

        return Text()

    def items(self, name, values, fail=None):
        """A sequence whose reads are recorded as "<name>[i]"; item `fail` raises."""
        recorder = self

        class Items:
            def __getitem__(self, i):
                recorder(f"{name}[{i}]", i == fail)
                return values[i]

        return Items()

    def iterable(self, name, values, fail=None):
        """iter() recorded as "iter <name>", each next() as "next <name>"; next number `fail`
        (from 0) raises, and -1 makes iter() itself raise."""
        recorder = self

        class Iterable:
            def __iter__(self):
                recorder(f"iter {name}", fail == -1)
                self.n = 0
                return self

            def __next__(self):
                n, self.n = self.n, self.n + 1
                recorder(f"next {name}", n == fail)
                if n >= len(values):
                    raise StopIteration
                return values[n]

        return Iterable()

    def key(self):
        recorder = self

        class Key:
            def __hash__(self):
                recorder("hash key", True)

        return Key()

    def refuses_attributes(self):
        recorder = self

        class Refuses:
            def __setattr__(self, name, value):
                recorder(f"set {name}", True)

        return Refuses()

    def formats(self, fail=False):
        recorder = self

        class Formats:
            def __format__(self, spec):
                recorder("format", fail)
                return "formatted"

        return Formats()


FAIL = object()


class Spy:
    """A key of a module namespace with the hash of a global's name, ahead of the name's own
    entry: every lookup of the name compares with it first, so it sees each one."""

    def __init__(self, name):
        self.name, self.seen = name, 0

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        self.seen += 1
        return False


class Spies:
    def __init__(self, module, names):
        self.ns = vars(module)
        self.by_name = {}
        for name in names:
            present = name in self.ns
            value = self.ns.pop(name, None)
            spy = self.by_name[name] = Spy(name)
            self.ns[spy] = None
            if present:
                self.ns[name] = value  # after the spy, so every lookup meets the spy first

    def arm(self):
        for spy in self.by_name.values():
            spy.seen = 0
        # A namespace change, so no lookup of the call is answered from an earlier one.
        self.ns["_fail_steps_touch"] = None
        del self.ns["_fail_steps_touch"]

    def looked_up(self):
        return [name for name, spy in self.by_name.items() if spy.seen]

    def remove(self):
        for spy in self.by_name.values():
            del self.ns[spy]
        # Back to a namespace of str keys only, in the order it had.
        items = list(self.ns.items())
        self.ns.clear()
        self.ns.update(items)


def check_failing_call(call, r, raises, entries, log, spies=None, unseen=()):
    """The call fails with the step's own exception (or the frame's own error), unchanged,
    with the given entries of the module's source; the stand-ins saw `log`, no more."""
    r.reset()
    if spies:
        spies.arm()
    with pytest.raises(BaseException) as info:
        call()
    exc = info.value
    if raises == "own":
        assert exc is r.raised, f"got {exc!r} instead of the stand-in's own exception"
    else:
        assert [type(exc).__name__, str(exc)] == list(raises)
    assert exc.__context__ is None and exc.__cause__ is None
    assert entries(exc)
    assert r.log == log
    if spies:
        assert not set(unseen) & set(spies.looked_up()), "looked up after the failing step"
    return exc


def assert_repeats_without_leaks(call, r, rounds=300):
    """The failing call, repeated, keeps no memory and no references behind: not to the stand-ins,
    and not to the exception, which only the caller holds."""
    last = [None]

    def once():
        r.reset()
        try:
            call()
        except BaseException as e:
            last[0] = e

    for _ in range(30):
        once()
    gc.collect()
    counts = [sys.getrefcount(o) for o in r.made]
    before = sys.getallocatedblocks()
    for _ in range(rounds):
        once()
    gc.collect()
    assert sys.getallocatedblocks() - before < rounds // 3
    assert [sys.getrefcount(o) for o in r.made] == counts
    # Held by `last` and getrefcount's argument, and by the stand-in that raised it (counted
    # outside the assert, whose rewriting holds its operands).
    held = sys.getrefcount(last[0]) - (last[0] is r.raised)
    assert held == 2


WL = WAYLINE + "."


def wl_entries(place, line):
    return lambda exc: tracebacks.entries(exc, WAYLINE_SOURCE) == [(WL + place, line)]


def missing(name):
    return ["NameError", f"name '{name}' is not defined"]


def reducer_case(state=None, action=None):
    return lambda r, mp: lambda: w.reducer(state, action)


class Plain:
    """A state record for the reducer's stand-in replace."""


def rebinding(**names):
    """Arrange: rebind (a value) or delete (None) module globals; each value is built from the
    recorder."""

    def arrange(r, mp):
        for name, make in names.items():
            if make is None:
                mp.delattr(w, name)
            else:
                mp.setattr(w, name, make(r))
        return None

    return arrange


def case(arrange, call):
    def both(r, mp):
        arrange(r, mp)
        return call(r)

    return both


UCL, UPP = "UpdateCurrentLocationAction", "UpdatePushParamsAction"

# (id, place, arrange(recorder, monkeypatch) -> the failing call, raises, line, log, unseen)
WAYLINE_CALLS = [
    (
        "reducer 46 InitialState missing",
        "reducer",
        case(rebinding(InitialState=None), lambda r: lambda: w.reducer(None, r.reads())),
        missing("InitialState"),
        46,
        [],
        (),
    ),
    (
        "reducer 46 InitialState raises",
        "reducer",
        case(
            rebinding(InitialState=lambda r: r.fn("InitialState()", fail=True)),
            lambda r: lambda: w.reducer(None, r.reads()),
        ),
        "own",
        46,
        ["InitialState()"],
        (),
    ),
    (
        "reducer 49 location action class missing",
        "reducer",
        case(rebinding(**{UCL: None}), lambda r: lambda: w.reducer(Plain(), r.reads())),
        missing(UCL),
        49,
        [],
        (),
    ),
    (
        "reducer 49 instance check raises",
        "reducer",
        case(
            rebinding(**{UCL: lambda r: r.checked(UCL, None)}),
            lambda r: lambda: w.reducer(Plain(), r.reads()),
        ),
        "own",
        49,
        ["isinstance " + UCL],
        (),
    ),
    (
        "reducer 50 replace missing, the action is not read",
        "reducer",
        case(
            rebinding(**{UCL: lambda r: r.checked(UCL, True), "replace": None}),
            lambda r: lambda: w.reducer(Plain(), r.reads(currentLocation="/a")),
        ),
        missing("replace"),
        50,
        ["isinstance " + UCL],
        (),
    ),
    (
        "reducer 50 replace raises",
        "reducer",
        case(
            rebinding(
                **{
                    UCL: lambda r: r.checked(UCL, True),
                    "replace": lambda r: r.fn("replace()", fail=True),
                }
            ),
            lambda r: lambda: w.reducer(Plain(), r.reads(currentLocation="/a")),
        ),
        "own",
        50,
        ["isinstance " + UCL, "get currentLocation", "replace()"],
        (),
    ),
    (
        "reducer 52 action read raises, replace not called",
        "reducer",
        case(
            rebinding(
                **{UCL: lambda r: r.checked(UCL, True), "replace": lambda r: r.fn("replace()")}
            ),
            lambda r: lambda: w.reducer(Plain(), r.reads(fail=("currentLocation",))),
        ),
        "own",
        52,
        ["isinstance " + UCL, "get currentLocation"],
        (),
    ),
    (
        "reducer 55 params action class missing",
        "reducer",
        case(
            rebinding(**{UCL: lambda r: r.checked(UCL, False), UPP: None}),
            lambda r: lambda: w.reducer(Plain(), r.reads()),
        ),
        missing(UPP),
        55,
        ["isinstance " + UCL],
        (),
    ),
    (
        "reducer 55 instance check raises",
        "reducer",
        case(
            rebinding(
                **{UCL: lambda r: r.checked(UCL, False), UPP: lambda r: r.checked(UPP, None)}
            ),
            lambda r: lambda: w.reducer(Plain(), r.reads()),
        ),
        "own",
        55,
        ["isinstance " + UCL, "isinstance " + UPP],
        (),
    ),
    (
        "reducer 56 replace missing, the action is not read",
        "reducer",
        case(
            rebinding(
                **{
                    UCL: lambda r: r.checked(UCL, False),
                    UPP: lambda r: r.checked(UPP, True),
                    "replace": None,
                }
            ),
            lambda r: lambda: w.reducer(Plain(), r.reads(params={})),
        ),
        missing("replace"),
        56,
        ["isinstance " + UCL, "isinstance " + UPP],
        (),
    ),
    (
        "reducer 56 replace raises",
        "reducer",
        case(
            rebinding(
                **{
                    UCL: lambda r: r.checked(UCL, False),
                    UPP: lambda r: r.checked(UPP, True),
                    "replace": lambda r: r.fn("replace()", fail=True),
                }
            ),
            lambda r: lambda: w.reducer(Plain(), r.reads(params={})),
        ),
        "own",
        56,
        ["isinstance " + UCL, "isinstance " + UPP, "get params", "replace()"],
        (),
    ),
    (
        "reducer 58 action read raises, replace not called",
        "reducer",
        case(
            rebinding(
                **{
                    UCL: lambda r: r.checked(UCL, False),
                    UPP: lambda r: r.checked(UPP, True),
                    "replace": lambda r: r.fn("replace()"),
                }
            ),
            lambda r: lambda: w.reducer(Plain(), r.reads(fail=("params",))),
        ),
        "own",
        58,
        ["isinstance " + UCL, "isinstance " + UPP, "get params"],
        (),
    ),
]


def navigating(method, location, **names):
    """Arrange: rebind or delete globals, then call `method` of a new navigator with the
    location that `location(recorder)` makes."""
    return case(
        rebinding(**names),
        lambda r: (lambda nav, loc: lambda: getattr(nav, method)(loc))(w.useRouter(), location(r)),
    )


def push_with(location, **names):
    names.setdefault("router_store", lambda r: r.store())
    return navigating("push", location, **names)


PUSH = "useRouter.Route.push"
QUERY = lambda r: "/l?a=1"  # noqa: E731
ACTION = {UPP: lambda r: r.fn("action")}

WAYLINE_CALLS += [
    (
        "push 78 split raises",
        PUSH,
        push_with(lambda r: r.text("location", FAIL)),
        "own",
        78,
        ["location.split"],
        (),
    ),
    (
        "push 78 item 1 raises",
        PUSH,
        push_with(lambda r: r.text("location", r.items("parts", ["", ""], fail=1))),
        "own",
        78,
        ["location.split", "parts[1]"],
        (),
    ),
    (
        "push 79 split of the query raises",
        PUSH,
        push_with(lambda r: r.text("location", ["", r.text("query", FAIL)])),
        "own",
        79,
        ["location.split", "query.split"],
        (),
    ),
    (
        "push 81 iter raises",
        PUSH,
        push_with(lambda r: r.text("location", ["", r.text("query", r.iterable("pairs", [], -1))])),
        "own",
        81,
        ["location.split", "query.split", "iter pairs"],
        (),
    ),
    (
        "push 81 next raises after a pair",
        PUSH,
        push_with(
            lambda r: r.text("location", ["", r.text("query", r.iterable("pairs", ["a=1"], 1))])
        ),
        "own",
        81,
        ["location.split", "query.split", "iter pairs", "next pairs", "next pairs"],
        (),
    ),
    (
        "push 82 key split raises, no second split",
        PUSH,
        push_with(lambda r: r.text("location", ["", r.text("query", [r.text("pair", FAIL)])])),
        "own",
        82,
        ["location.split", "query.split", "pair.split"],
        (),
    ),
    (
        "push 82 item 0 raises, no second split",
        PUSH,
        push_with(
            lambda r: r.text(
                "location",
                ["", r.text("query", [r.text("pair", r.items("halves", ["k", "v"], fail=0))])],
            )
        ),
        "own",
        82,
        ["location.split", "query.split", "pair.split", "halves[0]"],
        (),
    ),
    (
        "push 82 value split raises after the key",
        PUSH,
        push_with(
            lambda r: r.text("location", ["", r.text("query", [r.text("pair", ["k", "v"], FAIL)])])
        ),
        "own",
        82,
        ["location.split", "query.split", "pair.split", "pair.split"],
        (),
    ),
    (
        "push 82 hash of the key raises",
        PUSH,
        push_with(
            lambda r: (
                lambda k: r.text(
                    "location", ["", r.text("query", [r.text("pair", [k, "v"], [k, "v"])])]
                )
            )(r.key())
        ),
        "own",
        82,
        ["location.split", "query.split", "pair.split", "pair.split", "hash key"],
        (),
    ),
    (
        "push 83 router_store missing, the action class is not looked up",
        PUSH,
        push_with(QUERY, router_store=None),
        missing("router_store"),
        83,
        [],
        (UPP,),
    ),
    (
        "push 83 get dispatch raises, the action class is not looked up",
        PUSH,
        push_with(QUERY, router_store=lambda r: r.store(get_fails=True)),
        "own",
        83,
        ["get dispatch"],
        (UPP,),
    ),
    (
        "push 83 action class missing, dispatch not called",
        PUSH,
        push_with(QUERY, **{UPP: None}),
        missing(UPP),
        83,
        ["get dispatch"],
        (),
    ),
    (
        "push 83 action raises, dispatch not called",
        PUSH,
        push_with(QUERY, **{UPP: lambda r: r.fn("action", fail=True)}),
        "own",
        83,
        ["get dispatch", "action"],
        (),
    ),
    (
        "push 83 dispatch raises",
        PUSH,
        push_with(QUERY, router_store=lambda r: r.store(call_fails=True), **ACTION),
        "own",
        83,
        ["get dispatch", "action", "dispatch"],
        (),
    ),
]

for method, line in (("replace", 85), ("to", 87)):
    place = "useRouter.Route." + method
    LOC = (lambda r: r.formats()) if method == "replace" else (lambda r: "/x")
    ACT = {UCL: lambda r: r.fn("action")}
    fmt = ["format"] if method == "replace" else []
    WAYLINE_CALLS += [
        (
            f"{method} {line} router_store missing, the action class is not looked up",
            place,
            navigating(method, LOC, router_store=None, **ACT),
            missing("router_store"),
            line,
            [],
            (UCL,),
        ),
        (
            f"{method} {line} get dispatch raises, the action class is not looked up",
            place,
            navigating(method, LOC, router_store=lambda r: r.store(get_fails=True), **ACT),
            "own",
            line,
            ["get dispatch"],
            (UCL,),
        ),
        (
            f"{method} {line} action class missing",
            place,
            navigating(method, LOC, router_store=lambda r: r.store(), **{UCL: None}),
            missing(UCL),
            line,
            ["get dispatch"],
            (),
        ),
        (
            f"{method} {line} action raises, dispatch not called",
            place,
            navigating(
                method,
                LOC,
                router_store=lambda r: r.store(),
                **{UCL: lambda r: r.fn("action", fail=True)},
            ),
            "own",
            line,
            ["get dispatch", *fmt, "action"],
            (),
        ),
        (
            f"{method} {line} dispatch raises",
            place,
            navigating(method, LOC, router_store=lambda r: r.store(call_fails=True), **ACT),
            "own",
            line,
            ["get dispatch", *fmt, "action", "dispatch"],
            (),
        ),
    ]
WAYLINE_CALLS += [
    (
        "replace 85 format raises, the action is not made",
        "useRouter.Route.replace",
        navigating(
            "replace",
            lambda r: r.formats(fail=True),
            router_store=lambda r: r.store(),
            **{UCL: lambda r: r.fn("action")},
        ),
        "own",
        85,
        ["get dispatch", "format"],
        (),
    ),
    (
        "Route.__init__ 75 attribute store raises",
        "useRouter.Route.__init__",
        lambda r, mp: (lambda init, obj: lambda: init(obj))(
            vars(type(w.useRouter()))["__init__"], r.refuses_attributes()
        ),
        "own",
        75,
        ["set location"],
        (),
    ),
    (
        "useRouter 89 location missing",
        "useRouter",
        case(rebinding(location=None), lambda r: w.useRouter),
        missing("location"),
        89,
        [],
        (),
    ),
    (
        "useSearchParams 96 params missing",
        "useSearchParams",
        case(rebinding(params=None), lambda r: w.useSearchParams),
        missing("params"),
        96,
        [],
        (),
    ),
    (
        "useLocation 101 location missing",
        "useLocation",
        case(rebinding(location=None), lambda r: w.useLocation),
        missing("location"),
        101,
        [],
        (),
    ),
    (
        "lambda 103 the attribute read raises",
        "lambda",
        lambda r, mp: (lambda s: lambda: w.update_location._selector(s))(
            r.reads(fail=("currentLocation",))
        ),
        "own",
        103,
        ["get currentLocation"],
        (),
    ),
    (
        "lambda1 107 the attribute read raises",
        "lambda1",
        lambda r, mp: (lambda s: lambda: w.update_params._selector(s))(r.reads(fail=("params",))),
        "own",
        107,
        ["get params"],
        (),
    ),
]
for fn, setter, line in (
    ("update_location", "setLocation", 105),
    ("update_params", "setParams", 109),
):
    raw = getattr(w, fn).__wrapped__
    WAYLINE_CALLS += [
        (
            f"{fn} {line} {setter} missing",
            fn,
            case(rebinding(**{setter: None}), lambda r, raw=raw: lambda: raw("/x")),
            missing(setter),
            line,
            [],
            (),
        ),
        (
            f"{fn} {line} {setter} raises",
            fn,
            case(
                rebinding(**{setter: lambda r, s=setter: r.fn(s, fail=True)}),
                lambda r, raw=raw: lambda: raw("/x"),
            ),
            "own",
            line,
            [setter],
            (),
        ),
    ]


@pytest.mark.parametrize(
    "place, arrange, raises, line, log, unseen",
    [c[1:] for c in WAYLINE_CALLS],
    ids=[c[0] for c in WAYLINE_CALLS],
)
def test_wayline_call_step_fails(monkeypatch, place, arrange, raises, line, log, unseen):
    r = Recorder()
    call = arrange(r, monkeypatch)
    r.arranging = False
    spies = Spies(w, unseen) if unseen else None
    try:
        check_failing_call(call, r, raises, wl_entries(place, line), log, spies, unseen)
    finally:
        if spies:
            spies.remove()
    assert_repeats_without_leaks(call, r)


# --- the progress bar module's body -----------------------------------------------------------

FILLGAUGE_SOURCE = tracebacks.SOURCES[FILLGAUGE]
FILLGAUGE_INIT = "init " + FILLGAUGE

# With QWidget rebound to a recording base (only then do the class events happen).
FILLGAUGE_EVENTS = [
    "import styles",  # 8
    "prepare FillGauge",  # 18
    "FillGauge.__module__",
    "FillGauge.__qualname__",
    "FillGauge.__init__",
    "FillGauge.update_progress",
    "FillGauge.paintEvent",
    "class FillGauge",
]

QT_LOADED = "import PySide6.QtWidgets, PySide6.QtCore, PySide6.QtGui, sys\n"
RECORDING_BASE = on("import styles", "h.rebind('QWidget', h.base('QWidget'))")
# Python makes a def's function, defaults and annotations included, before it stores it.
SEE_INIT = on("FillGauge.__init__", "h.see_init_stored")
F = FILLGAUGE_NAMES

FILLGAUGE_BODY = [
    (
        "1 QtWidgets.QApplication raises",
        "import PySide6.QtWidgets as m; m.QApplication; h.hostile_attr(m, 'QApplication')",
        own(1, None, W(F, "QWidget")),
        {},
    ),
    (
        "2 QtCore.QTimer raises",
        "import PySide6.QtCore as m; m.QTimer; h.hostile_attr(m, 'QTimer')",
        own(2, None, W(F, "QApplication")),
        {},
    ),
    (
        "3 QtGui.QColor raises",
        "import PySide6.QtGui as m; m.QColor; h.hostile_attr(m, 'QColor')",
        own(3, None, W(F, "QPainter")),
        {},
    ),
    # The module in sys.modules is asked whether it is still initialising.
    ("4 sys's __spec__ raises", QT_LOADED + "h.hostile_sys()", own(4, None, W(F, "QColor")), {}),
    (
        "5 import random raises",
        # Qt's own imports bring random in (through tempfile), on some interpreters before the
        # child even starts: with the real one, whoever imports it first.
        "from child.fakes import real; real('random')\n" + QT_LOADED + "del sys.modules['random']",
        own(5, None, W(F, "sys")),
        {"random": "from child import steps as h; h.boom()"},
    ),
    (
        "5 random is None in sys.modules",
        QT_LOADED + "sys.modules['random'] = None",
        frame_error(
            "ModuleNotFoundError",
            "import of random halted; None in sys.modules",
            5,
            None,
            W(F, "sys"),
        ),
        {},
    ),
    ("8 styles raises", on("import styles", "h.boom"), own(8, "import styles", W(F, "random")), {}),
    (
        "8 styles.useTheme raises",
        on(
            "import styles",
            "lambda *_: h.hostile_attr(sys.modules['wendle.material.styles'], 'useTheme')",
        )
        + "import sys",
        own(8, "import styles", W(F, "random")),
        {},
    ),
    (
        "10 store of COLORS raises",
        spies("COLORS", act="{'COLORS': lambda n: h.boom()}", at="import styles"),
        own(10, "import styles", W(F, "useTheme")),
        {},
    ),
    (
        "12 store of alpha raises",
        spies("alpha", act="{'alpha': lambda n: h.boom()}", at="import styles"),
        own(12, "import styles", W(F, "COLORS")),
        {},
    ),
    (
        "18 QWidget missing",
        on("import styles", "h.delete('QWidget')"),
        frame_error(
            "NameError",
            "name 'QWidget' is not defined",
            18,
            "import styles",
            W(F, "alpha", ["QWidget"]),
        ),
        {},
    ),
    (
        "18 __prepare__ raises",
        RECORDING_BASE + on("prepare FillGauge", "h.boom"),
        own(18, "prepare FillGauge", W(F, "alpha")),
        {},
    ),
    (
        "18 store of __init__ raises, which was made whole first",
        RECORDING_BASE + SEE_INIT,
        own(
            18,
            "FillGauge.__init__",
            W(F, "alpha"),
            seen={
                "__init__": [
                    {"key": "str", "color": "str", "value": "float"},
                    [None, "default", 0.0],
                ]
            },
        ),
        {},
    ),
    (
        "18 store of paintEvent raises",
        RECORDING_BASE + on("FillGauge.paintEvent", "h.boom"),
        own(18, "FillGauge.paintEvent", W(F, "alpha")),
        {},
    ),
    (
        "18 metaclass raises",
        RECORDING_BASE + on("class FillGauge", "h.boom"),
        own(18, "class FillGauge", W(F, "alpha")),
        {},
    ),
    (
        "18 store of FillGauge raises",
        spies("FillGauge", act="{'FillGauge': lambda n: h.boom()}", at="import styles"),
        own(18, "import styles", W(F, "alpha")),
        {},
    ),
]


@pytest.mark.parametrize(
    "setup, want, extra", [c[1:] for c in FILLGAUGE_BODY], ids=[c[0] for c in FILLGAUGE_BODY]
)
def test_fillgauge_body_step_fails(fresh, setup, want, extra):
    code = body_child(FILLGAUGE, setup, FILLGAUGE_SOURCE)
    out = fresh.json(code, fakes={**layers.RECORDING_FILLGAUGE, **extra})
    check_body_case(out, want, FILLGAUGE_INIT, FILLGAUGE_EVENTS)
    assert out["seen"] == want.get("seen", {})


# --- the progress bar module's functions, on real widgets --------------------------------------

FG = FILLGAUGE + "."


class Script(Recorder):
    """A recorder that numbers repeated events ("get start#2") and makes the events named in
    `fails` raise."""

    def __init__(self, fails=()):
        super().__init__()
        self.fails = set(fails)
        self.counts = {}
        self.painters = []  # weak references to the painters made

    def reset(self):
        self.log.clear()
        self.counts.clear()
        self.painters.clear()

    def __call__(self, what, fail=False):
        n = self.counts[what] = self.counts.get(what, 0) + 1
        key = what if n == 1 else f"{what}#{n}"
        Recorder.__call__(self, key, fail or key in self.fails)

    def attribute(self, name):
        """A property of a widget class recording "get/set <name>" (kept under another key,
        since a PySide6 object reads its instance dict before a property)."""
        key = "_fs_" + name

        def get(obj):
            self(f"get {name}")
            try:
                return obj.__dict__[key]
            except KeyError:
                raise AttributeError(name) from None

        def set_(obj, value):
            self(f"set {name}")
            obj.__dict__[key] = value

        return property(get, set_)

    def watching(self, names):
        """A __getattribute__ recording the reads of `names`; for names a property cannot take
        (Qt's own slots)."""

        def __getattribute__(obj, name):
            if name in names:
                self(f"get {name}")
            return QWidget.__getattribute__(obj, name)

        return __getattribute__

    def number(self, name, truth=False):
        """An operand whose arithmetic, comparison and truth are recorded."""
        s = self

        class Number:
            def __add__(self, other):
                s(f"{name} + diff")
                return s.number("sum", truth)

            def __iadd__(self, other):
                s(f"{name} += diff")
                return s.number("new")

            def __gt__(self, other):
                s(f"{name} > 100")
                return s.number("comparison", truth)

            def __bool__(self):
                s(f"truth of {name}")
                return truth

            def __truediv__(self, other):
                s(f"{name} / 100")
                return s.number("quotient")

            def __mul__(self, other):
                s(f"{name} * quotient")
                return s.number("value_width")

        return Number()

    def timer_class(self):
        s = self

        class Timer:
            def __init__(self):
                s("QTimer()")

            @property
            def timeout(self):
                s("get timeout")
                return s.reads(connect=s.fn("connect()"))

            @property
            def start(self):
                s("get start")
                return s.fn("start()")

        return Timer

    def painter_class(self, vanishes=False):
        s = self

        class PainterMeta(type):
            @property
            def Antialiasing(cls):
                s("get Antialiasing")
                return "antialiasing"

        class Painter(metaclass=PainterMeta):
            def __init__(self, device):
                s("QPainter()")
                s.painters.append(weakref.ref(self))
                if vanishes:
                    del fg.QPainter

            @property
            def setRenderHint(self):
                s("get setRenderHint")
                return s.fn("setRenderHint()")

            @property
            def fillRect(self):
                s("get fillRect")
                return s.fn("fillRect()")

        return Painter

    def colours(self, names):
        s = self

        class Colours:
            def __contains__(self, item):
                s("in COLORS")
                return item in names

        return Colours()


class LandsHere(QWidget):
    """Put after FillGauge in a subclass's bases, its __init__ is what FillGauge's
    super().__init__() reaches: recorded, then QWidget's own."""

    def __init__(self):
        type(self).script("super().__init__()")
        QWidget.__init__(self)


def gauge_class(s):
    ns = {
        n: s.attribute(n)
        for n in ("progress", "theme", "value_color", "bg_color", "progress_timer", "render_timer")
    }
    ns["script"] = s
    # The slot connected at line 45, read through a property that records it; Qt's own slot
    # `update` (line 50) cannot be a property of a widget, so its reads are watched.
    ns["update_progress"] = property(
        lambda self: (
            s("get update_progress"),
            vars(fg.FillGauge)["update_progress"].__get__(self),
        )[1]
    )
    ns["__getattribute__"] = s.watching({"update"})
    ns["setMinimumHeight"] = lambda self, v: (
        s("setMinimumHeight()"),
        QWidget.setMinimumHeight(self, v),
    )
    ns["setMinimumWidth"] = lambda self, v: (
        s("setMinimumWidth()"),
        QWidget.setMinimumWidth(self, v),
    )
    return type("Gauge", (fg.FillGauge, LandsHere), ns)


def theme(s):
    return s.reads(
        palette=s.reads(text=s.reads(secondary="#010203"), primary=s.reads(main="#040506"))
    )


INIT_DEFAULT = [
    "super().__init__()",  # 25
    "setMinimumHeight()",  # 26
    "setMinimumWidth()",  # 27
    "set progress",  # 30
    "useTheme()",
    "set theme",  # 33
    "get theme",
    "get palette",
    "get text",
    "get secondary",
    "set value_color",  # 36
    "get value_color",
    "alpha()",
    "set bg_color",  # 40
    "QTimer()",
    "set progress_timer",  # 44
    "get progress_timer",
    "get timeout",
    "get connect",
    "get update_progress",
    "connect()",  # 45
    "get progress_timer#2",
    "get start",
    "start()",  # 46
    "QTimer()#2",
    "set render_timer",  # 49
    "get render_timer",
    "get timeout#2",
    "get connect#2",
    "get update",
    "connect()#2",  # 50
    "get render_timer#2",
    "get start#2",
    "start()#2",  # 51
]
INIT_PRIMARY = (
    INIT_DEFAULT[:6]
    + [
        "in COLORS",
        "get theme",
        "get palette",
        "get primary",
        "get main",  # 37, 38
        "set value_color",
    ]
    + INIT_DEFAULT[11:]
)


def constructing(color):
    def arrange(s, mp):
        mp.setattr(fg, "useTheme", s.fn("useTheme()", result=theme(s)))
        mp.setattr(fg, "COLORS", s.colours(["primary"]))
        mp.setattr(fg, "alpha", s.fn("alpha()", result="bg"))
        mp.setattr(fg, "QTimer", s.timer_class())
        cls = gauge_class(s)
        init = vars(fg.FillGauge)["__init__"]
        return lambda: init(cls.__new__(cls), None, color)

    return arrange


def painting(vanishes=False):
    def arrange(s, mp):
        ns = {n: s.attribute(n) for n in ("bg_color", "progress", "value_color")}
        ns["__getattribute__"] = s.watching({"width", "height"})
        ns["width"] = lambda self: (s("width()"), s.number("w"))[1]
        ns["height"] = lambda self: (s("height()"), 5)[1]
        cls = type("Painted", (fg.FillGauge,), ns)
        gauge = cls.__new__(cls)
        QWidget.__init__(gauge)
        gauge.__dict__.update(
            _fs_bg_color="bg", _fs_progress=s.number("progress"), _fs_value_color="value"
        )
        painter = s.painter_class(vanishes)
        mp.setattr(fg, "QPainter", painter)
        paint = vars(fg.FillGauge)["paintEvent"]
        if not vanishes:
            return lambda: paint(gauge, None)

        def call():
            fg.QPainter = painter  # taken away by the painter of the previous call
            return paint(gauge, None)

        return call

    return arrange


PAINT = [
    "get width",
    "width()",  # 62
    "get height",
    "height()",  # 63
    "QPainter()",  # 64
    "get setRenderHint",
    "get Antialiasing",
    "setRenderHint()",  # 65
    "get fillRect",
    "get bg_color",
    "fillRect()",  # 68
    "get progress",
    "progress / 100",
    "w * quotient",  # 71
    "get fillRect#2",
    "get value_color",
    "fillRect()#2",  # 72
]


def stepping(truth):
    def arrange(s, mp):
        mp.setattr(fg, "random", s.reads(uniform=s.fn("uniform()", result=1.0)))
        gauge = type("Stepping", (fg.FillGauge,), {"progress": s.attribute("progress")})
        g = gauge.__new__(gauge)
        QWidget.__init__(g)
        g.__dict__["_fs_progress"] = s.number("progress", truth)
        update = vars(fg.FillGauge)["update_progress"]
        return lambda: update(g)

    return arrange


UPDATE = [
    "get uniform",
    "uniform()",  # 55
    "get progress",
    "progress + diff",
    "sum > 100",
    "truth of comparison",  # 56
    "get progress#2",
    "progress += diff",
    "set progress",
]  # 59
UPDATE_RESET = UPDATE[:6] + ["set progress"]  # 57


def colouring(s, mp):
    mp.setattr(fg, "QColor", s.fn("QColor()", result=s.reads(setAlphaF=s.fn("setAlphaF()"))))
    return lambda: fg.alpha("#ff0000", 0.5)


ALPHA = ["QColor()", "get setAlphaF", "setAlphaF()"]


def fg_case(
    place,
    line,
    arrange,
    events,
    fail=None,
    missing_name=None,
    after=None,
    risky=False,
    vanishes=False,
):
    """`fail`: the event that raises (the last one seen); `missing_name`: a global taken away,
    with `after` the last event seen before its lookup."""
    last = fail or after
    log = events[: events.index(last) + 1] if last else []
    raises = "own" if fail else missing(missing_name)
    return dict(
        place=place,
        line=line,
        arrange=arrange,
        fails=[fail] if fail else [],
        missing=missing_name,
        raises=raises,
        log=log,
        risky=risky,
        vanishes=vanishes,
    )


INIT = "FillGauge.__init__"
D, P = constructing("default"), constructing("primary")
FILLGAUGE_CALLS = {
    "alpha 14 QColor missing": fg_case("alpha", 14, colouring, ALPHA, missing_name="QColor"),
    "alpha 14 QColor raises": fg_case("alpha", 14, colouring, ALPHA, "QColor()"),
    "alpha 15 get setAlphaF raises": fg_case("alpha", 15, colouring, ALPHA, "get setAlphaF"),
    "alpha 15 setAlphaF raises": fg_case("alpha", 15, colouring, ALPHA, "setAlphaF()"),
    "init 25 super().__init__() raises": fg_case(INIT, 25, D, INIT_DEFAULT, "super().__init__()"),
    "init 26 setMinimumHeight raises": fg_case(INIT, 26, D, INIT_DEFAULT, "setMinimumHeight()"),
    "init 27 setMinimumWidth raises": fg_case(INIT, 27, D, INIT_DEFAULT, "setMinimumWidth()"),
    "init 30 store of progress raises": fg_case(INIT, 30, D, INIT_DEFAULT, "set progress"),
    "init 33 useTheme missing": fg_case(
        INIT, 33, D, INIT_DEFAULT, missing_name="useTheme", after="set progress"
    ),
    "init 33 useTheme raises": fg_case(INIT, 33, D, INIT_DEFAULT, "useTheme()"),
    "init 33 store of theme raises": fg_case(INIT, 33, D, INIT_DEFAULT, "set theme"),
    **{
        f"init 36 {e} raises": fg_case(INIT, 36, D, INIT_DEFAULT, e)
        for e in ("get theme", "get palette", "get text", "get secondary", "set value_color")
    },
    "init 37 COLORS missing": fg_case(
        INIT, 37, P, INIT_PRIMARY, missing_name="COLORS", after="set theme"
    ),
    "init 37 membership test raises": fg_case(INIT, 37, P, INIT_PRIMARY, "in COLORS"),
    **{
        f"init 38 {e} raises": fg_case(INIT, 38, P, INIT_PRIMARY, e)
        for e in ("get theme", "get palette", "get primary", "get main", "set value_color")
    },
    "init 40 alpha missing, value_color not read": fg_case(
        INIT, 40, D, INIT_DEFAULT, missing_name="alpha", after="set value_color"
    ),
    **{
        f"init 40 {e} raises": fg_case(INIT, 40, D, INIT_DEFAULT, e)
        for e in ("get value_color", "alpha()", "set bg_color")
    },
    "init 44 QTimer missing": fg_case(
        INIT, 44, D, INIT_DEFAULT, missing_name="QTimer", after="set bg_color"
    ),
    **{
        f"init 44 {e} raises": fg_case(INIT, 44, D, INIT_DEFAULT, e)
        for e in ("QTimer()", "set progress_timer")
    },
    # The argument, self.update_progress, is never read once the callee's lookup failed.
    **{
        f"init 45 {e} raises, update_progress not read": fg_case(
            INIT, 45, D, INIT_DEFAULT, e, risky=True
        )
        for e in ("get progress_timer", "get timeout", "get connect")
    },
    **{
        f"init 45 {e} raises": fg_case(INIT, 45, D, INIT_DEFAULT, e)
        for e in ("get update_progress", "connect()")
    },
    **{
        f"init 46 {e} raises": fg_case(INIT, 46, D, INIT_DEFAULT, e)
        for e in ("get progress_timer#2", "get start", "start()")
    },
    **{
        f"init 49 {e} raises": fg_case(INIT, 49, D, INIT_DEFAULT, e)
        for e in ("QTimer()#2", "set render_timer")
    },
    **{
        f"init 50 {e} raises, update not read": fg_case(INIT, 50, D, INIT_DEFAULT, e, risky=True)
        for e in ("get render_timer", "get timeout#2", "get connect#2")
    },
    **{
        f"init 50 {e} raises": fg_case(INIT, 50, D, INIT_DEFAULT, e)
        for e in ("get update", "connect()#2")
    },
    **{
        f"init 51 {e} raises": fg_case(INIT, 51, D, INIT_DEFAULT, e)
        for e in ("get render_timer#2", "get start#2", "start()#2")
    },
}
STEP = "FillGauge.update_progress"
FILLGAUGE_CALLS.update(
    {
        "update_progress 55 random missing": fg_case(
            STEP, 55, stepping(False), UPDATE, missing_name="random"
        ),
        **{
            f"update_progress 55 {e} raises": fg_case(STEP, 55, stepping(False), UPDATE, e)
            for e in ("get uniform", "uniform()")
        },
        **{
            f"update_progress 56 {e} raises": fg_case(STEP, 56, stepping(False), UPDATE, e)
            for e in ("get progress", "progress + diff", "sum > 100", "truth of comparison")
        },
        "update_progress 57 store of progress raises": fg_case(
            STEP, 57, stepping(True), UPDATE_RESET, "set progress"
        ),
        **{
            f"update_progress 59 {e} raises": fg_case(STEP, 59, stepping(False), UPDATE, e)
            for e in ("get progress#2", "progress += diff", "set progress")
        },
    }
)
PAINT_AT = "FillGauge.paintEvent"
FILLGAUGE_CALLS.update(
    {
        **{
            f"paintEvent {line} {e} raises": fg_case(PAINT_AT, line, painting(), PAINT, e)
            for line, e in (
                (62, "get width"),
                (62, "width()"),
                (63, "get height"),
                (63, "height()"),
                (64, "QPainter()"),
                (65, "get setRenderHint"),
                (65, "get Antialiasing"),
                (65, "setRenderHint()"),
                (68, "get fillRect"),
                (68, "get bg_color"),
                (68, "fillRect()"),
                (71, "get progress"),
                (71, "progress / 100"),
                (71, "w * quotient"),
                (72, "get fillRect#2"),
                (72, "get value_color"),
                (72, "fillRect()#2"),
            )
        },
        "paintEvent 64 QPainter missing": fg_case(
            PAINT_AT, 64, painting(), PAINT, missing_name="QPainter", after="height()"
        ),
        # Looked up again at line 65 after setRenderHint, which is then not called.
        "paintEvent 65 QPainter gone by its second lookup": fg_case(
            PAINT_AT,
            65,
            painting(vanishes=True),
            PAINT,
            missing_name="QPainter",
            after="get setRenderHint",
            vanishes=True,
        ),
    }
)


def run_fillgauge_case(name):
    """Runs one case of FILLGAUGE_CALLS with its checks; here or in a child interpreter."""
    c = FILLGAUGE_CALLS[name]
    with pytest.MonkeyPatch.context() as mp:
        s = Script(c["fails"])
        call = c["arrange"](s, mp)
        s.arranging = False
        if c["missing"] and not c["vanishes"]:
            mp.delattr(fg, c["missing"])
        exc = check_failing_call(
            call,
            s,
            c["raises"],
            lambda e: tracebacks.entries(e, FILLGAUGE_SOURCE) == [(FG + c["place"], c["line"])],
            c["log"],
        )
        # A painter is dropped on the way out: held by nothing but the traceback of an
        # exception raised in one of its own methods.
        exc.__traceback__ = None
        gc.collect()
        assert all(ref() is None for ref in s.painters)
        del exc
        assert_repeats_without_leaks(call, s)


@pytest.mark.parametrize("name", FILLGAUGE_CALLS)
def test_fillgauge_call_step_fails(qapp, fresh, name):
    if not FILLGAUGE_CALLS[name]["risky"]:
        run_fillgauge_case(name)
        return
    fresh(f"from child import steps\nsteps.fillgauge_case({name!r})\n")


# --- the exec step, given a module object that is not the recorded one ------------------------

OTHER = {WAYLINE: FILLGAUGE, FILLGAUGE: WAYLINE}


@pytest.mark.parametrize("module", [WAYLINE, FILLGAUGE])
@pytest.mark.parametrize("target", ["plain", "another extension's", "the other wendle module's"])
def test_exec_step_refuses_a_module_it_did_not_record(fresh, module, target):
    # Run through the module's own definition, as PyModule_ExecDef(module, def) does.
    code = {
        "plain": 'types.ModuleType("x")',
        "another extension's": "__import__('math')",
        "the other wendle module's": f"sys.modules[{OTHER[module]!r}]",
    }[target]
    out = fresh.json(
        f"import sys, types\nfrom child import steps\nsteps.exec_step({module!r}, lambda: {code})"
    )
    name = module.rsplit(".", 1)[1]
    assert out == [
        [
            "RuntimeError",
            f"Module '{name}' has already been imported. Re-initialisation is not supported.",
        ],
        [True, True, True],
    ]
