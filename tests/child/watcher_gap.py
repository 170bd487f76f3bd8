"""A second dict watcher, called after the frame's and before the dict changes, whose code
looks `location` up in that gap (the test watcher formats the new value with str())."""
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
