"""Stands in for wendle.immutable: an Immutable whose __mro_entries__ gives a list."""


class Entries:
    def __mro_entries__(self, bases):
        return [object]


Immutable = Entries()
