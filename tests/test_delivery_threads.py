"""Subscribers of Qt objects are called in their object's thread, as Qt's automatic connection
calls a slot: directly when the value is set in that thread, queued to it otherwise, in order;
other subscribers run in the thread that sets the value."""

import sys
import threading

import pytest
import shiboken6
from PySide6.QtCore import QCoreApplication, QEvent, QObject, QThread
from PySide6.QtWidgets import QLabel

from wendle.hooks.use_state import useState


class ThreadRecorder(QObject):
    """Records each value with whether it arrived in the recorder's own thread."""

    def __init__(self):
        super().__init__()
        self.calls = []

    def record(self, value):
        self.calls.append((value, QThread.currentThread() is self.thread()))


def in_thread(work):
    errors = []

    def body():
        try:
            work()
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    t = threading.Thread(target=body)
    t.start()
    t.join()
    assert errors == []


def drain():
    QCoreApplication.sendPostedEvents()


@pytest.fixture
def reported(monkeypatch):
    got = []
    monkeypatch.setattr(sys, "unraisablehook", got.append)
    return got


def test_two_worker_threads_navigating_under_load_end_on_the_last_location(fresh):
    rounds = 2000
    result = fresh.json(f"from child.worker_navigation import main; main({rounds})", timeout=300)
    last = result["value"]
    assert last.endswith(f"/{rounds - 1}")
    assert result == {
        "value": last,
        "label": last,
        "recorder": last,
        "owned": last,
        "plain_last": last,
        "delivered": 2 * rounds,
        "wrong_thread": 0,
        "in_order": True,
    }


def test_sets_on_the_objects_thread_are_delivered_at_once(qapp):
    holder, set_value = useState(0)
    recorder = ThreadRecorder()
    label = QLabel()
    holder.subscribe(recorder.record)
    holder.subscribe(lambda value: label.setText(str(value)), owner=label)
    set_value(1)
    assert recorder.calls == [(1, True)] and label.text() == "1"


def test_sets_on_another_thread_are_queued_in_order_with_their_own_values(qapp):
    holder, set_value = useState(0)
    first, second = ThreadRecorder(), ThreadRecorder()
    owned = ThreadRecorder()
    plain = []
    holder.subscribe(first.record)
    holder.subscribe(lambda value: plain.append((value, threading.current_thread().name)))
    holder.subscribe(lambda value: owned.record(value), owner=owned)
    holder.subscribe(second.record)
    values = [[i] for i in range(300)]  # each set hands over its own object

    def work():
        for value in values:
            set_value(value)
        # Nothing has reached a Qt object's thread yet; plain callables ran here.
        assert first.calls == second.calls == owned.calls == []

    in_thread(work)
    assert [name for _, name in plain] == [plain[0][1]] * len(values)
    assert plain[0][1] != threading.current_thread().name
    drain()
    for recorder in (first, second, owned):
        assert [v for v, _ in recorder.calls] == values
        assert all(v is w for (v, _), w in zip(recorder.calls, values, strict=True))
        assert all(home for _, home in recorder.calls)


def test_delivery_follows_the_object_to_another_thread(qapp):
    holder, set_value = useState("")
    recorder = ThreadRecorder()
    holder.subscribe(recorder.record)
    thread = QThread()
    thread.start()
    try:
        recorder.moveToThread(thread)
        arrived = threading.Event()
        holder.subscribe(lambda value: arrived.set(), owner=recorder)
        set_value("moved")  # from the main thread, to the recorder's
        assert arrived.wait(10)
    finally:
        thread.quit()
        thread.wait()
    assert recorder.calls == [("moved", True)]


def test_a_queued_value_older_than_one_delivered_is_dropped(qapp):
    # Two setters race: the worker's value is queued for the label, then the main thread sets
    # a newer one, which the label gets at once; the older one must not overwrite it.
    holder, set_value = useState("")
    label = QLabel()
    holder.subscribe(label.setText)
    posted, resume = threading.Event(), threading.Event()

    def hold_the_worker(value):
        if value == "older":
            posted.set()
            resume.wait(10)

    holder.subscribe(hold_the_worker)
    worker = threading.Thread(target=set_value, args=("older",))
    worker.start()
    assert posted.wait(10)
    set_value("newer")
    resume.set()
    worker.join()
    assert label.text() == "newer"
    drain()
    assert label.text() == "newer" and holder.value == "newer"


def test_a_queued_subscriber_that_raises_is_reported(qapp, reported):
    holder, set_value = useState(0)
    recorder = ThreadRecorder()
    label = QLabel()

    def broken(value):
        raise ValueError(value)

    holder.subscribe(broken, owner=label)
    holder.subscribe(recorder.record)
    in_thread(lambda: set_value(7))
    drain()
    [report] = reported
    assert type(report.exc_value) is ValueError and report.object is broken
    assert recorder.calls == [(7, True)]


def delete_now(obj):
    shiboken6.delete(obj)


def delete_later(obj):
    obj.deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)


def unsubscribe_only(obj):
    pass


@pytest.mark.parametrize("end", [delete_now, delete_later, unsubscribe_only])
def test_values_queued_for_a_subscription_that_ends_are_dropped(qapp, reported, end):
    holder, set_value = useState(0)
    label = QLabel()
    got = []
    unsubscribe = holder.subscribe(lambda value: got.append(value), owner=label)
    survivor = ThreadRecorder()
    holder.subscribe(survivor.record)
    in_thread(lambda: [set_value(i) for i in range(1, 4)])
    if end is unsubscribe_only:
        unsubscribe()
    else:
        end(label)
    drain()
    assert got == [] and reported == []
    assert [v for v, _ in survivor.calls] == [1, 2, 3]


def delete_parent(obj):
    window = QLabel()
    obj.setParent(window)
    shiboken6.delete(window)


@pytest.mark.parametrize("end", [delete_now, delete_later, delete_parent])
def test_an_owner_deleted_by_its_own_queued_callback_gets_no_more(qapp, reported, end):
    holder, set_value = useState(0)
    label = QLabel()
    got = []

    def show_and_close(value):
        got.append(value)
        end(label)

    holder.subscribe(show_and_close, owner=label)
    in_thread(lambda: [set_value(i) for i in range(1, 4)])
    drain()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    assert got == [1] and holder._subscribers == {} and reported == []


class Parent(QLabel):
    """Notes, for each child added to it, whether that happened in its own thread."""

    def __init__(self):
        super().__init__()
        self.added_here = []

    def childEvent(self, event):
        if event.type() == QEvent.Type.ChildAdded:
            self.added_here.append(QThread.currentThread() is self.thread())
        super().childEvent(event)


def test_a_worker_subscribing_leaves_the_owners_children_to_its_thread(qapp, reported):
    holder, set_value = useState(0)
    owner = Parent()
    got = []

    def work():
        holder.subscribe(lambda value: got.append(value), owner=owner)
        for i in range(1, 4):
            set_value(i)

    in_thread(work)
    assert owner.children() == [] and owner.added_here == []
    drain()
    assert owner.added_here == [True] and len(owner.children()) == 1
    assert got == [1, 2, 3]
    shiboken6.delete(owner)
    assert holder._subscribers == {} and reported == []


@pytest.mark.parametrize("end", [delete_now, delete_later])
def test_an_owner_gone_before_a_workers_subscription_reaches_it(qapp, reported, end):
    # The relay, never adopted, is deleted in its own thread, even while the worker holds it.
    holder, set_value = useState(0)
    owner = QLabel()
    got = []
    subscribed, resume = threading.Event(), threading.Event()
    valid_when_let_go = []

    def work():
        holder.subscribe(lambda value: got.append(value), owner=owner)
        set_value(1)
        [subscription] = holder._subscribers.values()
        relay = subscription.relay()
        subscribed.set()
        resume.wait(10)
        valid_when_let_go.append(shiboken6.isValid(relay))

    worker = threading.Thread(target=work)
    worker.start()
    try:
        assert subscribed.wait(10)
        end(owner)
        drain()
        QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    finally:
        resume.set()
        worker.join()
    assert valid_when_let_go == [False]
    assert got == [] and holder._subscribers == {} and reported == []


def test_a_workers_subscription_follows_an_owner_moved_before_it_arrives(qapp):
    holder, set_value = useState(0)
    owner = ThreadRecorder()
    thread = QThread()
    thread.start()
    try:
        in_thread(lambda: holder.subscribe(owner.record))
        owner.moveToThread(thread)
        drain()  # the relay, still here, goes after its owner
        arrived = threading.Event()
        holder.subscribe(lambda value: arrived.set(), owner=owner)
        set_value(1)
        assert arrived.wait(10)
    finally:
        thread.quit()
        thread.wait()
    assert owner.calls == [(1, True)]
    assert [type(child).__name__ for child in owner.children()] == ["_Relay", "_Relay"]


def test_a_workers_subscription_ended_before_it_reaches_the_owner_leaves_nothing(qapp):
    holder, set_value = useState(0)
    owner = QLabel()
    got, relays = [], []

    def work():
        unsubscribe = holder.subscribe(lambda value: got.append(value), owner=owner)
        [subscription] = holder._subscribers.values()
        relays.append(subscription.relay)
        set_value(1)
        unsubscribe()

    in_thread(work)
    drain()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    assert got == [] and owner.children() == [] and holder._subscribers == {}
    assert relays[0]() is None
