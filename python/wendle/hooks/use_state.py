"""``useState``: a value cell widgets can read, set and follow."""

from __future__ import annotations

from collections.abc import Callable
from typing import Generic, TypeVar

__all__ = ["StateHolder", "useState"]

T = TypeVar("T")


class StateHolder(Generic[T]):
    """Holds one value and tells subscribers when it is set."""

    __slots__ = ("_value", "_subscribers", "_version")

    def __init__(self, initial: T) -> None:
        self._value = initial
        # Keyed by a per-subscription token so the same callback can be
        # subscribed twice and each unsubscribe removes only its own entry.
        self._subscribers: dict[object, Callable[[T], object]] = {}
        self._version = 0

    @property
    def value(self) -> T:
        return self._value

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self._value!r})"

    def subscribe(self, callback: Callable[[T], object]) -> Callable[[], None]:
        """Call ``callback(new_value)`` after every set; returns the
        function that stops it."""
        token = object()
        self._subscribers[token] = callback

        def unsubscribe() -> None:
            self._subscribers.pop(token, None)

        return unsubscribe

    def set(self, new: T) -> None:
        """Store ``new`` as is and notify subscribers.

        Every subscriber runs even if one raises; the first exception is
        re-raised afterwards. If a subscriber sets a newer value, delivery of
        this one stops, so no one is handed a stale value after a fresh one.
        """
        self._value = new
        self._version += 1
        version = self._version
        first_error: Exception | None = None
        for token, callback in tuple(self._subscribers.items()):
            if self._version != version:
                break
            if token not in self._subscribers:
                continue
            try:
                callback(new)
            except Exception as exc:
                if first_error is None:
                    first_error = exc
        if first_error is not None:
            raise first_error


def useState(initial: T) -> tuple[StateHolder[T], Callable[[T], None]]:
    """Return ``(holder, setter)`` for a new value cell."""
    holder = StateHolder(initial)
    return holder, holder.set
