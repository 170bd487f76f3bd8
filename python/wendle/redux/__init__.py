"""Actions, events and reducer results for :mod:`wendle.redux.main`."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Generic, TypeVar, Union

from wendle.immutable import Immutable

__all__ = [
    "BaseAction",
    "BaseEvent",
    "CompleteReducerResult",
    "FinishAction",
    "ReducerResult",
]


class BaseAction(Immutable):
    """Something that happened, handed to the reducer.

    Subclasses declare their payload as annotated class attributes; they
    become keyword-only constructor arguments.
    """


class BaseEvent(Immutable):
    """A side-effect request emitted by a reducer, delivered after the state
    has been updated."""


class FinishAction(BaseAction):
    """Asks the application to wind down; reducers decide what that means."""


StateT = TypeVar("StateT")
ActionT = TypeVar("ActionT", bound=BaseAction)
EventT = TypeVar("EventT", bound=BaseEvent)


class CompleteReducerResult(Immutable, Generic[StateT, ActionT, EventT]):
    """A new state plus follow-up actions (dispatched after subscribers have
    seen the state) and events."""

    state: StateT
    actions: Sequence[ActionT] = ()
    events: Sequence[EventT] = ()


# A reducer returns either the bare new state or a CompleteReducerResult.
ReducerResult = Union[CompleteReducerResult[StateT, ActionT, EventT], StateT]
