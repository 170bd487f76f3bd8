"""Immutable value objects.

Subclassing :class:`Immutable` turns the annotated class attributes into the
fields of a frozen, keyword-only dataclass. Class values become defaults
(``dataclasses.field(...)`` included). Annotations are kept exactly as given,
usually strings, and are never evaluated.
"""

from __future__ import annotations

import dataclasses
import sys
import typing

# Bound here so that dataclasses, when it has to fall back on this module's
# namespace (see Immutable.__init_subclass__), still recognises string
# annotations like "ClassVar[int]" or "typing.ClassVar[int]".
from dataclasses import InitVar  # noqa: F401  # pyright: ignore[reportUnusedImport]
from typing import ClassVar  # noqa: F401  # pyright: ignore[reportUnusedImport]

__all__ = ["Immutable"]


# Tells type checkers what __init_subclass__ does, so subclasses get their
# keyword-only constructors and frozen fields checked.
@typing.dataclass_transform(
    frozen_default=True, kw_only_default=True, field_specifiers=(dataclasses.field,)
)
@dataclasses.dataclass(frozen=True, kw_only=True)
class Immutable:
    """Base for frozen value objects; see the module docstring."""

    def __init_subclass__(cls, **kwargs: typing.Any) -> None:
        super().__init_subclass__(**kwargs)
        module = cls.__module__
        if module in sys.modules:
            dataclasses.dataclass(cls, frozen=True, kw_only=True)
            return
        # Classes built while their module is still initialising (compiled
        # modules do this) are not in sys.modules yet, and dataclasses'
        # ClassVar check on string annotations dereferences that entry.
        # Borrow this module's namespace for the duration of the transform.
        cls.__module__ = __name__
        try:
            dataclasses.dataclass(cls, frozen=True, kw_only=True)
        finally:
            cls.__module__ = module
