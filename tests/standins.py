"""Stand-ins that several test files put where the native modules look something up."""


class Boom(Exception):
    """Raised by hostile stand-ins, so a test can tell it passed through untouched."""


class RecordingStore:
    """In place of the router store: keeps each action dispatched to it."""

    def __init__(self):
        self.actions = []

    def dispatch(self, *args, **kwargs):
        assert len(args) == 1 and not kwargs
        self.actions.append(args[0])
        return "dispatch result, ignored"


class Steps:
    """In place of the progress module's `random`: uniform() gives `step` at every call and
    keeps the arguments of each call."""

    def __init__(self, step):
        self.step = step
        self.calls = []

    def uniform(self, low, high):
        self.calls.append((low, high))
        return self.step
