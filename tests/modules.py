"""The two native modules as the tests know them, each fact stated once."""

from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

WAYLINE = "wendle.hooks.wayline"
FILLGAUGE = "wendle.material.progress.fillgauge"


@dataclass(frozen=True)
class Native:
    dotted: str
    source: str  # the file that its functions and traceback entries name
    cpp: Path  # its C++ source in this tree
    twin: Path  # the plain Python it stands for, line by line (tests/twins)


MODULES = {
    m.dotted: m
    for m in (
        Native(
            WAYLINE,
            "wendle\\hooks\\wayline.py",
            ROOT / "hooks" / "wayline.cpp",
            ROOT / "tests" / "twins" / "wayline.py",
        ),
        Native(
            FILLGAUGE,
            "wendle\\material\\progress\\fillgauge.py",
            ROOT / "material" / "progress" / "fillgauge.cpp",
            ROOT / "tests" / "twins" / "fillgauge.py",
        ),
    )
}
