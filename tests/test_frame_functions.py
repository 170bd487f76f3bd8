"""Function objects of the native frame, seen through both modules: their attributes, how they
bind to classes and instances, how calls bind arguments and report failures, and global lookup.
Every function of both modules has its row in the attribute table and in the binding table."""

import builtins
import ctypes
import functools
import gc
import inspect
import re
import sys
import types
import weakref

import pytest

import wendle.hooks.wayline as wl
from wendle.material.progress import fillgauge as fg
from wendle.material.styles import useTheme

from modules import FILLGAUGE, WAYLINE
from tracebacks import SOURCES, entries

WL, FG = WAYLINE, FILLGAUGE
MODULE = {WL: wl, FG: fg}


def interpreter_empty_code():
    """What the interpreter makes for an empty code object (PyCode_NewEmpty)."""
    make = ctypes.pythonapi.PyCode_NewEmpty
    make.argtypes, make.restype = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int], ctypes.py_object
    return make(b"file", b"name", 1)


EMPTY_BODY = interpreter_empty_code()


def route_class():
    """A new Route class, as each useRouter() call makes one."""
    return type(wl.useRouter())


# --- attributes -------------------------------------------------------------------------------


def function(
    module, get, name, qualname, params, line, *, others=(), doc=None, defaults=None, annotations=()
):
    """A row of FUNCTIONS. `params` are the parameters and `others` the other local names;
    `line` is the line of the def, None for a lambda, which has no code object."""
    return pytest.param(
        module,
        get,
        name,
        qualname,
        tuple(params),
        tuple(others),
        doc,
        defaults,
        list(annotations),
        line,
        id=name if qualname == "<lambda>" else qualname,
    )


FUNCTIONS = [
    function(
        WL,
        lambda: wl.reducer,
        "reducer",
        "reducer",
        ["state", "action"],
        41,
        annotations=[
            ("state", "InitialState | None"),
            ("action", "BaseAction"),
            ("return", "ReducerResult[InitialState, BaseAction, BaseEvent]"),
        ],
    ),
    function(WL, lambda: wl.useRouter, "useRouter", "useRouter", [], 71, others=["Route", "route"]),
    function(
        WL,
        lambda: route_class().__init__,
        "__init__",
        "useRouter.<locals>.Route.__init__",
        ["self"],
        74,
    ),
    function(
        WL,
        lambda: route_class().push,
        "push",
        "useRouter.<locals>.Route.push",
        ["self", "location"],
        76,
        others=["params", "params_list", "params_dict", "param"],
    ),
    function(
        WL,
        lambda: route_class().replace,
        "replace",
        "useRouter.<locals>.Route.replace",
        ["self", "location"],
        84,
    ),
    function(
        WL, lambda: route_class().to, "to", "useRouter.<locals>.Route.to", ["self", "location"], 86
    ),
    function(WL, lambda: wl.useSearchParams, "useSearchParams", "useSearchParams", [], 94),
    function(WL, lambda: wl.useLocation, "useLocation", "useLocation", [], 98),
    # The store's autorun keeps the function it wraps as __wrapped__, its selector as _selector.
    function(WL, lambda: wl.update_location._selector, "lambda", "<lambda>", ["state"], None),
    function(
        WL,
        lambda: wl.update_location.__wrapped__,
        "update_location",
        "update_location",
        ["currentLocation"],
        103,
    ),
    function(WL, lambda: wl.update_params._selector, "lambda1", "<lambda>", ["state"], None),
    function(
        WL, lambda: wl.update_params.__wrapped__, "update_params", "update_params", ["params"], 107
    ),
    function(
        FG,
        lambda: fg.alpha,
        "alpha",
        "alpha",
        ["color", "alpha"],
        12,
        others=["c"],
        doc="Trả về QColor với alpha (0..1).",
        annotations=[("color", "QColor"), ("alpha", "float"), ("return", "QColor")],
    ),
    function(
        FG,
        lambda: fg.FillGauge.__init__,
        "__init__",
        "FillGauge.__init__",
        ["self", "key", "color", "value"],
        19,
        defaults=(None, "default", 0.0),
        annotations=[("key", "str"), ("color", "str"), ("value", "float")],
    ),
    function(
        FG,
        lambda: fg.FillGauge.update_progress,
        "update_progress",
        "FillGauge.update_progress",
        ["self"],
        53,
        others=["diff"],
    ),
    function(
        FG,
        lambda: fg.FillGauge.paintEvent,
        "paintEvent",
        "FillGauge.paintEvent",
        ["self", "event"],
        61,
        others=["w", "h", "painter", "value_width"],
    ),
]


@pytest.mark.parametrize(
    "module, get, name, qualname, params, others, doc, defaults, annotations, line", FUNCTIONS
)
def test_function_attributes(
    module, get, name, qualname, params, others, doc, defaults, annotations, line
):
    f = get()
    assert (f.__name__, f.__qualname__, f.__module__, f.__doc__) == (name, qualname, module, doc)
    assert f.__globals__ is MODULE[module].__dict__
    assert f.__closure__ is None
    assert f.__defaults__ == defaults
    if defaults:
        assert [type(d) for d in f.__defaults__] == [type(d) for d in defaults]
    ann = f.__annotations__
    # Source text, in declaration order, never the objects named.
    assert type(ann) is dict and list(ann.items()) == annotations
    # The same dict every time, also the one made on demand for a function without.
    assert f.__annotations__ is ann
    code = f.__code__
    if line is None:
        assert code is None
        return
    # One code object per def, not one per access.
    assert f.__code__ is code
    assert (code.co_name, code.co_qualname) == (name, name)
    assert (code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount) == (
        len(params),
        0,
        0,
    )
    assert code.co_varnames == params + others
    assert not code.co_flags & (inspect.CO_VARARGS | inspect.CO_VARKEYWORDS)
    assert (code.co_filename, code.co_firstlineno) == (SOURCES[module], line)
    # The interpreter's own empty body, which raises when run; all of it at the def's line.
    assert (code.co_consts, code.co_names) == ((), ())
    assert code.co_code == EMPTY_BODY.co_code and code.co_exceptiontable == b""
    assert [start for start, _, _ in code.co_lines()] == [0]
    assert {line for _, _, line in code.co_lines()} == {line}


@pytest.mark.parametrize(
    "get", [row.values[1] for row in FUNCTIONS], ids=[row.id for row in FUNCTIONS]
)
def test_weak_references_identity_and_attribute_dict(get):
    f = get()
    assert weakref.ref(f)() is f
    assert hash(f) == object.__hash__(f) and f == f
    f.note = "kept"
    try:
        assert vars(f)["note"] == "kept" and f.note == "kept"
    finally:
        del f.note
    assert "note" not in vars(f)


@pytest.mark.parametrize(
    "get, signature",
    [
        (
            lambda: wl.reducer,
            "(state: 'InitialState | None', action: 'BaseAction')"
            " -> 'ReducerResult[InitialState, BaseAction, BaseEvent]'",
        ),
        (lambda: wl.useRouter().push, "(location)"),
        (
            lambda: fg.FillGauge,
            "(key: 'str' = None, color: 'str' = 'default', value: 'float' = 0.0)",
        ),
    ],
    ids=["reducer", "bound-push", "FillGauge"],
)
def test_introspection_reads_a_signature_from_the_attributes(get, signature):
    # Tools that take these for ordinary functions find everything they look for.
    assert str(inspect.signature(get())) == signature


def file_as_ipython_finds_it(obj):
    """The file IPython's inspector names for an object: the object's own, else, for an object
    that is not a Python function, its type's module's; OSError and TypeError mean none."""
    try:
        return inspect.getabsfile(obj)
    except TypeError:
        try:
            return inspect.getabsfile(obj.__class__)
        except (OSError, TypeError):
            return None
    except OSError:
        return None


@pytest.mark.parametrize(
    "module, get", [row.values[:2] for row in FUNCTIONS], ids=[row.id for row in FUNCTIONS]
)
def test_a_functions_type_leads_tools_to_no_file_rather_than_a_wrong_one(module, get):
    # Named as a Python function's type is, and like it in builtins, where a file lookup
    # finds none: never the package's __init__.py.
    f = get()
    t = type(f)
    assert t is not types.FunctionType
    assert (t.__name__, t.__qualname__, t.__module__) == ("function", "function", "builtins")
    assert repr(t) == repr(types.FunctionType)
    assert file_as_ipython_finds_it(f) is None
    assert file_as_ipython_finds_it(types.MethodType(f, object())) is None
    # Messages that name the type read as they do for a Python function.
    with pytest.raises(TypeError) as native:
        f + 1
    with pytest.raises(TypeError) as plain:
        file_as_ipython_finds_it + 1
    assert str(native.value) == str(plain.value)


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


def test_identity_and_repr():
    f = wl.reducer
    assert f != wl.useRouter
    assert len({route_class().push, route_class().push}) == 2
    assert re.fullmatch(r"<function useRouter at 0x[0-9a-fA-F]+>", repr(wl.useRouter))


@pytest.mark.parametrize(
    "get_class, name",
    [
        (route_class, "__init__"),
        (route_class, "push"),
        (route_class, "replace"),
        (route_class, "to"),
        (lambda: fg.FillGauge, "__init__"),
        (lambda: fg.FillGauge, "update_progress"),
        (lambda: fg.FillGauge, "paintEvent"),
    ],
    ids=[
        "Route.__init__",
        "push",
        "replace",
        "to",
        "FillGauge.__init__",
        "update_progress",
        "paintEvent",
    ],
)
def test_methods_bind_like_plain_functions(qapp, get_class, name):
    cls = get_class()
    f = cls.__dict__[name]
    assert getattr(cls, name) is f and f.__get__(None, cls) is f
    instance = cls.__new__(cls)  # binding needs no __init__
    bound = getattr(instance, name)
    assert type(bound) is types.MethodType
    assert bound.__func__ is f and bound.__self__ is instance
    assert bound == getattr(instance, name)
    assert f.__get__(instance, cls).__self__ is instance


def test_the_instance_arrives_as_the_first_argument(store):
    R = route_class()
    route = R()
    # Either way round.
    assert route.to("/a") is None
    assert R.to(route, "/b") is None
    assert [a.currentLocation for a in store.actions] == ["/a", "/b"]
    # A function kept as a class attribute of a Python class binds the same way: the holder
    # arrives as the state, and an action that is none of the router's returns it as is.
    holder = type("Holder", (), {"reduce": wl.reducer})()
    assert holder.reduce(None) is holder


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


# --- annotations as 3.14's functions give them -------------------------------------------------

NEW_ANNOTATIONS = sys.version_info >= (3, 14)


@pytest.fixture(scope="module")
def twin_of():
    """Gives a row's function as its twin has it: the row's getter run over the twins."""
    from twins import load

    twin_wl, twin_fg = load(WL), load(FG)
    names = {**globals(), "wl": twin_wl, "fg": twin_fg}
    names["route_class"] = lambda: type(twin_wl.useRouter())
    return lambda get: types.FunctionType(get.__code__, names)()


@pytest.mark.parametrize(
    "module, get, name, qualname, params, others, doc, defaults, annotations, line", FUNCTIONS
)
def test_annotate_and_annotations_read_as_the_twins(
    twin_of, module, get, name, qualname, params, others, doc, defaults, annotations, line
):
    f, twin = get(), twin_of(get)
    assert hasattr(f, "__annotate__") == hasattr(twin, "__annotate__") == NEW_ANNOTATIONS
    wrapper, twin_wrapper = functools.wraps(f)(lambda: None), functools.wraps(twin)(lambda: None)
    # What wraps copies (__annotate__ from 3.14 on) carries the annotations over.
    assert wrapper.__annotations__ == twin_wrapper.__annotations__ == dict(annotations)
    if not NEW_ANNOTATIONS:
        return
    import annotationlib

    # A def that annotates has an __annotate__ (the same one each time), one that does not None.
    assert (f.__annotate__ is None) == (twin.__annotate__ is None) == (not annotations)
    if annotations:
        assert f.__annotate__ is f.__annotate__
        made = f.__annotate__(annotationlib.Format.VALUE)
        assert list(made.items()) == list(twin.__annotate__(1).items()) == annotations
        # A new dict each time, not the function's own.
        assert made is not f.__annotate__(1) and made is not f.__annotations__
        # A format past STRING, and one that is no number, fail as the twin's do.
        for format, kind in [(5, NotImplementedError), ("1", TypeError)]:
            failures = []
            for annotate in (f.__annotate__, twin.__annotate__):
                with pytest.raises(kind) as failed:
                    annotate(format)
                failures.append(str(failed.value))
            assert failures[0] == failures[1]
    for format in ("VALUE", "FORWARDREF", "STRING"):
        want = annotationlib.get_annotations(twin, format=annotationlib.Format[format])
        for shown in (f, wrapper):
            got = annotationlib.get_annotations(shown, format=annotationlib.Format[format])
            assert list(got.items()) == list(want.items()) == annotations, (format, shown)


@pytest.mark.parametrize("annotated", [False, True], ids=["without", "annotated"])
def test_setting_annotate_and_annotations_does_as_for_a_python_function(fresh, annotated):
    from child.frame_functions import annotation_steps

    if annotated:
        # alpha's def annotates: changed in a child, since it is the module's own.
        native, python = fresh.json(
            "from child import frame_functions\nframe_functions.annotation_steps_of_alpha()\n"
        )
    else:

        def push(self, location):
            pass

        native, python = annotation_steps(route_class().push), annotation_steps(push)
    assert native == python
    assert native[0] == ["ok", [not annotated, annotated] if NEW_ANNOTATIONS else False]


class Tag(str):
    """A str that can hold an object: a name that closes a cycle."""


def tagged(text, held):
    tag = Tag(text)
    tag.held = held
    return tag


# Whatever an attribute is set to, a cycle through it is collected: the collector is shown what
# it tracks in every field, not only the def's own values.
@pytest.mark.parametrize(
    "attribute, value",
    [
        ("__doc__", lambda R: [R]),
        ("__module__", lambda R: [R]),
        ("__name__", lambda R: tagged("push", R)),
        ("__qualname__", lambda R: tagged("Route.push", R)),
        ("__defaults__", lambda R: (R,)),
        ("__annotations__", lambda R: {"location": R}),
        ("__type_params__", lambda R: (R,)),
    ],
)
def test_a_cycle_through_an_attribute_is_collected(attribute, value):
    route = wl.useRouter()
    R = type(route)
    setattr(R.push, attribute, value(R))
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
    ids=[
        "positional",
        "star",
        "keywords",
        "kwargs-dict",
        "mixed",
        "dunder-call",
        "partial",
        "partial-keyword",
        "map",
        "equal-keyword",
        "str-subclass-keyword",
    ],
)
def test_calling_conventions(call):
    state = wl.InitialState()
    action = wl.UpdateCurrentLocationAction(currentLocation="/x")
    new = call(wl.reducer, state, action)
    assert isinstance(new, wl.InitialState) and new is not state
    assert new.currentLocation == "/x" and new.params is state.params


# --- argument binding -------------------------------------------------------------------------

INSTANCE = object()  # the first argument of FillGauge.__init__; binding fails before it is used

# What a row calls, given a FillGauge, and the traceback name of its entries.
PLACES = {
    "reducer": (lambda g: wl.reducer, WL + ".reducer"),
    "useRouter": (lambda g: wl.useRouter, WL + ".useRouter"),
    "useLocation": (lambda g: wl.useLocation, WL + ".useLocation"),
    "useSearchParams": (lambda g: wl.useSearchParams, WL + ".useSearchParams"),
    "update_location": (lambda g: wl.update_location.__wrapped__, WL + ".update_location"),
    "update_params": (lambda g: wl.update_params.__wrapped__, WL + ".update_params"),
    "lambda": (lambda g: wl.update_location._selector, WL + ".lambda"),
    "lambda1": (lambda g: wl.update_params._selector, WL + ".lambda1"),
    "Route": (lambda g: route_class(), WL + ".useRouter.Route.__init__"),
    "Route.push": (lambda g: route_class().push, WL + ".useRouter.Route.push"),
    "route.push": (lambda g: wl.useRouter().push, WL + ".useRouter.Route.push"),
    "route.replace": (lambda g: wl.useRouter().replace, WL + ".useRouter.Route.replace"),
    "route.to": (lambda g: wl.useRouter().to, WL + ".useRouter.Route.to"),
    "alpha": (lambda g: fg.alpha, FG + ".alpha"),
    "FillGauge": (lambda g: fg.FillGauge, FG + ".FillGauge.__init__"),
    "FillGauge.__init__": (lambda g: fg.FillGauge.__init__, FG + ".FillGauge.__init__"),
    "FillGauge.update_progress": (
        lambda g: fg.FillGauge.update_progress,
        FG + ".FillGauge.update_progress",
    ),
    "gauge.update_progress": (lambda g: g.update_progress, FG + ".FillGauge.update_progress"),
    "gauge.paintEvent": (lambda g: g.paintEvent, FG + ".FillGauge.paintEvent"),
}


class StrSub(str):
    pass


def typed(kwargs, message):
    """A refused str argument of FillGauge: no traceback entry."""
    return ("FillGauge", (), kwargs, message, None)


# which (a key of PLACES), args, kwargs, message, line of the entry or None for no entry
BINDING_ERRORS = [
    ("reducer", (), {}, "reducer() takes exactly 2 positional arguments (0 given)", 41),
    ("reducer", (1, 2, 3), {}, "reducer() takes exactly 2 positional arguments (3 given)", 41),
    (
        "reducer",
        (1, 2, 3),
        {"x": 4},
        "reducer() takes exactly 2 positional arguments (3 given)",
        41,
    ),
    ("reducer", (), {"state": 1}, "reducer() takes exactly 2 positional arguments (1 given)", 41),
    ("reducer", (), {"action": 1}, "reducer() takes exactly 2 positional arguments (0 given)", 41),
    # A missing parameter is told before an unexpected or repeated keyword.
    (
        "reducer",
        (),
        {"state": 1, "x": 2},
        "reducer() takes exactly 2 positional arguments (1 given)",
        41,
    ),
    ("reducer", (1,), {"state": 2}, "reducer() takes exactly 2 positional arguments (1 given)", 41),
    (
        "reducer",
        (1,),
        {"x": 3, "state": 2},
        "reducer() takes exactly 2 positional arguments (1 given)",
        41,
    ),
    (
        "reducer",
        (1, 2),
        {"state": 3},
        "reducer() got multiple values for keyword argument 'state'",
        41,
    ),
    (
        "reducer",
        (1,),
        {"action": 2, "state": 3},
        "reducer() got multiple values for keyword argument 'state'",
        41,
    ),
    ("reducer", (1, 2), {"x": 3}, "reducer() got an unexpected keyword argument 'x'", 41),
    # The keywords that bind nothing are told in the order of the call.
    (
        "reducer",
        (1, 2),
        {"state": 3, "x": 4},
        "reducer() got multiple values for keyword argument 'state'",
        41,
    ),
    (
        "reducer",
        (1, 2),
        {"x": 4, "state": 3},
        "reducer() got an unexpected keyword argument 'x'",
        41,
    ),
    (
        "reducer",
        (1,),
        {"action": 2, "x": 3},
        "reducer() got an unexpected keyword argument 'x'",
        41,
    ),
    # No-argument functions add no entry; the keyword test comes first.
    ("useRouter", (1,), {}, "useRouter() takes no arguments (1 given)", None),
    ("useRouter", (), {"x": 1}, "useRouter() takes no keyword arguments", None),
    ("useRouter", (1,), {"x": 1}, "useRouter() takes no keyword arguments", None),
    ("useRouter", (1, 2), {"x": 1}, "useRouter() takes no keyword arguments", None),
    ("useLocation", (1, 2), {}, "useLocation() takes no arguments (2 given)", None),
    ("useSearchParams", (), {"x": 1}, "useSearchParams() takes no keyword arguments", None),
    (
        "update_location",
        (),
        {},
        "update_location() takes exactly 1 positional argument (0 given)",
        103,
    ),
    (
        "update_location",
        (1, 2),
        {},
        "update_location() takes exactly 1 positional argument (2 given)",
        103,
    ),
    ("update_params", (), {}, "update_params() takes exactly 1 positional argument (0 given)", 107),
    (
        "update_params",
        (),
        {"x": 1},
        "update_params() takes exactly 1 positional argument (0 given)",
        107,
    ),
    (
        "update_params",
        (1,),
        {"params": 2},
        "update_params() got multiple values for keyword argument 'params'",
        107,
    ),
    (
        "update_params",
        (),
        {"params": 1, "x": 2},
        "update_params() got an unexpected keyword argument 'x'",
        107,
    ),
    ("lambda", (1, 2), {}, "lambda() takes exactly 1 positional argument (2 given)", 103),
    ("lambda1", (), {}, "lambda1() takes exactly 1 positional argument (0 given)", 107),
    ("lambda1", (), {"x": 1}, "lambda1() takes exactly 1 positional argument (0 given)", 107),
    # Through an instance the instance is counted.
    ("route.push", (), {}, "push() takes exactly 2 positional arguments (1 given)", 76),
    (
        "route.push",
        (),
        {"where": "/x"},
        "push() takes exactly 2 positional arguments (1 given)",
        76,
    ),
    (
        "route.push",
        ("/l?a=1",),
        {"self": 1},
        "push() got multiple values for keyword argument 'self'",
        76,
    ),
    ("Route.push", (), {}, "push() takes exactly 2 positional arguments (0 given)", 76),
    ("route.replace", (1, 2), {}, "replace() takes exactly 2 positional arguments (3 given)", 84),
    (
        "route.to",
        (),
        {"location": 1, "self": 2},
        "to() got multiple values for keyword argument 'self'",
        86,
    ),
    ("Route", (1,), {}, "__init__() takes exactly 1 positional argument (2 given)", 74),
    ("alpha", (), {}, "alpha() takes exactly 2 positional arguments (0 given)", 12),
    ("alpha", (1,), {}, "alpha() takes exactly 2 positional arguments (1 given)", 12),
    ("alpha", (1, 2, 3), {}, "alpha() takes exactly 2 positional arguments (3 given)", 12),
    ("alpha", (), {"color": "red"}, "alpha() takes exactly 2 positional arguments (1 given)", 12),
    # A missing parameter is told before the stray keyword that was meant for it.
    (
        "alpha",
        ("red",),
        {"color": "red"},
        "alpha() takes exactly 2 positional arguments (1 given)",
        12,
    ),
    (
        "alpha",
        ("red", 0.5),
        {"color": "red"},
        "alpha() got multiple values for keyword argument 'color'",
        12,
    ),
    ("alpha", ("red", 0.5), {"x": 1}, "alpha() got an unexpected keyword argument 'x'", 12),
    ("FillGauge.__init__", (), {}, "__init__() takes at least 1 positional argument (0 given)", 19),
    (
        "FillGauge.__init__",
        (),
        {"key": None},
        "__init__() takes at least 1 positional argument (0 given)",
        19,
    ),
    (
        "FillGauge.__init__",
        (INSTANCE, 1, 2, 3, 4),
        {},
        "__init__() takes at most 4 positional arguments (5 given)",
        19,
    ),
    (
        "FillGauge.__init__",
        (INSTANCE,),
        {"value": 1.0, "bogus": 2},
        "__init__() got an unexpected keyword argument 'bogus'",
        19,
    ),
    (
        "FillGauge.__init__",
        (),
        {"self": INSTANCE, "bogus": 2},
        "__init__() got an unexpected keyword argument 'bogus'",
        19,
    ),
    (
        "FillGauge.__init__",
        (INSTANCE, None),
        {"key": None},
        "__init__() got multiple values for keyword argument 'key'",
        19,
    ),
    (
        "FillGauge.__init__",
        (INSTANCE, None, "default", 1.0),
        {"value": 2.0},
        "__init__() got multiple values for keyword argument 'value'",
        19,
    ),
    (
        "FillGauge",
        (1, 2, 3, 4),
        {},
        "__init__() takes at most 4 positional arguments (5 given)",
        19,
    ),
    ("FillGauge", (), {"bogus": 1}, "__init__() got an unexpected keyword argument 'bogus'", 19),
    (
        "FillGauge",
        (None,),
        {"key": None},
        "__init__() got multiple values for keyword argument 'key'",
        19,
    ),
    (
        "FillGauge.update_progress",
        (),
        {},
        "update_progress() takes exactly 1 positional argument (0 given)",
        53,
    ),
    (
        "gauge.update_progress",
        (1,),
        {},
        "update_progress() takes exactly 1 positional argument (2 given)",
        53,
    ),
    ("gauge.paintEvent", (), {}, "paintEvent() takes exactly 2 positional arguments (1 given)", 61),
    # The str parameters are tested after binding, in parameter order; a subclass is refused.
    typed({"key": 1}, "Argument 'key' has incorrect type (expected str, got int)"),
    typed({"key": b"k"}, "Argument 'key' has incorrect type (expected str, got bytes)"),
    typed({"key": StrSub("k")}, "Argument 'key' has incorrect type (expected str, got StrSub)"),
    typed({"color": None}, "Argument 'color' has incorrect type (expected str, got NoneType)"),
    typed(
        {"color": StrSub("primary")},
        "Argument 'color' has incorrect type (expected str, got StrSub)",
    ),
    typed({"color": 1}, "Argument 'color' has incorrect type (expected str, got int)"),
    typed({"key": 1, "color": None}, "Argument 'key' has incorrect type (expected str, got int)"),
]


@pytest.mark.parametrize(
    "which, args, kwargs, message, line",
    BINDING_ERRORS,
    ids=[f"{row[0]}-{i}" for i, row in enumerate(BINDING_ERRORS)],
)
def test_binding_errors(store, gauge, theme_calls, which, args, kwargs, message, line):
    get, place = PLACES[which]
    f = get(gauge)
    progress = gauge.progress
    with pytest.raises(TypeError) as info:
        f(*args, **kwargs)
    assert str(info.value) == message
    assert entries(info.value) == ([] if line is None else [(place, line)])
    # Refused before the body: nothing dispatched, no theme asked for, no progress stored.
    assert store.actions == [] and theme_calls == [] and gauge.progress == progress


def vectorcall(fn, args, kwnames, kwvalues):
    """Call through the vectorcall protocol, which lets keyword names be any object."""
    impl = ctypes.pythonapi.PyObject_Vectorcall
    impl.restype = ctypes.py_object
    impl.argtypes = [
        ctypes.py_object,
        ctypes.POINTER(ctypes.py_object),
        ctypes.c_size_t,
        ctypes.py_object,
    ]
    items = (ctypes.py_object * max(1, len(args) + len(kwvalues)))(*args, *kwvalues)
    return impl(fn, items, len(args), kwnames)


@pytest.mark.parametrize(
    "args, kwnames, message",
    [
        ((1, 2), (1,), "reducer() keywords must be strings"),
        ((1,), ("action", 1), "reducer() keywords must be strings"),
        ((1, 2), (1, "x"), "reducer() keywords must be strings"),
        ((1, 2), ("x", 1), "reducer() got an unexpected keyword argument 'x'"),
        ((), ("state", 1), "reducer() takes exactly 2 positional arguments (1 given)"),
    ],
)
def test_keyword_names_that_are_not_strings(args, kwnames, message):
    # Python's own call syntax refuses such names before any call; vectorcall does not.
    if not hasattr(ctypes, "pythonapi"):
        pytest.skip("no access to the interpreter's C API")
    with pytest.raises(TypeError) as info:
        vectorcall(wl.reducer, args, kwnames, tuple(range(len(kwnames))))
    assert str(info.value) == message
    assert entries(info.value) == [(WL + ".reducer", 41)]
    state = object()
    assert vectorcall(wl.reducer, (state, 1), (), ()) is state


@pytest.mark.parametrize(
    "get, call, message, entry",
    [
        (
            lambda: wl.reducer,
            lambda f: f(),
            "reducer() takes exactly 2 positional arguments (0 given)",
            (WL + ".reducer", 41),
        ),
        (
            lambda: fg.alpha,
            lambda f: f(1),
            "alpha() takes exactly 2 positional arguments (1 given)",
            (FG + ".alpha", 12),
        ),
    ],
    ids=["reducer", "alpha"],
)
def test_an_assigned_name_shows_but_messages_keep_the_def_name(
    monkeypatch, get, call, message, entry
):
    f = get()
    monkeypatch.setattr(f, "__name__", "renamed")
    assert f.__name__ == "renamed"
    with pytest.raises(TypeError) as info:
        call(f)
    assert str(info.value) == message
    assert entries(info.value) == [entry]


def test_assigned_defaults_show_but_do_not_bind(monkeypatch, gauges):
    monkeypatch.setattr(wl.reducer, "__defaults__", (1, 2))
    assert wl.reducer.__defaults__ == (1, 2)
    with pytest.raises(TypeError) as info:
        wl.reducer()
    assert str(info.value) == "reducer() takes exactly 2 positional arguments (0 given)"
    assert entries(info.value) == [(WL + ".reducer", 41)]

    init = fg.FillGauge.__init__
    monkeypatch.setattr(init, "__defaults__", ("key", "primary", 50.0))
    assert init.__defaults__ == ("key", "primary", 50.0)
    gauge = gauges()
    assert gauge.progress == 0.0
    assert gauge.value_color == useTheme().palette.text.secondary

    monkeypatch.setattr(init, "__defaults__", None)
    assert init.__defaults__ is None
    with pytest.raises(TypeError) as info:
        init()
    assert str(info.value) == "__init__() takes at least 1 positional argument (0 given)"
    assert entries(info.value) == [(FG + ".FillGauge.__init__", 19)]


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
def test_fill_gauge_binds_defaults_and_keywords(gauges, args, kwargs, progress, color):
    gauge = gauges(*args, **kwargs)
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
    assert [
        (x is expected, y is expected) for (x, y), (_, expected) in zip(seen, steps, strict=True)
    ] == [(True, True)] * len(steps)


@pytest.mark.parametrize(
    "module, name, call, place, line",
    [
        (wl, "location", lambda: wl.useLocation(), WL + ".useLocation", 101),
        (fg, "QColor", lambda: fg.alpha("red", 0.5), FG + ".alpha", 14),
    ],
    ids=["wayline", "fillgauge"],
)
def test_global_in_neither_namespace_is_a_name_error(monkeypatch, module, name, call, place, line):
    monkeypatch.delattr(module, name)
    assert not hasattr(builtins, name)
    with pytest.raises(NameError) as info:
        call()
    assert str(info.value) == f"name '{name}' is not defined"
    # In the module's file, run in the module's namespace.
    assert entries(info.value, globals=module.__dict__) == [(place, line)]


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
    code = "from child import frame_functions\nframe_functions.recursion_through_native_calls()\n"
    assert fresh.json(code) == ["RecursionError", "RecursionError", "/after"]
