"""The native frame at load time, seen through both modules: the create and exec steps with
their guards, the version check, the failed state, imports and class statements.
Every test runs in a fresh interpreter."""

import sys

import pytest

import variants
from bodies import FILLGAUGE_NAMES
from child import layers
from modules import FILLGAUGE, WAYLINE
from tracebacks import SOURCES

DEF_NAME = {WAYLINE: "wayline", FILLGAUGE: "fillgauge"}
BOTH = pytest.mark.parametrize("dotted", [WAYLINE, FILLGAUGE])

CHANGED = (
    "Interpreter change detected - this module can only be loaded into one interpreter per process."
)


# The children are functions of tests/child/frame_init.py.


def child(function, *args):
    """Child code: call `function` of child.frame_init with `args`."""
    return f"from child import frame_init\nframe_init.{function}(*{args!r})\n"


# --- one interpreter per process ----------------------------------------------------------


@pytest.fixture
def testcapi():
    pytest.importorskip("_testcapi")


@pytest.mark.usefixtures("testcapi")
@pytest.mark.parametrize(
    "dotted, main_import",
    [
        (WAYLINE, "loaded"),
        (FILLGAUGE, "loaded"),
        # The failed state keeps the interpreter ID.
        (WAYLINE, "failed"),
    ],
)
def test_second_interpreter_is_refused(fresh, dotted, main_import):
    fakes = {"wendle.redux": "raise LookupError('redux broke')"} if main_import == "failed" else {}
    out = fresh.json(child("second_interpreter", dotted), fakes=fakes)
    assert out == [main_import, [0, "ImportError", CHANGED], main_import == "loaded"]


@pytest.mark.usefixtures("testcapi")
def test_first_interpreter_to_create_the_module_wins(fresh):
    # A subinterpreter that gets there first owns the module; the main one is refused.
    assert fresh.json(child("first_interpreter_wins")) == [[0, "ok"], ["ImportError", CHANGED]]


@BOTH
def test_an_interpreter_with_its_own_gil_is_refused_before_the_create_step(fresh, dotted):
    # The import system refuses it, so no interpreter is recorded and the main one still loads.
    code = f"""
import importlib, json
from child import interpreters
sub = interpreters.run("import {dotted}", isolated=True)
print(json.dumps([sub, importlib.import_module({dotted!r}).__name__]))
"""
    assert fresh.json(code) == [
        ["ImportError", f"module {dotted} does not support loading in subinterpreters"],
        dotted,
    ]


@BOTH
def test_the_definition_declares_what_the_module_needs_of_its_interpreter(fresh, dotted):
    code = f"""
import importlib, json
from child import module_def
print(json.dumps(module_def.read(importlib.import_module({dotted!r}))))
"""
    out = fresh.json(code)
    # The slots' numbers: from 3.15 on, one numbering covers the slots of types and modules
    # alike, and a module's are 84 to 87 (the old 1 to 4 still mean them in the limited API).
    create, exec_, multiple_interpreters, gil = (
        (84, 85, 86, 87) if sys.version_info >= (3, 15) else (1, 2, 3, 4)
    )
    not_supported = gil_used = 0
    assert [slot for slot, _ in out["slots"][:2]] == [create, exec_]
    assert all(value for _, value in out["slots"][:2])
    # Py_mod_gil exists from 3.13 on.
    assert out["slots"][2:] == [[multiple_interpreters, not_supported]] + (
        [[gil, gil_used]] if sys.version_info >= (3, 13) else []
    )
    assert (out["name"], out["size"]) == (DEF_NAME[dotted], 0)


# --- one module object per process ----------------------------------------------------------


@BOTH
def test_exec_of_another_module_object_is_refused(fresh, dotted):
    assert fresh.json(child("exec_of_another_module", dotted)) == {
        "distinct before exec": True,
        "second exec": (
            f"Module '{DEF_NAME[dotted]}' has already been imported. "
            "Re-initialisation is not supported."
        ),
        "second left empty": [],
        "create gives the recorded": True,
        "exec of the recorded is a no-op": True,
        "sys.modules": True,
        "import": True,
    }


def test_create_step_copies_the_spec(fresh):
    plain = {
        "type": True,
        "__name__": WAYLINE,
        "__loader__": "real",
        "__file__": True,
        "__package__": "wendle.hooks",
        "__path__": "absent",
    }
    assert fresh.json(child("create_step_copies_the_spec")) == {
        "plain": plain,
        "package": dict(plain, __path__=["/nowhere"]),
        "sparse": dict(plain, __loader__="None", __package__=None),
        "broken": "KeyError('parent broke')",
        "broken after load": True,
    }


# --- version check ----------------------------------------------------------------------------


RUNNING = "%d.%d" % sys.version_info[:2]
# Another interpreter the package supports: what a build for it says when this one loads it.
OTHER = "3.13" if RUNNING == "3.12" else "3.12"


@pytest.fixture(scope="session")
def wayline_built_for_other():
    """The routing module built from this tree as if for the other interpreter."""
    return variants.build(f"built-for-{OTHER}", "wayline", f"WENDLE_BUILT_FOR_PYTHON={OTHER}")


def load_variant(path):
    return variants.loader(WAYLINE, path)


MISMATCH = (
    f"compile time Python version {OTHER} of module 'wendle.hooks.wayline' does not match "
    f"runtime version {RUNNING}"
)


def test_the_build_for_this_interpreter_loads_without_a_warning(fresh):
    # The installed build: its version comes from the interpreter that built it.
    assert fresh.json(child("warnings_of_import", WAYLINE, FILLGAUGE)) == []


def test_version_mismatch_warns_once(fresh, wayline_built_for_other):
    code = load_variant(wayline_built_for_other) + child("categorised_warnings_of_import", WAYLINE)
    assert fresh.json(code) == [["RuntimeWarning", MISMATCH]]


def test_version_mismatch_as_error_fails_the_import_and_a_retry_succeeds(
    fresh, wayline_built_for_other
):
    code = load_variant(wayline_built_for_other) + child("mismatch_as_error")
    assert fresh.json(code) == {
        # The check comes before the body, so no entry of the body.
        "first": ["RuntimeWarning", MISMATCH, []],
        "left in sys.modules": False,
        "retry": [True, "Route", [MISMATCH]],
    }


# --- failed state -----------------------------------------------------------------------------


def test_exception_from_the_body_passes_unchanged(fresh):
    fakes = {
        "wendle.hooks.use_state": """
            ERROR = LookupError("useState broke")
            def useState(initial):
                raise ERROR
        """
    }
    out = fresh.json(child("exception_from_the_body"), fakes=fakes)
    # The body's entry sits between the importer and the failing callee.
    assert out == [True, ["init " + WAYLINE, 68, SOURCES[WAYLINE]], "useState", False]


def test_failed_body_leaves_a_partial_module_and_a_retry_makes_a_new_one(fresh):
    fakes = {
        # Lacks useTheme at first, and keeps the module it was imported into.
        "wendle.material.styles": """
            import sys
            GRABBED = sys.modules["wendle.material.progress.fillgauge"]
        """
    }
    assert fresh.json(child("failed_body_then_retry"), fakes=fakes) == {
        "first": [
            "cannot import name useTheme",
            [["init " + FILLGAUGE, 8]],
        ],
        "partial": FILLGAUGE_NAMES[: FILLGAUGE_NAMES.index("random") + 1],
        "left in sys.modules": False,
        "retry": [True, True, ["COLORS", "alpha", "FillGauge"], True, False],
    }


# --- imports ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "styles, expected",
    [
        # Not an attribute, but a module of that dotted name is loaded.
        (
            """
            import sys, types
            SUB = types.ModuleType("wendle.material.styles.useTheme")
            sys.modules[SUB.__name__] = SUB
            """,
            ["ok", "the submodule"],
        ),
        ("", ["ImportError", "cannot import name useTheme", 8]),
        # An error other than AttributeError is not turned into an ImportError.
        (
            """
            def __getattr__(name):
                if name == "useTheme":
                    raise LookupError("no " + name)
                raise AttributeError(name)
            """,
            ["LookupError", "no useTheme", 8],
        ),
    ],
    ids=["submodule", "missing", "getattr-error"],
)
def test_from_import_of_a_name_the_module_lacks(fresh, styles, expected):
    assert (
        fresh.json(child("from_import_of_a_missing_name"), fakes={"wendle.material.styles": styles})
        == expected
    )


def test_rebound_builtin_import_is_never_called(fresh):
    assert fresh.json(child("rebound_builtin_import")) == [[True, True, True], [True, True]]


@pytest.mark.parametrize("initializing", [True, False])
def test_plain_import_of_a_module_still_initialising_asks_the_import_system(fresh, initializing):
    # The import system waits on the module's lock when its spec says it is initialising;
    # that wait is what shows whether the import went through it.
    out = fresh.json(child("import_of_a_module_still_initialising", initializing))
    assert out == [True, initializing]


# --- class statements -------------------------------------------------------------------------

# The stand-ins of tests/child/layers/classes record the class machinery. Immutable is not a
# class: its __mro_entries__ gives two classes, the second with a more derived metaclass.
# BaseAction is a class, so its own __mro_entries__ must never be asked.

# A wendle.redux that does not build on wendle.immutable, with a wendle.redux.main under it.
PLAIN_REDUX = {dotted: layers.LOGGED[dotted] for dotted in ("wendle.redux", "wendle.redux.main")}


def test_class_statement_protocol(fresh):
    out = fresh.json(child("class_statement_protocol"), fakes=layers.CLASSES)
    module = ["set", "__module__", "str"]
    qualname = ["set", "__qualname__", "str"]
    assert out["log"] == [
        # class InitialState(Immutable): metaclass SubMeta, the more derived of the two.
        ["mro_entries", True],
        ["prepare", "SubMeta", "InitialState", ["Root", "Mixin"], {}],
        module,
        qualname,
        ["set", "__orig_bases__", "tuple"],
        [
            "set",
            "__annotations__",
            {"currentLocation": "Optional[str]", "params": "Optional[dict]"},
        ],
        ["set", "currentLocation", "str"],
        ["set", "params", "Field"],
        ["new", "SubMeta", "InitialState", ["Root", "Mixin"], "Recording", {}],
        # class UpdateCurrentLocationAction(BaseAction): a class base stays as written.
        ["prepare", "Meta", "UpdateCurrentLocationAction", ["BaseAction"], {}],
        module,
        qualname,
        ["set", "__annotations__", {"currentLocation": "Optional[str]"}],
        ["set", "currentLocation", "str"],
        ["new", "Meta", "UpdateCurrentLocationAction", ["BaseAction"], "Recording", {}],
        ["prepare", "Meta", "UpdatePushParamsAction", ["BaseAction"], {}],
        module,
        qualname,
        ["set", "__annotations__", {"params": "Optional[dict]"}],
        ["new", "Meta", "UpdatePushParamsAction", ["BaseAction"], "Recording", {}],
    ]
    assert out["InitialState"] == [
        "SubMeta",
        ["Root", "Mixin"],
        True,
        WAYLINE,
        "InitialState",
        {"currentLocation": "Optional[str]", "params": "Optional[dict]"},
        True,
    ]
    assert out["action"] == ["Meta", True, False, WAYLINE, "UpdatePushParamsAction", {"a": "1"}]
    assert out["store works"] == ""


@pytest.mark.parametrize(
    "immutable, message",
    [
        (layers.ENTRIES_NOT_TUPLE, "__mro_entries__ must return a tuple"),
        (
            layers.METACLASS_CONFLICT,
            "metaclass conflict: the metaclass of a derived class must be a (non-strict) "
            "subclass of the metaclasses of all its bases",
        ),
    ],
    ids=["mro-entries-not-tuple", "metaclass-conflict"],
)
def test_class_statement_errors(fresh, immutable, message):
    fakes = {"wendle.immutable": immutable, **PLAIN_REDUX}
    out = fresh.json(child("class_statement_error"), fakes=fakes)
    assert out == [message, [["init " + WAYLINE, 27]], False]


def test_zero_argument_super_uses_the_class_cell_and_the_super_kept_at_load(fresh):
    # A stand-in QWidget whose metaclass calls __init__ while the class is still being made.
    fakes = {"PySide6.QtWidgets": layers.EARLY_INIT_QT_WIDGETS}
    early, log, meta, stopped = fresh.json(child("zero_argument_super"), fakes=fakes)
    init = "wendle.material.progress.fillgauge.FillGauge.__init__"
    assert early == ["SystemError", "super(): empty __class__ cell", [[init, 25]]]
    # Reached through the super kept at load, with the new class, although builtins changed.
    assert log == [["QWidget.__init__", "FillGauge"]]
    assert meta == "WMeta"
    assert stopped == [[init, 26]]
