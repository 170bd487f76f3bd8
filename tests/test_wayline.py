"""wendle.hooks.wayline in use: state and actions, the reducer, the navigator and the hooks."""

import builtins
import dataclasses
import functools
import sys
import types

import pytest

import wendle.hooks.wayline as w
from wendle.immutable import Immutable
from wendle.redux import BaseAction

import tracebacks
from modules import WAYLINE
from standins import RecordingStore
from twins import TWINS, outcome

MOD = WAYLINE
REDUCER = MOD + ".reducer"
ROUTE = MOD + ".useRouter.Route"
PUSH = ROUTE + ".push"

raw_update_location = w.update_location.__wrapped__
raw_update_params = w.update_params.__wrapped__


# Every entry here comes from the module loaded above, run in its namespace.
entries = functools.partial(tracebacks.entries, globals=vars(w))


def side_by_side(twin, method, location):
    """The same navigation by the module and by its twin: what each returned or raised (type,
    message, and the line the failure is reported at)."""
    native = outcome(lambda: getattr(w.useRouter(), method)(location), tracebacks.SOURCES[MOD])
    plain = outcome(lambda: getattr(twin.useRouter(), method)(location), str(TWINS[MOD]))
    return native, plain


def dispatched(recorder):
    """What a recording store was handed, by action class name and fields."""
    return [(type(a).__name__, dataclasses.asdict(a)) for a in recorder.actions]


def raises(exc_type, fn, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        fn(*args, **kwargs)
    return info.value


@pytest.fixture
def router_state():
    """Navigate the real router store freely; its state is dispatched back afterwards."""
    before = w.router_store._state
    yield before
    w.router_store.dispatch(w.UpdateCurrentLocationAction(currentLocation=before.currentLocation))
    w.router_store.dispatch(w.UpdatePushParamsAction(params=before.params))
    assert w.router_store._state == before


# --- state record and actions ---------------------------------------------------------------


def test_state_record_and_action_classes():
    assert w.InitialState.__bases__ == (Immutable,)
    assert w.UpdateCurrentLocationAction.__bases__ == (BaseAction,)
    assert w.UpdatePushParamsAction.__bases__ == (BaseAction,)
    for cls in (w.InitialState, w.UpdateCurrentLocationAction, w.UpdatePushParamsAction):
        assert cls.__module__ == MOD
        assert cls.__qualname__ == cls.__name__
    assert list(w.InitialState.__annotations__.items()) == [
        ("currentLocation", "Optional[str]"),
        ("params", "Optional[dict]"),
    ]
    assert w.UpdateCurrentLocationAction.__annotations__ == {"currentLocation": "Optional[str]"}
    assert w.UpdatePushParamsAction.__annotations__ == {"params": "Optional[dict]"}
    fields = dataclasses.fields(w.InitialState)
    assert [f.name for f in fields] == ["currentLocation", "params"]
    assert fields[1].default_factory is dict

    a, b = w.InitialState(), w.InitialState()
    assert (a.currentLocation, a.params) == ("", {})
    assert a.params is not b.params
    assert w.UpdateCurrentLocationAction().currentLocation == ""
    with pytest.raises(TypeError, match="params"):
        w.UpdatePushParamsAction()
    assert w.UpdatePushParamsAction(params={"a": "1"}).params == {"a": "1"}


# --- reducer --------------------------------------------------------------------------------


class Plain:
    """A state that is not a dataclass."""


@pytest.mark.parametrize(
    "action",
    [
        w.UpdateCurrentLocationAction(currentLocation="/ignored"),
        w.UpdatePushParamsAction(params={"ignored": "1"}),
        BaseAction(),
        None,
        1,
    ],
    ids=["location", "params", "base", "None", "int"],
)
def test_reducer_without_state_starts_afresh(action):
    first, second = w.reducer(None, action), w.reducer(None, action)
    assert type(first) is w.InitialState
    assert first == w.InitialState()
    assert first is not second and first.params is not second.params


def test_reducer_applies_a_location_action_to_a_copy():
    s = w.InitialState(currentLocation="/old", params={"k": "v"})
    r = w.reducer(s, w.UpdateCurrentLocationAction(currentLocation="/a"))
    assert type(r) is w.InitialState and r is not s
    assert r.currentLocation == "/a" and r.params is s.params
    assert s.currentLocation == "/old"
    # Any value is stored as it is.
    odd = object()
    assert w.reducer(s, w.UpdateCurrentLocationAction(currentLocation=odd)).currentLocation is odd


def test_reducer_applies_a_params_action_with_the_very_dict():
    s = w.InitialState(currentLocation="/here", params={"old": "1"})
    d = {"new": "2"}
    r = w.reducer(s, w.UpdatePushParamsAction(params=d))
    assert r.params is d and r.currentLocation == "/here"
    assert s.params == {"old": "1"}


class PushSubclass(w.UpdatePushParamsAction):
    pass


class BothActions(w.UpdateCurrentLocationAction, w.UpdatePushParamsAction):
    pass


def test_reducer_honours_subclasses_and_checks_location_first():
    s = w.InitialState(currentLocation="/s", params={"s": "1"})
    d = {"sub": "1"}
    assert w.reducer(s, PushSubclass(params=d)).params is d
    r = w.reducer(s, BothActions(currentLocation="/both", params={"x": "1"}))
    assert r.currentLocation == "/both" and r.params is s.params


@pytest.mark.parametrize("action", [BaseAction(), None, 1, "x", w.InitialState()])
def test_reducer_returns_the_state_itself_for_other_actions(action):
    s = w.InitialState()
    assert w.reducer(s, action) is s
    assert w.reducer(state=s, action=action) is s
    assert w.reducer(action=action, state=s) is s


def test_reducer_by_keyword_applies_actions():
    s = w.InitialState()
    assert w.reducer(
        state=s, action=w.UpdateCurrentLocationAction(currentLocation="/k")
    ) == w.InitialState(currentLocation="/k", params=s.params)
    assert w.reducer(action=None, state=None) == w.InitialState()


def test_reducer_with_a_state_that_is_not_a_dataclass():
    s = Plain()
    assert w.reducer(s, BaseAction()) is s
    assert w.reducer(0, None) == 0  # a false state is not "no state"
    exc = raises(TypeError, w.reducer, s, w.UpdateCurrentLocationAction(currentLocation="/a"))
    assert entries(exc) == [(REDUCER, 50)]
    exc = raises(TypeError, w.reducer, s, w.UpdatePushParamsAction(params={}))
    assert entries(exc) == [(REDUCER, 56)]


# The same reductions by the module's reducer and by its twin's, each on its own classes.
REDUCTIONS = {
    "no state": (lambda m: None, lambda m: m.UpdateCurrentLocationAction(currentLocation="/a")),
    "location": (
        lambda m: m.InitialState(params={"k": "v"}),
        lambda m: m.UpdateCurrentLocationAction(currentLocation="/a"),
    ),
    "params": (
        lambda m: m.InitialState(currentLocation="/h"),
        lambda m: m.UpdatePushParamsAction(params={"n": "1"}),
    ),
    "other action": (lambda m: m.InitialState(), lambda m: BaseAction()),
    "false state": (lambda m: 0, lambda m: None),
    "not a dataclass, location": (
        lambda m: Plain(),
        lambda m: m.UpdateCurrentLocationAction(currentLocation="/a"),
    ),
    "not a dataclass, params": (lambda m: Plain(), lambda m: m.UpdatePushParamsAction(params={})),
}


def comparable(result):
    """An outcome with a returned record shown by its class name and fields."""
    if result[0] == "returned" and dataclasses.is_dataclass(result[1]):
        return ("returned", type(result[1]).__name__, dataclasses.asdict(result[1]))
    return result


@pytest.mark.parametrize("case", REDUCTIONS)
def test_reducer_beside_its_twin(wayline_twin, case):
    make_state, make_action = REDUCTIONS[case]
    native = outcome(lambda: w.reducer(make_state(w), make_action(w)), tracebacks.SOURCES[MOD])
    plain = outcome(
        lambda: wayline_twin.reducer(make_state(wayline_twin), make_action(wayline_twin)),
        str(TWINS[MOD]),
    )
    assert comparable(native) == comparable(plain)


class MatchAll(type):
    def __instancecheck__(cls, obj):
        return True


class Anything(metaclass=MatchAll):
    pass


class Refuses(type):
    def __instancecheck__(cls, obj):
        raise LookupError("instance check")


class Refusing(metaclass=Refuses):
    pass


def test_reducer_uses_the_instance_check_protocol(monkeypatch):
    s = w.InitialState()
    monkeypatch.setattr(w, "UpdateCurrentLocationAction", Anything)
    assert w.reducer(s, types.SimpleNamespace(currentLocation="/m")).currentLocation == "/m"
    exc = raises(AttributeError, w.reducer, s, object())
    assert entries(exc) == [(REDUCER, 52)]
    monkeypatch.setattr(w, "UpdateCurrentLocationAction", Refusing)
    assert entries(raises(LookupError, w.reducer, s, None)) == [(REDUCER, 49)]

    monkeypatch.undo()
    monkeypatch.setattr(w, "UpdatePushParamsAction", Anything)
    assert w.reducer(s, types.SimpleNamespace(params={"m": "1"})).params == {"m": "1"}
    assert entries(raises(AttributeError, w.reducer, s, object())) == [(REDUCER, 58)]
    monkeypatch.setattr(w, "UpdatePushParamsAction", Refusing)
    assert entries(raises(LookupError, w.reducer, s, None)) == [(REDUCER, 55)]


LOCATION_ACTION = w.UpdateCurrentLocationAction(currentLocation="/a")
PARAMS_ACTION = w.UpdatePushParamsAction(params={"a": "1"})


@pytest.mark.parametrize(
    "name, state, action, line",
    [
        ("InitialState", None, None, 46),
        ("UpdateCurrentLocationAction", Plain(), None, 49),
        ("replace", Plain(), LOCATION_ACTION, 50),
        ("UpdatePushParamsAction", Plain(), None, 55),
        ("replace", Plain(), PARAMS_ACTION, 56),
    ],
)
def test_reducer_without_its_globals(monkeypatch, name, state, action, line):
    monkeypatch.delattr(w, name)
    exc = raises(NameError, w.reducer, state, action)
    assert str(exc) == f"name '{name}' is not defined"
    assert entries(exc) == [(REDUCER, line)]


def test_reducer_uses_rebound_globals(monkeypatch):
    calls = []

    def stand_in(*args, **kwargs):
        calls.append((args, kwargs))
        return "rebound"

    s = w.InitialState()
    monkeypatch.setattr(w, "InitialState", stand_in)
    monkeypatch.setattr(w, "replace", stand_in)
    assert w.reducer(None, LOCATION_ACTION) == "rebound"
    assert w.reducer(s, LOCATION_ACTION) == "rebound"
    assert w.reducer(s, PARAMS_ACTION) == "rebound"
    assert calls == [
        ((), {}),
        ((s,), {"currentLocation": "/a"}),
        ((s,), {"params": PARAMS_ACTION.params}),
    ]
    assert calls[2][1]["params"] is PARAMS_ACTION.params


def test_reducer_with_a_class_global_that_is_not_a_class(monkeypatch):
    monkeypatch.setattr(w, "UpdateCurrentLocationAction", "not a class")
    exc = raises(TypeError, w.reducer, w.InitialState(), None)
    assert "isinstance() arg 2 must be a type" in str(exc)
    assert entries(exc) == [(REDUCER, 49)]


# --- the navigator --------------------------------------------------------------------------


def test_each_use_router_makes_a_new_route_class():
    a, b = w.useRouter(), w.useRouter()
    A, B = type(a), type(b)
    assert A is not B and A.__name__ == B.__name__ == "Route"
    assert not isinstance(a, B) and not isinstance(b, A)
    assert A.__qualname__ == "useRouter.<locals>.Route" and A.__module__ == MOD
    assert A.__doc__ is None and A.__bases__ == (object,) and type(A) is type
    assert list(A.__dict__)[:5] == ["__module__", "__init__", "push", "replace", "to"]
    assert a.__dict__ == {"location": w.location}
    assert type(a)().location is None


def test_navigator_carries_the_location_holder_of_the_moment(monkeypatch):
    assert w.useRouter().location is w.location
    holder = object()
    monkeypatch.setattr(w, "location", holder)
    assert w.useRouter().location is holder


PUSHED = [
    ("/users?page=2&&sort=asc", [("page", "2"), ("sort", "asc")]),
    ("?a=1", [("a", "1")]),
    ("/l?a=1&b=2", [("a", "1&b")]),
    ("/l?x=1=2", [("x", "1")]),
    ("/l?a=1?b=2", [("a", "1")]),
    ("/l?a=1&&a=2", [("a", "2")]),
    ("/l?a=1&&b=2&&a=3", [("a", "3"), ("b", "2")]),
    ("/l?=v&&k=", [("", "v"), ("k", "")]),
    ("/l?q=a%20b+c&& k = v ", [("q", "a%20b+c"), (" k ", " v ")]),
    ("/é?ключ=значение", [("ключ", "значение")]),
]


@pytest.mark.parametrize("location, items", PUSHED, ids=[p[0] for p in PUSHED])
def test_push_reads_the_query_into_params(store, twin_store, wayline_twin, location, items):
    assert w.useRouter().push(location) is None
    [action] = store.actions
    assert type(action) is w.UpdatePushParamsAction
    assert type(action.params) is dict and list(action.params.items()) == items
    native, plain = side_by_side(wayline_twin, "push", location)
    assert native == plain == ("returned", None)
    assert dispatched(store) == dispatched(twin_store) * 2
    assert [list(a.params.items()) for a in twin_store.actions] == [items]


def test_push_hands_over_the_dict_it_built(store, monkeypatch):
    made = []
    real = w.UpdatePushParamsAction

    def action(*args, **kwargs):
        made.append((args, kwargs))
        return real(**kwargs)

    monkeypatch.setattr(w, "UpdatePushParamsAction", action)
    w.useRouter().push(location="/l?a=1")
    [(args, kwargs)] = made
    assert args == () and list(kwargs) == ["params"]
    [dispatched] = store.actions
    assert dispatched.params is kwargs["params"]


@pytest.mark.parametrize(
    "location, line",
    [
        ("/home", 78),
        ("", 78),
        ("/home?", 82),
        ("/l?flag", 82),
        ("/l?a=1&&", 82),
        ("/l?&&&&a=1", 82),
        ("/l?a=1&&b", 82),
    ],
)
def test_push_without_a_readable_query_dispatches_nothing(
    store, twin_store, wayline_twin, location, line
):
    exc = raises(IndexError, w.useRouter().push, location)
    assert str(exc) == "list index out of range"
    assert entries(exc) == [(PUSH, line)]
    assert store.actions == []
    native, plain = side_by_side(wayline_twin, "push", location)
    assert native == plain == ("raised", IndexError, "list index out of range", line)
    assert twin_store.actions == []


@pytest.mark.parametrize(
    "call, raised",
    [(lambda: w.useRouter().push("/home"), IndexError), (lambda: w.reducer(1), TypeError)],
    ids=["push's IndexError", "a binding error"],
)
def test_the_frames_own_errors_chain_the_exception_being_handled(call, raised):
    handled = KeyError("handled")
    try:
        raise handled
    except KeyError:
        exc = raises(raised, call)
    assert exc.__context__ is handled and exc.__cause__ is None
    assert raises(raised, call).__context__ is None


class Splits:
    """A location-like object whose split gives back what it is told, recording each call."""

    def __init__(self, *results):
        self.results = list(results)
        self.calls = []

    def split(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        result = self.results.pop(0) if len(self.results) > 1 else self.results[0]
        if isinstance(result, BaseException):
            raise result
        return result


def test_push_splits_through_the_objects_own_methods(store):
    pair = Splits(["k1", "v1"], ["k2", "v2"])
    query = Splits([pair])
    location = Splits(("before", query, "after"))
    w.useRouter().push(location)
    assert location.calls == [(("?",), {})]
    assert query.calls == [(("&&",), {})]
    # Two splits per pair: the key comes from the first, the value from the second.
    assert pair.calls == [(("=",), {}), (("=",), {})]
    [action] = store.actions
    assert action.params == {"k1": "v2"}
    # Item 1 is taken by subscription, whatever the split result is.
    w.useRouter().push(Splits({1: "a=b"}))
    assert store.actions[-1].params == {"a": "b"}


def failing_pairs():
    yield "a=1"
    raise LookupError("pairs")


class NoDispatch:
    pass


@pytest.mark.parametrize(
    "location, exc_type, line",
    [
        (None, AttributeError, 78),
        (5, AttributeError, 78),
        (Splits(LookupError("split")), LookupError, 78),
        (Splits([]), IndexError, 78),
        (Splits(["", Splits(LookupError("query"))]), LookupError, 79),
        (Splits(["", Splits(5)]), TypeError, 81),
        (Splits(["", Splits(failing_pairs())]), LookupError, 81),
        (Splits(["", Splits([Splits(LookupError("pair"))])]), LookupError, 82),
        (Splits(["", Splits([Splits([[], "v"])])]), TypeError, 82),
        (Splits(["", Splits([Splits(["k"])])]), IndexError, 82),
    ],
    ids=[
        "None",
        "int",
        "split raises",
        "split empty",
        "query split raises",
        "pairs not iterable",
        "pairs iteration raises",
        "pair split raises",
        "unhashable key",
        "pair without value",
    ],
)
def test_push_with_hostile_input_dispatches_nothing(store, location, exc_type, line):
    exc = raises(exc_type, w.useRouter().push, location)
    assert entries(exc) == [(PUSH, line)]
    assert store.actions == []


def test_push_dispatch_target_problems(monkeypatch):
    nav = w.useRouter()
    monkeypatch.setattr(w, "router_store", NoDispatch())
    # The query is read before the store is touched.
    assert entries(raises(IndexError, nav.push, "/home")) == [(PUSH, 78)]
    exc = raises(AttributeError, nav.push, "/l?a=1")
    assert "dispatch" in str(exc) and entries(exc) == [(PUSH, 83)]

    recorder = RecordingStore()
    monkeypatch.setattr(w, "router_store", recorder)
    monkeypatch.setattr(w, "UpdatePushParamsAction", 5)
    exc = raises(TypeError, nav.push, "/l?a=1")
    assert "not callable" in str(exc) and entries(exc) == [(PUSH, 83)]
    monkeypatch.delattr(w, "UpdatePushParamsAction")
    exc = raises(NameError, nav.push, "/l?a=1")
    assert str(exc) == "name 'UpdatePushParamsAction' is not defined"
    assert recorder.actions == []


class Formats:
    def __init__(self, result):
        self.result = result
        self.specs = []

    def __format__(self, spec):
        self.specs.append(spec)
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result

    def __str__(self):
        return "from __str__"


@pytest.mark.parametrize(
    "location, expected",
    [
        ("/home", "replace//:/home"),
        (5, "replace//:5"),
        (None, "replace//:None"),
        ("", "replace//:"),
        (Formats("from __format__"), "replace//:from __format__"),
    ],
    ids=["str", "int", "None", "empty", "__format__"],
)
def test_replace_marks_the_location(store, twin_store, wayline_twin, location, expected):
    assert w.useRouter().replace(location) is None
    [action] = store.actions
    assert type(action) is w.UpdateCurrentLocationAction
    assert action.currentLocation == expected and type(action.currentLocation) is str
    if isinstance(location, Formats):
        assert location.specs == [""]
    native, plain = side_by_side(wayline_twin, "replace", location)
    assert native == plain == ("returned", None)
    assert dispatched(store) == dispatched(twin_store) * 2


@pytest.mark.parametrize("result, exc_type", [(LookupError("format"), LookupError), (5, TypeError)])
def test_replace_with_a_failing_format_dispatches_nothing(store, result, exc_type):
    exc = raises(exc_type, w.useRouter().replace, Formats(result))
    assert entries(exc) == [(ROUTE + ".replace", 85)]
    assert store.actions == []


@pytest.mark.parametrize("location", ["/home", None, 5, object(), ""])
def test_to_sets_the_location_unchanged(store, location):
    nav = w.useRouter()
    assert nav.to(location) is None
    assert type(nav).to(self=nav, location=location) is None
    assert [type(a) for a in store.actions] == [w.UpdateCurrentLocationAction] * 2
    assert all(a.currentLocation is location for a in store.actions)


@pytest.mark.parametrize(
    "method, line",
    [("push", 83), ("replace", 85), ("to", 87)],
)
def test_navigation_looks_up_the_store_at_each_call(monkeypatch, method, line):
    nav = w.useRouter()
    first, second = RecordingStore(), RecordingStore()
    monkeypatch.setattr(w, "router_store", first)
    getattr(nav, method)("/l?a=1")
    monkeypatch.setattr(w, "router_store", second)
    getattr(nav, method)("/l?a=2")
    assert (len(first.actions), len(second.actions)) == (1, 1)

    monkeypatch.delattr(w, "router_store")
    exc = raises(NameError, getattr(nav, method), "/l?a=1")
    assert str(exc) == "name 'router_store' is not defined"
    assert entries(exc) == [(f"{ROUTE}.{method}", line)]


@pytest.mark.parametrize("method, line", [("replace", 85), ("to", 87)])
def test_location_methods_fetch_dispatch_before_building_the_action(monkeypatch, method, line):
    nav = w.useRouter()
    monkeypatch.delattr(w, "UpdateCurrentLocationAction")
    monkeypatch.setattr(w, "router_store", NoDispatch())
    exc = raises(AttributeError, getattr(nav, method), Formats(LookupError("too early")))
    assert entries(exc) == [(f"{ROUTE}.{method}", line)]
    monkeypatch.setattr(w, "router_store", RecordingStore())
    exc = raises(NameError, getattr(nav, method), Formats(LookupError("too early")))
    assert str(exc) == "name 'UpdateCurrentLocationAction' is not defined"
    monkeypatch.setattr(w, "UpdateCurrentLocationAction", None, raising=False)
    exc = raises(TypeError, getattr(nav, method), "/x")
    assert "not callable" in str(exc) and entries(exc) == [(f"{ROUTE}.{method}", line)]
    assert w.router_store.actions == []


class Other:
    pass


class NewGivesOther:
    def __new__(cls, **kwargs):
        return Other()

    def __init__(self, **kwargs):
        raise AssertionError("not an instance of the class: not initialised")


class Sub:
    def __init__(self, **kwargs):
        self.kwargs = ("sub", kwargs)


class NewGivesSub:
    def __new__(cls, **kwargs):
        return object.__new__(Sub)

    def __init__(self, **kwargs):
        raise AssertionError("the instance's own class initialises it")


class Keywords:
    def __init__(self, **kwargs):
        self.kwargs = kwargs


class InitFails:
    def __init__(self, **kwargs):
        raise LookupError("init")


class NewFails:
    def __new__(cls, **kwargs):
        raise LookupError("new")


class Called(type):
    def __call__(cls, **kwargs):
        return ("metaclass call", kwargs)


class ByMetaclass(metaclass=Called):
    pass


class InitReturns:
    def __init__(self, **kwargs):
        return 1


@pytest.mark.parametrize(
    "cls",
    [
        NewGivesOther,
        NewGivesSub,
        Keywords,
        InitFails,
        NewFails,
        ByMetaclass,
        InitReturns,
        type(sys.flags),
        dict,
    ],
    ids=lambda c: c.__name__,
)
def test_action_class_is_called_as_python_calls_it(monkeypatch, cls):
    """The action's class through each step of a class call: __new__, then __init__ of an
    instance of the class, keywords as a dict, a metaclass's own __call__, the errors."""
    store = RecordingStore()
    monkeypatch.setattr(w, "router_store", store)
    monkeypatch.setattr(w, "UpdateCurrentLocationAction", cls)
    try:
        expected = cls(currentLocation="/a")
    except Exception as exc:
        got = raises(type(exc), w.useRouter().to, "/a")
        assert str(got) == str(exc) and entries(got) == [(ROUTE + ".to", 87)]
        assert store.actions == []
        return
    w.useRouter().to("/a")
    [action] = store.actions

    def shape(a):
        return type(a), vars(a) if hasattr(a, "__dict__") else a

    assert shape(action) == shape(expected)


def test_action_constructor_and_dispatch_errors_pass_through(monkeypatch):
    class Exploding:
        def dispatch(self, action):
            raise LookupError("dispatch")

    nav = w.useRouter()
    monkeypatch.setattr(w, "router_store", Exploding())
    for method, location, line in [("push", "/l?a=1", 83), ("replace", "/x", 85), ("to", "/x", 87)]:
        exc = raises(LookupError, getattr(nav, method), location)
        assert entries(exc) == [(f"{ROUTE}.{method}", line)]


# --- hooks and update functions -------------------------------------------------------------


@pytest.mark.parametrize(
    "hook, name, line", [(w.useLocation, "location", 101), (w.useSearchParams, "params", 96)]
)
def test_hooks_hand_out_the_module_global(monkeypatch, hook, name, line):
    holder = getattr(w, name)
    assert hook() is holder and hook() is holder
    replacement = object()
    monkeypatch.setattr(w, name, replacement)
    assert hook() is replacement

    monkeypatch.delattr(w, name)
    exc = raises(NameError, hook)
    assert str(exc) == f"name '{name}' is not defined"
    assert entries(exc) == [(f"{MOD}.{hook.__name__}", line)]
    # With the module attribute gone, a builtin of that name is found.
    from_builtins = object()
    monkeypatch.setattr(builtins, name, from_builtins, raising=False)
    assert hook() is from_builtins
    if name == "location":
        assert w.useRouter().location is from_builtins


def test_use_router_without_a_location_global(monkeypatch):
    monkeypatch.delattr(w, "location")
    exc = raises(NameError, w.useRouter)
    assert str(exc) == "name 'location' is not defined"
    assert entries(exc) == [(MOD + ".useRouter", 89)]


class Setter:
    def __init__(self, result=None):
        self.calls = []
        self.result = result

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


@pytest.mark.parametrize(
    "fn, setter_name, keyword, line",
    [
        (raw_update_location, "setLocation", "currentLocation", 105),
        (raw_update_params, "setParams", "params", 109),
    ],
)
def test_update_functions_feed_the_setter(monkeypatch, fn, setter_name, keyword, line):
    for value in (None, 5, "/x", {"a": "1"}, object()):
        setter = Setter(result="setter result, ignored")
        monkeypatch.setattr(w, setter_name, setter)
        assert fn(value) is None
        assert fn(**{keyword: value}) is None
        assert len(setter.calls) == 2
        assert all(args[0] is value and len(args) == 1 and kw == {} for args, kw in setter.calls)

    monkeypatch.setattr(w, setter_name, Setter(result=LookupError("setter")))
    assert entries(raises(LookupError, fn, 1)) == [(f"{MOD}.{fn.__name__}", line)]
    monkeypatch.delattr(w, setter_name)
    exc = raises(NameError, fn, 1)
    assert str(exc) == f"name '{setter_name}' is not defined"
    assert entries(exc) == [(f"{MOD}.{fn.__name__}", line)]


# --- end to end through the real router store -----------------------------------------------


def test_navigation_reaches_the_value_holders(router_state):
    location, params = w.useLocation(), w.useSearchParams()
    assert location is w.location and params is w.params
    nav = w.useRouter()
    nav.push("/users?page=2&&sort=asc")
    assert w.useSearchParams().value == {"page": "2", "sort": "asc"}
    assert w.useSearchParams().value is w.router_store._state.params
    assert w.router_store._state.currentLocation == router_state.currentLocation
    nav.to("/x")
    assert w.useLocation().value == "/x"
    nav.replace("/home")
    assert w.useLocation().value == "replace//:/home"
    assert w.useSearchParams().value == {"page": "2", "sort": "asc"}
    assert w.useLocation() is location and w.useSearchParams() is params
    assert nav.location is location


def test_reducer_errors_reach_the_navigator_and_leave_the_state(router_state, monkeypatch):
    # router_state comes first so that it restores the store after monkeypatch has undone.
    def broken_replace(*args, **kwargs):
        raise LookupError("replace")

    monkeypatch.setattr(w, "replace", broken_replace)
    exc = raises(LookupError, w.useRouter().push, "/l?a=1")
    assert entries(exc) == [(PUSH, 83), (REDUCER, 56)]
    exc = raises(LookupError, w.useRouter().to, "/y")
    assert entries(exc) == [(ROUTE + ".to", 87), (REDUCER, 50)]
    assert w.router_store._state is router_state
    assert w.useSearchParams().value is router_state.params
