"""Stands in for wendle.immutable in the import sweeps."""

from child.layers.sweep.classes import Meta


class Immutable(metaclass=Meta):
    pass
