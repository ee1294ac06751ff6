"""A farm of simulated boards: one boardsim process per board on a free
loopback port, and the labgrid environment file that names each board as a
target with a NetworkSerialPort and a C6xLoaderDriver."""
import ctypes
import json
import os
import signal
import subprocess
import time

import attr
import yaml

STARTUP_SECONDS = 10.0
STOP_GRACE_SECONDS = 5.0
PR_SET_PDEATHSIG = 1


def _end_with_parent():
    # A boardsim must not outlive a test run that was killed.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")


@attr.s(frozen=True)
class Board:
    """One target of the farm: the faults its boardsim shows (None: no
    boardsim, for a target whose port is never opened), its resource, its
    driver's settings, and whether a SerialDriver watches its console."""
    target = attr.ib()
    driver = attr.ib()
    faults = attr.ib(default=())
    resource = attr.ib(default=None)
    console = attr.ib(default=False)


@attr.s(eq=False)
class SimulatedBoard:
    board = attr.ib()
    process = attr.ib()
    port = attr.ib()
    report_path = attr.ib()

    def reports(self, count, timeout=5.0):
        """boardsim's report once it holds count connections: it appends one
        object per finished connection, and a file caught in the middle of
        an append does not parse yet."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self.report_path, encoding="utf-8") as file:
                    reports = json.load(file)
                if len(reports) >= count:
                    return reports
            except (OSError, ValueError):
                pass
            if time.monotonic() > deadline:
                raise AssertionError(f"boardsim of {self.board.target} reported no "
                                     f"{count} connections in {timeout} s")
            time.sleep(0.05)


@attr.s(eq=False)
class SimulatedFarm:
    folder = attr.ib()
    boardsim = attr.ib()
    boards = attr.ib(factory=dict)

    def start(self, boards):
        for board in boards:
            if board.faults is not None:
                self.boards[board.target] = self._start_boardsim(board)

    def _start_boardsim(self, board):
        port_file = os.path.join(self.folder, f"{board.target}.port")
        report_path = os.path.join(self.folder, f"{board.target}.report.json")
        for stale in (port_file, report_path):
            if os.path.exists(stale):
                os.remove(stale)
        output = open(os.path.join(self.folder, f"{board.target}.boardsim.out"), "wb")
        with output:
            process = subprocess.Popen(
                [self.boardsim, "--listen", "127.0.0.1:0", "--port-file", port_file,
                 "--report", report_path, *board.faults],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                preexec_fn=_end_with_parent)
        deadline = time.monotonic() + STARTUP_SECONDS
        while not _read_port(port_file):
            if process.poll() is not None or time.monotonic() > deadline:
                _stop(process)
                raise RuntimeError(f"boardsim for {board.target} did not start: see {output.name}")
            time.sleep(0.02)
        return SimulatedBoard(board=board, process=process, port=_read_port(port_file),
                              report_path=report_path)

    def write_environment(self, path, boards, images):
        """Writes the environment file: each board a target with its
        resource (a NetworkSerialPort on its boardsim unless it names
        another), a C6xLoaderDriver and, where it has a console, a
        SerialDriver; images: the images: section."""
        targets = {}
        for board in boards:
            resource = board.resource or {
                "NetworkSerialPort": {"host": "127.0.0.1",
                                      "port": self.boards[board.target].port}}
            drivers = [{"SerialDriver": {}}] if board.console else []
            drivers.append({"C6xLoaderDriver": dict(board.driver)})
            targets[board.target] = {"resources": [resource], "drivers": drivers}
        with open(path, "w", encoding="utf-8") as file:
            yaml.safe_dump({"targets": targets, "images": images,
                            "imports": ["c6x_labgrid"]}, file, sort_keys=False)

    def stop(self):
        for simulated in self.boards.values():
            _stop(simulated.process)


def _read_port(path):
    try:
        with open(path, encoding="ascii") as file:
            text = file.read().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() else None


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=STOP_GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
