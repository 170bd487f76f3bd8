"""A small store: a reducer, a state and autorun subscribers."""

# Autorun and Store work as one unit and use each other's underscored members.
# pyright: reportPrivateUsage=false

from __future__ import annotations

import functools
import threading
from collections import deque
from collections.abc import Callable, Sequence
from typing import Any, Generic, TypeVar, cast

from wendle.redux import BaseAction, BaseEvent, CompleteReducerResult

__all__ = ["Autorun", "Store"]

StateT = TypeVar("StateT")
ActionT = TypeVar("ActionT", bound=BaseAction)
EventT = TypeVar("EventT", bound=BaseEvent)
SelectedT = TypeVar("SelectedT")
ResultT = TypeVar("ResultT")

_UNSET: Any = object()


def _same(old: object, new: object) -> bool:
    if old is new:
        return True
    if old is _UNSET:
        return False
    try:
        return bool(old == new)
    except Exception:
        # Values that cannot say whether they are equal count as changed.
        return False


class Autorun(Generic[StateT, SelectedT, ResultT]):
    """A subscriber made by :meth:`Store.autorun`.

    Calling it runs the wrapped function on the current selection.
    """

    def __init__(
        self,
        store: Store[StateT, Any, Any],
        selector: Callable[[StateT], SelectedT],
        fn: Callable[[SelectedT], ResultT],
    ) -> None:
        self._store = store
        self._selector = selector
        self._fn = fn
        self._last: SelectedT = _UNSET
        self._active = True
        functools.update_wrapper(self, fn)

    def __call__(self) -> ResultT:
        # Meant for use once the store has a state; before that the selector gets None.
        return self._fn(self._selector(cast("StateT", self._store._state)))

    def unsubscribe(self) -> None:
        if self._active:
            self._active = False
            self._store._autoruns.remove(self)

    def _react(self, state: StateT) -> None:
        if not self._active:
            return
        value = self._selector(state)
        if _same(self._last, value):
            return
        # Remember before calling: a failing fn must not re-fire on the next
        # dispatch for the same value.
        self._last = value
        self._fn(value)


class Store(Generic[StateT, ActionT, EventT]):
    """Holds the state produced by ``reducer(state, action)``.

    Dispatching from inside a subscriber (or a reducer) queues the action; it
    runs once the current one has been fully delivered. Dispatches from
    different threads take turns: one that comes while another thread's is
    running waits for it, so that each returns with its actions reduced and
    delivered, in that thread. A subscriber must therefore not wait for
    another thread that is dispatching to the same store.
    """

    def __init__(
        self,
        reducer: Callable[[StateT | None, ActionT], Any],
    ) -> None:
        self._reducer = reducer
        self._state: StateT | None = None
        self._autoruns: list[Autorun[StateT, Any, Any]] = []
        self._event_handlers: list[tuple[type, Callable[[Any], Any]]] = []
        self._queue: deque[ActionT] = deque()
        self._busy = False
        # Held for a whole dispatch, subscribers included; re-entrant, so that a
        # subscriber's own dispatch reaches the queue above.
        self._lock = threading.RLock()

    @property
    def state(self) -> StateT | None:
        return self._state

    def dispatch(self, *actions: ActionT) -> None:
        """Reduce each action in turn and notify subscribers after each one.

        A subscriber (autorun or event handler) that raises does not stop
        anything: every other subscriber still runs, the new state is kept,
        queued actions are still reduced, and the first exception is
        re-raised from here once the queue is drained. If the reducer
        raises, the state is left as it was, pending actions are dropped and
        the exception propagates.
        """
        with self._lock:
            self._queue.extend(actions)
            if not self._busy:
                self._drain()

    def autorun(
        self, selector: Callable[[StateT], SelectedT]
    ) -> Callable[[Callable[[SelectedT], ResultT]], Autorun[StateT, SelectedT, ResultT]]:
        """Decorator: call the function with ``selector(state)`` whenever that
        changes, and right away if the store already has a state."""

        def decorator(fn: Callable[[SelectedT], ResultT]) -> Autorun[StateT, SelectedT, ResultT]:
            autorun = Autorun(self, selector, fn)
            with self._lock:
                self._autoruns.append(autorun)
                if self._state is not None:
                    self._first_run(autorun)
            return autorun

        return decorator

    def subscribe_event(
        self, event_type: type[EventT], handler: Callable[[EventT], Any]
    ) -> Callable[[], None]:
        """Call ``handler`` for each emitted event that is an ``event_type``.
        Returns a function that removes the handler."""
        entry = (event_type, handler)
        self._event_handlers.append(entry)

        def unsubscribe() -> None:
            if entry in self._event_handlers:
                self._event_handlers.remove(entry)

        return unsubscribe

    def _drain(self) -> None:
        self._busy = True
        first_error: Exception | None = None
        try:
            while self._queue:
                action = self._queue.popleft()
                try:
                    result = self._reducer(self._state, action)
                except BaseException:
                    # Whatever is queued was dispatched expecting this action
                    # to land; running it on the old state would be wrong.
                    self._queue.clear()
                    raise
                if isinstance(result, CompleteReducerResult):
                    complete = cast("CompleteReducerResult[StateT, ActionT, EventT]", result)
                    self._state = complete.state
                    self._queue.extend(complete.actions)
                    events: Sequence[EventT] = complete.events
                else:
                    self._state = cast("StateT", result)
                    events = ()
                error = self._notify(self._state, events)
                if first_error is None:
                    first_error = error
        finally:
            self._busy = False
        if first_error is not None:
            raise first_error

    def _notify(self, state: StateT, events: Any) -> Exception | None:
        first_error: Exception | None = None
        # Iterate over copies: subscribers may (un)subscribe while we deliver.
        for autorun in tuple(self._autoruns):
            try:
                autorun._react(state)
            except Exception as exc:
                if first_error is None:
                    first_error = exc
        if events:
            handlers = tuple(self._event_handlers)
            for event in events:
                for event_type, handler in handlers:
                    if isinstance(event, event_type):
                        try:
                            handler(event)
                        except Exception as exc:
                            if first_error is None:
                                first_error = exc
        return first_error

    def _first_run(self, autorun: Autorun[StateT, Any, Any]) -> None:
        outermost = not self._busy
        self._busy = True
        try:
            # Only called once the store has a state.
            autorun._react(cast("StateT", self._state))
        except BaseException:
            # The decorator is failing, so nobody could unsubscribe it later.
            autorun.unsubscribe()
            raise
        finally:
            if outermost:
                self._busy = False
                if self._queue:
                    self._drain()
