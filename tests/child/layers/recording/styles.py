"""Stands in for wendle.material.styles."""

from child import steps as h


def useTheme():
    return None


h.event("import styles")
