"""Runs the loaders against boardsim and prints what a download costs.

Each run starts its own boardsim (--once, so its flash is empty and its
report holds that one connection), runs one loader with -I against it through
COM1=rfc2217://..., times the download from the loader's own output as it
arrives, takes the child's CPU time from wait4 and checks in the report that
the board received the whole program. Beside the unpaced runs it measures
the round trip's floors (floors.py); on request many loads at once
(parallel_loads.py), the downloads through a USB adapter's latency timer
(usb_latency.py) and the loader's memory on a flooded line (flooded_line.py).
Called by bench/run, which builds everything first. --short runs every part
on small programs and few loads, for CI's check that the bench still works:
its figures are not the bench's.
"""

import argparse
import datetime
import json
import os
import re
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

import flooded_line
import floors
import lane_program
import parallel_loads
import usb_latency
import wire_time
from boardsim_start import StartError, start_boardsim

KIB = 1024
START_WORD = 0x00020000
CTS_DELAY_MS = 60          # the board's wake-up: CTS this long after the RTS pulse
FIRST_LOOK_MS = 50         # the loader's first look at CTS after the pulse
PAIR_PAUSE_MS = 50         # the loader's pause after each sync pair
DOWNLOAD_TIME_LIMIT = 4.0  # a run slower than 4x its wire time is ended as hung

CONNECTED_TEXT = b"\nConnected To Target\n"
DOWNLOAD_TIME_TEXT = b"\nDownload Time = "
CONNECT_TRACE = re.compile(rb"Target Connected In +(\d+) Milliseconds, (\d+) Attempt")


class BenchError(Exception):
    pass


@dataclass(frozen=True)
class Case:
    loader: str              # "praxwen" or "voskram"
    mode: str                # "" (flash), "s" or "f"
    rate: int                # the board's rate
    turnaround_us: float     # the board's turnaround, with pacing
    payload: int             # program bytes
    paced: bool = True
    stored_rate: int = 0     # the rate in the settings file; 0: the board's
    latency_us: int = 0      # the USB adapter's latency timer; 0: no adapter

    @property
    def label(self) -> str:
        return self.loader + (f" -M{self.mode}" if self.mode else "")

    @property
    def fast(self) -> bool:
        return self.mode == "f"


@dataclass
class Run:
    download_s: float
    ideal_s: float
    byte_time_units: float
    connect_ms: int
    attempts: int
    cpu_s: float           # user + system
    user_s: float
    sim_cpu_s: float       # boardsim's user + system
    echoed_bytes: int
    answer_bytes: int      # checksums, results, busy bytes
    commands: int
    lane_file_reads: int = 0  # file-system blocks of the four lane files


    @property
    def efficiency(self) -> float:
        return self.ideal_s / self.download_s


@dataclass
class Bench:
    build: Path
    work: Path
    short: bool = False  # every part on small programs, to check that the bench works
    programs: dict = field(default_factory=dict)  # payload -> lane file name

    def program(self, payload: int) -> str:
        if payload not in self.programs:
            name = f"P{payload // KIB}K" if payload % KIB == 0 else f"P{payload}B"
            lane_program.write_lane_files(self.work, name, payload, START_WORD)
            self.programs[payload] = name
        return self.programs[payload]


def start_case_boardsim(bench: Bench, case: Case, run_dir: Path):
    options = ["--rate", str(case.rate), "--report", str(run_dir / "report.json"), "--once",
               "--cts-delay", str(CTS_DELAY_MS)]
    if case.paced:
        options += ["--pace", "--turnaround-us", f"{case.turnaround_us:g}"]
    if case.latency_us:
        options += ["--latency-us", str(case.latency_us)]
    return start_boardsim(bench.build, run_dir, options)


def stop(process: subprocess.Popen, seconds: float) -> float:
    """Waits for the process to end on its own, else ends it; returns its
    CPU time (user + system)."""
    def reaped_within(limit: float):
        deadline = time.monotonic() + limit
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                process.returncode = os.waitstatus_to_exitcode(status)
                return usage
            if time.monotonic() > deadline:
                return None
            time.sleep(0.002)

    usage = reaped_within(seconds)
    if usage is None:
        process.send_signal(signal.SIGTERM)
        usage = reaped_within(2)
    if usage is None:
        process.kill()
        usage = reaped_within(10)
    return usage.ru_utime + usage.ru_stime if usage else 0.0


def loader_command(bench: Bench, case: Case, run_dir: Path, name: str, wrapper: list) -> list:
    # The settings file lies beside the executable as started: a link per run
    # keeps each run's settings apart.
    link = run_dir / case.loader
    if not link.exists():
        link.symlink_to((bench.build / case.loader).resolve())
    # Valid settings, so that no run rewrites them within its download time.
    settings = f"PORT=COM1\r\nBAUD={case.stored_rate or case.rate}\r\n"
    if case.mode:
        settings += f"MODE={case.mode}\r\n"
    (run_dir / f"{case.loader}.SET").write_text(settings, newline="")
    for lane in range(4):
        target = bench.work / f"{name}.X{lane}"
        (run_dir / target.name).unlink(missing_ok=True)
        (run_dir / target.name).symlink_to(target)
    options = ["-I"] + ([f"-M{case.mode}"] if case.mode else [])
    return wrapper + [str(link), name] + options


def run_loader(command: list, run_dir: Path, port: int, limit_s: float):
    """Runs the loader; returns its output, the times its connected line and its
    download-time line arrived, its exit status and its rusage."""
    env = dict(os.environ, COM1=f"rfc2217://127.0.0.1:{port}")
    child = subprocess.Popen(command, cwd=run_dir, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = bytearray()
    connected_at = finished_at = None
    deadline = time.monotonic() + limit_s
    # The time of the read before: a download short enough that its
    # "connected" and "finished" lines come in one read took less than the
    # time since then, never no time at all.
    read_before = time.monotonic()
    with selectors.DefaultSelector() as selector:
        selector.register(child.stdout, selectors.EVENT_READ)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                child.kill()
                os.wait4(child.pid, 0)
                child.returncode = -9
                raise BenchError(f"{' '.join(command)} took more than {limit_s:.0f} s:\n"
                                 + output.decode(errors="replace"))
            if not selector.select(left):
                continue
            chunk = os.read(child.stdout.fileno(), 65536)
            now = time.monotonic()
            if not chunk:
                break
            output += chunk
            # Only the new bytes (and a line split across reads) are searched.
            recent = output[-(len(chunk) + len(DOWNLOAD_TIME_TEXT)):]
            if connected_at is None and CONNECTED_TEXT in recent:
                connected_at = now
                if DOWNLOAD_TIME_TEXT in recent:
                    connected_at = read_before
            if finished_at is None and DOWNLOAD_TIME_TEXT in recent:
                finished_at = now
            read_before = now
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return output, connected_at, finished_at, child.returncode, usage


def check_report(report: dict, case: Case, payload: bytes):
    session = report["ram"] if case.loader == "voskram" else report["flash"]
    received = b"".join(bytes.fromhex(block["payload"]) for block in session["blocks"])
    if received != payload:
        raise BenchError(f"{case.label}: the board received {len(received)} bytes that differ "
                         f"from the {len(payload)}-byte program")
    if case.loader == "voskram" and not session["started"]:
        raise BenchError(f"{case.label}: the board did not start the program")
    if case.loader == "praxwen" and not session["stored"]:
        raise BenchError(f"{case.label}: the board did not store the program")


def lane_file_blocks(bench: Bench, name: str) -> int:
    """The reads the lane files cost: stdio reads a file a block at a time."""
    blocks = 0
    for lane in range(4):
        status = (bench.work / f"{name}.X{lane}").stat()
        blocks += -(-status.st_size // status.st_blksize)
    return blocks


def run_case_once(bench: Bench, case: Case, index: int, wrapper=()) -> Run:
    name = bench.program(case.payload)
    run_dir = Path(tempfile.mkdtemp(prefix=f"{case.loader}{case.mode}-{index}-", dir=bench.work))
    sim, port = start_case_boardsim(bench, case, run_dir)
    try:
        command = loader_command(bench, case, run_dir, name, list(wrapper))
        ideal_guess = case.payload * 1.1 * (2 if case.mode != "f" else 1) * 10 / case.rate
        # Through an adapter every echo (byte by byte) or block (fast mode)
        # may wait up to a tick, and the answers after it another.
        waits = case.payload * 1.1 if case.mode != "f" else case.payload / 150
        ideal_guess += 2 * waits * case.latency_us * 1e-6
        limit = 20 + (DOWNLOAD_TIME_LIMIT * ideal_guess if case.paced else 60)
        output, connected_at, finished_at, code, usage = run_loader(command, run_dir, port, limit)
    finally:
        sim_cpu_s = stop(sim, 10)
    text = output.decode(errors="replace")
    if code != 0 or connected_at is None or finished_at is None:
        raise BenchError(f"{' '.join(command)} ended with exit code {code}:\n{text}")
    trace = CONNECT_TRACE.search(output)
    if trace is None:
        raise BenchError(f"no connection line in the output of {case.label}:\n{text}")
    reports = json.loads((run_dir / "report.json").read_text())
    if not reports:
        raise BenchError(f"boardsim wrote no report for {case.label}")
    report = reports[-1]
    check_report(report, case, lane_program.program_words(case.payload))
    turnaround = case.turnaround_us * 1e-6 if case.paced else 0.0
    flash = case.loader == "praxwen"
    result = Run(download_s=finished_at - connected_at,
                 ideal_s=wire_time.ideal_seconds(report, case.rate, turnaround, flash, case.fast),
                 byte_time_units=wire_time.byte_time_units(report, flash, case.fast),
                 connect_ms=int(trace.group(1)), attempts=int(trace.group(2)),
                 cpu_s=usage.ru_utime + usage.ru_stime, user_s=usage.ru_utime, sim_cpu_s=sim_cpu_s,
                 echoed_bytes=wire_time.echoed_bytes(report, flash),
                 answer_bytes=wire_time.answer_bytes(report, flash),
                 commands=len(report["commands"]),
                 lane_file_reads=lane_file_blocks(bench, name))
    shutil.rmtree(run_dir, ignore_errors=True)
    return result


@dataclass
class SystemCalls:
    """Two runs under strace -c -f: the program measured, and the same loader
    with the one-record program, which takes the connection, the drain and
    the start away."""
    total: int
    run: Run
    below_total: int
    below_run: Run

    def per_echoed_byte(self) -> float:
        """What one more echoed byte costs."""
        return (self.total - self.below_total) / (self.run.echoed_bytes - self.below_run.echoed_bytes)

    def further(self, field: str) -> int:
        return getattr(self.run, field) - getattr(self.below_run, field)

    def budget_calls(self) -> int:
        """A write and a read that waits itself per echoed byte; such a read
        per checksum or result byte; one write per command for its progress
        line; one read per block of the lane files."""
        return (2 * self.further("echoed_bytes") + self.further("answer_bytes")
                + self.further("commands") + self.further("lane_file_reads"))

    def budget_per_echoed_byte(self) -> float:
        return self.budget_calls() / self.further("echoed_bytes")

    def within_budget(self) -> bool:
        """Counted in calls: the quotients of two equal counts may differ in
        their last digit."""
        return self.total - self.below_total <= self.budget_calls()


def strace_total(bench: Bench, case: Case) -> tuple:
    """The system calls of one run under strace -c -f, and the run."""
    handle, name = tempfile.mkstemp(prefix="strace-", suffix=".txt", dir=bench.work)
    os.close(handle)
    summary = Path(name)
    run = run_case_once(bench, case, 0, wrapper=["strace", "-c", "-f", "-o", str(summary)])
    for line in summary.read_text().splitlines():
        fields = line.split()
        # "% time  seconds  usecs/call  calls  [errors]  syscall", last "total".
        if len(fields) >= 5 and fields[-1] == "total" and fields[3].isdigit():
            return int(fields[3]), run
    raise BenchError(f"no total in the strace summary {summary}")


def count_system_calls(bench: Bench, loader: str, mode: str) -> SystemCalls:
    total, run = strace_total(
        bench, Case(loader, mode, STRACE_RATE, STRACE_TURNAROUND_US, STRACE_PAYLOAD))
    below, below_run = strace_total(
        bench, Case(loader, mode, STRACE_RATE, STRACE_TURNAROUND_US, CONNECTION_PROGRAM))
    return SystemCalls(total, run, below, below_run)


# --- what is measured --------------------------------------------------------

LOADERS = [("praxwen", ""), ("voskram", "s"), ("voskram", "f")]
RATES = [115200, 38400]
TURNAROUNDS_US = [0, 50]


def download_cases(short: bool) -> list:
    """Paced downloads: every loader, rate and turnaround with the 16 KiB
    program; the larger programs where they show whether size matters. Short:
    every loader once, a 4 KiB program at each rate."""
    if short:
        return [Case(loader, mode, rate, 50, 4 * KIB)
                for rate, (loader, mode) in zip([*RATES, RATES[0]], LOADERS)]
    cases = [Case(loader, mode, rate, turnaround, 16 * KIB)
             for rate in RATES for turnaround in TURNAROUNDS_US for loader, mode in LOADERS]
    cases += [Case(loader, mode, 115200, 50, 64 * KIB) for loader, mode in LOADERS]
    cases.append(Case("voskram", "f", 115200, 0, 256 * KIB))
    return cases


def ceiling_cases(short: bool) -> list:
    payload = 4 * KIB if short else 64 * KIB
    return [Case(loader, mode, 115200, 0, payload, paced=False) for loader, mode in LOADERS]


CONNECTION_PROGRAM = 4 * lane_program.WORDS_PER_RECORD  # one record: the run is all connection
CONNECTION_CASES = {
    "stored rate": Case("voskram", "f", 115200, 0, CONNECTION_PROGRAM),
    "after a rate switch": Case("voskram", "f", 38400, 0, CONNECTION_PROGRAM, stored_rate=115200),
}


def prescribed_connection_ms(pairs: int) -> int:
    """The connection's own pauses with a board that raises CTS CTS_DELAY_MS
    after the pulse: the first look at CTS, the board's remaining wake-up, and
    the pause after every pair."""
    return FIRST_LOOK_MS + max(0, CTS_DELAY_MS - FIRST_LOOK_MS) + PAIR_PAUSE_MS * pairs


STRACE_RATE, STRACE_TURNAROUND_US, STRACE_PAYLOAD = 115200, 0, 16 * KIB


# --- statistics and the table ------------------------------------------------

def spread(values, digits: int, scale: float = 1.0) -> str:
    values = [v * scale for v in values]
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}–{max(values):.{digits}f})")


def size_text(payload: int) -> str:
    return f"{payload // KIB} KiB" if payload % KIB == 0 else f"{payload} B"


def kept_busy(runs: list) -> str:
    """The fastest line the runs kept busy: 10 bits per byte time reached."""
    rate = statistics.median(10 * r.byte_time_units / r.download_s for r in runs)
    return f"{rate / 1000:.0f} kBd"


def cpu_text(runs: list, payload: int) -> str:
    user = statistics.median(r.user_s / payload for r in runs) * 1e6
    return f"{spread([r.cpu_s / payload for r in runs], 2, 1e6)}; user {user:.2f}"


def syscall_text(calls: SystemCalls, case: Case) -> str:
    return (f"{calls.total / case.payload:.2f}; per further echoed byte "
            f"{calls.per_echoed_byte():.3f} (budget {calls.budget_per_echoed_byte():.3f})")


def table(downloads: dict, ceilings: dict, connections: dict, syscalls: dict) -> str:
    lines = [
        "| Measured | Loader | Rate | Turnaround | Program | Time: median (min–max) | Wire limit "
        "| Efficiency: median (min–max) | CPU µs per payload byte: user + system (min–max); user "
        "| System calls per payload byte "
        "| Line kept busy |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for case, runs in downloads.items():
        calls = syscalls.get((case.loader, case.mode))
        strace_case = (case.rate, case.turnaround_us, case.payload) == (
            STRACE_RATE, STRACE_TURNAROUND_US, STRACE_PAYLOAD)
        lines.append(
            f"| download | {case.label} | {case.rate} | {case.turnaround_us:g} µs "
            f"| {size_text(case.payload)} | {spread([r.download_s for r in runs], 3)} s "
            f"| {statistics.median(r.ideal_s for r in runs):.3f} s "
            f"| {spread([r.efficiency for r in runs], 3)} | {cpu_text(runs, case.payload)} "
            f"| {syscall_text(calls, case) if calls and strace_case else '—'} "
            f"| {kept_busy(runs)} |")
    for case, runs in ceilings.items():
        lines.append(
            f"| unpaced ceiling | {case.label} | unpaced | — | {size_text(case.payload)} "
            f"| {spread([r.download_s for r in runs], 3)} s | — | — "
            f"| {cpu_text(runs, case.payload)} | — | {kept_busy(runs)} |")
    for what, (case, runs) in connections.items():
        pairs = statistics.median(r.attempts for r in runs)
        limit = prescribed_connection_ms(int(pairs))
        excess = [r.connect_ms - limit for r in runs]
        stored = case.stored_rate or case.rate
        lines.append(
            f"| connection, {what} | {case.label} | {stored} → {case.rate} | — | — "
            f"| {spread([r.connect_ms for r in runs], 0)} ms | {limit} ms "
            f"| {spread(excess, 0)} ms over | — | — | — |")
    return "\n".join(lines)


def goal_lines(downloads: dict, ceilings: dict, syscalls: dict) -> str:
    """One line per goal: met or missed, with the rows that miss it."""
    def verdict(name, misses, rows):
        if not misses:
            return f"- {name}: met in every row."
        if len(misses) <= 4:
            return f"- {name}: missed: " + "; ".join(misses) + "."
        return f"- {name}: missed in {len(misses)} of {rows} rows."

    def row(case):
        return f"{case.label} {case.rate} {case.turnaround_us:g} µs {size_text(case.payload)}"

    fast, byte_by_byte, cpu = [], [], []
    for case, runs in list(downloads.items()) + list(ceilings.items()):
        cpu_us = statistics.median(r.cpu_s / case.payload for r in runs) * 1e6
        if cpu_us >= 2:
            cpu.append(f"{row(case) if case.paced else case.label + ' unpaced'} {cpu_us:.1f}")
        if not case.paced:
            continue
        efficiency = statistics.median(r.efficiency for r in runs)
        if case.fast and efficiency < 0.97:
            fast.append(f"{row(case)} {efficiency:.3f}")
        if not case.fast and efficiency < BYTE_BY_BYTE_GOAL:
            byte_by_byte.append(f"{row(case)} {efficiency:.3f}")
    calls = []
    for (loader, mode), counted in syscalls.items():
        per_byte, budget = counted.per_echoed_byte(), counted.budget_per_echoed_byte()
        if mode != "f" and not counted.within_budget():
            over = counted.total - counted.below_total - counted.budget_calls()
            calls.append(f"{loader}{' -M' + mode if mode else ''} {per_byte:.3f} per echoed byte "
                         f"for a budget of {budget:.3f} ({over} calls more)")
    paced = [case for case in downloads if case.paced]
    return "\n".join([
        verdict("Fast mode efficiency >= 0.97", fast, sum(c.fast for c in paced)),
        verdict(f"Byte by byte (save mode, flash) efficiency >= {BYTE_BY_BYTE_GOAL}", byte_by_byte,
                sum(not c.fast for c in paced)),
        verdict("CPU under 2 µs per payload byte", cpu, len(downloads) + len(ceilings)),
        verdict("Byte by byte: a write and a read per byte", calls,
                sum(mode != "f" for _, mode in syscalls)),
    ])


def legend(runs: int) -> str:
    return f"""
Each row: the median of {runs} runs with their minimum and maximum; each run
with its own boardsim over RFC 2217 on loopback, paced at 10 bits per byte
both ways plus the turnaround before every answer. Time: from the loader's
"Connected To Target" to its "Download Time" line. Wire limit: the least time
the bytes the board received could take on the wire at that rate and
turnaround (bench/wire_time.py). Efficiency: wire limit / time (goals: fast
mode >= 0.97, byte by byte >= {BYTE_BY_BYTE_GOAL}). CPU: the loader's user + system time
from wait4 over the whole run, per payload byte, and its user part (goal:
under 2 µs). System calls: one run under strace -c -f at {STRACE_RATE} baud,
{STRACE_TURNAROUND_US} µs turnaround, with the {size_text(STRACE_PAYLOAD)} program, per payload byte; then
what each further echoed byte costs, from that run less one with a
one-record program, against the budget of a write and a read that waits
itself per echoed byte, a read per checksum or result, a progress line
per command and a read per block of the lane files (goal byte by byte:
within the budget). Line
kept busy: the fastest line whose wire time the download would have filled
(10 bits per byte, no turnaround); unpaced, the host's ceiling.
Connection: -I's time from the RTS pulse to the echoed pair against the
connection's own pauses (50 ms first look, 50 ms after each pair) and the
board's {CTS_DELAY_MS} ms wake-up.
""".strip()


# --- the floors beside the loaders' round trip ------------------------------

BYTE_BY_BYTE_GOAL = 0.87
ROUND_TRIP_GOAL = 1.1  # the loaders' round trip at most this times the bare ping-pong


def round_trip_lines(ping_pong: list, echo: list, ceilings: dict) -> list:
    """The floors and the loaders' unpaced round trip, µs per round trip
    (median, min–max), the loaders' also as a ratio to both floors."""
    pong, sim = statistics.median(ping_pong), statistics.median(echo)
    lines = [
        "| Round trip, unpaced | µs per round trip: median (min–max) | To the bare ping-pong "
        "| To the boardsim echo |",
        "|---|---|---|---|",
        f"| bare TCP ping-pong, two C++ processes | {spread(ping_pong, 1)} | 1 | — |",
        f"| one byte echoed by boardsim over RFC 2217 | {spread(echo, 1)} "
        f"| {floors.ratio(sim, pong):.2f} | 1 |",
    ]
    for case, runs in ceilings.items():
        if case.fast:
            continue
        loader = loader_round_trips(runs)
        median = statistics.median(loader)
        lines.append(f"| {case.label}, {size_text(case.payload)}, per echoed byte "
                     f"| {spread(loader, 1)} | {floors.ratio(median, pong):.2f} "
                     f"| {floors.ratio(median, sim):.2f} |")
    lines += ["", f"Byte by byte at 115200 without turnaround, each byte's two byte times "
              f"(173.6 µs) with a round trip on top reach at most "
              f"{floors.efficiency_allowed(115200, sim):.3f} of the wire limit with the boardsim "
              f"echo's, {floors.efficiency_allowed(115200, pong):.3f} with the bare ping-pong's."]
    return lines


def loader_round_trips(runs: list) -> list:
    return [floors.loader_round_trip_us(r.download_s, r.echoed_bytes) for r in runs]


def round_trip_goal(ping_pong: list, ceilings: dict) -> str:
    pong = statistics.median(ping_pong)
    misses = []
    for case, runs in ceilings.items():
        if case.fast:
            continue
        times = floors.ratio(statistics.median(loader_round_trips(runs)), pong)
        if times > ROUND_TRIP_GOAL:
            misses.append(f"{case.label} {times:.2f}")
    name = f"Byte by byte round trip within {ROUND_TRIP_GOAL} times the bare ping-pong"
    return f"- {name}: " + ("met in every row." if not misses else "missed: " + "; ".join(misses) + ".")


# --- many loads at once ------------------------------------------------------

PARALLEL_LOADS = (1, 4, 16)  # and the number of cores
PARALLEL_PAYLOAD = 16 * KIB
PARALLEL_ROUNDS = 2
PARALLEL_LOADERS = [("voskram", "f"), ("voskram", "s")]


def parallel_counts(short: bool) -> list:
    if short:
        return [1, 2]
    return sorted(set(PARALLEL_LOADS) | {os.cpu_count() or 1})


def parallel_rounds(short: bool) -> int:
    return 1 if short else PARALLEL_ROUNDS


def parallel_round(bench: Bench, case: Case, loads: int, index: int) -> parallel_loads.Round:
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=loads) as pool:
        runs = list(pool.map(lambda k: run_case_once(bench, case, index * 1000 + k), range(loads)))
    wall = time.monotonic() - started
    return parallel_loads.Round(
        [parallel_loads.Load(r.efficiency, r.cpu_s, r.sim_cpu_s) for r in runs], wall, case.payload)


def run_parallel(bench: Bench) -> dict:
    """{(loader, mode, loads): [Round]}: every round all loads at once."""
    results = {}
    for index in range(parallel_rounds(bench.short)):
        for loads in parallel_counts(bench.short):
            for loader, mode in PARALLEL_LOADERS:
                case = Case(loader, mode, 115200, 0, PARALLEL_PAYLOAD)
                results.setdefault((loader, mode, loads), []).append(
                    parallel_round(bench, case, loads, index))
                print(f"  parallel {loader} -M{mode} x{loads}: efficiency "
                      f"{min(results[(loader, mode, loads)][-1].efficiencies()):.3f} at least",
                      file=sys.stderr)
    return results


def parallel_lines(results: dict) -> list:
    cores = os.cpu_count() or 1
    lines = [
        "| Loads at once | Loader | Efficiency per load: median (min–max) "
        "| CPU µs per payload byte and load, loader + boardsim | Total CPU per round (cores kept busy) |",
        "|---|---|---|---|---|",
    ]
    for (loader, mode, loads), rounds in results.items():
        median, low, high = parallel_loads.efficiency_spread(rounds)
        cpu = statistics.median(r.cpu_us_per_payload_byte() for r in rounds)
        busy = statistics.median(r.cores_busy() for r in rounds)
        total = statistics.median(r.cpu_s() for r in rounds)
        over = f" ({cores} cores)" if loads > cores else ""
        lines.append(f"| {loads}{over} | {loader} -M{mode} | {median:.3f} ({low:.3f}–{high:.3f}) "
                     f"| {cpu:.1f} | {total:.1f} s ({busy:.2f}) |")
    return lines


def parallel_goal(results: dict) -> str:
    """Of the 16 loads at once (fewer in a short run: the most measured)."""
    cores = os.cpu_count() or 1
    loads = max(count for _, _, count in results if count <= 16)
    rounds = results[("voskram", "f", loads)]
    lowest = min(e for r in rounds for e in r.efficiencies())
    note = "" if cores >= loads else f" ({loads} loads on {cores} cores: the machine has fewer cores than loads)"
    verdict = "met" if lowest >= 0.97 else f"missed: {lowest:.3f}"
    return f"- Fast mode efficiency >= 0.97 for every one of {loads} loads at once: {verdict}{note}."


# --- what a USB adapter costs ------------------------------------------------

LATENCIES_US = (1000, 16000)
LATENCY_TARGET = 64 * KIB
# Byte by byte: the two programs measured per adapter, one record and a
# few KiB, so that a 16 ms row takes about 20 s instead of 18 minutes.
LATENCY_SMALL = CONNECTION_PROGRAM
LATENCY_LARGE = {1000: 4 * KIB, 16000: 1 * KIB}


def latency_cases(short: bool) -> dict:
    """{(loader, mode, latency): [cases measured]}; fast mode measures the
    whole program, byte by byte two small ones. Short: the 1 ms adapter only."""
    cases = {}
    for latency in LATENCIES_US[:1] if short else LATENCIES_US:
        for loader, mode in LOADERS:
            payloads = [LATENCY_TARGET] if mode == "f" else [LATENCY_SMALL, LATENCY_LARGE[latency]]
            cases[(loader, mode, latency)] = [Case(loader, mode, 115200, 0, p, latency_us=latency)
                                              for p in payloads]
    return cases


def run_latency(bench: Bench, jobs: int) -> dict:
    """{(loader, mode, latency): [Run per case]}, one run per case."""
    planned = latency_cases(bench.short)
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {key: [pool.submit(run_case_once, bench, case, 0) for case in cases]
                   for key, cases in planned.items()}
        results = {}
        for key, runs in futures.items():
            results[key] = [future.result() for future in runs]
            print(f"  adapter {key[2] / 1000:g} ms {key[0]} {key[1]}: "
                  + ", ".join(f"{r.download_s:.2f} s" for r in results[key]), file=sys.stderr)
    return results


def latency_lines(results: dict, direct: dict, short: bool) -> list:
    """direct: {(loader, mode): seconds} of the 64 KiB download without an
    adapter (115200, no turnaround), measured beside."""
    lines = [
        "| Adapter's latency timer | Loader | Measured | Per payload byte "
        f"| {size_text(LATENCY_TARGET)} download | × the time without an adapter |",
        "|---|---|---|---|---|---|",
    ]
    for (loader, mode, latency), runs in results.items():
        label = loader + (f" -M{mode}" if mode else "")
        cases = latency_cases(short)[(loader, mode, latency)]
        if len(runs) == 1:
            seconds = runs[0].download_s
            measured = f"{size_text(cases[0].payload)}: {seconds:.2f} s"
            per_byte = seconds / cases[0].payload
            total = f"{seconds:.1f} s, measured"
        else:
            line = usb_latency.extrapolate(cases[0].payload, runs[0].download_s,
                                           cases[1].payload, runs[1].download_s, LATENCY_TARGET)
            measured = (f"{size_text(cases[0].payload)}: {runs[0].download_s:.2f} s; "
                        f"{size_text(cases[1].payload)}: {runs[1].download_s:.2f} s")
            seconds, per_byte = line.seconds, line.per_payload_byte_s
            total = f"{seconds:.0f} s ({seconds / 60:.1f} min), computed"
        lines.append(f"| {latency / 1000:g} ms | {label} | {measured} | {per_byte * 1e3:.3f} ms "
                     f"| {total} | {seconds / direct[(loader, mode)]:.1f} |")
    return lines


def run_direct(bench: Bench, jobs: int) -> dict:
    """The same downloads without an adapter, for the comparison."""
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {(loader, mode): pool.submit(run_case_once, bench,
                                               Case(loader, mode, 115200, 0, LATENCY_TARGET), 0)
                   for loader, mode in LOADERS}
        return {key: future.result().download_s for key, future in futures.items()}


def set_timer_slack_ns(nanoseconds: int):
    """Linux lets a sleep end up to the timer slack (50 µs by default) late.
    boardsim paces every byte with sleeps to absolute deadlines, so the
    default would add up to 50 µs to each byte time; children inherit the
    slack of the bench."""
    import ctypes
    pr_set_timerslack = 29
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(pr_set_timerslack, nanoseconds, 0, 0, 0) != 0:
        raise BenchError(f"prctl(PR_SET_TIMERSLACK) failed: {os.strerror(ctypes.get_errno())}")


def machine_text() -> str:
    model = "unknown CPU"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return (f"{datetime.date.today().isoformat()}, {os.cpu_count()} cores ({model}), "
            f"Linux {os.uname().release}")


def measure_downloads(bench: Bench, runs: int, jobs: int) -> str:
    """The download table, the round trip beside its floors, and the goals."""
    downloads = download_cases(bench.short)
    ceilings = ceiling_cases(bench.short)
    for case in downloads + ceilings + list(CONNECTION_CASES.values()):
        bench.program(case.payload)

    # Paced runs spend their time asleep: several at once, each pair on
    # its own boardsim, leave the machine mostly idle. Runs go round the
    # cases so that a slow moment of the machine spreads over all rows.
    paced = downloads + list(CONNECTION_CASES.values())
    results = {case: [] for case in paced + ceilings}
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [(case, pool.submit(run_case_once, bench, case, index))
                   for index in range(runs) for case in paced]
        strace_futures = {(loader, mode): pool.submit(count_system_calls, bench, loader, mode)
                          for loader, mode in LOADERS}
        for case, future in futures:
            results[case].append(future.result())
            print(f"  {case.label:12} {case.rate:6} {case.turnaround_us:3g} µs "
                  f"{size_text(case.payload):>7}: {results[case][-1].download_s:7.3f} s "
                  f"(efficiency {results[case][-1].efficiency:.3f})", file=sys.stderr)
        syscalls = {key: future.result() for key, future in strace_futures.items()}
    # Unpaced runs are bound by the round trip through both processes: one
    # at a time, each round beside the two floors, so that all three see
    # the machine in the same moment.
    ping_pong, echo = [], []
    for index in range(runs):
        ping_pong.append(floors.ping_pong_us(bench.build))
        echo.append(floors.boardsim_echo_us(bench.build, bench.work))
        for case in ceilings:
            results[case].append(run_case_once(bench, case, index))
        print(f"  floors: ping-pong {ping_pong[-1]:.1f} µs, boardsim echo {echo[-1]:.1f} µs",
              file=sys.stderr)
    ceiling_results = {case: results[case] for case in ceilings}
    text = table({case: results[case] for case in downloads}, ceiling_results,
                 {what: (case, results[case]) for what, case in CONNECTION_CASES.items()},
                 syscalls)
    goals = goal_lines({case: results[case] for case in downloads}, ceiling_results, syscalls)
    goals += "\n" + round_trip_goal(ping_pong, ceiling_results)
    floor_text = "\n".join(round_trip_lines(ping_pong, echo, ceiling_results))
    return f"{text}\n\n{floor_text}\n\n{goals}\n\n{legend(runs)}"


def measure_parallel(bench: Bench) -> str:
    results = run_parallel(bench)
    return ("\n".join(parallel_lines(results)) + "\n\n" + parallel_goal(results) + "\n\n"
            + f"""Each row: {parallel_rounds(bench.short)} rounds; in each round that many loaders at once,
every one with the {size_text(PARALLEL_PAYLOAD)} program against its own boardsim
paced at 115200 without turnaround. Efficiency: wire limit / time, per load. CPU: every
loader's and boardsim's user + system time, per payload byte and load, and
all of it per round (median); cores kept busy: that over the round's time.""")


def measure_latency(bench: Bench, jobs: int) -> str:
    results = run_latency(bench, jobs)
    direct = run_direct(bench, jobs)
    return ("\n".join(latency_lines(results, direct, bench.short)) + "\n\n"
            + f"""Each row: one run at 115200 without turnaround against boardsim
--pace --latency-us (the board's bytes held until the next tick of the
adapter's timer, or sent when 62 fill a packet). Fast mode: the
{size_text(LATENCY_TARGET)} program, measured. Byte by byte: two programs
measured (one record, and {size_text(LATENCY_LARGE[1000])} at 1 ms or
{size_text(LATENCY_LARGE[16000])} at 16 ms); the {size_text(LATENCY_TARGET)} time is
computed from them (bench/usb_latency.py): the larger one's time plus the cost
per payload byte between the two for every byte more. × the time without an
adapter: against one {size_text(LATENCY_TARGET)} run of each loader without it,
measured beside.""")


def measure_memory(bench: Bench) -> str:
    wait_s = flooded_line.SHORT_WAIT_S if bench.short else flooded_line.WAIT_S
    rows = flooded_line.measure(bench.build, bench.work, wait_s)
    for row in rows:
        print(f"  memory: {row.what}: {row.peak_kib} KiB", file=sys.stderr)
    return ("\n".join(flooded_line.memory_lines(rows)) + "\n\n" + flooded_line.memory_goal(rows)
            + "\n\n" + f"""Each row: one run of praxwen on a {size_text(flooded_line.PROGRAM_BYTES)} program over
RFC 2217 on loopback; its peak resident memory is VmHWM, looked at every 10 ms.
The board printing: a relay in front of boardsim --cts-never-ready adds a
board's endless log lines to boardsim's stream, as fast as the loader takes
them, until a key ends the CTS wait after {wait_s} s. The floods: a server
agrees to RFC 2217, then sends only its flood, reads nothing and answers no
command; the run ends as with a silent server (exit status 2) when the baud
rate goes unconfirmed. Sent: what the far end put on the connection.""")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True,
                        help="build directory with praxwen, voskram, boardsim and round_trip")
    parser.add_argument("--runs", type=int, default=5, help="runs per row (5)")
    parser.add_argument("--jobs", type=int, default=1,
                        help="paced runs at the same time, each with its own boardsim (1)")
    parser.add_argument("--table", type=Path, help="also write the table to this file")
    parser.add_argument("--parallel", action="store_true",
                        help="also run 1, 4, 16 and as many loaders as cores at once")
    parser.add_argument("--latency", action="store_true",
                        help="also run the downloads through a USB adapter's latency timer")
    parser.add_argument("--memory", action="store_true",
                        help="also measure the loader's memory on a flooded line")
    parser.add_argument("--no-downloads", action="store_true",
                        help="leave out the download table and its floors")
    parser.add_argument("--short", action="store_true",
                        help="every part on small programs and few loads: checks that the bench "
                        "works, its figures are not the bench's")
    args = parser.parse_args()
    if args.runs < 1 or args.jobs < 1:
        parser.error("--runs and --jobs must be at least 1")
    if args.no_downloads and not (args.parallel or args.latency or args.memory):
        parser.error("--no-downloads leaves nothing to run without --parallel, --latency or "
                     "--memory")
    for program in ("praxwen", "voskram", "boardsim", "round_trip"):
        if not (args.build / program).is_file():
            parser.error(f"no {program} in {args.build}")
    strace = shutil.which("strace")
    if strace is None:
        raise BenchError("strace is missing (scripts/install-packages installs it)")

    set_timer_slack_ns(1)
    started = time.monotonic()
    load_before = os.getloadavg()
    sections = []
    with tempfile.TemporaryDirectory(prefix="loader-bench-") as work:
        bench = Bench(build=args.build, work=Path(work), short=args.short)
        if not args.no_downloads:
            sections.append(measure_downloads(bench, args.runs, args.jobs))
        if args.parallel:
            sections.append(measure_parallel(bench))
        if args.latency:
            sections.append(measure_latency(bench, args.jobs))
        if args.memory:
            sections.append(measure_memory(bench))
    load_after = os.getloadavg()
    load = (f"load average {load_before[0]:.2f} before, {load_after[0]:.2f} after "
            f"(1 minute; 5 minutes {load_after[1]:.2f})")
    report = (f"Measured {machine_text()}, in {time.monotonic() - started:.0f} s, {load}.\n\n"
              + "\n\n".join(sections) + "\n")
    print(report)
    if args.table:
        args.table.write_text(report)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (BenchError, StartError) as error:
        print(f"bench: {error}", file=sys.stderr)
        sys.exit(1)
