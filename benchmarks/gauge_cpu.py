"""What idle progress bars cost: process CPU time of an event loop that shows them.

    .venv/bin/python -m benchmarks.gauge_cpu [--count N] [--seconds S] [--rounds R] [--separate]

Each case shows N bars in one window (with --separate: each bar a window of its
own, at its minimum size) and runs the event loop for S seconds in a fresh
process, which reports its own CPU time (user and system) for the loop alone.
The cases run in turn, R rounds, and the table gives each one's median and its
ratio to the QProgressBar baseline of the same run.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

CASES = {
    "QProgressBar": "plain Qt progress bars at fixed values (the baseline)",
    "FillGauge": "gauges as made: both timers running",
    "FillGauge, progress_timer stopped": "a fixed value, still repainted every 16 ms",
    "FillGauge, both timers stopped": "a fixed value, painted only when Qt needs it",
}


def measure(case, count, seconds, separate):
    """Runs in the child: CPU seconds spent by ``seconds`` of event loop."""
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    from PySide6.QtCore import QTimer
    from PySide6.QtWidgets import QApplication, QProgressBar, QVBoxLayout, QWidget

    from wendle.material.progress.fillgauge import FillGauge

    app = QApplication([])
    window = QWidget()
    layout = QVBoxLayout(window)
    bars = []
    for i in range(count):
        if case == "QProgressBar":
            bar = QProgressBar()
            bar.setValue(i % 100)
        else:
            bar = FillGauge(value=i % 100)
            bar.setFixedHeight(5)
            if case != "FillGauge":
                bar.progress_timer.stop()
            if case == "FillGauge, both timers stopped":
                bar.render_timer.stop()
        bars.append(bar)
        if separate:
            bar.show()
        else:
            layout.addWidget(bar)
    if not separate:
        window.show()
    # Let the first layout and paint settle before measuring.
    QTimer.singleShot(200, app.quit)
    app.exec()
    start = time.process_time()
    QTimer.singleShot(int(seconds * 1000), app.quit)
    app.exec()
    return time.process_time() - start


def main():
    parser = argparse.ArgumentParser(prog="python -m benchmarks.gauge_cpu")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--separate", action="store_true")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.child, args.count, args.seconds, args.separate)))
        return

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    results = {case: [] for case in CASES}
    for _ in range(args.rounds):
        for case in CASES:
            out = subprocess.run(
                [
                    sys.executable,
                    "-m",
                    "benchmarks.gauge_cpu",
                    "--child",
                    case,
                    "--count",
                    str(args.count),
                    "--seconds",
                    str(args.seconds),
                ]
                + (["--separate"] if args.separate else []),
                cwd=root,
                capture_output=True,
                text=True,
                check=True,
            ).stdout
            results[case].append(json.loads(out.splitlines()[-1]))

    baseline = statistics.median(results["QProgressBar"])
    shown = "each in its own window" if args.separate else "in one window"
    print(
        f"{args.count} bars shown {shown}, {args.seconds:g} s of event loop,"
        f" median of {args.rounds}:"
    )
    print(f"{'case':36} {'CPU s':>7} {'per bar, % of a core':>21} {'x baseline':>11}")
    for case, runs in results.items():
        cpu = statistics.median(runs)
        share = 100 * cpu / args.seconds / args.count
        ratio = cpu / baseline if baseline > 0 else float("inf")
        print(f"{case:36} {cpu:7.3f} {share:21.4f} {ratio:11.1f}")
    for case, what in CASES.items():
        print(f"  {case}: {what}")


if __name__ == "__main__":
    main()
