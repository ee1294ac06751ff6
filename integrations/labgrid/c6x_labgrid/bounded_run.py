"""Runs a program with a wall-clock limit: SIGTERM when the limit is reached,
SIGKILL after a grace period, so that a run never outlasts its limit by more
than the grace period.
"""
import re
import signal
import subprocess
import threading

import attr

# The loaders rewrite their address line in place with a carriage return.
_LINE_END = re.compile(rb"\r\n|\r|\n")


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
    device, for at most limit seconds; then sends SIGTERM, and SIGKILL if it
    has not ended grace seconds later. on_line(text) sees each console line
    as it comes. Whatever interrupts the wait (KeyboardInterrupt included)
    stops the program the same way before it propagates.
    """
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    console = []
    reader = threading.Thread(target=_collect_lines,
                              args=(process.stdout, console, on_line), daemon=True)
    reader.start()
    stopped_by = None
    try:
        process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        stopped_by = _stop(process, grace)
    finally:
        if process.poll() is None:
            _stop(process, grace)
        # The pipe ends with the program, unless a child it started still
        # holds it: then what that child writes later is not waited for.
        reader.join(timeout=grace)
        process.stdout.close()
    return RunEnd(exit_code=process.returncode, console=console, stopped_by=stopped_by)


def _stop(process, grace):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=grace)
        return signal.SIGTERM
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return signal.SIGKILL


def _collect_lines(stream, console, on_line):
    pending = b""
    try:
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                break
            data = pending + chunk
            # A CR at the end may be the first half of a CR LF.
            held = b"\r" if data.endswith(b"\r") else b""
            *complete, pending = _LINE_END.split(data[:len(data) - len(held)])
            pending += held
            for raw in complete:
                _take(raw, console, on_line)
    except ValueError:
        # The pipe was closed under us once the run was over.
        pass
    if pending:
        *complete, last = _LINE_END.split(pending)
        for raw in complete + ([last] if last else []):
            _take(raw, console, on_line)


def _take(raw, console, on_line):
    text = raw.decode("utf-8", errors="replace")
    console.append(text)
    if on_line is not None:
        on_line(text)
