# A compiled module's imports are invisible to PyInstaller's analysis: these are the ones
# its body makes as it loads.
hiddenimports = [
    "PySide6.QtCore",
    "PySide6.QtGui",
    "PySide6.QtWidgets",
    "random",
    "sys",
    "wendle.material.styles",
]
