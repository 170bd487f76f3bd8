"""Instructions per call, counted by valgrind's callgrind, for the native modules
and for benchmarks/reference.py run as plain Python, compiled by Cython and
compiled by Nuitka.

    .venv/bin/python -m benchmarks --instructions [--fast] [--ops TEXT ...]

The parent process builds the peers (benchmarks/peers.py) and starts this
file's child under callgrind. The child measures every operation for every
implementation in the same process, interleaved: a loop of calls between two
marks that zero callgrind's counters and dump them (benchmarks/callgrind_marks.c),
and the same loop with an empty body, whose count is taken off. The parent reads
the dumps and prints the table. Instruction counts do not depend on how busy the
machine is, so one run is enough.
"""

from __future__ import annotations

import argparse
import gc
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from types import ModuleType
from typing import Any

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The implementations, in the table's order; the last three are the peers.
IMPLS = ("project", "python", "cython", "nuitka")
PEERS = IMPLS[1:]
TITLES = {"project": "project", "python": "plain Python", "cython": "Cython", "nuitka": "Nuitka"}

CALLS = 200  # calls per measured loop
REPEATS = 5  # measured loops per implementation and operation; the median is kept
FAST_OPS = ("useLocation()",)
FAST_CALLS = 100


# --- the measured loops (child) ---------------------------------------------
# Each takes the iterable and what its body uses; `empty` has the loop's own cost
# only. A method is looked up at each call, as a user's code does.


def empty(it: range, *unused: object) -> None:
    for _ in it:
        pass


def call0(it: range, f: Callable[[], object]) -> None:
    for _ in it:
        f()


def call2(it: range, f: Callable[[Any, Any], object], a: object, b: object) -> None:
    for _ in it:
        f(a, b)


def binding_error0(it: range, f: Callable[[], object]) -> None:
    for _ in it:
        try:
            f()
        except TypeError:
            pass


def binding_error1(it: range, f: Callable[[Any], object], a: object) -> None:
    for _ in it:
        try:
            f(a)
        except TypeError:
            pass


def update_progress(it: range, g: Any) -> None:
    for _ in it:
        g.update_progress()


def repaint(it: range, g: Any) -> None:
    for _ in it:
        g.repaint()


def push(it: range, route: Any, location: str) -> None:
    for _ in it:
        route.push(location)


def push_index_error(it: range, route: Any, location: str) -> None:
    for _ in it:
        try:
            route.push(location)
        except IndexError:
            pass


def to(it: range, route: Any, location: str) -> None:
    for _ in it:
        route.to(location)


def replace(it: range, route: Any, location: str) -> None:
    for _ in it:
        route.replace(location)


@dataclass(frozen=True)
class Op:
    name: str
    loop: Callable[..., None]
    # (implementation, fixtures) -> (target, *arguments)
    args: Callable[[Impl, Fixtures], tuple[Any, ...]]
    # The function of reference.py that the row runs, for the footnotes (the Route
    # methods are defined inside useRouter).
    ref: str
    # For a failure path: one failing call, for the footnote on traceback entries.
    fail_once: Callable[[Impl, Fixtures], object] | None = None
    # The one peer the row is held to, when the fastest does less work than the project.
    held_to: str | None = None


@dataclass
class Impl:
    """One implementation's functions, and the module whose globals they read."""

    name: str
    globals_module: Any
    reducer: Any
    alpha: Any
    useLocation: Any
    useSearchParams: Any
    useRouter: Any
    gauge: Any = None
    route: Any = None


PUSH2 = "/users?page=2&&sort=asc"
PUSH8 = "/users?" + "&&".join(f"k{i}=v{i}" for i in range(8))

OPS = [
    Op("alpha(QColor, 0.5)", call2, lambda i, fx: (i.alpha, fx.red, 0.5), "alpha"),
    Op(
        "FillGauge.update_progress()",
        update_progress,
        lambda i, fx: (i.gauge,),
        "FillGaugeRef.update_progress",
    ),
    Op("FillGauge.repaint() 300x5", repaint, lambda i, fx: (i.gauge,), "FillGaugeRef.paintEvent"),
    Op("useLocation()", call0, lambda i, fx: (i.useLocation,), "useLocation"),
    Op("useSearchParams()", call0, lambda i, fx: (i.useSearchParams,), "useSearchParams"),
    Op("useRouter()", call0, lambda i, fx: (i.useRouter,), "useRouter"),
    Op(
        "reducer(None, action)",
        call2,
        lambda i, fx: (i.reducer, None, fx.location_action),
        "reducer",
    ),
    Op(
        "reducer(s, UpdateCurrentLocationAction)",
        call2,
        lambda i, fx: (i.reducer, fx.state, fx.location_action),
        "reducer",
    ),
    Op(
        "reducer(s, UpdatePushParamsAction)",
        call2,
        lambda i, fx: (i.reducer, fx.state, fx.params_action),
        "reducer",
    ),
    Op(
        "reducer(s, other action)",
        call2,
        lambda i, fx: (i.reducer, fx.state, fx.other_action),
        "reducer",
    ),
    # Two binding errors: their messages name both missing parameters, or one.
    Op(
        "reducer(s, object())",
        call2,
        lambda i, fx: (i.reducer, fx.state, fx.plain_action),
        "reducer",
    ),
    Op(
        "reducer(), the binding error",
        binding_error0,
        lambda i, fx: (i.reducer,),
        "reducer",
        lambda i, fx: i.reducer(),
    ),
    Op(
        "reducer(1), the binding error",
        binding_error1,
        lambda i, fx: (i.reducer, 1),
        "reducer",
        lambda i, fx: i.reducer(1),
    ),
    Op("Route.push, 2 pairs", push, lambda i, fx: (i.route, PUSH2), "useRouter"),
    Op("Route.push, 8 pairs", push, lambda i, fx: (i.route, PUSH8), "useRouter"),
    Op(
        'push("/home"), the IndexError',
        push_index_error,
        lambda i, fx: (i.route, "/home"),
        "useRouter",
        lambda i, fx: i.route.push("/home"),
        # Its traceback entry carries push's locals, as Nuitka's does and plain Python's
        # and Cython's do not.
        held_to="nuitka",
    ),
    Op('Route.to("/a")', to, lambda i, fx: (i.route, "/a"), "useRouter"),
    Op('Route.replace("/a")', replace, lambda i, fx: (i.route, "/a"), "useRouter"),
]
OPS_BY_NAME = {op.name: op for op in OPS}


class NoopStore:
    """Stands in for the router store, so that push, to and replace measure the
    navigator, not the reducer and the subscribers behind dispatch."""

    def dispatch(self, action: object) -> None:
        pass


class Fixtures:
    """The arguments the operations are called with, the same for every implementation."""

    def __init__(self, wayline: ModuleType) -> None:
        from PySide6.QtGui import QColor

        self.red: Any = QColor(255, 0, 0)
        self.state: Any = wayline.InitialState()
        self.location_action: Any = wayline.UpdateCurrentLocationAction(currentLocation="/a")
        self.params_action: Any = wayline.UpdatePushParamsAction(params={"page": "2"})
        self.other_action: Any = wayline.BaseAction()
        self.plain_action = object()


def traceback_entries(op: Op, impl: Impl, fx: Fixtures) -> int:
    """How many traceback entries the failing operation adds below its caller."""
    assert op.fail_once is not None
    try:
        op.fail_once(impl, fx)
    except Exception as exc:
        n, tb = 0, exc.__traceback__
        while tb is not None:
            n, tb = n + 1, tb.tb_next
        # This function's entry and fail_once's are not the operation's.
        return n - 2
    raise AssertionError(f"{op.name} did not fail for {impl.name}")


def make_impls() -> tuple[dict[str, Impl], Fixtures, list[Any]]:
    from PySide6.QtWidgets import QApplication, QWidget

    import wendle.hooks.wayline as wayline
    import wendle.material.progress.fillgauge as fillgauge
    from benchmarks import peers, reference

    # The plain module is the very file that the peers compiled.
    assert os.path.samefile(reference.__file__, peers.REFERENCE), reference.__file__
    modules = {"python": reference, **peers.load_all()}
    app = QApplication.instance() or QApplication([])
    fx = Fixtures(wayline)
    impls = {
        "project": Impl(
            "project",
            wayline,
            wayline.reducer,
            fillgauge.alpha,
            wayline.useLocation,
            wayline.useSearchParams,
            wayline.useRouter,
        )
    }
    for name, mod in modules.items():
        # Every implementation runs on the same framework layers and Qt classes:
        # reference.py takes them from the native modules at import.
        for attr in (
            "InitialState",
            "UpdateCurrentLocationAction",
            "UpdatePushParamsAction",
            "replace",
            "location",
            "params",
        ):
            assert getattr(mod, attr) is getattr(wayline, attr), (name, attr)
        for attr in ("COLORS", "QColor", "QPainter", "QTimer", "QWidget", "random", "useTheme"):
            assert getattr(mod, attr) is getattr(fillgauge, attr), (name, attr)
        if name != "python":
            # Compiled: neither tool leaves a plain function behind.
            assert type(mod.reducer).__name__ != "function", (name, type(mod.reducer))
        impls[name] = Impl(
            name, mod, mod.reducer, mod.alpha, mod.useLocation, mod.useSearchParams, mod.useRouter
        )

    noop = NoopStore()
    keep: list[Any] = [app]
    gauge_classes = {
        "project": fillgauge.FillGauge,
        **{name: mod.FillGaugeRef for name, mod in modules.items()},
    }
    for name, impl in impls.items():
        impl.globals_module.router_store = noop
        g = gauge_classes[name]()
        # Nothing but the measured calls changes the widget.
        g.progress_timer.stop()
        g.render_timer.stop()
        g.resize(300, 5)
        g.show()
        impl.gauge = g
        impl.route = impl.useRouter()
    # The window shown last is the active one, which Qt paints through other paths.
    active = QWidget()
    active.show()
    app.processEvents()
    keep.append(active)
    return impls, fx, keep


class RecordingStore:
    def __init__(self) -> None:
        self.actions: list[object] = []

    def dispatch(self, action: object) -> None:
        self.actions.append(action)


def check_same_work(impls: dict[str, Impl], fx: Fixtures, ops: list[Op]) -> None:
    """Every implementation gives the same result, dispatches the same actions or
    raises the same exception for each operation (the gauges' pixels are compared
    by the wall-time benchmark)."""

    def outcome(op: Op, impl: Impl) -> object:
        args = op.args(impl, fx)
        if op.fail_once is not None:
            try:
                op.fail_once(impl, fx)
            except Exception as exc:
                return type(exc)
            raise AssertionError(f"{op.name} did not fail for {impl.name}")
        if op.loop in (call0, call2):
            result = args[0](*args[1:])
            # A Route is a new class each time: compare what it holds.
            return result.location if op.name == "useRouter()" else result
        saved = impl.globals_module.router_store
        impl.globals_module.router_store = store = RecordingStore()
        try:
            op.loop(range(1), *args)
        finally:
            impl.globals_module.router_store = saved
        return store.actions

    for op in ops:
        if op.name.startswith("FillGauge."):
            continue
        want = outcome(op, impls["project"])
        for impl in impls.values():
            got = outcome(op, impl)
            assert got == want, (op.name, impl.name, got, want)


def selected_ops(fast: bool, wanted: Sequence[str]) -> list[Op]:
    """The rows to measure: all, the fast one, or those whose name holds one of the texts."""
    if fast:
        return [OPS_BY_NAME[name] for name in FAST_OPS]
    if wanted:
        return [op for op in OPS if any(text in op.name for text in wanted)]
    return list(OPS)


def child(out: str, fast: bool, wanted: Sequence[str]) -> None:
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    if _ROOT not in sys.path:
        sys.path.insert(0, _ROOT)
    from benchmarks import peers

    marks = peers.load_marks()
    impls, fx, _keep = make_impls()
    ops = selected_ops(fast, wanted)
    check_same_work(impls, fx, ops)
    calls, repeats = (FAST_CALLS, 3) if fast else (CALLS, REPEATS)

    notes: list[str] = []
    for index, op in enumerate(ops):
        if op.fail_once is not None:
            entries = {name: traceback_entries(op, impl, fx) for name, impl in impls.items()}
            notes.append("%d:%s" % (index, ",".join(f"{k}={v}" for k, v in entries.items())))
    with open(os.path.join(out, "notes.txt"), "w") as f:
        f.write("\n".join(notes))

    it = range(calls)
    cases = [
        (op_index, impl.name, op.loop, op.args(impl, fx))
        for op_index, op in enumerate(ops)
        for impl in impls.values()
    ]
    cases += [(op_index, "empty", empty, ()) for op_index in range(len(ops))]
    # Warm up every case (specialised bytecode, caches, first-time allocations) before counting.
    for _, _, loop, args in cases:
        loop(it, *args)
    marks.start()
    for repeat in range(repeats):
        for op_index, name, loop, args in cases:
            gc.collect()
            marks.zero()
            loop(it, *args)
            marks.dump(f"{op_index}:{name}:{repeat}:{calls}")
    with open(os.path.join(out, "ops.txt"), "w") as f:
        f.write("\n".join(op.name for op in ops))


# --- reading callgrind's dumps and making the table (parent) -----------------

_DUMP = re.compile(
    r"^desc: Trigger: Client Request: (\S+)$\n(?:.*\n)*?^summary: (\d+)$", re.MULTILINE
)


def parse_dumps(texts: Iterable[str]) -> dict[tuple[int, str], list[float]]:
    """(operation index, implementation) -> instructions per call of each measured loop,
    from callgrind's dump files; the empty loop's are under "empty"."""
    counts: dict[tuple[int, str], list[float]] = {}
    for text in texts:
        for label, summary in _DUMP.findall(text):
            op_index, name, _repeat, calls = label.split(":")
            counts.setdefault((int(op_index), name), []).append(int(summary) / int(calls))
    return counts


def read_dumps(out: str) -> dict[tuple[int, str], list[float]]:
    def texts() -> Iterable[str]:
        # callgrind.out.N for the Nth dump; callgrind.out itself is the program's end.
        for name in sorted(os.listdir(out)):
            if name.startswith("callgrind.out."):
                with open(os.path.join(out, name)) as f:
                    yield f.read()

    return parse_dumps(texts())


# Counts are nearly load-free but not exact: two figures are level when they differ by no
# more than this share of the other's, or this many instructions, whichever is larger.
LEVEL_SHARE = 0.01
LEVEL_INSTRUCTIONS = 20


def level_bound(count: float) -> float:
    return max(LEVEL_SHARE * count, LEVEL_INSTRUCTIONS)


LEVEL_TEXT = (
    f"level: within {LEVEL_SHARE:.0%} or {LEVEL_INSTRUCTIONS} instructions of the peer, "
    "whichever is larger"
)


@dataclass
class Row:
    name: str
    counts: dict[str, float]  # implementation -> instructions per call, the loop taken off
    held_to: str | None = None  # see Op.held_to

    @property
    def peers(self) -> list[str]:
        """The peers measured: a peer whose compiler is missing has no count."""
        return [p for p in PEERS if p in self.counts]

    @property
    def fastest_peer(self) -> str:
        return min(self.peers, key=lambda p: self.counts[p])

    @property
    def ratio(self) -> float:
        return self.counts["project"] / self.counts[self.fastest_peer]

    @property
    def goal(self) -> str:
        """The peer the row's verdict compares with: the fastest, or the one it is held to."""
        return self.held_to if self.held_to in self.counts else self.fastest_peer

    @property
    def verdict(self) -> str:
        own, other = self.counts["project"], self.counts[self.goal]
        peer = "" if self.goal == self.fastest_peer else f" {TITLES[self.goal]}"
        if abs(own - other) <= level_bound(other):
            return "level" + (f" with{peer}" if peer else "")
        if own < other:
            return "ahead" + (f" of{peer}" if peer else "")
        return f"BEHIND{peer} by {own - other:,.0f}"


def make_rows(op_names: Sequence[str], counts: dict[tuple[int, str], list[float]]) -> list[Row]:
    rows = []
    for index, name in enumerate(op_names):
        loop = statistics.median(counts[index, "empty"])
        op = OPS_BY_NAME.get(name)
        rows.append(
            Row(
                name,
                {
                    impl: statistics.median(counts[index, impl]) - loop
                    for impl in IMPLS
                    if (index, impl) in counts
                },
                op.held_to if op else None,
            )
        )
    return rows


def footnotes(
    entries: dict[int, dict[str, int]], annotated: dict[int, list[str]]
) -> dict[int, list[str]]:
    """Per row, where a peer does different work from the project's."""
    notes: dict[int, list[str]] = {}
    for index, per_impl in entries.items():
        own = per_impl["project"]
        for peer in PEERS:
            if peer in per_impl and per_impl[peer] != own:
                what = (
                    "no traceback entry"
                    if per_impl[peer] == 0
                    else f"{per_impl[peer]} traceback entries"
                )
                notes.setdefault(index, []).append(
                    f"{TITLES[peer]} adds {what} for this failure (the project adds {own})"
                )
    for index, params in annotated.items():
        notes.setdefault(index, []).append(
            "Cython converts the annotated argument%s %s at entry"
            % ("s" if len(params) > 1 else "", ", ".join(params))
        )
    return notes


def format_table(rows: Sequence[Row], notes: dict[int, list[str]]) -> str:
    header = (
        "operation",
        *(TITLES[i] for i in IMPLS),
        "fastest peer",
        "project/fastest",
        "project is",
    )
    lines: list[tuple[str, ...]] = []
    numbered: list[str] = []
    for index, row in enumerate(rows):
        marks = ""
        for note in notes.get(index, []):
            # A note that several rows share keeps one number.
            if note not in numbered:
                numbered.append(note)
            marks += f" [{numbered.index(note) + 1}]"
        fastest = row.fastest_peer
        lines.append(
            (
                row.name + marks,
                *(f"{row.counts[i]:,.0f}" if i in row.counts else "-" for i in IMPLS),
                f"{TITLES[fastest]} {row.counts[fastest]:,.0f}",
                f"{row.ratio:.2f}",
                row.verdict,
            )
        )
    widths = [max(len(line[i]) for line in [header, *lines]) for i in range(len(header))]
    out = []
    for line in [header, tuple("-" * w for w in widths), *lines]:
        # Figures to the right, the words of the first and last columns to the left.
        cells = [
            line[0].ljust(widths[0]),
            *(c.rjust(w) for c, w in zip(line[1:-1], widths[1:-1], strict=True)),
            line[-1].ljust(widths[-1]),
        ]
        out.append("  ".join(cells).rstrip())
    out += [""] + [f"[{n}] {text}" for n, text in enumerate(numbered, 1)]
    return "\n".join(out)


def annotated_params(ops_ref: Sequence[str]) -> dict[int, list[str]]:
    """Rows whose reference function has annotated parameters, which Cython converts
    at entry (its annotation_typing default) and the other implementations do not."""
    from benchmarks import reference

    found: dict[int, list[str]] = {}
    for index, ref in enumerate(ops_ref):
        target: Any = reference
        for part in ref.split("."):
            target = getattr(target, part)
        params = [
            k
            for k, v in getattr(target, "__annotations__", {}).items()
            if k != "return" and v in (float, int, "float", "int")
        ]
        if params:
            found[index] = params
    return found


def read_notes(text: str) -> dict[int, dict[str, int]]:
    entries = {}
    for line in filter(None, text.splitlines()):
        index, _, pairs = line.partition(":")
        entries[int(index)] = {k: int(v) for k, v in (p.split("=") for p in pairs.split(","))}
    return entries


def main(argv: Iterable[str]) -> int:
    parser = argparse.ArgumentParser(prog="python -m benchmarks --instructions")
    parser.add_argument("--instructions", action="store_true", required=True)
    parser.add_argument(
        "--fast", action="store_true", help="one operation, few calls: checks that the mode works"
    )
    parser.add_argument(
        "--keep",
        metavar="DIR",
        help="keep callgrind's output in DIR: a file for each measured loop, "
        "named in its 'desc: Trigger' line, for callgrind_annotate",
    )
    parser.add_argument(
        "--ops",
        nargs="+",
        default=[],
        metavar="TEXT",
        help="only the rows whose operation's name holds one of these texts",
    )
    args = parser.parse_args(list(argv))
    if args.ops and not selected_ops(False, args.ops):
        parser.error("no operation's name holds any of " + ", ".join(map(repr, args.ops)))

    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print(
            "benchmarks: valgrind is missing, and --instructions needs it "
            "(apt-get install valgrind).",
            file=sys.stderr,
        )
        return 1
    from benchmarks import peers

    versions = peers.installed()
    for peer in peers.TOOLS:
        if peer not in versions:
            print(
                f"benchmarks: {peers.missing_text(peer)}; its column stays empty", file=sys.stderr
            )
    try:
        # Built here, outside valgrind, where building is fast.
        peers.load_marks()
        for peer in versions:
            peers.ensure_built(peer)
    except peers.PeerError as exc:
        print(f"benchmarks: {exc}", file=sys.stderr)
        return 1

    out = args.keep or tempfile.mkdtemp(prefix="wendle-instructions-")
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ, PYTHONHASHSEED="0")
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    # One file a dump (callgrind_annotate reads each), counted by function only.
    cmd = [
        valgrind,
        "--tool=callgrind",
        "--instr-atstart=no",
        "--dump-line=no",
        "--callgrind-out-file=" + os.path.join(out, "callgrind.out"),
        sys.executable,
        "-m",
        "benchmarks.instructions",
        "--child",
        out,
    ]
    if args.fast:
        cmd.append("--fast")
    cmd += ["--ops", *args.ops]
    print(
        "benchmarks: counting instructions under callgrind (%s)"
        % ("a few seconds" if args.fast else "several minutes"),
        file=sys.stderr,
    )
    t0 = time.monotonic()
    done = subprocess.run(cmd, cwd=_ROOT, env=env, stderr=subprocess.PIPE, text=True)
    if done.returncode:
        print(done.stderr, file=sys.stderr)
        print("benchmarks: the run under callgrind failed", file=sys.stderr)
        return 1
    counts = read_dumps(out)
    with open(os.path.join(out, "ops.txt")) as f:
        op_names = f.read().splitlines()
    with open(os.path.join(out, "notes.txt")) as f:
        entries = read_notes(f.read())
    if not args.keep:
        shutil.rmtree(out)

    annotated = annotated_params([OPS_BY_NAME[name].ref for name in op_names])
    notes = footnotes(entries, annotated)
    rows = make_rows(op_names, counts)
    print()
    print(
        "Instructions per call, counted by callgrind in one run of %.0f s that measured every "
        "implementation, interleaved:" % (time.monotonic() - t0)
    )
    print(
        "the median of %d loops of %d calls, less the same loop with an empty body (%.0f a call)."
        % (
            len(counts[0, "project"]),
            FAST_CALLS if args.fast else CALLS,
            statistics.median(counts[0, "empty"]),
        )
    )
    compiled = " and ".join(f"{peers.TOOLS[p]} {v}" for p, v in versions.items())
    absent = " and ".join(peers.TOOLS[p] for p in peers.TOOLS if p not in versions)
    print(
        "Peers: benchmarks/reference.py on Python %s%s%s. push, to and replace "
        "dispatch to a store that does nothing."
        % (
            sys.version.split()[0],
            f", compiled by {compiled}" if compiled else "",
            f"; not run: {absent}, not installed in this Python" if absent else "",
        )
    )
    print(f"project/fastest below 1: the project is ahead; {LEVEL_TEXT}.")
    print(format_table(rows, notes))
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        rest = sys.argv[3:]
        wanted = rest[rest.index("--ops") + 1 :] if "--ops" in rest else []
        child(sys.argv[2], "--fast" in rest, wanted)
    else:
        sys.exit(main(sys.argv[1:]))
