"""Profilers and monitoring tools see the functions of both modules as they see the plain Python
the modules stand for (their twins), on 3.13 and later; the legacy profile and trace functions
see what they always saw.

Each run is a child interpreter (tool ids, callbacks and profile functions are interpreter-wide)
of ``tests/child/monitoring.py``, over the native modules and over their twins.
"""

import sys

import pytest

REPORTS = sys.version_info >= (3, 13)
needs_reports = pytest.mark.skipif(
    not REPORTS, reason="3.12 has no monitoring C API: the functions report nothing there"
)


def run(fresh, call):
    return fresh.json(f"from child.monitoring import *\nimport json\nprint(json.dumps({call}))")


# What only the twins report: the lambdas, which have no code object in the native module
# (their __code__ is None), and the class statement's body, which runs none.
NATIVE_HAS_NONE = ("wayline:103:<lambda>", "wayline:107:<lambda>", "wayline:73:Route")


def comparable(events):
    return [e for e in events if e[1] not in NATIVE_HAS_NONE]


def test_cprofile_counts_the_functions_as_it_counts_their_twins(fresh):
    native = run(fresh, "profiled('native')")
    twin = run(fresh, "profiled('twin')")
    twin = {k: v for k, v in twin.items() if k not in NATIVE_HAS_NONE}
    if not REPORTS:
        assert native == {}
        return
    assert native == twin
    # Navigations, the failing push, the store's reducer and the gauge's alpha, by name.
    assert native["wayline:76:push"] == [4, ["navigate"]]
    assert native["wayline:86:to"] == [2, ["navigate"]]
    assert native["wayline:41:reducer"] == [6, ["_drain"]]
    assert native["fillgauge:12:alpha"] == [4, ["navigate"]]


@needs_reports
@pytest.mark.parametrize("failing", [None, "start", "return", "unwind"])
def test_a_tool_sees_starts_returns_and_unwinds_as_for_the_twins(fresh, failing):
    """A tool's callback that raises makes the call raise its exception, as it does over the
    twin: on the start of "to" before the body runs (the location stays), on its return after
    it, and on the unwind of a failing push in place of the push's own IndexError."""
    native = run(fresh, f"events('native', {failing!r})")
    twin = run(fresh, f"events('twin', {failing!r})")
    assert native["outcome"] == twin["outcome"]
    assert native["location"] == twin["location"]
    assert native["events"] == comparable(twin["events"])
    assert ["unwind", "wayline:76:push", "IndexError"] in native["events"]
    assert ["unwind", "fillgauge:12:alpha", "TypeError"] in native["events"]
    expected = {
        None: ("returned", "/failing"),
        "start": ("LookupError: tool failed on start", "replace//:/b"),
        "return": ("LookupError: tool failed on return", "/failing"),
        "unwind": ("LookupError: tool failed on unwind", "replace//:/b"),
    }[failing]
    assert (native["outcome"], native["location"]) == expected


@needs_reports
def test_the_code_object_and_exception_a_tool_gets(fresh):
    out = fresh(
        """
        import sys
        import wendle.hooks.wayline as wl
        M = sys.monitoring
        route = wl.useRouter()
        push = type(route).push
        seen = []
        M.use_tool_id(3, "test")
        M.register_callback(3, M.events.PY_START, lambda c, o: seen.append(("start", c)))
        M.register_callback(3, M.events.PY_RETURN, lambda c, o, r: seen.append(("return", c, r)))
        M.register_callback(3, M.events.PY_UNWIND, lambda c, o, e: seen.append(("unwind", c, e)))
        M.set_events(3, M.events.PY_START | M.events.PY_RETURN | M.events.PY_UNWIND)
        try:
            route.push("/no-query")
        except IndexError as e:
            raised = e
        holder = wl.useLocation()
        M.set_events(3, 0)
        M.free_tool_id(3)
        mine = [s for s in seen if s[1] in (push.__code__, wl.useLocation.__code__)]
        assert [s[0] for s in mine] == ["start", "unwind", "start", "return"], mine
        assert mine[0][1] is push.__code__ and mine[1][2] is raised
        assert mine[2][1] is wl.useLocation.__code__ and mine[3][2] is holder
        print("ok")
        """
    ).stdout
    assert out == "ok\n"


@needs_reports
def test_disable_stops_one_functions_starts_until_restart(fresh):
    native = run(fresh, "disabled('native')")
    assert native == run(fresh, "disabled('twin')")
    assert native == ["wayline:86:to", "wayline:76:push", "wayline:76:push", "wayline:86:to"]


def test_profile_setprofile_and_settrace_see_what_they_saw_before(fresh):
    """The pure-Python profile module runs (it asserts when an event names the wrong frame),
    and the profile and trace functions get the same events whether or not a sys.monitoring
    tool listens at the same time: none of the modules' functions, which have no frame."""
    out = run(fresh, "legacy('native')")
    assert out["same"]
    assert out["starts"] > 0
    before = out["before"]
    assert "dispatch" in before["profile"]
    assert not {"push", "to", "reducer", "alpha"} & set(before["profile"])
    for kind in ("setprofile", "settrace"):
        names = {e[1] for e in before[kind]}
        assert "Store.dispatch" in names or any(n.endswith("dispatch") for n in names)
        assert not {n for n in names if n.startswith(("useRouter.", "reducer", "alpha"))}


@needs_reports
def test_a_profiler_enabled_before_the_import_sees_the_functions(fresh):
    out = fresh(
        """
        import cProfile, pstats
        pr = cProfile.Profile()
        pr.enable()
        import wendle.hooks.wayline as wl
        wl.useLocation()
        wl.useLocation()
        pr.disable()
        print([v[1] for k, v in pstats.Stats(pr).stats.items() if k[2] == "useLocation"])
        """
    ).stdout
    assert out == "[2]\n"


def test_importing_and_using_the_modules_adds_no_audit_hook(fresh):
    """Audit hooks are the application's: a hook installed first sees no "sys.addaudithook"
    while both modules are imported and used, no tool id, profile or trace function is taken,
    and a tool that registers only afterwards is still reported to (on 3.13 and later)."""
    out = fresh.json(
        """
        import sys
        added = []
        sys.addaudithook(lambda event, args: event == "sys.addaudithook" and added.append(args))

        import json
        from PySide6.QtWidgets import QApplication
        from child.monitoring import M, TOOL, modules, navigate

        app = QApplication([])
        wl, fg, files = modules("native")
        navigate(wl, fg)
        gauge = fg.FillGauge()
        gauge.show()
        app.processEvents()
        untouched = [M.get_tool(i) for i in range(6)] + [sys.getprofile(), sys.gettrace()]
        M.use_tool_id(TOOL, "test")
        starts = []
        M.register_callback(TOOL, M.events.PY_START, lambda code, off: starts.append(code))
        M.set_events(TOOL, M.events.PY_START)
        wl.useLocation()
        M.set_events(TOOL, 0)
        print(json.dumps([added, untouched, wl.useLocation.__code__ in starts]))
        """
    )
    assert out == [[], [None] * 8, REPORTS]
