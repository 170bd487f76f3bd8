"""Reading the traceback entries that the native modules add to an exception.

Scripts run by the ``fresh`` fixture import it too: that fixture puts this folder on their path.
"""

from modules import MODULES

# The file every entry of a module names.
SOURCES = {dotted: m.source for dotted, m in MODULES.items()}


def walk(exc):
    """The traceback objects of `exc`, outermost first."""
    tb = exc.__traceback__
    while tb is not None:
        yield tb
        tb = tb.tb_next


def _module_named_by(name):
    for dotted in SOURCES:
        if name == "init " + dotted or name.startswith(dotted + "."):
            return dotted
    return None


def entries(exc, source=None, *, globals=None):
    """(traceback name, line) of the modules' own entries of `exc`, outermost first.

    With `source`: every entry whose file is `source`. Without: every entry named for one of
    the modules or standing in one of their files; each must then name its module's file and
    run in that module's namespace. `globals`: the namespace that every listed entry must have.
    """
    out = []
    for tb in walk(exc):
        frame = tb.tb_frame
        code = frame.f_code
        if source is not None:
            if code.co_filename != source:
                continue
        elif (
            code.co_name.startswith(("wendle.", "init wendle."))
            or code.co_filename in SOURCES.values()
        ):
            dotted = _module_named_by(code.co_name)
            where = (code.co_name, code.co_filename)
            assert dotted is not None and code.co_filename == SOURCES[dotted], where
            assert frame.f_globals.get("__name__") == dotted, where
        else:
            continue
        if globals is not None:
            assert frame.f_globals is globals, code.co_name
        out.append((code.co_name, tb.tb_lineno))
    return out


def all_entries(exc):
    """(code name, line, file) of every entry of `exc`, the interpreter's own included."""
    return [
        (tb.tb_frame.f_code.co_name, tb.tb_lineno, tb.tb_frame.f_code.co_filename)
        for tb in walk(exc)
    ]
