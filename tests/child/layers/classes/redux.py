"""Stands in for wendle.redux: BaseAction is a class, so its own __mro_entries__ must never be
asked."""

import os

import wendle

from child.layers.classes.meta import LOG, Meta
from child.layers.unused import (  # noqa: F401  (bound for the body to import)
    BaseEvent,
    CompleteReducerResult,
)

# A package, so that the real wendle.redux.main is found under it; not made from the stand-in
# Immutable, so that only the routing module's classes use it.
__path__ = [os.path.join(os.path.dirname(wendle.__file__), "redux")]


class BaseAction(metaclass=Meta):
    def __mro_entries__(self, bases):
        LOG.append(["BaseAction.__mro_entries__ asked"])
        return ()


class FinishAction(BaseAction):
    pass


ReducerResult = object
LOG.clear()  # from here on only the routing module's own classes
