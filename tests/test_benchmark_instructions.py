"""The instruction-count benchmark reads callgrind's combined dumps and turns them into
its table: the empty loop taken off, the fastest peer and the ratio, the footnotes."""

import pytest

from benchmarks import instructions


def dump(n, label, summary):
    # The shape of one of callgrind's dump files.
    return (
        "# callgrind format\nversion: 1\ncreator: callgrind-3.19.0\npid: 1\n"
        f"part: {n}\n\n\ndesc: I1 cache: \ndesc: Timerange: Basic block 0 - 9\n"
        f"desc: Trigger: Client Request: {label}\n\npositions: line\nevents: Ir\n"
        f"summary: {summary}\n\n\nfn=(1) f\n3 {summary}\n\ntotals: {summary + 7}\n"
    )


def dumps(parts):
    files = [dump(n, label, summary) for n, (label, summary) in enumerate(parts, 1)]
    # The last is the program's end, which is no measurement.
    files.append("part: 99\ndesc: Trigger: Program termination\nevents: Ir\nsummary: 123456\n")
    return files


def test_dumps_become_rows_with_the_empty_loop_taken_off():
    calls = 100
    per_call = {
        "empty": [20, 22, 21],
        "project": [300, 310, 5000],
        "python": [450, 450, 450],
        "cython": [340, 330, 335],
        "nuitka": [470, 480, 460],
    }
    parts = [
        (f"0:{impl}:{r}:{calls}", v * calls)
        for r in range(3)
        for impl, values in per_call.items()
        for v in [values[r]]
    ]
    counts = instructions.parse_dumps(dumps(parts))
    assert counts[0, "project"] == [300.0, 310.0, 5000.0]
    assert set(counts) == {(0, impl) for impl in per_call}

    (row,) = instructions.make_rows(["useLocation()"], counts)
    # Medians, so one loop that a collection happened to fall into does not count.
    assert row.counts == {"project": 289.0, "python": 429.0, "cython": 314.0, "nuitka": 449.0}
    assert row.fastest_peer == "cython"
    assert round(row.ratio, 3) == round(289 / 314, 3)


def test_table_names_the_fastest_peer_and_footnotes_different_work():
    rows = [
        instructions.Row(
            "alpha(QColor, 0.5)", {"project": 9400, "python": 9900, "cython": 9500, "nuitka": 9168}
        ),
        instructions.Row(
            "reducer(1), the binding error",
            {"project": 9036, "python": 8515, "cython": 10100, "nuitka": 8900},
        ),
    ]
    rows.append(
        instructions.Row(
            "reducer(), the binding error",
            {"project": 9107, "python": 8524, "cython": 8936, "nuitka": 8896},
        )
    )
    entries = {
        1: {"project": 1, "python": 0, "cython": 1, "nuitka": 0},
        2: {"project": 1, "python": 0, "cython": 1, "nuitka": 0},
    }
    notes = instructions.footnotes(entries, {0: ["alpha"]})
    table = instructions.format_table(rows, notes).splitlines()

    assert table[0].split() == [
        "operation",
        "project",
        "plain",
        "Python",
        "Cython",
        "Nuitka",
        "fastest",
        "peer",
        "project/fastest",
        "project",
        "is",
    ]
    assert table[2].split() == [
        "alpha(QColor,",
        "0.5)",
        "[1]",
        "9,400",
        "9,900",
        "9,500",
        "9,168",
        "Nuitka",
        "9,168",
        "1.03",
        "BEHIND",
        "by",
        "232",
    ]
    assert table[3].split()[-6:] == ["Python", "8,515", "1.06", "BEHIND", "by", "521"]
    # The two binding errors share their notes.
    assert "[2] [3]" in table[3] and "[2] [3]" in table[4]
    assert table[6:] == [
        "[1] Cython converts the annotated argument alpha at entry",
        "[2] plain Python adds no traceback entry for this failure (the project adds 1)",
        "[3] Nuitka adds no traceback entry for this failure (the project adds 1)",
    ]


def test_annotations_of_the_reference_are_found_where_cython_converts_them(monkeypatch):
    from benchmarks import reference

    def annotated(color, alpha: float):
        return color

    monkeypatch.setattr(reference, "alpha", annotated)
    assert instructions.annotated_params(["alpha", "useLocation", "FillGaugeRef.paintEvent"]) == {
        0: ["alpha"]
    }


@pytest.mark.parametrize(
    "counts, held_to, verdict",
    [
        # Within 20 instructions of a small count, within 1% of a large one.
        ({"project": 1015, "python": 1500, "cython": 1000, "nuitka": 1200}, None, "level"),
        ({"project": 979, "python": 1500, "cython": 1000, "nuitka": 1200}, None, "ahead"),
        ({"project": 1021, "python": 1500, "cython": 1000, "nuitka": 1200}, None, "BEHIND by 21"),
        ({"project": 9910, "python": 9950, "cython": 10000, "nuitka": 10001}, None, "level"),
        (
            {"project": 10101, "python": 10000, "cython": 10200, "nuitka": 10300},
            None,
            "BEHIND by 101",
        ),
        # A row held to one peer is judged against it, not the fastest.
        (
            {"project": 5090, "python": 4900, "cython": 5300, "nuitka": 5100},
            "nuitka",
            "level with Nuitka",
        ),
        (
            {"project": 4990, "python": 4900, "cython": 5300, "nuitka": 5100},
            "nuitka",
            "ahead of Nuitka",
        ),
        (
            {"project": 5300, "python": 4900, "cython": 5300, "nuitka": 5100},
            "nuitka",
            "BEHIND Nuitka by 200",
        ),
        # A peer whose compiler is missing has no count: the others decide.
        ({"project": 5090, "python": 4900, "cython": 5300}, "nuitka", "BEHIND by 190"),
        ({"project": 310, "python": 330}, None, "level"),
    ],
)
def test_verdict_against_the_peer_within_the_level_bound(counts, held_to, verdict):
    row = instructions.Row("op", counts, held_to)
    assert row.verdict == verdict
    [line] = instructions.format_table([row], {}).splitlines()[2:3]
    assert line.endswith(verdict)
    assert line.split()[1 : 1 + len(instructions.IMPLS)] == [
        f"{counts[i]:,}" if i in counts else "-" for i in instructions.IMPLS
    ]
