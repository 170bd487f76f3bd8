"""The plain Python that each native module stands for, line by line.

``wayline.py`` and ``fillgauge.py`` are written from the modules' documented behaviour,
with every statement on the line that the native module reports for it, so that the line
numbers and the source comments of ``hooks/wayline.cpp`` and
``material/progress/fillgauge.cpp`` can be checked against them (``tests/test_twins.py``), and
so that a test can run a twin beside its module.

Where a module deliberately differs from its twin, this is the one place that says so:

- Traceback entries: a native function adds one entry named by the dotted module name and its
  place ("wendle.hooks.wayline.useRouter.Route.push"), in the file ``wendle\\hooks\\wayline.py``;
  a twin's frames are named by ``co_qualname`` in the twin's own file. A failing module body is
  reported as "init <dotted name>".
- The locals an entry's frame shows (``f_locals``) are the twin's by the names of ``co_varnames``;
  the twin's frames also show their free variables (``__class__`` in ``FillGauge.__init__``).
  ``paintEvent``'s entries leave ``painter`` out, so that a failure still ends painting. A
  binding failure's entry shows nothing.
- Argument binding: the native functions use fixed messages ("reducer() takes exactly 2
  positional arguments (1 given)") and add an entry at the def's line; Python words its own
  and adds no entry. ``FillGauge.__init__`` converts ``value`` to a float at binding and lets only
  an exact ``str`` through as ``key`` and ``color``; the twin takes them as given.
- A failing def of ``FillGauge``'s class body is reported at the class line (18), not at the
  def's own line.
- Unpacking in the routing body says "need more than N values to unpack" where Python says
  "not enough values to unpack".
- Code objects: the native functions' code objects carry no byte code of the twin's; the two
  lambdas are named "lambda" and "lambda1".
- ``super`` in ``FillGauge.__init__`` is the builtin as it was when the module was initialised.
- The annotations are written here as strings, which is what the native modules store.
"""

import importlib.util
import sys
from types import ModuleType

from modules import MODULES
from tracebacks import walk

# dotted module name -> twin file
TWINS = {dotted: m.twin for dotted, m in MODULES.items()}


def outcome(call, filename):
    """What ``call()`` gave: ("returned", value), or ("raised", exception type, message, the
    line of the innermost traceback entry standing in ``filename``)."""
    try:
        return ("returned", call())
    except Exception as exc:
        lines = [tb.tb_lineno for tb in walk(exc) if tb.tb_frame.f_code.co_filename == filename]
        return ("raised", type(exc), str(exc), lines[-1] if lines else None)


def load(dotted: str, as_name: str | None = None) -> ModuleType:
    """Runs the twin of ``dotted`` as a module named ``as_name`` (by default the twin's own name
    beside the real module, ``wendle.hooks._twin_wayline``), in the same package, so that its
    relative imports resolve as the module's do."""
    package, _, last = dotted.rpartition(".")
    name = as_name or f"{package}._twin_{last}"
    spec = importlib.util.spec_from_file_location(name, TWINS[dotted])
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    module.__package__ = package
    sys.modules[name] = module
    try:
        spec.loader.exec_module(module)
    except BaseException:
        del sys.modules[name]
        raise
    return module
