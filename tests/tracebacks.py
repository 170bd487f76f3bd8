"""Reading the traceback entries that the native modules add to an exception."""


def entries(exc, source):
    """(traceback name, line) of every entry whose file is `source`, outermost first."""
    out = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename == source:
            out.append((code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return out
