"""Function objects of the native frame, seen through both modules: their attributes, how they
bind to classes and instances, how calls bind arguments and report failures, and global lookup."""

import builtins
import functools
import gc
import inspect
import json
import re
import types
import weakref

import pytest

import wendle.hooks.wayline as wl
from wendle.material.progress import fillgauge as fg
from wendle.material.styles import useTheme

WL = "wendle.hooks.wayline"
FG = "wendle.material.progress.fillgauge"
SOURCE = {WL: "wendle\\hooks\\wayline.py", FG: "wendle\\material\\progress\\fillgauge.py"}
MODULE = {WL: wl, FG: fg}


def route_class():
    """A new Route class, as each useRouter() call makes one."""
    return type(wl.useRouter())


def entries(exc):
    """The modules' own traceback entries of an exception, outermost first."""
    out, tb = [], exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_name.startswith(("wendle.", "init wendle.")):
            out.append((code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return out


@pytest.fixture
def dispatched(monkeypatch):
    """A router store that keeps what is dispatched to it."""
    actions = []
    monkeypatch.setattr(wl, "router_store", types.SimpleNamespace(dispatch=actions.append))
    return actions


# --- attributes -------------------------------------------------------------------------------

ALPHA_DOC = "Trả về QColor với alpha (0..1)."

# getter, __name__, __qualname__, module, __doc__, __defaults__, __annotations__, argcount, line
FUNCTIONS = [
    (lambda: wl.reducer, "reducer", "reducer", WL, None, None,
     {"state": "InitialState | None", "action": "BaseAction",
      "return": "ReducerResult[InitialState, BaseAction, BaseEvent]"}, 2, 41),
    (lambda: wl.useRouter, "useRouter", "useRouter", WL, None, None, {}, 0, 71),
    (lambda: route_class().__init__, "__init__", "useRouter.<locals>.Route.__init__", WL, None, None,
     {}, 1, 74),
    (lambda: route_class().push, "push", "useRouter.<locals>.Route.push", WL, None, None, {}, 2, 76),
    # The store's autorun wraps the function it is given and keeps it as __wrapped__.
    (lambda: wl.update_params.__wrapped__, "update_params", "update_params", WL, None, None, {},
     1, 107),
    (lambda: wl.update_location._selector, "lambda", "<lambda>", WL, None, None, {}, 1, None),
    (lambda: fg.alpha, "alpha", "alpha", FG, ALPHA_DOC, None,
     {"color": "QColor", "alpha": "float", "return": "QColor"}, 2, 12),
    (lambda: fg.FillGauge.__init__, "__init__", "FillGauge.__init__", FG, None,
     (None, "default", 0.0), {"key": "str", "color": "str", "value": "float"}, 4, 19),
    (lambda: fg.FillGauge.update_progress, "update_progress", "FillGauge.update_progress", FG,
     None, None, {}, 1, 53),
]


@pytest.mark.parametrize(
    "get, name, qualname, module, doc, defaults, annotations, argcount, line",
    FUNCTIONS,
    ids=[row[2] for row in FUNCTIONS],
)
def test_function_attributes(get, name, qualname, module, doc, defaults, annotations, argcount,
                             line):
    f = get()
    assert (f.__name__, f.__qualname__, f.__module__, f.__doc__) == (name, qualname, module, doc)
    assert f.__globals__ is MODULE[module].__dict__
    assert f.__closure__ is None
    assert f.__defaults__ == defaults
    if defaults:
        assert [type(d) for d in f.__defaults__] == [type(d) for d in defaults]
    ann = f.__annotations__
    assert type(ann) is dict and ann == annotations
    assert list(ann) == list(annotations)
    # The same dict every time, also the one made on demand for a function without.
    assert f.__annotations__ is ann
    code = f.__code__
    if line is None:  # the lambdas have no code object
        assert code is None
        return
    assert (code.co_name, code.co_qualname) == (name, name)
    assert (code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount) == (argcount, 0, 0)
    assert not code.co_flags & (inspect.CO_VARARGS | inspect.CO_VARKEYWORDS)
    assert (code.co_filename, code.co_firstlineno) == (SOURCE[module], line)
    assert (code.co_code, code.co_consts, code.co_names) == (b"", (), ())
    assert list(code.co_lines()) == []


@pytest.mark.parametrize(
    "get, signature",
    [
        (lambda: wl.reducer,
         "(state: 'InitialState | None', action: 'BaseAction')"
         " -> 'ReducerResult[InitialState, BaseAction, BaseEvent]'"),
        (lambda: wl.useRouter().push, "(location)"),
        (lambda: fg.FillGauge,
         "(key: 'str' = None, color: 'str' = 'default', value: 'float' = 0.0)"),
    ],
    ids=["reducer", "bound-push", "FillGauge"],
)
def test_introspection_reads_a_signature_from_the_attributes(get, signature):
    # Tools that take these for ordinary functions find everything they look for.
    assert str(inspect.signature(get())) == signature


def test_methods_of_each_route_class_are_new_functions_sharing_one_code_object():
    a, b = route_class(), route_class()
    assert a is not b
    for name in ("__init__", "push", "replace", "to"):
        fa, fb = a.__dict__[name], b.__dict__[name]
        assert fa is not fb and fa != fb
        assert fa.__code__ is fb.__code__


def test_function_dict_takes_arbitrary_attributes():
    f = route_class().push
    assert f.__dict__ == {}
    f.marker = [1]
    assert f.__dict__ == {"marker": [1]} and f.marker == [1]
    f.__dict__ = {"other": 2}
    assert f.other == 2 and not hasattr(f, "marker")
    del f.other
    assert f.__dict__ == {}


def test_assigned_name_and_defaults_show_but_do_not_bind(monkeypatch, qtbot):
    monkeypatch.setattr(wl.reducer, "__name__", "renamed")
    assert wl.reducer.__name__ == "renamed"
    with pytest.raises(TypeError, match=r"^reducer\(\) takes exactly 2 positional arguments"):
        wl.reducer()

    init = fg.FillGauge.__init__
    monkeypatch.setattr(init, "__defaults__", ("key", "primary", 50.0))
    assert init.__defaults__ == ("key", "primary", 50.0)
    gauge = fg.FillGauge()
    qtbot.addWidget(gauge)
    assert gauge.progress == 0.0
    assert gauge.value_color == useTheme().palette.text.secondary

    monkeypatch.setattr(init, "__defaults__", None)
    assert init.__defaults__ is None
    with pytest.raises(TypeError, match=r"^__init__\(\) takes at least 1 positional argument"):
        init()


@pytest.mark.parametrize(
    "action",
    [
        lambda f: setattr(f, "__name__", 1),
        lambda f: setattr(f, "__qualname__", None),
        lambda f: delattr(f, "__name__"),
    ],
    ids=["name-int", "qualname-none", "del-name"],
)
def test_names_must_stay_strings(action):
    f = route_class().push
    with pytest.raises(TypeError):
        action(f)
    assert (f.__name__, f.__qualname__) == ("push", "useRouter.<locals>.Route.push")


def test_identity_weakref_and_repr():
    f = wl.reducer
    assert weakref.ref(f)() is f
    assert hash(f) == object.__hash__(f)
    assert f == f and f != wl.useRouter
    assert len({route_class().push, route_class().push}) == 2
    assert re.fullmatch(r"<function useRouter at 0x[0-9a-fA-F]+>", repr(wl.useRouter))


def test_binding_through_class_and_instance(dispatched):
    R = route_class()
    f = R.__dict__["to"]
    assert R.to is f and f.__get__(None, R) is f
    route = R()
    bound = route.to
    assert type(bound) is types.MethodType
    assert bound.__func__ is f and bound.__self__ is route
    assert bound == route.to
    assert f.__get__(route, R).__self__ is route
    # The instance arrives as the first positional argument, either way round.
    assert bound("/a") is None
    assert R.to(route, "/b") is None
    assert [a.currentLocation for a in dispatched] == ["/a", "/b"]
    # A function kept as a class attribute of a Python class binds the same way: the holder
    # arrives as the state, and an action that is none of the router's returns it as is.
    holder = type("Holder", (), {"reduce": wl.reducer})()
    assert holder.reduce(None) is holder
    assert fg.FillGauge.__dict__["__init__"] is fg.FillGauge.__init__


def test_collector_sees_what_a_function_holds():
    init = fg.FillGauge.__init__
    assert gc.is_tracked(init)
    referents = gc.get_referents(init)
    # Globals, defaults, annotations and the class cell of zero-argument super().
    for held in (fg.__dict__, init.__defaults__, init.__annotations__, fg.FillGauge):
        assert any(r is held for r in referents)

    route = wl.useRouter()
    R = type(route)
    R.push.loop = R  # a cycle through a function's attribute dict
    refs = [weakref.ref(R), weakref.ref(R.push), weakref.ref(route)]
    del route, R
    gc.collect()
    assert [r() for r in refs] == [None, None, None]


@pytest.mark.parametrize(
    "call",
    [
        lambda f, s, a: f(s, a),
        lambda f, s, a: f(*(s, a)),
        lambda f, s, a: f(action=a, state=s),
        lambda f, s, a: f(**{"state": s, "action": a}),
        lambda f, s, a: f(s, **{"action": a}),
        lambda f, s, a: f.__call__(s, a),
        lambda f, s, a: functools.partial(f, s)(a),
        lambda f, s, a: functools.partial(f, action=a)(s),
        lambda f, s, a: list(map(f, [s], [a]))[0],
        # Keyword names equal to the parameter but not the same string object.
        lambda f, s, a: f(**{"".join(["st", "ate"]): s, "".join(["act", "ion"]): a}),
        lambda f, s, a: f(**{type("Key", (str,), {})("state"): s, "action": a}),
    ],
    ids=["positional", "star", "keywords", "kwargs-dict", "mixed", "dunder-call", "partial",
         "partial-keyword", "map", "equal-keyword", "str-subclass-keyword"],
)
def test_calling_conventions(call):
    state = wl.InitialState()
    action = wl.UpdateCurrentLocationAction(currentLocation="/x")
    new = call(wl.reducer, state, action)
    assert isinstance(new, wl.InitialState) and new is not state
    assert new.currentLocation == "/x" and new.params is state.params


# --- argument binding -------------------------------------------------------------------------

INSTANCE = object()  # the first argument of FillGauge.__init__; binding fails before it is used

# callable, args, kwargs, message, (traceback name, line) of the entry or None
BINDING_ERRORS = [
    ("reducer", (), {}, "reducer() takes exactly 2 positional arguments (0 given)", 41),
    ("reducer", (1, 2, 3), {}, "reducer() takes exactly 2 positional arguments (3 given)", 41),
    ("reducer", (), {"state": 1}, "reducer() takes exactly 2 positional arguments (1 given)", 41),
    # A missing parameter is told before an unexpected or repeated keyword.
    ("reducer", (), {"state": 1, "x": 2},
     "reducer() takes exactly 2 positional arguments (1 given)", 41),
    ("reducer", (1,), {"state": 2},
     "reducer() takes exactly 2 positional arguments (1 given)", 41),
    ("reducer", (1,), {"x": 3, "state": 2},
     "reducer() takes exactly 2 positional arguments (1 given)", 41),
    ("reducer", (1, 2), {"state": 3},
     "reducer() got multiple values for keyword argument 'state'", 41),
    ("reducer", (1, 2), {"x": 3}, "reducer() got an unexpected keyword argument 'x'", 41),
    # The keywords that bind nothing are told in the order of the call.
    ("reducer", (1, 2), {"state": 3, "x": 4},
     "reducer() got multiple values for keyword argument 'state'", 41),
    ("reducer", (1, 2), {"x": 4, "state": 3}, "reducer() got an unexpected keyword argument 'x'",
     41),
    ("reducer", (1,), {"action": 2, "x": 3}, "reducer() got an unexpected keyword argument 'x'",
     41),
    ("update_params", (), {}, "update_params() takes exactly 1 positional argument (0 given)", 107),
    ("useRouter", (1,), {}, "useRouter() takes no arguments (1 given)", None),
    ("useRouter", (), {"x": 1}, "useRouter() takes no keyword arguments", None),
    ("useRouter", (1, 2), {"x": 1}, "useRouter() takes no keyword arguments", None),
    # Through an instance the instance is counted.
    ("route.push", (), {}, "push() takes exactly 2 positional arguments (1 given)", 76),
    ("route.push", ("/l?a=1",), {"self": 1},
     "push() got multiple values for keyword argument 'self'", 76),
    ("Route", (1,), {}, "__init__() takes exactly 1 positional argument (2 given)", 74),
    ("__init__", (), {}, "__init__() takes at least 1 positional argument (0 given)", 19),
    ("__init__", (), {"key": None},
     "__init__() takes at least 1 positional argument (0 given)", 19),
    ("__init__", (INSTANCE, 1, 2, 3, 4), {},
     "__init__() takes at most 4 positional arguments (5 given)", 19),
    ("__init__", (INSTANCE,), {"value": 1.0, "bogus": 2},
     "__init__() got an unexpected keyword argument 'bogus'", 19),
    ("__init__", (), {"self": INSTANCE, "bogus": 2},
     "__init__() got an unexpected keyword argument 'bogus'", 19),
    ("__init__", (INSTANCE, None), {"key": None},
     "__init__() got multiple values for keyword argument 'key'", 19),
    ("__init__", (INSTANCE, None, "default", 1.0), {"value": 2.0},
     "__init__() got multiple values for keyword argument 'value'", 19),
    ("FillGauge", (), {"bogus": 1}, "__init__() got an unexpected keyword argument 'bogus'", 19),
]

PLACES = {
    "reducer": (lambda: wl.reducer, WL + ".reducer"),
    "update_params": (lambda: wl.update_params.__wrapped__, WL + ".update_params"),
    "useRouter": (lambda: wl.useRouter, WL + ".useRouter"),
    "route.push": (lambda: wl.useRouter().push, WL + ".useRouter.Route.push"),
    "Route": (route_class, WL + ".useRouter.Route.__init__"),
    "__init__": (lambda: fg.FillGauge.__init__, FG + ".FillGauge.__init__"),
    "FillGauge": (lambda: fg.FillGauge, FG + ".FillGauge.__init__"),
}


@pytest.mark.parametrize(
    "which, args, kwargs, message, line",
    BINDING_ERRORS,
    ids=[f"{row[0]}-{i}" for i, row in enumerate(BINDING_ERRORS)],
)
def test_binding_errors(qapp, dispatched, which, args, kwargs, message, line):
    get, place = PLACES[which]
    f = get()
    with pytest.raises(TypeError) as info:
        f(*args, **kwargs)
    assert str(info.value) == message
    assert entries(info.value) == ([] if line is None else [(place, line)])
    assert dispatched == []


def test_keywords_must_be_strings():
    testcapi = pytest.importorskip("_testcapi")
    # reducer(1, 2, **{5: 3}) as a vectorcall with a keyword name that is not a str.
    with pytest.raises(TypeError) as info:
        testcapi.pyobject_vectorcall(wl.reducer, (1, 2, 3), (5,))
    assert str(info.value) == "reducer() keywords must be strings"
    assert entries(info.value) == [(WL + ".reducer", 41)]


@pytest.mark.parametrize(
    "args, kwargs, progress, color",
    [
        ((), {}, 0.0, "default"),
        # A later default by keyword while an earlier one is left out.
        ((), {"value": 5}, 5.0, "default"),
        ((None,), {"value": 7, "color": "primary"}, 7.0, "primary"),
        ((), {"color": "info", "key": "k"}, 0.0, "info"),
        ((None, "success", 3), {}, 3.0, "success"),
        ((), {**{}}, 0.0, "default"),
    ],
)
def test_fill_gauge_binds_defaults_and_keywords(qtbot, args, kwargs, progress, color):
    gauge = fg.FillGauge(*args, **kwargs)
    qtbot.addWidget(gauge)
    palette = useTheme().palette
    expected = palette.text.secondary if color == "default" else getattr(palette, color).main
    assert type(gauge.progress) is float and gauge.progress == progress
    assert gauge.value_color == expected


def test_no_argument_function_accepts_an_empty_keyword_dict():
    assert type(wl.useRouter(**{})).__name__ == "Route"


# --- global lookup ----------------------------------------------------------------------------


def test_missing_module_global_falls_back_to_a_builtin(monkeypatch):
    monkeypatch.delattr(wl, "location")
    first, second = object(), object()
    monkeypatch.setattr(builtins, "location", first, raising=False)
    assert wl.useLocation() is first
    # Looked up at each use.
    monkeypatch.setattr(builtins, "location", second)
    assert wl.useLocation() is second
    # The module's own binding comes first again once it is back.
    monkeypatch.setattr(wl, "location", first, raising=False)
    assert wl.useLocation() is first


def test_every_kind_of_namespace_change_is_seen_by_the_next_lookup(monkeypatch):
    # Each step changes the module namespace or the builtins another way, then looks again.
    monkeypatch.setattr(wl, "location", wl.location)  # restored afterwards
    ns, bns = vars(wl), vars(builtins)
    a, b, c, d, e = (object() for _ in range(5))
    steps = [
        (lambda: setattr(wl, "location", a), a),
        (lambda: ns.__setitem__("location", b), b),
        (lambda: ns.update(location=c), c),
        (lambda: (ns.pop("location"), bns.__setitem__("location", d)), d),
        (lambda: bns.update(location=e), e),
        (lambda: ns.setdefault("location", a), a),
        (lambda: ns.__delitem__("location"), e),
        (lambda: bns.pop("location"), NameError),
        (lambda: bns.setdefault("location", b), b),
        (lambda: (bns.pop("location"), setattr(wl, "location", c)), c),
    ]

    def look():
        try:
            return wl.useLocation()
        except NameError:
            return NameError

    seen = []
    try:
        for change, _ in steps:
            change()
            # Twice: a repeated look answers the same.
            seen.append((look(), look()))
    finally:
        bns.pop("location", None)
    assert [(x is expected, y is expected) for (x, y), (_, expected) in zip(seen, steps)] == [
        (True, True)
    ] * len(steps)


@pytest.mark.parametrize(
    "module, name, call, place, line",
    [
        (wl, "location", lambda: wl.useLocation(), WL + ".useLocation", 101),
        (fg, "QColor", lambda: fg.alpha("red", 0.5), FG + ".alpha", 14),
    ],
    ids=["wayline", "fillgauge"],
)
def test_global_in_neither_namespace_is_a_name_error(monkeypatch, module, name, call, place,
                                                     line):
    monkeypatch.delattr(module, name)
    assert not hasattr(builtins, name)
    with pytest.raises(NameError) as info:
        call()
    assert str(info.value) == f"name '{name}' is not defined"
    assert entries(info.value) == [(place, line)]
    tb = info.value.__traceback__
    while tb.tb_frame.f_code.co_name != place:
        tb = tb.tb_next
    assert tb.tb_frame.f_code.co_filename == SOURCE[module.__name__]
    assert tb.tb_frame.f_globals is module.__dict__


def test_exception_passes_unchanged_through_nested_functions(monkeypatch):
    # to() dispatches to reducer(), which fails on its binding: one entry each, innermost last.
    route = wl.useRouter()
    monkeypatch.setattr(wl, "router_store", types.SimpleNamespace(dispatch=wl.reducer))
    with pytest.raises(TypeError) as info:
        route.to("/a")
    assert str(info.value) == "reducer() takes exactly 2 positional arguments (1 given)"
    assert entries(info.value) == [(WL + ".useRouter.Route.to", 87), (WL + ".reducer", 41)]

    error = LookupError("dispatch broke")

    def dispatch(action):
        raise error

    monkeypatch.setattr(wl, "router_store", types.SimpleNamespace(dispatch=dispatch))
    with pytest.raises(LookupError) as info:
        route.to("/a")
    assert info.value is error
    assert entries(info.value) == [(WL + ".useRouter.Route.to", 87)]


# --- deep recursion ---------------------------------------------------------------------------


def test_recursion_through_native_calls_only_raises_recursion_error(fresh):
    # to -> dispatch (a partial of a bound to) -> to ...: no Python frame on the way.
    code = """
import functools, json, types
import wendle.hooks.wayline as wl
route = wl.useRouter()
store = types.SimpleNamespace()
store.dispatch = functools.partial(route.to)
wl.router_store = store
out = []
for action in (wl.UpdateCurrentLocationAction, dict):
    wl.UpdateCurrentLocationAction = action
    try:
        route.to("/deep")
        out.append("returned")
    except RecursionError as e:
        out.append(type(e).__name__)
# Still usable afterwards.
seen = []
store.dispatch = seen.append
route.to("/after")
out.append(seen[0]["currentLocation"])
print(json.dumps(out))
"""
    proc = fresh(code)
    assert json.loads(proc.stdout) == ["RecursionError", "RecursionError", "/after"]
