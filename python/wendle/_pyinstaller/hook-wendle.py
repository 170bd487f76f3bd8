# wendle.__version__ reads the distribution's metadata, which a bundle lacks unless a hook
# copies it.
from PyInstaller.utils.hooks import copy_metadata  # type: ignore[import-untyped]

datas: list[tuple[str, str]] = copy_metadata("wendle-native")
