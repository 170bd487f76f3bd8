"""Stands in for wendle.redux.main: a store that runs the reducer it is given and logs its
construction, its dispatches and autoruns, and the reads of its state."""

from child.layers.logged.log import LOG, record


class Store:
    def __init__(self, *args, **kw):
        record("Store", args, kw)
        self._reducer = args[0]
        self._st = None

    def __getattribute__(self, name):
        if name in ("dispatch", "autorun"):
            LOG.append(("get " + name,))
        return object.__getattribute__(self, name)

    def dispatch(self, *args, **kw):
        record("dispatch", args, kw)
        self._st = self._reducer(self._st, *args)
        return "dispatch result"

    @property
    def _state(self):
        LOG.append(("get _state", self._st))
        return self._st

    def autorun(self, *args, **kw):
        record("autorun", args, kw)

        def decorator(*fargs, **fkw):
            result = object()
            record("decorate", fargs, fkw, result)
            return result

        return decorator
