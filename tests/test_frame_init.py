"""The native frame at load time, seen through both modules: the create and exec steps with
their guards, the version check, the failed state, imports and class statements.
Every test runs in a fresh interpreter."""

import sys

import pytest

import variants
from bodies import FILLGAUGE_NAMES
from tracebacks import SOURCES

WAYLINE = "wendle.hooks.wayline"
FILLGAUGE = "wendle.material.progress.fillgauge"
DEF_NAME = {WAYLINE: "wayline", FILLGAUGE: "fillgauge"}
BOTH = pytest.mark.parametrize("dotted", [WAYLINE, FILLGAUGE])

CHANGED = (
    "Interpreter change detected - this module can only be loaded into one interpreter per "
    "process."
)


# --- one interpreter per process ----------------------------------------------------------


def subinterp_import(dotted):
    """Child code: import `dotted` in a subinterpreter, leaving the outcome in `sub`."""
    return f"""
import _testcapi, json, os, tempfile
_fd, _out = tempfile.mkstemp(suffix=".json")
os.close(_fd)
_code = '''
import json
try:
    import {dotted}
    res = ["ok"]
except BaseException as e:
    res = [type(e).__name__, str(e)]
with open(%r, "w") as f:
    json.dump(res, f)
''' % _out
_rc = _testcapi.run_in_subinterp(_code)
with open(_out) as f:
    sub = [_rc] + json.load(f)
"""


@pytest.fixture
def testcapi():
    pytest.importorskip("_testcapi")


@pytest.mark.usefixtures("testcapi")
@pytest.mark.parametrize(
    "dotted, main_import",
    [
        (WAYLINE, "loaded"),
        (FILLGAUGE, "loaded"),
        # The failed state keeps the interpreter ID.
        (WAYLINE, "failed"),
    ],
)
def test_second_interpreter_is_refused(fresh, dotted, main_import):
    fakes = {"wendle.redux": "raise LookupError('redux broke')"} if main_import == "failed" else {}
    code = f"""
import importlib, json, sys
try:
    importlib.import_module({dotted!r})
    main = "loaded"
except LookupError:
    main = "failed"
{subinterp_import(dotted)}
print(json.dumps([main, sub, {dotted!r} in sys.modules]))
"""
    out = fresh.json(code, fakes=fakes)
    assert out == [main_import, [0, "ImportError", CHANGED], main_import == "loaded"]


@pytest.mark.usefixtures("testcapi")
def test_first_interpreter_to_create_the_module_wins(fresh):
    # A subinterpreter that gets there first owns the module; the main one is refused.
    code = f"""
import json
{subinterp_import(WAYLINE)}
try:
    import wendle.hooks.wayline
    main = ["ok"]
except ImportError as e:
    main = [type(e).__name__, str(e)]
print(json.dumps([sub, main]))
"""
    assert fresh.json(code) == [[0, "ok"], ["ImportError", CHANGED]]


@BOTH
def test_an_interpreter_with_its_own_gil_is_refused_before_the_create_step(fresh, dotted):
    # The import system refuses it, so no interpreter is recorded and the main one still loads.
    code = f"""
import importlib, json
from child import interpreters
sub = interpreters.run("import {dotted}", isolated=True)
print(json.dumps([sub, importlib.import_module({dotted!r}).__name__]))
"""
    assert fresh.json(code) == [
        ["ImportError", f"module {dotted} does not support loading in subinterpreters"], dotted]


@BOTH
def test_the_definition_declares_what_the_module_needs_of_its_interpreter(fresh, dotted):
    code = f"""
import importlib, json
from child import module_def
print(json.dumps(module_def.read(importlib.import_module({dotted!r}))))
"""
    out = fresh.json(code)
    create, exec_, multiple_interpreters, gil = 1, 2, 3, 4
    not_supported = gil_used = 0
    assert [slot for slot, _ in out["slots"][:2]] == [create, exec_]
    assert all(value for _, value in out["slots"][:2])
    # Py_mod_gil exists from 3.13 on.
    assert out["slots"][2:] == [[multiple_interpreters, not_supported]] + (
        [[gil, gil_used]] if sys.version_info >= (3, 13) else [])
    assert (out["name"], out["size"]) == (DEF_NAME[dotted], 0)


# --- one module object per process ----------------------------------------------------------


@BOTH
def test_exec_of_another_module_object_is_refused(fresh, dotted):
    code = f"""
import importlib.util, json, sys
spec = importlib.util.find_spec({dotted!r})
first = importlib.util.module_from_spec(spec)
second = importlib.util.module_from_spec(spec)
# Nothing is recorded before an exec step, so each create step makes a new module.
out = {{"distinct before exec": first is not second}}
spec.loader.exec_module(first)
names = dict(vars(first))
try:
    spec.loader.exec_module(second)
    out["second exec"] = "ok"
except RuntimeError as e:
    out["second exec"] = str(e)
out["second left empty"] = sorted(k for k in vars(second) if not k.startswith("__"))
again = importlib.util.module_from_spec(spec)
out["create gives the recorded"] = again is first
spec.loader.exec_module(first)
out["exec of the recorded is a no-op"] = all(vars(first)[k] is v for k, v in names.items())
out["sys.modules"] = sys.modules.get({dotted!r}) is first
import {dotted} as imported
out["import"] = imported is first
print(json.dumps(out))
"""
    assert fresh.json(code) == {
        "distinct before exec": True,
        "second exec": (
            f"Module '{DEF_NAME[dotted]}' has already been imported. "
            "Re-initialisation is not supported."
        ),
        "second left empty": [],
        "create gives the recorded": True,
        "exec of the recorded is a no-op": True,
        "sys.modules": True,
        "import": True,
    }


def test_create_step_copies_the_spec(fresh):
    code = """
import importlib.util, json, types
real = importlib.util.find_spec("wendle.hooks.wayline")
class Spec:
    name = real.name
    origin = real.origin
    loader = real.loader
    parent = "wendle.hooks"
    submodule_search_locations = None
def attrs(m):
    d = vars(m)
    return {
        "type": type(m) is types.ModuleType,
        "__name__": d["__name__"],
        "__loader__": "real" if d.get("__loader__") is real.loader else repr(d.get("__loader__")),
        "__file__": d.get("__file__") == real.origin,
        "__package__": d.get("__package__"),
        "__path__": d.get("__path__", "absent"),
    }
out = {}
out["plain"] = attrs(real.loader.create_module(Spec()))
class PackageSpec(Spec):
    submodule_search_locations = ["/nowhere"]
out["package"] = attrs(real.loader.create_module(PackageSpec()))
class Sparse:
    # Only what the importer itself reads; the rest is skipped.
    name = real.name
    origin = real.origin
out["sparse"] = attrs(real.loader.create_module(Sparse()))
class Broken(Spec):
    @property
    def parent(self):
        raise KeyError("parent broke")
try:
    real.loader.create_module(Broken())
    out["broken"] = "created"
except KeyError as e:
    out["broken"] = repr(e)
import wendle.hooks.wayline as loaded
# Once a module is recorded the spec is not looked at.
out["broken after load"] = real.loader.create_module(Broken()) is loaded
print(json.dumps(out))
"""
    plain = {
        "type": True,
        "__name__": WAYLINE,
        "__loader__": "real",
        "__file__": True,
        "__package__": "wendle.hooks",
        "__path__": "absent",
    }
    assert fresh.json(code) == {
        "plain": plain,
        "package": dict(plain, __path__=["/nowhere"]),
        "sparse": dict(plain, __loader__="None", __package__=None),
        "broken": "KeyError('parent broke')",
        "broken after load": True,
    }


# --- version check ----------------------------------------------------------------------------


RUNNING = "%d.%d" % sys.version_info[:2]
# Another interpreter the package supports: what a build for it says when this one loads it.
OTHER = "3.13" if RUNNING == "3.12" else "3.12"


@pytest.fixture(scope="session")
def wayline_built_for_other():
    """The routing module built from this tree as if for the other interpreter."""
    return variants.build(f"built-for-{OTHER}", "wayline", f"WENDLE_BUILT_FOR_PYTHON={OTHER}")


def load_variant(path):
    return variants.loader("wendle.hooks.wayline", path) + "import warnings\n"


MISMATCH = (
    f"compile time Python version {OTHER} of module 'wendle.hooks.wayline' does not match "
    f"runtime version {RUNNING}"
)


def test_the_build_for_this_interpreter_loads_without_a_warning(fresh):
    # The installed build: its version comes from the interpreter that built it.
    code = """
import json, warnings
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import wendle.hooks.wayline, wendle.material.progress.fillgauge
print(json.dumps([str(w.message) for w in caught]))
"""
    assert fresh.json(code) == []


def test_version_mismatch_warns_once(fresh, wayline_built_for_other):
    code = load_variant(wayline_built_for_other) + """
import json
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import wendle.hooks.wayline as m
print(json.dumps([[w.category.__name__, str(w.message)] for w in caught]))
"""
    assert fresh.json(code) == [["RuntimeWarning", MISMATCH]]


def test_version_mismatch_as_error_fails_the_import_and_a_retry_succeeds(
    fresh, wayline_built_for_other
):
    code = load_variant(wayline_built_for_other) + """
import json
from tracebacks import entries
out = {}
with warnings.catch_warnings():
    warnings.simplefilter("error")
    try:
        import wendle.hooks.wayline
        out["first"] = "ok"
    except RuntimeWarning as e:
        out["first"] = [type(e).__name__, str(e), entries(e)]
out["left in sys.modules"] = "wendle.hooks.wayline" in sys.modules
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import wendle.hooks.wayline as m
out["retry"] = [m.__file__ == sys.meta_path[0].find_spec(m.__name__).origin,
                type(m.useRouter()).__name__, [str(w.message) for w in caught]]
print(json.dumps(out))
"""
    assert fresh.json(code) == {
        # The check comes before the body, so no entry of the body.
        "first": ["RuntimeWarning", MISMATCH, []],
        "left in sys.modules": False,
        "retry": [True, "Route", [MISMATCH]],
    }


# --- failed state -----------------------------------------------------------------------------


def test_exception_from_the_body_passes_unchanged(fresh):
    fakes = {
        "wendle.hooks.use_state": """
            ERROR = LookupError("useState broke")
            def useState(initial):
                raise ERROR
        """
    }
    code = """
import json, sys
from tracebacks import all_entries
import wendle.hooks.use_state as fake
try:
    import wendle.hooks.wayline
except LookupError as e:
    names = [x[0] for x in all_entries(e)]
    at = names.index("init wendle.hooks.wayline")
    print(json.dumps([e is fake.ERROR, all_entries(e)[at], names[at + 1],
                      "wendle.hooks.wayline" in sys.modules]))
"""
    out = fresh.json(code, fakes=fakes)
    # The body's entry sits between the importer and the failing callee.
    assert out == [True, ["init " + WAYLINE, 68, SOURCES[WAYLINE]], "useState", False]


def test_failed_body_leaves_a_partial_module_and_a_retry_makes_a_new_one(fresh):
    fakes = {
        # Lacks useTheme at first, and keeps the module it was imported into.
        "wendle.material.styles": """
            import sys
            GRABBED = sys.modules["wendle.material.progress.fillgauge"]
        """
    }
    code = """
import json, sys
from tracebacks import entries
out = {}
try:
    import wendle.material.progress.fillgauge
except ImportError as e:
    out["first"] = [str(e), entries(e)]
fake = sys.modules["wendle.material.styles"]
partial = fake.GRABBED
out["partial"] = [k for k in vars(partial) if not k.startswith("__")]
out["left in sys.modules"] = "wendle.material.progress.fillgauge" in sys.modules
fake.useTheme = lambda: None
import wendle.material.progress.fillgauge as m
out["retry"] = [m is not partial, sys.modules[m.__name__] is m,
                [k for k in vars(m) if not k.startswith("__")][-3:],
                m.QWidget is partial.QWidget, "useTheme" in vars(partial)]
print(json.dumps(out))
"""
    assert fresh.json(code, fakes=fakes) == {
        "first": [
            "cannot import name useTheme",
            [["init " + FILLGAUGE, 8]],
        ],
        "partial": FILLGAUGE_NAMES[: FILLGAUGE_NAMES.index("random") + 1],
        "left in sys.modules": False,
        "retry": [True, True, ["COLORS", "alpha", "FillGauge"], True, False],
    }


# --- imports ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "styles, expected",
    [
        # Not an attribute, but a module of that dotted name is loaded.
        (
            """
            import sys, types
            SUB = types.ModuleType("wendle.material.styles.useTheme")
            sys.modules[SUB.__name__] = SUB
            """,
            ["ok", "the submodule"],
        ),
        ("", ["ImportError", "cannot import name useTheme", 8]),
        # An error other than AttributeError is not turned into an ImportError.
        (
            """
            def __getattr__(name):
                if name == "useTheme":
                    raise LookupError("no " + name)
                raise AttributeError(name)
            """,
            ["LookupError", "no useTheme", 8],
        ),
    ],
    ids=["submodule", "missing", "getattr-error"],
)
def test_from_import_of_a_name_the_module_lacks(fresh, styles, expected):
    code = """
import json, sys
from tracebacks import entries
try:
    import wendle.material.progress.fillgauge as m
    sub = sys.modules.get("wendle.material.styles.useTheme")
    out = ["ok", "the submodule" if m.useTheme is sub else repr(m.useTheme)]
except Exception as e:
    out = [type(e).__name__, str(e), entries(e)[0][1]]
print(json.dumps(out))
"""
    assert fresh.json(code, fakes={"wendle.material.styles": styles}) == expected


def test_rebound_builtin_import_is_never_called(fresh):
    code = """
import builtins, importlib, json
# Whatever the modules import is loaded already, so only their own imports are left.
import random, sys, uuid, typing, dataclasses, functools
import PySide6.QtWidgets, PySide6.QtCore, PySide6.QtGui
import wendle.material.styles, wendle.material.progress
import wendle.hooks.use_state, wendle.immutable, wendle.redux, wendle.redux.main
def refuse(*args, **kw):
    raise AssertionError("__import__ called with %r" % (args[:1],))
def load(name):
    real_import = builtins.__import__
    builtins.__import__ = refuse
    try:
        return importlib.import_module(name)
    except AssertionError as e:
        return str(e)
    finally:
        builtins.__import__ = real_import
fg = load("wendle.material.progress.fillgauge")
wl = load("wendle.hooks.wayline")
print(json.dumps([fg if isinstance(fg, str) else [fg.random is random, fg.sys is sys,
                                                  fg.QWidget is PySide6.QtWidgets.QWidget],
                  wl if isinstance(wl, str) else [wl.uuid is uuid, wl.Store is wendle.redux.main.Store]]))
"""
    assert fresh.json(code) == [[True, True, True], [True, True]]


@pytest.mark.parametrize("initializing", [True, False])
def test_plain_import_of_a_module_still_initialising_asks_the_import_system(
    fresh, initializing
):
    # The import system waits on the module's lock when its spec says it is initialising;
    # that wait is what shows whether the import went through it.
    code = f"""
import json, sys, types
import _frozen_importlib as bootstrap
waited = []
real_wait = bootstrap._lock_unlock_module
def wait(name):
    waited.append(name)
    return real_wait(name)
bootstrap._lock_unlock_module = wait
stand_in = types.ModuleType("uuid")
stand_in.__spec__ = types.SimpleNamespace(name="uuid", _initializing={initializing!r})
sys.modules["uuid"] = stand_in
import wendle.hooks.wayline as m
print(json.dumps([m.uuid is stand_in, "uuid" in waited]))
"""
    assert fresh.json(code) == [True, initializing]


# --- class statements -------------------------------------------------------------------------

# Stand-ins whose classes record the class machinery. Immutable is not a class: its
# __mro_entries__ gives two classes, the second with a more derived metaclass. BaseAction is a
# class, so its own __mro_entries__ must never be asked.
CLASS_FAKES = {
    "wl_meta": """
        import dataclasses
        LOG = []
        class Recording(dict):
            def __setitem__(self, key, value):
                shown = value if key == "__annotations__" else type(value).__name__
                LOG.append(["set", key, shown])
                super().__setitem__(key, value)
        class Meta(type):
            @classmethod
            def __prepare__(mcls, name, bases, **kw):
                LOG.append(["prepare", mcls.__name__, name, [b.__name__ for b in bases], kw])
                return Recording()
            def __new__(mcls, name, bases, ns, **kw):
                LOG.append(["new", mcls.__name__, name, [b.__name__ for b in bases],
                            type(ns).__name__, kw])
                cls = super().__new__(mcls, name, bases, dict(ns))
                if any(isinstance(b, Meta) for b in bases):
                    cls = dataclasses.dataclass(cls, kw_only=True)
                return cls
        class SubMeta(Meta):
            pass
    """,
    "wendle.immutable": """
        from wl_meta import LOG, Meta, SubMeta
        class Root(metaclass=Meta): pass
        class Mixin(metaclass=SubMeta): pass
        class Entries:
            def __mro_entries__(self, bases):
                LOG.append(["mro_entries", bases == (Immutable,)])
                return (Root, Mixin)
        Immutable = Entries()
    """,
    "wendle.redux": """
        import os, wendle
        # A package, so that the real wendle.redux.main is found under it; not made from the
        # stand-in Immutable, so that only the routing module's classes use it.
        __path__ = [os.path.join(os.path.dirname(wendle.__file__), "redux")]
        from wl_meta import LOG, Meta
        class BaseAction(metaclass=Meta):
            def __mro_entries__(self, bases):
                LOG.append(["BaseAction.__mro_entries__ asked"])
                return ()
        class BaseEvent: pass
        class CompleteReducerResult: pass
        class FinishAction(BaseAction): pass
        ReducerResult = object
        LOG.clear()  # from here on only the routing module's own classes
    """,
}


# A wendle.redux that does not build on wendle.immutable.
PLAIN_REDUX = """
    import os, wendle
    __path__ = [os.path.join(os.path.dirname(wendle.__file__), "redux")]
    class BaseAction: pass
    class BaseEvent: pass
    class CompleteReducerResult: pass
    class FinishAction(BaseAction): pass
    ReducerResult = object
"""


def test_class_statement_protocol(fresh):
    code = """
import json, wl_meta
import wendle.hooks.wayline as m
import wendle.immutable as imm
import wendle.redux as redux
S, A = m.InitialState, m.UpdatePushParamsAction
print(json.dumps({
    "log": wl_meta.LOG,
    "InitialState": [type(S).__name__, [b.__name__ for b in S.__bases__],
                     S.__orig_bases__ == (imm.Immutable,), S.__module__, S.__qualname__,
                     S.__dict__["__annotations__"], S().params is not S().params],
    "action": [type(A).__name__, A.__bases__ == (redux.BaseAction,), "__orig_bases__" in vars(A),
               A.__module__, A.__qualname__, A(params={"a": "1"}).params],
    "store works": m.router_store._state.currentLocation,
}))
"""
    out = fresh.json(code, fakes=CLASS_FAKES)
    module = ["set", "__module__", "str"]
    qualname = ["set", "__qualname__", "str"]
    assert out["log"] == [
        # class InitialState(Immutable): metaclass SubMeta, the more derived of the two.
        ["mro_entries", True],
        ["prepare", "SubMeta", "InitialState", ["Root", "Mixin"], {}],
        module, qualname,
        ["set", "__orig_bases__", "tuple"],
        ["set", "__annotations__", {"currentLocation": "Optional[str]", "params": "Optional[dict]"}],
        ["set", "currentLocation", "str"],
        ["set", "params", "Field"],
        ["new", "SubMeta", "InitialState", ["Root", "Mixin"], "Recording", {}],
        # class UpdateCurrentLocationAction(BaseAction): a class base stays as written.
        ["prepare", "Meta", "UpdateCurrentLocationAction", ["BaseAction"], {}],
        module, qualname,
        ["set", "__annotations__", {"currentLocation": "Optional[str]"}],
        ["set", "currentLocation", "str"],
        ["new", "Meta", "UpdateCurrentLocationAction", ["BaseAction"], "Recording", {}],
        ["prepare", "Meta", "UpdatePushParamsAction", ["BaseAction"], {}],
        module, qualname,
        ["set", "__annotations__", {"params": "Optional[dict]"}],
        ["new", "Meta", "UpdatePushParamsAction", ["BaseAction"], "Recording", {}],
    ]
    assert out["InitialState"] == [
        "SubMeta", ["Root", "Mixin"], True, WAYLINE, "InitialState",
        {"currentLocation": "Optional[str]", "params": "Optional[dict]"}, True,
    ]
    assert out["action"] == ["Meta", True, False, WAYLINE, "UpdatePushParamsAction", {"a": "1"}]
    assert out["store works"] == ""


@pytest.mark.parametrize(
    "immutable, message",
    [
        (
            """
            class Entries:
                def __mro_entries__(self, bases):
                    return [object]
            Immutable = Entries()
            """,
            "__mro_entries__ must return a tuple",
        ),
        (
            """
            class M1(type): pass
            class M2(type): pass
            class A(metaclass=M1): pass
            class B(metaclass=M2): pass
            class Entries:
                def __mro_entries__(self, bases):
                    return (A, B)
            Immutable = Entries()
            """,
            "metaclass conflict: the metaclass of a derived class must be a (non-strict) "
            "subclass of the metaclasses of all its bases",
        ),
    ],
    ids=["mro-entries-not-tuple", "metaclass-conflict"],
)
def test_class_statement_errors(fresh, immutable, message):
    code = """
import json, sys
from tracebacks import entries
try:
    import wendle.hooks.wayline
except TypeError as e:
    print(json.dumps([str(e), entries(e), "wendle.hooks.wayline" in sys.modules]))
"""
    fakes = {"wendle.immutable": immutable, "wendle.redux": PLAIN_REDUX}
    out = fresh.json(code, fakes=fakes)
    assert out == [message, [["init " + WAYLINE, 27]], False]


def test_zero_argument_super_uses_the_class_cell_and_the_super_kept_at_load(fresh):
    # A stand-in QWidget whose metaclass calls __init__ while the class is still being made.
    fakes = {
        "PySide6.QtWidgets": """
            EARLY = []
            LOG = []
            class Stop(Exception): pass
            class WMeta(type):
                def __new__(mcls, name, bases, ns):
                    if bases:
                        try:
                            ns["__init__"](object.__new__(Widget))
                        except SystemError as e:
                            EARLY.append(e)
                    return type.__new__(mcls, name, bases, ns)
            class Widget(metaclass=WMeta):
                def __init__(self):
                    LOG.append(["QWidget.__init__", type(self).__name__])
                def setMinimumHeight(self, h):
                    raise Stop()
            QWidget = Widget
            QApplication = object
        """
    }
    code = """
import builtins, json
from tracebacks import entries
import PySide6.QtWidgets as qw
from wendle.material.progress.fillgauge import FillGauge
def not_super(*a):
    raise AssertionError("builtins.super looked up at call time")
real_super, builtins.super = builtins.super, not_super
try:
    FillGauge()
except qw.Stop as e:
    stopped = entries(e)
finally:
    builtins.super = real_super
(early,) = qw.EARLY
print(json.dumps([[type(early).__name__, str(early), entries(early)],
                  qw.LOG, type(FillGauge).__name__, stopped]))
"""
    early, log, meta, stopped = fresh.json(code, fakes=fakes)
    init = "wendle.material.progress.fillgauge.FillGauge.__init__"
    assert early == ["SystemError", "super(): empty __class__ cell", [[init, 25]]]
    # Reached through the super kept at load, with the new class, although builtins changed.
    assert log == [["QWidget.__init__", "FillGauge"]]
    assert meta == "WMeta"
    assert stopped == [[init, 26]]
