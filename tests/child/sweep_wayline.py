"""What the swept calls of the routing module work on: a navigator, actions, and a router store
(the sweeps' stand-in Store) that keeps the last action dispatched to it. A call sweep's child
imports all of it."""

import wendle.hooks.wayline as w

from child.layers.sweep.redux_main import Store
from modules import WAYLINE
from tracebacks import SOURCES

SOURCE = SOURCES[WAYLINE]


def action(*args, **kw):
    return kw


nav = w.useRouter()
state = object()
at_location = w.UpdateCurrentLocationAction(currentLocation="/a")
with_params = w.UpdatePushParamsAction(params={"k": "v"})
w.router_store = Store(w.reducer)
