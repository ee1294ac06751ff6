"""The driver's bounded run of a program: its console lines, and how it is
stopped at its limit."""
import os
import signal
import sys
import time

import pytest

from c6x_labgrid.bounded_run import run_bounded

# Prints an address line rewritten in place, as the loaders do, and then
# waits as told: ending by itself, or for a signal that it takes or ignores.
PROGRAM = """
import signal, sys, time
if sys.argv[1] == "ignores-sigterm":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
sys.stdout.write("Connected\\r\\nWriting 1\\rWriting 2\\r\\n\\nDone")
sys.stdout.flush()
if sys.argv[1] == "ends":
    sys.exit(3)
time.sleep(60)
"""


@pytest.mark.parametrize("behaviour, exit_code, stopped_by", [
    ("ends", 3, None),
    ("takes-sigterm", -signal.SIGTERM, signal.SIGTERM),
    ("ignores-sigterm", -signal.SIGKILL, signal.SIGKILL),
])
def test_a_run_ends_by_itself_or_at_its_limit(tmp_path, behaviour, exit_code, stopped_by):
    seen = []
    # The limit leaves the program time to start and to set up its signals.
    run_end = run_bounded([sys.executable, "-c", PROGRAM, behaviour], cwd=tmp_path,
                          env=dict(os.environ), limit=2, grace=0.5, on_line=seen.append)

    assert (run_end.exit_code, run_end.stopped_by) == (exit_code, stopped_by)
    assert run_end.console == ["Connected", "Writing 1", "Writing 2", "", "Done"]
    assert seen == run_end.console


def _running(pid):
    """Whether pid is a process that has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def _ends_within(pid, seconds):
    """Whether pid has ended, or ends within that many seconds."""
    deadline = time.monotonic() + seconds
    while _running(pid):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
    return True


# Each script leaves a child that keeps standard output open, and names it in
# the file $1: in the program's group, or in a session of its own.
@pytest.mark.parametrize("script, exit_code, stopped_by, seconds", [
    ("sleep 1000 & echo $! > $1; exec sleep 1000", -signal.SIGTERM, signal.SIGTERM, 2),
    ("trap '' TERM; sleep 1000 & echo $! > $1; while :; do sleep 0.1; done",
     -signal.SIGKILL, signal.SIGKILL, 3),
    ("sleep 1000 & echo $! > $1; echo done", 0, None, 0),
    ("setsid sh -c 'echo $$ > $0; exec sleep 1000' $1 & "
     "while [ ! -s $1 ]; do sleep 0.05; done; echo done", 0, None, 0),
], ids=["stopped-at-the-limit", "ignoring-sigterm", "left-behind", "in-a-session-of-its-own"])
def test_a_child_that_keeps_the_output_open_does_not_hold_the_run(
        tmp_path, script, exit_code, stopped_by, seconds):
    child_file = tmp_path / "child"
    began = time.monotonic()
    run_end = run_bounded(["sh", "-c", script, "sh", str(child_file)], cwd=tmp_path,
                          env=dict(os.environ), limit=2, grace=1)
    took = time.monotonic() - began

    assert (run_end.exit_code, run_end.stopped_by) == (exit_code, stopped_by)
    # Within the limit and the grace period, and a second.
    assert took < 2 + 1 + 1
    assert took >= seconds
    child = int(child_file.read_text().split()[0])
    if "setsid" not in script:
        # Killed with the run's group: a signal sent is not yet a process
        # ended, so a busy machine gets a moment to end it.
        assert _ends_within(child, 2.0), "the child of the program outlived the run"
    else:
        os.kill(child, signal.SIGKILL)
