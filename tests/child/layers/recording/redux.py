"""Stands in for wendle.redux: a package, with an action base that records each action made."""

from child import steps as h
from child.layers.unused import (  # noqa: F401  (bound for the body to import)
    BaseEvent,
    CompleteReducerResult,
    FinishAction,
    ReducerResult,
)

__path__ = []
BaseAction = h.base("BaseAction", __init__=h.action_init)
h.event("import redux")
