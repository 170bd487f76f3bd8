"""The allocation-sweep driver of the children of tests/test_nomemory.py: a call, attempted
with each allocation in turn made to fail, in a forked copy of the child per attempt. Everything
an attempt reports is plain data; the checks are the test's.

A call sweep's child brings the objects its call works on in from ``child.sweep_wayline`` or
``child.sweep_fillgauge``, defines call() and check() in a few lines and hands them to
``sweep_calls``; an import sweep's child calls ``sweep_import``.
"""

import _testcapi
import gc
import importlib
import importlib.util
import json
import os
import sys
import types

from tracebacks import entries, walk


# A stand-in's own exception, which a sweep tells apart from MemoryError.
class Hostile(Exception):
    pass


raised = []


def hostile(*args, **kw):
    raised.append(Hostile())
    raise raised[-1]


def passed_through(exc, code):
    return any(tb.tb_frame.f_code is code for tb in walk(exc))


def describe(exc, own, call, source):
    if own is not None and exc is own:
        return {"kind": "own", "entries": entries(exc, source)}
    out = {
        "kind": type(exc).__name__,
        "message": str(exc),
        "entries": entries(exc, source),
        # Whether it came out of the call, rather than up in the frame that made it.
        "through": passed_through(exc, call.__code__),
    }
    if exc.__context__ is not None:
        out["context"] = describe(exc.__context__, own, call, source)
    if isinstance(exc, SystemError):
        # Which function the message names, if it names one: one of the modules' own, or a
        # plain Python function.
        kinds = {
            type(o).__name__
            for o in gc.get_objects()
            if callable(o) and f" at {hex(id(o))}>" in out["message"]
        }
        out["names"] = sorted(kinds)
    return out


def frame_function_types():
    """The function types of the frame copies loaded so far: named as a Python function's type
    is, but not that type. Their descriptors exist once readying has begun."""
    found = []
    for o in gc.get_objects():
        if type(o).__name__ == "getset_descriptor":
            t = o.__objclass__
            if t.__name__ == "function" and t is not types.FunctionType and t not in found:
                found.append(t)
    return found


# The frame copies that were there before a sweep, which say nothing about its import.
loaded_before = []


def function_type():
    """How far the function type of the frame copy being imported got with being readied: its
    flags say whether it finished."""
    for t in frame_function_types():
        if t not in loaded_before:
            return "ready" if t.__flags__ & (1 << 12) else "readying"
    return "absent"


def drain():
    """Empties the interpreter's free lists (floats, lists, dicts and their small key tables,
    short tuples), so that every object the call makes is a real allocation that can fail."""
    held = [float(i) + 0.5 for i in range(120)]
    held += [[i] for i in range(100)]
    held += [{"k": i} for i in range(100)]
    for n in range(1, 8):
        held += [tuple(range(i, i + n)) for i in range(2100)]
    return held


def attempt(
    call, start, width, own=lambda: None, check=None, after=None, source=None, importing=False
):
    """call() with allocations start+1 .. start+width failing, in a forked copy of this process;
    `source`: the file whose traceback entries are reported; `importing`: whether the call
    imports a module, whose function type is then reported on a failure without an entry."""
    rfd, wfd = os.pipe()
    pid = os.fork()
    if pid == 0:
        status = 3
        try:
            os.close(rfd)
            record = {"start": start, "width": width}
            # Made before the window: whatever of it the call did not reach fails in here.
            probe = iter([None] * (start + width + 2))
            missed = 0
            # Held through the window: freed, these would fill the free lists again.
            _held = drain()
            # No collection in the window: one that an allocation schedules runs at the next
            # check of the interpreter's loop, in whatever Python code a later statement
            # calls, and its own allocations would be counted there, so that a failing one
            # would be reported at that later statement.
            gc.disable()
            try:
                _testcapi.set_nomemory(start, start + width)
                try:
                    result = call()
                    caught = None
                except BaseException as e:
                    caught, result = e, None
                for _ in probe:
                    try:
                        object()
                    except BaseException:
                        missed += 1
            finally:
                _testcapi.remove_mem_hooks()
                gc.enable()
            record["reached"] = missed < width
            if caught is None:
                record["outcome"] = {"kind": "ok", "right": check(result) if check else True}
            else:
                record["outcome"] = describe(caught, own(), call, source)
                if not record["outcome"]["entries"] and importing:
                    record["function type"] = function_type()
            if after is not None:
                record["after"] = after(caught)
            os.write(wfd, json.dumps(record).encode())
            status = 0
        except BaseException:
            import traceback

            traceback.print_exc()
        finally:
            os._exit(status)  # never back into the sweep
    os.close(wfd)
    chunks = []
    while True:
        chunk = os.read(rfd, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(rfd)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return {"start": start, "width": width, "crash": f"signal {os.WTERMSIG(status)}"}
    if status or not chunks:
        return {"start": start, "width": width, "crash": f"exit status {os.WEXITSTATUS(status)}"}
    return json.loads(b"".join(chunks))


def sweep(call, widths=(1,), stride=1, stop=None, **kw):
    """One failing allocation at every `stride`-th index, until the call no longer reaches it;
    then windows of each further width at every index the call reached."""
    records, start = [], 0
    while True:
        record = attempt(call, start, 1, **kw)
        if "crash" not in record and not record["reached"]:
            break
        records.append(record)
        if stop is not None and stop(record):
            break
        start += stride
    reach = start
    for width in widths:
        for start in range(0, reach, stride):
            records.append(attempt(call, start, width, **kw))
    return records


def report(records):
    print(json.dumps(records))


def own_exception():
    """The stand-in's exception that the last attempt raised, if any."""
    return raised[-1] if raised else None


def sweep_calls(call, check, widths, source):
    """Sweeps call() and reports the records. What a first call makes once is made outside the
    sweep: the call runs three times first."""
    for _ in range(3):
        try:
            call()
        except Exception:
            pass
    report(sweep(call, widths=widths, own=own_exception, check=check, source=source))


# --- the imports --------------------------------------------------------------------------------


def names(module):
    return [k for k in vars(module) if not k.startswith("__")]


def sweep_import(name, source, bound, preload, warm, first, widths, stride):
    """Sweeps the import of module `name`, which binds `bound`, with the modules `preload`
    loaded first. `warm`: a module made missing for an import before the sweep, which fails at
    the body's first statement, so that what the first initialisation makes once (names, code
    objects, the function type) is there already; without it, the sweep stops past the body's
    first statement, on line `first`."""
    for module in preload:
        importlib.import_module(module)
    loaded_before[:] = frame_function_types()
    spec = importlib.util.find_spec(name)

    def load():
        # What the import system does with the module: create it, put it in sys.modules, run
        # its exec step, and take it out again when that fails.
        module = importlib.util.module_from_spec(spec)
        spec._initializing = True
        sys.modules[name] = module
        try:
            spec.loader.exec_module(module)
        except BaseException:
            sys.modules.pop(name, None)
            raise
        finally:
            spec._initializing = False
        return module

    def after(caught):
        # A failed import leaves nothing behind: the next one makes the module afresh, whole.
        if caught is None:
            return True
        try:
            module = load()
        except BaseException as e:
            return f"the next import failed too: {e!r}"
        return True if names(module) == bound else f"the next import bound {names(module)}"

    if warm:
        saved = sys.modules[warm]
        sys.modules[warm] = None
        try:
            load()
        except ModuleNotFoundError:
            pass
        sys.modules[warm] = saved

    def past_first_statement(record):
        found = record.get("outcome", {}).get("entries")
        return bool(found) and found[-1][1] > first

    report(
        sweep(
            load,
            widths=widths,
            stride=stride,
            check=lambda m: names(m) == bound,
            after=after,
            stop=None if warm else past_first_statement,
            source=source,
            importing=True,
        )
    )
