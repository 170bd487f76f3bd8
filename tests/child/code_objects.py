"""Runs a function's code object as function-cloning and by-value pickling tools do."""

import sys
import types

import wendle.hooks.wayline as wl
from wendle.material.progress import fillgauge as fg


def route_method(name):
    return getattr(type(wl.useRouter()), name)


FUNCTIONS = {
    "reducer": lambda: wl.reducer,
    "Route.__init__": lambda: route_method("__init__"),
    "Route.push": lambda: route_method("push"),
    "Route.to": lambda: route_method("to"),
    "Route.replace": lambda: route_method("replace"),
    "useRouter": lambda: wl.useRouter,
    "useSearchParams": lambda: wl.useSearchParams,
    "useLocation": lambda: wl.useLocation,
    "update_location": lambda: wl.update_location.__wrapped__,
    "update_params": lambda: wl.update_params.__wrapped__,
    "alpha": lambda: fg.alpha,
    "FillGauge.__init__": lambda: fg.FillGauge.__init__,
    "FillGauge.update_progress": lambda: fg.FillGauge.update_progress,
    "FillGauge.paintEvent": lambda: fg.FillGauge.paintEvent,
}


def outcome(run):
    try:
        run()
    except Exception as e:
        return type(e).__name__, str(e)
    return "returned", ""


def run(name):
    f = FUNCTIONS[name]()
    code = f.__code__
    clone = types.FunctionType(code, f.__globals__, code.co_name)
    args = [None] * code.co_argcount
    results = {
        "clone": outcome(lambda: clone(*args)),
        "exec": outcome(lambda: exec(code, dict(f.__globals__))),
    }
    # Line events can be asked for on it like on any code object.
    tool = sys.monitoring.PROFILER_ID
    sys.monitoring.use_tool_id(tool, "test")
    sys.monitoring.set_local_events(tool, code, sys.monitoring.events.LINE)
    sys.monitoring.set_local_events(tool, code, 0)
    sys.monitoring.free_tool_id(tool)
    print(results)
