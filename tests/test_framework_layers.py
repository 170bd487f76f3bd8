"""The plain-Python layers: Immutable, the redux store, useState, the theme."""

import dataclasses
import importlib.metadata
import sys
import threading
import time
from typing import Union

import pytest

from wendle.hooks.use_state import useState
from wendle.immutable import Immutable
from wendle.material.styles import useTheme
from wendle.redux import (
    BaseAction,
    BaseEvent,
    CompleteReducerResult,
    FinishAction,
    ReducerResult,
)
from wendle.redux.main import Store

PALETTE_NAMES = ["primary", "secondary", "info", "success", "warning", "error"]


def test_light_imports_pull_in_neither_qt_nor_native_modules(fresh):
    # The version is the installed distribution's, and only reading it loads the metadata reader.
    out = fresh.json("from child import framework_layers\nframework_layers.light_imports()\n")
    assert out == [[], False, importlib.metadata.version("wendle-native")]


# --- Immutable ------------------------------------------------------------


class Point(Immutable):
    x: "int" = 0
    tags: "list[str]" = dataclasses.field(default_factory=list)
    # Never evaluated, so a name that does not exist here is fine.
    note: "Optional[NotDefinedAnywhere]" = None  # noqa: F821


class Point3(Point):
    z: "int"


def test_immutable_defaults_and_independent_factories():
    a, b = Point(), Point()
    assert (a.x, a.tags, a.note) == (0, [], None)
    assert a.tags is not b.tags
    assert [f.type for f in dataclasses.fields(Point)] == [
        "int",
        "list[str]",
        "Optional[NotDefinedAnywhere]",
    ]


def test_immutable_replace_and_frozen():
    p = Point(x=1, tags=["a"])
    q = dataclasses.replace(p, x=2)
    assert (q.x, q.tags, p.x) == (2, ["a"], 1)
    assert q == Point(x=2, tags=["a"])
    with pytest.raises(dataclasses.FrozenInstanceError):
        p.x = 5


def test_immutable_subclass_adds_required_field_after_defaults():
    assert Point3(z=3, x=1) == Point3(x=1, z=3)
    with pytest.raises(TypeError):
        Point3()
    with pytest.raises(TypeError):
        Point(1)  # keyword-only


def test_immutable_built_for_a_module_not_yet_in_sys_modules():
    # How a compiled module creates classes while it is still initialising.
    cls = type(
        "Made",
        (Immutable,),
        {
            "__module__": "wendle._not_loaded_yet",
            "__qualname__": "Made",
            "__annotations__": {"name": "Optional[str]", "count": "ClassVar[int]"},
            "name": None,
            "count": 3,
        },
    )
    assert cls.__module__ == "wendle._not_loaded_yet"
    assert [f.name for f in dataclasses.fields(cls)] == ["name"]
    assert cls().name is None
    assert cls(name="x").name == "x"


# --- actions and reducer results --------------------------------------------


class UpdatePushParamsAction(BaseAction):
    params: "Optional[dict]"  # noqa: F821 (the annotation is text, never evaluated)


class Add(BaseAction):
    amount: "int" = 1


class Noop(BaseAction):
    pass


class AddThenAdd(BaseAction):
    first: "int"
    second: "int"


class Boom(BaseAction):
    pass


class Added(BaseEvent):
    total: "int"


def test_action_fields_are_keyword_arguments():
    params = {}
    action = UpdatePushParamsAction(params=params)
    assert action.params is params
    assert Add().amount == 1 and Add(amount=4).amount == 4
    with pytest.raises(TypeError):
        UpdatePushParamsAction()
    with pytest.raises(TypeError):
        UpdatePushParamsAction({})
    assert isinstance(FinishAction(), BaseAction)


def test_reducer_result_is_a_generic_alias():
    assert (
        ReducerResult[int, BaseAction, BaseEvent]
        == Union[CompleteReducerResult[int, BaseAction, BaseEvent], int]
    )
    result = CompleteReducerResult[int, BaseAction, BaseEvent](state=1)
    assert (result.state, list(result.actions), list(result.events)) == (1, [], [])


# --- Store ------------------------------------------------------------------


def reducer(state, action):
    if isinstance(action, Boom):
        raise RuntimeError("reducer failed")
    total = state or 0
    if isinstance(action, Add):
        return total + action.amount
    if isinstance(action, AddThenAdd):
        return CompleteReducerResult(
            state=total + action.first,
            actions=[Add(amount=action.second)],
            events=[Added(total=total + action.first)],
        )
    return total


@pytest.fixture
def store():
    return Store(reducer)


def test_dispatch_plain_and_complete_results(store):
    assert store._state is None
    store.dispatch(Add(amount=2))
    assert store._state == 2
    seen, events = [], []
    store.autorun(lambda s: s)(seen.append)
    store.subscribe_event(Added, events.append)
    store.dispatch(AddThenAdd(first=10, second=100))
    # Subscribers see the intermediate state before the follow-up runs.
    assert seen == [2, 12, 112]
    assert events == [Added(total=12)]
    assert store._state == 112


def test_autorun_fires_on_change_only(store):
    calls = []

    @store.autorun(lambda s: [s // 10])  # a fresh but equal list most of the time
    def tens(value):
        calls.append(value)

    assert calls == []  # no state yet
    store.dispatch(Add(amount=1))
    store.dispatch(Add(amount=1))
    store.dispatch(Noop())
    store.dispatch(Add(amount=10))
    assert calls == [[0], [1]]

    late = []
    store.autorun(lambda s: s)(late.append)
    assert late == [12]  # immediate call when the store already has a state


def test_autorun_object(store):
    store.dispatch(Add(amount=3))
    calls = []

    def double(value):
        calls.append(value)
        return value * 2

    autorun = store.autorun(lambda s: s)(double)
    assert autorun.__wrapped__ is double
    assert autorun() == 6
    autorun.unsubscribe()
    store.dispatch(Add(amount=1))
    assert calls == [3, 3]


class Incomparable:
    def __eq__(self, other):
        raise ValueError("no comparison")

    __hash__ = object.__hash__


def test_selected_value_with_failing_eq_counts_as_changed(store):
    values = [Incomparable(), Incomparable()]
    seen = []
    store.autorun(lambda s: values[(s or 0) % 2])(seen.append)
    store.dispatch(Add(amount=1))
    store.dispatch(Add(amount=1))
    assert seen == [values[1], values[0]]


def test_raising_subscribers_do_not_leave_the_store_half_updated(store):
    seen = {"before": [], "after": [], "failing": []}
    store.autorun(lambda s: s)(seen["before"].append)

    @store.autorun(lambda s: s)
    def failing(value):
        seen["failing"].append(value)
        raise KeyError(value)

    @store.autorun(lambda s: s)
    def also_failing(value):
        raise IndexError(value)

    store.autorun(lambda s: s)(seen["after"].append)

    with pytest.raises(KeyError):
        store.dispatch(Add(amount=5))
    assert store._state == 5
    assert seen == {"before": [5], "after": [5], "failing": [5]}

    # Every subscriber recorded 5, so a no-op dispatch stays quiet.
    store.dispatch(Noop())
    assert seen == {"before": [5], "after": [5], "failing": [5]}


def test_raising_reducer_keeps_state_and_store_usable(store):
    seen = []
    store.autorun(lambda s: s)(seen.append)
    store.dispatch(Add(amount=1))
    with pytest.raises(RuntimeError):
        store.dispatch(Boom(), Add(amount=5))
    assert store._state == 1
    # The action queued behind the failing one was dropped, not left pending.
    store.dispatch(Add(amount=1))
    assert (store._state, seen) == (2, [1, 2])


def test_dispatch_inside_subscriber_is_delivered_in_order(store):
    first, second = [], []

    @store.autorun(lambda s: s)
    def bump_once(value):
        first.append(value)
        if value == 1:
            store.dispatch(Add(amount=1))
            # Queued, not run re-entrantly.
            assert store._state == 1

    store.autorun(lambda s: s)(second.append)
    store.dispatch(Add(amount=1))
    assert first == second == [1, 2]


def test_dispatch_inside_first_autorun_call_is_seen(store):
    store.dispatch(Add(amount=1))
    seen = []

    @store.autorun(lambda s: s)
    def top_up(value):
        seen.append(value)
        if value < 3:
            store.dispatch(Add(amount=1))

    assert seen == [1, 2, 3]
    assert store._state == 3


def test_dispatches_from_threads_take_turns(store):
    # Every subscriber call hands the lock to another thread; a dispatch must still return
    # with its own action reduced and delivered, in its own thread, none lost or doubled.
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    seen = []

    @store.autorun(lambda s: s)
    def follow(total):
        time.sleep(0)
        seen.append((total, threading.get_ident()))

    rounds, threads = 300, 4
    errors = []

    def work():
        for _ in range(rounds):
            before = len(seen)
            store.dispatch(Add(amount=1))
            mine = [total for total, ident in seen[before:] if ident == threading.get_ident()]
            if len(mine) != 1:
                errors.append(mine)

    try:
        workers = [threading.Thread(target=work) for _ in range(threads)]
        for t in workers:
            t.start()
        for t in workers:
            t.join()
    finally:
        sys.setswitchinterval(previous)
    assert errors == []
    assert store._state == rounds * threads
    assert [total for total, _ in seen] == list(range(1, rounds * threads + 1))


# --- useState ---------------------------------------------------------------


def test_use_state_holder_and_setter():
    holder, set_value = useState(1)
    assert holder.value == 1 and "1" in repr(holder)
    seen = []
    unsubscribe = holder.subscribe(seen.append)
    obj = object()
    assert set_value(obj) is None
    assert holder.value is obj and seen == [obj]
    unsubscribe()
    set_value(2)
    assert seen == [obj] and holder.value == 2


def test_use_state_subscribers_all_run_and_never_get_stale_values(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    holder, set_value = useState(0)
    seen = []

    def failing(value):
        raise KeyError(value)

    def clamp(value):
        if value > 10:
            set_value(10)

    holder.subscribe(failing)
    holder.subscribe(clamp)
    holder.subscribe(seen.append)
    assert set_value(5) is None
    assert seen == [5]
    assert set_value(50) is None
    assert holder.value == 10 and seen == [5, 10]
    # 50 reached the failing subscriber before clamp replaced it with 10.
    assert [r.exc_value.args for r in reported] == [(5,), (50,), (10,)]
    assert all(r.object is failing for r in reported)


# --- theme ------------------------------------------------------------------


def test_theme_is_shared():
    assert useTheme() is useTheme()


@pytest.mark.parametrize("name", PALETTE_NAMES)
def test_palette_entries_are_qt_colours(name):
    QColor = pytest.importorskip("PySide6.QtGui").QColor
    entry = getattr(useTheme().palette, name)
    for colour in (entry.main, entry.light, entry.dark, entry.contrastText):
        assert isinstance(colour, str) and QColor(colour).isValid(), colour
    assert entry.light != entry.main != entry.dark


def test_text_and_background_colours_are_qt_colours():
    QColor = pytest.importorskip("PySide6.QtGui").QColor
    palette = useTheme().palette
    colours = [
        palette.text.primary,
        palette.text.secondary,
        palette.text.disabled,
        palette.background.default,
        palette.background.paper,
    ]
    assert all(QColor(c).isValid() for c in colours), colours
