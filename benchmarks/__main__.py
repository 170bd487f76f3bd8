"""Speed of the native modules against baselines measured in the same run.

    .venv/bin/python -m benchmarks [--fast] [other pyperf options]
    .venv/bin/python -m benchmarks --instructions [--fast]

The second form counts instructions per call under callgrind, against
benchmarks/reference.py run as plain Python and compiled by Cython and by
Nuitka: see benchmarks/instructions.py. What follows is about the first.

Each row of the final table is one pyperf benchmark that times a native
function and its baseline (the plain-Python version in benchmarks/reference.py,
or a builtin C function of the same arity for the bare call overhead) in the
same worker process, alternating between the two in short chunks. The ratio
native time / baseline time is taken per measured value and so does not depend
on how fast a given process or moment happens to be; on a shared machine that
varies far more than the differences being measured. pyperf's own result lines
show the native side; the table at the end shows both, with the target of each
row.
"""

import argparse
import glob
import json
import os
import statistics
import sys
import tempfile

# Before anything can load Qt; the worker processes get it passed on below.
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

# Workers are started as a script (see program_args), so the repository root
# has to be importable from any working directory.
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if _ROOT not in sys.path:
    sys.path.insert(0, _ROOT)

if __name__ == "__main__" and "--instructions" in sys.argv[1:]:
    # The instruction-count mode (benchmarks/instructions.py) needs none of pyperf or Qt here.
    from benchmarks.instructions import main as count_instructions

    sys.exit(count_instructions(sys.argv[1:]))

from operator import call  # noqa: E402
from time import perf_counter  # noqa: E402

import pyperf  # noqa: E402
import shiboken6  # noqa: E402
from PySide6.QtGui import QColor, QPainter  # noqa: E402
from PySide6.QtWidgets import QApplication, QLabel, QWidget  # noqa: E402

import wendle.hooks.wayline as wayline  # noqa: E402
import wendle.material.progress.fillgauge as fillgauge  # noqa: E402
from benchmarks import reference  # noqa: E402

PUSH_LOCATION = "/users?page=2&&sort=asc"

# Calls per loop iteration in the timing loops below: cheap calls would
# otherwise be measured mostly against the loop itself.
UNROLL = 10


# --- timing loops (time_func(loops, *args) -> seconds) ----------------------


def time_calls0(loops, f):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        f()
        f()
        f()
        f()
        f()
        f()
        f()
        f()
        f()
        f()  # noqa: E702
    return perf_counter() - t0


def time_calls2(loops, f, a, b):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        f(a, b)
        f(a, b)
        f(a, b)
        f(a, b)
        f(a, b)  # noqa: E702
        f(a, b)
        f(a, b)
        f(a, b)
        f(a, b)
        f(a, b)  # noqa: E702
    return perf_counter() - t0


def time_calls1(loops, f, a):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        f(a)
        f(a)
        f(a)
        f(a)
        f(a)
        f(a)
        f(a)
        f(a)
        f(a)
        f(a)
    return perf_counter() - t0


def time_calls3(loops, f, a, b, c):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
        f(a, b, c)
    return perf_counter() - t0


def time_replace_location(loops, f, s, v):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
        call(f, s, currentLocation=v)
    return perf_counter() - t0


def time_replace_params(loops, f, s, v):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
        call(f, s, params=v)
    return perf_counter() - t0


def time_binding_error(loops, f, a):
    # Raising dominates here, so the loop is not unrolled.
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        try:
            f(a)
        except TypeError:
            pass
    return perf_counter() - t0


def time_update_progress(loops, g):
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        g.update_progress()
        g.update_progress()
        g.update_progress()  # noqa: E702
        g.update_progress()
        g.update_progress()
        g.update_progress()  # noqa: E702
        g.update_progress()
        g.update_progress()
        g.update_progress()  # noqa: E702
        g.update_progress()
    return perf_counter() - t0


def time_repaint(loops, g):
    g.progress = 50.0
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        g.repaint()
    return perf_counter() - t0


def time_owner_life(loops, tie):
    # A widget's whole life with one tie to it; the tie is what differs between the pair.
    it = range(loops)
    t0 = perf_counter()
    for _ in it:
        label = QLabel()
        tie(label)
        shiboken6.delete(label)
        app.processEvents()
    return perf_counter() - t0


def subscribe_owner(label):
    wayline.useLocation().subscribe(lambda location: None, owner=label)


def on_destroyed(*args):
    pass


def connect_destroyed(label):
    label.destroyed.connect(on_destroyed)


class NoopStore:
    """Stands in for the router store so that push measures the navigator,
    not the reducer and the subscribers behind dispatch."""

    def dispatch(self, action):
        pass


NOOP_STORE = NoopStore()


def time_push(loops, route, loc):
    saved = wayline.router_store, reference.router_store
    wayline.router_store = reference.router_store = NOOP_STORE
    try:
        it = range(loops)
        t0 = perf_counter()
        for _ in it:
            route.push(loc)
            route.push(loc)
            route.push(loc)
            route.push(loc)  # noqa: E702
            route.push(loc)
            route.push(loc)
            route.push(loc)
            route.push(loc)  # noqa: E702
            route.push(loc)
            route.push(loc)  # noqa: E702
        return perf_counter() - t0
    finally:
        wayline.router_store, reference.router_store = saved


# --- fixtures ---------------------------------------------------------------

app = QApplication.instance() or QApplication([])


def shown_gauge(cls):
    g = cls()
    # No event loop runs here, but stop the timers anyway so nothing but the
    # benchmark changes the widget.
    g.progress_timer.stop()
    g.render_timer.stop()
    g.resize(300, 5)
    g.show()
    app.processEvents()
    return g


gauge = shown_gauge(fillgauge.FillGauge)
gauge_ref = shown_gauge(reference.FillGaugeRef)
# The window shown last becomes the active one, and Qt paints an active window
# through other paths; a third window keeps both gauges in the same state.
active_window = QWidget()
active_window.show()
app.processEvents()
red = QColor(255, 0, 0)
state = wayline.InitialState()
location_action = wayline.UpdateCurrentLocationAction(currentLocation="/a")
params_action = wayline.UpdatePushParamsAction(params={"page": "2"})
other_action = wayline.BaseAction()
plain_action = object()
router_actions = (wayline.UpdateCurrentLocationAction, wayline.UpdatePushParamsAction)
route = wayline.useRouter()
route_ref = reference.useRouter()


# --- checks: each pair must do the same work ---------------------------------


class RecordingStore:
    def __init__(self):
        self.actions = []

    def dispatch(self, action):
        self.actions.append(action)


def check_pairs():
    names = {what for what, *_ in PAIRS}
    for what, *_, target in PAIRS:
        assert set(getattr(target, "rows", ())) <= names, what

    a, b = fillgauge.alpha(red, 0.5), reference.alpha(red, 0.5)
    assert a == b and a.alpha() == 128 and red.alpha() == 255, (a, b)

    for args in [
        (None, location_action),
        (state, location_action),
        (state, params_action),
        (state, other_action),
        (state, plain_action),
    ]:
        assert wayline.reducer(*args) == reference.reducer(*args), args
    for action in (other_action, plain_action):
        assert wayline.reducer(state, action) is state is reference.reducer(state, action)
    # The shared work of the rows that measure it is what the reducers do for those actions.
    assert wayline.InitialState() == wayline.reducer(None, location_action)
    assert wayline.replace(state, currentLocation="/a") == wayline.reducer(state, location_action)
    assert wayline.replace(state, params=params_action.params) == wayline.reducer(
        state, params_action
    )

    for f in (wayline.useLocation, reference.useLocation):
        assert f() is wayline.location
    for f in (wayline.useSearchParams, reference.useSearchParams):
        assert f() is wayline.params
    assert type(route).__name__ == type(route_ref).__name__ == "Route"
    assert route.location is route_ref.location is wayline.location

    saved = wayline.router_store, reference.router_store
    rec = RecordingStore()
    wayline.router_store = reference.router_store = rec
    try:
        route.push(PUSH_LOCATION)
        route_ref.push(PUSH_LOCATION)
    finally:
        wayline.router_store, reference.router_store = saved
    assert len(rec.actions) == 2 and rec.actions[0] == rec.actions[1], rec.actions
    assert rec.actions[0].params == {"page": "2", "sort": "asc"}

    for f, name in [(wayline.reducer, "reducer()"), (isinstance, "isinstance")]:
        try:
            f(1)
        except TypeError as exc:
            assert name in str(exc), exc
        else:
            raise AssertionError(f"{name} accepted one argument")

    # repaint() must run exactly one paintEvent, and both draw the same pixels.
    assert not gauge.isActiveWindow() and not gauge_ref.isActiveWindow()
    painters = []

    class CountingPainter(QPainter):
        def __init__(self, *args):
            painters.append(args)
            super().__init__(*args)

    saved = fillgauge.QPainter, reference.QPainter
    fillgauge.QPainter = reference.QPainter = CountingPainter
    try:
        for g in (gauge, gauge_ref):
            g.progress = 50.0
            del painters[:]
            g.repaint()
            assert len(painters) == 1 and painters[0][0] is g, painters
    finally:
        fillgauge.QPainter, reference.QPainter = saved
    assert gauge.grab().toImage() == gauge_ref.grab().toImage()

    # Each owner's subscription ends with it.
    before = len(wayline.location._subscribers)
    time_owner_life(3, subscribe_owner)
    time_owner_life(3, connect_destroyed)
    assert len(wayline.location._subscribers) == before

    for g in (gauge, gauge_ref):
        g.progress = 99.0
        for _ in range(100):
            g.update_progress()
        assert 0 <= g.progress <= 100, g.progress

    # The rows that time random.uniform(0, 10) time the one call update_progress makes.
    assert reference.random is fillgauge.random
    uniform, uniform_calls = fillgauge.random.uniform, []

    def recording_uniform(*args):
        uniform_calls.append(args)
        return uniform(*args)

    fillgauge.random.uniform = recording_uniform
    try:
        for g in (gauge, gauge_ref):
            g.progress = 0.0
            g.update_progress()
    finally:
        fillgauge.random.uniform = uniform
    assert uniform_calls == [(0, 10), (0, 10)], uniform_calls


# --- what is measured ------------------------------------------------------


def calls(f, *args):
    return ({0: time_calls0, 1: time_calls1, 2: time_calls2, 3: time_calls3}[len(args)], (f, *args))


def median_ratio(pairs):
    return statistics.median(n / b for n, b in pairs)


class Shared:
    """The target of a row whose callee's work (dataclass construction, replace) is the
    same for every implementation: that work's share of the baseline's time, measured by
    the named row in the same run, plus a margin, the most that the function's own work may
    add. The shared work is called from C, through operator.call, as a native reducer must
    call it: plain Python calls replace from bytecode, which the interpreter inlines and no
    extension can (the dataclass it calls through C either way). operator.call itself adds
    about one builtin call to the share.

    The function's own work (its call, binding and tests, handing the callee's result on)
    costs about the same per call whatever the callee, so the margin is MARGIN of plain
    Python's time or CALLS times the native reducer's cheapest whole call (CALL_ROW, its
    native time in the same run), whichever is more. On reducer(None, action), whose callee
    is short, that work came to 0.6 to 1.2 such calls on 3.13, 3.14 and 3.15 (13 to 31 ns),
    more than 0.10 of the baseline on 3.14 (20 ns against 16), and the gap between its ratio
    and its shared row's, measured at different moments of a loaded machine, to as much as
    1.4. CALLS is stated, not measured: it leaves room above both. The replace rows, whose
    callee takes 600 to 950 ns, keep MARGIN."""

    MARGIN = 0.10
    CALLS = 2
    CALL_ROW = "reducer(s, object())"

    def __init__(self, row):
        self.row = row
        self.rows = (row, self.CALL_ROW)

    def margin(self, runs, what):
        call = statistics.median(n for n, _ in runs[self.CALL_ROW])
        baseline = statistics.median(b for _, b in runs[what])
        return max(self.MARGIN, self.CALLS * call / baseline)

    def target(self, runs, what):
        if not all(row in runs for row in self.rows):
            return None
        return median_ratio(runs[self.row]) + self.margin(runs, what)

    def text(self, runs, what):
        return "shared %.2f + %.2f" % (median_ratio(runs[self.row]), self.margin(runs, what))


class Inlined:
    """The target of a row whose function calls a Python function (random.uniform) that
    plain Python's bytecode runs inline and an extension can only call through the
    interpreter's C entry: at or ahead of plain Python but for what that entry costs, 1.00
    plus the callee's share of the baseline's time called from C (through operator.call,
    which adds about one builtin call, about 1% of update_progress) less its share called
    from bytecode, both measured by the named rows in the same run. The rest of the
    function's time goes to attribute slots of the Qt type, the same for every
    implementation, so a share-plus-margin target would not fit it."""

    def __init__(self, from_c, from_bytecode):
        self.from_c, self.from_bytecode = from_c, from_bytecode
        self.rows = (from_c, from_bytecode)

    def target(self, runs, what):
        if not all(row in runs for row in self.rows):
            return None
        return 1.0 + median_ratio(runs[self.from_c]) - median_ratio(runs[self.from_bytecode])

    def text(self, runs, what):
        return "C %.2f, inline %.2f" % (
            median_ratio(runs[self.from_c]),
            median_ratio(runs[self.from_bytecode]),
        )


# (row, native, baseline, what the baseline is, target: a ratio, a Shared, an Inlined or None);
# native and baseline are (time_func, args). A row that measures shared work times that
# work alone against the plain-Python function that does it.
PAIRS = [
    (
        "alpha(QColor, 0.5)",
        calls(fillgauge.alpha, red, 0.5),
        calls(reference.alpha, red, 0.5),
        "python",
        1.0,
    ),
    (
        "  from C: random.uniform(0, 10)",
        calls(call, fillgauge.random.uniform, 0, 10),
        (time_update_progress, (gauge_ref,)),
        "python update_progress",
        None,
    ),
    (
        "  inline: random.uniform(0, 10)",
        calls(fillgauge.random.uniform, 0, 10),
        (time_update_progress, (gauge_ref,)),
        "python update_progress",
        None,
    ),
    (
        "FillGauge.update_progress()",
        (time_update_progress, (gauge,)),
        (time_update_progress, (gauge_ref,)),
        "python",
        Inlined("  from C: random.uniform(0, 10)", "  inline: random.uniform(0, 10)"),
    ),
    (
        "FillGauge paint 300x5 (repaint)",
        (time_repaint, (gauge,)),
        (time_repaint, (gauge_ref,)),
        "python",
        1.0,
    ),
    (
        "call, 0 args: useLocation()",
        calls(wayline.useLocation),
        calls(sys.getrecursionlimit),
        "sys.getrecursionlimit()",
        1.3,
    ),
    (
        "call, 0 args: useSearchParams()",
        calls(wayline.useSearchParams),
        calls(sys.getrecursionlimit),
        "sys.getrecursionlimit()",
        1.3,
    ),
    (
        "call, 0 args: useLocation() vs globals()",
        calls(wayline.useLocation),
        calls(globals),
        "globals()",
        None,
    ),
    # Both sides make the same two failing instance tests.
    (
        "call, 2 args: reducer(s, other)",
        calls(wayline.reducer, state, other_action),
        calls(isinstance, other_action, router_actions),
        "isinstance(x, (A, B))",
        1.3,
    ),
    (
        "call, failing binding: reducer(1)",
        (time_binding_error, (wayline.reducer, 1)),
        (time_binding_error, (isinstance, 1)),
        "isinstance(1)",
        None,
    ),
    (
        "Route.push(%r)" % PUSH_LOCATION,
        (time_push, (route, PUSH_LOCATION)),
        (time_push, (route_ref, PUSH_LOCATION)),
        "python",
        0.7,
    ),
    (
        "  shared: InitialState()",
        calls(call, wayline.InitialState),
        calls(reference.reducer, None, location_action),
        "python reducer",
        None,
    ),
    (
        "reducer(None, action)",
        calls(wayline.reducer, None, location_action),
        calls(reference.reducer, None, location_action),
        "python",
        Shared("  shared: InitialState()"),
    ),
    (
        "  shared: replace(s, currentLocation=...)",
        (time_replace_location, (wayline.replace, state, location_action.currentLocation)),
        calls(reference.reducer, state, location_action),
        "python reducer",
        None,
    ),
    (
        "reducer(s, UpdateCurrentLocationAction)",
        calls(wayline.reducer, state, location_action),
        calls(reference.reducer, state, location_action),
        "python",
        Shared("  shared: replace(s, currentLocation=...)"),
    ),
    (
        "  shared: replace(s, params=...)",
        (time_replace_params, (wayline.replace, state, params_action.params)),
        calls(reference.reducer, state, params_action),
        "python reducer",
        None,
    ),
    (
        "reducer(s, UpdatePushParamsAction)",
        calls(wayline.reducer, state, params_action),
        calls(reference.reducer, state, params_action),
        "python",
        Shared("  shared: replace(s, params=...)"),
    ),
    (
        "reducer(s, other action)",
        calls(wayline.reducer, state, other_action),
        calls(reference.reducer, state, other_action),
        "python",
        0.7,
    ),
    (
        "reducer(s, object())",
        calls(wayline.reducer, state, plain_action),
        calls(reference.reducer, state, plain_action),
        "python",
        0.7,
    ),
    ("useLocation()", calls(wayline.useLocation), calls(reference.useLocation), "python", None),
    (
        "useSearchParams()",
        calls(wayline.useSearchParams),
        calls(reference.useSearchParams),
        "python",
        None,
    ),
    ("useRouter()", calls(wayline.useRouter), calls(reference.useRouter), "python", 1.0),
    (
        "QLabel life, subscribed with owner=",
        (time_owner_life, (subscribe_owner,)),
        (time_owner_life, (connect_destroyed,)),
        "destroyed.connect",
        1.5,
    ),
]

INNER_LOOPS = {
    time_calls0: UNROLL,
    time_calls1: UNROLL,
    time_calls2: UNROLL,
    time_calls3: UNROLL,
    time_replace_location: UNROLL,
    time_replace_params: UNROLL,
    time_update_progress: UNROLL,
    time_push: UNROLL,
}

# Chunks per measured value: each side runs in every chunk, the order
# alternating, so both see the same conditions to within a few milliseconds.
CHUNKS = 16

# (native seconds, baseline seconds, loops) of each time_pair call in a worker.
pair_log = []


def time_pair(loops, native, baseline):
    (native_func, native_args), (base_func, base_args) = native, baseline
    chunks = min(CHUNKS, loops)
    per_chunk, extra = divmod(loops, chunks)
    t_native = t_base = 0.0
    for i in range(chunks):
        n = per_chunk + (i < extra)
        if i % 2:
            t_base += base_func(n, *base_args)
            t_native += native_func(n, *native_args)
        else:
            t_native += native_func(n, *native_args)
            t_base += base_func(n, *base_args)
    pair_log.append((t_native, t_base, loops))
    return t_native


def calibrate_loops(native, baseline, min_time):
    """Loops for one value of at least min_time on the native side; done here
    in the master, it saves a calibration worker per benchmark."""
    loops = 1
    while time_pair(loops, native, baseline) < min_time:
        loops *= 2
    del pair_log[:]
    return loops


def write_pair_log(args, name):
    calibrating = (
        args.calibrate_loops
        or args.recalibrate_loops
        or args.calibrate_warmups
        or args.recalibrate_warmups
    )
    if calibrating or name is None:
        return
    path = os.path.join(args.pair_log, "%d.json" % os.getpid())
    with open(path, "w") as f:
        json.dump({"name": name, "values": pair_log[args.warmups :]}, f)


def read_pair_log(directory, name, inner_loops):
    """Per-call (native, baseline) times of every value the workers measured."""
    pairs = []
    for path in sorted(glob.glob(os.path.join(directory, "*.json"))):
        with open(path) as f:
            record = json.load(f)
        os.remove(path)
        if record["name"] != name:
            raise RuntimeError("worker log for %r while running %r" % (record["name"], name))
        pairs += [
            (tn / (loops * inner_loops), tb / (loops * inner_loops))
            for tn, tb, loops in record["values"]
        ]
    return pairs


def print_table(rows, fmt):
    header = ("benchmark", "native", "baseline", "vs", "ratio", "middle half", "target", "met")
    lines = []
    runs = {what: pairs for (what, *_), pairs in zip(PAIRS, rows, strict=True) if pairs}
    for (what, _, _, base_what, target), pairs in zip(PAIRS, rows, strict=True):
        if not pairs:
            continue
        ratios = [n / b for n, b in pairs]
        ratio = statistics.median(ratios)
        if len(ratios) > 1:
            q1, _, q3 = statistics.quantiles(ratios, n=4)
        else:
            q1 = q3 = ratio
        target_text = None
        if isinstance(target, Shared | Inlined):
            measured, target = target, target.target(runs, what)
            if target is not None:
                target_text = "<= %.2f (%s)" % (target, measured.text(runs, what))
        if target is None:
            target_text, met = target_text or "-", "(report)"
        else:
            target_text = target_text or "<= %.2f" % target
            met = "yes" if ratio <= target else "NO"
            if q1 <= target <= q3:
                met += " (close)"
        lines.append(
            (
                what,
                fmt(statistics.median(n for n, _ in pairs)),
                fmt(statistics.median(b for _, b in pairs)),
                base_what,
                "%.3f" % ratio,
                "%.3f-%.3f" % (q1, q3),
                target_text,
                met,
            )
        )
    widths = [max(len(row[i]) for row in [header] + lines) for i in range(len(header))]
    print()
    print(
        "Native / baseline, timed side by side in each worker (median of %d values per row;"
        % min(len(p) for p in rows if p)
    )
    print("'middle half' is the range of the middle 50% of those ratios; lower is faster).")
    print(
        "A row with shared work aims at that work's share of plain Python's time, called "
        "from C (its 'shared' row),"
    )
    print(
        "plus %.2f of that time or %d times the native %s, whichever is more;"
        % (Shared.MARGIN, Shared.CALLS, Shared.CALL_ROW)
    )
    print(
        "update_progress at 1.00 plus what its call of random.uniform costs from C beyond "
        "its cost inline (the two rows above it):"
    )
    for row in [header, tuple("-" * w for w in widths)] + lines:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths, strict=True)).rstrip())


def main():
    def pass_pair_log(cmd, args):
        cmd.extend(("--pair-log", args.pair_log))

    runner = pyperf.Runner(
        processes=10,
        # Run this file directly, so a worker does not depend on the cwd.
        program_args=(os.path.abspath(__file__),),
        add_cmdline_args=pass_pair_log,
    )
    # Where workers leave the baseline half of their measurements.
    runner.argparser.add_argument("--pair-log", help=argparse.SUPPRESS)
    args = runner.parse_args()
    args.inherit_environ = list(args.inherit_environ or []) + ["QT_QPA_PLATFORM"]
    if args.worker:
        ran = None
        for what, native, baseline, _, _ in PAIRS:
            if (
                runner.bench_time_func(
                    what, time_pair, native, baseline, inner_loops=INNER_LOOPS.get(native[0])
                )
                is not None
            ):
                ran = what
        write_pair_log(args, ran)
        return

    if args.fast:
        # pyperf's own --fast would still mean 5 processes of 0.1 s values per
        # benchmark; the pairing makes fewer and shorter ones good enough here.
        args.processes = 3
        if args.min_time == runner.argparser.get_default("min_time"):
            args.min_time = 0.05
    check_pairs()
    rows = []
    fmt = None
    with tempfile.TemporaryDirectory(prefix="wendle-bench-") as log_dir:
        args.pair_log = log_dir
        user_loops = args.loops
        for what, native, baseline, _, _ in PAIRS:
            inner = INNER_LOOPS.get(native[0])
            assert inner == INNER_LOOPS.get(baseline[0]), what
            if not user_loops:
                args.loops = calibrate_loops(native, baseline, args.min_time)
            bench = runner.bench_time_func(what, time_pair, native, baseline, inner_loops=inner)
            pairs = read_pair_log(log_dir, what, inner or 1)
            # The log must hold exactly the values pyperf recorded for the native side.
            assert sorted(n for n, _ in pairs) == sorted(bench.get_values()), what
            rows.append(pairs)
            fmt = bench.format_value
    print_table(rows, fmt)


if __name__ == "__main__":
    main()
