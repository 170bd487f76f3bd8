"""Stands in for wendle.redux in the import sweeps: a package."""

from child.layers.sweep.classes import Meta
from child.layers.unused import (  # noqa: F401  (bound for the body to import)
    BaseEvent,
    CompleteReducerResult,
    FinishAction,
    ReducerResult,
)

__path__ = []


class BaseAction(metaclass=Meta):
    pass
