"""wendle: a small UI framework on PySide6.

Kept import-light on purpose: subpackages are imported on demand, so pulling
in ``wendle`` never drags Qt or the compiled modules along.
"""

# Declared for type checkers; bound on first use by __getattr__ below.
__version__: str


def __getattr__(name: str) -> str:
    # The version comes from the installed metadata, read on first use so that a
    # plain import does not pay for importlib.metadata.
    if name == "__version__":
        from importlib.metadata import PackageNotFoundError, version

        try:
            # The name is a literal at the call, where Nuitka can read the version at build
            # time: its bundles carry no distribution metadata.
            value = version("wendle-native")
        except PackageNotFoundError:  # a source tree on sys.path, never installed
            value = "0+unknown"
        globals()["__version__"] = value
        return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
