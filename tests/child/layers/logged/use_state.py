"""Stands in for wendle.hooks.use_state: logs each call with the holder and setter it gives."""

from child.layers.logged.log import record


class Holder:
    def __init__(self, value):
        self.value = value


def useState(*args, **kw):
    holder = Holder(args[0] if args else None)

    def setter(value):
        pass

    record("useState", args, kw, holder, setter)
    return holder, setter
