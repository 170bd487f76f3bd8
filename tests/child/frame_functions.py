"""The child of tests/test_frame_functions.py that recurses through native calls only."""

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
