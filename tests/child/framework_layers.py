"""The child of tests/test_framework_layers.py."""

import importlib
import sys

from child import report


def light_imports():
    """The plain-Python layers imported: which heavy modules came with them, whether the
    metadata reader was loaded before the version was read, and the version."""
    import wendle

    plain = "importlib.metadata" in sys.modules
    version = wendle.__version__
    for name in (
        "wendle.hooks",
        "wendle.material",
        "wendle.material.progress",
        "wendle.redux",
        "wendle.redux.main",
        "wendle.immutable",
        "wendle.hooks.use_state",
        "wendle.material.styles",
    ):
        importlib.import_module(name)
    heavy = sorted(
        name
        for name in sys.modules
        if name.startswith("PySide6") or name.endswith((".wayline", ".fillgauge"))
    )
    report([heavy, plain, version])
