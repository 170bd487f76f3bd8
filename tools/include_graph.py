"""Checks that the frame's files include one another one way only.

    python tools/include_graph.py [FOLDER]

A file of the frame is a header and its source together (``protocol.hpp`` and ``protocol.cpp``
are ``protocol``). Each may include only what lies below it: no two files include each other,
directly or through others. Exits non-zero, naming every cycle, when they do.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"frame/([\w/]+)\.(?:hpp|h)"', re.M)


def graph(folder: Path) -> dict[str, set[str]]:
    edges: dict[str, set[str]] = {}
    for path in sorted(folder.glob("*.[hc]pp")):
        node = path.stem
        targets = edges.setdefault(node, set())
        targets.update(t for t in INCLUDE.findall(path.read_text()) if t != node)
    return edges


def cycles(edges: dict[str, set[str]]) -> list[list[str]]:
    """Every cycle, each once, as the path that closes it."""
    found: list[list[str]] = []
    seen: set[frozenset[str]] = set()

    def walk(node: str, path: list[str]) -> None:
        for target in sorted(edges.get(node, ())):
            if target in path:
                cycle = path[path.index(target) :] + [target]
                key = frozenset(cycle)
                if key not in seen:
                    seen.add(key)
                    found.append(cycle)
            else:
                walk(target, path + [target])

    for start in sorted(edges):
        walk(start, [start])
    return found


def main(argv: list[str]) -> int:
    folder = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "frame"
    found = cycles(graph(folder))
    for cycle in found:
        print("include cycle in frame/: " + " -> ".join(cycle), file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
