"""Stands in for PySide6 in the import sweeps: a package (PySide6 crashes at its first failed
allocation)."""

__path__ = []
