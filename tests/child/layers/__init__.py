"""Stand-ins for the framework layers under the native modules, for a child interpreter.

Each variant maps the dotted names it stands in for to the files that stand in; a test hands
one to the ``fresh`` fixture as ``fakes``. The variants:

- RECORDING_WAYLINE, RECORDING_FILLGAUGE: every step a module body takes through the layers is
  an event of ``child.steps``, which a case may make fail (the failing-step tests).
- LOGGED: the routing body's calls into the layers, with their arguments, kept in
  ``child.layers.logged.log`` (the import tests of the routing module).
- COUNTING: a styles layer that counts the fetches of useTheme (``child.fillgauge_import``).
- UNPACKING: a useState whose first result a case chooses (``answer_first``).
- SWEEP_WAYLINE, SWEEP_FILLGAUGE: the least that lets a body run, Qt included, making no type
  while allocations fail (the allocation sweeps of the imports).
- CLASSES: bases whose class machinery is logged in ``child.layers.classes.meta.LOG`` (the
  class statements of the routing body); ``classes/`` also holds the broken Immutables
  (ENTRIES_NOT_TUPLE, METACLASS_CONFLICT) and EARLY_INIT_QT_WIDGETS, a QWidget whose metaclass
  calls the new class's __init__ while the class is made.
"""

from pathlib import Path

HERE = Path(__file__).resolve().parent


def _variant(folder, files):
    return {dotted: HERE / folder / f"{file}.py" for dotted, file in files.items()}


_WAYLINE = {
    "wendle.hooks.use_state": "use_state",
    "wendle.immutable": "immutable",
    "wendle.redux": "redux",
    "wendle.redux.main": "redux_main",
}

RECORDING_WAYLINE = _variant("recording", _WAYLINE)
RECORDING_FILLGAUGE = _variant("recording", {"wendle.material.styles": "styles"})

LOGGED = _variant(
    "logged",
    {
        **_WAYLINE,
        # Where a wrongly resolved relative import would land.
        "use_state": "decoy",
        "immutable": "decoy",
        "wendle.hooks.immutable": "decoy",
        "wendle.use_state": "decoy",
    },
)

COUNTING = _variant("counting", {"wendle.material.styles": "styles"})
UNPACKING = _variant("unpacking", {"wendle.hooks.use_state": "use_state"})

SWEEP_WAYLINE = _variant("sweep", _WAYLINE)
SWEEP_FILLGAUGE = _variant(
    "sweep",
    {
        "PySide6": "qt",
        "PySide6.QtWidgets": "qt_widgets",
        "PySide6.QtCore": "qt_core",
        "PySide6.QtGui": "qt_gui",
        "wendle.material.styles": "styles",
    },
)

CLASSES = _variant("classes", {"wendle.immutable": "immutable", "wendle.redux": "redux"})
ENTRIES_NOT_TUPLE = HERE / "classes" / "entries_not_tuple.py"
METACLASS_CONFLICT = HERE / "classes" / "conflict.py"
EARLY_INIT_QT_WIDGETS = HERE / "classes" / "qt_widgets.py"
