"""The class machinery of the class-statement stand-ins, recorded: a namespace that logs each
name set in it and a metaclass that logs its __prepare__ and __new__ (the classes made from one
of its classes become keyword-only dataclasses)."""

import dataclasses

LOG = []


class Recording(dict):
    def __setitem__(self, key, value):
        shown = value if key == "__annotations__" else type(value).__name__
        LOG.append(["set", key, shown])
        super().__setitem__(key, value)


class Meta(type):
    @classmethod
    def __prepare__(mcls, name, bases, **kw):
        LOG.append(["prepare", mcls.__name__, name, [b.__name__ for b in bases], kw])
        return Recording()

    def __new__(mcls, name, bases, ns, **kw):
        LOG.append(["new", mcls.__name__, name, [b.__name__ for b in bases], type(ns).__name__, kw])
        cls = super().__new__(mcls, name, bases, dict(ns))
        if any(isinstance(b, Meta) for b in bases):
            cls = dataclasses.dataclass(cls, kw_only=True)
        return cls


class SubMeta(Meta):
    pass
