"""Stands in for wendle.redux: a package, with an action base that logs each action made."""

from child.layers.logged.log import LOG

__path__ = []  # a package, so that wendle.redux.main can be imported under it


class BaseAction:
    def __init__(self, *args, **kw):
        LOG.append(("action", type(self).__name__, args, dict(kw), self))
        self.__dict__.update(kw)


class BaseEvent:
    pass


class CompleteReducerResult:
    pass


class FinishAction(BaseAction):
    pass


class ReducerResult:
    pass
