"""The examples of the README and of the API page: each ```python block, with the ```text
block right after it, if any, as the output it prints."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
API = ROOT / "docs" / "api.md"

FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def examples(path=README):
    """[(code, expected stdout or None)] in the order of the file."""
    blocks = [(m.group(1), m.group(2)) for m in FENCE.finditer(path.read_text())]
    found = []
    for i, (lang, body) in enumerate(blocks):
        if lang == "python":
            after = blocks[i + 1] if i + 1 < len(blocks) else ("", "")
            found.append((body, after[1] if after[0] == "text" else None))
    return found


def all_examples():
    """[(name, code, expected)] for both files, named readme1, readme2, ..., api1, ..."""
    return [
        (f"{stem}{i}", code, expected)
        for stem, path in (("readme", README), ("api", API))
        for i, (code, expected) in enumerate(examples(path), start=1)
    ]
