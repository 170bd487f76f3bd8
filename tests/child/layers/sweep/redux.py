"""Stands in for wendle.redux in the import sweeps: a package."""

from child.layers.sweep.classes import Meta

__path__ = []


class BaseAction(metaclass=Meta):
    pass


class BaseEvent:
    pass


class CompleteReducerResult:
    pass


class FinishAction:
    pass


class ReducerResult:
    pass
