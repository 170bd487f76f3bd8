"""The frame's exception discipline when a body breaks it, shown with a probe module built
from the same frame: the release build reports the fault as the interpreter does, the
checked build aborts and names where. Plus the long loop that Ctrl-C must interrupt."""

import signal
import sys

import pytest

import variants


@pytest.fixture(scope="session")
def probe_release():
    return variants.build("probe-release", "frame_probe", "WENDLE_PROBE=ON", "WENDLE_CHECKED=OFF")


@pytest.fixture(scope="session")
def probe_checked():
    return variants.build("probe-checked", "frame_probe", "WENDLE_PROBE=ON", "WENDLE_CHECKED=ON")


def run_probe(fresh, library, code):
    return fresh(
        variants.loader("frame_probe", library) + "import frame_probe\n" + code, check=False
    )


def test_release_build_reports_a_failure_without_exception_as_the_interpreter_does(
    fresh, probe_release
):
    proc = run_probe(
        fresh, probe_release, "from child import discipline\ndiscipline.probe_reports()\n"
    )
    first, *second = proc.stdout.splitlines()
    assert first == "'error return without exception set' [('frame_probe.fail_silently', 2)]"
    # The interpreter's own check of a call's result turns the second into SystemError; a
    # debug interpreter's makes it a fatal error.
    if hasattr(sys, "gettotalrefcount"):
        assert proc.returncode == -signal.SIGABRT
        assert "returned a result with an exception set" in proc.stderr
        assert second == []
    else:
        assert proc.returncode == 0, proc.stderr
        assert second == ["ValueError left set"]


@pytest.mark.parametrize(
    "call, message",
    [
        ("fail_silently()", "wendle frame: frame_probe.fail_silently failed without an exception"),
        (
            "succeed_with_exception()",
            "wendle frame: frame_probe.succeed_with_exception succeeded with an exception set",
        ),
        ("run_with_exception()", "wendle frame: a statement entered with an exception pending"),
        (
            "read_past_params(1)",
            "wendle frame: frame_probe.read_past_params reads past its parameters",
        ),
        (
            "read_unconverted(1.5)",
            "wendle frame: frame_probe.read_unconverted reads a number its parameters do not "
            "convert",
        ),
        (
            "make_after_failure()",
            "tests/probe/frame_probe.cpp:40 made a new reference with an exception pending",
        ),
    ],
)
def test_checked_build_aborts_naming_the_breach(fresh, probe_checked, call, message):
    proc = run_probe(fresh, probe_checked, f"frame_probe.{call}\nprint('survived')\n")
    assert proc.returncode == -signal.SIGABRT
    assert message in proc.stderr
    assert "survived" not in proc.stdout


def test_a_long_push_loop_answers_ctrl_c(fresh):
    # A million pairs take far longer than the timer: if the loop never looked for signals,
    # the KeyboardInterrupt would come after push, with the action dispatched.
    proc = fresh(
        "from child import discipline\ndiscipline.push_until_interrupted(2_000_000, 0.05)\n",
        check=False,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "[('wendle.hooks.wayline.useRouter.Route.push', 81)] 0"
