# A compiled module's imports are invisible to PyInstaller's analysis: these are the ones
# its body makes as it loads.
hiddenimports = [
    "dataclasses",
    "functools",
    "typing",
    "uuid",
    "wendle.hooks.use_state",
    "wendle.immutable",
    "wendle.redux",
    "wendle.redux.main",
]
