"""Client-side routing.

The router keeps one state per process, the current location and the current
search parameters, in :data:`router_store`. Navigate with the navigator that
:func:`useRouter` returns; read and follow the state through the holders that
:func:`useLocation` and :func:`useSearchParams` return::

    from wendle.hooks.wayline import useLocation, useRouter, useSearchParams

    route = useRouter()
    route.push("/users?page=2&&sort=asc")
    useSearchParams().value            # {"page": "2", "sort": "asc"}
    route.to("/settings")
    useLocation().value                # "/settings"

Navigation runs on the caller's thread, and may come from any thread:
navigations from different threads take turns. A holder calls a subscriber
that belongs to a Qt object in that object's thread (queued to it when the
navigation runs elsewhere); tie a callback that touches a widget to it with
``subscribe(callback, owner=widget)``::

    label = QLabel()
    useLocation().subscribe(lambda location: label.setText(location), owner=label)
"""

# Every module the compiled body imports as it loads is imported here too, used or not:
# freezers read this stub to learn what a compiled module needs in the bundle.
import dataclasses  # noqa: F401  # pyright: ignore[reportUnusedImport]
import functools  # noqa: F401  # pyright: ignore[reportUnusedImport]
import uuid  # noqa: F401  # pyright: ignore[reportUnusedImport]
from collections.abc import Callable
from typing import type_check_only

from wendle.hooks.use_state import StateHolder
from wendle.immutable import Immutable
from wendle.redux import BaseAction, BaseEvent
from wendle.redux.main import Autorun, Store

class InitialState(Immutable):
    """The router state: a frozen record; every navigation makes a new one."""

    currentLocation: str = ""
    """The current location, as the last ``replace()`` or ``to()`` set it."""

    params: dict[str, str] = ...
    """The current search parameters, as the last ``push()`` read them.

    A new empty dict by default, not shared between records.
    """

class UpdateCurrentLocationAction(BaseAction):
    """Sets the router's current location (dispatched by ``replace()`` and ``to()``)."""

    currentLocation: str = ""

class UpdatePushParamsAction(BaseAction):
    """Sets the router's search parameters (dispatched by ``push()``)."""

    params: dict[str, str]

def reducer(state: InitialState | None, action: BaseAction) -> InitialState:
    """Compute the router state after ``action``.

    With ``state`` None it returns a fresh :class:`InitialState` and ignores
    the action. An :class:`UpdateCurrentLocationAction` or
    :class:`UpdatePushParamsAction` gives a new record with that one field
    replaced (the value is taken as is, not copied); any other action returns
    ``state`` itself. ``state`` is never changed in place.
    """

@type_check_only
class RouterStore(Store[InitialState, BaseAction, BaseEvent]):
    """The type of :data:`router_store`, for annotations only: a ``Store``
    whose state is always set, since the module dispatches its initial actions
    at import."""

    @property
    def state(self) -> InitialState:
        """The current router state record."""

router_store: RouterStore
"""The process-wide router store, created with :func:`reducer`.

Its subscriptions pass every change of the location and the search parameters
on to :data:`location` and :data:`params`.
"""

location: StateHolder[str]
"""The location holder that :func:`useLocation` returns."""

setLocation: Callable[[str], None]
"""The setter of :data:`location`; the router calls it on every location change."""

params: StateHolder[dict[str, str]]
"""The search-parameter holder that :func:`useSearchParams` returns."""

setParams: Callable[[dict[str, str]], None]
"""The setter of :data:`params`; the router calls it on every change of the parameters."""

@type_check_only
class Route:
    """The navigator that :func:`useRouter` returns.

    Each method dispatches one action to :data:`router_store` and returns None;
    a call that raises dispatches nothing. Every ``useRouter()`` call makes its
    own class, so there is no ``Route`` to import or to test instances against
    at run time: use this name in annotations only.
    """

    location: StateHolder[str]
    """The location holder, the same object :func:`useLocation` returns."""

    def push(self, location: str) -> None:
        """Make the query of ``location`` the router's search parameters.

        The query is the text after the first ``?`` (up to a second ``?``, if
        any). Pairs are separated by ``&&``; a single ``&`` separates nothing.
        Each pair is split on ``=`` into key and value; text after a second
        ``=`` in a pair is dropped. Keys and values are kept as raw text (no
        decoding); a repeated key keeps its last value::

            route.push("/users?page=2&&sort=asc")   # {"page": "2", "sort": "asc"}
            route.push("/l?a=1&b=2")                # {"a": "1&b"}

        Only the search parameters change; the current location stays as it is.

        Raises:
            IndexError: ``location`` has no ``?``, the query is empty, or a pair
                is empty or has no ``=`` (``"/home"``, ``"/home?"``,
                ``"/l?flag"``, ``"/l?a=1&&"``). Nothing is dispatched then.
        """

    def replace(self, location: object) -> None:
        """Set the current location to ``"replace//:"`` followed by ``location``.

        ``location`` is formatted as in an f-string (``format(location, "")``),
        so ``replace("/home")`` stores ``"replace//:/home"``. The search
        parameters are kept.
        """

    def to(self, location: str) -> None:
        """Set the current location to ``location``, stored as given.

        The search parameters are kept.
        """

def useRouter() -> Route:
    """Return a new navigator; see :class:`Route`."""

def useLocation() -> StateHolder[str]:
    """Return the holder of the current location.

    The same holder at every call; its ``value`` follows every navigation and
    ``subscribe(callback, owner=None)`` calls ``callback(new_location)`` after
    each change, in the thread of the Qt object the callback belongs to (its
    ``owner``, or the object of a bound method), otherwise in the navigating
    thread. The location starts as ``""``.
    """

def useSearchParams() -> StateHolder[dict[str, str]]:
    """Return the holder of the current search parameters.

    The same holder at every call; its ``value`` is the dict the last
    ``push()`` read, and ``subscribe(callback, owner=None)`` calls
    ``callback(new_params)`` after each change, in the same threads as for
    :func:`useLocation`. The parameters start as ``{}``.
    """

update_location: Autorun[InitialState, str, None]
"""The store subscription that passes each new location to :data:`setLocation`."""

update_params: Autorun[InitialState, dict[str, str], None]
"""The store subscription that passes new search parameters to :data:`setParams`."""
