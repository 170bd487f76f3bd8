"""The line numbers and source comments of the two module bodies agree with their twins.

Each block of ``hooks/wayline.cpp`` and ``material/progress/fillgauge.cpp`` reports its
statement at a line given as data (``c.run(45, ...)``) and shows the Python it stands for in a
comment. Both are checked here against ``tests/twins``: the twin's statement at that line must be
the comment's statement, compared as syntax trees (so layout and line breaks do not matter).
"""

import ast
import re
import textwrap
from dataclasses import dataclass
from pathlib import Path

import pytest

from modules import MODULES
from twins import TWINS

SOURCES = {dotted: m.cpp for dotted, m in MODULES.items()}

# A statement of a body reported at a line: its number is the first argument.
STATEMENT = re.compile(
    r"\b(?:[cs]\.(?:run|eval|test|global)|import_(?:from|module)\(s,|ClassStatement cls\([cs],"
    r"|cls\.set|hold\(s,|subscribe\(s,)\(?\s*(\d+),"
)
# A part of a statement written on a line of its own.
PART = re.compile(r"\bat\((\d+),")
# A def's description: its qualified name and line, and the lines of parameters that have one.
FUNC_DEF = re.compile(
    r'constinit FuncDef (\w+)\{\{\s*\.qualname\s*=\s*"([^"]+)",\s*\.line\s*=\s*(\d+),'
    r"\s*\.body\s*=\s*(\w+),(.*?)\}\};",
    re.S,
)
PARAM_LINE = re.compile(r'\{"(\w+)",\s*"[^"]*",\s*\w+\([^)]*\),\s*(\d+)\}')
DEFINE = re.compile(r"\bdefine\(s, (\w+),")
BODY_FUNCTION = re.compile(r"^Ref (\w+)\((?:Call&|const Lookup&) c\) noexcept \{")
FIRST_LINE = re.compile(r"\.first_line = (\d+),")
# A comment after code on the same line (not the "//" inside a string).
TRAILING = re.compile(r"[;{)]\s+//\s?(.*)$")


@dataclass
class Claim:
    """A line the module reports, with the Python its comment says stands there."""

    cpp_line: int
    line: int
    comment: list[str]  # comment lines, nearest last; empty when there is none
    kind: str  # "statement", "part", "def"


def comment_above(lines, index):
    """The block of comment lines directly above lines[index], in order."""
    block = []
    i = index - 1
    while i >= 0:
        text = lines[i].strip()
        if text.startswith("//"):
            block.insert(0, text[2:].removeprefix(" "))
        elif text.startswith("{") and "//" in text:
            block.insert(0, text.split("//", 1)[1].removeprefix(" "))
            break
        else:
            break
        i -= 1
    return block


def comment_of(lines, index):
    trailing = TRAILING.search(lines[index])
    if trailing:
        return [trailing.group(1)]
    return comment_above(lines, index)


def claims(source: Path):
    text = source.read_text()
    lines = text.splitlines()
    defs = {m.group(1): m for m in FUNC_DEF.finditer(text)}
    bodies = {m.group(4): m for m in defs.values()}
    out = []
    for i, line in enumerate(lines):
        code = line.split("//", 1)[0] if not line.strip().startswith("//") else ""
        for m in STATEMENT.finditer(code):
            out.append(Claim(i + 1, int(m.group(1)), comment_of(lines, i), "statement"))
        for m in PART.finditer(code):
            out.append(Claim(i + 1, int(m.group(1)), [], "part"))
        for m in DEFINE.finditer(code):
            out.append(Claim(i + 1, int(defs[m.group(1)].group(3)), comment_of(lines, i), "def"))
        body = BODY_FUNCTION.match(line)
        if body and body.group(1) in bodies:
            d = bodies[body.group(1)]
            out.append(Claim(i + 1, int(d.group(3)), comment_above(lines, i), "def"))
    return out


def twin_tree(dotted):
    return ast.parse(TWINS[dotted].read_text())


def first_line(node):
    return min([node.lineno] + [d.lineno for d in getattr(node, "decorator_list", [])])


def statements_at(tree, line):
    return [n for n in ast.walk(tree) if isinstance(n, ast.stmt) and first_line(n) == line]


class _Strings(ast.NodeTransformer):
    """Annotations written as strings read as the expressions they spell."""

    def _annotation(self, node):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return ast.parse(node.value, mode="eval").body
        return node

    def visit_arg(self, node):
        node.annotation = node.annotation and self._annotation(node.annotation)
        return node

    def visit_FunctionDef(self, node):
        self.generic_visit(node)
        node.returns = node.returns and self._annotation(node.returns)
        return node

    def visit_AnnAssign(self, node):
        self.generic_visit(node)
        node.annotation = self._annotation(node.annotation)
        return node


def header(node):
    """A statement without the statements it contains: what a comment over it shows."""
    node = _Strings().visit(ast.parse(ast.unparse(node)).body[0])
    for field in ("body", "orelse", "finalbody", "handlers"):
        if isinstance(getattr(node, field, None), list):
            setattr(node, field, [])
    return ast.dump(node)


def parse_comment(lines):
    """The statement a comment shows, or None when it is not Python."""
    text = textwrap.dedent("\n".join(lines)).strip("\n")
    if text.startswith("elif "):
        text = text[2:]
    if text.rstrip().endswith(":"):
        last = text.splitlines()[-1]
        text += "\n" + " " * (len(last) - len(last.lstrip()) + 4) + "pass"
    try:
        body = ast.parse(text).body
    except SyntaxError:
        return None
    return body[0] if len(body) == 1 else None


def agrees(statement, tree, line):
    """Whether the twin has the comment's statement (or lambda) at the line."""
    if isinstance(statement, ast.Expr) and isinstance(statement.value, ast.Lambda):
        wanted = ast.dump(statement.value)
        return any(
            isinstance(n, ast.Lambda) and n.lineno == line and ast.dump(n) == wanted
            for n in ast.walk(tree)
        )
    wanted = header(statement)
    for node in statements_at(tree, line):
        if header(node) == wanted:
            return True
        # A def's own comment may leave its decorators to the statement that applies them.
        if getattr(node, "decorator_list", None) and not statement.decorator_list:
            bare = ast.parse(ast.unparse(node)).body[0]
            bare.decorator_list = []
            if header(bare) == wanted:
                return True
    return False


@pytest.mark.parametrize("dotted", sorted(SOURCES))
def test_every_reported_line_holds_its_commented_statement(dotted):
    tree = twin_tree(dotted)
    twin_lines = TWINS[dotted].read_text().splitlines()
    found = claims(SOURCES[dotted])
    assert len([c for c in found if c.kind == "statement"]) > 10
    wrong = []
    for claim in found:
        where = f"{SOURCES[dotted].name}:{claim.cpp_line} (line {claim.line})"
        if claim.line > len(twin_lines) or not twin_lines[claim.line - 1].strip():
            wrong.append(f"{where}: the twin has nothing at that line")
            continue
        if claim.kind == "part":
            if not any(
                n.lineno < claim.line <= n.end_lineno
                for n in ast.walk(tree)
                if isinstance(n, ast.stmt)
            ):
                wrong.append(f"{where}: not inside a statement of the twin")
            continue
        if not claim.comment:
            continue
        # The longest run of the comment's last lines that is Python and agrees.
        shown = [parse_comment(claim.comment[k:]) for k in range(len(claim.comment))]
        if not any(s is not None and agrees(s, tree, claim.line) for s in shown):
            wrong.append(
                f"{where}: the comment {claim.comment!r} is not the twin's "
                f"{twin_lines[claim.line - 1].strip()!r}"
            )
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("dotted", sorted(SOURCES))
def test_defs_and_parameters_stand_at_their_lines(dotted):
    tree = twin_tree(dotted)
    text = SOURCES[dotted].read_text()
    functions = {}

    def collect(node, prefix):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.FunctionDef):
                qualname = prefix + child.name
                functions[qualname] = child
                for decorator in child.decorator_list:
                    collect(decorator, prefix)
                collect(child, qualname + ".<locals>.")
            elif isinstance(child, ast.ClassDef):
                collect(child, prefix + child.name + ".")
            elif isinstance(child, ast.Lambda):
                functions.setdefault(prefix + "<lambda>@" + str(child.lineno), child)
            else:
                collect(child, prefix)

    collect(tree, "")
    for m in FUNC_DEF.finditer(text):
        qualname, line = m.group(2), int(m.group(3))
        key = qualname if qualname != "<lambda>" else f"<lambda>@{line}"
        assert key in functions, qualname
        fn = functions[key]
        assert first_line(fn) == line, (qualname, first_line(fn), line)
        args = {a.arg: a for a in fn.args.args}
        for name, param_line in PARAM_LINE.findall(m.group(5)):
            assert args[name].lineno == int(param_line), (qualname, name)
    first = int(FIRST_LINE.search(text).group(1))
    assert tree.body[0].lineno == first
