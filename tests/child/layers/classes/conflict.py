"""Stands in for wendle.immutable: an Immutable whose __mro_entries__ gives two classes of
unrelated metaclasses."""


class M1(type):
    pass


class M2(type):
    pass


class A(metaclass=M1):
    pass


class B(metaclass=M2):
    pass


class Entries:
    def __mro_entries__(self, bases):
        return (A, B)


Immutable = Entries()
