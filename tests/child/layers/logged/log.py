"""What the logged stand-in layers see, in call order. WL_FAIL names one call that raises
instead ("dispatch2": the second dispatch), to see the body's entry for that step."""

import os

LOG = []


def record(kind, *details):
    LOG.append((kind, *details))
    call = kind + str(sum(e[0] == kind for e in LOG))
    if os.environ.get("WL_FAIL") == call:
        raise LookupError("failing " + call)
