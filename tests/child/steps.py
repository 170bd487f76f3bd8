"""The child's side of the failing-step tests: recording stand-ins for what a module body
touches, what a case wants to go wrong, and the report of what happened.

The stand-in layers (``tests/child/layers/recording``) log each step they see as an event; a
case's short setup puts actions in PLAN for the events it wants to fail, then ``run_body()``
imports the module and prints the report as JSON.
"""

import gc
import sys
import types
import weakref

from child import report as print_json
from tracebacks import entries as module_entries
from tracebacks import walk

MOD = None  # the dotted name of the module being initialised
LOG = []  # events, in order; the n-th repeat of an event is logged as "name#n"
PLAN = {}  # event -> action(*detail); the action may raise, or give a result
COUNTS = {}
PARTIAL = []  # the module object taken from sys.modules while its body ran
RAISED = []  # what the stand-ins raised: the caller must get this very object
SPIES = {}
SEEN = {}  # what a case's actions noticed on the way


class Hostile(Exception):
    """Raised on purpose by a stand-in."""


def module():
    m = sys.modules.get(MOD)
    if m is not None and not PARTIAL:
        PARTIAL.append(m)
    return m


def event(name, *detail):
    n = COUNTS[name] = COUNTS.get(name, 0) + 1
    key = name if n == 1 else f"{name}#{n}"
    module()
    LOG.append(key)
    action = PLAN.get(key)
    return action(*detail) if action else None


def boom(*_, **__):
    module()
    exc = Hostile(LOG[-1] if LOG else "hostile")
    RAISED.append(exc)
    raise exc


def delete(*names):
    """An action: take names away from the module being initialised."""

    def act(*_):
        ns = vars(module())
        for name in names:
            del ns[name]

    return act


def rebind(name, value):
    def act(*_):
        vars(module())[name] = value

    return act


def hostile_attr(mod, name):
    """Fetching `name` from the module `mod` raises Hostile (through the module's __getattr__)."""
    mod.__dict__.pop(name, None)
    before = mod.__dict__.get("__getattr__")

    def __getattr__(attr):
        if attr == name:
            boom()
        if before is not None:
            return before(attr)
        raise AttributeError(attr)

    mod.__getattr__ = __getattr__


class Spy:
    """A key of the module namespace with the hash of a global's name. Put in before the
    name is first bound, it is compared with on every store and lookup of that name, so it
    sees each of them (as the length of LOG at that moment) and may act on it."""

    def __init__(self, name, act):
        self.name, self.act, self.seen, self.acting = name, act, [], False

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        if self.acting:  # the action's own use of the namespace
            return False
        self.seen.append(len(LOG))
        if self.act is not None:
            self.acting = True
            try:
                self.act(len(self.seen))
            finally:
                self.acting = False
        return False

    def __repr__(self):
        return f"Spy({self.name!r})"


def spy(name, act=None):
    s = SPIES[name] = Spy(name, act)
    vars(module())[s] = None
    return s


def entries(exc, source):
    return [
        [tb.tb_frame.f_code.co_name, tb.tb_lineno, in_module(tb.tb_frame.f_globals)]
        for tb in walk(exc)
        if tb.tb_frame.f_code.co_filename == source
    ]


def in_module(ns):
    # A body that failed before any stand-in ran leaves no module object behind, only its
    # namespace: then that must at least be the module's.
    if PARTIAL:
        return ns is vars(PARTIAL[0])
    return ns.get("__name__") == MOD


def names(m):
    return [k for k in vars(m) if isinstance(k, str) and not k.startswith("__")]


def bound(name):
    """Whether the module binds `name` already; asked without comparing with any spy. A spy
    cannot count its way through a store and a lookup: a store may compare it twice, as the
    dict may start its search again, depending on the hash seed."""
    return name in [k for k in vars(module()) if type(k) is str]


def report(attempt, source, control):
    """Runs attempt() (which returns what it caught), then tells what happened; last, that
    neither the exception nor the module object outlived the attempt."""
    caught = attempt()
    bound = None
    if caught is not None and not PARTIAL:
        # No stand-in ran during the body: the module is the one whose namespace the body's
        # traceback entry has as its globals, or, once it is gone, that namespace.
        tb = next((tb for tb in walk(caught) if tb.tb_frame.f_code.co_filename == source), None)
        if tb is not None:
            ns = tb.tb_frame.f_globals
            PARTIAL.extend(
                m for m in gc.get_referrers(ns) if type(m).__name__ == "module" and vars(m) is ns
            )
            bound = [k for k in ns if isinstance(k, str) and not k.startswith("__")]
    out = {
        "log": list(LOG),
        "in sys.modules": MOD in sys.modules,
        "seen": SEEN,
        "bound": names(PARTIAL[0]) if PARTIAL else bound,
        "spies": {n: s.seen for n, s in SPIES.items()},
    }
    if caught is None:
        out["raised"] = None
        return out
    out["raised"] = [type(caught).__name__, str(caught)]
    out["own"] = bool(RAISED) and caught is RAISED[-1]
    out["chained"] = [repr(caught.__context__), repr(caught.__cause__)]
    out["entries"] = entries(caught, source)
    # The module goes once nothing holds it; the exception is held by `caught` alone, like
    # one of the same type raised by plain Python code in the same place.
    kept = weakref.ref(PARTIAL[0]) if PARTIAL else (lambda: None)
    PARTIAL.clear()
    RAISED.clear()
    SPIES.clear()
    caught.__traceback__ = None
    gc.collect()
    out["refs"] = sys.getrefcount(caught) - control()
    out["module kept"] = kept() is not None
    return out


def control_refs():
    """sys.getrefcount of an exception held the way report() holds its own."""
    try:
        exec("raise KeyError('control')", {})
    except BaseException as e:
        caught = e
    caught.__traceback__ = None
    return sys.getrefcount(caught)


class Namespace(dict):
    def __init__(self, owner):
        super().__init__()
        self.owner = owner

    def __setitem__(self, key, value):
        event(f"{self.owner}.{key}", value)
        super().__setitem__(key, value)


class Meta(type):
    @classmethod
    def __prepare__(mcls, name, bases, **kw):
        event(f"prepare {name}", bases, kw)
        return Namespace(name)

    def __new__(mcls, name, bases, ns, **kw):
        event(f"class {name}", bases, ns, kw)
        return super().__new__(mcls, name, bases, dict(ns))


def action_init(self, *args, **kw):
    event(f"action {type(self).__name__}", args, kw)
    self.__dict__.update(kw)


def base(name, **attrs):
    # Made without the recording metaclass's own steps, so only the module's classes log.
    return type.__new__(Meta, name, (), attrs)


def spies_at(at, names, act=None):
    """When the event `at` happens (a framework layer's import, before the names are bound),
    put spies in for `names`; `act` maps a name to its spy's action."""
    act = act or {}
    PLAN[at] = lambda *_: [spy(name, act.get(name)) for name in names]


def delete_once_bound(name):
    """A spy's action: take `name` away at its first comparison after it is bound (its lookup)."""

    def act(n):
        if bound(name):
            del vars(module())[name]

    return act


def take_store_then_reducer(n):
    """A spy's action for reducer: Store goes while reducer is stored; reducer goes as soon as
    it is looked up."""
    ns = vars(module())
    if bound("reducer"):
        SEEN["reducer looked up"] = True
        del ns["reducer"]
    else:
        ns.pop("Store", None)


class MroEntries:
    """A base whose __mro_entries__ raises."""

    def __mro_entries__(self, bases):
        boom()


class Third:
    """An iterator whose third item raises."""

    def __init__(self):
        self.n = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.n += 1
        if self.n == 3:
            boom()
        return self.n


class HostileSys(types.ModuleType):
    @property
    def __spec__(self):
        boom()


UNDO = []


def hostile_sys():
    """Puts in sys.modules a `sys` whose __spec__ raises, until the body has run."""
    real_sys = sys.modules["sys"]
    sys.modules["sys"] = HostileSys("sys")
    UNDO.append(lambda: sys.modules.__setitem__("sys", real_sys))


def see_init_stored(value):
    """The action of the store of FillGauge.__init__: note what the function is made with."""
    SEEN["__init__"] = [value.__annotations__, list(value.__defaults__)]
    boom()


def run_body(source):
    """Imports MOD, with the stand-ins acting as the case arranged, and prints the report."""

    def attempt():
        try:
            __import__(MOD)
        except BaseException as e:
            return e
        finally:
            for undo in UNDO:
                undo()

    print_json(report(attempt, source, control_refs))


# --- the namespace asked again at every lookup ------------------------------------------------


class Key:
    """Stands for `location` in a namespace: it hashes and compares equal to the name, so a
    lookup of `location` finds its entry after comparing with it once, whatever the dict's
    layout; the second comparison raises."""

    def __init__(self):
        self.compared, self.raised = 0, None

    def __hash__(self):
        return hash("location")

    def __eq__(self, other):
        self.compared += 1
        if self.compared == 2:
            self.raised = Hostile()
            raise self.raised
        return other == "location"


def lookup_again(where, source):
    """useLocation three times, with `location` bound in the module's (or the builtins')
    namespace under a key whose second comparison raises."""
    import builtins

    import wendle.hooks.wayline as w

    value = w.location
    ns = vars(w) if where == "module" else vars(builtins)
    del vars(w)["location"]
    key = Key()
    ns[key] = value
    key.compared = 0
    out = []
    for _ in range(3):
        try:
            out.append(["returned", w.useLocation() is value])
        except Hostile as e:
            found = module_entries(e, source)
            out.append(["raised", e is key.raised, found[-1] if found else None])
    del ns[key]
    print_json(out)


# --- the exec step, given a module object that is not the recorded one ------------------------


def exec_step(name, target):
    """Runs module `name`'s own definition on the module that `target()` gives, as
    PyModule_ExecDef(module, def) does; reports the outcome and whether anything changed."""
    import ctypes

    import wendle.hooks.wayline  # noqa: F401
    import wendle.material.progress.fillgauge  # noqa: F401

    mine = sys.modules[name]
    target = target()
    api = ctypes.pythonapi
    api.PyModule_GetDef.restype = ctypes.c_void_p
    api.PyModule_GetDef.argtypes = [ctypes.py_object]
    api.PyModule_ExecDef.restype = ctypes.c_int
    api.PyModule_ExecDef.argtypes = [ctypes.py_object, ctypes.c_void_p]
    before = [dict(vars(mine)), dict(vars(target))]
    try:
        out = ["returned", api.PyModule_ExecDef(target, api.PyModule_GetDef(mine))]
    except BaseException as e:
        out = [type(e).__name__, str(e)]
    same = [vars(mine) == before[0], vars(target) == before[1], sys.modules[name] is mine]
    print_json([out, same])


# --- a case of the progress bar module's functions that the native code may crash on ----------


def fillgauge_case(name):
    """Runs the case `name` of test_fail_steps.FILLGAUGE_CALLS with its checks, here."""
    import test_fail_steps
    from PySide6.QtWidgets import QApplication

    app = QApplication([])  # noqa: F841  (alive while the case runs)
    test_fail_steps.run_fillgauge_case(name)
