"""Stands in for wendle.hooks.use_state: each call is an event, which a case may answer."""

from child import steps as h


class Holder:
    def __init__(self, value):
        self.value = value


def useState(*args, **kw):
    result = h.event("useState", args, kw)
    if result is not None:
        return result
    return Holder(args[0]), (lambda value: None)


h.event("import use_state")
