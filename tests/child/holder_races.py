"""Owner-tied subscriptions made and ended on the GUI thread while workers set the holders.

Run in a child interpreter, so that a crash shows as a failed run rather than taking the test
session down. Each scenario prints one JSON line of what it saw; a run that went well reports
no late or failed callback, subscribers that got every value in order, and as many of the
holder's Qt objects and subscriptions at the end as at the start.
"""

import collections
import gc
import json
import random
import sys
import threading
import time

import shiboken6
from PySide6.QtCore import QEvent, QObject, QRunnable, QThread, QThreadPool, QTimer
from PySide6.QtWidgets import QApplication, QLabel, QWidget

from wendle.hooks import use_state
from wendle.hooks.use_state import useState
from wendle.hooks.wayline import useLocation, useRouter


def ours():
    """The Qt objects the holders' module has made that are still alive."""
    return sum(
        1
        for o in gc.get_objects()
        if isinstance(o, QObject) and type(o).__module__ == use_state.__name__
    )


class Watched:
    """An owner label whose subscription notes any call that comes after its ``destroyed``."""

    def __init__(self, holder, facts, parent=None):
        self.parent = parent
        self.label = label = QLabel(parent)
        state = {"destroyed": False}
        label.destroyed.connect(lambda *_: state.update(destroyed=True))

        def show(value):
            if state["destroyed"]:
                facts["late"] += 1
            label.setText(str(value))

        holder.subscribe(show, owner=label)


class Survivor(QLabel):
    """A label that lives through the run and records what reaches it, in its own thread."""

    def __init__(self):
        super().__init__()
        self.seen = []
        self.wrong_thread = 0

    def record(self, value):
        if QThread.currentThread() is not self.thread():
            self.wrong_thread += 1
        self.seen.append(value)


def start(reports):
    app = QApplication.instance() or QApplication([])
    sys.setswitchinterval(1e-5)
    sys.unraisablehook = lambda args: reports.append(repr(args.exc_value))
    return app


def until(app, done, tick):
    """Runs the event loop, calling ``tick`` each time round, until ``done()``."""
    timer = QTimer()

    def step():
        if done():
            timer.stop()
            app.quit()
        else:
            tick()

    timer.timeout.connect(step)
    timer.start(0)
    app.exec()


def settle(app):
    for _ in range(3):
        app.processEvents()
        QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
        gc.collect()


def in_order(seen):
    return all(a < b for a, b in zip(seen, seen[1:], strict=False))


def delete_now(labels):
    for watched in labels:
        shiboken6.delete(watched.label)


def delete_later(labels):
    for watched in labels:
        watched.label.deleteLater()


def delete_parent(labels):
    for parent in {watched.parent for watched in labels}:
        shiboken6.delete(parent)


WAYS = {"delete": delete_now, "deleteLater": delete_later, "parent": delete_parent}


def owner_race(way, navigations, per_tick=4):
    """The GUI thread makes owner-tied labels and ends them ``way`` while a worker navigates."""
    reports = []
    app = start(reports)
    holder = useLocation()
    before = (ours(), len(holder._subscribers))
    facts = {"late": 0}
    plain = []
    stop_plain = holder.subscribe(plain.append)
    survivor = Survivor()
    holder.subscribe(survivor.record)

    def work():
        route = useRouter()
        for i in range(navigations):
            route.to(i)

    worker = threading.Thread(target=work)
    pending = []

    def tick():
        parent = QWidget() if way == "parent" else None
        made = [Watched(holder, facts, parent) for _ in range(per_tick)]
        WAYS[way](pending)
        pending[:] = made

    worker.start()
    until(app, lambda: not worker.is_alive(), tick)
    worker.join()
    WAYS[way](pending)
    pending.clear()
    settle(app)
    report = {
        "late": facts["late"],
        "reports": reports,
        "plain": plain == list(range(navigations)),
        "survivor_in_order": in_order(survivor.seen),
        "survivor_last": survivor.seen[-1],
        "wrong_thread": survivor.wrong_thread,
    }
    shiboken6.delete(survivor)
    stop_plain()
    settle(app)
    report["left"] = [ours() - before[0], len(holder._subscribers) - before[1]]
    print(json.dumps(report))


def set_on_worker(seconds):
    """Holders set and dropped by a worker, while the GUI thread deletes their owners."""
    reports = []
    app = start(reports)
    facts = {"late": 0}
    before = ours()
    deadline = time.monotonic() + seconds
    rounds = 0
    while time.monotonic() < deadline:
        holder, _ = useState(-1)
        labels = [Watched(holder, facts) for _ in range(3)]

        def work(h):
            for i in range(3):
                h.set(i)

        worker = threading.Thread(target=work, args=(holder,))
        del holder
        worker.start()
        shiboken6.delete(labels[0].label)
        labels[1].label.deleteLater()
        while worker.is_alive():
            app.processEvents()
            QApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
        worker.join()
        app.processEvents()
        shiboken6.delete(labels[2].label)
        rounds += 1
    settle(app)
    print(
        json.dumps(
            {
                "late": facts["late"],
                "reports": reports,
                "rounds": rounds > 0,
                "left": ours() - before,
            }
        )
    )


class Navigator(QRunnable):
    def __init__(self, n, stop, paced, counts):
        super().__init__()
        self.n, self.stop, self.paced, self.counts = n, stop, paced, counts

    def run(self):
        route = useRouter()
        i = 0
        while not self.stop.is_set():
            if self.paced.acquire(timeout=0.05):
                route.to(f"/{self.n}/{i}")
                i += 1
                self.counts[self.n] = i


def thread_pool(runnables, seconds):
    """Runnables of a thread pool navigate while the GUI thread makes and deleteLaters
    owner-tied labels."""
    reports = []
    app = start(reports)
    holder = useLocation()
    before = (ours(), len(holder._subscribers))
    facts = {"late": 0}
    survivor = Survivor()
    holder.subscribe(survivor.record)
    pool = QThreadPool()
    pool.setMaxThreadCount(runnables)
    stop = threading.Event()
    # Each of the GUI thread's rounds lets the runnables navigate a few times, so that on a
    # slow machine they do not queue values faster than it can deliver them.
    paced = threading.Semaphore(0)
    counts = [0] * runnables
    for n in range(runnables):
        pool.start(Navigator(n, stop, paced, counts))
    pending = []

    def tick():
        paced.release(16)
        made = [Watched(holder, facts) for _ in range(4)]
        delete_later(pending)
        pending[:] = made

    deadline = time.monotonic() + seconds
    # However slow the machine, each runnable navigates a few times.
    until(app, lambda: time.monotonic() > deadline and min(counts) >= 8, tick)
    stop.set()
    pool.waitForDone()
    delete_later(pending)
    pending.clear()
    settle(app)
    report = {
        "late": facts["late"],
        "reports": reports,
        "survivor_last": survivor.seen[-1] == holder.value,
        "wrong_thread": survivor.wrong_thread,
    }
    shiboken6.delete(survivor)
    settle(app)
    report["left"] = [ours() - before[0], len(holder._subscribers) - before[1]]
    print(json.dumps(report))


class Parent(QLabel):
    """An owner label that counts the children added to it outside its own thread."""

    def __init__(self, facts):
        super().__init__()
        self.facts = facts
        self.state = state = {"destroyed": False}
        self.destroyed.connect(lambda *_: state.update(destroyed=True))

    def childEvent(self, event):
        if event.type() == QEvent.Type.ChildAdded and QThread.currentThread() is not self.thread():
            self.facts["foreign_children"] += 1
        super().childEvent(event)


def adopt_race(workers, seconds):
    """Workers subscribe to labels of the GUI thread, each with its own holder that it sets,
    while the GUI thread adds and removes children of those labels and deletes them."""
    reports = []
    app = start(reports)
    before = ours()
    facts = {"late": 0, "foreign_children": 0, "out_of_order": 0, "delivered": 0}
    live = [Parent(facts) for _ in range(8)]
    survivors = [Survivor() for _ in range(workers)]
    holders = [None] * workers
    stop = threading.Event()
    # Each of the GUI thread's rounds lets the workers go a few steps, so that they do not
    # post faster than it can deliver.
    paced = threading.Semaphore(0)
    rounds = [0] * workers

    def work(n):
        holder, set_value = holders[n] = useState(-1)
        holder.subscribe(survivors[n].record)
        rng = random.Random(n)
        i = 0
        # A few subscriptions each, the oldest ended from here, so that a set posts a few events.
        stops = collections.deque()
        while not stop.is_set():
            if not paced.acquire(timeout=0.1):
                continue
            if len(stops) > 4:
                stops.popleft()()
            label = rng.choice(live)
            seen = []

            def show(value, state=label.state, seen=seen):
                if state["destroyed"]:
                    facts["late"] += 1
                if seen and value <= seen[-1]:
                    facts["out_of_order"] += 1
                seen.append(value)
                facts["delivered"] += 1

            stops.append(holder.subscribe(show, owner=label))
            del label
            set_value(i)
            i += 1
            rounds[n] = i

    threads = [threading.Thread(target=work, args=(n,)) for n in range(workers)]
    dying = []
    rng = random.Random(workers)

    def tick():
        paced.release(4 * workers)
        for label in rng.sample(live, 3):
            QObject(label)  # one child added, and one removed
            added = [c for c in label.children() if type(c) is QObject]
            added[0].setParent(None)
        gone = rng.randrange(len(live))
        label, live[gone] = live[gone], Parent(facts)
        if rng.random() < 0.5:
            shiboken6.delete(label)
        else:
            label.deleteLater()
            dying.append(label)  # let go only once Qt has deleted it
        dying[:] = [d for d in dying if shiboken6.isValid(d)]

    for t in threads:
        t.start()
    deadline = time.monotonic() + seconds
    # However slow the machine, each worker goes round a few times.
    until(app, lambda: time.monotonic() > deadline and min(rounds) >= 8, tick)
    stop.set()
    for t in threads:
        t.join()
    for label in live:
        shiboken6.delete(label)
    live.clear()
    settle(app)
    dying.clear()
    report = {
        "late": facts["late"],
        "reports": reports,
        "foreign_children": facts["foreign_children"],
        "out_of_order": facts["out_of_order"],
        "delivered": facts["delivered"] > 0,
        "survivors_last": [
            s.seen[-1] == h[0].value for s, h in zip(survivors, holders, strict=True)
        ],
        "wrong_thread": sum(s.wrong_thread for s in survivors),
    }
    for survivor in survivors:
        shiboken6.delete(survivor)
    settle(app)
    report["left"] = [ours() - before, sum(len(h._subscribers) for h, _ in holders)]
    print(json.dumps(report))
