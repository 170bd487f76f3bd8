"""Hooks: small stateful helpers used by widgets (state, routing)."""
