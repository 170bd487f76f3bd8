"""A metaclass for the stand-in bases of the import sweeps: a class statement on one of their
bases gives a plain object, so no type is made while memory fails (making one is the
interpreter's own, and 3.13.0 crashes at some of its failed allocations)."""


class Made:
    def __init__(self, name, ns):
        self.name, self.ns = name, ns

    def __call__(self, *args, **kw):
        return kw


class Meta(type):
    def __new__(mcls, name, bases, ns, **kw):
        if bases:
            return Made(name, ns)
        return super().__new__(mcls, name, bases, ns)
