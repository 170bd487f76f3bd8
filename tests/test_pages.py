"""The pages example runs headless end to end: a worker thread navigates to the report, whose
gauges hold still at the fetched values, pages and their gauges come and go, and nothing is
printed to stderr."""

import os
import subprocess
import sys
from pathlib import Path

from PySide6.QtGui import QColor, QImage

ROOT = Path(__file__).resolve().parent.parent


def bar_and_track(image, color):
    """In the row with the longest run of ``color``: that run, and the run of the track
    colour right after it (past one blended edge pixel at most)."""
    rgb = QColor(color).rgb()
    best = (0, 0, 0)
    for y in range(image.height()):
        x = 0
        while x < image.width():
            if image.pixel(x, y) != rgb:
                x += 1
                continue
            start = x
            while x < image.width() and image.pixel(x, y) == rgb:
                x += 1
            if x - start > best[0]:
                best = (x - start, x, y)
    bar, end, y = best
    track_start = end + (image.pixel(end, y) != image.pixel(end + 1, y))
    track_rgb = image.pixel(track_start, y)
    x = track_start
    while x < image.width() and image.pixel(x, y) == track_rgb:
        x += 1
    return bar, x - end, track_rgb


def test_headless_pages_end_on_the_report_the_worker_loaded(tmp_path):
    shot = tmp_path / "pages.png"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.run(
        [sys.executable, "-m", "demo.pages", "--screenshot", str(shot), "--seconds", "3"],
        cwd=ROOT,
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    lines = proc.stdout.splitlines()
    assert lines[0] == f"Screenshot written to {shot}"
    # Two visits to the gauges page (one gauge per colour each) and the report's three; only
    # the report's are left.
    assert lines[1] == "gauges made: 17, alive: 3"

    image = QImage(str(shot))
    assert not image.isNull()
    # The "passed" gauge holds 72 %: its bar covers 72 % of the gauge, the track the rest.
    bar, track, track_rgb = bar_and_track(image, "#2e7d32")
    assert bar >= 100
    assert abs(bar / (bar + track) - 0.72) < 0.01
    assert QColor(track_rgb).green() > QColor(track_rgb).red()  # pale green, not background
