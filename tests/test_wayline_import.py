"""wendle.hooks.wayline at import: what the body binds, what it asks of the framework layers,
and how a failing or repeated import behaves. Every test runs in a fresh interpreter."""

import pytest

from bodies import WAYLINE_NAMES

MOD = "wendle.hooks.wayline"
INIT = "init " + MOD

# Recording stand-ins for the framework layers. Everything they see goes to wl_log.LOG in call
# order; WL_FAIL names one call that raises instead ("dispatch2": the second dispatch), to see
# the body's entry for that step.
RECORDING_FAKES = {
    "wl_log": """
        import os
        LOG = []
        def record(kind, *details):
            LOG.append((kind, *details))
            call = kind + str(sum(e[0] == kind for e in LOG))
            if os.environ.get("WL_FAIL") == call:
                raise LookupError("failing " + call)
    """,
    "wendle.redux": """
        from wl_log import LOG
        __path__ = []  # a package, so that wendle.redux.main can be imported under it
        class BaseAction:
            def __init__(self, *args, **kw):
                LOG.append(("action", type(self).__name__, args, dict(kw), self))
                self.__dict__.update(kw)
        class BaseEvent: pass
        class CompleteReducerResult: pass
        class FinishAction(BaseAction): pass
        class ReducerResult: pass
    """,
    "wendle.redux.main": """
        from wl_log import LOG, record
        class Store:
            def __init__(self, *args, **kw):
                record("Store", args, kw)
                self._reducer = args[0]
                self._st = None
            def __getattribute__(self, name):
                if name in ("dispatch", "autorun"):
                    LOG.append(("get " + name,))
                return object.__getattribute__(self, name)
            def dispatch(self, *args, **kw):
                record("dispatch", args, kw)
                self._st = self._reducer(self._st, *args)
                return "dispatch result"
            @property
            def _state(self):
                LOG.append(("get _state", self._st))
                return self._st
            def autorun(self, *args, **kw):
                record("autorun", args, kw)
                def decorator(*fargs, **fkw):
                    result = object()
                    record("decorate", fargs, fkw, result)
                    return result
                return decorator
    """,
    "wendle.hooks.use_state": """
        from wl_log import record
        class Holder:
            def __init__(self, value):
                self.value = value
        def useState(*args, **kw):
            holder = Holder(args[0] if args else None)
            def setter(value):
                pass
            record("useState", args, kw, holder, setter)
            return holder, setter
    """,
    "wendle.immutable": """
        import dataclasses
        from wl_log import LOG
        class Immutable:
            def __init_subclass__(cls, **kw):
                super().__init_subclass__(**kw)
                LOG.append(("Immutable subclass", cls.__name__))
                dataclasses.dataclass(cls, frozen=True, kw_only=True)
    """,
    # Where a wrongly resolved relative import would land.
    "use_state": "raise AssertionError('use_state resolved absolutely')",
    "immutable": "raise AssertionError('immutable resolved absolutely')",
    "wendle.hooks.immutable": "raise AssertionError('level 2 resolved as level 1')",
    "wendle.use_state": "raise AssertionError('level 1 resolved as level 2')",
}

RECORDING_REPORT = """
import json, sys, wl_log
import wendle.hooks.wayline as m
import wendle.hooks.use_state as us, wendle.immutable as im, wendle.redux as rx
import wendle.redux.main as rm
LOG = wl_log.LOG
def action_entry(e):
    return ["action", e[1], list(e[2]), {k: repr(v) for k, v in e[3].items()}]
seq = []
actions = []
for e in LOG:
    kind = e[0]
    if kind == "action":
        seq.append(action_entry(e)); actions.append(e[4])
    elif kind == "Store":
        seq.append(["Store", len(e[1]), e[1][0] is m.reducer, e[2]])
    elif kind == "dispatch":
        seq.append(["dispatch", len(e[1]), e[1][0] is actions[-1], e[2]])
    elif kind == "get _state":
        seq.append(["get _state", type(e[1]).__name__])
    elif kind == "useState":
        seq.append(["useState", [repr(a) for a in e[1]], e[2]])
    elif kind == "autorun":
        f = e[1][0]
        seq.append(["autorun", len(e[1]), e[2], f.__name__, f.__qualname__, f.__code__ is None,
                    f.__module__])
    elif kind == "decorate":
        f = e[1][0]
        seq.append(["decorate", len(e[1]), e[2], f.__name__, f.__code__.co_firstlineno])
    else:
        seq.append(list(e))
uses = [e for e in LOG if e[0] == "useState"]
decorated = [e for e in LOG if e[0] == "decorate"]
state = m.router_store._st  # read past the logging property
print(json.dumps({
    "names": [k for k in vars(m) if not k.startswith("__")],
    "seq": seq,
    "params arg is state params": uses[1][1][0] is state.params,
    "state is InitialState": type(state) is m.InitialState,
    "holders bound": [m.location is uses[0][3], m.setLocation is uses[0][4],
                      m.params is uses[1][3], m.setParams is uses[1][4]],
    "decorator results bound": [m.update_location is decorated[0][3],
                                m.update_params is decorated[1][3]],
    "fakes used": [m.useState is us.useState, m.Immutable is im.Immutable,
                   m.BaseAction is rx.BaseAction, m.Store is rm.Store],
}))
"""


def test_body_binds_in_order_and_drives_the_framework_layers(fresh):
    out = fresh.json(RECORDING_REPORT, fakes=RECORDING_FAKES)
    assert out["names"] == WAYLINE_NAMES
    assert out["seq"] == [
        ["Immutable subclass", "InitialState"],
        ["Store", 1, True, {}],
        ["get dispatch"],
        ["action", "UpdateCurrentLocationAction", [], {"currentLocation": "''"}],
        ["dispatch", 1, True, {}],
        ["get dispatch"],
        ["action", "UpdatePushParamsAction", [], {"params": "{}"}],
        ["dispatch", 1, True, {}],
        ["get _state", "InitialState"],
        ["useState", ["''"], {}],
        ["get _state", "InitialState"],
        ["useState", ["{}"], {}],
        ["get autorun"],
        ["autorun", 1, {}, "lambda", "<lambda>", True, MOD],
        ["decorate", 1, {}, "update_location", 103],
        ["get autorun"],
        ["autorun", 1, {}, "lambda1", "<lambda>", True, MOD],
        ["decorate", 1, {}, "update_params", 107],
    ]
    assert out["params arg is state params"] and out["state is InitialState"]
    assert out["holders bound"] == [True] * 4
    assert out["decorator results bound"] == [True, True]
    # Relative imports reached wendle.hooks.use_state and wendle.immutable, not the decoys.
    assert out["fakes used"] == [True] * 4


def test_selectors_handed_to_autorun(fresh):
    code = """
import json, types, wl_log
from tracebacks import entries
import wendle.hooks.wayline as m
first, second = [e[1][0] for e in wl_log.LOG if e[0] == "autorun"]
state = types.SimpleNamespace(currentLocation="/here", params={"a": "1"})
out = {
    "values": [first(state), second(state), first(state=state), second(state=state)],
    "params identity": second(state) is state.params,
}
def attempt(f, *a, **kw):
    try:
        f(*a, **kw)
    except Exception as exc:
        return [type(exc).__name__, str(exc), entries(exc)]
out["errors"] = [attempt(first, object()), attempt(second, object())]
print(json.dumps(out))
"""
    out = fresh.json(code, fakes=RECORDING_FAKES)
    assert out["values"] == ["/here", {"a": "1"}, "/here", {"a": "1"}]
    assert out["params identity"]
    no_attr = "'object' object has no attribute "
    # Their binding errors are rows of the binding table in test_frame_functions.py.
    assert out["errors"] == [
        ["AttributeError", no_attr + "'currentLocation'", [[MOD + ".lambda", 103]]],
        ["AttributeError", no_attr + "'params'", [[MOD + ".lambda1", 107]]],
    ]


@pytest.mark.parametrize(
    "fail, line",
    [
        ("Store1", 64),
        ("dispatch1", 65),
        ("dispatch2", 66),
        ("useState1", 68),
        ("useState2", 69),
        ("autorun1", 103),
        ("decorate1", 103),
        ("autorun2", 107),
        ("decorate2", 107),
    ],
)
def test_failing_framework_call_fails_the_import_at_its_line(fresh, fail, line):
    code = """
import json, sys
from tracebacks import entries
try:
    import wendle.hooks.wayline
except LookupError as exc:
    print(json.dumps([str(exc), entries(exc), "wendle.hooks.wayline" in sys.modules]))
"""
    out = fresh.json(code, fakes=RECORDING_FAKES, env={"WL_FAIL": fail})
    assert out == ["failing " + fail, [[INIT, line]], False]


# useState stand-in returning RESULT for the first call (location) and a good pair after.
SHAPE_FAKE = """
class Holder:
    pass
H, S = Holder(), (lambda value: None)
calls = []
def useState(value):
    calls.append(value)
    if len(calls) == 1:
        return {result}
    return Holder(), (lambda value: None)
def raising_after(items, exc):
    yield from items
    raise exc
class Broken:
    def __iter__(self):
        return self
    def __next__(self):
        raise KeyError("from the iterator")
"""

SHAPE_REPORT = """
import json, sys
from tracebacks import entries
import wendle.hooks.use_state as fake
try:
    import wendle.hooks.wayline as m
except Exception as exc:
    print(json.dumps(["failed", type(exc).__name__, str(exc), entries(exc)]))
else:
    print(json.dumps(["ok", m.location is fake.H, m.setLocation is fake.S]))
"""


@pytest.mark.parametrize(
    "result, expected",
    [
        ("[H, S]", ["ok", True, True]),
        ("(x for x in (H, S))", ["ok", True, True]),
        ("iter([H, S])", ["ok", True, True]),
        ("(H, S, None)", ["ValueError", "too many values to unpack (expected 2)"]),
        ("[H, S, None]", ["ValueError", "too many values to unpack (expected 2)"]),
        ("iter((H, S, None))", ["ValueError", "too many values to unpack (expected 2)"]),
        ("(H,)", ["ValueError", "need more than 1 value to unpack"]),
        ("iter([H])", ["ValueError", "need more than 1 value to unpack"]),
        ("()", ["ValueError", "need more than 0 values to unpack"]),
        ("None", ["TypeError", None]),
        ("Broken()", ["KeyError", "'from the iterator'"]),
        # The third item is asked for, so an error at that point passes through too.
        ("raising_after([H, S], KeyError('third'))", ["KeyError", "'third'"]),
        ("raising_after([H], KeyError('second'))", ["KeyError", "'second'"]),
    ],
)
def test_use_state_result_is_unpacked_into_two(fresh, result, expected):
    out = fresh.json(
        SHAPE_REPORT, fakes={"wendle.hooks.use_state": SHAPE_FAKE.format(result=result)}
    )
    if expected[0] == "ok":
        assert out == expected
    else:
        if expected[1] is None:  # the iteration's own message
            out[2] = None
        assert out == ["failed", *expected, [[INIT, 68]]]


def test_second_use_state_result_is_unpacked_at_its_line(fresh):
    fake = """
def useState(value):
    return (value, lambda v: None) if value == "" else (value,)
"""
    code = """
import json
from tracebacks import entries
try:
    import wendle.hooks.wayline
except ValueError as exc:
    print(json.dumps(["failed", type(exc).__name__, str(exc), entries(exc)]))
"""
    out = fresh.json(code, fakes={"wendle.hooks.use_state": fake})
    assert out == ["failed", "ValueError", "need more than 1 value to unpack", [[INIT, 69]]]


@pytest.mark.parametrize("how", ["finder raises", "None in sys.modules"])
def test_missing_redux_fails_the_import_and_a_retry_runs_the_body_again(fresh, how):
    code = f"""
import importlib.abc, json, sys
from tracebacks import entries
HOW = {how!r}
seen = []
class Missing(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path=None, target=None):
        if name == "wendle.redux":
            seen.append(sys.modules.get("wendle.hooks.wayline"))
            raise ModuleNotFoundError("No module named 'wendle.redux'", name=name)
if HOW == "finder raises":
    finder = Missing()
    sys.meta_path.insert(0, finder)
else:
    sys.modules["wendle.redux"] = None
try:
    import wendle.hooks.wayline
except ModuleNotFoundError as exc:
    first = [type(exc).__name__, entries(exc), "wendle.hooks.wayline" in sys.modules]
partial = seen[0] if seen else None
if HOW == "finder raises":
    sys.meta_path.remove(finder)
else:
    del sys.modules["wendle.redux"]
import wendle.hooks.wayline as m
out = {{
    "first": first,
    "new module": m is not partial and sys.modules["wendle.hooks.wayline"] is m,
    "complete": [k for k in vars(m) if not k.startswith("__")][-1],
    "subscribed": len(m.router_store._autoruns),
}}
if partial is not None:
    out["partial"] = [k for k in vars(partial) if not k.startswith("__")]
print(json.dumps(out))
"""
    out = fresh.json(code)
    assert out["first"] == ["ModuleNotFoundError", [[INIT, 17]], False]
    assert out["new module"]
    assert out["complete"] == "update_params"
    assert out["subscribed"] == 2
    if how == "finder raises":
        # The module taken during the failing body keeps what was bound before line 17.
        assert out["partial"] == WAYLINE_NAMES[: WAYLINE_NAMES.index("Immutable") + 1]


def reexport_without(rel_path, name):
    """A stand-in that runs the real module's source and then drops one name."""
    return f"""
import os, wendle
_p = os.path.join(os.path.dirname(wendle.__file__), *{rel_path!r})
exec(compile(open(_p).read(), _p, "exec", dont_inherit=True), globals())
del {name}
"""


@pytest.mark.parametrize(
    "dotted, rel_path, name, line, bound_before",
    [
        ("wendle.hooks.use_state", ("hooks", "use_state.py"), "useState", 11, "replace"),
        ("wendle.immutable", ("immutable.py",), "Immutable", 15, "useState"),
        ("wendle.redux", ("redux", "__init__.py"), "BaseAction", 17, "Immutable"),
        ("wendle.redux", ("redux", "__init__.py"), "FinishAction", 17, "CompleteReducerResult"),
        ("wendle.redux", ("redux", "__init__.py"), "ReducerResult", 17, "FinishAction"),
        ("wendle.redux.main", ("redux", "main.py"), "Store", 24, "ReducerResult"),
    ],
)
def test_missing_name_fails_at_its_import_statement(fresh, dotted, rel_path, name, line,
                                                    bound_before):
    code = f"""
import json, sys
from tracebacks import entries
grab = []
class Grab:
    def find_spec(self, fullname, path=None, target=None):
        if fullname == {dotted!r}:
            grab.append(sys.modules.get("wendle.hooks.wayline"))
        return None
sys.meta_path.insert(0, Grab())
try:
    import wendle.hooks.wayline
except ImportError as exc:
    partial = grab[0]
    print(json.dumps([type(exc).__name__, str(exc), entries(exc),
                      [k for k in vars(partial) if not k.startswith("__")]]))
"""
    fake = reexport_without(rel_path, name)
    out = fresh.json(code, fakes={dotted: fake})
    bound = WAYLINE_NAMES[: WAYLINE_NAMES.index(bound_before) + 1]
    assert out == ["ImportError", f"cannot import name {name}", [[INIT, line]], bound]


def test_from_import_falls_back_to_a_loaded_submodule(fresh):
    # Store is not an attribute of wendle.redux.main, but a module of that dotted name is loaded.
    code = """
import json, sys, types
import wendle.redux.main as real
class CallableModule(types.ModuleType):
    def __call__(self, reducer):
        return real_store(reducer)
real_store = real.Store
del real.Store
sub = CallableModule("wendle.redux.main.Store")
sys.modules["wendle.redux.main.Store"] = sub
import wendle.hooks.wayline as m
print(json.dumps([m.Store is sub, type(m.router_store).__name__]))
"""
    assert fresh.json(code) == [True, "Store"]


def test_import_again_or_reload_gives_the_same_module(fresh):
    code = """
import importlib, json, sys
import wendle.hooks.wayline as m
store, holder = m.router_store, m.location
del sys.modules["wendle.hooks.wayline"]
import wendle.hooks.wayline as again
reloaded = importlib.reload(m)
print(json.dumps([again is m, reloaded is m, sys.modules["wendle.hooks.wayline"] is m,
                  m.router_store is store, m.location is holder,
                  len(m.router_store._autoruns)]))
"""
    assert fresh.json(code) == [True, True, True, True, True, 2]


def test_rebound_builtin_import_is_not_consulted(fresh):
    code = """
import builtins, importlib, json
seen = []
real = builtins.__import__
def spy(name, globals=None, locals=None, fromlist=(), level=0):
    if (globals or {}).get("__name__") == "wendle.hooks.wayline":
        seen.append([name, list(fromlist or ()), level])
    return real(name, globals, locals, fromlist, level)
builtins.__import__ = spy
m = importlib.import_module("wendle.hooks.wayline")
print(json.dumps([seen, callable(m.useRouter)]))
"""
    assert fresh.json(code) == [[], True]


def test_module_attributes_set_at_initialisation(fresh):
    code = """
import builtins, json
import wendle.hooks.wayline as m
spec = m.__spec__
print(json.dumps([m.__builtins__ is builtins, m.__doc__, m.__file__ == spec.origin,
                  m.__package__, hasattr(m, "__path__"), m.__loader__ is spec.loader,
                  m.__name__]))
"""
    assert fresh.json(code) == [True, None, True, "wendle.hooks", False, True, MOD]
