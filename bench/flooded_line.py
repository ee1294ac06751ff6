"""The loader's memory on a line that brings more than it reads.

Each row runs praxwen once against a server on loopback and takes the
loader's peak resident memory (VmHWM, looked at every 10 ms while it runs):
- a plain download against boardsim, for comparison;
- a board that never stops printing while the loader waits for CTS: a relay
  in front of boardsim --cts-never-ready adds the board's printing to
  boardsim's stream, as fast as the loader takes it, until a key ends the
  wait after WAIT_S seconds;
- servers that agree to RFC 2217 and then flood, answering nothing (the run
  ends when the first setting goes unconfirmed): data, option negotiation,
  one subnegotiation that never ends.
Beside the memory: how much the server sent, how long the run took and its
exit status. Called by loader_bench.py --memory.
"""

import os
import socket
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import lane_program
from boardsim_start import start_boardsim

IAC, DONT, DO, WONT, WILL, SB, SE = 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF0
OPTION_COM_PORT = 44
WAIT_S = 10
SHORT_WAIT_S = 1  # bench/run --short
PROGRAM = "FLOOD"
PROGRAM_BYTES = 4096
RUN_LIMIT_S = 60
PRINTING = b"board log: still running, nobody listens 0123456789\r\n"


@dataclass(frozen=True)
class Row:
    what: str
    peak_kib: int
    sent_bytes: int   # by the server or the relay's board; 0 for the plain run
    seconds: float
    exit_status: int


def flood_piece(kind: str) -> bytes:
    """One piece of a flood, whole telnet sequences only."""
    if kind == "data":
        return PRINTING * 300
    if kind == "negotiation":
        piece = bytearray()
        for option in range(100, 200):
            piece += bytes([IAC, WILL, option, IAC, DO, option, IAC, SB, option, 1, 2, 3, 4,
                            IAC, SE])
        return bytes(piece)
    if kind == "endless subnegotiation":
        return b"A" * 16384
    raise ValueError(kind)


class SequenceBoundary:
    """Follows a telnet stream byte by byte: at_boundary() says whether the
    bytes so far end between two sequences, where data may go in."""

    def __init__(self):
        self.state = "data"

    def feed(self, data: bytes):
        for byte in data:
            if self.state == "data":
                self.state = "iac" if byte == IAC else "data"
            elif self.state == "iac":
                self.state = {WILL: "option", WONT: "option", DO: "option", DONT: "option",
                              SB: "sub"}.get(byte, "data")
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sub":
                self.state = "sub-iac" if byte == IAC else "sub"
            else:  # sub-iac
                self.state = "data" if byte == SE else "sub"

    def at_boundary(self) -> bool:
        return self.state == "data"


class Server:
    """A listener on a free loopback port, serving one connection on a thread."""

    def __init__(self, serve):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.sent = 0
        self.thread = threading.Thread(target=self._run, args=(serve,), daemon=True)
        self.thread.start()

    def _run(self, serve):
        self.listener.settimeout(0.05)
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            with client:
                try:
                    serve(client)
                except OSError:
                    pass  # the loader closed the connection
            return

    def send(self, client: socket.socket, data: bytes):
        client.sendall(data)
        self.sent += len(data)

    def close(self):
        self.stopping.set()
        self.thread.join()
        self.listener.close()


def flooding_server(kind: str) -> Server:
    """Agrees to COM-PORT, then floods; reads nothing."""
    piece = flood_piece(kind)

    def serve(client):
        # Blocking: a piece goes out whole. The loader's close ends the flood.
        client.settimeout(None)
        opening = bytes([IAC, DO, OPTION_COM_PORT])
        if kind == "endless subnegotiation":
            opening += bytes([IAC, SB, OPTION_COM_PORT])
        client.sendall(opening)
        while not server.stopping.is_set():
            server.send(client, piece)

    server = Server(serve)
    return server


def chatty_relay(board_port: int) -> Server:
    """Passes everything between the loader and boardsim, adding the board's
    printing to boardsim's stream between its sequences."""
    printing = PRINTING * 300

    def serve(client):
        with socket.create_connection(("127.0.0.1", board_port)) as board:
            board.setblocking(False)
            # Blocking: what goes to the loader goes out whole, as fast as it
            # takes it; the loader's close ends the relay.
            client.settimeout(None)
            boundary = SequenceBoundary()
            while not server.stopping.is_set():
                try:
                    from_loader = client.recv(65536, socket.MSG_DONTWAIT)
                    if not from_loader:
                        return
                    board.sendall(from_loader)
                except BlockingIOError:
                    pass
                try:
                    from_board = board.recv(65536)
                    if not from_board:
                        return
                    boundary.feed(from_board)
                    client.sendall(from_board)
                except BlockingIOError:
                    pass
                if boundary.at_boundary():
                    server.send(client, printing)

    server = Server(serve)
    return server


def prepare(build: Path, work: Path) -> Path:
    """A folder with praxwen linked in, its settings and a small program."""
    folder = work / "flooded"
    folder.mkdir(exist_ok=True)
    link = folder / "praxwen"
    if not link.exists():
        link.symlink_to((build / "praxwen").resolve())
    (folder / "praxwen.SET").write_text("PORT=COM1\r\nBAUD=115200\r\n", newline="")
    lane_program.write_lane_files(folder, PROGRAM, PROGRAM_BYTES, 0x00020000)
    return folder


def run_praxwen(folder: Path, port: int, key_after: float = 0.0):
    """Runs praxwen on the program against 127.0.0.1:port; a key after
    key_after seconds when given. Returns its exit status, peak KiB and
    the seconds it took."""
    env = dict(os.environ, COM1=f"rfc2217://127.0.0.1:{port}")
    started = time.monotonic()
    with open(folder / "output.txt", "wb") as output:
        child = subprocess.Popen([str(folder / "praxwen"), PROGRAM], cwd=folder, env=env,
                                 stdin=subprocess.PIPE, stdout=output, stderr=subprocess.STDOUT)
    if key_after:
        time.sleep(key_after)
        child.stdin.write(b"x")
    child.stdin.close()
    deadline = started + RUN_LIMIT_S
    peak = 0
    while True:
        peak = max(peak, resident_peak_kib(child.pid))
        pid, status, _ = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            child.kill()
            pid, status, _ = os.wait4(child.pid, 0)
            break
        time.sleep(0.01)
    return os.waitstatus_to_exitcode(status), peak, time.monotonic() - started


def resident_peak_kib(pid: int) -> int:
    """The process's peak resident memory so far (VmHWM), 0 once it is gone.
    Not wait4's ru_maxrss: that also counts this process, forked before the
    exec."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(build: Path, work: Path, wait_s: float = WAIT_S) -> list:
    folder = prepare(build, work)
    rows = []
    sim, port = start_boardsim(build, folder, ["--once"])
    try:
        status, peak, seconds = run_praxwen(folder, port)
    finally:
        sim.wait(timeout=10)
    rows.append(Row("plain download, no flood", peak, 0, seconds, status))

    sim, port = start_boardsim(build, folder, ["--once", "--cts-never-ready"])
    relay = chatty_relay(port)
    try:
        status, peak, seconds = run_praxwen(folder, relay.port, key_after=wait_s)
    finally:
        relay.close()
        sim.wait(timeout=10)
    rows.append(Row(f"board printing through a {wait_s} s CTS wait", peak, relay.sent, seconds,
                    status))

    for kind in ("data", "negotiation", "endless subnegotiation"):
        server = flooding_server(kind)
        try:
            status, peak, seconds = run_praxwen(folder, server.port)
        finally:
            server.close()
        rows.append(Row(f"server flooding {kind}", peak, server.sent, seconds, status))
    return rows


def mib(kib: int) -> str:
    return f"{kib / 1024:.1f} MiB"


def memory_lines(rows: list) -> list:
    lines = ["| Line | Loader's peak resident memory | Sent by the far end | Run | Exit |",
             "|---|---:|---:|---:|---:|"]
    for row in rows:
        sent = f"{row.sent_bytes / 2**20:.0f} MiB" if row.sent_bytes else "-"
        lines.append(f"| {row.what} | {mib(row.peak_kib)} | {sent} | {row.seconds:.1f} s "
                     f"| {row.exit_status} |")
    return lines


def memory_goal(rows: list, goal_mib: int = 16) -> str:
    worst = max(rows, key=lambda row: row.peak_kib)
    verdict = "met" if worst.peak_kib < goal_mib * 1024 else "MISSED"
    return (f"Goal: resident memory under {goal_mib} MiB whatever the server sends: {verdict} "
            f"(at most {mib(worst.peak_kib)}, {worst.what}).")
