"""Stands in for wendle.material.styles in the import sweeps."""


def useTheme():
    return None
