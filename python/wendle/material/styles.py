"""The default material-style theme.

Colours are opaque ``#rrggbb`` strings, which Qt accepts wherever it takes a
colour (``QColor``, ``QPainter.fillRect``, style sheets).
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Literal, TypeAlias

# The gauge's module imports this one while it loads, before it is bound on its package: its
# accessibility layer is set up here, to install itself when that binding happens.
from wendle.material.progress import _accessible

del _accessible  # imported for what importing it does

__all__ = ["Background", "ColorName", "Palette", "PaletteColor", "TextColors", "Theme", "useTheme"]


ColorName: TypeAlias = Literal[
    "default", "primary", "secondary", "info", "success", "warning", "error"
]
"""The colour names a ``FillGauge`` takes: ``"default"`` is the palette's
``text.secondary``, each other one the ``main`` of that palette entry."""


@dataclass(frozen=True, slots=True)
class PaletteColor:
    main: str
    light: str
    dark: str
    contrastText: str


@dataclass(frozen=True, slots=True)
class TextColors:
    primary: str
    secondary: str
    disabled: str


@dataclass(frozen=True, slots=True)
class Background:
    default: str
    paper: str


@dataclass(frozen=True, slots=True)
class Palette:
    mode: str
    primary: PaletteColor
    secondary: PaletteColor
    info: PaletteColor
    success: PaletteColor
    warning: PaletteColor
    error: PaletteColor
    text: TextColors
    background: Background
    divider: str


@dataclass(frozen=True, slots=True)
class Theme:
    palette: Palette


_WHITE = "#ffffff"

# Text tones are the usual translucent blacks flattened onto white, so they
# stay plain opaque colours.
_DEFAULT_THEME = Theme(
    palette=Palette(
        mode="light",
        primary=PaletteColor("#1976d2", "#42a5f5", "#1565c0", _WHITE),
        secondary=PaletteColor("#9c27b0", "#ba68c8", "#7b1fa2", _WHITE),
        info=PaletteColor("#0288d1", "#03a9f4", "#01579b", _WHITE),
        success=PaletteColor("#2e7d32", "#4caf50", "#1b5e20", _WHITE),
        warning=PaletteColor("#ed6c02", "#ff9800", "#e65100", _WHITE),
        error=PaletteColor("#d32f2f", "#ef5350", "#c62828", _WHITE),
        text=TextColors(primary="#212121", secondary="#666666", disabled="#9e9e9e"),
        background=Background(default=_WHITE, paper=_WHITE),
        divider="#e0e0e0",
    )
)


def useTheme() -> Theme:
    """Return the theme in effect (currently always the shared default)."""
    return _DEFAULT_THEME
