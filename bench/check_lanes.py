#!/usr/bin/env python3
"""Times `c6xcheck lanes` on a big program: 16 MiB as four lane files of
4 MiB each (41 words per record, the longest line the loaders take), made
in a temporary folder. A benchmark, not a test: the goal is well under a
second, in memory that grows with the number of records, not the image.

Usage: bench/check_lanes.py [--build DIR] [--mib N] [--runs N]
(DIR defaults to build-bench, made as a Release build when it is missing.)
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1024 * 1024
START_WORD = 0x1000
GOAL_SECONDS = 1.0


def build(directory: Path) -> Path:
    if not (directory / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(directory), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DLOADERS_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(directory), "--target", "c6xcheck"], check=True,
                   stdout=subprocess.DEVNULL)
    return directory / "c6xcheck"


def run_once(command: list, work: str) -> tuple:
    """Seconds, peak memory (KiB) and exit code of one run, its output dropped."""
    started = time.monotonic()
    child = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - started, usage.ru_maxrss, child.returncode


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    program = build(options.build.resolve())
    with tempfile.TemporaryDirectory(prefix="check_lanes_") as work:
        started = time.monotonic()
        # Written by a process of its own: a child forked from a process that
        # held the program would count the parent's memory as its own.
        written = subprocess.run(
            [sys.executable, "-c",
             "import sys; from pathlib import Path; import lane_program; "
             f"print(lane_program.write_lane_files(Path(sys.argv[1]), 'BIG', {options.mib * MIB},"
             f" {START_WORD}))", work],
            cwd=Path(__file__).resolve().parent, check=True, capture_output=True, text=True)
        records = int(written.stdout)
        print(f"{options.mib} MiB in {records} records written in "
              f"{time.monotonic() - started:.1f} s")
        met = True
        for extra in ([], ["--json"]):
            times, peak_kib = [], 0
            for _ in range(options.runs):
                seconds, kib, code = run_once([str(program), "lanes", "BIG", *extra], work)
                if code != 0:
                    print(f"c6xcheck ended with exit code {code}", file=sys.stderr)
                    return 1
                times.append(seconds)
                peak_kib = max(peak_kib, kib)
            times.sort()
            median = times[len(times) // 2]
            verdict = "met" if median < GOAL_SECONDS else "missed"
            met = met and median < GOAL_SECONDS
            label = " ".join(["c6xcheck lanes BIG", *extra])
            print(f"{label}: median {median:.3f} s (min {times[0]:.3f},"
                  f" max {times[-1]:.3f}) over {options.runs} runs, peak memory"
                  f" {peak_kib / 1024:.1f} MiB; under {GOAL_SECONDS:.0f} s: {verdict}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
