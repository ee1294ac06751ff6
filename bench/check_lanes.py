#!/usr/bin/env python3
"""Times `c6xcheck lanes` on a big program: 16 MiB as four lane files of
4 MiB each (41 words per record, the longest line the loaders take), made
in a temporary folder. A benchmark, not a test: the goal is well under a
second, in memory that grows with the number of records, not the image.

Usage: bench/check_lanes.py [--build DIR] [--mib N] [--runs N]
(DIR defaults to build-bench, made as a Release build when it is missing.)
"""

import argparse
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lane_program  # noqa: E402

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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    program = build(options.build.resolve())
    with tempfile.TemporaryDirectory(prefix="check_lanes_") as work:
        started = time.monotonic()
        records = lane_program.write_lane_files(Path(work), "BIG", options.mib * MIB, START_WORD)
        print(f"{options.mib} MiB in {records} records written in "
              f"{time.monotonic() - started:.1f} s")
        times = []
        for _ in range(options.runs):
            started = time.monotonic()
            result = subprocess.run([str(program), "lanes", "BIG", "--json"], cwd=work,
                                    stdout=subprocess.DEVNULL)
            times.append(time.monotonic() - started)
            if result.returncode != 0:
                print(f"c6xcheck ended with exit code {result.returncode}", file=sys.stderr)
                return 1
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    times.sort()
    median = times[len(times) // 2]
    print(f"c6xcheck lanes --json: median {median:.3f} s (min {times[0]:.3f}, max {times[-1]:.3f})"
          f" over {options.runs} runs; peak memory {peak_kib / 1024:.1f} MiB")
    verdict = "met" if median < GOAL_SECONDS else "missed"
    print(f"Goal under {GOAL_SECONDS:.0f} s: {verdict}")
    return 0 if median < GOAL_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
