"""The locals that a traceback entry's frame shows: the call's arguments and the locals bound at
the failing statement, as the plain Python the modules stand for shows them, in the tools that
read them (pdb, the traceback module)."""

import io
import pdb
import sys
import traceback

import pytest
from PySide6.QtGui import QColor

import wendle.hooks.wayline as w
from wendle.material.progress.fillgauge import alpha

from child.entry_locals import CASES
from tracebacks import SOURCES, walk

RED = QColor("red")


def innermost_frame(exc):
    """The frame of the innermost entry of the modules' own."""
    frames = [tb.tb_frame for tb in walk(exc)]
    return [f for f in frames if f.f_code.co_filename in SOURCES.values()][-1]


def raised(fn, *args):
    with pytest.raises(Exception) as info:
        fn(*args)
    return info.value


@pytest.mark.parametrize("case", CASES)
def test_entry_shows_the_locals_of_its_twin(fresh, case):
    # In a child: the cases rebind module globals and load the twins beside the modules.
    got = fresh.json(f"from child.entry_locals import main\nmain({case!r})")
    assert got["native"] == got["twin"]
    assert got["native"]["locals"]


@pytest.mark.parametrize(
    ("call", "shown"),
    [
        # Nothing is bound yet: the entry shows nothing, and no global stands in.
        (lambda: w.reducer(), {}),
        # A float that does not convert: every argument is bound.
        (lambda: alpha(RED, "x"), {"color": "RED", "alpha": "'x'"}),
    ],
    ids=["binding error", "conversion"],
)
def test_entry_before_the_body_runs(call, shown):
    frame = innermost_frame(raised(call))
    assert {n: ("RED" if v is RED else repr(v)) for n, v in frame.f_locals.items()} == shown


def test_post_mortem_pdb_prints_the_argument():
    exc = raised(w.useRouter().push, "/no-query")
    out = io.StringIO()
    debugger = pdb.Pdb(stdin=io.StringIO("p location\np self.location\nargs\nq\n"), stdout=out)
    debugger.reset()
    debugger.interaction(None, exc.__traceback__)
    lines = out.getvalue().splitlines()
    # The argument, where the module global of that name (a value holder) stood in.
    assert "(Pdb) '/no-query'" in lines, lines
    assert f"(Pdb) {w.location!r}" in lines, lines
    # `args` reads the parameters' names off the entry's code object, which names them from
    # 3.13 on (docs/compatibility.md).
    listed = [line.removeprefix("(Pdb) ") for line in lines if " = " in line]
    if sys.version_info >= (3, 13):
        assert [line.split(" = ")[0] for line in listed] == ["self", "location"], lines
        assert "location = '/no-query'" in listed
    else:
        assert listed == [], lines


def test_traceback_exception_captures_the_locals():
    exc = raised(w.useRouter().push, "/x?a=1&&b")
    summary = traceback.TracebackException.from_exception(exc, capture_locals=True)
    entry = summary.stack[-1]
    assert entry.name == "wendle.hooks.wayline.useRouter.Route.push"
    assert {n: v for n, v in entry.locals.items() if n != "self"} == {
        "location": "'/x?a=1&&b'",
        "params": "'a=1&&b'",
        "params_list": "['a=1', 'b']",
        "params_dict": "{'a': '1'}",
        "param": "'b'",
    }
    assert "    location = '/x?a=1&&b'" in "".join(summary.format())


# An entry that shows no locals may be given the frame of the function's last such entry
# once nothing holds that frame: whatever a tool set on the earlier frame must not show.


def binding_error_frame():
    try:
        w.reducer()
    except TypeError as exc:
        return innermost_frame(exc)
    raise AssertionError("reducer() bound")


def move_line(frame):
    # Only a trace function may set f_lineno; an entry's code has one line to jump to.
    def tracer(*_):
        try:
            frame.f_lineno = frame.f_lineno + 1
        except ValueError:
            pass
        sys.settrace(None)

    sys.settrace(tracer)
    sys._getframe().f_trace = tracer
    assert frame.f_lineno  # a line event: the tracer runs here


def rebind_builtins(frame):
    w.__builtins__ = {"len": len}


@pytest.mark.parametrize(
    "touch",
    [
        lambda f: setattr(f, "f_trace", print),
        lambda f: setattr(f, "f_trace_lines", False),
        lambda f: setattr(f, "f_trace_opcodes", True),
        lambda f: f.f_locals.update(x=1),
        lambda f: f.clear(),
        move_line,
        rebind_builtins,
    ],
    ids=[
        "f_trace",
        "f_trace_lines",
        "f_trace_opcodes",
        "f_locals",
        "clear",
        "f_lineno",
        "builtins",
    ],
)
def test_a_binding_errors_frame_shows_nothing_set_on_an_earlier_one(touch):
    builtins = w.__builtins__
    try:
        earlier = binding_error_frame()
        touch(earlier)
        del earlier
        frame = binding_error_frame()
        expected_builtins = vars(w.__builtins__) if type(w.__builtins__) is type(sys) else None
        assert (frame.f_trace, frame.f_trace_lines, frame.f_trace_opcodes) == (None, True, False)
        assert frame.f_locals == {}
        assert frame.f_lineno == frame.f_code.co_firstlineno
        assert frame.f_globals is vars(w)
        assert frame.f_builtins is (expected_builtins or w.__builtins__)
    finally:
        w.__builtins__ = builtins


def test_held_binding_errors_have_frames_of_their_own():
    first, second = binding_error_frame(), binding_error_frame()
    assert first is not second
    first.f_locals["x"] = 1
    assert second.f_locals == {}
