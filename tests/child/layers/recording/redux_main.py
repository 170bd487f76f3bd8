"""Stands in for wendle.redux.main: a store whose every attribute read and call is an event."""

from child import steps as h


class State:
    @property
    def currentLocation(self):
        h.event("get currentLocation")
        return ""

    @property
    def params(self):
        h.event("get params")
        return {}


class Store:
    def __init__(self, *args, **kw):
        h.event("Store", args, kw)

    @property
    def dispatch(self):
        h.event("get dispatch")
        return lambda *args, **kw: h.event("dispatch", args, kw)

    @property
    def _state(self):
        h.event("get _state")
        return State()

    @property
    def autorun(self):
        h.event("get autorun")

        def autorun(*args, **kw):
            h.event("autorun", args, kw)

            def decorator(*fargs, **fkw):
                h.event("decorate", fargs, fkw)
                return ("decorated", fargs[0])

            return decorator

        return autorun


h.event("import redux.main")
