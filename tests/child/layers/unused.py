"""The classes of wendle.redux that the routing body imports and never uses, for the stand-in
layers that need nothing more of them."""


class BaseEvent:
    pass


class CompleteReducerResult:
    pass


class FinishAction:
    pass


class ReducerResult:
    pass
