"""Reads the memcheck XML logs of a test run (one file per process) and sorts what they report
into the project's own faults and the noise of the interpreter, PySide6 and Qt.

A frame is the project's when it lies in one of the project's libraries (wayline*.so,
fillgauge*.so, into which the frame runtime is linked) or in one of its source folders.

- An invalid read or write, a bad free, a use of an uninitialised value...: the project's when
  any of its stacks (where it happened, where the block was freed, where it was allocated) has
  a project frame. Such errors elsewhere are listed too, and fail the run as well: the known
  noise is suppressed by name in tools/valgrind.supp, each entry with its reason, so anything
  new needs a look before it is taken for someone else's.
- A leak: the project's when, walking the allocation stack outwards, a project frame comes
  before Python code (the interpreter's eval loop) or a PySide6/Qt frame. Past those it is
  whatever that code did: above all, the interpreter never frees interned strings and some
  caches, and all of that shows as lost once the process ends. Only definite leaks fail the
  run; the possibly lost blocks of the project are objects it made that the interpreter still
  held at exit (modules, functions, code objects), reached through interior pointers.
  A leaked object that the cyclic collector tracks stays reachable through the collector's
  lists and is not seen here at all; the reference-count tests are what catch those.

Exit status 1 when there is a fault of the project (or an error nobody has placed yet, or a
log cut short), 0 otherwise.

    python valgrind_report.py LOGDIR ROOT
"""

import os
import sys
import xml.etree.ElementTree as ET
from collections import Counter, defaultdict
from fnmatch import fnmatch

PROJECT_OBJS = ("wayline*.so", "fillgauge*.so")
PROJECT_DIRS = ("frame", "hooks", "material")
# Past these frames an allocation belongs to the code they ran.
FOREIGN_OBJS = ("*/PySide6/*", "*/shiboken6/*", "*libQt6*", "*libpyside6*", "*libshiboken6*")
EVAL_FUNCS = ("_PyEval_EvalFrameDefault", "_PyEval_EvalFrame", "PyEval_EvalCode")
LEAK_KINDS = {
    "Leak_DefinitelyLost": "definitely lost",
    "Leak_IndirectlyLost": "indirectly lost",
    "Leak_PossiblyLost": "possibly lost",
}
SHOWN_FRAMES = 14


class Frame:
    def __init__(self, el):
        self.fn = el.findtext("fn") or "???"
        self.obj = el.findtext("obj") or ""
        d, f = el.findtext("dir"), el.findtext("file")
        self.path = os.path.join(d, f) if d and f else (f or "")
        self.line = el.findtext("line")

    def where(self):
        if self.path:
            return f"{self.path}:{self.line}"
        return os.path.basename(self.obj) or "?"


def stacks(err):
    return [[Frame(f) for f in s.findall("frame")] for s in err.findall("stack")]


class Classifier:
    def __init__(self, root):
        self.dirs = [os.path.join(os.path.realpath(root), d) + os.sep for d in PROJECT_DIRS]
        self.cache = {}

    def is_project(self, fr):
        key = (fr.obj, fr.path)
        if key not in self.cache:
            path = os.path.realpath(fr.path) if fr.path else ""
            self.cache[key] = any(
                fnmatch(os.path.basename(fr.obj), p) for p in PROJECT_OBJS
            ) or any(path.startswith(d) for d in self.dirs)
        return self.cache[key]

    def is_boundary(self, fr):
        if fr.fn in EVAL_FUNCS:
            return True
        key = ("foreign", fr.obj)
        if key not in self.cache:
            self.cache[key] = any(fnmatch(fr.obj, p) for p in FOREIGN_OBJS)
        return self.cache[key]

    def leak_is_project(self, stack):
        for fr in stack:
            if self.is_project(fr):
                return True
            if self.is_boundary(fr):
                return False
        return False

    def error_is_project(self, all_stacks):
        return any(self.is_project(fr) for s in all_stacks for fr in s)


class Log:
    """One process's XML log, read as a stream: the logs of a run come to gigabytes."""

    def __init__(self, path):
        self.path = path
        self.program = ""
        self.started = False  # the process ran under valgrind (a fork that exec'd did not)
        self.complete = False
        self.suppressed = Counter()
        self.counts = {}  # unique id of an error -> how often it happened

    def errors(self):
        try:
            # These tags are only ever children of the root.
            for _, el in ET.iterparse(self.path):
                if el.tag == "error":
                    yield el
                    el.clear()
                elif el.tag == "args":
                    args = [a.text or "" for a in el.findall("argv/arg")]
                    self.program = " ".join(args[:3]) + (" ..." if len(args) > 3 else "")
                elif el.tag == "status":
                    self.started = True
                elif el.tag == "errorcounts":
                    for pair in el.findall("pair"):
                        self.counts[pair.findtext("unique")] = int(pair.findtext("count") or 1)
                elif el.tag == "suppcounts":
                    for pair in el.findall("pair"):
                        self.suppressed[pair.findtext("name")] += int(pair.findtext("count") or 0)
                elif el.tag == "valgrindoutput":
                    self.complete = True
        except ET.ParseError:
            pass  # cut short: what came before still counts


def describe(err):
    what = err.findtext("what") or err.findtext("xwhat/text") or ""
    aux = [a.text for a in err.findall("auxwhat") if a.text]
    return what, aux


def show(cls, err, out, brief, source):
    """The error with its stacks; `brief`: only the first few frames of where it happened."""
    what, aux = describe(err)
    out.append(f"  {err.findtext('kind')}: {what}")
    out.append(f"    in {source}")
    all_stacks = stacks(err)[:1] if brief else stacks(err)
    for n, stack in enumerate(all_stacks):
        if n:
            out.append(f"    {aux[n - 1] if n - 1 < len(aux) else ''}")
        # Enough frames to see the project's, and who called it.
        last = max((i for i, fr in enumerate(stack) if cls.is_project(fr)), default=-1)
        upto = 6 if brief else max(SHOWN_FRAMES, last + 3)
        for fr in stack[:upto]:
            mark = "*" if cls.is_project(fr) else " "
            out.append(f"     {mark} {fr.fn}  ({fr.where()})")
        if len(stack) > upto:
            out.append("       ...")
    if brief and aux:
        out.append(f"    {aux[0]}")


def main(logdir, root):
    cls = Classifier(root)
    processes = 0
    errors = {True: Counter(), False: Counter()}  # distinct errors (a leak: a loss record)
    times = {True: Counter(), False: Counter()}  # occurrences of the errors that are not leaks
    leaks = defaultdict(lambda: [0, 0])  # (kind, is_project) -> [bytes, blocks]
    suppressed = Counter()
    shown = {True: [], False: []}
    seen = set()
    cut = []
    for name in sorted(os.listdir(logdir)):
        if not name.endswith(".xml"):
            continue
        log = Log(os.path.join(logdir, name))
        placed = {}  # unique id -> (mine, kind), for the occurrence counts at the log's end
        for err in log.errors():
            kind = err.findtext("kind")
            all_stacks = stacks(err)
            if kind in LEAK_KINDS:
                mine = cls.leak_is_project(all_stacks[0] if all_stacks else [])
                x = err.find("xwhat")
                cell = leaks[(kind, mine)]
                cell[0] += int(x.findtext("leakedbytes") or 0)
                cell[1] += int(x.findtext("leakedblocks") or 0)
                if kind != "Leak_DefinitelyLost" or not mine:
                    continue
            else:
                mine = cls.error_is_project(all_stacks)
                placed[err.findtext("unique")] = (mine, kind)
            errors[mine][kind] += 1
            # The same fault in many processes is shown once.
            key = (
                mine,
                kind,
                tuple((f.fn, f.where()) for s in all_stacks for f in s[:SHOWN_FRAMES]),
            )
            if key not in seen:
                seen.add(key)
                show(cls, err, shown[mine], not mine, f"{name}: {log.program}")
        suppressed.update(log.suppressed)
        for unique, (mine, kind) in placed.items():
            times[mine][kind] += log.counts.get(unique, 1)
        if log.complete:
            processes += 1
        elif log.started:
            cut.append(log.path)
        # Neither: a fork that went on to run a program that is not traced.

    out = [f"valgrind: {processes} processes checked"]
    if cut:
        out.append(f"{len(cut)} logs cut short (the process was killed or crashed):")
        out += [f"  {p}" for p in cut]
    for mine, title in ((True, "in project code"), (False, "outside project code (leaks below)")):
        total = sum(errors[mine].values())
        by_kind = ", ".join(
            f"{k} {n}" + (f" (happened {times[mine][k]} times)" if times[mine][k] > n else "")
            for k, n in sorted(errors[mine].items())
        )
        out.append(f"errors {title}: {total}" + (f" ({by_kind})" if by_kind else ""))
        out += shown[mine]
    out.append("leaks (bytes in blocks)   project code      CPython/PySide6/Qt")
    for kind, label in LEAK_KINDS.items():
        p, o = leaks[(kind, True)], leaks[(kind, False)]
        out.append(f"  {label:<22}  {p[0]:>9} in {p[1]:<5}  {o[0]:>9} in {o[1]}")
    if suppressed:
        out.append("suppressed (tools/valgrind.supp):")
        out += [f"  {c:>5} x {n}" for n, c in sorted(suppressed.items())]
    reasons = []
    if errors[True]:
        reasons.append(f"{sum(errors[True].values())} errors in project code")
    if errors[False]:
        reasons.append(
            f"{sum(errors[False].values())} errors outside it that no suppression explains"
        )
    if cut:
        reasons.append(f"{len(cut)} logs cut short")
    if not processes:
        reasons.append("no complete valgrind log")
    failed = bool(reasons)
    out.append(f"valgrind: FAILED: {'; '.join(reasons)}" if failed else "valgrind: clean")
    print("\n".join(out))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
