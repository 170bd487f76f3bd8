"""A second dict watcher, called after the frame's and before the dict changes, whose code
looks `location` up in that gap (the test watcher formats the new value with str()): the first
case as found (``reproducer``), then each namespace and event (``run``)."""

import _testcapi
import builtins
import gc
import weakref

import wendle.hooks.wayline as W


class Victim:
    pass


class New:
    def __str__(self):
        try:
            W.useLocation()
        except NameError:
            pass
        return "New"


def watched(ns, change):
    wid = _testcapi.add_dict_watcher(0)
    _testcapi.watch_dict(wid, ns)
    try:
        change()
    finally:
        _testcapi.unwatch_dict(wid, ns)
        _testcapi.clear_dict_watcher(wid)


def run(where, event):
    """where: "module" or "builtins", the namespace whose `location` changes; event:
    "modified" (a Victim is replaced and freed) or "added"."""
    ns = vars(W) if where == "module" else vars(builtins)
    victim = None
    if where == "builtins":
        del W.location
    if event == "modified":
        ns["location"] = Victim()
        victim = weakref.ref(ns["location"])
    elif where == "module":
        del W.location
        builtins.location = "builtin"
    try:
        W.useLocation()  # the cache is warm
    except NameError:
        pass
    new = New()
    watched(ns, lambda: ns.__setitem__("location", new))
    # The old value goes as it would without the frame: nothing keeps it.
    assert victim is None or victim() is None
    filler = [bytearray(64) for _ in range(10000)]  # noqa: F841 (reuses what was freed)
    gc.collect()
    x = W.useLocation()
    print(type(x).__name__, x is new)


def reproducer():
    """The case as first found: a module global replaced, its old value freed, and the new
    value's __str__ looking it up in the gap."""
    W.location = Victim()
    W.useLocation()  # fill the cache
    wid = _testcapi.add_dict_watcher(0)
    _testcapi.watch_dict(wid, vars(W))
    W.location = New()  # Victim is freed here
    _testcapi.unwatch_dict(wid, vars(W))
    _testcapi.clear_dict_watcher(wid)
    filler = [bytearray(64) for _ in range(10000)]  # noqa: F841 (reuses what was freed)
    x = W.useLocation()
    print(type(x).__name__, x is W.location)
