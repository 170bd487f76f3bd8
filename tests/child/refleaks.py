"""The child of tests/test_refleaks.py: what CPython's refleak hunt reads, the interpreter's total
of references (``sys.gettotalrefcount()``, debug interpreters only), around many calls of each
public operation of the modules and, under the same loop, of their plain-Python twins."""

import gc
import random
import sys

from PySide6.QtGui import QColor
from PySide6.QtWidgets import QApplication

from child import report
from modules import FILLGAUGE, WAYLINE
from twins import load


class NoopStore:
    def dispatch(self, action):
        return None


def operations(wl, fg):
    """Each operation of the routing module `wl` and the gauge module `fg` as a call."""
    wl.router_store = NoopStore()
    route = wl.useRouter()
    state = wl.InitialState()
    at = wl.UpdateCurrentLocationAction(currentLocation="/a")
    params = wl.UpdatePushParamsAction(params={"page": "2"})
    other = wl.BaseAction()
    red = QColor(255, 0, 0)
    gauge = fg.FillGauge()
    gauge.progress_timer.stop()
    gauge.render_timer.stop()
    gauge.resize(300, 5)
    gauge.show()

    def made():
        g = fg.FillGauge(value=5, color="primary")
        g.progress_timer.stop()
        g.render_timer.stop()

    def failing(call, kind):
        def run():
            try:
                call()
            except kind:
                pass

        return run

    return {
        "useRouter": wl.useRouter,
        "useLocation": wl.useLocation,
        "useSearchParams": wl.useSearchParams,
        "push": lambda: route.push("/users?page=2&&sort=asc"),
        "push without a query": failing(lambda: route.push("/home"), IndexError),
        "to": lambda: route.to("/a"),
        "replace": lambda: route.replace("/a"),
        "reducer without a state": lambda: wl.reducer(None, at),
        "reducer with a location action": lambda: wl.reducer(state, at),
        "reducer with a params action": lambda: wl.reducer(state, params),
        "reducer with another action": lambda: wl.reducer(state, other),
        "reducer with a missing argument": failing(lambda: wl.reducer(state), TypeError),
        "FillGauge()": made,
        "update_progress": gauge.update_progress,
        "paintEvent": gauge.repaint,
        "alpha": lambda: fg.alpha(red, 0.5),
    }


def totals(call, calls, rounds, warmups=3):
    """How far the total moved over each round of `calls` calls, after `warmups` such rounds
    (which fill the caches that first calls make and let go of what the import left). Each round
    draws the same random numbers, so that update_progress takes the same steps on both sides."""
    moved = []
    for round in range(warmups + rounds):
        random.seed(round)
        gc.collect()
        before = sys.gettotalrefcount()
        for _ in range(calls):
            call()
        gc.collect()
        if round >= warmups:
            moved.append(sys.gettotalrefcount() - before)
    return moved


def measure(name, calls, rounds):
    """The rounds of the operation `name`, of the modules and of their twins."""
    app = QApplication.instance() or QApplication([])
    import wendle.hooks.wayline as wl
    import wendle.material.progress.fillgauge as fg

    sides = {"native": operations(wl, fg), "twin": operations(load(WAYLINE), load(FILLGAUGE))}
    app.processEvents()
    report({side: totals(ops[name], calls, rounds) for side, ops in sides.items()})
