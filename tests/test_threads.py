"""The modules' functions called from many threads at once. The global lock serialises them,
but it changes hands inside a call whenever that call runs Python code, so one thread's call
is suspended halfway while others run the same functions and rebind the same globals."""

import sys
import threading
import time

import pytest

import wendle.hooks.wayline as w
from wendle.redux import BaseAction

THREADS = 8
ROUNDS = 500


class SwitchingStore:
    """Stands in for the router store: every dispatch hands the global lock to another thread
    before it records the action, so pushes of different threads interleave."""

    def __init__(self):
        self.actions = []
        self.lock = threading.Lock()

    def dispatch(self, action):
        time.sleep(0)
        with self.lock:
            self.actions.append(action)


@pytest.fixture
def fast_switching():
    """Threads change hands as often as the interpreter allows."""
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(previous)


@pytest.fixture
def switching(fast_switching, monkeypatch):
    store = SwitchingStore()
    monkeypatch.setattr(w, "router_store", store)
    return store


def run_threads(work):
    errors = []

    def body(n):
        try:
            work(n)
        except BaseException as e:  # noqa: BLE001 - reported below, with its thread
            errors.append((n, e))

    threads = [threading.Thread(target=body, args=(n,)) for n in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_navigation_from_many_threads(switching):
    def work(n):
        for i in range(ROUNDS):
            route = w.useRouter()
            assert route.location is w.location
            route.push(f"/t?thread={n}&&round={i}")
            route.to(f"/{n}/{i}")
            route.replace(i)
            assert w.useLocation() is w.location and w.useSearchParams() is w.params

    run_threads(work)
    pushed = [a.params for a in switching.actions if isinstance(a, w.UpdatePushParamsAction)]
    assert len(switching.actions) == 3 * THREADS * ROUNDS
    # Each thread's pushes arrive whole and in its own order, whatever came between them.
    for n in range(THREADS):
        mine = [p["round"] for p in pushed if p["thread"] == str(n)]
        assert mine == [str(i) for i in range(ROUNDS)]


def test_reducer_and_lookups_while_other_threads_rebind_globals(fast_switching):
    state = w.InitialState(currentLocation="/s", params={})
    location_action = w.UpdateCurrentLocationAction(currentLocation="/a")
    real_replace = w.replace

    def slow_replace(*args, **kwargs):
        # Hands the lock over in the middle of the reducer's call.
        time.sleep(0)
        return real_replace(*args, **kwargs)

    stop = threading.Event()

    def rebinder():
        # Every rebinding changes the namespace the lookups read; each call must see one of
        # the two bindings, never a stale or freed one.
        while not stop.is_set():
            w.replace = slow_replace
            w.replace = real_replace

    def work(n):
        for _ in range(ROUNDS):
            assert w.reducer(state, BaseAction()) is state
            new = w.reducer(state, location_action)
            assert new.currentLocation == "/a" and new.params is state.params
            assert w.update_location._selector(new) == "/a"

    other = threading.Thread(target=rebinder)
    other.start()
    try:
        run_threads(work)
    finally:
        stop.set()
        other.join()
        w.replace = real_replace
