"""The children of tests/test_frame_discipline.py."""

import signal

import tracebacks
from modules import WAYLINE
from standins import RecordingStore


def probe_reports():
    """What the release build's probe gives for its two breaches of the discipline."""
    import frame_probe

    try:
        frame_probe.fail_silently()
    except SystemError as e:
        print(repr(str(e)), tracebacks.entries(e, "frame_probe.py"))
    try:
        frame_probe.succeed_with_exception()
    except SystemError as e:
        print(type(e.__cause__).__name__, e.__cause__)


def push_until_interrupted(pairs, seconds):
    """push() of a location with `pairs` query pairs, with SIGALRM raising KeyboardInterrupt
    after `seconds`: where it was interrupted, and how many actions were dispatched."""
    import wendle.hooks.wayline as wl

    store = wl.router_store = RecordingStore()
    location = "/l?" + "&&".join(f"k{i}=v" for i in range(pairs))
    route = wl.useRouter()
    signal.signal(signal.SIGALRM, signal.default_int_handler)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        route.push(location)
        print("finished")
    except KeyboardInterrupt as e:
        print(tracebacks.entries(e, tracebacks.SOURCES[WAYLINE]), len(store.actions))
