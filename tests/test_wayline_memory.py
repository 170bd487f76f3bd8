"""Repeated navigation must not keep memory or references behind."""

import gc
import sys
import tracemalloc

import pytest

import wendle.hooks.wayline as w

ROUNDS = 100_000
SLACK = 64 * 1024


class NoOpStore:
    def dispatch(self, action):
        return None


@pytest.fixture
def quiet_store(monkeypatch):
    monkeypatch.setattr(w, "router_store", NoOpStore())


def navigate():
    nav = w.useRouter()
    nav.push("/users?page=2&&sort=asc")
    nav.replace("/home")
    nav.to("/x")


def navigate_and_fail():
    nav = w.useRouter()
    for bad in ("/home", "/l?a=1&&"):
        try:
            nav.push(bad)
        except IndexError:
            pass
    try:
        nav.push()
    except TypeError:
        pass
    try:
        w.reducer(state=None)
    except TypeError:
        pass


def grown_bytes(step, rounds):
    # Traced from before the warm-up, so that interpreter containers which only get resized
    # later (the registry of subclasses that every new class joins) are counted both ways.
    tracemalloc.start()
    try:
        for _ in range(5000):
            step()
        gc.collect()
        before = tracemalloc.take_snapshot()
        for _ in range(rounds):
            step()
        gc.collect()
        after = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    return sum(stat.size_diff for stat in after.compare_to(before, "filename"))


@pytest.mark.parametrize("step", [navigate, navigate_and_fail])
def test_navigation_leaves_no_memory_behind(quiet_store, step):
    assert grown_bytes(step, ROUNDS) < SLACK


def test_calls_leave_reference_counts_as_they_were(quiet_store, monkeypatch):
    state = w.InitialState()
    value = object()
    monkeypatch.setattr(w, "setLocation", lambda v: None)
    monkeypatch.setattr(w, "setParams", lambda v: None)
    nav = w.useRouter()
    watched = [state, value, w.location, w.params, nav]

    def step():
        assert w.reducer(state, None) is state
        assert w.reducer(state=state, action=value) is state
        nav.to(value)
        w.useLocation()
        w.useSearchParams()
        w.update_location.__wrapped__(value)
        w.update_params.__wrapped__(value)
        nav.replace(value)

    step()
    gc.collect()
    before = [sys.getrefcount(obj) for obj in watched]
    for _ in range(10_000):
        step()
    gc.collect()
    assert [sys.getrefcount(obj) for obj in watched] == before
