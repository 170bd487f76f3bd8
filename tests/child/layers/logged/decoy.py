"""Stands where a wrongly resolved relative import of the routing body would land
(use_state or immutable taken absolutely, or at the wrong level)."""

raise AssertionError(f"a relative import resolved to {__name__}")
