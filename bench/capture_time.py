"""Time and peak memory of c6xcheck capture against the decoders it needs.

For each size, a flash download of a program of that many KiB against a
paced boardsim is recorded on the host's side (C6X_TRACE), drawn
(c6xcheck vcd) and saved as a session by sigrok-cli; then
- c6xcheck capture turns the session back into a transcript (all four
  lines, the rate found from the sync pairs): its seconds and its own peak
  resident memory (VmHWM, read every 20 ms while it runs);
- sigrok-cli runs the decoders the conversion needs on the same session,
  one UART decoder a line at the rate the board answered, its output thrown
  away: the floor of the conversion's time.
Prints a Markdown table: the program's size, the session's, capture's
seconds, the decoders' seconds and the ratio, capture's peak beside the
limit of 64 MiB.

python3 bench/capture_time.py --build BUILD_DIR [--sizes 16,64,256]
(BUILD_DIR holds praxwen, boardsim and c6xcheck; sigrok-cli on PATH. With
the defaults it ends within about five minutes; every step has a time
limit.)"""

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import lane_program  # noqa: E402
from replay_capture_memory import START_WORD, download, run_measured  # noqa: E402

PEAK_LIMIT_MIB = 64
RATE = 115200  # the rate boardsim answers at by default
CHANNELS = ["--host-tx", "host_tx", "--board-tx", "board_tx", "--rts", "rts", "--cts", "cts"]


def decoders_needed(session: Path):
    """sigrok-cli with one UART decoder a line, as capture reads a capture
    once it knows the rate."""
    return ["sigrok-cli", "-i", str(session),
            "-P", f"uart:rx=host_tx:baudrate={RATE}", "-P", f"uart:rx=board_tx:baudrate={RATE}",
            "-A", "uart=rx-data:rx-warnings:rx-break", "--protocol-decoder-samplenum"]


def measure(build: Path, directory: Path, kib: int):
    lane_program.write_lane_files(directory, "P", kib * 1024, START_WORD)
    trace = directory / "host.trace"
    download(build, directory, ["--flash-capacity", str(8 << 20), "--pace"], trace)
    vcd, session = directory / "host.vcd", directory / "host.sr"
    run_measured([str(build / "c6xcheck"), "vcd", str(trace), str(vcd)])
    run_measured(["sigrok-cli", "-I", "vcd", "-i", str(vcd), "-o", str(session)])
    vcd.unlink()
    capture_s, _, own = run_measured([str(build / "c6xcheck"), "capture", str(session)] + CHANNELS
                                     + ["-o", str(directory / "host.capture")])
    decoders_s, _, _ = run_measured(decoders_needed(session))
    return session.stat().st_size, capture_s, decoders_s, own


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--sizes", default="16,64,256",
                        help="the programs' sizes in KiB, comma-separated (default 16,64,256)")
    options = parser.parse_args()
    if shutil.which("sigrok-cli") is None:
        sys.exit("capture_time.py: needs sigrok-cli on PATH")
    build = options.build.resolve()
    rows = []
    for kib in (int(size) for size in options.sizes.split(",")):
        with tempfile.TemporaryDirectory() as folder:
            rows.append((kib,) + measure(build, Path(folder), kib))
        print(f"measured: {kib} KiB", file=sys.stderr)
    print("| paced load | session | capture | decoders needed | ratio | capture's peak | limit |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for kib, size, capture_s, decoders_s, own in rows:
        print(f"| {kib} KiB | {size / 1e6:.1f} MB | {capture_s:.2f} s | {decoders_s:.2f} s | "
              f"{capture_s / decoders_s:.2f} | {own / 1024:.1f} MiB | {PEAK_LIMIT_MIB} MiB |")


if __name__ == "__main__":
    main()
