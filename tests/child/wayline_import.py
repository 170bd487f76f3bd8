"""The children of tests/test_wayline_import.py: each imports the routing module its own way
and reports what it saw."""

import builtins
import importlib
import importlib.abc
import sys
import types

from child import report
from modules import WAYLINE
from tracebacks import entries

MOD = WAYLINE


def names(module):
    return [k for k in vars(module) if not k.startswith("__")]


# --- with the logged stand-in layers ------------------------------------------------------------


def _action_entry(e):
    return ["action", e[1], list(e[2]), {k: repr(v) for k, v in e[3].items()}]


def recording():
    """The body's calls into the layers, in order, and what it bound from them."""
    import wendle.hooks.use_state as us
    import wendle.hooks.wayline as m
    import wendle.immutable as im
    import wendle.redux as rx
    import wendle.redux.main as rm

    from child.layers.logged.log import LOG

    seq = []
    actions = []
    for e in LOG:
        kind = e[0]
        if kind == "action":
            seq.append(_action_entry(e))
            actions.append(e[4])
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
            seq.append(
                [
                    "autorun",
                    len(e[1]),
                    e[2],
                    f.__name__,
                    f.__qualname__,
                    f.__code__ is None,
                    f.__module__,
                ]
            )
        elif kind == "decorate":
            f = e[1][0]
            seq.append(["decorate", len(e[1]), e[2], f.__name__, f.__code__.co_firstlineno])
        else:
            seq.append(list(e))
    uses = [e for e in LOG if e[0] == "useState"]
    decorated = [e for e in LOG if e[0] == "decorate"]
    state = m.router_store._st  # read past the logging property
    report(
        {
            "names": names(m),
            "seq": seq,
            "params arg is state params": uses[1][1][0] is state.params,
            "state is InitialState": type(state) is m.InitialState,
            "holders bound": [
                m.location is uses[0][3],
                m.setLocation is uses[0][4],
                m.params is uses[1][3],
                m.setParams is uses[1][4],
            ],
            "decorator results bound": [
                m.update_location is decorated[0][3],
                m.update_params is decorated[1][3],
            ],
            "fakes used": [
                m.useState is us.useState,
                m.Immutable is im.Immutable,
                m.BaseAction is rx.BaseAction,
                m.Store is rm.Store,
            ],
        }
    )


def _attempt(f, *a, **kw):
    try:
        f(*a, **kw)
    except Exception as exc:
        return [type(exc).__name__, str(exc), entries(exc)]


def selectors():
    """The two selectors handed to autorun, called on a state and on what is not one."""
    import wendle.hooks.wayline  # noqa: F401

    from child.layers.logged.log import LOG

    first, second = [e[1][0] for e in LOG if e[0] == "autorun"]
    state = types.SimpleNamespace(currentLocation="/here", params={"a": "1"})
    report(
        {
            "values": [first(state), second(state), first(state=state), second(state=state)],
            "params identity": second(state) is state.params,
            "errors": [_attempt(first, object()), _attempt(second, object())],
        }
    )


def failing_call():
    """The import, with the call that WL_FAIL names raising LookupError."""
    try:
        import wendle.hooks.wayline  # noqa: F401
    except LookupError as exc:
        report([str(exc), entries(exc), MOD in sys.modules])


# --- with other stand-ins -----------------------------------------------------------------------


def outcome():
    """Whether the import failed, and how; or whether it bound the location's holder and setter
    from the useState stand-in."""
    import wendle.hooks.use_state as fake

    try:
        import wendle.hooks.wayline as m
    except Exception as exc:
        report(["failed", type(exc).__name__, str(exc), entries(exc)])
    else:
        report(["ok", m.location is fake.H, m.setLocation is fake.S])


class _Missing(importlib.abc.MetaPathFinder):
    """Finds no wendle.redux, noting what the routing module in sys.modules is by then."""

    def __init__(self):
        self.seen = []

    def find_spec(self, name, path=None, target=None):
        if name == "wendle.redux":
            self.seen.append(sys.modules.get(MOD))
            raise ModuleNotFoundError("No module named 'wendle.redux'", name=name)


def missing_redux_then_retry(how):
    """The import with wendle.redux missing (`how`: "finder raises" or "None in sys.modules"),
    then again once it is back."""
    finder = _Missing()
    if how == "finder raises":
        sys.meta_path.insert(0, finder)
    else:
        sys.modules["wendle.redux"] = None
    try:
        import wendle.hooks.wayline  # noqa: F401
    except ModuleNotFoundError as exc:
        first = [type(exc).__name__, entries(exc), MOD in sys.modules]
    partial = finder.seen[0] if finder.seen else None
    if how == "finder raises":
        sys.meta_path.remove(finder)
    else:
        del sys.modules["wendle.redux"]
    import wendle.hooks.wayline as m

    out = {
        "first": first,
        "new module": m is not partial and sys.modules[MOD] is m,
        "complete": names(m)[-1],
        "subscribed": len(m.router_store._autoruns),
    }
    if partial is not None:
        out["partial"] = names(partial)
    report(out)


class _Grab:
    """Notes the routing module in sys.modules when `dotted` is looked for."""

    def __init__(self, dotted):
        self.dotted, self.grabbed = dotted, []

    def find_spec(self, fullname, path=None, target=None):
        if fullname == self.dotted:
            self.grabbed.append(sys.modules.get(MOD))
        return None


def missing_name(dotted):
    """The import, with a name missing from the layer `dotted`: the error, and what the module
    had bound by then."""
    grab = _Grab(dotted)
    sys.meta_path.insert(0, grab)
    try:
        import wendle.hooks.wayline  # noqa: F401
    except ImportError as exc:
        report([type(exc).__name__, str(exc), entries(exc), names(grab.grabbed[0])])


# --- with the real layers -----------------------------------------------------------------------


class _CallableModule(types.ModuleType):
    def __call__(self, reducer):
        return self.store(reducer)


def store_from_a_submodule():
    """Store taken away from wendle.redux.main, with a callable module of the dotted name
    wendle.redux.main.Store loaded: what the body binds as Store."""
    import wendle.redux.main as real

    sub = _CallableModule("wendle.redux.main.Store")
    sub.store = real.Store
    del real.Store
    sys.modules["wendle.redux.main.Store"] = sub
    import wendle.hooks.wayline as m

    report([m.Store is sub, type(m.router_store).__name__])


def import_again_and_reload():
    import wendle.hooks.wayline as m

    store, holder = m.router_store, m.location
    del sys.modules[MOD]
    import wendle.hooks.wayline as again

    reloaded = importlib.reload(m)
    report(
        [
            again is m,
            reloaded is m,
            sys.modules[MOD] is m,
            m.router_store is store,
            m.location is holder,
            len(m.router_store._autoruns),
        ]
    )


def with_import_rebound():
    """The import with builtins.__import__ rebound to a recorder: what the body asked of it."""
    seen = []
    real = builtins.__import__

    def spy(name, globals=None, locals=None, fromlist=(), level=0):
        if (globals or {}).get("__name__") == MOD:
            seen.append([name, list(fromlist or ()), level])
        return real(name, globals, locals, fromlist, level)

    builtins.__import__ = spy
    m = importlib.import_module(MOD)
    report([seen, callable(m.useRouter)])


def module_attributes():
    import wendle.hooks.wayline as m

    spec = m.__spec__
    report(
        [
            m.__builtins__ is builtins,
            m.__doc__,
            m.__file__ == spec.origin,
            m.__package__,
            hasattr(m, "__path__"),
            m.__loader__ is spec.loader,
            m.__name__,
        ]
    )
