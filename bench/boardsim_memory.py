"""boardsim's memory against clients that send without end: a pipelining
client (RAM blocks, never reading, a small receive buffer) and a streaming
one (reading all it gets), each for a while against one boardsim, with and
without --report. Prints a Markdown table of the bytes each client sent and
received, the bytes the board took, lost in its receive FIFO and kept by
the report, the report's size and boardsim's peak resident memory (VmHWM)
after each connection, whose report is written when it ends.

python3 bench/boardsim_memory.py BUILD_DIR [--seconds N]
(BUILD_DIR holds boardsim; a Release build gives the larger figures.)"""

import argparse
import json
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "sim" / "server"))

from boardsim_start import start_boardsim  # noqa: E402
import flood_client  # noqa: E402


def peak_resident_kib(status_text: str) -> int:
    """VmHWM of a /proc/PID/status text, in KiB."""
    for line in status_text.splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise ValueError("no VmHWM in the status")


def wait_for_reports(report: Path, count: int, sim):
    """The report file's connections once count of them are written."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            reports = json.loads(report.read_text())
            if len(reports) >= count:
                return reports
        except (OSError, ValueError):
            pass
        if sim.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError(f"boardsim wrote no report of connection {count}")


def measure(build: Path, with_report: bool, seconds: float):
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        directory = Path(folder)
        report = directory / "report.json"
        sim, port = start_boardsim(build, directory, ["--report", str(report)] if with_report else [])
        try:
            for count, mode in enumerate(("pipeline", "stream"), start=1):
                sent, received = flood_client.flood(port, mode, seconds, 0)
                connection = {}
                if with_report:
                    connection = wait_for_reports(report, count, sim)[-1]
                else:
                    time.sleep(0.5)  # the connection's end
                peak = peak_resident_kib(Path(f"/proc/{sim.pid}/status").read_text())
                rows.append((mode, with_report, sent, received, connection,
                             report.stat().st_size if with_report else 0, peak))
        finally:
            sim.terminate()
            sim.wait()
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--seconds", type=float, default=15)
    options = parser.parse_args()
    print("| client | --report | sent | received | board took | lost in its FIFO | "
          "report truncated | report file | peak resident |")
    print("|---|---|---:|---:|---:|---:|---|---:|---:|")
    for with_report in (False, True):
        for mode, reported, sent, received, connection, size, peak in measure(
                options.build, with_report, options.seconds):
            took = connection.get("bytesFromHost", "-")
            lost = connection.get("overrunFromHost", "-")
            truncated = connection.get("truncated", "-")
            print(f"| {mode} | {'yes' if reported else 'no'} | {sent / 1e6:.1f} MB | "
                  f"{received / 1e6:.1f} MB | {took} | {lost} | {truncated} | "
                  f"{size / 2**20:.1f} MiB | {peak / 1024:.1f} MiB |")


if __name__ == "__main__":
    main()
