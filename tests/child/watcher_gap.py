"""Dict watchers whose code looks `location` up between the frame's watcher and the change:
the frame's own (``reproducer``) or a second one, called after the frame's and before the dict
changes (``run``); the test watcher formats the new value with str()."""
import builtins
import gc
import weakref

import _testcapi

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
    """The first case, where the frame's own watcher is the one looking up in the gap: the
    recording watcher of _testcapi formats the new value, whose __str__ looks `location` up."""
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
