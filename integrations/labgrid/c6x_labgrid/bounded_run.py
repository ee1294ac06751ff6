"""Runs a program in a process group of its own with a wall-clock limit: the
group gets SIGTERM when the limit is reached and SIGKILL after a grace
period, and whatever the program left behind in its group is killed once it
has ended, so that a run never outlasts its limit by more than the grace period and a
second, even when a child of the program keeps its output open.
"""
import os
import re
import select
import signal
import subprocess
import threading
import time

import attr

# The loaders rewrite their address line in place with a carriage return.
_LINE_END = re.compile(rb"\r\n|\r|\n")

# How long the output may stay open once the program has ended (what is left
# in the pipe, or a child still writing), before the group is killed.
DRAIN_SECONDS = 0.4
# How often the waits look at the program and the reader at its stop flag.
POLL_SECONDS = 0.02


@attr.s(frozen=True)
class RunEnd:
    """How a bounded run ended.

    exit_code: the program's exit code, or minus the signal that ended it.
    console: what it wrote to standard output and standard error, one entry
    per line (a line rewritten in place gives one entry per version).
    stopped_by: None when the program ended by itself, else the last signal
    the limit sent it (signal.SIGTERM or signal.SIGKILL).
    """
    exit_code = attr.ib()
    console = attr.ib()
    stopped_by = attr.ib(default=None)


def run_bounded(argv, *, cwd, env, limit, grace, on_line=None):
    """Runs argv in cwd with the environment env, standard input on the null
    device, in a new process group, for at most limit seconds; then sends the
    group SIGTERM, and SIGKILL if the program has not ended grace seconds
    later. Once the program has ended, what is still in its group after
    DRAIN_SECONDS gets SIGKILL. on_line(text) sees each console line as it
    comes. Whatever interrupts the wait (KeyboardInterrupt included) stops
    the program the same way before it propagates.
    """
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               process_group=0)
    console = []
    stop_reading = threading.Event()
    reader = threading.Thread(target=_collect_lines,
                              args=(process.stdout.fileno(), stop_reading, console, on_line),
                              daemon=True)
    reader.start()
    stopped_by = None
    try:
        if not _ended(process, limit):
            stopped_by = _stop(process, grace)
    finally:
        if not _ended(process, 0):
            _stop(process, grace)
        _end_leftovers(process, reader)
        stop_reading.set()
        reader.join()
        process.stdout.close()
        process.wait()
    return RunEnd(exit_code=process.returncode, console=console, stopped_by=stopped_by)


def _ended(process, seconds):
    """Whether the program ended within seconds. It is not reaped, so that its
    process group keeps its number while what it left is ended."""
    deadline = time.monotonic() + seconds
    while True:
        if os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(POLL_SECONDS)


def _stop(process, grace):
    _signal_group(process, signal.SIGTERM)
    if _ended(process, grace):
        return signal.SIGTERM
    _signal_group(process, signal.SIGKILL)
    _ended(process, float("inf"))
    return signal.SIGKILL


def _end_leftovers(process, reader):
    # The output ends with the program unless something it started holds it;
    # nothing of the run outlives it, whether it holds the output or not.
    reader.join(timeout=DRAIN_SECONDS)
    _signal_group(process, signal.SIGKILL)
    reader.join(timeout=DRAIN_SECONDS)


def _signal_group(process, signal_number):
    try:
        os.killpg(process.pid, signal_number)
    except ProcessLookupError:
        pass


def _collect_lines(fd, stop_reading, console, on_line):
    pending = b""
    while not stop_reading.is_set():
        readable, _, _ = select.select([fd], [], [], POLL_SECONDS)
        if not readable:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        data = pending + chunk
        # A CR at the end may be the first half of a CR LF.
        held = b"\r" if data.endswith(b"\r") else b""
        *complete, pending = _LINE_END.split(data[:len(data) - len(held)])
        pending += held
        for raw in complete:
            _take(raw, console, on_line)
    if pending:
        *complete, last = _LINE_END.split(pending)
        for raw in complete + ([last] if last else []):
            _take(raw, console, on_line)


def _take(raw, console, on_line):
    text = raw.decode("utf-8", errors="replace")
    console.append(text)
    if on_line is not None:
        on_line(text)
