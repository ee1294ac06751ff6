"""The driver's bounded run of a program: its console lines, and how it is
stopped at its limit."""
import os
import signal
import sys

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
