"""What 3.13.0 does on its own out of memory, without the modules: the children of the
cpython_fault tests of tests/test_nomemory.py."""

import _testcapi
import sys

from child import report
from child.sweep import hostile, own_exception, sweep


def push(location):
    return location.split("?")[1]


def plain_python_kinds():
    """The same statements in plain Python, swept the same way: what each attempt gave."""
    ns = {"m0": 0, "m1": 1, "m2": 2}
    kinds = {}
    # The stand-in that raises, called from C code as the modules call it (map's, here).
    for name, call in [
        ("push", lambda: push("/home")),
        ("stand-in", lambda: list(map(hostile, [1]))),
        ("type", lambda: type("Route", (), dict(ns))),
    ]:
        for _ in range(3):
            try:
                call()
            except Exception:
                pass
        records = sweep(call, own=own_exception, source="the modules are not in this")
        kinds[name] = sorted(
            {
                r["crash"]
                if "crash" in r
                else r["outcome"]["kind"] + ": " + r["outcome"].get("message", "")
                for r in records
            }
        )
    report(kinds)


def maker():
    return lambda fn: fn


def code_refs_lost():
    """How many references to its inner code object a call of maker() loses when making the
    inner function fails for want of memory."""
    maker()
    inner = next(c for c in maker.__code__.co_consts if hasattr(c, "co_code"))
    before = sys.getrefcount(inner)
    _testcapi.set_nomemory(0, 1)
    try:
        maker()
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
    report(before - sys.getrefcount(inner))
