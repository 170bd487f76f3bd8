"""wendle.hooks.wayline at import: what the body binds, what it asks of the framework layers,
and how a failing or repeated import behaves. Every test runs in a fresh interpreter."""

import pytest

from bodies import WAYLINE_NAMES
from child import layers
from modules import WAYLINE

MOD = WAYLINE
INIT = "init " + MOD

# The children are functions of tests/child/wayline_import.py. Most run against the logged
# stand-ins of the framework layers (tests/child/layers/logged), which keep every call the body
# makes into them.


def child(function, *args):
    """Child code: call `function` of child.wayline_import with `args`."""
    return f"from child import wayline_import\nwayline_import.{function}(*{args!r})\n"


def test_body_binds_in_order_and_drives_the_framework_layers(fresh):
    out = fresh.json(child("recording"), fakes=layers.LOGGED)
    assert out["names"] == WAYLINE_NAMES
    assert out["seq"] == [
        ["Immutable subclass", "InitialState"],
        ["Store", 1, True, {}],
        ["get dispatch"],
        ["action", "UpdateCurrentLocationAction", [], {"currentLocation": "''"}],
        ["dispatch", 1, True, {}],
        ["get dispatch"],
        ["action", "UpdatePushParamsAction", [], {"params": "{}"}],
        ["dispatch", 1, True, {}],
        ["get _state", "InitialState"],
        ["useState", ["''"], {}],
        ["get _state", "InitialState"],
        ["useState", ["{}"], {}],
        ["get autorun"],
        ["autorun", 1, {}, "lambda", "<lambda>", True, MOD],
        ["decorate", 1, {}, "update_location", 103],
        ["get autorun"],
        ["autorun", 1, {}, "lambda1", "<lambda>", True, MOD],
        ["decorate", 1, {}, "update_params", 107],
    ]
    assert out["params arg is state params"] and out["state is InitialState"]
    assert out["holders bound"] == [True] * 4
    assert out["decorator results bound"] == [True, True]
    # Relative imports reached wendle.hooks.use_state and wendle.immutable, not the decoys.
    assert out["fakes used"] == [True] * 4


def test_selectors_handed_to_autorun(fresh):
    out = fresh.json(child("selectors"), fakes=layers.LOGGED)
    assert out["values"] == ["/here", {"a": "1"}, "/here", {"a": "1"}]
    assert out["params identity"]
    no_attr = "'object' object has no attribute "
    # Their binding errors are rows of the binding table in test_frame_functions.py.
    assert out["errors"] == [
        ["AttributeError", no_attr + "'currentLocation'", [[MOD + ".lambda", 103]]],
        ["AttributeError", no_attr + "'params'", [[MOD + ".lambda1", 107]]],
    ]


@pytest.mark.parametrize(
    "fail, line",
    [
        ("Store1", 64),
        ("dispatch1", 65),
        ("dispatch2", 66),
        ("useState1", 68),
        ("useState2", 69),
        ("autorun1", 103),
        ("decorate1", 103),
        ("autorun2", 107),
        ("decorate2", 107),
    ],
)
def test_failing_framework_call_fails_the_import_at_its_line(fresh, fail, line):
    out = fresh.json(child("failing_call"), fakes=layers.LOGGED, env={"WL_FAIL": fail})
    assert out == ["failing " + fail, [[INIT, line]], False]


# The useState stand-in answers its first call (the location's) with the case's result.
def first_result(result):
    return (
        "from wendle.hooks.use_state import H, S, Broken, raising_after, answer_first\n"
        f"answer_first(lambda: {result})\n" + child("outcome")
    )


@pytest.mark.parametrize(
    "result, expected",
    [
        ("[H, S]", ["ok", True, True]),
        ("(x for x in (H, S))", ["ok", True, True]),
        ("iter([H, S])", ["ok", True, True]),
        ("(H, S, None)", ["ValueError", "too many values to unpack (expected 2)"]),
        ("[H, S, None]", ["ValueError", "too many values to unpack (expected 2)"]),
        ("iter((H, S, None))", ["ValueError", "too many values to unpack (expected 2)"]),
        ("(H,)", ["ValueError", "need more than 1 value to unpack"]),
        ("iter([H])", ["ValueError", "need more than 1 value to unpack"]),
        ("()", ["ValueError", "need more than 0 values to unpack"]),
        ("None", ["TypeError", None]),
        ("Broken()", ["KeyError", "'from the iterator'"]),
        # The third item is asked for, so an error at that point passes through too.
        ("raising_after([H, S], KeyError('third'))", ["KeyError", "'third'"]),
        ("raising_after([H], KeyError('second'))", ["KeyError", "'second'"]),
    ],
)
def test_use_state_result_is_unpacked_into_two(fresh, result, expected):
    out = fresh.json(first_result(result), fakes=layers.UNPACKING)
    if expected[0] == "ok":
        assert out == expected
    else:
        if expected[1] is None:  # the iteration's own message
            out[2] = None
        assert out == ["failed", *expected, [[INIT, 68]]]


def test_second_use_state_result_is_unpacked_at_its_line(fresh):
    fake = """
def useState(value):
    return (value, lambda v: None) if value == "" else (value,)
"""
    out = fresh.json(child("outcome"), fakes={"wendle.hooks.use_state": fake})
    assert out == ["failed", "ValueError", "need more than 1 value to unpack", [[INIT, 69]]]


@pytest.mark.parametrize("how", ["finder raises", "None in sys.modules"])
def test_missing_redux_fails_the_import_and_a_retry_runs_the_body_again(fresh, how):
    out = fresh.json(child("missing_redux_then_retry", how))
    assert out["first"] == ["ModuleNotFoundError", [[INIT, 17]], False]
    assert out["new module"]
    assert out["complete"] == "update_params"
    assert out["subscribed"] == 2
    if how == "finder raises":
        # The module taken during the failing body keeps what was bound before line 17.
        assert out["partial"] == WAYLINE_NAMES[: WAYLINE_NAMES.index("Immutable") + 1]


def reexport_without(rel_path, name):
    """A stand-in that runs the real module's source and then drops one name."""
    return f"""
import os, wendle
_p = os.path.join(os.path.dirname(wendle.__file__), *{rel_path!r})
exec(compile(open(_p).read(), _p, "exec", dont_inherit=True), globals())
del {name}
"""


@pytest.mark.parametrize(
    "dotted, rel_path, name, line, bound_before",
    [
        ("wendle.hooks.use_state", ("hooks", "use_state.py"), "useState", 11, "replace"),
        ("wendle.immutable", ("immutable.py",), "Immutable", 15, "useState"),
        ("wendle.redux", ("redux", "__init__.py"), "BaseAction", 17, "Immutable"),
        ("wendle.redux", ("redux", "__init__.py"), "FinishAction", 17, "CompleteReducerResult"),
        ("wendle.redux", ("redux", "__init__.py"), "ReducerResult", 17, "FinishAction"),
        ("wendle.redux.main", ("redux", "main.py"), "Store", 24, "ReducerResult"),
    ],
)
def test_missing_name_fails_at_its_import_statement(
    fresh, dotted, rel_path, name, line, bound_before
):
    fake = reexport_without(rel_path, name)
    out = fresh.json(child("missing_name", dotted), fakes={dotted: fake})
    bound = WAYLINE_NAMES[: WAYLINE_NAMES.index(bound_before) + 1]
    assert out == ["ImportError", f"cannot import name {name}", [[INIT, line]], bound]


def test_from_import_falls_back_to_a_loaded_submodule(fresh):
    # Store is not an attribute of wendle.redux.main, but a module of that dotted name is loaded.
    assert fresh.json(child("store_from_a_submodule")) == [True, "Store"]


def test_import_again_or_reload_gives_the_same_module(fresh):
    assert fresh.json(child("import_again_and_reload")) == [True, True, True, True, True, 2]


def test_rebound_builtin_import_is_not_consulted(fresh):
    assert fresh.json(child("with_import_rebound")) == [[], True]


def test_module_attributes_set_at_initialisation(fresh):
    assert fresh.json(child("module_attributes")) == [
        True,
        None,
        True,
        "wendle.hooks",
        False,
        True,
        MOD,
    ]
