"""The children of tests/test_frame_functions.py: a recursion through native calls only, and the
annotation attributes of a function changed step by step."""

import functools
import types

from child import report


def recursion_through_native_calls():
    # to -> dispatch (a partial of a bound to) -> to ...: no Python frame on the way.
    import wendle.hooks.wayline as wl

    route = wl.useRouter()
    store = types.SimpleNamespace()
    store.dispatch = functools.partial(route.to)
    wl.router_store = store
    out = []
    for action in (wl.UpdateCurrentLocationAction, dict):
        wl.UpdateCurrentLocationAction = action
        try:
            route.to("/deep")
            out.append("returned")
        except RecursionError as e:
            out.append(type(e).__name__)
    # Still usable afterwards.
    seen = []
    store.dispatch = seen.append
    route.to("/after")
    out.append(seen[0]["currentLocation"])
    report(out)


def annotation_steps(f):
    """What each step of setting and reading a function's __annotate__ and __annotations__ gives
    (3.14 and later; before, __annotate__ is an ordinary attribute): a value or the exception."""
    out = []

    def step(fn):
        try:
            out.append(["ok", fn()])
        except Exception as e:
            out.append([type(e).__name__, str(e)])

    calls = []

    def annotate(format):
        calls.append(format)
        return {"location": "str"}

    step(lambda: hasattr(f, "__annotate__") and [f.__annotate__ is None, callable(f.__annotate__)])
    step(lambda: f.__annotations__)
    step(lambda: setattr(f, "__annotations__", {"x": "y"}))
    step(lambda: f.__annotate__)
    step(lambda: setattr(f, "__annotate__", annotate))
    step(lambda: f.__annotate__ is annotate)
    step(lambda: f.__annotations__)
    step(lambda: [f.__annotations__ is f.__annotations__, calls])
    step(lambda: setattr(f, "__annotate__", 1))
    step(lambda: delattr(f, "__annotate__"))
    step(lambda: setattr(f, "__annotate__", lambda format: [format]))
    step(lambda: f.__annotations__)
    step(lambda: setattr(f, "__annotate__", None))
    step(lambda: f.__annotations__)
    step(lambda: setattr(f, "__annotations__", None))
    step(lambda: [f.__annotate__, f.__annotations__])
    return out


def annotation_steps_of_alpha():
    """annotation_steps over the gauge module's alpha, whose def annotates, and its twin's."""
    from wendle.material.progress import fillgauge as fg

    from modules import FILLGAUGE
    from twins import load

    report([annotation_steps(fg.alpha), annotation_steps(load(FILLGAUGE).alpha)])
