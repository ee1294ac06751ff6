"""Runs the loaders against boardsim and prints what a download costs.

Each run starts its own boardsim (--once, so its flash is empty and its
report holds that one connection), runs one loader with -I against it through
COM1=rfc2217://..., times the download from the loader's own output as it
arrives, takes the child's CPU time from wait4 and checks in the report that
the board received the whole program. Called by bench/run, which builds
everything first.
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

import lane_program
import wire_time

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
    echoed_bytes: int
    answer_bytes: int      # checksums, results, busy bytes
    commands: int

    @property
    def efficiency(self) -> float:
        return self.ideal_s / self.download_s


@dataclass
class Bench:
    build: Path
    work: Path
    programs: dict = field(default_factory=dict)  # payload -> lane file name

    def program(self, payload: int) -> str:
        if payload not in self.programs:
            name = f"P{payload // KIB}K" if payload % KIB == 0 else f"P{payload}B"
            lane_program.write_lane_files(self.work, name, payload, START_WORD)
            self.programs[payload] = name
        return self.programs[payload]


def start_boardsim(bench: Bench, case: Case, run_dir: Path):
    port_file = run_dir / "port"
    command = [str(bench.build / "boardsim"), "--listen", "127.0.0.1:0", "--port-file",
               str(port_file), "--rate", str(case.rate), "--report", str(run_dir / "report.json"),
               "--once", "--cts-delay", str(CTS_DELAY_MS)]
    if case.paced:
        command += ["--pace", "--turnaround-us", f"{case.turnaround_us:g}"]
    with open(run_dir / "boardsim.err", "wb") as errors:
        sim = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=errors)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        text = port_file.read_text().strip() if port_file.exists() else ""
        if text.isdigit():
            return sim, int(text)
        if sim.poll() is not None:
            raise BenchError(f"boardsim ended with {sim.returncode}: "
                             + (run_dir / "boardsim.err").read_text())
        time.sleep(0.005)
    sim.kill()
    raise BenchError("boardsim did not write its port file within 10 s")


def stop(process: subprocess.Popen, seconds: float):
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(2)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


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
            if finished_at is None and DOWNLOAD_TIME_TEXT in recent:
                finished_at = now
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


def run_case_once(bench: Bench, case: Case, index: int, wrapper=()) -> Run:
    name = bench.program(case.payload)
    run_dir = Path(tempfile.mkdtemp(prefix=f"{case.loader}{case.mode}-{index}-", dir=bench.work))
    sim, port = start_boardsim(bench, case, run_dir)
    try:
        command = loader_command(bench, case, run_dir, name, list(wrapper))
        ideal_guess = case.payload * 1.1 * (2 if case.mode != "f" else 1) * 10 / case.rate
        limit = 20 + (DOWNLOAD_TIME_LIMIT * ideal_guess if case.paced else 60)
        output, connected_at, finished_at, code, usage = run_loader(command, run_dir, port, limit)
    finally:
        stop(sim, 10)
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
                 cpu_s=usage.ru_utime + usage.ru_stime, user_s=usage.ru_utime,
                 echoed_bytes=wire_time.echoed_bytes(report, flash),
                 answer_bytes=wire_time.answer_bytes(report, flash),
                 commands=len(report["commands"]))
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

    def budget_per_echoed_byte(self) -> float:
        """A write and a read that waits itself per echoed byte; such a read
        per checksum or result byte; one write per command for its progress
        line."""
        def further(field: str) -> int:
            return getattr(self.run, field) - getattr(self.below_run, field)

        budget = 2 * further("echoed_bytes") + further("answer_bytes") + further("commands")
        return budget / further("echoed_bytes")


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


def download_cases() -> list:
    """Paced downloads: every loader, rate and turnaround with the 16 KiB
    program; the larger programs where they show whether size matters."""
    cases = [Case(loader, mode, rate, turnaround, 16 * KIB)
             for rate in RATES for turnaround in TURNAROUNDS_US for loader, mode in LOADERS]
    cases += [Case(loader, mode, 115200, 50, 64 * KIB) for loader, mode in LOADERS]
    cases.append(Case("voskram", "f", 115200, 0, 256 * KIB))
    return cases


def ceiling_cases() -> list:
    return [Case(loader, mode, 115200, 0, 64 * KIB, paced=False) for loader, mode in LOADERS]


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
        if not case.fast and efficiency < 0.85:
            byte_by_byte.append(f"{row(case)} {efficiency:.3f}")
    calls = []
    for (loader, mode), counted in syscalls.items():
        per_byte, budget = counted.per_echoed_byte(), counted.budget_per_echoed_byte()
        if mode != "f" and per_byte > budget:
            calls.append(f"{loader}{' -M' + mode if mode else ''} {per_byte:.3f} per echoed byte "
                         f"for a budget of {budget:.3f}")
    paced = [case for case in downloads if case.paced]
    return "\n".join([
        verdict("Fast mode efficiency >= 0.97", fast, sum(c.fast for c in paced)),
        verdict("Byte by byte (save mode, flash) efficiency >= 0.85", byte_by_byte,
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
mode >= 0.97, byte by byte >= 0.85). CPU: the loader's user + system time
from wait4 over the whole run, per payload byte, and its user part (goal:
under 2 µs). System calls: one run under strace -c -f at {STRACE_RATE} baud,
{STRACE_TURNAROUND_US} µs turnaround, with the {size_text(STRACE_PAYLOAD)} program, per payload byte; then
what each further echoed byte costs, from that run less one with a
one-record program, against the budget of a write and a read that waits
itself per echoed byte, a read per checksum or result, and a progress
line per command (goal byte by byte: within the budget). Line
kept busy: the fastest line whose wire time the download would have filled
(10 bits per byte, no turnaround); unpaced, the host's ceiling.
Connection: -I's time from the RTS pulse to the echoed pair against the
connection's own pauses (50 ms first look, 50 ms after each pair) and the
board's {CTS_DELAY_MS} ms wake-up.
""".strip()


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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True,
                        help="build directory with praxwen, voskram and boardsim")
    parser.add_argument("--runs", type=int, default=5, help="runs per row (5)")
    parser.add_argument("--jobs", type=int, default=1,
                        help="paced runs at the same time, each with its own boardsim (1)")
    parser.add_argument("--table", type=Path, help="also write the table to this file")
    args = parser.parse_args()
    if args.runs < 1 or args.jobs < 1:
        parser.error("--runs and --jobs must be at least 1")
    for program in ("praxwen", "voskram", "boardsim"):
        if not (args.build / program).is_file():
            parser.error(f"no {program} in {args.build}")
    strace = shutil.which("strace")
    if strace is None:
        raise BenchError("strace is missing (scripts/install-packages installs it)")

    set_timer_slack_ns(1)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="loader-bench-") as work:
        bench = Bench(build=args.build, work=Path(work))
        downloads = download_cases()
        ceilings = ceiling_cases()
        for case in downloads + ceilings + list(CONNECTION_CASES.values()):
            bench.program(case.payload)

        # Paced runs spend their time asleep: several at once, each pair on
        # its own boardsim, leave the machine mostly idle. Runs go round the
        # cases so that a slow moment of the machine spreads over all rows.
        paced = downloads + list(CONNECTION_CASES.values())
        results = {case: [] for case in paced + ceilings}
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [(case, pool.submit(run_case_once, bench, case, index))
                       for index in range(args.runs) for case in paced]
            strace_futures = {(loader, mode): pool.submit(count_system_calls, bench, loader, mode)
                              for loader, mode in LOADERS}
            for case, future in futures:
                results[case].append(future.result())
                print(f"  {case.label:12} {case.rate:6} {case.turnaround_us:3g} µs "
                      f"{size_text(case.payload):>7}: {results[case][-1].download_s:7.3f} s "
                      f"(efficiency {results[case][-1].efficiency:.3f})", file=sys.stderr)
            syscalls = {key: future.result() for key, future in strace_futures.items()}
        # Unpaced runs are bound by the round trip through both processes:
        # one at a time.
        for index in range(args.runs):
            for case in ceilings:
                results[case].append(run_case_once(bench, case, index))
        text = table({case: results[case] for case in downloads},
                     {case: results[case] for case in ceilings},
                     {what: (case, results[case]) for what, case in CONNECTION_CASES.items()},
                     syscalls)
        goals = goal_lines({case: results[case] for case in downloads},
                           {case: results[case] for case in ceilings}, syscalls)
    report = (f"Measured {machine_text()}, in {time.monotonic() - started:.0f} s.\n\n{text}\n\n"
              f"{goals}\n\n{legend(args.runs)}\n")
    print(report)
    if args.table:
        args.table.write_text(report)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        sys.exit(1)
