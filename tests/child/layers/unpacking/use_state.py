"""Stands in for wendle.hooks.use_state: the first call (the location's) gives what the case
set with answer_first(); later ones a good pair."""


class Holder:
    pass


H, S = Holder(), (lambda value: None)
calls = []
first = []


def answer_first(make):
    first.append(make)


def useState(value):
    calls.append(value)
    if len(calls) == 1:
        return first[0]()
    return Holder(), (lambda value: None)


def raising_after(items, exc):
    yield from items
    raise exc


class Broken:
    def __iter__(self):
        return self

    def __next__(self):
        raise KeyError("from the iterator")
