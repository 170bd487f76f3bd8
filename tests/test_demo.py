"""The demo runs headless end to end and leaves a screenshot with the gauges drawn."""

import os
import subprocess
import sys
from pathlib import Path

from PySide6.QtGui import QColor, QImage

ROOT = Path(__file__).resolve().parent.parent


def test_headless_demo_writes_screenshot(tmp_path):
    shot = tmp_path / "shot.png"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.run(
        [sys.executable, "-m", "demo", "--screenshot", str(shot)],
        cwd=ROOT,
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert proc.returncode == 0, proc.stderr
    assert str(shot) in proc.stdout

    image = QImage(str(shot))
    assert not image.isNull()
    assert image.width() >= 300 and image.height() >= 200
    # The primary gauge starts at 15 and cannot reach 100 within the run, so
    # its bar must be on the picture: a row of pixels in the primary colour.
    primary = QColor("#1976d2").rgb()
    longest = max(
        sum(1 for x in range(image.width()) if image.pixel(x, y) == primary)
        for y in range(image.height())
    )
    assert longest >= 20
