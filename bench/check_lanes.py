#!/usr/bin/env python3
"""Times `c6xcheck lanes` on a big program: 16 MiB as four lane files of
4 MiB each (41 words per record, the longest line the loaders take), made
in a temporary folder, beside md5sum of the same four files in the same
run (a pass that reads every byte: the limit); then its peak resident
memory on a lane set of millions of one-word records, text and --json: once
with every second record on the word of the one before (one range, an
overlap per two records: findings far past the hundred listed), once with
the records a word apart (a range each). A benchmark, not a test: the goals
are the program's check within 3 times md5sum's time, --json within 1.3
times the text's, and under 64 MiB resident for any lane set, in time
linear in its size. Each verdict is printed; the exit code is 1 only when
a run fails.

Usage: bench/check_lanes.py [--build DIR] [--mib N] [--runs N] [--records N] [--short]
(DIR defaults to build-bench, made as a Release build when it is missing;
--records 0 leaves the memory runs out; --short: a 1 MiB program, 3 runs,
100000 records, to check that the bench works.)
"""

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1024 * 1024
START_WORD = 0x1000
GOAL_TO_MD5SUM = 3.0    # the text's time at most this times md5sum's of the lanes
GOAL_JSON_TO_TEXT = 1.3  # --json's at most this times the text's
GOAL_RESIDENT_MIB = 64


def build(directory: Path) -> Path:
    if not (directory / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(directory), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DLOADERS_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(directory), "--target", "c6xcheck"], check=True,
                   stdout=subprocess.DEVNULL)
    return directory / "c6xcheck"


def peak_resident_kib(pid: int) -> int:
    """The process's own peak resident memory (VmHWM), 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_watched(command: list, work: str) -> tuple:
    """Seconds, peak resident memory (KiB) and exit code of one run, its
    output dropped. The peak is the child's own high-water mark, read from
    /proc every few milliseconds until it ends: the rusage figure of a child
    forked from this process starts at the memory of the Python that forked
    it (some 14 MiB)."""
    started = time.monotonic()
    child = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL)
    peak = 0
    while child.poll() is None:
        peak = max(peak, peak_resident_kib(child.pid))
        time.sleep(0.005)
    return time.monotonic() - started, peak, child.returncode


def timed_runs(command: list, work: str, runs: int):
    """The seconds of runs runs of command, sorted, and their highest peak
    resident memory (KiB); None, said on standard error, when one fails."""
    times, peak_kib = [], 0
    for _ in range(runs):
        seconds, kib, code = run_watched(command, work)
        if code != 0:
            print(f"{Path(command[0]).name} ended with exit code {code}", file=sys.stderr)
            return None
        times.append(seconds)
        peak_kib = max(peak_kib, kib)
    return sorted(times), peak_kib


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--records", type=int, default=5_000_000)
    parser.add_argument("--short", action="store_true")
    options = parser.parse_args()
    if options.short:
        options.mib, options.runs, options.records = 1, 3, 100_000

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
        lanes = [f"BIG.X{lane}" for lane in range(4)]
        md5sum = timed_runs(["md5sum", *lanes], work, options.runs)
        if md5sum is None:
            return 1
        md5sum_s = md5sum[0][len(md5sum[0]) // 2]
        print(f"md5sum of the four lanes: median {md5sum_s:.3f} s over {options.runs} runs")
        medians = {}
        for extra in ([], ["--json"]):
            measured = timed_runs([str(program), "lanes", "BIG", *extra], work, options.runs)
            if measured is None:
                return 1
            times, peak_kib = measured
            medians[bool(extra)] = times[len(times) // 2]
            label = " ".join(["c6xcheck lanes BIG", *extra])
            print(f"{label}: median {medians[bool(extra)]:.3f} s (min {times[0]:.3f},"
                  f" max {times[-1]:.3f}) over {options.runs} runs, peak memory"
                  f" {peak_kib / 1024:.1f} MiB (/proc)")
        to_md5sum = medians[False] / md5sum_s
        json_to_text = medians[True] / medians[False]
        met = to_md5sum <= GOAL_TO_MD5SUM and json_to_text <= GOAL_JSON_TO_TEXT
        print(f"text {to_md5sum:.2f} times md5sum (limit {GOAL_TO_MD5SUM}):"
              f" {'met' if to_md5sum <= GOAL_TO_MD5SUM else 'missed'}; --json {json_to_text:.2f}"
              f" times the text (limit {GOAL_JSON_TO_TEXT}):"
              f" {'met' if json_to_text <= GOAL_JSON_TO_TEXT else 'missed'}")
        if options.records > 0:
            memory_met = memory_runs(program, work, options.records)
            if memory_met is None:
                return 1
            met = memory_met and met
    print(f"all goals: {'met' if met else 'missed'}")
    return 0


def memory_runs(program: Path, work: str, records: int) -> bool:
    """The peak resident memory of one run each, text and --json, on the two
    lane sets of one-word records; True when every run stayed under the goal,
    None when one failed."""
    met = True
    for name, overlapping in (("PAIRS", True), ("APART", False)):
        started = time.monotonic()
        subprocess.run(
            [sys.executable, "-c",
             "import sys; from pathlib import Path; import lane_program; "
             f"lane_program.write_one_word_records(Path(sys.argv[1]), '{name}', {records},"
             f" {START_WORD}, {overlapping})", work],
            cwd=Path(__file__).resolve().parent, check=True)
        size = sum((Path(work) / f"{name}.X{lane}").stat().st_size for lane in range(4))
        layout = "one range, an overlap per two records" if overlapping else "a range each"
        print(f"{records} one-word records ({layout}), {size / MIB:.0f} MiB of lanes, written in"
              f" {time.monotonic() - started:.1f} s")
        for extra in ([], ["--json"]):
            seconds, kib, code = run_watched([str(program), "lanes", name, *extra], work)
            if code != (1 if overlapping else 0):
                print(f"c6xcheck ended with exit code {code}", file=sys.stderr)
                return None
            under = kib / 1024 < GOAL_RESIDENT_MIB
            met = met and under
            label = " ".join(["c6xcheck lanes", name, *extra])
            print(f"{label}: {seconds:.2f} s ({size / MIB / seconds:.0f} MiB/s), peak resident"
                  f" {kib / 1024:.1f} MiB (/proc); under {GOAL_RESIDENT_MIB} MiB:"
                  f" {'met' if under else 'missed'}")
        for lane in range(4):
            (Path(work) / f"{name}.X{lane}").unlink()
    return met


if __name__ == "__main__":
    sys.exit(main())
