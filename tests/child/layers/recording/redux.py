"""Stands in for wendle.redux: a package, with an action base that records each action made."""

from child import steps as h

__path__ = []
BaseAction = h.base("BaseAction", __init__=h.action_init)


class BaseEvent:
    pass


class CompleteReducerResult:
    pass


class FinishAction:
    pass


class ReducerResult:
    pass


h.event("import redux")
