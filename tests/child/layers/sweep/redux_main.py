"""Stands in for wendle.redux.main in the import sweeps: a store that keeps the last action."""


class State:
    currentLocation = ""
    params = {}


def decorator(fn):
    return fn


class Store:
    _state = State()

    def __init__(self, reducer):
        self.reducer = reducer

    def dispatch(self, action):
        self.last = action

    def autorun(self, selector):
        return decorator
