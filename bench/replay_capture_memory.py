"""Peak memory of boardsim --replay and of c6xcheck capture on long runs.

A flash download of a program of --kib KiB against boardsim (unpaced) is
recorded on the host's side (C6X_TRACE); then
- boardsim --replay plays that transcript to the same download, and its peak
  resident memory is taken when it ends (--once);
- the transcript is drawn (c6xcheck vcd), saved as a session by sigrok-cli,
  and turned back into a transcript by c6xcheck capture: its peak, and that
  of the sigrok-cli runs it starts (wait4 gives the largest of the process
  and the children it waited for; the program's own is its VmHWM, read
  every 20 ms while it runs);
- a VCD of --edges RTS edges (and idle TX lines) goes through c6xcheck
  capture the same way: the modem lines' edges held while sigrok-cli writes
  them;
- a VCD of --frames bytes sent back to back each way at 115200 goes through
  c6xcheck capture --rate 115200, all of its frames held: with --frames
  1500000 the UART decoders print some 90 MB, near the most capture takes
  (96 MiB), in about two and a half minutes.
Prints a Markdown table: input, its size, seconds, peak resident memory,
and the limit c6xcheck capture's own is held to.

python3 bench/replay_capture_memory.py --build BUILD_DIR [--kib N] [--edges N] [--frames N]
(BUILD_DIR holds praxwen, boardsim and c6xcheck; sigrok-cli on PATH. With the
defaults it ends within a few minutes; every step has a time limit.)"""

import argparse
import heapq
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from boardsim_start import start_boardsim  # noqa: E402
import lane_program  # noqa: E402

START_WORD = 0x00020000
STEP_LIMIT_S = 600
CAPTURE_LIMIT_MIB = 64
FRAME_RATE = 115200


def own_peak_kib(pid: int, peak: int) -> int:
    """The larger of peak and the process's VmHWM so far (0 once it is gone)."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return max(peak, int(line.split()[1]))
    except OSError:
        pass
    return peak


def run_measured(command, env=None, limit_s=STEP_LIMIT_S):
    """Runs command to its end; returns (seconds, peak resident KiB of the
    process and the children it waited for, its own peak as last seen)."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    deadline = started + limit_s
    own = 0
    while True:
        own = own_peak_kib(process.pid, own)
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() > deadline:
            process.kill()
            pid, status, usage = os.wait4(process.pid, 0)
            raise RuntimeError(f"{command[0]} took more than {limit_s} s")
        time.sleep(0.02)
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} ended with {process.returncode}: {errors}")
    return time.monotonic() - started, usage.ru_maxrss, own


def download(build: Path, directory: Path, options: list, trace: Path = None):
    """praxwen loads the program against a boardsim with these options;
    returns boardsim's (seconds, peak KiB) once it ended (--once)."""
    sim, port = start_boardsim(build, directory, ["--once"] + options)
    env = dict(os.environ, COM1=f"rfc2217://127.0.0.1:{port}")
    if trace:
        env["C6X_TRACE"] = str(trace)
    started = time.monotonic()
    loader = subprocess.run([str(build / "praxwen"), "P"], cwd=directory, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            timeout=STEP_LIMIT_S)
    try:
        _, status, usage = os.wait4(sim.pid, 0)
    finally:
        sim.returncode = 0
    if loader.returncode != 0 or os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"the download ended with {loader.returncode}, boardsim with "
                           f"{os.waitstatus_to_exitcode(status)}: "
                           + loader.stdout.decode(errors="replace")[-500:]
                           + (directory / "boardsim.err").read_text())
    return time.monotonic() - started, usage.ru_maxrss


def capture(build: Path, session: Path, out: Path, channels: list):
    return run_measured([str(build / "c6xcheck"), "capture", str(session)] + channels
                        + ["-o", str(out)])


def write_edges_vcd(path: Path, edges: int):
    """A 1 us VCD whose RTS changes every 10 us, the TX lines idle."""
    with open(path, "w") as vcd:
        vcd.write("$timescale 1us $end\n$scope module line $end\n"
                  "$var wire 1 h host_tx $end\n$var wire 1 b board_tx $end\n"
                  "$var wire 1 r rts $end\n$var wire 1 c cts $end\n"
                  "$upscope $end\n$enddefinitions $end\n#0\n1h\n1b\n0r\n0c\n")
        chunk = []
        for i in range(1, edges + 1):
            chunk.append(f"#{i * 10}\n{i % 2}r\n")
            if len(chunk) == 65536:
                vcd.write("".join(chunk))
                chunk.clear()
        vcd.write("".join(chunk))
        vcd.write(f"#{(edges + 1) * 10}\n")


def write_frames_vcd(path: Path, frames: int):
    """A 1 us VCD whose TX lines each send frames bytes back to back at
    FRAME_RATE (8N1), the board's half a frame after the host's."""
    bit = 1e6 / FRAME_RATE

    def changes(name: str, offset: float, salt: int):
        level = 1
        for i in range(frames):
            start = offset + i * 10 * bit
            value = (i * 7 + salt) & 0xFF
            bits = [0] + [(value >> k) & 1 for k in range(8)] + [1]
            for k, b in enumerate(bits):
                if b != level:
                    yield int(round(start + k * bit)), f"{b}{name}"
                    level = b

    with open(path, "w") as vcd:
        vcd.write("$timescale 1us $end\n$scope module line $end\n"
                  "$var wire 1 h host_tx $end\n$var wire 1 b board_tx $end\n"
                  "$upscope $end\n$enddefinitions $end\n#0\n1h\n1b\n")
        chunk, last = [], None
        for time_us, change in heapq.merge(changes("h", 100.0, 0), changes("b", 100.0 + 5 * bit, 1)):
            if time_us != last:
                chunk.append(f"#{time_us}\n")
                last = time_us
            chunk.append(change + "\n")
            if len(chunk) >= 65536:
                vcd.write("".join(chunk))
                chunk.clear()
        vcd.write("".join(chunk))
        vcd.write(f"#{int(100 + frames * 10 * bit + 1000)}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--kib", type=int, default=256, help="the program's size (default 256)")
    parser.add_argument("--edges", type=int, default=1_000_000,
                        help=("RTS edges of the synthetic capture"
                              " (default 1 million, near the most capture takes)"))
    parser.add_argument("--frames", type=int, default=20_000,
                        help="bytes each way of the synthetic capture of frames (default 20000)")
    options = parser.parse_args()
    if shutil.which("sigrok-cli") is None:
        sys.exit("replay_capture_memory.py: needs sigrok-cli on PATH")
    build = options.build.resolve()
    all_lines = ["--host-tx", "host_tx", "--board-tx", "board_tx", "--rts", "rts", "--cts", "cts"]
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        directory = Path(folder)
        lane_program.write_lane_files(directory, "P", options.kib * 1024, START_WORD)
        trace = directory / "host.trace"
        seconds, _ = download(build, directory, ["--flash-capacity", str(8 << 20)], trace)
        size = trace.stat().st_size
        print(f"recorded: {options.kib} KiB program, {size / 1e6:.1f} MB transcript, "
              f"{seconds:.1f} s", file=sys.stderr)
        seconds, peak = download(build, directory,
                                 ["--flash-capacity", str(8 << 20), "--replay", str(trace)])
        rows.append(("boardsim --replay", f"{size / 1e6:.1f} MB host transcript", seconds, peak,
                     peak))

        vcd, session = directory / "host.vcd", directory / "host.sr"
        run_measured([str(build / "c6xcheck"), "vcd", str(trace), str(vcd)])
        run_measured(["sigrok-cli", "-I", "vcd", "-i", str(vcd), "-o", str(session)])
        seconds, peak, own = capture(build, session, directory / "host.capture", all_lines)
        rows.append(("c6xcheck capture", f"session of that run ({session.stat().st_size / 1e6:.1f}"
                     " MB .sr)", seconds, peak, own))
        (directory / "host.vcd").unlink()

        edges_vcd = directory / "edges.vcd"
        write_edges_vcd(edges_vcd, options.edges)
        seconds, peak, own = capture(build, edges_vcd, directory / "edges.capture", all_lines)
        rows.append(("c6xcheck capture", f"{options.edges:,} RTS edges "
                     f"({edges_vcd.stat().st_size / 1e6:.0f} MB .vcd)", seconds, peak, own))
        edges_vcd.unlink()

        frames_vcd = directory / "frames.vcd"
        write_frames_vcd(frames_vcd, options.frames)
        seconds, peak, own = capture(build, frames_vcd, directory / "frames.capture",
                                     all_lines[:4] + ["--rate", str(FRAME_RATE)])
        rows.append(("c6xcheck capture", f"{options.frames:,} bytes each way at {FRAME_RATE} "
                     f"({frames_vcd.stat().st_size / 1e6:.0f} MB .vcd)", seconds, peak, own))

    print("| program | input | seconds | peak resident, with sigrok-cli | of the program | "
          "its limit |")
    print("|---|---|---:|---:|---:|---:|")
    for program, what, seconds, peak, own in rows:
        limit = f"{CAPTURE_LIMIT_MIB} MiB" if program == "c6xcheck capture" else ""
        print(f"| {program} | {what} | {seconds:.1f} | {peak / 1024:.1f} MiB | "
              f"{own / 1024:.1f} MiB | {limit} |")


if __name__ == "__main__":
    main()
