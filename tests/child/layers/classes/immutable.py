"""Stands in for wendle.immutable: Immutable is not a class; its __mro_entries__ gives two
classes, the second with a more derived metaclass."""

from child.layers.classes.meta import LOG, Meta, SubMeta


class Root(metaclass=Meta):
    pass


class Mixin(metaclass=SubMeta):
    pass


class Entries:
    def __mro_entries__(self, bases):
        LOG.append(["mro_entries", bases == (Immutable,)])
        return (Root, Mixin)


Immutable = Entries()
