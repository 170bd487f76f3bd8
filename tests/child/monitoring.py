"""Profilers and monitoring tools over the native modules and their plain-Python twins.

Each function runs the same navigations and gauge calls over ``wl`` (the native routing module,
or its twin loaded by ``twin()``) and ``fg`` (likewise), and gives what a tool saw, as values a
test can compare between the two. Run in a child interpreter: tools change interpreter-wide
state (tool ids, callbacks, profile and trace functions).
"""

import cProfile
import json
import profile
import pstats
import sys

from PySide6.QtGui import QColor

from modules import FILLGAUGE, MODULES, WAYLINE
from twins import TWINS, load

M = sys.monitoring
TOOL = 3  # not an id that cProfile or coverage takes


def modules(kind):
    """(routing module, gauge module, {their file: module name}) of kind "native" or "twin"."""
    if kind == "native":
        import wendle.hooks.wayline as wl
        from wendle.material.progress import fillgauge as fg

        files = {MODULES[WAYLINE].source: "wayline", MODULES[FILLGAUGE].source: "fillgauge"}
        return wl, fg, files
    wl, fg = load(WAYLINE), load(FILLGAUGE)
    return wl, fg, {str(TWINS[WAYLINE]): "wayline", str(TWINS[FILLGAUGE]): "fillgauge"}


def navigate(wl, fg, rounds=2):
    """A few navigations, the query-less push that fails, and gauge colours."""
    route = wl.useRouter()
    for i in range(rounds):
        route.push(f"/users?page={i}&sort=asc")
        route.to("/a")
        route.replace("/b")
        wl.useLocation()
        wl.useSearchParams()
        try:
            route.push("/no-query")
        except IndexError:
            pass
        fg.alpha(QColor("red"), 0.5)
        try:
            fg.alpha(object(), 0.5)
        except TypeError:
            pass


def where(code, files):
    """A code object of the modules as "module:line:name", or None for any other code."""
    module = files.get(code.co_filename)
    return module and f"{module}:{code.co_firstlineno}:{code.co_name}"


def profiled(kind):
    """What cProfile says of the modules' functions: ncalls and callers, by function."""
    wl, fg, files = modules(kind)
    navigate(wl, fg, rounds=1)  # imports and first-use work stay out of the figures
    pr = cProfile.Profile()
    pr.runcall(navigate, wl, fg)
    out = {}
    for (file, line, name), (_, ncalls, _, _, callers) in pstats.Stats(pr).stats.items():
        if file in files and name != "<lambda>":  # the native lambdas have no code object
            out[f"{files[file]}:{line}:{name}"] = [ncalls, sorted(c[2] for c in callers)]
    return out


def events(kind, failing=None):
    """The events a sys.monitoring tool sees over the navigations, for the modules' code:
    (event, function, the exception's type for an unwind). `failing`: the event whose
    callback raises, once, on the next call of "to" (of the query-less "push", which fails,
    for an unwind); that call's outcome is recorded."""
    wl, fg, files = modules(kind)
    navigate(wl, fg, rounds=1)
    seen = []
    fail = {"armed": False}
    route = wl.useRouter()
    target = type(route).push if failing == "unwind" else type(route).to

    def record(event, code, *rest):
        name = where(code, files)
        if name is None:
            return
        seen.append([event, name] + ([type(rest[0]).__name__] if event == "unwind" else []))
        if event == failing and fail["armed"] and code is target.__code__:
            fail["armed"] = False
            raise LookupError(f"tool failed on {event}")

    E = M.events
    M.use_tool_id(TOOL, "test")
    try:
        M.register_callback(TOOL, E.PY_START, lambda code, off: record("start", code))
        M.register_callback(TOOL, E.PY_RETURN, lambda code, off, r: record("return", code, r))
        M.register_callback(TOOL, E.PY_UNWIND, lambda code, off, e: record("unwind", code, e))
        M.set_events(TOOL, E.PY_START | E.PY_RETURN | E.PY_UNWIND)
        navigate(wl, fg, rounds=1)
        fail["armed"] = True
        try:
            target(route, "/failing")
            outcome = "returned"
        except (LookupError, IndexError) as e:
            outcome = f"{type(e).__name__}: {e}"
        location = wl.useLocation().value
        # A binding failure enters no function: it reports nothing.
        try:
            route.to()
        except TypeError:
            pass
    finally:
        M.set_events(TOOL, 0)
        M.free_tool_id(TOOL)
    return {"events": seen, "outcome": outcome, "location": location}


def disabled(kind):
    """A PY_START callback that returns DISABLE for "to": "to" reports no start again, other
    functions do, until restart_events."""
    wl, fg, files = modules(kind)
    route = wl.useRouter()
    to_code = type(route).to.__code__
    seen = []

    def start(code, offset):
        name = where(code, files)
        if name and name.rsplit(":", 1)[1] in ("to", "push"):
            seen.append(name)
            if code is to_code:
                return M.DISABLE

    M.use_tool_id(TOOL, "test")
    try:
        M.register_callback(TOOL, M.events.PY_START, start)
        M.set_events(TOOL, M.events.PY_START)
        for _ in range(2):
            route.to("/a")
            route.push("/a?x=1")
        M.restart_events()
        route.to("/b")
    finally:
        M.set_events(TOOL, 0)
        M.free_tool_id(TOOL)
    return seen


def legacy(kind):
    """What sys.setprofile and sys.settrace see over the navigations, and whether the
    pure-Python profile module runs them: recorded once before any sys.monitoring tool has
    registered a callback and once while one listens, which must see the same."""
    wl, fg, _ = modules(kind)
    navigate(wl, fg, rounds=1)

    def trace(setter):
        seen = []

        def func(frame, event, arg):
            seen.append([event, frame.f_code.co_qualname, frame.f_lineno])
            return func

        setter(func)
        try:
            navigate(wl, fg)
        finally:
            setter(None)
        return seen

    def run_all():
        p = profile.Profile()
        p.runcall(navigate, wl, fg)  # asserts when a call event names the wrong frame
        p.create_stats()
        names = sorted({name for (_, _, name) in p.stats})
        return {
            "profile": names,
            "setprofile": trace(sys.setprofile),
            "settrace": trace(sys.settrace),
        }

    before = run_all()
    M.use_tool_id(TOOL, "test")
    starts = []
    try:
        M.register_callback(TOOL, M.events.PY_START, lambda code, off: starts.append(code))
        M.set_events(TOOL, M.events.PY_START)
        during = run_all()
    finally:
        M.set_events(TOOL, 0)
        M.free_tool_id(TOOL)
    return {"same": before == during, "before": before, "starts": len(starts)}


def main(name, *args):
    print(json.dumps(globals()[name](*args)))
