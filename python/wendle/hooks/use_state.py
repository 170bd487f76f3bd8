"""``useState``: a value cell widgets can read, set and follow."""

from __future__ import annotations

import inspect
import sys
import traceback
import types
import weakref
from collections.abc import Callable
from types import TracebackType
from typing import Generic, NamedTuple, Protocol, TypeVar

__all__ = ["StateHolder", "useState"]

T = TypeVar("T")


class StateHolder(Generic[T]):
    """Holds one value and tells subscribers when it is set.

    A subscriber that is a bound method does not keep its object alive: the
    subscription ends when the object is collected, or, for a Qt object,
    when it is destroyed (also when only its C++ side goes). Other callables
    are held as given until unsubscribed.

    A subscriber that raises does not stop the others: its exception is
    handed to :func:`sys.unraisablehook`, with the subscriber as ``object``,
    and :meth:`set` returns normally. The value is set either way.
    """

    __slots__ = ("_value", "_subscribers", "_version", "__weakref__")

    def __init__(self, initial: T) -> None:
        self._value = initial
        # Keyed by a per-subscription token so the same callback can be
        # subscribed twice and each unsubscribe removes only its own entry.
        self._subscribers: dict[object, _Subscription[T]] = {}
        self._version = 0

    @property
    def value(self) -> T:
        return self._value

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self._value!r})"

    def subscribe(self, callback: Callable[[T], object]) -> Callable[[], None]:
        """Call ``callback(new_value)`` after every set; returns the
        function that stops it.

        A bound method ``obj.method`` is followed only while ``obj`` lives
        (for a Qt object: until it is destroyed); subscribing a method of a
        Qt object that is already destroyed subscribes nothing. Exceptions
        from ``callback`` go to :func:`sys.unraisablehook`, not to whoever
        set the value. The returned function may be called any number of
        times, also after the subscription has ended by itself.
        """
        token = object()
        subscription = _Subscription[T].make(callback, self._ender(token))
        if subscription is None:
            return _nothing
        self._subscribers[token] = subscription

        def unsubscribe() -> None:
            ending = self._subscribers.pop(token, None)
            if ending is not None:
                ending.close()

        return unsubscribe

    def _ender(self, token: object) -> Callable[[], None]:
        """What ends the subscription ``token`` when its receiver goes."""
        # Holds the holder weakly, so a receiver's ``destroyed`` connection or
        # weak reference callback does not keep the holder alive either.
        holder = weakref.ref(self)

        def ended() -> None:
            alive = holder()
            if alive is not None:
                alive._subscribers.pop(token, None)

        return ended

    def set(self, new: T) -> None:
        """Store ``new`` as is and notify subscribers.

        Every subscriber runs even if one raises; each exception is reported
        through :func:`sys.unraisablehook` and this returns normally. If a
        subscriber sets a newer value, delivery of this one stops, so no one
        is handed a stale value after a fresh one.
        """
        self._value = new
        self._version += 1
        version = self._version
        for token, subscription in tuple(self._subscribers.items()):
            if self._version != version:
                break
            if token not in self._subscribers:
                continue
            callback = subscription.target()
            if callback is None:
                # Gone, though its weak reference's callback has not removed it yet.
                self._subscribers.pop(token, None)
                continue
            try:
                callback(new)
            except Exception as exc:
                _report(exc, f"Exception ignored in {type(self).__name__} subscriber", callback)


def useState(initial: T) -> tuple[StateHolder[T], Callable[[T], None]]:
    """Return ``(holder, setter)`` for a new value cell."""
    holder = StateHolder(initial)
    return holder, holder.set


# --- subscriptions ----------------------------------------------------------


class _Signal(Protocol):
    def connect(self, slot: Callable[[], None], /) -> object: ...
    def disconnect(self, slot: Callable[[], None], /) -> object: ...


class _Subscription(Generic[T]):
    """One subscriber, held strongly or through its receiver's weak reference."""

    __slots__ = ("target", "_receiver", "_ended")

    def __init__(
        self,
        target: Callable[[], Callable[[T], object] | None],
        receiver: weakref.ref[object] | None = None,
        ended: Callable[[], None] | None = None,
    ) -> None:
        # Returns the callback, or None once its receiver is gone.
        self.target = target
        # Set when the receiver is a Qt object whose ``destroyed`` calls ``ended``.
        self._receiver = receiver
        self._ended = ended

    @classmethod
    def make(
        cls, callback: Callable[[T], object], ended: Callable[[], None]
    ) -> _Subscription[T] | None:
        """The subscription for ``callback``; None if its receiver is already gone."""
        receiver = _receiver_of(callback)
        if receiver is None:
            return cls(lambda: callback)
        target: Callable[[], Callable[[T], object] | None]
        try:
            if inspect.ismethod(callback):
                target = weakref.WeakMethod(callback, lambda _: ended())
            else:
                target = _WeakBuiltinMethod(callback, receiver, ended)
        except TypeError:
            # No weak references to this receiver: held as given.
            return cls(lambda: callback)
        destroyed = _qt_destroyed_signal(receiver)
        if destroyed is None:
            return cls(target)
        try:
            destroyed.connect(ended)
        except RuntimeError:
            # The C++ object is already deleted.
            return None
        return cls(target, weakref.ref(receiver), ended)

    def close(self) -> None:
        """Stop listening to the receiver's ``destroyed``; for unsubscribe."""
        receiver = None if self._receiver is None else self._receiver()
        if receiver is None or self._ended is None:
            return
        destroyed = _qt_destroyed_signal(receiver)
        if destroyed is not None:
            try:
                destroyed.disconnect(self._ended)
            except RuntimeError:
                pass


class _WeakBuiltinMethod(Generic[T]):
    """``weakref.WeakMethod`` for methods implemented in C, such as Qt's."""

    __slots__ = ("_receiver", "_name")

    def __init__(
        self, method: Callable[[T], object], receiver: object, ended: Callable[[], None]
    ) -> None:
        name = getattr(method, "__name__", None)
        # Looking the name up again must give this very method back.
        if not isinstance(name, str) or getattr(receiver, name, None) != method:
            raise TypeError(f"cannot find {method!r} again by name")
        self._receiver = weakref.ref(receiver, lambda _: ended())
        self._name = name

    def __call__(self) -> Callable[[T], object] | None:
        receiver = self._receiver()
        if receiver is None:
            return None
        method: Callable[[T], object] = getattr(receiver, self._name)
        return method


def _receiver_of(callback: object) -> object | None:
    """The object a bound method is bound to; None for anything else."""
    if inspect.ismethod(callback):
        receiver: object = callback.__self__
        return receiver
    if isinstance(callback, types.BuiltinMethodType):
        receiver = callback.__self__
        # A function of a C module has the module as ``__self__``.
        if receiver is not None and not isinstance(receiver, types.ModuleType):
            return receiver
    return None


def _qt_destroyed_signal(receiver: object) -> _Signal | None:
    """``receiver.destroyed`` if it is a Qt object.

    Looked up in ``sys.modules`` rather than imported: a Qt object exists only
    once the application has imported Qt, and an application that never did
    should not start Qt here. Unlike looking for a ``destroyed`` attribute,
    this cannot mistake some other object for a Qt one.
    """
    qtcore = sys.modules.get("PySide6.QtCore")
    if qtcore is None:
        return None
    qobject: type = qtcore.QObject
    if not isinstance(receiver, qobject):
        return None
    signal: _Signal = getattr(receiver, "destroyed")
    return signal


def _nothing() -> None:
    pass


# --- reporting --------------------------------------------------------------


class _UnraisableHookArgs(NamedTuple):
    # The fields of the interpreter's own argument, which cannot be made here.
    exc_type: type[BaseException]
    exc_value: BaseException
    exc_traceback: TracebackType | None
    err_msg: str
    object: object


def _report(exc: BaseException, err_msg: str, obj: object) -> None:
    """Hand ``exc`` to ``sys.unraisablehook`` as the interpreter does."""
    args = _UnraisableHookArgs(type(exc), exc, exc.__traceback__, err_msg, obj)
    hook = getattr(sys, "unraisablehook", None)
    if hook is None or hook is sys.__unraisablehook__:
        # The built-in hook accepts only the interpreter's own argument type.
        _print_unraisable(args)
        return
    try:
        hook(args)
    except Exception as hook_exc:
        _print_unraisable(
            _UnraisableHookArgs(
                type(hook_exc),
                hook_exc,
                hook_exc.__traceback__,
                "Exception ignored in sys.unraisablehook",
                hook,
            )
        )


def _print_unraisable(args: _UnraisableHookArgs) -> None:
    """What the built-in ``sys.unraisablehook`` writes."""
    stream = sys.stderr
    if stream is None:
        return
    try:
        described = repr(args.object)
    except Exception:
        described = "<object repr() failed>"
    try:
        stream.write(f"{args.err_msg}: {described}\n")
        traceback.print_exception(args.exc_value, file=stream)
        stream.flush()
    except Exception:
        # Nowhere left to report to.
        pass
