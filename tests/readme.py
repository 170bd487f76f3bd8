"""The README's examples: each ```python block, with the ```text block right after it,
if any, as the output it prints."""

import re
from pathlib import Path

README = Path(__file__).resolve().parent.parent / "README.md"

FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def examples():
    """[(code, expected stdout or None)] in README order."""
    blocks = [(m.group(1), m.group(2)) for m in FENCE.finditer(README.read_text())]
    found = []
    for i, (lang, body) in enumerate(blocks):
        if lang == "python":
            after = blocks[i + 1] if i + 1 < len(blocks) else ("", "")
            found.append((body, after[1] if after[0] == "text" else None))
    return found
