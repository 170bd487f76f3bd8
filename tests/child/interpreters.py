"""A subinterpreter on every CPython the suite runs on: 3.13 and later name the low-level
module ``_interpreters`` and return a failure, 3.12 names it ``_xxsubinterpreters`` and raises.
"""

import sys


def run(code, *, isolated):
    """Runs `code` in a new subinterpreter, either a legacy one (the main GIL, extension modules
    not checked) or an isolated one (its own GIL); gives None, or [type name, message] of the
    exception that ended it."""
    if sys.version_info >= (3, 13):
        import _interpreters

        interp = _interpreters.create("isolated" if isolated else "legacy")
        try:
            failure = _interpreters.exec(interp, code)
        finally:
            _interpreters.destroy(interp)
        return None if failure is None else [failure.type.__name__, failure.msg]

    import _xxsubinterpreters

    interp = _xxsubinterpreters.create(isolated=isolated)
    try:
        _xxsubinterpreters.run_string(interp, code)
    except _xxsubinterpreters.RunFailedError as e:
        # The text is "<class 'ImportError'>: the message".
        kind, _, message = str(e).partition(": ")
        return [kind.removeprefix("<class '").removesuffix("'>"), message]
    finally:
        _xxsubinterpreters.destroy(interp)
    return None
