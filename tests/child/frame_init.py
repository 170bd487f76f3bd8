"""The children of tests/test_frame_init.py: each loads a native module its own way and reports
what it saw."""

import builtins
import importlib
import importlib.util
import json
import os
import sys
import tempfile
import types
import warnings

from child import report
from modules import FILLGAUGE, WAYLINE

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# --- one interpreter per process ----------------------------------------------------------


def import_into(dotted, out):
    """Run in a subinterpreter: imports `dotted` and writes ["ok"] or [type, message] to `out`."""
    try:
        importlib.import_module(dotted)
        res = ["ok"]
    except BaseException as e:
        res = [type(e).__name__, str(e)]
    with open(out, "w") as f:
        json.dump(res, f)


def subinterp_import(dotted):
    """Imports `dotted` in a subinterpreter: [its return code, "ok" or type, message]."""
    import _testcapi

    fd, out = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    code = (
        f"import sys\nsys.path.append({TESTS!r})\nfrom child.frame_init import import_into\n"
        f"import_into({dotted!r}, {out!r})\n"
    )
    rc = _testcapi.run_in_subinterp(code)
    with open(out) as f:
        return [rc] + json.load(f)


def second_interpreter(dotted):
    try:
        importlib.import_module(dotted)
        main = "loaded"
    except LookupError:
        main = "failed"
    sub = subinterp_import(dotted)
    report([main, sub, dotted in sys.modules])


def first_interpreter_wins():
    sub = subinterp_import(WAYLINE)
    try:
        import wendle.hooks.wayline  # noqa: F401

        main = ["ok"]
    except ImportError as e:
        main = [type(e).__name__, str(e)]
    report([sub, main])


# --- one module object per process ----------------------------------------------------------


def exec_of_another_module(dotted):
    spec = importlib.util.find_spec(dotted)
    first = importlib.util.module_from_spec(spec)
    second = importlib.util.module_from_spec(spec)
    # Nothing is recorded before an exec step, so each create step makes a new module.
    out = {"distinct before exec": first is not second}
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
    out["sys.modules"] = sys.modules.get(dotted) is first
    if dotted == WAYLINE:
        import wendle.hooks.wayline as imported
    else:
        import wendle.material.progress.fillgauge as imported
    out["import"] = imported is first
    report(out)


def create_step_copies_the_spec():
    real = importlib.util.find_spec(WAYLINE)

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
            "__loader__": (
                "real" if d.get("__loader__") is real.loader else repr(d.get("__loader__"))
            ),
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
    report(out)


# --- version check ----------------------------------------------------------------------------


def warnings_of_import(*dotted):
    """The message of each warning that importing `dotted` gives."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for name in dotted:
            importlib.import_module(name)
    report([str(w.message) for w in caught])


def categorised_warnings_of_import(dotted):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        importlib.import_module(dotted)
    report([[w.category.__name__, str(w.message)] for w in caught])


def mismatch_as_error():
    from tracebacks import entries

    out = {}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            import wendle.hooks.wayline  # noqa: F401

            out["first"] = "ok"
        except RuntimeWarning as e:
            out["first"] = [type(e).__name__, str(e), entries(e)]
    out["left in sys.modules"] = WAYLINE in sys.modules
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import wendle.hooks.wayline as m
    out["retry"] = [
        m.__file__ == sys.meta_path[0].find_spec(m.__name__).origin,
        type(m.useRouter()).__name__,
        [str(w.message) for w in caught],
    ]
    report(out)


# --- failed state -----------------------------------------------------------------------------


def exception_from_the_body():
    import wendle.hooks.use_state as fake

    from tracebacks import all_entries

    try:
        import wendle.hooks.wayline  # noqa: F401
    except LookupError as e:
        names = [x[0] for x in all_entries(e)]
        at = names.index("init wendle.hooks.wayline")
        report([e is fake.ERROR, all_entries(e)[at], names[at + 1], WAYLINE in sys.modules])


def failed_body_then_retry():
    from tracebacks import entries

    out = {}
    try:
        import wendle.material.progress.fillgauge  # noqa: F401
    except ImportError as e:
        out["first"] = [str(e), entries(e)]
    fake = sys.modules["wendle.material.styles"]
    partial = fake.GRABBED
    out["partial"] = [k for k in vars(partial) if not k.startswith("__")]
    out["left in sys.modules"] = FILLGAUGE in sys.modules
    fake.useTheme = lambda: None
    import wendle.material.progress.fillgauge as m

    out["retry"] = [
        m is not partial,
        sys.modules[m.__name__] is m,
        [k for k in vars(m) if not k.startswith("__")][-3:],
        m.QWidget is partial.QWidget,
        "useTheme" in vars(partial),
    ]
    report(out)


# --- imports ----------------------------------------------------------------------------------


def from_import_of_a_missing_name():
    from tracebacks import entries

    try:
        import wendle.material.progress.fillgauge as m

        sub = sys.modules.get("wendle.material.styles.useTheme")
        out = ["ok", "the submodule" if m.useTheme is sub else repr(m.useTheme)]
    except Exception as e:
        out = [type(e).__name__, str(e), entries(e)[0][1]]
    report(out)


def rebound_builtin_import():
    # Whatever the modules import is loaded already, so only their own imports are left.
    import dataclasses  # noqa: F401
    import functools  # noqa: F401
    import random  # noqa: F401
    import typing  # noqa: F401
    import uuid  # noqa: F401

    import PySide6.QtCore  # noqa: F401
    import PySide6.QtGui  # noqa: F401
    import PySide6.QtWidgets  # noqa: F401

    import wendle.hooks.use_state  # noqa: F401
    import wendle.immutable  # noqa: F401
    import wendle.material.progress  # noqa: F401
    import wendle.material.styles  # noqa: F401
    import wendle.redux  # noqa: F401
    import wendle.redux.main  # noqa: F401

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

    fg = load(FILLGAUGE)
    wl = load(WAYLINE)
    report(
        [
            fg
            if isinstance(fg, str)
            else [fg.random is random, fg.sys is sys, fg.QWidget is PySide6.QtWidgets.QWidget],
            wl if isinstance(wl, str) else [wl.uuid is uuid, wl.Store is wendle.redux.main.Store],
        ]
    )


def import_of_a_module_still_initialising(initializing):
    import _frozen_importlib as bootstrap

    waited = []
    real_wait = bootstrap._lock_unlock_module

    def wait(name):
        waited.append(name)
        return real_wait(name)

    bootstrap._lock_unlock_module = wait
    stand_in = types.ModuleType("uuid")
    stand_in.__spec__ = types.SimpleNamespace(name="uuid", _initializing=initializing)
    sys.modules["uuid"] = stand_in
    import wendle.hooks.wayline as m

    report([m.uuid is stand_in, "uuid" in waited])


# --- class statements -------------------------------------------------------------------------


def class_statement_protocol():
    import wendle.hooks.wayline as m
    import wendle.immutable as imm
    import wendle.redux as redux

    from child.layers.classes.meta import LOG

    S, A = m.InitialState, m.UpdatePushParamsAction
    report(
        {
            "log": LOG,
            "InitialState": [
                type(S).__name__,
                [b.__name__ for b in S.__bases__],
                S.__orig_bases__ == (imm.Immutable,),
                S.__module__,
                S.__qualname__,
                S.__dict__["__annotations__"],
                S().params is not S().params,
            ],
            "action": [
                type(A).__name__,
                A.__bases__ == (redux.BaseAction,),
                "__orig_bases__" in vars(A),
                A.__module__,
                A.__qualname__,
                A(params={"a": "1"}).params,
            ],
            "store works": m.router_store._state.currentLocation,
        }
    )


def class_statement_error():
    from tracebacks import entries

    try:
        import wendle.hooks.wayline  # noqa: F401
    except TypeError as e:
        report([str(e), entries(e), WAYLINE in sys.modules])


def zero_argument_super():
    import PySide6.QtWidgets as qw

    from wendle.material.progress.fillgauge import FillGauge

    from tracebacks import entries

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
    report(
        [
            [type(early).__name__, str(early), entries(early)],
            qw.LOG,
            type(FillGauge).__name__,
            stopped,
        ]
    )
