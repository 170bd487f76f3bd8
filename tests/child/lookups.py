"""Changes to what wayline's global `location` is bound to, each checked right after it:
useLocation() must give what Python's own lookup gives at that moment."""

import builtins
import types

import wendle.hooks.wayline as W

NS = vars(W)
use_location = W.useLocation  # the namespace may lose it
_made = {}
exec(compile("def reference():\n    return location\n", "<reference>", "exec"), _made)
# A plain-Python function with the module's globals: the interpreter's global lookup.
reference = types.FunctionType(_made["reference"].__code__, NS)


def by_rule():
    """The module namespace, then the builtins module's attribute, as the frame reads them."""
    try:
        return NS["location"]
    except KeyError:
        pass
    try:
        return builtins.location
    except AttributeError:
        raise NameError("name 'location' is not defined") from None


def outcome(f):
    try:
        return f()
    except NameError as e:
        return ("NameError", str(e))


def same(a, b):
    return a is b or (type(a) is tuple and a == b)


def check(*, load_global=True):
    """useLocation() against the lookup rule and, where the interpreter's own lookup reads
    the same (it takes the builtins dict, never the module's attributes), against that."""
    got, want = outcome(use_location), outcome(by_rule)
    assert same(got, want), (got, want)
    if load_global:
        assert same(got, outcome(reference)), (got, outcome(reference))


def warm():
    """Fills the frame's cache with the current answer."""
    use_location()
    use_location()
    check()


def in_builtins_only(value="builtin"):
    """`location` found among the builtins."""
    del W.location
    builtins.location = value
    warm()
