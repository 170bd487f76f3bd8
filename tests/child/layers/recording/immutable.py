"""Stands in for wendle.immutable: a base whose subclasses record how they are made."""

from child import steps as h

Immutable = h.base("Immutable")
h.event("import immutable")
