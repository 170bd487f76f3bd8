"""wendle: a small UI framework on PySide6.

Kept import-light on purpose: subpackages are imported on demand, so pulling
in ``wendle`` never drags Qt or the compiled modules along.
"""
