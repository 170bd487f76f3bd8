"""Stands in for wendle.immutable: frozen dataclasses, each subclass logged."""

import dataclasses

from child.layers.logged.log import LOG


class Immutable:
    def __init_subclass__(cls, **kw):
        super().__init_subclass__(**kw)
        LOG.append(("Immutable subclass", cls.__name__))
        dataclasses.dataclass(cls, frozen=True, kw_only=True)
