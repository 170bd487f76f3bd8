"""``useState``: a value cell widgets can read, set and follow."""

from __future__ import annotations

import functools
import inspect
import sys
import threading
import traceback
import types
import weakref
from collections.abc import Callable
from types import TracebackType
from typing import TYPE_CHECKING, Any, Generic, NamedTuple, TypeVar

if TYPE_CHECKING:
    from PySide6.QtCore import QObject

__all__ = ["StateHolder", "useState"]

T = TypeVar("T")


class StateHolder(Generic[T]):
    """Holds one value and tells subscribers when it is set.

    A subscriber that is a bound method does not keep its object alive: the
    subscription ends when the object is collected, or, for a Qt object,
    when it is destroyed (also when only its C++ side goes). Other callables
    are held as given until unsubscribed, or until the Qt object given as
    their ``owner`` is destroyed.

    A subscriber that belongs to a Qt object (a method of one, or any callable
    subscribed with that object as ``owner``) is called in that object's
    thread, as Qt's automatic connection calls a slot: directly when the value
    is set in that thread, otherwise queued to its event loop, in the order
    of the sets and with the value each set stored. Other subscribers run at
    once in the thread that sets the value. A subscriber of a Qt object is
    also let go in that object's thread, whichever thread unsubscribes it or
    drops the holder.

    A subscriber that raises does not stop the others: its exception is
    handed to :func:`sys.unraisablehook`, with the subscriber as ``object``,
    and :meth:`set` returns normally. The value is set either way.
    """

    __slots__ = ("_value", "_subscribers", "_version", "_lock", "__weakref__")

    def __init__(self, initial: T) -> None:
        self._value = initial
        # Keyed by a per-subscription token so the same callback can be
        # subscribed twice and each unsubscribe removes only its own entry.
        self._subscribers: dict[object, _Subscription[T]] = {}
        self._version = 0
        # Makes storing a value and numbering it one step for setters on
        # different threads; never held while a subscriber runs.
        self._lock = threading.Lock()

    def __del__(self) -> None:
        # Dropped by a worker, the holder still ends each Qt object's
        # subscription in that object's thread.
        for subscription in tuple(self._subscribers.values()):
            subscription.close()

    @property
    def value(self) -> T:
        return self._value

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self._value!r})"

    def subscribe(
        self, callback: Callable[[T], object], *, owner: QObject | None = None
    ) -> Callable[[], None]:
        """Call ``callback(new_value)`` after every set; returns the
        function that stops it.

        A bound method ``obj.method`` is followed only while ``obj`` lives
        (for a Qt object: until it is destroyed). With ``owner``, a Qt object,
        the subscription also ends when ``owner`` is destroyed, and
        ``callback`` is called in the owner's thread (see the class). The
        subscription does not keep ``owner`` alive, though ``callback`` may.
        Subscribing to an object that is already destroyed subscribes
        nothing. Exceptions from ``callback`` go to
        :func:`sys.unraisablehook`, not to whoever set the value. The
        returned function may be called any number of times, from any thread,
        also after the subscription has ended by itself.

        Raises:
            TypeError: ``owner`` is neither None nor a Qt object.
        """
        token = object()
        subscription = _subscription(callback, self._ender(token), owner)
        if subscription is None:
            return _nothing
        self._subscribers[token] = subscription

        def unsubscribe() -> None:
            ending = self._subscribers.pop(token, None)
            if ending is not None:
                ending.close()

        return unsubscribe

    def _ender(self, token: object) -> Callable[[object], None]:
        """What ends the subscription ``token`` when its receiver goes; called
        with the weak reference that saw it go."""
        # Holds the holder weakly, so a receiver's weak reference callback
        # does not keep the holder alive either.
        holder = weakref.ref(self)

        def ended(_gone: object) -> None:
            alive = holder()
            if alive is not None:
                ending = alive._subscribers.pop(token, None)
                if ending is not None:
                    ending.close()

        return ended

    def set(self, new: T) -> None:
        """Store ``new`` as is and notify subscribers.

        Every subscriber runs even if one raises; each exception is reported
        through :func:`sys.unraisablehook` and this returns normally. If a
        subscriber sets a newer value, delivery of this one stops, so no one
        is handed a stale value after a fresh one; for the same reason a
        subscriber of a Qt object never gets a value older than one it has
        already had, when sets on different threads race.
        """
        with self._lock:
            self._value = new
            self._version += 1
            version = self._version
            subscribers = tuple(self._subscribers.items())
        for token, subscription in subscribers:
            if self._version != version:
                break
            if token not in self._subscribers:
                continue
            if subscription.relay is not None:
                subscription.post(version, new)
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


class _Subscription(Generic[T]):
    """One subscriber, held strongly or through its receiver's weak reference.

    A subscriber of a Qt object is reached through a relay: a small Qt object
    made a child of it, so that it lives in its thread, moves with it and is
    deleted with it, which ends the subscription. An object's children change
    only in its own thread: a relay made in another thread is moved to the
    object's and posted an event that makes it the child there, or deletes it
    there if the object has gone meanwhile. A value set in the relay's
    thread is delivered at once; one set elsewhere is posted to the relay as
    an event, which Qt delivers in the relay's thread or drops with the relay.
    Other threads reach the relay only through single Qt calls, which fail
    once its own thread has begun to delete it (that takes the interpreter
    lock first, to let go of the relay's Python side), and never delete it.
    That holds because PySide keeps the interpreter lock through ``thread``,
    ``moveToThread`` and ``QCoreApplication.postEvent``, so the relay's thread
    cannot begin to delete it in the middle of one.
    """

    __slots__ = ("target", "relay", "_watched", "_delivered", "__weakref__")

    def __init__(
        self,
        target: Callable[[], Callable[[T], object] | None],
        relay: weakref.ref[Any] | None = None,
        watched: tuple[weakref.ref[Any], ...] = (),
    ) -> None:
        # Returns the callback; None once its receiver is gone or it has ended.
        self.target = target
        # Held weakly: its deletion ends the subscription.
        self.relay = relay
        # The Qt objects (owner, receiver) that must be alive to deliver to.
        self._watched = watched
        # The version last delivered through the relay, in the relay's thread.
        self._delivered = 0

    def post(self, version: int, value: T) -> None:
        """Deliver ``value`` now in the relay's thread, else queue it there."""
        relay = self.relay() if self.relay is not None else None
        if relay is None:
            return
        qt = _qt_types()
        try:
            if relay.thread() is not qt.QThread.currentThread():
                # Nothing here keeps the event: it and what it carries go in the relay's thread.
                qt.QCoreApplication.postEvent(relay, qt.Delivery((self, version, value)))
                return
        except RuntimeError:
            return  # being deleted in its own thread
        self.deliver(version, value)

    def deliver(self, version: int, value: T) -> None:
        """Call the subscriber; runs in the relay's thread."""
        callback = self.target()
        if version <= self._delivered or callback is None:
            return
        for ref in self._watched:
            obj = ref()
            if obj is None or not _qt_types().isValid(obj):
                return  # on its way out, its ``destroyed`` perhaps already emitted
        self._delivered = version
        try:
            callback(value)
        except Exception as exc:
            _report(exc, "Exception ignored in StateHolder subscriber", callback)

    def close(self) -> None:
        """Deliver nothing more, delete the relay, and let the subscriber go in
        the relay's thread."""
        relay = self.relay() if self.relay is not None else None
        if relay is not None:
            qt = _qt_types()
            try:
                if relay.thread() is not qt.QThread.currentThread():
                    # Its thread deletes it on getting this, after any adoption before it.
                    qt.QCoreApplication.postEvent(relay, qt.Delivery(self._release()))
                else:
                    relay.deleteLater()
            except RuntimeError:
                pass  # being deleted in its own thread
        self.target = _gone

    def _release(self) -> tuple[None, int, object]:
        # Hands over the only reference to the subscriber, for an event to carry.
        target, self.target = self.target, _gone
        return (None, 0, target)


def _subscription(
    callback: Callable[[T], object], ended: Callable[[object], None], owner: object
) -> _Subscription[T] | None:
    """The subscription for ``callback``; None if its receiver or owner is already gone."""
    qobject = _qobject_type()
    if owner is not None and (qobject is None or not isinstance(owner, qobject)):
        raise TypeError(f"owner must be a QObject or None, not {type(owner).__name__}")
    # Any: only known to be a Qt object, if it is one, at run time.
    receiver: Any = _receiver_of(callback)
    target: Callable[[], Callable[[T], object] | None] = lambda: callback  # noqa: E731
    if receiver is not None:
        try:
            if inspect.ismethod(callback):
                target = weakref.WeakMethod(callback, ended)
            else:
                target = _WeakBuiltinMethod(callback, receiver, ended)
        except TypeError:
            # No weak references to this receiver: held as given.
            receiver = None
    if qobject is None or receiver is not None and not isinstance(receiver, qobject):
        receiver = None
    if owner is None and receiver is None:
        return _Subscription(target)
    qt = _qt_types()
    # Where the callback is delivered: the owner's thread, else the receiver's.
    home: Any = owner if owner is not None else receiver
    try:
        thread = home.thread()
    except RuntimeError:
        return None  # already deleted
    watched: tuple[weakref.ref[Any], ...] = (weakref.ref(home),)
    # A new object lives in the thread that made it; a child must live in its parent's.
    here = thread is qt.QThread.currentThread()
    relay = qt.Relay(home if here else None)
    try:
        if receiver is not None and receiver is not home:
            watched += (weakref.ref(receiver),)
            receiver.destroyed.connect(relay.deleteLater)
    except RuntimeError:
        relay.deleteLater()  # deleted meanwhile
        return None
    subscription = _Subscription(target, weakref.ref(relay, ended), watched)
    if not here:
        # Made here, the relay becomes the owner's child in the owner's thread, when it gets
        # this event there; until then the event holds the relay's Python side, so that this
        # thread never frees it, which would delete it here.
        try:
            # The thread asked again: making the relay let other threads run, and older
            # PySide lets go of a thread's wrapper with any object it was read from.
            relay.moveToThread(home.thread())
            qt.QCoreApplication.postEvent(relay, qt.Delivery((None, 1, (relay, watched[0]))))
        except RuntimeError:
            # The owner deleted meanwhile: the relay has not moved. Or the relay deleted
            # with the receiver.
            return None
    return subscription


class _WeakBuiltinMethod(Generic[T]):
    """``weakref.WeakMethod`` for methods implemented in C, such as Qt's."""

    __slots__ = ("_receiver", "_name")

    def __init__(
        self, method: Callable[[T], object], receiver: object, ended: Callable[[object], None]
    ) -> None:
        name = getattr(method, "__name__", None)
        # Looking the name up again must give this very method back.
        if not isinstance(name, str) or getattr(receiver, name, None) != method:
            raise TypeError(f"cannot find {method!r} again by name")
        self._receiver = weakref.ref(receiver, ended)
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


def _qobject_type() -> type | None:
    """``QObject``, if the application has imported Qt.

    Looked up in ``sys.modules`` rather than imported: a Qt object exists only
    once the application has imported Qt, and an application that never did
    should not start Qt here. Unlike looking for a ``destroyed`` attribute,
    this cannot mistake some other object for a Qt one.
    """
    qtcore = sys.modules.get("PySide6.QtCore")
    if qtcore is None:
        return None
    qobject: type = qtcore.QObject
    return qobject


@functools.cache
def _qt_types() -> types.SimpleNamespace:
    """The relay and its event class, and the Qt functions they need, made on first use."""
    import shiboken6
    from PySide6.QtCore import QCoreApplication, QEvent, QObject, QThread

    kind = QEvent.Type(QEvent.registerEventType())

    class Delivery(QEvent):
        def __init__(self, item: tuple[_Subscription[Any] | None, int, Any]) -> None:
            super().__init__(kind)
            self.item = item

    class _Relay(QObject):
        def customEvent(self, event: Any) -> None:
            # (subscription, version, value): a value to deliver; (None, 0, subscriber): the
            # end, the subscriber let go of here; (None, 1, (relay, owner's weak reference)):
            # an adoption.
            subscription, version, value = event.item
            if subscription is not None:
                subscription.deliver(version, value)
            elif version:
                self._adopt(event.item)
            else:
                self.deleteLater()

        def _adopt(self, item: tuple[None, int, tuple[_Relay, weakref.ref[Any]]]) -> None:
            home = item[2][1]()
            if home is None or not shiboken6.isValid(home):
                # The owner went first. PySide's deleteLater hands the relay to Qt: from now
                # its Python side lives until Qt deletes it here, whoever lets go of it last.
                self.deleteLater()
            elif home.thread() is not self.thread():
                # The owner has moved on since: follow it and try again there.
                self.moveToThread(home.thread())
                QCoreApplication.postEvent(self, Delivery(item))
            else:
                self.setParent(home)

    return types.SimpleNamespace(
        Relay=_Relay,
        Delivery=Delivery,
        QThread=QThread,
        QCoreApplication=QCoreApplication,
        isValid=shiboken6.isValid,
    )


def _nothing() -> None:
    pass


_gone = _nothing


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
