"""Stands in for wendle.hooks.use_state in the import sweeps."""


def setter(value):
    pass


def useState(value):
    return value, setter
