"""The child of tests/test_subscriptions.py that follows a bound method without Qt."""

import sys


class Recorder:
    def record(self, value):
        print("got", value)


def follow_bound_method():
    """Subscribes a bound method of a plain class, sets the value, and prints the Qt modules
    loaded by then."""
    from wendle.hooks.use_state import useState

    holder, set_value = useState(0)
    recorder = Recorder()
    holder.subscribe(recorder.record)
    set_value(1)
    print(sorted(name for name in sys.modules if name.startswith(("PySide6", "shiboken"))))
