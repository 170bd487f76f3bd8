"""Imports both native modules from wherever this interpreter finds them and uses each once.

Run on every build that leaves the usual set-up: a wheel in a clean venv, a build by
another compiler. Exits non-zero on any failure; prints what it loaded as JSON.
"""

import json
import sys
import warnings

# A build for another interpreter warns when it loads: that fails here.
warnings.simplefilter("error")

import wendle  # noqa: E402
import wendle.hooks.wayline as wayline  # noqa: E402
import wendle.material.progress.fillgauge as fillgauge  # noqa: E402

# A non-ASCII docstring comes out right only if the compiler read the source as UTF-8.
assert fillgauge.alpha.__doc__ == "Tr\u1ea3 v\u1ec1 QColor v\u1edbi alpha (0..1).", (
    fillgauge.alpha.__doc__
)
assert abs(fillgauge.alpha("#ff0000", 0.5).alphaF() - 0.5) < 1e-3
wayline.useRouter().push("/users?page=2&&sort=asc")
assert wayline.useSearchParams().value == {"page": "2", "sort": "asc"}

json.dump(
    {"version": wendle.__version__, "files": [wayline.__file__, fillgauge.__file__]}, sys.stdout
)
