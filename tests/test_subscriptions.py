"""Subscriptions that end with their receiver, and subscribers that cannot break a set."""

import functools
import gc
import sys
import warnings
import weakref

import pytest
import shiboken6
from PySide6.QtCore import SIGNAL, QCoreApplication, QEvent, QObject
from PySide6.QtWidgets import QLabel, QWidget
from test.support import catch_unraisable_exception

import wendle.hooks.wayline as w
from wendle.hooks.use_state import useState


class Recorder:
    def __init__(self):
        self.calls = []

    def record(self, value):
        self.calls.append(value)


class RecordingLabel(QLabel):
    """A Qt receiver whose method is written in Python (a bound ``method``, not a builtin)."""

    def record(self, value):
        self.setText(str(value))


def collect():
    gc.collect()
    gc.collect()


@pytest.fixture
def reported(monkeypatch):
    """Everything handed to sys.unraisablehook during the test."""
    got = []
    monkeypatch.setattr(sys, "unraisablehook", got.append)
    return got


@pytest.fixture
def follow():
    """``follow(holder, callback)`` subscribes; every subscription ends and the process-wide
    router state is dispatched back when the test is over."""
    before = w.router_store._state
    unsubscribes = []

    def subscribe(holder, callback, **kwargs):
        unsubscribe = holder.subscribe(callback, **kwargs)
        unsubscribes.append(unsubscribe)
        return unsubscribe

    yield subscribe
    for unsubscribe in unsubscribes:
        unsubscribe()
    w.router_store.dispatch(w.UpdateCurrentLocationAction(currentLocation=before.currentLocation))
    w.router_store.dispatch(w.UpdatePushParamsAction(params=before.params))
    assert w.router_store._state == before


def delete_now(label):
    shiboken6.delete(label)


def delete_later(label):
    label.deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)


def delete_parent_window(label):
    window = QWidget()
    label.setParent(window)
    window.deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)


DELETIONS = [delete_now, delete_later, delete_parent_window]


# --- a receiver that is gone ----------------------------------------------------------------


@pytest.mark.parametrize(
    "make_slot", [lambda lb: lb.setText, lambda lb: lb.record], ids=["qt method", "python method"]
)
@pytest.mark.parametrize("delete", DELETIONS)
def test_navigation_goes_on_after_a_subscribed_label_is_deleted(
    qapp, follow, reported, delete, make_slot
):
    dead = RecordingLabel()
    alive = QLabel()
    locations, params = [], []
    follow(w.useLocation(), make_slot(dead))
    follow(w.useSearchParams(), make_slot(dead))
    follow(w.useLocation(), alive.setText)
    follow(w.useLocation(), locations.append)
    follow(w.useSearchParams(), params.append)
    delete(dead)
    assert not shiboken6.isValid(dead)  # the Python wrapper lives on

    nav = w.useRouter()
    assert nav.to("/next") is None
    assert nav.push("/list?page=2&&sort=name") is None
    assert nav.replace("/home") is None

    assert locations == ["/next", "replace//:/home"]
    assert params == [{"page": "2", "sort": "name"}]
    assert alive.text() == "replace//:/home"
    # Not called and swallowed: the subscription ended with the label.
    assert reported == []


@pytest.mark.parametrize("delete", DELETIONS)
def test_deleting_a_receiver_during_delivery_ends_it_at_once(qapp, reported, delete):
    holder, set_value = useState("")
    label = QLabel()
    after = []
    holder.subscribe(lambda value: delete(label))
    holder.subscribe(label.setText)
    holder.subscribe(after.append)
    set_value("x")
    assert after == ["x"] and reported == []


def test_a_label_deleted_before_it_subscribes_gets_nothing(qapp, reported, recwarn):
    holder, set_value = useState("")
    label = QLabel()
    shiboken6.delete(label)
    unsubscribe = holder.subscribe(label.setText)
    set_value("x")
    unsubscribe()
    assert reported == [] and list(recwarn) == []


# --- weak and strong holding ----------------------------------------------------------------


@pytest.mark.parametrize(
    "make, slot",
    [
        (Recorder, Recorder.record),
        (QLabel, QLabel.setText),
        (RecordingLabel, RecordingLabel.record),
    ],
    ids=["python object", "qt method", "python method of a qt object"],
)
def test_a_subscription_does_not_keep_its_receiver_alive(qapp, reported, make, slot):
    holder, set_value = useState("")
    receiver = make()
    holder.subscribe(slot.__get__(receiver))
    set_value("a")
    gone = weakref.ref(receiver)
    del receiver
    collect()
    assert gone() is None
    set_value("b")
    assert reported == []


def test_a_qt_receiver_does_not_keep_the_holder_alive(qapp):
    holder, set_value = useState("")
    label = QLabel()
    holder.subscribe(label.setText)
    gone = weakref.ref(holder)
    del holder, set_value
    collect()
    assert gone() is None
    shiboken6.delete(label)  # its destroyed connection finds no holder: nothing to do


def test_unsubscribing_a_live_qt_receiver_leaves_no_connection_behind(qapp, recwarn):
    holder, set_value = useState("")
    label = QLabel()

    def ties():
        return label.receivers(SIGNAL("destroyed(QObject*)")), len(label.children())

    before = ties()
    while_subscribed = []
    for _ in range(3):
        unsubscribe = holder.subscribe(label.setText)
        while_subscribed.append(ties())
        unsubscribe()
        unsubscribe()
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    # Whatever a subscription ties to the label, it must not pile up, and it goes with it.
    assert len(set(while_subscribed)) == 1
    assert ties() == before
    set_value("x")
    assert label.text() == "" and list(recwarn) == []


class CallableObject:
    def __init__(self, calls):
        self.calls = calls

    def __call__(self, value):
        self.calls.append(value)


class NoWeakrefs:
    __slots__ = ("calls",)

    def __init__(self, calls):
        self.calls = calls

    def record(self, value):
        self.calls.append(value)


@pytest.mark.parametrize(
    "make",
    [
        lambda calls: lambda value: calls.append(value),
        lambda calls: functools.partial(list.append, calls),
        lambda calls: CallableObject(calls),
        lambda calls: calls.append,
        lambda calls: NoWeakrefs(calls).record,
    ],
    ids=["lambda", "partial", "callable object", "method of a list", "no weak references"],
)
def test_other_callables_are_held_as_given(make):
    holder, set_value = useState(0)
    calls = []
    holder.subscribe(make(calls))
    collect()
    set_value(1)
    assert calls == [1]


def ended_by_collection(holder, label):
    recorder = Recorder()
    unsubscribe = holder.subscribe(recorder.record)
    del recorder
    collect()
    return unsubscribe


def ended_by_deletion(holder, label):
    unsubscribe = holder.subscribe(label.setText)
    shiboken6.delete(label)
    return unsubscribe


def ended_by_unsubscribe(holder, label):
    unsubscribe = holder.subscribe(label.setText)
    unsubscribe()
    return unsubscribe


@pytest.mark.parametrize("end", [ended_by_collection, ended_by_deletion, ended_by_unsubscribe])
def test_unsubscribe_after_the_end_is_harmless(qapp, reported, recwarn, end):
    holder, set_value = useState("")
    seen = []
    holder.subscribe(seen.append)
    label = QLabel()
    unsubscribe = end(holder, label)
    unsubscribe()
    unsubscribe()
    set_value("x")
    assert seen == ["x"] and reported == [] and list(recwarn) == []


def test_the_same_bound_method_twice_is_two_subscriptions(qapp):
    holder, set_value = useState("")
    recorder = Recorder()
    first = holder.subscribe(recorder.record)
    holder.subscribe(recorder.record)
    set_value("a")
    first()
    set_value("b")
    assert recorder.calls == ["a", "a", "b"]


# --- a subscriber that raises ---------------------------------------------------------------


def test_a_raising_subscriber_is_reported_and_the_others_still_run(reported):
    holder, set_value = useState(0)
    seen = []

    def broken(value):
        raise ValueError(f"cannot show {value}")

    holder.subscribe(seen.append)
    holder.subscribe(broken)
    holder.subscribe(lambda value: seen.append(-value))
    assert set_value(3) is None
    assert holder.value == 3 and seen == [3, -3]
    [report] = reported
    assert type(report.exc_value) is ValueError and report.exc_type is ValueError
    assert report.exc_traceback is report.exc_value.__traceback__
    assert report.object is broken
    assert report.err_msg == "Exception ignored in StateHolder subscriber"


def test_navigation_reports_a_broken_widget_and_returns(qapp, follow):
    seen = []
    label = RecordingLabel()
    follow(w.useLocation(), lambda location: label.setText(location))  # held strongly
    follow(w.useLocation(), seen.append)
    shiboken6.delete(label)
    with catch_unraisable_exception() as caught:
        assert w.useRouter().to("/after") is None
        assert type(caught.unraisable.exc_value) is RuntimeError
        assert "already deleted" in str(caught.unraisable.exc_value)
    assert seen == ["/after"] and w.useLocation().value == "/after"


def test_without_an_application_hook_the_report_goes_to_stderr(monkeypatch, capsys):
    monkeypatch.setattr(sys, "unraisablehook", sys.__unraisablehook__)
    holder, set_value = useState(0)

    def broken(value):
        raise KeyError("no such row")

    holder.subscribe(broken)
    set_value(1)
    err = capsys.readouterr().err
    assert err.startswith(f"Exception ignored in StateHolder subscriber: {broken!r}\n")
    assert "Traceback (most recent call last):" in err and "in broken" in err
    assert err.rstrip().endswith("KeyError: 'no such row'")


def test_a_failing_hook_is_reported_and_the_set_still_returns(monkeypatch, capsys):
    def hook(args):
        raise OSError("log is full")

    monkeypatch.setattr(sys, "unraisablehook", hook)
    holder, set_value = useState(0)
    seen = []
    holder.subscribe(lambda value: 1 / 0)
    holder.subscribe(seen.append)
    assert set_value(1) is None
    assert seen == [1]
    err = capsys.readouterr().err
    assert err.startswith(f"Exception ignored in sys.unraisablehook: {hook!r}\n")
    assert "OSError: log is full" in err


# --- import ---------------------------------------------------------------------------------


def test_following_a_bound_method_does_not_start_qt(fresh):
    proc = fresh("from child import subscriptions\nsubscriptions.follow_bound_method()\n")
    assert proc.stdout.splitlines() == ["got 1", "[]"]


# --- subscriptions tied to an owner ---------------------------------------------------------


@pytest.mark.parametrize("delete", DELETIONS)
def test_an_owner_tied_subscription_ends_with_its_owner(qapp, follow, reported, delete):
    owner = QLabel()
    locations, params = [], []
    # Lambdas, held strongly: without the owner they would go on calling a deleted label.
    follow(w.useLocation(), lambda location: owner.setText(location), owner=owner)
    follow(w.useSearchParams(), lambda p: owner.setText(str(p)), owner=owner)
    follow(w.useLocation(), locations.append)
    follow(w.useSearchParams(), params.append)
    assert w.useRouter().to("/before") is None and owner.text() == "/before"
    delete(owner)

    nav = w.useRouter()
    nav.to("/next")
    nav.push("/list?page=2")
    nav.replace("/home")
    assert locations == ["/before", "/next", "replace//:/home"]
    assert params == [{"page": "2"}]
    assert reported == []


@pytest.mark.parametrize("delete", DELETIONS)
def test_a_value_set_while_the_owner_is_destroyed_does_not_reach_it(qapp, reported, delete):
    holder, set_value = useState("")
    owner = QLabel()
    got, others = [], []
    owner.destroyed.connect(lambda *_: set_value("while destroyed"))
    holder.subscribe(got.append, owner=owner)
    holder.subscribe(others.append)
    set_value("before")
    delete(owner)
    assert got == ["before"] and others == ["before", "while destroyed"]
    assert len(holder._subscribers) == 1
    assert reported == []


def test_an_owner_is_not_kept_alive_by_its_subscription(qapp, reported):
    holder, set_value = useState("")
    owner = QLabel()
    seen = []
    holder.subscribe(seen.append, owner=owner)
    set_value("a")
    gone = weakref.ref(owner)
    del owner
    collect()
    assert gone() is None
    set_value("b")
    assert seen == ["a"] and reported == []


def test_a_method_with_another_owner_ends_with_either(qapp):
    holder, set_value = useState("")
    label, owner = QLabel(), QLabel()
    recorder = Recorder()
    holder.subscribe(label.setText, owner=owner)
    holder.subscribe(recorder.record, owner=label)
    set_value("a")
    shiboken6.delete(owner)
    set_value("b")
    assert label.text() == "a"
    shiboken6.delete(label)
    set_value("c")
    assert recorder.calls == ["a", "b"]


def test_an_owner_already_deleted_subscribes_nothing(qapp, recwarn):
    holder, set_value = useState("")
    owner = QLabel()
    shiboken6.delete(owner)
    seen = []
    unsubscribe = holder.subscribe(seen.append, owner=owner)
    set_value("x")
    unsubscribe()
    assert seen == [] and list(recwarn) == []


@pytest.mark.parametrize("owner", [Recorder(), "label", 0], ids=["python object", "str", "int"])
def test_an_owner_must_be_a_qt_object(qapp, owner):
    holder, _ = useState("")
    with pytest.raises(TypeError, match="owner must be a QObject or None"):
        holder.subscribe(print, owner=owner)
    assert holder._subscribers == {}


# --- what a subscription leaves behind ------------------------------------------------------


def relays():
    """The holders' Qt objects that are alive."""
    module = useState.__module__
    return sum(
        1 for o in gc.get_objects() if isinstance(o, QObject) and type(o).__module__ == module
    )


def end_by_unsubscribing(label, unsubscribes):
    for unsubscribe in unsubscribes:
        unsubscribe()


@pytest.mark.parametrize("end", [*DELETIONS, end_by_unsubscribing])
def test_ten_thousand_owners_leave_nothing_behind(qapp, reported, end):
    holder, set_value = useState("")
    keep = QLabel()  # lives on, so its subscriptions must survive all the others
    holder.subscribe(keep.setText)
    collect()
    before = relays(), len(holder._subscribers)
    for i in range(10_000):
        label = RecordingLabel()
        unsubscribes = [
            holder.subscribe(lambda value, label=label: label.setText(value), owner=label),
            holder.subscribe(label.setText, owner=label),
            holder.subscribe(label.record),
        ]
        if i % 1000 == 0:
            set_value(str(i))
        if end is end_by_unsubscribing:
            end(label, unsubscribes)
        else:
            end(label)
        del label, unsubscribes
        if i % 100 == 0:
            QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    collect()
    assert (relays(), len(holder._subscribers)) == before
    set_value("last")
    assert keep.text() == "last" and reported == []


SUBSCRIBERS = {
    "qt method": lambda label: label.setText,
    "python method": lambda label: label.record,
    "lambda": lambda label: lambda value: label.setText(value),
}
OWNERS = {"no owner": lambda label, other: None, "itself": lambda label, other: label}
OWNERS["another"] = lambda label, other: other


@pytest.mark.parametrize("gone_first", [None, "label", "other"])
@pytest.mark.parametrize("owner_of", OWNERS.values(), ids=OWNERS)
@pytest.mark.parametrize("subscriber", SUBSCRIBERS.values(), ids=SUBSCRIBERS)
def test_unsubscribing_is_silent(qapp, capfd, reported, subscriber, owner_of, gone_first):
    holder, set_value = useState("")
    label, other = RecordingLabel(), QLabel()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        unsubscribe = holder.subscribe(subscriber(label), owner=owner_of(label, other))
        set_value("a")
        if gone_first:
            shiboken6.delete(label if gone_first == "label" else other)
        unsubscribe()
        unsubscribe()
        set_value("b")
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    assert capfd.readouterr() == ("", "")
    assert holder._subscribers == {} and reported == []
