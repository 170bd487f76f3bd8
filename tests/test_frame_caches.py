"""What the frame keeps across calls that can run Python code: the cached answers of global
lookups, which must follow every change of a binding at once and never outlive the value they
name, and the functions' code objects, which must raise when run."""

import pytest

from child.code_objects import FUNCTIONS

# --- global lookup ----------------------------------------------------------------------------


@pytest.fixture
def testcapi():
    pytest.importorskip("_testcapi")


@pytest.mark.usefixtures("testcapi")
def test_a_lookup_between_a_watcher_and_the_change_is_not_kept(fresh):
    assert fresh("from child.watcher_gap import reproducer; reproducer()").stdout == "New True\n"


@pytest.mark.usefixtures("testcapi")
@pytest.mark.parametrize("where", ["module", "builtins"])
@pytest.mark.parametrize("event", ["modified", "added"])
def test_a_second_watcher_looking_up_in_the_gap(fresh, where, event):
    out = fresh(f"from child.watcher_gap import run; run({where!r}, {event!r})").stdout
    assert out == "New True\n"


# Each row: the set-up (after which the cache is warm), then changes, each checked right after
# (twice: the second answer may come from the cache). A change that names its own check
# says `check(load_global=False)`: the frame reads the builtins module's attributes, where
# the interpreter's own lookup reads the builtins dict.
BINDINGS = {
    "module item": ["", "NS['location'] = object()"],
    "module setattr": ["", "setattr(W, 'location', object())"],
    "module del": [
        "",
        "del W.location",
        "builtins.location = object()",
        "W.location = object()",
        "del W.location",
    ],
    "module update": ["", "NS.update(location=object(), other=1)"],
    "module clear, then restored": [
        "saved = dict(NS); builtins.location = object()",
        "NS.clear()",
        "NS.update(saved)",
        "NS['location'] = object()",
    ],
    "module exec": ["", "exec('location = object()', NS)"],
    # A key that is not an exact str: the dict compares it with the name.
    "module item under a str subclass key": [
        "class Key(str):\n    __hash__ = str.__hash__\n"
        "    def __eq__(self, o): return str(self) == o",
        "del W.location; NS[Key('location')] = object()",
        "NS[Key('location')] = object()",
    ],
    "module reload": [
        "import importlib; W.location = object(); importlib.reload(W)",
        "W.location = object(); importlib.reload(W)",
    ],
    "builtins item": [
        "in_builtins_only()",
        "builtins.location = object()",
        "vars(builtins)['location'] = object()",
    ],
    "builtins del": ["in_builtins_only()", "del builtins.location"],
    "builtins shadowed by the module": ["in_builtins_only()", "W.location = object()"],
    "replaced __builtins__": [
        "in_builtins_only()",
        "W.__builtins__ = {'location': object()}",
        "del W.__builtins__",
    ],
    "builtins class change": [
        "in_builtins_only()\n"
        "class Sub(types.ModuleType):\n"
        "    def __getattribute__(self, name):\n"
        "        return 'Sub' if name == 'location' else super().__getattribute__(name)",
        "builtins.__class__ = Sub; check(load_global=False)",
        "builtins.__class__ = types.ModuleType",
    ],
    "builtins module __getattr__": [
        "in_builtins_only()",
        "del builtins.location; builtins.__getattr__ = lambda name: name; check(load_global=False)",
        "builtins.location = object()",
        "del builtins.location; check(load_global=False)",
        "del builtins.__getattr__",
    ],
}


@pytest.mark.parametrize("steps", BINDINGS.values(), ids=BINDINGS.keys())
def test_a_change_of_binding_is_seen_by_the_next_lookup(fresh, steps):
    setup, *changes = steps
    lines = ["import builtins, types", "from child.lookups import *", setup, "warm()"]
    for change in changes:
        check = "check(load_global=False)" if "load_global=False" in change else "check()"
        lines += [change.replace("; check(load_global=False)", ""), check, check]
    lines.append("print('checked')")
    assert fresh("\n".join(lines)).stdout == "checked\n"


# --- code objects -----------------------------------------------------------------------------


@pytest.mark.parametrize("name", FUNCTIONS)
def test_running_a_code_object_raises(fresh, name):
    out = fresh(f"from child.code_objects import run; run({name!r})").stdout
    results = eval(out)
    assert results["clone"] == ("AssertionError", "")
    # exec gives no arguments: a function with parameters refuses, as a Python one does.
    kind, message = results["exec"]
    assert kind == "AssertionError" or (kind, "missing") == ("TypeError", message.split()[1])
